// Small builders shared by the tree, parser and check tests.
#ifndef SAML_TESTS_TREEHELPERS_H
#define SAML_TESTS_TREEHELPERS_H

#include "saml/xml/Node.h"
#include "saml/xml/XMLParser.h"

#include <string>

namespace SamlTest
{

inline Saml::Xml::ElementNodePtr Element(const std::string &qualifiedName)
{
   // The part before the first colon goes to CreateElement's first argument and the rest to its
   // second; with no colon the first argument is empty.
   size_t colon = qualifiedName.find(':');
   if (colon == std::string::npos) {
      return Saml::Xml::CreateElement("", qualifiedName);
   }
   return Saml::Xml::CreateElement(qualifiedName.substr(0, colon),
                                   qualifiedName.substr(colon + 1));
}

inline Saml::Xml::TextNodePtr Text(const std::string &text)
{
   Saml::Xml::TextNodePtr node(Saml::Xml::CreateTextNode());
   node->SetText(text);
   return node;
}

inline std::string Compact(const Saml::Xml::Node &node)
{
   // Compact uses Write and Indented uses WriteIndented, each writing into a fresh StringWriter
   // whose text is returned.
   Saml::StringWriter writer;
   node.Write(writer);
   return writer.Str();
}

inline std::string Indented(const Saml::Xml::Node &node)
{
   Saml::StringWriter writer;
   node.WriteIndented(writer);
   return writer.Str();
}

// Parses without limits; the document keeps the tree alive.
inline Saml::Xml::NodePtr ParseText(const std::string &text)
{
   Saml::Xml::XMLParserPtr parser(
       Saml::Xml::CreateXMLParser(Saml::Xml::CreateXMLDocHandler(1 << 30, 1 << 21, 8192)));
   Saml::Xml::NodePtr document;
   parser->Parse(text, document);
   return document;
}

inline Saml::Xml::ElementNode *RootOf(const Saml::Xml::NodePtr &document)
{
   // The dynamic_cast to a reference throws std::bad_cast when the node is not a Document.
   return dynamic_cast<Saml::Xml::Document &>(*document).GetRootElement();
}

// The first element of that qualified name below node, in document order.
inline Saml::Xml::ElementNode *FindElement(Saml::Xml::Node *node, const std::string &name)
{
   // Searches node's descendants depth first in preorder, never node itself, comparing the
   // qualified name as written, so a different prefix bound to the same namespace does not match.
   for (Saml::Xml::Node *child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
      if (child->GetNodeType() == Saml::Xml::ELEMENT_NODE) {
         auto *element = dynamic_cast<Saml::Xml::ElementNode *>(child);
         if (element->GetQualifiedName() == name) {
            return element;
         }
      }
      // Every child, element or not, is searched before moving on to its next sibling.
      if (Saml::Xml::ElementNode *found = FindElement(child, name)) {
         return found;
      }
   }
   return nullptr;
}

} // namespace SamlTest

#endif
