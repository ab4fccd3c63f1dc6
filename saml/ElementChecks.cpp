// The element and attribute checks of the assertion grammar.
#include "saml/ElementChecks.h"

#include "saml/Namespaces.h"

#include <cerrno>
#include <cstdlib>
#include <set>

namespace Saml
{

// kXsiType names the attribute that HasXsiType reads; the three type names are QNames in the
// namespaces of Namespaces.h, matched as whole strings.
const QName kXsiType(kXsiNamespace, "type");
const QName kKeyInfoConfirmationDataType(kSamlAssertionNamespace, "KeyInfoConfirmationDataType");
const QName kDelegationRestrictionType(kDelegationNamespace, "DelegationRestrictionType");
const QName kRenewRestrictionType(kRsaStdExtNamespace, "RenewRestrictionType");
const char kXmlnsPrefix[] = "xmlns:";

namespace
{

bool IsNamespaceDeclaration(const std::string &name)
{
   // A namespace declaration is the attribute named Xml::kXmlnsAttribute, or any name whose first
   // six characters equal kXmlnsPrefix.
   return name == Xml::kXmlnsAttribute || name.compare(0, 6, kXmlnsPrefix) == 0;
}

} // namespace

Xml::ElementNode *CurrentElement(const NodeIterator &iterator)
{
   Xml::Node *node = iterator.Current();
   // The node type is tested before the cast, so a text or comment node gives null rather than a
   // failed cast.
   if (!node || node->GetNodeType() != Xml::ELEMENT_NODE) {
      return nullptr;
   }
   return dynamic_cast<Xml::ElementNode *>(node);
}

Xml::Document *AsDocument(Xml::Node *node)
{
   return NodeCast<Xml::Document>(node);
}

Xml::TextNode *AsTextNode(Xml::Node *node)
{
   return NodeCast<Xml::TextNode>(node);
}

bool IsAssertionElement(const Xml::ElementNode *element, const std::string &localName)
{
   std::string uri;
   // A null element, another local name, or a missing or different namespace all give false; the
   // namespace is looked up only after the local name matches.
   return element && element->GetLocalName() == localName && element->GetNamespaceURI(uri) &&
          uri == kSamlAssertionNamespace;
}

void ExpectElement(const Xml::ElementNode *element, const std::string &localName,
                   const std::string &namespaceURI)
{
   // A wrong local name and a wrong namespace get separate messages, and both name the expected
   // local name.
   if (!element || element->GetLocalName() != localName) {
      throw ParseException("Expected element '" + localName + "' not found.");
   }
   std::string uri;
   if (!element->GetNamespaceURI(uri) || uri != namespaceURI) {
      throw ParseException("Element '" + localName + "' has unexpected namespace");
   }
}

// Taken by value so the caller's position is untouched; comments and blank text are filtered out,
// so an element holding only those counts as empty.
void ExpectNoChildren(NodeIterator iterator)
{
   const Xml::ElementNode *element = CurrentElement(iterator);
   iterator.FirstChild();
   if (iterator.Current()) {
      throw ParseException("Element '" + element->GetLocalName() + "' must be empty");
   }
}

Xml::TextNode *FindSoleTextChild(const NodeIterator &iterator)
{
   NodeIterator child = NodeIterator::Children(iterator);
   Xml::Node *only = child.Current();
   // Only the first accepted child, and whether a second one exists, are examined: <a>x</a>
   // passes, while <a> </a> and <a>x<b/></a> give null because blank text is filtered and a second
   // child follows.
   if (!only || only->GetNodeType() != Xml::TEXT_NODE) {
      return nullptr;
   }
   child.Next();
   return child.Current() ? nullptr : dynamic_cast<Xml::TextNode *>(only);
}

std::string TextContentFault(const Xml::ElementNode *element)
{
   return "Element '" + element->GetLocalName() +
          "' must only have textual content (but has extra children or is empty).";
}

void ExpectTextContent(const NodeIterator &iterator, std::string &text)
{
   Xml::TextNode *only = FindSoleTextChild(iterator);
   if (!only) {
      throw ParseException(TextContentFault(CurrentElement(iterator)));
   }
   text = only->GetText();
}

std::string FindAttributeFault(const Xml::ElementNode *element,
                               const std::vector<std::string> &required,
                               const std::vector<std::string> &optional)
{
   // Works on a copy of the attribute map. Required names are erased first, so the first missing
   // one is reported in list order. Optional names are erased next, and anything left that is not
   // a namespace declaration is unexpected.
   Xml::AttributeMap attributes;
   element->GetAttributes(attributes);
   for (const std::string &name : required) {
      if (attributes.erase(name) == 0) {
         return "Node '" + element->GetLocalName() + " is missing required attribute '" + name +
                "'";
      }
   }
   for (const std::string &name : optional) {
      attributes.erase(name);
   }
   for (const Xml::AttributeMap::value_type &attribute : attributes) {
      if (!IsNamespaceDeclaration(attribute.first)) {
         return "Unexpected attributes on element '" + element->GetLocalName() + "'";
      }
   }
   return "";
}

void CheckAttributes(const Xml::ElementNode *element, const std::vector<std::string> &required,
                     const std::vector<std::string> &optional)
{
   std::string fault = FindAttributeFault(element, required, optional);
   if (!fault.empty()) {
      throw ParseException(fault);
   }
}

void ExpectNoAttributes(const Xml::ElementNode *element)
{
   CheckAttributes(element, {}, {});
}

void CheckQualifiedAttributes(const Xml::ElementNode *element, const std::vector<QName> &required,
                              const std::vector<QName> &optional)
{
   // Sets make the membership tests independent of order; count tallies the required hits so that
   // the per-name lookup below runs only when some are missing.
   std::set<QName> requiredSet(required.begin(), required.end());
   std::set<QName> optionalSet(optional.begin(), optional.end());
   size_t count = 0;
   Xml::AttributeMap attributes;
   element->GetAttributes(attributes);
   for (const Xml::AttributeMap::value_type &attribute : attributes) {
      if (IsNamespaceDeclaration(attribute.first)) {
         continue;
      }
      // An unprefixed attribute name resolves to no namespace, so a required QName that has a
      // namespace must be written with a declared prefix; an undeclared prefix raises from
      // ResolveQName.
      QName name = ResolveQName(element, attribute.first, "");
      if (requiredSet.count(name)) {
         count++;
      } else if (!optionalSet.count(name)) {
         throw ParseException("Unexpected attribute '" + QNameToString(name) + "' on element '" +
                              element->GetLocalName() + "'");
      }
   }
   if (count < required.size()) {
      // GetAttributeNS finds the first required name that is absent, so the message can name it.
      for (const QName &name : required) {
         std::string value;
         if (!element->GetAttributeNS(name, value)) {
            throw ParseException("Node '" + element->GetLocalName() +
                                 " is missing required attribute '" + QNameToString(name) + "'");
         }
      }
   }
}

QName ResolveQName(const Xml::ElementNode *element, const std::string &text,
                   const std::string &defaultNamespace)
{
   // Splits at the first colon; for example, "ds:Signature" with ds bound to kXmlDsigNamespace
   // gives that URI and the local name "Signature".
   size_t colon = text.find(':');
   if (colon == std::string::npos) {
      return QName(defaultNamespace, text);
   }
   std::string prefix = text.substr(0, colon);
   std::string uri;
   if (!element->LookupNamespaceURI(prefix, uri)) {
      throw ParseException("Element " + element->GetLocalName() + "at " +
                           std::to_string(element->GetLineNumber()) + "," +
                           std::to_string(element->GetColumnNumber()) +
                           " uses undefined prefix: `" + prefix + "'");
   }
   return QName(uri, text.substr(colon + 1));
}

std::string QNameToString(const QName &name)
{
   // An empty namespace prints the local name alone; otherwise the result is the URI, a colon and
   // the local name.
   return name.namespaceURI.empty() ? name.localName : name.namespaceURI + ":" + name.localName;
}

bool HasXsiType(const Xml::ElementNode *element, const QName &type)
{
   std::string value;
   if (!element->GetAttributeNS(kXsiType, value)) {
      return false;
   }
   std::string defaultNamespace;
   // defaultNamespace starts empty and is passed on whether or not the lookup succeeds; it applies
   // only to an unprefixed type value.
   element->LookupNamespaceURI("", defaultNamespace);
   return ResolveQName(element, value, defaultNamespace) == type;
}

void ReadDateAttribute(const Xml::ElementNode *element, const std::string &attribute,
                       DateTime &date)
{
   std::string value;
   // The return of GetAttribute is ignored; whatever value holds goes through ParseDateTime, which
   // refuses empty text by its length check.
   element->GetAttribute(attribute, value);
   if (!ParseDateTime(value, date)) {
      throw ParseException(element->GetLocalName() + "/@" + attribute + " is not a date");
   }
}

void ReadCountAttribute(const Xml::ElementNode *element, const std::string &attribute,
                        std::optional<uint64_t> &count)
{
   std::string value;
   if (!element->GetAttribute(attribute, value)) {
      return;
   }
   // One leading sign is allowed and the rest must be digits: "+7" gives 7 and "-0" gives 0, while
   // "-3", "+" and "" are refused.
   size_t digits = (!value.empty() && (value[0] == '+' || value[0] == '-')) ? 1 : 0;
   bool valid = value.size() > digits &&
                value.find_first_not_of("0123456789", digits) == std::string::npos;
   long long number = 0;
   if (valid) {
      // errno is cleared because strtoll sets it only on failure; a number beyond the range of
      // long long sets ERANGE and is refused.
      errno = 0;
      number = strtoll(value.c_str(), nullptr, 10);
      valid = errno == 0 && number >= 0;
   }
   if (!valid) {
      throw ParseException(element->GetLocalName() + "/@" + attribute +
                           " is not a non-negative integer.");
   }
   count = static_cast<uint64_t>(number);
}

} // namespace Saml
