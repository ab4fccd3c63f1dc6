// The XML-signature syntax checks; they share their attribute and text rules
// with the assertion grammar and differ in messages and exception class.
#include "saml/xml/security/SyntaxChecks.h"

#include "saml/ElementChecks.h"
#include "saml/Namespaces.h"

namespace Saml
{
namespace Xml
{
namespace Security
{

// Compares local name and resolved namespace URI, never the prefix; an element whose namespace
// does not resolve never matches.
bool IsElement(const Node *node, const std::string &localName, const std::string &namespaceURI)
{
   if (!node || node->GetNodeType() != ELEMENT_NODE) {
      return false;
   }
   const ElementNode *element = dynamic_cast<const ElementNode *>(node);
   std::string uri;
   return element->GetLocalName() == localName && element->GetNamespaceURI(uri) &&
          uri == namespaceURI;
}

bool IsDsigElement(const Node *node, const std::string &localName)
{
   return IsElement(node, localName, kXmlDsigNamespace);
}

// Two faults give two messages: a missing node, a non-element or a wrong local name, versus a
// right name in the wrong namespace, where an unresolved namespace is reported as empty.
void ExpectElement(const Node *node, const std::string &localName,
                   const std::string &namespaceURI)
{
   const ElementNode *element =
       node && node->GetNodeType() == ELEMENT_NODE ? dynamic_cast<const ElementNode *>(node)
                                                   : nullptr;
   if (!element || element->GetLocalName() != localName) {
      throw SignatureSyntaxException("Expected element '" + localName + "' not found.");
   }
   std::string uri;
   bool resolved = element->GetNamespaceURI(uri);
   if (!resolved || uri != namespaceURI) {
      throw SignatureSyntaxException("Element '" + element->GetLocalName() +
                                     " has unexpected namespace: '" +
                                     (resolved ? uri : std::string()) + "'");
   }
}

void ExpectDsigElement(const Node *node, const std::string &localName)
{
   ExpectElement(node, localName, kXmlDsigNamespace);
}

void CheckAttributes(const ElementNode *element, const std::vector<std::string> &required,
                     const std::vector<std::string> &optional)
{
   // An empty result means the element passed; any other text becomes the exception message.
   std::string fault = FindAttributeFault(element, required, optional);
   if (!fault.empty()) {
      throw SignatureSyntaxException(fault);
   }
}

void ExpectNoAttributes(const ElementNode *element)
{
   CheckAttributes(element, {}, {});
}

void GetRequiredAttribute(const ElementNode *element, const std::string &name,
                          std::string &value)
{
   // Requiring name and allowing nothing else guarantees that the following GetAttribute finds it.
   CheckAttributes(element, {name}, {});
   element->GetAttribute(name, value);
}

void ExpectNoChildren(const NodeIterator &iterator)
{
   // The child iterator inherits the filter, so with SkipWsAndComments a DigestMethod holding only
   // whitespace or a comment still passes.
   if (NodeIterator::Children(iterator).Current()) {
      throw SignatureSyntaxException("Element '" + CurrentElement(iterator)->GetLocalName() +
                                     "' may not have children");
   }
}

void ExpectTextContent(const NodeIterator &iterator, TextNodePtr &text)
{
   // Anything but exactly one text child is refused; the node itself is handed back so the caller
   // can later change its text in place.
   TextNode *only = FindSoleTextChild(iterator);
   if (!only) {
      throw SignatureSyntaxException(TextContentFault(CurrentElement(iterator)));
   }
   text = only;
}

ElementNode *CastToElement(Node *node)
{
   return NodeCast<ElementNode>(node);
}

} // namespace Security
} // namespace Xml
} // namespace Saml
