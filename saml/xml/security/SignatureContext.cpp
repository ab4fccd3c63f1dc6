// Algorithm tables of XML signatures and their OpenSSL implementations.
#include "saml/xml/security/SignatureContext.h"

#include "saml/Exception.h"

#include <boost/format.hpp>
#include <openssl/x509.h>

#include <utility>

namespace Saml
{
namespace Xml
{
namespace Security
{

const char kExclusiveC14NAlgorithm[] = "http://www.w3.org/2001/10/xml-exc-c14n#";
const char kEnvelopedSignatureAlgorithm[] = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";

namespace
{

const char kUnsupportedCanonicalization[] =
    "The following canonicalization method is unsupported: ";

// Frees on every path out of the algorithm bodies.
struct DigestContext {
   // Allocated on construction; each caller checks for a null ctx before use.
   EVP_MD_CTX *ctx = EVP_MD_CTX_new();
   ~DigestContext() { EVP_MD_CTX_free(ctx); }
};

// Holds the decoded key so that a throw after decoding still frees it.
struct KeyHolder {
   EVP_PKEY *key = nullptr;
   ~KeyHolder() { EVP_PKEY_free(key); }
};

// Trailing bytes after the DER structure mean the blob is not one key.
EVP_PKEY *DecodeKey(const Bytes &der, bool isPrivate)
{
   // d2i functions advance p by the bytes consumed. For example, a 270-byte key followed by 2
   // extra bytes leaves p at 270 rather than 272, so it is refused. Only RSA keys decode.
   const unsigned char *p = der.data();
   long length = static_cast<long>(der.size());
   EVP_PKEY *key = isPrivate ? d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, length)
                             : d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, length);
   if (key && p != der.data() + der.size()) {
      EVP_PKEY_free(key);
      return nullptr;
   }
   return key;
}

} // namespace

// Unknown ids throw InvalidArgumentException, not CryptoException. SHA224 has a case here, but no
// URI table maps to it.
const EVP_MD *GetMessageDigest(int id)
{
   switch (id) {
   case SHA1:
      return EVP_sha1();
   case SHA224:
      return EVP_sha224();
   case SHA256:
      return EVP_sha256();
   case SHA384:
      return EVP_sha384();
   case SHA512:
      return EVP_sha512();
   default:
      throw InvalidArgumentException(boost::str(boost::format("Invalid algorithm id: %1%") % id));
   }
}

// The whole input is hashed in one update; out is sized from the digest, for example 32 bytes for
// SHA-256.
void HashAlgorithmImpl::CalcHash(const void *data, size_t length, Bytes &out) const
{
   DigestContext context;
   const EVP_MD *digest = GetMessageDigest(id_);
   if (!context.ctx || EVP_DigestInit(context.ctx, digest) != 1) {
      throw CryptoException("Digest context initialization failed");
   }
   if (EVP_DigestUpdate(context.ctx, data, length) != 1) {
      throw CryptoException("Digest calculation failed");
   }
   out.resize(EVP_MD_size(digest));
   if (EVP_DigestFinal_ex(context.ctx, out.data(), nullptr) != 1) {
      throw CryptoException("Digest calculation failed");
   }
}

bool VerifyAlgorithmImpl::Verify(const void *data, size_t length, const Bytes &signature) const
{
   KeyHolder key;
   // The key is decoded anew on each call; a null key pointer is treated like an undecodable one.
   key.key = key_ ? DecodeKey(*key_, false) : nullptr;
   if (!key.key) {
      throw CryptoException("Invalid or unsupported format of the public key");
   }
   const EVP_MD *digest = GetMessageDigest(id_);
   DigestContext context;
   if (!context.ctx || EVP_DigestInit(context.ctx, digest) != 1) {
      throw CryptoException("Failed to initialize signature verification context.");
   }
   if (EVP_DigestUpdate(context.ctx, data, length) != 1) {
      throw CryptoException("Signature verification failed");
   }
   // EVP_VerifyFinal returns 1 for a match, 0 for a mismatch and a negative value on error; only
   // an error throws, and a mismatch returns false.
   int result = EVP_VerifyFinal(context.ctx, signature.data(),
                                static_cast<unsigned int>(signature.size()), key.key);
   if (result < 0) {
      throw CryptoException("Signature verification failed");
   }
   return result != 0;
}

void SignAlgorithmImpl::Sign(const void *data, size_t length, Bytes &out) const
{
   KeyHolder key;
   key.key = key_ ? DecodeKey(*key_, true) : nullptr;
   if (!key.key) {
      throw CryptoException("Invalid or unsupported private key");
   }
   const EVP_MD *digest = GetMessageDigest(id_);
   DigestContext context;
   if (!context.ctx || EVP_DigestInit(context.ctx, digest) != 1) {
      throw CryptoException("Failed to initialize signature generation context.");
   }
   if (EVP_DigestUpdate(context.ctx, data, length) != 1) {
      throw CryptoException("Signing operation failed");
   }
   // EVP_PKEY_size is the largest possible signature, for example 256 bytes for RSA-2048; out is
   // trimmed to the bytes actually written.
   out.resize(EVP_PKEY_size(key.key));
   unsigned int written = 0;
   if (EVP_SignFinal(context.ctx, out.data(), &written, key.key) != 1) {
      throw CryptoException("Signing operation failed");
   }
   out.resize(written);
}

// Compares the part after the first colon, case-exact, with three spellings. Example: "wsu:Id"
// gives "Id", which matches; "xml:id" gives "id", which matches; "Identifier" does not match.
bool IsIdAttributeName(const std::string &qualifiedName)
{
   size_t colon = qualifiedName.find(':');
   std::string local = colon == std::string::npos ? qualifiedName : qualifiedName.substr(colon + 1);
   return local == "id" || local == "Id" || local == "ID";
}

// Every attribute on the element is checked; one with an ID-style name and exactly the given value
// is enough.
bool HasIdAttribute(const ElementNode *element, const std::string &id)
{
   AttributeMap attributes;
   element->GetAttributes(attributes);
   for (const auto &attribute : attributes) {
      if (IsIdAttributeName(attribute.first) && attribute.second == id) {
         return true;
      }
   }
   return false;
}

void UniqueURIResolver::Resolve(Node *context, const std::string &uri, ElementNode *&out) const
{
   // out stays null for a non-element context, for a URI that is neither "" nor starts with '#',
   // and when no element carries the id.
   out = nullptr;
   if (!context || context->GetNodeType() != ELEMENT_NODE) {
      return;
   }
   ElementNode *element = dynamic_cast<ElementNode *>(context);
   // An empty URI means the whole context element.
   if (uri.empty()) {
      out = element;
      return;
   }
   if (uri[0] != '#') {
      return;
   }
   // The search includes the context element itself.
   FindById(element, uri.substr(1), out);
}

/*
 * An explicit stack instead of recursion: parsed trees may be deeper than the
 * thread's stack allows. Elements below a nil-marked element are never the
 * answer, but they still count as carriers of the ID, so a hidden twin of the
 * referent cannot pass unnoticed.
 */
void UniqueURIResolver::FindById(ElementNode *element, const std::string &id, ElementNode *&out)
{
   struct Entry {
      ElementNode *element;
      bool hidden;
   };
   // Children are pushed in reverse, so they are popped in document order. Example: root R has
   // children A(id=x) and nil B, and B holds C(id=x). A sets out, then C is visited as a hidden
   // carrier while out is already set, so it throws.
   std::vector<Entry> pending{{element, false}};
   bool hiddenCarrier = false;
   std::vector<Entry> children;
   while (!pending.empty()) {
      Entry entry = pending.back();
      pending.pop_back();
      if (HasIdAttribute(entry.element, id)) {
         // A second carrier of the id always throws, whether it is visible or hidden, and
         // whichever order they are met in.
         if (out || hiddenCarrier) {
            throw DuplicateURIException("Duplicate URI found: " + id);
         }
         if (entry.hidden) {
            hiddenCarrier = true;
         } else {
            out = entry.element;
         }
      }
      children.clear();
      for (Node *child = entry.element->GetFirstChild(); child; child = child->GetNextSibling()) {
         if (child->GetNodeType() == ELEMENT_NODE) {
            ElementNode *childElement = dynamic_cast<ElementNode *>(child);
            // Hidden passes down the tree: below a nil-marked element, every descendant is hidden.
            children.push_back({childElement, entry.hidden || IsNil(childElement)});
         }
      }
      pending.insert(pending.end(), children.rbegin(), children.rend());
   }
}

SignatureContext::SignatureContext()
{
   // GetCanonicalizer offers only exclusive C14N without a prefix list; CreateCanonicalizer builds
   // the prefix-list variant.
   canonicalizers_[kExclusiveC14NAlgorithm] = std::make_shared<C14NCanonicalizerExclusive>();
   // SHA-1 stays accepted: token issuers still sign with it, and a token's
   // digest is over content the issuer chose, where collisions do not help
   // a forger who cannot make the issuer sign.
   digests_ = {
       {"http://www.w3.org/2000/09/xmldsig#sha1", SHA1},
       {"http://www.w3.org/2001/04/xmlenc#sha256", SHA256},
       {"http://www.w3.org/2001/04/xmlenc#sha384", SHA384},
       {"http://www.w3.org/2001/04/xmlenc#sha512", SHA512},
       {"http://www.w3.org/2001/04/xmldsig-more#sha384", SHA384},
       {"http://www.w3.org/2000/09/xmldsig#sha384", SHA384},
   };
   // Every signature method is RSA, matching the EVP_PKEY_RSA that DecodeKey requires.
   signatures_ = {
       {"http://www.w3.org/2000/09/xmldsig#rsa-sha1", SHA1},
       {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256", SHA256},
       {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha384", SHA384},
       {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha512", SHA512},
   };
}

std::shared_ptr<C14NCanonicalizer>
SignatureContext::GetCanonicalizer(const std::string &identifier) const
{
   auto found = canonicalizers_.find(identifier);
   if (found == canonicalizers_.end()) {
      throw UnsupportedCanonicalizationException(kUnsupportedCanonicalization + identifier);
   }
   return found->second;
}

std::shared_ptr<C14NCanonicalizer>
SignatureContext::CreateCanonicalizer(const std::string &identifier,
                                      const std::string &prefixList) const
{
   // Only exclusive C14N with a non-empty prefix list is built here; without prefixes,
   // GetCanonicalizer is used instead.
   if (identifier != kExclusiveC14NAlgorithm || prefixList.empty()) {
      throw UnsupportedCanonicalizationException(kUnsupportedCanonicalization + identifier +
                                                 " with parameter: " + prefixList);
   }
   return std::make_shared<C14NCanonicalizerExclusive>(ParsePrefixList(prefixList));
}

std::shared_ptr<HashAlgorithm>
SignatureContext::CreateHashAlgorithm(const std::string &identifier) const
{
   // Lookup is by exact string; a URI that differs in spelling, even if equivalent, throws.
   auto found = digests_.find(identifier);
   if (found == digests_.end()) {
      throw UnsupportedHashAlgorithmException("The following hash algorithm is unsupported: " +
                                              identifier);
   }
   return std::make_shared<HashAlgorithmImpl>(found->second);
}

std::shared_ptr<SignAlgorithm> SignatureContext::CreateSignAlgorithm(const std::string &identifier,
                                                                     BytesPtr privateKey) const
{
   auto found = signatures_.find(identifier);
   if (found == signatures_.end()) {
      throw UnsupportedSignAlgorithmException("The signature algorithm is not supported: " +
                                              identifier);
   }
   // The key is moved into the algorithm and only decoded when Sign runs, so a bad key throws at
   // that point.
   return std::make_shared<SignAlgorithmImpl>(found->second, std::move(privateKey));
}

std::shared_ptr<VerifyAlgorithm>
SignatureContext::CreateVerifyAlgorithm(const std::string &identifier, BytesPtr publicKey) const
{
   auto found = signatures_.find(identifier);
   if (found == signatures_.end()) {
      throw UnsupportedSignAlgorithmException("The signature algorithm is not supported: " +
                                              identifier);
   }
   return std::make_shared<VerifyAlgorithmImpl>(found->second, std::move(publicKey));
}

std::shared_ptr<URIResolver> SignatureContext::CreateURIResolver() const
{
   // A new resolver is made for each call.
   return std::make_shared<UniqueURIResolver>();
}

} // namespace Security
} // namespace Xml
} // namespace Saml
