/*
 * SignatureReference.h -- one Reference of a signature's SignedInfo: its URI,
 * its transforms (enveloped signature and exclusive canonicalization, in any
 * order, as a set), its digest method and value, and the check of that value
 * against the canonical form of the content it designates.
 */
#ifndef SAML_XML_SECURITY_SIGNATUREREFERENCE_H
#define SAML_XML_SECURITY_SIGNATUREREFERENCE_H

#include "saml/xml/Node.h"
#include "saml/xml/security/SignatureContext.h"

#include <boost/smart_ptr/intrusive_ptr.hpp>
#include <boost/smart_ptr/intrusive_ref_counter.hpp>

#include <memory>
#include <string>

namespace Saml
{
namespace Xml
{
namespace Security
{

class SignatureReference
   : public boost::intrusive_ref_counter<SignatureReference, boost::thread_safe_counter>
{
public:
   virtual ~SignatureReference() = default;
   virtual ElementNode *GetElement() const = 0;
   virtual const std::string &GetUri() const = 0;
   // MissingReferentException when the URI designates nothing.
   virtual ElementNode *Dereference() const = 0;
   virtual const std::string &GetDigestMethod() const = 0;
   virtual const std::string &GetCanonicalizationMethod() const = 0;
   virtual bool IsEnveloped() const = 0;
   virtual void AddEnvelopedSignatureTransform() = 0;
   virtual void SetCanonicalizationTransform(const std::string &algorithm) = 0;
   virtual bool VerifyDigest() const = 0;
   virtual void UpdateDigest() = 0;
};
typedef boost::intrusive_ptr<SignatureReference> SignatureReferencePtr;

class SignatureReferenceImpl : public SignatureReference
{
public:
   // Parses an existing Reference; SignatureSyntaxException on any other shape.
   SignatureReferenceImpl(std::shared_ptr<SignatureContext> context, ElementNode *root,
                          ElementNode *element);
   // A new Reference element with an empty DigestValue.
   SignatureReferenceImpl(std::shared_ptr<SignatureContext> context, ElementNode *root,
                          const std::string &uri, const std::string &digestMethod);

   ElementNode *GetElement() const override { return element_.get(); }
   const std::string &GetUri() const override { return uri_; }
   ElementNode *Dereference() const override;
   const std::string &GetDigestMethod() const override { return digestMethod_; }
   const std::string &GetCanonicalizationMethod() const override { return c14nMethod_; }
   bool IsEnveloped() const override { return enveloped_; }
   void AddEnvelopedSignatureTransform() override;
   void SetCanonicalizationTransform(const std::string &algorithm) override;
   bool VerifyDigest() const override;
   void UpdateDigest() override;

private:
   void ParseReference();
   void ParseTransforms(NodeIterator &current);
   void ParseInclusiveNamespaces(Node *node);
   void ParseDigestMethod(NodeIterator &current);
   void ParseDigestValue(NodeIterator &current);
   Bytes ComputeDigest() const;
   ElementNode *EnsureTransforms();

   std::shared_ptr<SignatureContext> context_;
   ElementNodePtr root_;
   ElementNodePtr element_;
   TextNodePtr digestValue_;
   std::string uri_;
   std::string digestMethod_;
   std::string c14nMethod_;
   std::string prefixList_;
   bool enveloped_ = false;
   ElementNodePtr transforms_;
};

} // namespace Security
} // namespace Xml
} // namespace Saml

#endif
