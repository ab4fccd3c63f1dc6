// Token creation: parse, read, validate, verify, then extract the claims.
#include "saml/SamlToken.h"

#include "saml/ElementChecks.h"
#include "saml/Stream.h"
#include "saml/xml/XMLParser.h"

namespace Saml
{

namespace
{

// Seconds allowed either side of the validity window; the two-argument CreateSamlToken passes it
// on to ValidateAssertion.
constexpr uint64_t kDefaultClockTolerance = 600;

// Far above any real token; they bound what an unauthenticated caller can
// make the parser build before the signature is even looked at.
constexpr int64_t kMaxTokenBytes = 0x40000000;
constexpr int64_t kMaxTokenNodes = 0x200000;
constexpr int64_t kMaxTokenDepth = 8192;

// True only for a present, nonzero count, so a restriction whose Count is absent or 0 leaves the
// matching renewable or delegable flag false.
bool HasCount(const std::optional<uint64_t> &count)
{
   return count && *count != 0;
}

} // namespace

SamlTokenImpl::SamlTokenImpl(const std::string &xml, const Xml::Security::KeyInfoResolver &resolver,
                             uint64_t clockTolerance)
    : xml_(xml)
{
   // Reads from xml_, which the member initialiser has already filled, so the parser sees the same
   // bytes that GetXml later returns.
   StringReader reader(xml_);
   Xml::XMLParserPtr parser(Xml::CreateXMLParser(
       Xml::CreateXMLDocHandler(kMaxTokenBytes, kMaxTokenNodes, kMaxTokenDepth)));
   Xml::NodePtr root;
   parser->Parse(reader, true, root);
   Xml::Document *document = AsDocument(root.get());
   // A failure here or in any later check throws out of the constructor, so CreateSamlToken never
   // hands out a partly built token.
   ParseAndVerify(document->GetRootElement(), resolver, clockTolerance);
}

void SamlTokenImpl::ParseAndVerify(Xml::ElementNode *documentElement,
                                   const Xml::Security::KeyInfoResolver &resolver,
                                   uint64_t clockTolerance)
{
   // The filter lets the grammar step over blanks and comments between elements.
   NodeIterator iterator(documentElement, std::make_shared<SkipWsAndCommentsFilter>());
   ParsedAssertion assertion;
   ReadAssertion(iterator, assertion);
   ValidateAssertion(assertion, clockTolerance);
   // Claims are copied into members only after the clock checks and the signature have both
   // passed; moving these assignments above this line would fill fields from unverified input.
   VerifyAssertionSignature(*assertion.signature, resolver);

   id_ = assertion.id;
   // Throws unless the subject NameID uses the UPN format, so a token with a verified signature
   // can still be refused here.
   subject_ = std::make_unique<Principal>(ParseUpnNameId(assertion.subjectNameId));
   startTime_ = assertion.conditions.notBefore;
   expirationTime_ = assertion.conditions.notOnOrAfter;
   confirmationType_ = assertion.subjectConfirmation.method;
   confirmationCertificate_ = assertion.subjectConfirmation.certificate;
   const Conditions &conditions = assertion.conditions;
   renewable_ = conditions.renewRestriction && HasCount(conditions.renewRestriction->count);
   delegable_ = conditions.proxyRestriction && HasCount(conditions.proxyRestriction->count);
   if (assertion.advice) {
      advice_ = *assertion.advice;
   }
   if (assertion.attributes) {
      for (const Attribute &attribute : *assertion.attributes) {
         AddAttribute(attribute);
      }
   }
   if (conditions.delegationRestriction) {
      for (const DelegateElement &delegate : *conditions.delegationRestriction) {
         // Kept in document order; ValidateAssertion has already required the last delegate to
         // match the confirmation's NameID.
         delegationChain_.push_back(
             Delegate{ParseUpnNameId(delegate.nameId), delegate.delegationInstant});
      }
   }
   if (conditions.audienceRestriction) {
      audience_ = *conditions.audienceRestriction;
   }
}

void SamlTokenImpl::AddAttribute(const Attribute &attribute)
{
   const std::string &name = attribute.name;
   // Names other than these four are ignored. Group values accumulate across repeated attributes,
   // while a later given-name or surname attribute overwrites the earlier one and keeps only its
   // first value; a bad group value throws and aborts construction.
   if (name == kGroupIdentityAttribute) {
      for (const std::string &value : attribute.values) {
         groups_.push_back(ParseGroupIdentity(value));
      }
   } else if (name == kSolutionFlagAttribute) {
      solution_ = ReadSolutionFlag(attribute);
   } else if (name == kGivenNameAttribute) {
      givenName_ = attribute.values.empty() ? std::string() : attribute.values.front();
   } else if (name == kSurnameAttribute) {
      surname_ = attribute.values.empty() ? std::string() : attribute.values.front();
   }
}

void SamlTokenImpl::GetGivenNameAndSurname(std::pair<std::string, std::string> &names) const
{
   names = std::make_pair(givenName_, surname_);
}

SamlTokenPtr CreateSamlToken(const std::string &xml, const Xml::Security::KeyInfoResolver &resolver)
{
   return CreateSamlToken(xml, resolver, kDefaultClockTolerance);
}

SamlTokenPtr CreateSamlToken(const std::string &xml, const Xml::Security::KeyInfoResolver &resolver,
                             uint64_t clockTolerance)
{
   return std::make_shared<SamlTokenImpl>(xml, resolver, clockTolerance);
}

} // namespace Saml
