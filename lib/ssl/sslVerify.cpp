/*
 * sslVerify.cpp -- the verify callback of a client handshake.
 *
 * OpenSSL calls back once per certificate of the server's chain; the first
 * call checks the leaf (thumbprint, host, version, usage), every call folds
 * the chain's first error into the record and decides. Owns nothing but the
 * table of problem flags; the parameter record belongs to the connection.
 */
#include "sslEncryptedInt.h"

#include "log.h"
#include "panic.h"
#include "str.h"

#include <string.h>
#include <strings.h>

// Written once, in front of the first problem only; with 47 characters it leaves 464 of the 511
// characters for the problems.
#define SSL_PROBLEM_HEADER "The remote host certificate has these problems:"
// Four characters, which is why SSLAddProblem checks for more than 4 characters of room and then
// takes 4 off.
#define SSL_PROBLEM_SEPARATOR "\n\n* "
/* Room left once the header is in: the text holds 511 characters. */
#define SSL_PROBLEM_TEXT_ROOM (SSL_VERIFY_PROBLEM_TEXT_SIZE - 1)

// Covers codes 0 to 40; SSLX509ErrorToProblemFlag maps any code outside this range to
// SSL_PROBLEM_OTHER without reading the table.
#define SSL_X509_ERROR_TABLE_SIZE 41

// Indexed by verification code; a code no group lists, such as 0 (no error), keeps the flag 0.
static uint64_t sslX509ErrorFlags[SSL_X509_ERROR_TABLE_SIZE];
static bool sslX509ErrorFlagsBuilt;

/*
 * Built on first use without a lock: racing builders write the same values.
 * The numbers are OpenSSL's verification codes, which kept their meaning
 * below 41 except 24 (an issuer without a usable key, formerly an invalid CA).
 */
static void SSLBuildX509ErrorFlags(void)
{
   // A group's codes end at the first -1 or at the end of the array, so a group that fills all 12
   // entries needs no -1.
   static const struct {
      uint64_t flag;
      int codes[12];
   } groups[] = {
       {SSL_PROBLEM_SELF_SIGNED, {18, -1}},
       {SSL_PROBLEM_TIME_INVALID, {9, 10, 11, 12, -1}},
       {SSL_PROBLEM_REVOKED, {23, -1}},
       {SSL_PROBLEM_SIGNATURE, {4, 6, 7, 8, 21, 22, 32, 35, 39, -1}},
       {SSL_PROBLEM_MALFORMED, {13, 14, 15, 16, 24, 26, 29, 30, 31, 37, 38, 40}},
       {SSL_PROBLEM_UNTRUSTED_ISSUER, {2, 19, 20, -1}},
       {SSL_PROBLEM_REVOCATION_UNKNOWN, {3, 5, 33, -1}},
       {SSL_PROBLEM_PATH_LENGTH, {25, -1}},
       {SSL_PROBLEM_UNTRUSTED, {27, 28, -1}},
       {SSL_PROBLEM_INTERNAL, {17, -1}},
       {SSL_PROBLEM_CRITICAL_EXTENSION, {34, 36, -1}},
       {SSL_PROBLEM_OTHER, {1, -1}},
   };
   for (const auto &group : groups) {
      for (int code : group.codes) {
         if (code < 0) {
            break;
         }
         // A code listed in two groups would keep the flag of the later group.
         sslX509ErrorFlags[code] = group.flag;
      }
   }
   sslX509ErrorFlagsBuilt = true;
}

// Example: error 10 is in the TIME_INVALID group and gives SSL_PROBLEM_TIME_INVALID, and error 45
// is past the table and gives SSL_PROBLEM_OTHER. The application code is tested first so that it
// maps to SSL_PROBLEM_INTERNAL whatever its value.
uint64_t SSLX509ErrorToProblemFlag(int error)
{
   if (error == X509_V_ERR_APPLICATION_VERIFICATION) {
      return SSL_PROBLEM_INTERNAL;
   }
   if (error < 0 || error >= SSL_X509_ERROR_TABLE_SIZE) {
      return SSL_PROBLEM_OTHER;
   }
   if (!sslX509ErrorFlagsBuilt) {
      SSLBuildX509ErrorFlags();
   }
   return sslX509ErrorFlags[error];
}

