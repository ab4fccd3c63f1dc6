/*
 * sslVerifyLinux.cpp -- the revocation check of a verified client handshake.
 *
 * Replaces the certificate store's own check: each certificate of the chain
 * that is not itself trusted has its CRL fetched over plain HTTP from the
 * distribution points it names, checked against its issuer and applied.
 * Problems go through the handshake's verify callback, so that the policy
 * and the verification switch decide as for any other chain error.
 *
 * The URL comes from the peer's certificate, so a fetch is bounded in time
 * and size and goes nowhere but to the plain-HTTP host the URL names.
 */
#include "sslEncryptedInt.h"

#include "log.h"
#include "panic.h"
#include "util.h"

#include <curl/curl.h>
#include <stdlib.h>
#include <string.h>

#include <string>

/* Real CRLs of large authorities reach tens of megabytes. */
#define SSL_CRL_MAX_BYTES (64L * 1024 * 1024)
#define SSL_CRL_CONNECT_TIMEOUT_MS 10000L
#define SSL_CRL_FETCH_TIMEOUT_MS 30000L

static long sslCrlMaxBytes = SSL_CRL_MAX_BYTES;
static long sslCrlFetchTimeoutMs = SSL_CRL_FETCH_TIMEOUT_MS;

void SSLSetCrlFetchLimits(long maxBytes, long timeoutMs)
{
   sslCrlMaxBytes = maxBytes > 0 ? maxBytes : SSL_CRL_MAX_BYTES;
   sslCrlFetchTimeoutMs = timeoutMs > 0 ? timeoutMs : SSL_CRL_FETCH_TIMEOUT_MS;
}

struct SSLCrlBody {
   std::string bytes;
   bool tooLarge;
};

static size_t SSLCrlReceive(char *data, size_t size, size_t count, void *userData)
{
   SSLCrlBody *body = (SSLCrlBody *)userData;
   size_t length = size * count;
   if ((long)(body->bytes.size() + length) > sslCrlMaxBytes) {
      body->tooLarge = true;
      return 0; /* ends the transfer with a write error */
   }
   body->bytes.append(data, length);
   return length;
}

/* The CRL at url (DER over plain HTTP), or null with the reason logged. */
static X509_CRL *SSLFetchCrl(const char *url)
{
   CURL *curl = curl_easy_init();
   if (curl == NULL) {
      Log_Info("SSLVerifyLinux: Cannot fetch CRL from %s: no HTTP client\n", url);
      return NULL;
   }
   SSLCrlBody body;
   body.tooLarge = false;
   char curlError[CURL_ERROR_SIZE] = "";

   curl_easy_setopt(curl, CURLOPT_URL, url);
   curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
   curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
   /* The distribution point names the host to ask; nothing else is contacted. */
   curl_easy_setopt(curl, CURLOPT_PROXY, "");
   curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
   curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, SSL_CRL_CONNECT_TIMEOUT_MS);
   curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, sslCrlFetchTimeoutMs);
   curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t)sslCrlMaxBytes);
   curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
   curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, SSLCrlReceive);
   curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
   curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curlError);

   CURLcode result = curl_easy_perform(curl);
   curl_easy_cleanup(curl);

   if (body.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
      Log_Info("SSLVerifyLinux: CRL at %s is larger than %ld bytes\n", url, sslCrlMaxBytes);
      return NULL;
   }
   if (result != CURLE_OK) {
      Log_Info("SSLVerifyLinux: Cannot fetch CRL from %s: %s\n", url,
               curlError[0] != '\0' ? curlError : curl_easy_strerror(result));
      return NULL;
   }
   const unsigned char *der = (const unsigned char *)body.bytes.data();
   X509_CRL *crl = __wrap_d2i_X509_CRL(NULL, &der, (long)body.bytes.size());
   if (crl == NULL) {
      Log_Info("SSLVerifyLinux: Response from %s is not a CRL\n", url);
      SSLPrintErrors(5);
   }
   return crl;
}

/*
 * The CRL of the first distribution point URL that gives one; null when none
 * does. A point the layer cannot use (not plain HTTP, not a URL) is skipped.
 */
static X509_CRL *SSLFetchCrlFromDistPoints(OPENSSL_STACK *distPoints)
{
   for (int i = 0; i < __wrap_sk_num(distPoints); i++) {
      DIST_POINT *point = (DIST_POINT *)__wrap_sk_value(distPoints, i);
      if (point->distpoint == NULL || point->distpoint->type != 0) {
         continue;
      }
      OPENSSL_STACK *names = (OPENSSL_STACK *)point->distpoint->name.fullname;
      for (int j = 0; j < __wrap_sk_num(names); j++) {
         int type;
         ASN1_STRING *uri = (ASN1_STRING *)__wrap_GENERAL_NAME_get0_value(
             (GENERAL_NAME *)__wrap_sk_value(names, j), &type);
         if (type != GEN_URI) {
            continue;
         }
         int length = __wrap_ASN1_STRING_length(uri);
         const char *data = (const char *)__wrap_ASN1_STRING_data(uri);
         char *url = Util_CheckedStrndup(data, (size_t)length);
         /* A NUL inside the name would make the logged and the fetched URL differ. */
         if (strncmp(url, "http://", 7) != 0 || strlen(url) != (size_t)length) {
            Log_Warning("SSLVerifyLinux: Illegal CRL Distribution Point URL: %s\n", url);
            free(url);
            continue;
         }
         X509_CRL *crl = SSLFetchCrl(url);
         free(url);
         if (crl != NULL) {
            return crl;
         }
      }
   }
   return NULL;
}

