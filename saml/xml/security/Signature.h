/*
 * Signature.h -- an enveloped XML-DSig signature inside a parsed tree: parsed
 * completely at creation, then verified: every reference's digest, the
 * coverage of the URIs the caller requires, and the signature value over the
 * canonical SignedInfo with the keys of a key resolver.
 */
#ifndef SAML_XML_SECURITY_SIGNATURE_H
#define SAML_XML_SECURITY_SIGNATURE_H

#include "saml/xml/Node.h"
#include "saml/xml/security/KeyInfo.h"
#include "saml/xml/security/SignatureContext.h"
#include "saml/xml/security/SignatureReference.h"

#include <boost/smart_ptr/intrusive_ptr.hpp>
#include <boost/smart_ptr/intrusive_ref_counter.hpp>

#include <list>
#include <memory>
#include <set>
#include <string>

namespace Saml
{
namespace Xml
{
namespace Security
{

typedef std::list<SignatureReferencePtr> SignatureReferenceList;
typedef std::set<std::string> RequiredUriSet;

class Signature;
typedef boost::intrusive_ptr<Signature> SignaturePtr;

class Signature : public boost::intrusive_ref_counter<Signature, boost::thread_safe_counter>
{
public:
   // References resolve against root; a syntax error throws and creates nothing.
   static SignaturePtr Create(ElementNode *root, ElementNode *signature);

   virtual ~Signature() = default;
   virtual ElementNode *GetElement() const = 0;
   virtual const std::string &GetCanonicalizationMethod() const = 0;
   virtual const std::string &GetSignatureMethod() const = 0;
   virtual void GetReferences(SignatureReferenceList &references) const = 0;
   /*
    * True only when every digest matches, every required URI ("" or "#id")
    * designates an element inside some reference's signed content (the
    * excluded Signature element of an enveloped reference does not count),
    * and one of the resolver's keys verifies the signature value.
    */
   virtual bool Verify(const KeyInfoResolver &resolver, const RequiredUriSet &required) const = 0;
   virtual void Sign(BytesPtr privateKey) = 0;
   virtual void AddReference(const std::string &uri, const std::string &digestMethod,
                             SignatureReferencePtr &reference) = 0;
   virtual void SetX509KeyInfo(const CertificateList &certificates) = 0;
   virtual void SetKeyInfo(ElementNode *element) = 0;
};

class SignatureImpl : public virtual Signature
{
public:
   SignatureImpl(ElementNode *root, ElementNode *signature);

   ElementNode *GetElement() const override { return signature_.get(); }
   const std::string &GetCanonicalizationMethod() const override { return c14nMethod_; }
   const std::string &GetSignatureMethod() const override { return signatureMethod_; }
   void GetReferences(SignatureReferenceList &references) const override;
   bool Verify(const KeyInfoResolver &resolver, const RequiredUriSet &required) const override;
   void Sign(BytesPtr privateKey) override;
   void AddReference(const std::string &uri, const std::string &digestMethod,
                     SignatureReferencePtr &reference) override;
   void SetX509KeyInfo(const CertificateList &certificates) override;
   void SetKeyInfo(ElementNode *element) override;

private:
   void ParseSignature();
   void ParseSignedInfo(NodeIterator &current);
   void ParseSignatureValue(NodeIterator &current);
   void ParseKeyInfo(NodeIterator &current);
   bool VerifyReferences(const RequiredUriSet &required) const;
   bool VerifySignatureValue(const KeyInfoResolver &resolver) const;
   std::string CanonicalSignedInfo() const;
   void ReplaceKeyInfoElement(ElementNode *element);

   std::shared_ptr<SignatureContext> context_;
   ElementNodePtr root_;
   ElementNodePtr signature_;
   TextNodePtr signatureValue_;
   ElementNodePtr signedInfo_;
   KeyInfoPtr keyInfo_;
   std::string c14nMethod_;
   std::string signatureMethod_;
   SignatureReferenceList references_;
};

} // namespace Security
} // namespace Xml
} // namespace Saml

#endif