// The flag is always recorded, even when the text has no room left, so problemFlags can name more
// problems than problemText describes.
void SSLAddProblem(SSLVerifyParam *param, uint64_t flag, const char *problem)
{
   param->problemFlags |= flag;

   size_t room = SSL_PROBLEM_TEXT_ROOM - strlen(param->problemText);
   if (room <= 1) {
      return;
   }
   // An empty text means no problem has been added since SSLCheckLeaf or an accepting decision
   // cleared it.
   if (param->problemText[0] == '\0') {
      Str_Strcat(param->problemText, SSL_PROBLEM_HEADER, sizeof param->problemText);
      // Example: on the first call room becomes 511 - 47 = 464, then the separator leaves 460 for
      // the problem.
      room = SSL_PROBLEM_TEXT_ROOM - strlen(SSL_PROBLEM_HEADER);
   }
   if (room > 4) {
      Str_Strcat(param->problemText, SSL_PROBLEM_SEPARATOR, sizeof param->problemText);
      room -= 4;
   }
   if (room > 1) {
      Str_Strncat(param->problemText, sizeof param->problemText, problem, room);
   }
}

/* The expected thumbprint's length says which digest it is. */
static int SSLThumbprintDigestFor(const char *expectedThumbprint, const char **digestName)
{
   // Lengths of a colon-separated hex thumbprint, 3n-1 characters for n bytes: 28 bytes give 83
   // and 64 bytes give 191.
   static const struct {
      size_t length;
      int digest;
      const char *name;
   } digests[] = {
       {83, SSL_THUMBPRINT_SHA224, "sha224"},
       {95, SSL_THUMBPRINT_SHA256, "sha256"},
       {143, SSL_THUMBPRINT_SHA384, "sha384"},
       {191, SSL_THUMBPRINT_SHA512, "sha512"},
   };
   size_t length = Str_Strlen(expectedThumbprint, SSL_VERIFY_THUMBPRINT_SIZE);
   for (const auto &d : digests) {
      if (d.length == length) {
         *digestName = d.name;
         return d.digest;
      }
   }
   *digestName = "sha1";
   return SSL_THUMBPRINT_SHA1;
}

void SSLComputeThumbprint(X509 *cert, SSLVerifyParam *param)
{
   const char *digestName;
   // The digest follows the expected thumbprint's length, so the strings compared in SSLCheckLeaf
   // come from the same digest.
   int digest = SSLThumbprintDigestFor(param->expectedThumbprint, &digestName);

   const EVP_MD *md = __wrap_EVP_get_digestbyname(digestName);
   if (md == NULL) {
      Log_Info("SSL Error(%ld): EVP_get_digestbyname failed for %s\n", (long)__wrap_ERR_get_error(),
               digestName);
      VERIFY(false);
   }
   unsigned char bytes[EVP_MAX_MD_SIZE];
   unsigned int length = 0;
   if (__wrap_X509_digest(cert, md, bytes, &length) == 0) {
      Log_Info("SSL Error(%ld): x509_digest failed: No more memory?\n",
               (long)__wrap_ERR_get_error());
      VERIFY(false);
   }
   // The text takes 3n-1 characters plus the terminator, 3n bytes in all; a 64-byte SHA-512 digest
   // needs 192.
   VERIFY(length > 0 && length * 3 <= SSL_VERIFY_THUMBPRINT_SIZE);

   // Zeroing means a shorter digest leaves no tail of an earlier, longer one.
   memset(param->computedThumbprint, 0, sizeof param->computedThumbprint);
   for (unsigned int i = 0; i < length; i++) {
      // Byte i goes at offset 3i and the last byte drops its colon, so the bytes AB 01 give
      // "AB:01" in uppercase.
      Str_Sprintf(param->computedThumbprint + 3 * i, sizeof param->computedThumbprint - 3 * i,
                  i + 1 < length ? "%02X:" : "%02X", bytes[i]);
   }
   param->thumbprintDigest = digest;
}

/* A leaf without extended key usage may serve for anything. */
static bool SSLLeafAllowsServerAuth(X509 *leaf)
{
   OPENSSL_STACK *usages =
       (OPENSSL_STACK *)__wrap_X509_get_ext_d2i(leaf, NID_ext_key_usage, NULL, NULL);
   // A null result means the leaf has no extended key usage extension.
   if (usages == NULL) {
      return true;
   }
   bool serverAuth = false;
   for (int i = 0; i < __wrap_sk_num(usages) && !serverAuth; i++) {
      serverAuth = __wrap_OBJ_obj2nid((ASN1_OBJECT *)__wrap_sk_value(usages, i)) == NID_server_auth;
   }
   // Frees the decoded stack together with each usage object in it.
   __wrap_sk_pop_free(usages, (void (*)(void *))__wrap_ASN1_OBJECT_free);
   return serverAuth;
}

