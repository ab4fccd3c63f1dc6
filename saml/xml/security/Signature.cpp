// Signature parsing and verification.
#include "saml/xml/security/Signature.h"

#include "saml/Base64.h"
#include "saml/xml/security/SyntaxChecks.h"

namespace Saml
{
namespace Xml
{
namespace Security
{

namespace
{

// One signature shared by both KeyInfo factories, so ParseKeyInfo can try them in a loop.
typedef KeyInfoPtr (*KeyInfoFactory)(std::shared_ptr<SignatureContext>, ElementNode *);

// Tried in order; the first that accepts the element wins.
const KeyInfoFactory kKeyInfoFactories[] = {CreateX509KeyInfo, CreateExtendedKeyInfo};

// Walks parent links up from node; a node counts as within itself, and a null node gives false.
bool IsWithin(const Node *node, const Node *ancestor)
{
   for (; node; node = node->GetParent()) {
      if (node == ancestor) {
         return true;
      }
   }
   return false;
}

} // namespace

// All parsing happens in the constructor, so a returned object always has SignedInfo, at least one
// Reference and a SignatureValue.
SignaturePtr Signature::Create(ElementNode *root, ElementNode *signature)
{
   return SignaturePtr(new SignatureImpl(root, signature));
}

SignatureImpl::SignatureImpl(ElementNode *root, ElementNode *signature)
    : root_(root), signature_(signature)
{
   ParseSignature();
}

void SignatureImpl::ParseSignature()
{
   ExpectDsigElement(signature_.get(), "Signature");
   CheckAttributes(signature_.get(), {}, {"Id"});
   // Each signature gets its own context, which carries the Signature element's prefix; elements
   // added later (References, KeyInfo) use that prefix.
   context_ = std::make_shared<SignatureContext>();
   context_->SetPrefix(signature_->GetPrefix());

   auto filter = std::make_shared<SkipWsAndCommentsFilter>();
   // Children must appear in the order SignedInfo, SignatureValue, optional KeyInfo. Each Parse
   // step moves the shared iterator past what it consumed, and anything left over throws.
   NodeIterator current = NodeIterator::Children(NodeIterator(signature_.get(), filter));
   ParseSignedInfo(current);
   ParseSignatureValue(current);
   ParseKeyInfo(current);
   if (current.Current()) {
      throw SignatureSyntaxException("Unexpected child nodes under '" +
                                     signature_->GetLocalName() + "'");
   }
}

void SignatureImpl::ParseSignedInfo(NodeIterator &current)
{
   ExpectDsigElement(current.Current(), "SignedInfo");
   ElementNode *signedInfo = CastToElement(current.Current());
   CheckAttributes(signedInfo, {}, {"Id"});
   signedInfo_ = signedInfo;

   // CanonicalizationMethod and SignatureMethod must come first, in this order. Their Algorithm
   // strings are only checked later, when the context looks them up.
   NodeIterator child = NodeIterator::Children(current);
   ExpectDsigElement(child.Current(), "CanonicalizationMethod");
   ExpectNoChildren(child);
   GetRequiredAttribute(CastToElement(child.Current()), "Algorithm", c14nMethod_);
   child.Next();

   ExpectDsigElement(child.Current(), "SignatureMethod");
   ExpectNoChildren(child);
   GetRequiredAttribute(CastToElement(child.Current()), "Algorithm", signatureMethod_);
   child.Next();

   // A do-while, so the Reference check also runs when SignedInfo holds nothing after
   // SignatureMethod: at least one Reference is required.
   do {
      // The constructor refuses anything but a Reference, a missing one included.
      Node *node = child.Current();
      ExpectDsigElement(node, "Reference");
      references_.push_back(
          new SignatureReferenceImpl(context_, root_.get(), CastToElement(node)));
      child.Next();
   } while (child.Current());
   // Moves the outer iterator from SignedInfo to the next child of Signature.
   current.Next();
}

void SignatureImpl::ParseSignatureValue(NodeIterator &current)
{
   ExpectDsigElement(current.Current(), "SignatureValue");
   CheckAttributes(CastToElement(current.Current()), {}, {"Id"});
   // The text node itself is kept, so Sign can overwrite its text in place.
   ExpectTextContent(current, signatureValue_);
   current.Next();
}

void SignatureImpl::ParseKeyInfo(NodeIterator &current)
{
   // Without a KeyInfo, keyInfo_ stays null and the resolver is given null.
   if (!IsDsigElement(current.Current(), "KeyInfo")) {
      return;
   }
   ElementNode *element = CastToElement(current.Current());
   // Example: a KeyInfo holding X509Data becomes an X509KeyInfo; a KeyInfo holding anything else
   // makes the X509 constructor throw, and the extended factory accepts it. With this table
   // keyInfo_ is always set.
   for (KeyInfoFactory factory : kKeyInfoFactories) {
      try {
         keyInfo_ = factory(context_, element);
         break;
      } catch (const SignatureSyntaxException &) {
      }
   }
   if (!keyInfo_) {
      throw SignatureSyntaxException("Unknown KeyInfo type");
   }
   current.Next();
}

void SignatureImpl::GetReferences(SignatureReferenceList &references) const
{
   // Copies the list of pointers; the reference objects themselves are shared.
   references = references_;
}

bool SignatureImpl::Verify(const KeyInfoResolver &resolver, const RequiredUriSet &required) const
{
   // The resolver is consulted and the value checked only after every digest matches and every
   // required URI is covered.
   return VerifyReferences(required) && VerifySignatureValue(resolver);
}

/*
 * An enveloped reference digests its content without the Signature element,
 * so an element found inside that Signature (in an extended KeyInfo, say) is
 * unsigned and must not satisfy a required URI.
 */
bool SignatureImpl::VerifyReferences(const RequiredUriSet &required) const
{
   // Working copy: a URI is erased once some reference's content contains it, and any URI left at
   // the end is uncovered.
   RequiredUriSet missing = required;
   std::shared_ptr<URIResolver> resolver = context_->CreateURIResolver();
   for (const SignatureReferencePtr &reference : references_) {
      bool digestMatches = reference->VerifyDigest();
      for (auto uri = missing.begin(); uri != missing.end();) {
         ElementNode *found = nullptr;
         // The URI is looked up below the reference's dereferenced content; a repeated id throws
         // DuplicateURIException out of Verify.
         resolver->Resolve(reference->Dereference(), *uri, found);
         if (found && !(reference->IsEnveloped() && IsWithin(found, signature_.get()))) {
            uri = missing.erase(uri);
         } else {
            ++uri;
         }
      }
      // A digest mismatch is acted on after the URI scan, and the remaining references are not
      // examined.
      if (!digestMatches) {
         return false;
      }
   }
   return missing.empty();
}

std::string SignatureImpl::CanonicalSignedInfo() const
{
   StringWriter canonical;
   // SignedInfo is canonicalized with every node accepted; an Algorithm missing from the context's
   // table throws.
   context_->GetCanonicalizer(c14nMethod_)
       ->Canonicalize(NodeIterator(signedInfo_.get(), std::make_shared<AcceptAllNodesFilter>()),
                      canonical);
   return canonical.Str();
}

bool SignatureImpl::VerifySignatureValue(const KeyInfoResolver &resolver) const
{
   PublicKeyList keys;
   // An empty key list is an exception, whereas a wrong signature yields false.
   resolver.Resolve(keyInfo_.get(), keys);
   if (keys.empty()) {
      throw SignatureVerificationException("No verification key available.");
   }
   const std::string &text = signatureValue_->GetText();
   // An empty or malformed base64 SignatureValue counts as a failed verification, not an error.
   if (text.empty()) {
      return false;
   }
   std::string error;
   Bytes value = Base64Decode(text, error);
   if (!error.empty()) {
      return false;
   }
   std::string signedOctets = CanonicalSignedInfo();
   try {
      // Keys are tried in order, and the first one that verifies wins. A CryptoException, such as
      // an undecodable key, becomes a SignatureVerificationException.
      for (const BytesPtr &key : keys) {
         if (context_->CreateVerifyAlgorithm(signatureMethod_, key)
                 ->Verify(signedOctets.data(), signedOctets.size(), value)) {
            return true;
         }
      }
   } catch (const CryptoException &e) {
      throw SignatureVerificationException(e.what());
   }
   return false;
}

void SignatureImpl::Sign(BytesPtr privateKey)
{
   // Digests are refreshed first because SignedInfo, which is what gets signed, contains them.
   for (const SignatureReferencePtr &reference : references_) {
      reference->UpdateDigest();
   }
   std::string signedOctets = CanonicalSignedInfo();
   Bytes value;
   try {
      context_->CreateSignAlgorithm(signatureMethod_, std::move(privateKey))
          ->Sign(signedOctets.data(), signedOctets.size(), value);
   } catch (const CryptoException &e) {
      throw SignatureGenerationException(e.what());
   }
   // Overwrites the text node kept from parsing.
   signatureValue_->SetText(Base64Encode(value));
}

void SignatureImpl::AddReference(const std::string &uri, const std::string &digestMethod,
                                 SignatureReferencePtr &reference)
{
   // The new reference is appended both to SignedInfo and to references_, keeping the two in the
   // same order.
   reference = new SignatureReferenceImpl(context_, root_.get(), uri, digestMethod);
   signedInfo_->AppendChild(reference->GetElement());
   references_.push_back(reference);
}

void SignatureImpl::ReplaceKeyInfoElement(ElementNode *element)
{
   // The old element is removed only while it is still a direct child of this Signature; the new
   // one goes after all other children.
   if (keyInfo_) {
      ElementNodePtr old;
      keyInfo_->GetElement(old);
      if (old && old->GetParent() == signature_.get()) {
         signature_->RemoveChild(old.get());
      }
   }
   signature_->AppendChild(element);
}

void SignatureImpl::SetX509KeyInfo(const CertificateList &certificates)
{
   KeyInfoPtr keyInfo(new X509KeyInfo(context_, certificates));
   ElementNodePtr element;
   keyInfo->GetElement(element);
   ReplaceKeyInfoElement(element.get());
   // keyInfo_ is replaced only after the swap, so ReplaceKeyInfoElement still sees the old
   // element.
   keyInfo_ = keyInfo;
}

void SignatureImpl::SetKeyInfo(ElementNode *element)
{
   // An existing KeyInfo element, X509 or extended, is reused as the holder; it is emptied and
   // then holds element alone, and its type becomes extended.
   ElementNodePtr holder;
   if (keyInfo_) {
      keyInfo_->GetElement(holder);
   }
   if (!holder) {
      holder = CreateElement(context_->GetPrefix(), "KeyInfo");
      signature_->AppendChild(holder.get());
   }
   for (Node *child = holder->GetFirstChild(); child; child = holder->GetFirstChild()) {
      holder->RemoveChild(child);
   }
   holder->AppendChild(element);
   keyInfo_ = new KeyInfoExtended(holder.get());
}

} // namespace Security
} // namespace Xml
} // namespace Saml
