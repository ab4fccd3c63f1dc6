/*
 * Node.h -- the XML tree of the SAML library. Six node kinds behind abstract
 * interfaces share one thread-safe intrusive count per node. A parent owns its
 * first child and every node owns its next sibling; the other links are plain
 * pointers. Namespaces are not resolved when the tree is built: elements keep
 * prefix and local name, and URIs are looked up from "xmlns" attributes.
 */
#ifndef SAML_XML_NODE_H
#define SAML_XML_NODE_H

#include "saml/QName.h"
#include "saml/Stream.h"

#include <boost/smart_ptr/intrusive_ptr.hpp>
#include <boost/smart_ptr/intrusive_ref_counter.hpp>

#include <cstdint>
#include <map>
#include <string>

namespace Saml
{
namespace Xml
{

enum NodeType {
   DOCUMENT_NODE = 0,
   TEXT_NODE = 1,
   CDATA_NODE = 2,
   COMMENT_NODE = 3,
   ELEMENT_NODE = 4,
   PROCESSING_INSTRUCTION_NODE = 5,
};

// Qualified attribute name as written -> value, in byte order of the names.
typedef std::map<std::string, std::string> AttributeMap;

class Node;
class ElementNode;
class TextNode;
class Document;

typedef boost::intrusive_ptr<Node> NodePtr;
typedef boost::intrusive_ptr<ElementNode> ElementNodePtr;
typedef boost::intrusive_ptr<TextNode> TextNodePtr;

extern const char kXmlnsAttribute[]; // "xmlns"

/*
 * Navigation returns plain pointers and takes no reference. The editing
 * operations trust their callers: arguments are nodes of this library, a
 * reference child is a child of this node, and nothing is attached below itself.
 */
class Node : public boost::intrusive_ref_counter<Node, boost::thread_safe_counter>
{
public:
   virtual ~Node() = default;

   virtual Node *GetParent() const = 0;
   virtual Node *GetFirstChild() const = 0;
   virtual Node *GetLastChild() const = 0;
   virtual Node *GetNextSibling() const = 0;
   virtual Node *GetPreviousSibling() const = 0;
   // A child that has a parent is moved; a refused kind raises InvalidArgumentException.
   virtual void AppendChild(Node *child) = 0;
   virtual void InsertAfter(Node *newChild, Node *referenceChild) = 0;
   virtual void InsertBefore(Node *newChild, Node *referenceChild) = 0;
   virtual void RemoveChild(Node *child) = 0;
   virtual NodeType GetNodeType() const = 0;
   virtual void Write(Writer &writer) const = 0;
   virtual void WriteIndented(Writer &writer) const = 0;
   // By local name alone, whatever the prefix or namespace.
   virtual ElementNode *GetFirstChildElement(const std::string &localName) const = 0;
   virtual ElementNode *GetNextSiblingElement(const std::string &localName) const = 0;
   virtual ElementNode *GetFirstChildElementNS(const QName &name) const = 0;
   virtual ElementNode *GetNextSiblingElementNS(const QName &name) const = 0;
};

class Document : public virtual Node
{
public:
   virtual ElementNode *GetRootElement() const = 0;
   // The new root takes the old root's place among comments and instructions.
   virtual void SetRootElement(ElementNode *root) = 0;
   virtual const std::string &GetVersion() const = 0;
   virtual void SetVersion(const std::string &version) = 0;
   virtual const std::string &GetEncoding() const = 0;
   virtual void SetEncoding(const std::string &encoding) = 0;
   ~Document() override = default;
};

class ElementNode : public virtual Node
{
public:
   void AppendChild(Node *child) override = 0;
   virtual void AppendChild(ElementNode *child) = 0;
   virtual void AppendChild(TextNode *child) = 0;
   virtual const std::string &GetPrefix() const = 0;
   virtual void SetPrefix(const std::string &prefix) = 0;
   virtual const std::string &GetLocalName() const = 0;
   virtual void SetLocalName(const std::string &localName) = 0;
   virtual std::string GetQualifiedName() const = 0;
   // An undeclared prefix gives the empty URI.
   virtual QName GetExpandedName() const = 0;
   // Position of the start tag as the parser saw it, or -1.
   virtual int32_t GetLineNumber() const = 0;
   virtual int32_t GetColumnNumber() const = 0;
   // The lookups leave value untouched and answer false when nothing matches.
   virtual bool GetAttribute(const std::string &name, std::string &value) const = 0;
   virtual bool GetAttributeNS(const QName &name, std::string &value) const = 0;
   virtual void GetAttributes(AttributeMap &attributes) const = 0;
   virtual void SetAttribute(const std::string &name, const std::string &value) = 0;
   virtual bool RemoveAttribute(const std::string &name) = 0;
   // Walks this element and its element ancestors; no prefix is predefined.
   virtual bool LookupNamespaceURI(const std::string &prefix, std::string &uri) const = 0;
   ~ElementNode() override = default;

   bool GetNamespaceURI(std::string &uri) const { return LookupNamespaceURI(GetPrefix(), uri); }
};

class TextNode : public virtual Node
{
public:
   virtual const std::string &GetText() const = 0;
   virtual void SetText(const std::string &text) = 0;
   virtual void AppendText(const char *bytes, int32_t length) = 0;
   ~TextNode() override = default;
};

class CommentNode : public virtual Node
{
public:
   virtual const std::string &GetText() const = 0;
   virtual void SetText(const std::string &text) = 0;
   ~CommentNode() override = default;
};

// The content of a CDATA section is the sequence of its text children.
class CDataNode : public virtual Node
{
public:
   ~CDataNode() override = default;
};

class ProcessingInstructionNode : public virtual Node
{
public:
   virtual const std::string &GetTarget() const = 0;
   virtual void SetTarget(const std::string &target) = 0;
   virtual const std::string &GetData() const = 0;
   virtual void SetData(const std::string &data) = 0;
   ~ProcessingInstructionNode() override = default;
};

// A detached element without attributes; the caller takes the first reference.
ElementNode *CreateElement(const std::string &prefix, const std::string &localName);
TextNode *CreateTextNode();

// Markup characters become entities, other control bytes "%" and two hex digits.
void WriteEscaped(Writer &writer, const std::string &text);
// Two spaces per level; returns level + 1.
int32_t WriteIndent(Writer &writer, int32_t level);

// xsi:nil or xsi:null, as written, with the value "true" or "1".
bool IsNil(const ElementNode *element);
ElementNode *GetFirstChildElementSkipNil(const Node *node);
ElementNode *GetNextSiblingElementSkipNil(const Node *node);

} // namespace Xml
} // namespace Saml

#endif