// Resets the verdict and problems of the record, then sets the host, thumbprint, version and usage
// flags from chain element 0, the leaf.
static void SSLCheckLeaf(X509_STORE_CTX *storeCtx, SSLVerifyParam *param)
{
   OPENSSL_STACK *chain = (OPENSSL_STACK *)__wrap_X509_STORE_CTX_get_chain(storeCtx);
   VERIFY(chain != NULL && __wrap_sk_num(chain) > 0);
   X509 *leaf = (X509 *)__wrap_sk_value(chain, 0);

   SSLComputeThumbprint(leaf, param);
   param->chainTrusted = false;
   param->verifyResult = SSL_VERIFY_REJECTED;
   param->selfSigned = __wrap_X509_NAME_cmp(__wrap_X509_get_subject_name(leaf),
                                            __wrap_X509_get_issuer_name(leaf)) == 0;
   param->problemText[0] = '\0';
   param->problemFlags = 0;

   param->verifyFlags &= ~SSL_VERIFY_FLAG_HOST_MATCH;
   // With an empty host name the host flag stays clear and no problem is added, so only a
   // thumbprint match or the policy or verification switch can accept.
   if (param->hostName[0] != '\0') {
      const char *name = param->hostName;
      // The name is tried both as a DNS name and as an IP address literal.
      if (__wrap_X509_check_host(leaf, name, Str_Strlen(name, SSL_VERIFY_HOST_NAME_SIZE), 0, NULL) >
              0 ||
          __wrap_X509_check_ip_asc(leaf, name, 0) > 0) {
         param->verifyFlags |= SSL_VERIFY_FLAG_HOST_MATCH;
      } else {
         SSLAddProblem(param, SSL_PROBLEM_HOST_MISMATCH,
                       "Host name does not match the subject name(s) in certificate.");
      }
   }

   param->verifyFlags &= ~SSL_VERIFY_FLAG_THUMBPRINT_MATCH;
   // The comparison ignores case because the computed text is uppercase. An empty expectation
   // never matches.
   if (param->expectedThumbprint[0] != '\0' &&
       strncasecmp(param->expectedThumbprint, param->computedThumbprint,
                   SSL_VERIFY_THUMBPRINT_SIZE) == 0) {
      param->verifyFlags |= SSL_VERIFY_FLAG_THUMBPRINT_MATCH;
   }

   // Set here and cleared by SSL_VerifyCbHelper when the first chain error is reported.
   param->verifyFlags |= SSL_VERIFY_FLAG_NO_CHAIN_ERROR;

   /* The version field counts from 0: above 1 is X.509 version 3. */
   if (__wrap_X509_get_version(leaf) > 1) {
      param->verifyFlags |= SSL_VERIFY_FLAG_VERSION_OK;
   } else {
      SSLAddProblem(param, SSL_PROBLEM_INSECURE_VERSION,
                    "Certificate with insecure version less than 3");
      param->verifyFlags &= ~SSL_VERIFY_FLAG_VERSION_OK;
   }

   // The usage check applies only under SSL_VERIFY_POLICY_NORMAL.
   if (param->policy != SSL_VERIFY_POLICY_NORMAL || SSLLeafAllowsServerAuth(leaf)) {
      param->verifyFlags |= SSL_VERIFY_FLAG_USAGE_OK;
   } else {
      SSLAddProblem(param, SSL_PROBLEM_USAGE,
                    "Invalid certificate usage. Non server auth key usage.");
      param->verifyFlags &= ~SSL_VERIFY_FLAG_USAGE_OK;
   }
}

