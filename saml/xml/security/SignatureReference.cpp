// Reference parsing, dereferencing and digest checks.
#include "saml/xml/security/SignatureReference.h"

#include "saml/Base64.h"
#include "saml/Namespaces.h"
#include "saml/xml/security/SyntaxChecks.h"

#include <openssl/crypto.h>

namespace Saml
{
namespace Xml
{
namespace Security
{

namespace
{

// Each call builds a new filter; the parsers walk the children of Reference through it, so
// whatever it leaves out is never taken for an unexpected child.
std::shared_ptr<const NodeFilter> SkipWsAndComments()
{
   return std::make_shared<SkipWsAndCommentsFilter>();
}

} // namespace

// Parsing runs in the constructor, so an object built this way either holds a Reference of the
// accepted shape or was never constructed.
SignatureReferenceImpl::SignatureReferenceImpl(std::shared_ptr<SignatureContext> context,
                                               ElementNode *root, ElementNode *element)
    : context_(std::move(context)), root_(root), element_(element)
{
   ParseReference();
}

// Builds Reference, DigestMethod and an empty DigestValue; digestValue_ keeps the text node so
// UpdateDigest can fill it later, and Transforms appears only when EnsureTransforms is first
// needed.
SignatureReferenceImpl::SignatureReferenceImpl(std::shared_ptr<SignatureContext> context,
                                               ElementNode *root, const std::string &uri,
                                               const std::string &digestMethod)
    : context_(std::move(context)), root_(root), uri_(uri), digestMethod_(digestMethod)
{
   const std::string &prefix = context_->GetPrefix();
   element_ = CreateElement(prefix, "Reference");
   element_->SetAttribute("URI", uri);
   ElementNodePtr method(CreateElement(prefix, "DigestMethod"));
   method->SetAttribute("Algorithm", digestMethod);
   element_->AppendChild(method.get());
   ElementNodePtr value(CreateElement(prefix, "DigestValue"));
   digestValue_ = CreateTextNode();
   value->AppendChild(digestValue_.get());
   element_->AppendChild(value.get());
}

void SignatureReferenceImpl::ParseReference()
{
   ExpectDsigElement(element_.get(), "Reference");
   // Only URI and Id may appear, and neither is required.
   CheckAttributes(element_.get(), {}, {"URI", "Id"});
   element_->GetAttribute("URI", uri_);

   // Children are consumed strictly in order: optional Transforms, then DigestMethod, then
   // DigestValue. Each step moves the shared iterator past what it accepted, so anything still
   // left afterwards is rejected.
   NodeIterator current = NodeIterator::Children(NodeIterator(element_.get(), SkipWsAndComments()));
   ParseTransforms(current);
   ParseDigestMethod(current);
   ParseDigestValue(current);
   if (current.Current()) {
      throw SignatureSyntaxException("Unexpected child nodes under 'Reference'");
   }
}

// An empty Transforms is refused, because the first ExpectDsigElement then sees a null node and
// throws. Each Transform only sets a flag or the method, so their order and repeats change
// nothing, and any other algorithm is refused.
void SignatureReferenceImpl::ParseTransforms(NodeIterator &current)
{
   if (!IsDsigElement(current.Current(), "Transforms")) {
      return;
   }
   ElementNode *transforms = CastToElement(current.Current());
   ExpectNoAttributes(transforms);
   NodeIterator transform = NodeIterator::Children(current);
   do {
      ExpectDsigElement(transform.Current(), "Transform");
      std::string algorithm;
      GetRequiredAttribute(CastToElement(transform.Current()), "Algorithm", algorithm);
      if (algorithm == kEnvelopedSignatureAlgorithm) {
         enveloped_ = true;
      } else if (algorithm == kExclusiveC14NAlgorithm) {
         c14nMethod_ = algorithm;
         // Only the first child of this Transform is checked for InclusiveNamespaces.
         ParseInclusiveNamespaces(NodeIterator::Children(transform).Current());
      } else {
         throw SignatureSyntaxException("Unsupported transformation algorithm: " + algorithm);
      }
      transform.Next();
   } while (transform.Current());
   // Kept so that EnsureTransforms and SetCanonicalizationTransform edit this element instead of
   // adding a second one.
   transforms_ = transforms;
   current.Next();
}

void SignatureReferenceImpl::ParseInclusiveNamespaces(Node *node)
{
   // Matched in the exclusive canonicalization namespace, not the signature namespace; any other
   // element here is ignored.
   if (!IsElement(node, "InclusiveNamespaces", kExclusiveC14NNamespace)) {
      return;
   }
   ElementNode *element = CastToElement(node);
   if (!element->GetAttribute("PrefixList", prefixList_)) {
      throw SignatureSyntaxException("Element '" + element->GetLocalName() +
                                     "' must have at least one attribute: 'PrefixList'");
   }
}

void SignatureReferenceImpl::ParseDigestMethod(NodeIterator &current)
{
   ExpectDsigElement(current.Current(), "DigestMethod");
   ExpectNoChildren(current);
   GetRequiredAttribute(CastToElement(current.Current()), "Algorithm", digestMethod_);
   current.Next();
}

void SignatureReferenceImpl::ParseDigestValue(NodeIterator &current)
{
   ExpectDsigElement(current.Current(), "DigestValue");
   ExpectNoAttributes(CastToElement(current.Current()));
   // The sole text child is kept, not copied, so UpdateDigest rewrites the parsed document in
   // place.
   ExpectTextContent(current, digestValue_);
   current.Next();
}

ElementNode *SignatureReferenceImpl::Dereference() const
{
   ElementNode *node = nullptr;
   // Resolution starts from root_, not from the Reference, so the ID is looked up across the whole
   // tree the signature was given.
   context_->CreateURIResolver()->Resolve(root_.get(), uri_, node);
   if (!node) {
      throw MissingReferentException("The URI could not be resolved: " + uri_);
   }
   return node;
}

Bytes SignatureReferenceImpl::ComputeDigest() const
{
   ElementNode *node = Dereference();
   std::shared_ptr<const NodeFilter> filter;
   // Reference sits in SignedInfo, which sits in Signature, so the grandparent is the signature
   // element; with the enveloped transform that subtree is left out of the digest. A Reference
   // with no grandparent yet has everything digested.
   Node *signature = element_->GetParent() ? element_->GetParent()->GetParent() : nullptr;
   if (enveloped_ && signature) {
      filter = std::make_shared<ExcludeNodeFilter>(signature);
   } else {
      filter = std::make_shared<AcceptAllNodesFilter>();
   }
   // A PrefixList needs its own canonicalizer; without one, the context's shared instance for the
   // method is reused.
   std::shared_ptr<C14NCanonicalizer> canonicalizer =
       prefixList_.empty() ? context_->GetCanonicalizer(c14nMethod_)
                           : context_->CreateCanonicalizer(c14nMethod_, prefixList_);
   StringWriter canonical;
   canonicalizer->Canonicalize(NodeIterator(node, filter), canonical);
   Bytes digest;
   context_->CreateHashAlgorithm(digestMethod_)
       ->CalcHash(canonical.Str().data(), canonical.Str().size(), digest);
   return digest;
}

bool SignatureReferenceImpl::VerifyDigest() const
{
   Bytes digest = ComputeDigest();
   std::string error;
   // A DigestValue that is not valid base64 counts as a mismatch rather than an error.
   Bytes recorded = Base64Decode(digestValue_->GetText(), error);
   if (!error.empty()) {
      return false;
   }
   // The length check comes first so CRYPTO_memcmp never reads past the shorter buffer; its
   // running time does not depend on where the bytes differ.
   return recorded.size() == digest.size() &&
          CRYPTO_memcmp(recorded.data(), digest.data(), digest.size()) == 0;
}

void SignatureReferenceImpl::UpdateDigest()
{
   // Replaces whatever text DigestValue held with the base64 of a freshly computed digest.
   digestValue_->SetText(Base64Encode(ComputeDigest()));
}

ElementNode *SignatureReferenceImpl::EnsureTransforms()
{
   // Transforms goes in front of every other child, because parsing accepts it only ahead of
   // DigestMethod.
   if (!transforms_) {
      transforms_ = CreateElement(context_->GetPrefix(), "Transforms");
      Node *first = element_->GetFirstChild();
      if (first) {
         element_->InsertBefore(transforms_.get(), first);
      } else {
         element_->AppendChild(transforms_.get());
      }
   }
   return transforms_.get();
}

void SignatureReferenceImpl::AddEnvelopedSignatureTransform()
{
   // A repeated call adds nothing, so the enveloped transform appears once.
   if (enveloped_) {
      return;
   }
   ElementNodePtr transform(CreateElement(context_->GetPrefix(), "Transform"));
   transform->SetAttribute("Algorithm", kEnvelopedSignatureAlgorithm);
   EnsureTransforms()->AppendChild(transform.get());
   enveloped_ = true;
}

void SignatureReferenceImpl::SetCanonicalizationTransform(const std::string &algorithm)
{
   ElementNode *existing = nullptr;
   // The Transform to rewrite is the one whose Algorithm equals the current method. With no method
   // set yet, a new Transform is appended after any existing ones, such as the enveloped-signature
   // transform.
   if (transforms_ && !c14nMethod_.empty()) {
      for (Node *child = transforms_->GetFirstChild(); child; child = child->GetNextSibling()) {
         std::string value;
         if (IsDsigElement(child, "Transform") &&
             CastToElement(child)->GetAttribute("Algorithm", value) && value == c14nMethod_) {
            existing = CastToElement(child);
            break;
         }
      }
   }
   if (existing) {
      existing->SetAttribute("Algorithm", algorithm);
   } else {
      ElementNodePtr transform(CreateElement(context_->GetPrefix(), "Transform"));
      transform->SetAttribute("Algorithm", algorithm);
      EnsureTransforms()->AppendChild(transform.get());
   }
   // Recording the new method lets the next call find this Transform and makes ComputeDigest use
   // it.
   c14nMethod_ = algorithm;
}

} // namespace Security
} // namespace Xml
} // namespace Saml