/* Records error through the handshake's verify callback; true when it lets the handshake go on. */
static bool SSLReportError(X509_STORE_CTX *storeCtx, int error)
{
   __wrap_X509_STORE_CTX_set_error(storeCtx, error);
   X509_STORE_CTX_verify_cb verifyCb = __wrap_X509_STORE_CTX_get_verify_cb(storeCtx);
   return verifyCb(0, storeCtx) == 1;
}

/* The issuer's key for crl: from the store, else from the chain; null when neither has it. */
static EVP_PKEY *SSLCrlIssuerKey(X509_STORE_CTX *storeCtx, OPENSSL_STACK *chain, X509_CRL *crl)
{
   X509_NAME *issuerName = __wrap_X509_CRL_get_issuer(crl);
   EVP_PKEY *key = NULL;

   X509_OBJECT *found = __wrap_X509_OBJECT_new();
   if (found != NULL &&
       __wrap_X509_STORE_get_by_subject(storeCtx, X509_LU_X509, issuerName, found) > 0) {
      X509 *issuer = __wrap_X509_OBJECT_get0_X509(found);
      if (issuer != NULL) {
         key = __wrap_X509_get_pubkey(issuer);
      }
   }
   __wrap_X509_OBJECT_free(found);
   if (key != NULL) {
      return key;
   }

   VERIFY(chain != NULL);
   for (int i = 0; i < __wrap_sk_num(chain); i++) {
      X509 *cert = (X509 *)__wrap_sk_value(chain, i);
      if (__wrap_X509_NAME_cmp(__wrap_X509_get_subject_name(cert), issuerName) == 0) {
         return __wrap_X509_get_pubkey(cert);
      }
   }
   return NULL;
}

bool SSLVerifyLinux(X509_STORE_CTX *storeCtx, SSLVerifyParam *param)
{
   OPENSSL_STACK *chain = (OPENSSL_STACK *)__wrap_X509_STORE_CTX_get_chain(storeCtx);
   if (chain == NULL) {
      return true;
   }

   for (int i = 0; i < __wrap_sk_num(chain); i++) {
      X509 *cert = (X509 *)__wrap_sk_value(chain, i);
      if (__wrap_X509_check_trust(cert, 0, 0) == X509_TRUST_TRUSTED ||
          param->crlMode == SSL_CRL_MODE_OFF) {
         continue;
      }

      OPENSSL_STACK *distPoints =
          (OPENSSL_STACK *)__wrap_X509_get_ext_d2i(cert, NID_crl_distribution_points, NULL, NULL);
      X509_CRL *crl = distPoints != NULL ? SSLFetchCrlFromDistPoints(distPoints) : NULL;

      bool ok = true;
      if (crl == NULL && param->crlRequired) {
         ok = SSLReportError(storeCtx, X509_V_ERR_UNABLE_TO_GET_CRL);
      }
      if (distPoints != NULL) {
         if (crl == NULL && param->crlMode == SSL_CRL_MODE_STRICT) {
            ok = SSLReportError(storeCtx, X509_V_ERR_UNABLE_TO_GET_CRL);
         }
         __wrap_sk_pop_free(distPoints, (void (*)(void *))__wrap_DIST_POINT_free);
      }
      if (!ok) {
         return false;
      }
      if (crl == NULL) {
         continue;
      }

      EVP_PKEY *issuerKey = SSLCrlIssuerKey(storeCtx, chain, crl);
      if (issuerKey == NULL) {
         ok = SSLReportError(storeCtx, X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER);
      } else {
         if (__wrap_X509_CRL_verify(crl, issuerKey) <= 0) {
            ok = SSLReportError(storeCtx, X509_V_ERR_CRL_SIGNATURE_FAILURE);
         }
         __wrap_EVP_PKEY_free(issuerKey);
      }
      if (!ok) {
         __wrap_X509_CRL_free(crl);
         return false;
      }

      X509_STORE_CTX_cert_crl_fn applyCrl = __wrap_X509_STORE_CTX_get_cert_crl(storeCtx);
      int applied = applyCrl(storeCtx, crl, cert);
      __wrap_X509_CRL_free(crl);
      if (applied <= 0) {
         return false;
      }
   }
   return true;
}