bool SSL_VerifyCbHelper(X509_STORE_CTX *storeCtx, SSLVerifyParam *param)
{
   // Keeps the leaf check to the first callback for this record.
   if ((param->verifyFlags & SSL_VERIFY_FLAG_LEAF_CHECKED) == 0) {
      param->verifyFlags |= SSL_VERIFY_FLAG_LEAF_CHECKED;
      SSLCheckLeaf(storeCtx, param);
   }

   /* Only the chain's first error is recorded; later calls decide without chain trust. */
   const int32_t flags = param->verifyFlags;
   bool chainErrorNow = false;
   if (flags & SSL_VERIFY_FLAG_NO_CHAIN_ERROR) {
      int error = __wrap_X509_STORE_CTX_get_error(storeCtx);
      if (error != X509_V_OK) {
         SSLAddProblem(param, SSLX509ErrorToProblemFlag(error),
                       __wrap_X509_verify_cert_error_string(error));
         param->verifyFlags &= ~SSL_VERIFY_FLAG_NO_CHAIN_ERROR;
         chainErrorNow = true;
      }
   }

   bool trusted = !chainErrorNow && (flags & SSL_VERIFY_FLAG_NO_CHAIN_ERROR) &&
                  (flags & SSL_VERIFY_FLAG_VERSION_OK) && (flags & SSL_VERIFY_FLAG_USAGE_OK);
   bool thumbprintMatch = (flags & SSL_VERIFY_FLAG_THUMBPRINT_MATCH) != 0;
   // Example: a trusted chain whose leaf fails the host check is not accepted, and goes on to the
   // policy and verification switch. Under THUMBPRINT_ONLY a trusted chain never accepts by
   // itself.
   bool accept = thumbprintMatch || (trusted && (flags & SSL_VERIFY_FLAG_HOST_MATCH));
   if (param->policy == SSL_VERIFY_POLICY_THUMBPRINT_ONLY) {
      accept = thumbprintMatch;
   }

   param->chainTrusted = trusted;
   param->verifyResult = SSL_VERIFY_REJECTED;
   __wrap_ERR_clear_error();

   // Accepting drops any problems recorded so far, so an accepted record has no problem text.
   if (accept) {
      param->problemText[0] = '\0';
      param->problemFlags = 0;
      param->verifyResult =
          thumbprintMatch ? SSL_VERIFY_ACCEPTED_THUMBPRINT : SSL_VERIFY_ACCEPTED_TRUSTED_HOST;
      return true;
   }
   // Here the problem text and flags are kept for the caller.
   if (param->policy == SSL_VERIFY_POLICY_ACCEPT_ALL) {
      param->verifyResult = SSL_VERIFY_PASSED_BY_POLICY;
      return true;
   }
   if (SSL_IsVerifyEnabled()) {
      // The callback then returns 0, which makes OpenSSL fail the handshake.
      return false;
   }
   Log_Warning("%s: Certificate verification is disabled, so connection will proceed despite "
               "the error\n",
               "SSL_VerifyCbHelper");
   param->verifyResult = SSL_VERIFY_PASSED_VERIFY_OFF;
   return true;
}

SSLVerifyParam *SSLGetVerifyParamFromStoreCtx(X509_STORE_CTX *storeCtx)
{
   // Both lookups must succeed, so this serves only connections whose SSL carries the record at
   // sslExDataIndex.
   SSL *ssl = (SSL *)__wrap_X509_STORE_CTX_get_ex_data(storeCtx,
                                                       __wrap_SSL_get_ex_data_X509_STORE_CTX_idx());
   VERIFY(ssl != NULL);
   SSLVerifyParam *param = (SSLVerifyParam *)__wrap_SSL_get_ex_data(ssl, sslExDataIndex);
   VERIFY(param != NULL);
   return param;
}

int SSLVerifyCb(int preverifyOk, X509_STORE_CTX *storeCtx)
{
   // preverifyOk is ignored; SSL_VerifyCbHelper reads the error from the store context instead.
   return SSL_VerifyCbHelper(storeCtx, SSLGetVerifyParamFromStoreCtx(storeCtx)) ? 1 : 0;
}

/*
 * The hook stays on the context's store after the connection that installed
 * it, and contexts are shared: a later connection on the same context that
 * asked for no revocation check (or for no verification at all) passes.
 */
int SSLCheckRevocationCb(X509_STORE_CTX *storeCtx)
{
   SSL *ssl = (SSL *)__wrap_X509_STORE_CTX_get_ex_data(storeCtx,
                                                       __wrap_SSL_get_ex_data_X509_STORE_CTX_idx());
   VERIFY(ssl != NULL);
   SSLVerifyParam *param = (SSLVerifyParam *)__wrap_SSL_get_ex_data(ssl, sslExDataIndex);
   // A null record is also let through, because no record means nothing asked for a revocation
   // check.
   if (param == NULL || !param->checkRevocation) {
      return 1;
   }
   return SSLVerifyLinux(storeCtx, param) ? 1 : 0;
}
