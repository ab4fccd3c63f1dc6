/*
 * KeyInfo.h -- the key side of XML signature verification: a signature's
 * KeyInfo (the certificates of one X509Data, or any other element kept as
 * it is) and the resolver that turns it into verification keys. Trust is
 * membership: a certificate counts only when it equals one of the configured
 * certificates and is within its validity period; a certificate that the
 * signature merely carries earns no trust by itself.
 */
#ifndef SAML_XML_SECURITY_KEYINFO_H
#define SAML_XML_SECURITY_KEYINFO_H

#include "saml/xml/Node.h"
#include "saml/xml/security/SignatureContext.h"

#include <boost/smart_ptr/intrusive_ptr.hpp>
#include <boost/smart_ptr/intrusive_ref_counter.hpp>
#include <openssl/x509.h>

#include <memory>
#include <vector>

namespace Saml
{
namespace Xml
{
namespace Security
{

enum KeyInfoType {
   EXTENDED = 0,
   X509 = 1,
};

typedef std::vector<BytesPtr> CertificateList; // DER certificates
typedef std::vector<BytesPtr> PublicKeyList;   // i2d_PublicKey form
typedef std::shared_ptr<::X509> X509Ptr;       // released with X509_free

class KeyInfo : public boost::intrusive_ref_counter<KeyInfo, boost::thread_safe_counter>
{
public:
   virtual ~KeyInfo() = default;
   virtual KeyInfoType GetType() const = 0;
   virtual void GetElement(ElementNodePtr &element) const = 0;
};
typedef boost::intrusive_ptr<KeyInfo> KeyInfoPtr;

class X509KeyInfo : public KeyInfo
{
public:
   // Parses an existing KeyInfo element; SignatureSyntaxException on any other shape.
   X509KeyInfo(std::shared_ptr<SignatureContext> context, ElementNode *element);
   // Builds a new KeyInfo element with the context's prefix.
   X509KeyInfo(std::shared_ptr<SignatureContext> context, const CertificateList &certificates);

   KeyInfoType GetType() const override { return X509; }
   void GetElement(ElementNodePtr &element) const override { element = element_; }
   const CertificateList &GetCertificates() const { return certificates_; }

private:
   std::shared_ptr<SignatureContext> context_;
   ElementNodePtr element_;
   CertificateList certificates_;
};

class KeyInfoExtended : public KeyInfo
{
public:
   explicit KeyInfoExtended(ElementNode *element) : element_(element) {}
   KeyInfoType GetType() const override { return EXTENDED; }
   void GetElement(ElementNodePtr &element) const override { element = element_; }

private:
   ElementNodePtr element_;
};

KeyInfoPtr CreateX509KeyInfo(std::shared_ptr<SignatureContext> context, ElementNode *element);
KeyInfoPtr CreateExtendedKeyInfo(std::shared_ptr<SignatureContext> context,
                                 ElementNode *element);

class KeyInfoResolver
   : public boost::intrusive_ref_counter<KeyInfoResolver, boost::thread_safe_counter>
{
public:
   virtual ~KeyInfoResolver() = default;
   // keys is cleared, then receives zero or one key; keyInfo may be null.
   virtual void Resolve(const KeyInfo *keyInfo, PublicKeyList &keys) const = 0;
};
typedef boost::intrusive_ptr<KeyInfoResolver> KeyInfoResolverPtr;

/*
 * Without an X.509 certificate in the signature, a trust set of exactly one
 * valid certificate supplies its key; a certificate that is present but not
 * trusted never falls back.
 */
class X509TrustSetKeyResolver : public KeyInfoResolver
{
public:
   // InvalidArgumentException for an empty list or an unparseable entry.
   static void Create(const CertificateList &trusted, KeyInfoResolverPtr &resolver);
   void Resolve(const KeyInfo *keyInfo, PublicKeyList &keys) const override;

private:
   X509TrustSetKeyResolver() = default;
   BytesPtr FindTrusted(::X509 *certificate) const;

   CertificateList trusted_;
   std::vector<X509Ptr> parsed_;
};

void ParseX509Certificate(const Bytes &der, X509Ptr &certificate);
BytesPtr GetPublicKey(const Bytes &der);
// Strictly inside notBefore..notAfter; an unreadable time counts as outside.
bool IsCurrentlyValid(::X509 *certificate);

} // namespace Security
} // namespace Xml
} // namespace Saml

#endif
