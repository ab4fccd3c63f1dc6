/*
 * SyntaxChecks.h -- the element and attribute checks that give the signature
 * parsers their strict shape. Each raises SignatureSyntaxException and
 * changes nothing.
 */
#ifndef SAML_XML_SECURITY_SYNTAXCHECKS_H
#define SAML_XML_SECURITY_SYNTAXCHECKS_H

#include "saml/xml/security/NodeIterator.h"
#include "saml/xml/security/XmlSecurityException.h"

#include <string>
#include <vector>

namespace Saml
{
namespace Xml
{
namespace Security
{

// False for a null node.
bool IsElement(const Node *node, const std::string &localName, const std::string &namespaceURI);
bool IsDsigElement(const Node *node, const std::string &localName);
void ExpectElement(const Node *node, const std::string &localName,
                   const std::string &namespaceURI);
void ExpectDsigElement(const Node *node, const std::string &localName);

// Names as written; namespace declarations are always allowed.
void CheckAttributes(const ElementNode *element, const std::vector<std::string> &required,
                     const std::vector<std::string> &optional);
void ExpectNoAttributes(const ElementNode *element);
void GetRequiredAttribute(const ElementNode *element, const std::string &name,
                          std::string &value);

// The iterator stands on the element; its filter decides what counts as a child.
void ExpectNoChildren(const NodeIterator &iterator);
void ExpectTextContent(const NodeIterator &iterator, TextNodePtr &text);

// Null stays null; another kind raises Saml::TypeMismatchException.
ElementNode *CastToElement(Node *node);

} // namespace Security
} // namespace Xml
} // namespace Saml

#endif
