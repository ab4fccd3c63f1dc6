// The request-signature verifier on OpenSSL's digest-verify functions. The
// algorithm name picks only the digest; the signature scheme follows from the
// type of the decoded key (RSA PKCS #1 v1.5 or DSA).
#pragma once

#include <memory>
#include <string>

#include <openssl/evp.h>

#include "security/Verifier.h"

namespace Cadu
{
namespace Security
{
namespace Openssl
{
namespace Dsig
{

// The English template of a message id of the crypto catalog, or
// "Unknown message." for any other id.
const char *GetCryptoMessageTemplate(const std::string &id);

// The digest of "RS256" .. "ES512" (exact, case-sensitive), or null.
const EVP_MD *GetDigestForAlgorithm(const std::string &algorithm);

// DER bytes as an RSA public key, else as a DSA public key; empty when
// neither decodes.
std::shared_ptr<EVP_PKEY> DecodePublicKey(const std::string &der);

class CryptoVerifierFactory : public Security::Dsig::VerifierFactory
{
public:
   std::shared_ptr<Security::Dsig::Verifier> CreateVerifier(const std::string &algorithm,
                                                            const std::string &key,
                                                            Data::MessageList &messages) override;
};

class CryptoVerifier : public Security::Dsig::Verifier
{
public:
   // A context that does not initialise adds a message and leaves a verifier
   // that ignores its input and never verifies.
   CryptoVerifier(const EVP_MD *digest, std::shared_ptr<EVP_PKEY> key, Data::MessageList &messages);

   void Update(const void *data, size_t length) override;
   bool Verify(const std::string &signature, Data::MessageList &messages) override;

private:
   std::shared_ptr<EVP_PKEY> key;
   // EVP_MD_CTX_new/free: what EVP_MD_CTX_create/destroy became in OpenSSL 1.1.
   std::shared_ptr<EVP_MD_CTX> context; // owned; freed with the verifier
   bool ready = false;                  // the context initialised
};

} // namespace Dsig
} // namespace Openssl
} // namespace Security
} // namespace Cadu
