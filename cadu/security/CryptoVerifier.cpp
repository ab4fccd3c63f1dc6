/*
 * Builds signature verifiers on OpenSSL's digest-verify functions. CreateVerifier Base64-decodes
 * the key, parses it as RSA and then as DSA, maps the algorithm name to a digest, and only then
 * constructs a CryptoVerifier. The verifier initialises its context once, in its constructor.
 * Bytes then go through Update, and one Verify call checks the Base64 signature. Refusals and
 * OpenSSL faults become catalog messages in the caller's list. The thread's OpenSSL error queue is
 * cleared after each step that can leave errors behind.
 */
#include "security/CryptoVerifier.h"

#include <cstring>

#include <openssl/err.h>
#include <openssl/x509.h>

#include "util/Base64.h"

namespace Cadu
{
namespace Security
{
namespace Openssl
{
namespace Dsig
{

namespace
{

// Pairs of id and English template. The lookup scans until the row with a null id, so that row
// must stay last. The {1} in a template takes the single argument given to MakeCryptoMessage.
const MessageCatalogRow CryptoMessageCatalog[] = {
    {"cadu.crypto.invalid.key", "Inalid key: {1}"},
    {"cadu.crypto.key.too.short", "Key too short: {1}"},
    {"cadu.crypto.unknown.algorithm", "Unknown algorithm: {1}"},
    {"cadu.crypto.sign.error", "OpenSSL crypto signer error: {1}"},
    {"cadu.crypto.verify.error", "OpenSSL crypto verify error: {1}"},
    {"cadu.crypto.key.error", "OpenSSL crypto key error: {1}"},
    {"cadu.crypto.base64.decode.error", "crypto base64 decode error: {1}"},
    {nullptr, nullptr},
};

BaseMessage MakeCryptoMessage(const std::string &id, const std::string &argument)
{
   return MakeMessageFromTemplate(id, GetCryptoMessageTemplate(id), argument);
}

// The oldest error of this thread's queue. The queue is emptied so that a
// later failure is not reported with this one's text.
std::string TakeOpensslError()
{
   // ERR_error_string_n writes at most 255 characters plus a terminator into this buffer. That
   // bounds the argument of every key or verify error message.
   char text[256] = {};
   ERR_error_string_n(ERR_get_error(), text, sizeof text);
   ERR_clear_error();
   return text;
}

std::shared_ptr<EVP_PKEY> DecodeKeyOfType(int type, const std::string &der)
{
   // d2i_PublicKey advances the cursor it is given, so a local copy is passed and der stays
   // untouched for the second attempt.
   const unsigned char *cursor = reinterpret_cast<const unsigned char *>(der.data());
   return std::shared_ptr<EVP_PKEY>(d2i_PublicKey(type, nullptr, &cursor, long(der.size())),
                                    EVP_PKEY_free);
}

} // namespace

const char *GetCryptoMessageTemplate(const std::string &id)
{
   for (const MessageCatalogRow *row = CryptoMessageCatalog; row->id; ++row) {
      if (id == row->id) {
         return row->text;
      }
   }
   return "Unknown message.";
}

const EVP_MD *GetDigestForAlgorithm(const std::string &algorithm)
{
   static const struct {
      const char *name;
      const EVP_MD *(*digest)();
   } table[] = {
       {"RS256", EVP_sha256}, {"RS384", EVP_sha384}, {"RS512", EVP_sha512},
       {"ES256", EVP_sha256}, {"ES384", EVP_sha384}, {"ES512", EVP_sha512},
   };
   for (const auto &row : table) {
      if (algorithm == row.name) {
         return row.digest();
      }
   }
   return nullptr;
}

std::shared_ptr<EVP_PKEY> DecodePublicKey(const std::string &der)
{
   // Only RSA and DSA are tried, so an elliptic-curve key or any other kind leaves key empty.
   std::shared_ptr<EVP_PKEY> key = DecodeKeyOfType(EVP_PKEY_RSA, der);
   if (!key) {
      key = DecodeKeyOfType(EVP_PKEY_DSA, der);
   }
   return key;
}

std::shared_ptr<Security::Dsig::Verifier>
CryptoVerifierFactory::CreateVerifier(const std::string &algorithm, const std::string &key,
                                      Data::MessageList &messages)
{
   // The checks run in the order key encoding, key bytes, algorithm name. A bad key is therefore
   // reported even when the name is also unknown, and at most one message is appended.
   std::string error;
   std::string der = Base64Decode(key, error);
   if (!error.empty()) {
      messages.push_back(MakeCryptoMessage("cadu.crypto.base64.decode.error", error));
      return nullptr;
   }
   // Drops errors left by earlier work on this thread, so the text taken after a failed decode
   // belongs to this decode.
   ERR_clear_error();
   std::shared_ptr<EVP_PKEY> publicKey = DecodePublicKey(der);
   if (!publicKey) {
      messages.push_back(MakeCryptoMessage("cadu.crypto.key.error", TakeOpensslError()));
      return nullptr;
   }
   // The RSA attempt fails on a DSA key and leaves its errors behind.
   ERR_clear_error();
   const EVP_MD *digest = GetDigestForAlgorithm(algorithm);
   if (!digest) {
      messages.push_back(MakeCryptoMessage("cadu.crypto.unknown.algorithm", algorithm));
      return nullptr;
   }
   return std::make_shared<CryptoVerifier>(digest, std::move(publicKey), messages);
}

CryptoVerifier::CryptoVerifier(const EVP_MD *digest, std::shared_ptr<EVP_PKEY> key,
                               Data::MessageList &messages)
    : key(std::move(key)), context(EVP_MD_CTX_new(), EVP_MD_CTX_free)
{
   // The member must be named with this-> because the parameter of the same name has just been
   // moved from and is empty here.
   if (context &&
       EVP_DigestVerifyInit(context.get(), nullptr, digest, nullptr, this->key.get()) == 1) {
      ready = true;
      return;
   }
   messages.push_back(MakeCryptoMessage("cadu.crypto.verify.error", TakeOpensslError()));
}

void CryptoVerifier::Update(const void *data, size_t length)
{
   if (ready) {
      EVP_DigestUpdate(context.get(), data, length);
   }
}

bool CryptoVerifier::Verify(const std::string &signature, Data::MessageList &messages)
{
   std::string error;
   // The signature's encoding is checked before ready, so a non-Base64 signature gets a message
   // even from a verifier whose context failed. An empty or blank signature decodes without error
   // and just fails the check.
   std::string decoded = Base64Decode(signature, error);
   if (!error.empty()) {
      messages.push_back(MakeCryptoMessage("cadu.crypto.base64.decode.error", error));
      return false;
   }
   if (!ready) {
      return false;
   }
   int verdict = EVP_DigestVerifyFinal(
       context.get(), reinterpret_cast<const unsigned char *>(decoded.data()), decoded.size());
   // A wrong or malformed signature is an answer, not a fault to report later.
   ERR_clear_error();
   return verdict == 1;
}

} // namespace Dsig
} // namespace Openssl
} // namespace Security
} // namespace Cadu
