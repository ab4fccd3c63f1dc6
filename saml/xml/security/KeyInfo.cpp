// X.509 key information and the trust-set resolver.
#include "saml/xml/security/KeyInfo.h"

#include "saml/Base64.h"
#include "saml/Exception.h"
#include "saml/xml/security/SyntaxChecks.h"

#include <openssl/evp.h>

namespace Saml
{
namespace Xml
{
namespace Security
{

// Accepts only this shape: a dsig KeyInfo with no attributes, whose first significant child is an
// X509Data with no attributes, with nothing after it. Any other shape throws
// SignatureSyntaxException, which ParseKeyInfo in Signature.cpp catches so it can try the next
// factory.
X509KeyInfo::X509KeyInfo(std::shared_ptr<SignatureContext> context, ElementNode *element)
    : context_(std::move(context)), element_(element)
{
   // Whitespace and comment nodes are skipped, so indented input still has X509Data as the first
   // child of KeyInfo.
   auto filter = std::make_shared<SkipWsAndCommentsFilter>();
   NodeIterator keyInfo(element, filter);
   ExpectDsigElement(element, "KeyInfo");
   ExpectNoAttributes(element);

   NodeIterator data = NodeIterator::Children(keyInfo);
   ExpectDsigElement(data.Current(), "X509Data");
   ExpectNoAttributes(CastToElement(data.Current()));

   // Children of X509Data other than X509Certificate are skipped without error; an X509Data with
   // no certificate leaves certificates_ empty.
   for (NodeIterator child = NodeIterator::Children(data); child.Current(); child.Next()) {
      if (!IsDsigElement(child.Current(), "X509Certificate")) {
         continue;
      }
      ExpectNoAttributes(CastToElement(child.Current()));
      TextNodePtr text;
      ExpectTextContent(child, text);
      std::string error;
      // The decoded DER is stored as it is; it is only parsed as a certificate later, when a
      // resolver calls ParseX509Certificate.
      Bytes der = Base64Decode(text->GetText(), error);
      if (!error.empty()) {
         throw SignatureSyntaxException("Malformed base64 data");
      }
      certificates_.push_back(std::make_shared<Bytes>(std::move(der)));
   }

   // Moves past X509Data; any further significant sibling under KeyInfo rejects the whole element.
   data.Next();
   if (data.Current()) {
      throw SignatureSyntaxException("Unexpected extra element(s) after <X509Data>");
   }
}

// Builds the tree KeyInfo > X509Data > one X509Certificate per list entry, in list order, all
// using the context's prefix. Every entry is dereferenced, so none may be null.
X509KeyInfo::X509KeyInfo(std::shared_ptr<SignatureContext> context,
                         const CertificateList &certificates)
    : context_(std::move(context)), certificates_(certificates)
{
   element_ = CreateElement(context_->GetPrefix(), "KeyInfo");
   ElementNodePtr data(CreateElement(context_->GetPrefix(), "X509Data"));
   element_->AppendChild(data.get());
   for (const BytesPtr &certificate : certificates_) {
      ElementNodePtr entry(CreateElement(context_->GetPrefix(), "X509Certificate"));
      TextNodePtr text(CreateTextNode());
      text->SetText(Base64Encode(*certificate));
      entry->AppendChild(text.get());
      data->AppendChild(entry.get());
   }
}

// First entry of the factory table in Signature.cpp; when it throws a syntax error, the extended
// form is tried next.
KeyInfoPtr CreateX509KeyInfo(std::shared_ptr<SignatureContext> context, ElementNode *element)
{
   return KeyInfoPtr(new X509KeyInfo(std::move(context), element));
}

// Accepts any element, and the context is not used.
KeyInfoPtr CreateExtendedKeyInfo(std::shared_ptr<SignatureContext>, ElementNode *element)
{
   return KeyInfoPtr(new KeyInfoExtended(element));
}

void ParseX509Certificate(const Bytes &der, X509Ptr &certificate)
{
   const unsigned char *p = der.data();
   ::X509 *parsed = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
   if (!parsed) {
      throw InvalidArgumentException("Invalid X.509 Certificate");
   }
   // The X509Ptr owns the parsed object with X509_free as its deleter, so it is released however
   // the caller exits.
   certificate.reset(parsed, X509_free);
}

BytesPtr GetPublicKey(const Bytes &der)
{
   X509Ptr certificate;
   ParseX509Certificate(der, certificate);
   // X509_get_pubkey returns a new reference; owner releases it on every return and every throw
   // below.
   EVP_PKEY *key = X509_get_pubkey(certificate.get());
   if (!key) {
      throw InvalidArgumentException("Invalid x509 certificate");
   }
   std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> owner(key, EVP_PKEY_free);
   // The first i2d_PublicKey call, with no buffer, only measures the size. The second call writes
   // into a buffer of exactly that size and must report the same length. DecodeKey in
   // SignatureContext.cpp reads this form back with d2i_PublicKey.
   int length = i2d_PublicKey(key, nullptr);
   if (length < 0) {
      throw CryptoException("Invalid or unsupported public key");
   }
   auto bytes = std::make_shared<Bytes>(length);
   unsigned char *p = bytes->data();
   if (i2d_PublicKey(key, &p) != length) {
      throw CryptoException("Invalid or unsupported public key");
   }
   return bytes;
}

/*
 * X509_cmp_current_time answers 0 for a time it cannot read; such a
 * certificate is treated as outside its period rather than inside it.
 */
bool IsCurrentlyValid(::X509 *certificate)
{
   return X509_cmp_current_time(X509_get0_notBefore(certificate)) < 0 &&
          X509_cmp_current_time(X509_get0_notAfter(certificate)) > 0;
}

void X509TrustSetKeyResolver::Create(const CertificateList &trusted,
                                     KeyInfoResolverPtr &resolver)
{
   // Each entry is parsed once here, so Resolve compares against ready X509 objects; parsed_[i]
   // always belongs to trusted_[i].
   boost::intrusive_ptr<X509TrustSetKeyResolver> created(new X509TrustSetKeyResolver());
   created->trusted_ = trusted;
   if (trusted.empty()) {
      throw InvalidArgumentException("No trusted certificates provided");
   }
   for (const BytesPtr &der : trusted) {
      X509Ptr parsed;
      // A null or unparseable entry throws before resolver is assigned, so the caller's pointer
      // stays unchanged.
      if (!der) {
         throw InvalidArgumentException("Invalid X.509 Certificate");
      }
      ParseX509Certificate(*der, parsed);
      created->parsed_.push_back(parsed);
   }
   resolver = created;
}

// The key is then taken from the configured copy, not from the signature's bytes.
BytesPtr X509TrustSetKeyResolver::FindTrusted(::X509 *certificate) const
{
   // A signature certificate that is expired or not yet valid is refused, even when it equals a
   // trusted one.
   if (!IsCurrentlyValid(certificate)) {
      return nullptr;
   }
   for (size_t i = 0; i < parsed_.size(); ++i) {
      // X509_cmp compares whole certificates, not just their names.
      if (X509_cmp(certificate, parsed_[i].get()) == 0) {
         return trusted_[i];
      }
   }
   return nullptr;
}

void X509TrustSetKeyResolver::Resolve(const KeyInfo *keyInfo, PublicKeyList &keys) const
{
   keys.clear();
   BytesPtr found;
   X509Ptr foundParsed;
   if (keyInfo && keyInfo->GetType() == X509) {
      // Only the first certificate that parses is considered. A KeyInfo that lists an untrusted
      // certificate before a trusted one resolves to no key.
      for (const BytesPtr &der : static_cast<const X509KeyInfo *>(keyInfo)->GetCertificates()) {
         try {
            ParseX509Certificate(*der, foundParsed);
            found = der;
            break;
         } catch (const InvalidArgumentException &) {
         }
      }
   }
   // Example: with a null or extended KeyInfo and a trust set of one valid certificate, that
   // certificate's key is used; with a trust set of two, no key is found and VerifySignatureValue
   // throws.
   BytesPtr chosen;
   if (found) {
      chosen = FindTrusted(foundParsed.get());
   } else if (parsed_.size() == 1 && IsCurrentlyValid(parsed_.front().get())) {
      chosen = trusted_.front();
   }
   if (chosen) {
      keys.push_back(GetPublicKey(*chosen));
   }
}

} // namespace Security
} // namespace Xml
} // namespace Saml
