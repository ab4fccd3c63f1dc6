/*
 * ElementChecks.h -- the strict element and attribute checks with which the
 * assertion grammar reads a token. Every violation raises ParseException
 * naming the element by its local name; the casts raise TypeMismatchException.
 */
#ifndef SAML_ELEMENTCHECKS_H
#define SAML_ELEMENTCHECKS_H

#include "saml/DateTime.h"
#include "saml/Exception.h"
#include "saml/NodeIterator.h"
#include "saml/QName.h"
#include "saml/xml/Node.h"

#include <cstdint>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

namespace Saml
{

extern const QName kXsiType;
extern const QName kKeyInfoConfirmationDataType;
extern const QName kDelegationRestrictionType;
extern const QName kRenewRestrictionType;
extern const char kXmlnsPrefix[]; // "xmlns:"

// The node as T; null stays null, another class raises TypeMismatchException.
template <typename T> T *NodeCast(Xml::Node *node)
{
   if (!node) {
      return nullptr;
   }
   T *cast = dynamic_cast<T *>(node);
   if (!cast) {
      throw TypeMismatchException(typeid(T), typeid(*node));
   }
   return cast;
}

// Null when the iterator ran out or stands on another kind of node.
Xml::ElementNode *CurrentElement(const NodeIterator &iterator);
Xml::Document *AsDocument(Xml::Node *node);
Xml::TextNode *AsTextNode(Xml::Node *node);

bool IsAssertionElement(const Xml::ElementNode *element, const std::string &localName);
void ExpectElement(const Xml::ElementNode *element, const std::string &localName,
                   const std::string &namespaceURI);
// Takes its own copy of the iterator and moves it to the first accepted child.
void ExpectNoChildren(NodeIterator iterator);
// Exactly one accepted child, a text node; its text unchanged.
void ExpectTextContent(const NodeIterator &iterator, std::string &text);

// Names as written; namespace declarations are always allowed.
void CheckAttributes(const Xml::ElementNode *element, const std::vector<std::string> &required,
                     const std::vector<std::string> &optional);
void ExpectNoAttributes(const Xml::ElementNode *element);
void CheckQualifiedAttributes(const Xml::ElementNode *element, const std::vector<QName> &required,
                              const std::vector<QName> &optional);

// An unprefixed text takes the default namespace given; a prefix must be declared.
QName ResolveQName(const Xml::ElementNode *element, const std::string &text,
                   const std::string &defaultNamespace);
std::string QNameToString(const QName &name);
bool HasXsiType(const Xml::ElementNode *element, const QName &type);
void ReadDateAttribute(const Xml::ElementNode *element, const std::string &attribute,
                       DateTime &date);
// Leaves count alone when the attribute is absent.
void ReadCountAttribute(const Xml::ElementNode *element, const std::string &attribute,
                        std::optional<uint64_t> &count);

// Shared with the XML-signature checks, which raise their own exception class.
// The message for attributes outside required + optional, or "" when they fit.
std::string FindAttributeFault(const Xml::ElementNode *element,
                               const std::vector<std::string> &required,
                               const std::vector<std::string> &optional);
// The one accepted child when it is a text node, else null.
Xml::TextNode *FindSoleTextChild(const NodeIterator &iterator);
std::string TextContentFault(const Xml::ElementNode *element);

} // namespace Saml

#endif
