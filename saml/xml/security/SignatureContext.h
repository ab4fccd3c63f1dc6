/*
 * SignatureContext.h -- the algorithms an XML signature may name, by their
 * identifier URIs, and the objects that run them: digests, RSA PKCS #1 v1.5
 * signing and verification over OpenSSL, and the resolver of same-document
 * reference URIs. Every identifier outside the tables is refused; SHA-1 is
 * refused as well, for digests and signatures alike, because a SHA-1 digest
 * no longer binds the signed content.
 */
#ifndef SAML_XML_SECURITY_SIGNATURECONTEXT_H
#define SAML_XML_SECURITY_SIGNATURECONTEXT_H

#include "saml/xml/Node.h"
#include "saml/xml/security/Canonicalizer.h"
#include "saml/xml/security/XmlSecurityException.h"

#include <openssl/evp.h>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Saml
{
namespace Xml
{
namespace Security
{

extern const char kExclusiveC14NAlgorithm[];
extern const char kEnvelopedSignatureAlgorithm[];

enum HashAlgorithmId {
   SHA1 = 0,
   SHA224 = 1,
   SHA256 = 2,
   SHA384 = 3,
   SHA512 = 4,
};

typedef std::vector<unsigned char> Bytes;
typedef std::shared_ptr<Bytes> BytesPtr;

class HashAlgorithm
{
public:
   // out is resized to the digest size.
   virtual void CalcHash(const void *data, size_t length, Bytes &out) const = 0;
   virtual ~HashAlgorithm() = default;
};

class SignAlgorithm
{
public:
   virtual void Sign(const void *data, size_t length, Bytes &out) const = 0;
   virtual ~SignAlgorithm() = default;
};

class VerifyAlgorithm
{
public:
   // False for a signature that does not match; CryptoException when OpenSSL fails.
   virtual bool Verify(const void *data, size_t length, const Bytes &signature) const = 0;
   virtual ~VerifyAlgorithm() = default;
};

class URIResolver
{
public:
   // out is the designated element, or null.
   virtual void Resolve(Node *context, const std::string &uri, ElementNode *&out) const = 0;
   virtual ~URIResolver() = default;
};

class HashAlgorithmImpl : public HashAlgorithm
{
public:
   explicit HashAlgorithmImpl(HashAlgorithmId id) : id_(id) {}
   void CalcHash(const void *data, size_t length, Bytes &out) const override;

private:
   HashAlgorithmId id_;
};

// key: DER RSA private key.
class SignAlgorithmImpl : public virtual SignAlgorithm
{
public:
   SignAlgorithmImpl(HashAlgorithmId id, BytesPtr key) : id_(id), key_(std::move(key)) {}
   void Sign(const void *data, size_t length, Bytes &out) const override;

private:
   HashAlgorithmId id_;
   BytesPtr key_;
};

// key: DER PKCS #1 RSAPublicKey.
class VerifyAlgorithmImpl : public VerifyAlgorithm
{
public:
   VerifyAlgorithmImpl(HashAlgorithmId id, BytesPtr key) : id_(id), key_(std::move(key)) {}
   bool Verify(const void *data, size_t length, const Bytes &signature) const override;

private:
   HashAlgorithmId id_;
   BytesPtr key_;
};

/*
 * Understands the empty URI (the context element) and "#" followed by an ID
 * within the context element's subtree; nothing else resolves. An ID carried
 * twice anywhere in that subtree, nil-marked parts included, raises
 * DuplicateURIException, so no reference can be steered between two twins.
 */
class UniqueURIResolver : public URIResolver
{
public:
   void Resolve(Node *context, const std::string &uri, ElementNode *&out) const override;
   static void FindById(ElementNode *element, const std::string &id, ElementNode *&out);
};

// "id", "Id" or "ID" after the first colon of the qualified name, any prefix.
bool IsIdAttributeName(const std::string &qualifiedName);
bool HasIdAttribute(const ElementNode *element, const std::string &id);

// InvalidArgumentException outside SHA1..SHA512.
const EVP_MD *GetMessageDigest(int id);

// One per signature; read-only once the parser has set the prefix.
class SignatureContext
{
public:
   SignatureContext();

   void SetPrefix(const std::string &prefix) { prefix_ = prefix; }
   const std::string &GetPrefix() const { return prefix_; }

   std::shared_ptr<C14NCanonicalizer> GetCanonicalizer(const std::string &identifier) const;
   std::shared_ptr<C14NCanonicalizer> CreateCanonicalizer(const std::string &identifier,
                                                          const std::string &prefixList) const;
   std::shared_ptr<HashAlgorithm> CreateHashAlgorithm(const std::string &identifier) const;
   std::shared_ptr<SignAlgorithm> CreateSignAlgorithm(const std::string &identifier,
                                                      BytesPtr privateKey) const;
   std::shared_ptr<VerifyAlgorithm> CreateVerifyAlgorithm(const std::string &identifier,
                                                          BytesPtr publicKey) const;
   std::shared_ptr<URIResolver> CreateURIResolver() const;

private:
   std::string prefix_;
   std::map<std::string, std::shared_ptr<C14NCanonicalizer>> canonicalizers_;
   std::map<std::string, HashAlgorithmId> digests_;
   std::map<std::string, HashAlgorithmId> signatures_;
};

} // namespace Security
} // namespace Xml
} // namespace Saml

#endif
