// The assertion grammar: one reader per element of the accepted profile.
#include "saml/Assertion.h"

#include "saml/Base64.h"
#include "saml/ElementChecks.h"
#include "saml/Namespaces.h"
#include "saml/xml/security/XmlSecurityException.h"

namespace Saml
{

// ReadSubjectConfirmation compares the Method attribute with these two strings exactly, and any
// other value is rejected.
const char kBearerConfirmationMethod[] = "urn:oasis:names:tc:SAML:2.0:cm:bearer";
const char kHolderOfKeyConfirmationMethod[] = "urn:oasis:names:tc:SAML:2.0:cm:holder-of-key";

namespace
{

// The element at a child walk's position, which must be there and carry no
// attributes.
Xml::ElementNode *ExpectBareElement(const NodeIterator &iterator, const std::string &localName,
                                    const std::string &namespaceURI)
{
   Xml::ElementNode *element = CurrentElement(iterator);
   ExpectElement(element, localName, namespaceURI);
   ExpectNoAttributes(element);
   return element;
}

// Throws the given message unless the walk has run past its last child. Callers call Next() on the
// last element they accept before calling this.
void ExpectEndOfChildren(const NodeIterator &iterator, const std::string &message)
{
   if (iterator.Current()) {
      throw ParseException(message);
   }
}

std::string AttributeValue(const Xml::ElementNode *element, const std::string &name)
{
   std::string value;
   element->GetAttribute(name, value);
   return value;
}

// Handles holder-of-key data: an xsi:type that must resolve to kKeyInfoConfirmationDataType, an
// optional NotOnOrAfter, and then a strict chain KeyInfo, X509Data, X509Certificate, each the only
// child of its parent. The Base64 certificate is stored on the confirmation.
void ReadKeyInfoConfirmation(const NodeIterator &data, SubjectConfirmation &confirmation)
{
   Xml::ElementNode *element = CurrentElement(data);
   CheckQualifiedAttributes(element, {kXsiType}, {QName("", "NotOnOrAfter")});
   std::string typeText;
   element->GetAttributeNS(kXsiType, typeText);
   std::string defaultNamespace;
   // An unprefixed xsi:type value resolves against the default namespace in scope at this element.
   element->LookupNamespaceURI("", defaultNamespace);
   QName type = ResolveQName(element, typeText, defaultNamespace);
   if (type != kKeyInfoConfirmationDataType) {
      throw ParseException("Invalid SubjectConfirmationData type: '" + QNameToString(type) + "'");
   }

   NodeIterator keyInfo = NodeIterator::Children(data);
   ExpectBareElement(keyInfo, "KeyInfo", kXmlDsigNamespace);
   NodeIterator x509Data = NodeIterator::Children(keyInfo);
   ExpectBareElement(x509Data, "X509Data", kXmlDsigNamespace);
   NodeIterator certificate = NodeIterator::Children(x509Data);
   ExpectBareElement(certificate, "X509Certificate", kXmlDsigNamespace);
   std::string text;
   ExpectTextContent(certificate, text);

   std::string error;
   std::vector<unsigned char> der = Base64Decode(text, error);
   // Any decoding error rejects the token; a partially decoded certificate is never stored.
   if (!error.empty()) {
      throw ParseException("Invalid Base64");
   }
   confirmation.certificate = std::make_shared<std::vector<unsigned char>>(std::move(der));

   // Going from the innermost level outward, each level is advanced past its single accepted child
   // and must then be at its end.
   certificate.Next();
   ExpectEndOfChildren(certificate, "Unexpected elements after X509Certificate");
   x509Data.Next();
   ExpectEndOfChildren(x509Data, "Unexpected elements after X509Data");
   keyInfo.Next();
   ExpectEndOfChildren(keyInfo, "Unexpected elements after SubjectConfirmationData/KeyInfo");
}

} // namespace

// Each reader checks the element at the shared child walk and then advances it, so the order of
// these calls is the order the document must follow. That order is Issuer, Signature, Subject,
// Conditions, an optional Advice, AuthnStatement and an optional AttributeStatement. The final
// Next() moves the caller past the Assertion itself.
void ReadAssertion(NodeIterator &iterator, ParsedAssertion &assertion)
{
   Xml::ElementNode *element = CurrentElement(iterator);
   ExpectElement(element, "Assertion", kSamlAssertionNamespace);
   // As elsewhere in this file, the first list names required attributes and the second names
   // optional ones, judging by the calls that allow NotOnOrAfter and FriendlyName.
   CheckAttributes(element, {"Version", "ID", "IssueInstant"}, {});
   assertion.version = AttributeValue(element, "Version");
   assertion.id = AttributeValue(element, "ID");
   ReadDateAttribute(element, "IssueInstant", assertion.issueInstant);

   NodeIterator children = NodeIterator::Children(iterator);
   ReadIssuer(children, assertion.issuer);
   ReadSignature(children, element, assertion.signature);
   ReadSubject(children, assertion);
   ReadConditions(children, assertion.conditions);
   // ReadAdvice returns false and leaves the walk where it is when there is no Advice, so its
   // result can be ignored here.
   ReadAdvice(children, assertion);
   ReadAuthnStatement(children, assertion);
   if (children.Current()) {
      // Anything else after the AuthnStatement fails here as a missing AttributeStatement.
      ReadAttributeStatement(children, assertion);
      ExpectEndOfChildren(children, "Unexpected elements under Assertion");
   }
   iterator.Next();
}

// Neither checks the element's name nor advances the walk; ReadIssuer, ReadNameId and the
// delegation and confirmation readers do that around it. Format is required.
void ReadNameIdContent(const NodeIterator &iterator, NameId &nameId)
{
   Xml::ElementNode *element = CurrentElement(iterator);
   CheckAttributes(element, {"Format"}, {});
   nameId.format = AttributeValue(element, "Format");
   ExpectTextContent(iterator, nameId.value);
}

void ReadIssuer(NodeIterator &iterator, NameId &issuer)
{
   ExpectElement(CurrentElement(iterator), "Issuer", kSamlAssertionNamespace);
   ReadNameIdContent(iterator, issuer);
   iterator.Next();
}

void ReadNameId(NodeIterator &iterator, NameId &nameId)
{
   ExpectElement(CurrentElement(iterator), "NameID", kSamlAssertionNamespace);
   ReadNameIdContent(iterator, nameId);
   iterator.Next();
}

// The signature is built against the whole Assertion element. A missing element is rejected here,
// since every token must be signed.
void ReadSignature(NodeIterator &iterator, Xml::ElementNode *assertion,
                   Xml::Security::SignaturePtr &signature)
{
   Xml::ElementNode *element = CurrentElement(iterator);
   if (!element) {
      throw ParseException("Expected element ds:Signature not found");
   }
   try {
      signature = Xml::Security::Signature::Create(assertion, element);
   } catch (const Xml::Security::SignatureSyntaxException &e) {
      // Signature syntax failures are rethrown as ParseException, so callers handle a single
      // exception type.
      throw ParseException(std::string("Signature syntax error: ") + e.what());
   }

   // A signature over some inner element only would let the rest of the
   // token be rewritten at will.
   std::string uri = "#" + AttributeValue(assertion, "ID");
   Xml::Security::SignatureReferenceList references;
   signature->GetReferences(references);
   bool covered = false;
   for (const Xml::Security::SignatureReferencePtr &reference : references) {
      // An empty URI or one naming the Assertion's ID counts as covering it; for example, ID "_a1"
      // is matched by "#_a1".
      if (reference->GetUri().empty() || reference->GetUri() == uri) {
         covered = true;
         break;
      }
   }
   if (!covered) {
      throw ParseException("Token's signature must cover the entire token");
   }
   iterator.Next();
}

void ReadSubject(NodeIterator &iterator, ParsedAssertion &assertion)
{
   ExpectBareElement(iterator, "Subject", kSamlAssertionNamespace);
   NodeIterator children = NodeIterator::Children(iterator);
   // Subject holds exactly one NameID followed by exactly one SubjectConfirmation.
   ReadNameId(children, assertion.subjectNameId);
   ReadSubjectConfirmation(children, assertion.subjectConfirmation);
   ExpectEndOfChildren(children, "Unexpected elements after SubjectConfirmation");
   iterator.Next();
}

void ReadSubjectConfirmation(NodeIterator &iterator, SubjectConfirmation &confirmation)
{
   Xml::ElementNode *element = CurrentElement(iterator);
   ExpectElement(element, "SubjectConfirmation", kSamlAssertionNamespace);
   CheckAttributes(element, {"Method"}, {});
   std::string method = AttributeValue(element, "Method");
   if (method == kBearerConfirmationMethod) {
      confirmation.method = Bearer;
   } else if (method == kHolderOfKeyConfirmationMethod) {
      confirmation.method = HolderOfKey;
   } else {
      throw ParseException("Unknown subject confirmation method: '" + method + "'");
   }

   NodeIterator data = NodeIterator::Children(iterator);
   // An optional NameID may come before the data element; when present it is stored on the
   // confirmation.
   if (IsAssertionElement(CurrentElement(data), "NameID")) {
      NameId delegateId;
      ReadNameIdContent(data, delegateId);
      confirmation.nameId = delegateId;
      data.Next();
   }
   Xml::ElementNode *dataElement = CurrentElement(data);
   ExpectElement(dataElement, "SubjectConfirmationData", kSamlAssertionNamespace);
   if (confirmation.method == HolderOfKey) {
      // Its NotOnOrAfter is allowed but plays no part: the key, not a
      // second window, binds the token to its holder.
      ReadKeyInfoConfirmation(data, confirmation);
   } else {
      // Bearer data must have no children and must carry the one attribute NotOnOrAfter, which is
      // read as a date.
      ExpectNoChildren(data);
      CheckAttributes(dataElement, {"NotOnOrAfter"}, {});
      ReadDateAttribute(dataElement, "NotOnOrAfter", confirmation.notOnOrAfter);
   }
   data.Next();
   ExpectEndOfChildren(data, "Unexpected elements after SubjectConfirmationData");
   iterator.Next();
}

void ReadConditions(NodeIterator &iterator, Conditions &conditions)
{
   Xml::ElementNode *element = CurrentElement(iterator);
   ExpectElement(element, "Conditions", kSamlAssertionNamespace);
   CheckAttributes(element, {"NotBefore", "NotOnOrAfter"}, {});
   ReadDateAttribute(element, "NotBefore", conditions.notBefore);
   ReadDateAttribute(element, "NotOnOrAfter", conditions.notOnOrAfter);

   // Restrictions may come in any order. On each pass only the readers whose slot is still empty
   // are tried, and the one that matches advances the walk. A second AudienceRestriction, for
   // instance, skips the filled audience slot, fails every other reader and throws as a duplicate.
   NodeIterator restrictions = NodeIterator::Children(iterator);
   while (restrictions.Current()) {
      bool read =
          (!conditions.delegationRestriction &&
           ReadDelegationRestriction(restrictions, conditions)) ||
          (!conditions.audienceRestriction && ReadAudienceRestriction(restrictions, conditions)) ||
          (!conditions.proxyRestriction && ReadProxyRestriction(restrictions, conditions)) ||
          (!conditions.renewRestriction && ReadRenewRestriction(restrictions, conditions));
      if (!read) {
         std::string message = "Unknown or duplicate restriction node under Conditions";
         // The local name is added only when the offending node is an element.
         if (const Xml::ElementNode *unknown = CurrentElement(restrictions)) {
            message += ": " + unknown->GetLocalName();
         }
         throw ParseException(message);
      }
   }
   iterator.Next();
}

bool ReadDelegationRestriction(NodeIterator &iterator, Conditions &conditions)
{
   Xml::ElementNode *element = CurrentElement(iterator);
   // Both generic Condition forms are told apart only by their xsi:type.
   if (!IsAssertionElement(element, "Condition") ||
       !HasXsiType(element, kDelegationRestrictionType)) {
      return false;
   }
   CheckQualifiedAttributes(element, {kXsiType}, {});
   std::list<DelegateElement> delegates;
   NodeIterator delegate = NodeIterator::Children(iterator);
   // The do-while requires at least one Delegate. Each Delegate needs a DelegationInstant and must
   // begin with a NameID.
   do {
      Xml::ElementNode *delegateElement = CurrentElement(delegate);
      ExpectElement(delegateElement, "Delegate", kDelegationNamespace);
      CheckAttributes(delegateElement, {"DelegationInstant"}, {});
      DelegateElement read;
      ReadDateAttribute(delegateElement, "DelegationInstant", read.delegationInstant);
      NodeIterator nameId = NodeIterator::Children(delegate);
      ExpectElement(CurrentElement(nameId), "NameID", kSamlAssertionNamespace);
      ReadNameIdContent(nameId, read.nameId);
      delegates.push_back(read);
      delegate.Next();
   } while (delegate.Current());
   conditions.delegationRestriction = std::move(delegates);
   iterator.Next();
   return true;
}

bool ReadAudienceRestriction(NodeIterator &iterator, Conditions &conditions)
{
   if (!IsAssertionElement(CurrentElement(iterator), "AudienceRestriction")) {
      return false;
   }
   // Audiences are kept in a set, so repeated Audience texts collapse into one entry; at least one
   // Audience is required.
   std::set<std::string> audiences;
   NodeIterator audience = NodeIterator::Children(iterator);
   do {
      ExpectElement(CurrentElement(audience), "Audience", kSamlAssertionNamespace);
      std::string text;
      ExpectTextContent(audience, text);
      audiences.insert(text);
      audience.Next();
   } while (audience.Current());
   conditions.audienceRestriction = std::move(audiences);
   iterator.Next();
   return true;
}

bool ReadProxyRestriction(NodeIterator &iterator, Conditions &conditions)
{
   Xml::ElementNode *element = CurrentElement(iterator);
   if (!IsAssertionElement(element, "ProxyRestriction")) {
      return false;
   }
   // ProxyRestriction must be empty and must carry a Count.
   ExpectNoChildren(iterator);
   CheckAttributes(element, {"Count"}, {});
   ProxyRestriction restriction;
   ReadCountAttribute(element, "Count", restriction.count);
   conditions.proxyRestriction = restriction;
   iterator.Next();
   return true;
}

bool ReadRenewRestriction(NodeIterator &iterator, Conditions &conditions)
{
   Xml::ElementNode *element = CurrentElement(iterator);
   if (!IsAssertionElement(element, "Condition") || !HasXsiType(element, kRenewRestrictionType)) {
      return false;
   }
   // Count, Postdatable and RenewExpired are all allowed, but only Count is read.
   CheckQualifiedAttributes(
       element, {kXsiType},
       {QName("", "Count"), QName("", "Postdatable"), QName("", "RenewExpired")});
   RenewRestriction restriction;
   ReadCountAttribute(element, "Count", restriction.count);
   conditions.renewRestriction = restriction;
   iterator.Next();
   return true;
}

bool ReadAdvice(NodeIterator &iterator, ParsedAssertion &assertion)
{
   Xml::ElementNode *element = CurrentElement(iterator);
   if (!IsAssertionElement(element, "Advice")) {
      return false;
   }
   ExpectNoAttributes(element);
   std::list<Advice> advice;
   NodeIterator source = NodeIterator::Children(iterator);
   // One or more RSAAdvice elements are required, each with an AdviceSource and one or more
   // Attribute children. Only each attribute's name and values are kept.
   do {
      Xml::ElementNode *sourceElement = CurrentElement(source);
      ExpectElement(sourceElement, "RSAAdvice", kRsaStdExtNamespace);
      CheckAttributes(sourceElement, {"AdviceSource"}, {});
      Advice read;
      read.source = AttributeValue(sourceElement, "AdviceSource");
      NodeIterator attribute = NodeIterator::Children(source);
      do {
         Attribute parsed;
         // ReadAttribute advances the walk, which is what ends the inner loop.
         ReadAttribute(attribute, parsed);
         read.attributes.push_back(AdviceAttribute{parsed.name, parsed.values});
      } while (attribute.Current());
      advice.push_back(read);
      source.Next();
   } while (source.Current());
   assertion.advice = std::move(advice);
   iterator.Next();
   return true;
}

// Exactly one AuthnContext is allowed, and its AuthnInstant is required.
void ReadAuthnStatement(NodeIterator &iterator, ParsedAssertion &assertion)
{
   Xml::ElementNode *element = CurrentElement(iterator);
   ExpectElement(element, "AuthnStatement", kSamlAssertionNamespace);
   CheckAttributes(element, {"AuthnInstant"}, {});
   ReadDateAttribute(element, "AuthnInstant", assertion.authnInstant);
   NodeIterator context = NodeIterator::Children(iterator);
   ReadAuthnContext(context, assertion);
   ExpectEndOfChildren(context, "Unexpected elements after AuthnContext");
   iterator.Next();
}

void ReadAuthnContext(NodeIterator &iterator, ParsedAssertion &assertion)
{
   ExpectBareElement(iterator, "AuthnContext", kSamlAssertionNamespace);
   NodeIterator classRef = NodeIterator::Children(iterator);
   ExpectElement(CurrentElement(classRef), "AuthnContextClassRef", kSamlAssertionNamespace);
   ExpectTextContent(classRef, assertion.authnContextClassRef);
   classRef.Next();
   ExpectEndOfChildren(classRef, "Unexpected elements after AuthnContextClassRef");
   iterator.Next();
}

void ReadAttributeStatement(NodeIterator &iterator, ParsedAssertion &assertion)
{
   ExpectBareElement(iterator, "AttributeStatement", kSamlAssertionNamespace);
   std::list<Attribute> attributes;
   NodeIterator attribute = NodeIterator::Children(iterator);
   // At least one Attribute is required, and the walk must be empty once they are read.
   do {
      Attribute read;
      ReadAttribute(attribute, read);
      attributes.push_back(read);
   } while (attribute.Current());
   assertion.attributes = std::move(attributes);
   iterator.Next();
}

void ReadAttribute(NodeIterator &iterator, Attribute &attribute)
{
   Xml::ElementNode *element = CurrentElement(iterator);
   ExpectElement(element, "Attribute", kSamlAssertionNamespace);
   // Name and NameFormat are required, FriendlyName is optional, and zero or more AttributeValue
   // children may follow.
   CheckAttributes(element, {"Name", "NameFormat"}, {"FriendlyName"});
   attribute.name = AttributeValue(element, "Name");
   attribute.nameFormat = AttributeValue(element, "NameFormat");
   attribute.friendlyName = AttributeValue(element, "FriendlyName");
   for (NodeIterator value = NodeIterator::Children(iterator); value.Current(); value.Next()) {
      ExpectElement(CurrentElement(value), "AttributeValue", kSamlAssertionNamespace);
      std::string text;
      // An empty AttributeValue still adds an empty string, so the values line up one-to-one with
      // the elements; for example, <AttributeValue/> yields "".
      if (NodeIterator::Children(value).Current()) {
         ExpectTextContent(value, text);
      }
      attribute.values.push_back(text);
   }
   iterator.Next();
}

} // namespace Saml
