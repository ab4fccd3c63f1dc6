/*
 * NodeImpl.h -- the implementation classes of the XML tree. Only the tree
 * itself and the parser's tree builder create nodes of these classes directly;
 * everybody else works with the interfaces of Node.h.
 */
#ifndef SAML_XML_NODEIMPL_H
#define SAML_XML_NODEIMPL_H

#include "saml/xml/Node.h"

#include <memory>

namespace Saml
{
namespace Xml
{

// The links and the operations common to every kind.
class NodeImpl : public virtual Node
{
public:
   // Frees the subtree iteratively through Release in Node.cpp; children still referenced
   // elsewhere are left detached rather than freed.
   ~NodeImpl() override;

   Node *GetParent() const override { return parent_; }
   Node *GetFirstChild() const override { return firstChild_.get(); }
   Node *GetLastChild() const override { return lastChild_; }
   Node *GetNextSibling() const override { return nextSibling_.get(); }
   Node *GetPreviousSibling() const override { return previousSibling_; }
   void AppendChild(Node *child) override;
   void InsertAfter(Node *newChild, Node *referenceChild) override;
   void InsertBefore(Node *newChild, Node *referenceChild) override;
   void RemoveChild(Node *child) override;
   // Write passes level -1 for compact output, WriteIndented level 0 for two spaces per nesting
   // level.
   void Write(Writer &writer) const override { WriteNode(writer, -1); }
   void WriteIndented(Writer &writer) const override { WriteNode(writer, 0); }
   ElementNode *GetFirstChildElement(const std::string &localName) const override;
   ElementNode *GetNextSiblingElement(const std::string &localName) const override;
   ElementNode *GetFirstChildElementNS(const QName &name) const override;
   ElementNode *GetNextSiblingElementNS(const QName &name) const override;

   // level -1 writes compactly.
   virtual void WriteNode(Writer &writer, int32_t level) const = 0;
   // Raises InvalidArgumentException when this node may not hold the child.
   virtual void CheckNewChild(const NodeImpl *child) const = 0;
   // OnChildAdded runs after a child is linked, OnChildRemoved after it is unlinked; DocumentImpl
   // overrides both to track its root element.
   virtual void OnChildAdded(NodeImpl *child) {}
   virtual void OnChildRemoved(NodeImpl *child) {}

private:
   // Checks, detaches from the old parent and adopts; the caller links.
   static NodeImpl *Adopt(NodeImpl *parent, Node *child);

   // Owning head of the child chain; the next-sibling links from it keep every later child alive.
   NodePtr firstChild_;
   // Non-owning; valid because the chain from firstChild_ owns the last child.
   NodeImpl *lastChild_ = nullptr;
   NodePtr nextSibling_;
   // Non-owning back link, cleared when the node is removed or its parent is destroyed.
   NodeImpl *previousSibling_ = nullptr;
   // Cleared by RemoveChild and by the parent's destructor, so a surviving child keeps no pointer
   // to a freed parent.
   NodeImpl *parent_ = nullptr;
};

class DocumentImpl : public NodeImpl, public virtual Document
{
public:
   // Set by OnChildAdded when an element is linked and reset by OnChildRemoved, so it is null
   // whenever the document has no element child.
   ElementNode *GetRootElement() const override { return rootElement_.get(); }
   void SetRootElement(ElementNode *root) override;
   const std::string &GetVersion() const override { return version_; }
   void SetVersion(const std::string &version) override { version_ = version; }
   const std::string &GetEncoding() const override { return encoding_; }
   void SetEncoding(const std::string &encoding) override { encoding_ = encoding; }
   NodeType GetNodeType() const override { return DOCUMENT_NODE; }

   void WriteNode(Writer &writer, int32_t level) const override {}
   void CheckNewChild(const NodeImpl *child) const override;
   void OnChildAdded(NodeImpl *child) override;
   void OnChildRemoved(NodeImpl *child) override;

private:
   ElementNodePtr rootElement_;
   std::string version_;
   std::string encoding_;
};

class ElementNodeImpl : public NodeImpl, public virtual ElementNode
{
public:
   // line and column stay -1 for elements made without a parsed position, such as those from
   // CreateElement.
   ElementNodeImpl(const std::string &prefix, const std::string &localName, int32_t line = -1,
                   int32_t column = -1)
       : prefix_(prefix), localName_(localName), line_(line), column_(column)
   {
   }

   // All three overloads forward to the same linking; the typed ones only narrow what callers can
   // pass.
   void AppendChild(Node *child) override { NodeImpl::AppendChild(child); }
   void AppendChild(ElementNode *child) override { NodeImpl::AppendChild(child); }
   void AppendChild(TextNode *child) override { NodeImpl::AppendChild(child); }
   const std::string &GetPrefix() const override { return prefix_; }
   void SetPrefix(const std::string &prefix) override { prefix_ = prefix; }
   const std::string &GetLocalName() const override { return localName_; }
   void SetLocalName(const std::string &localName) override { localName_ = localName; }
   void GetAttributes(AttributeMap &attributes) const override;
   std::string GetQualifiedName() const override;
   QName GetExpandedName() const override;
   void SetAttribute(const std::string &name, const std::string &value) override;
   NodeType GetNodeType() const override { return ELEMENT_NODE; }
   bool GetAttribute(const std::string &name, std::string &value) const override;
   bool GetAttributeNS(const QName &name, std::string &value) const override;
   int32_t GetLineNumber() const override { return line_; }
   int32_t GetColumnNumber() const override { return column_; }
   bool RemoveAttribute(const std::string &name) override;
   bool LookupNamespaceURI(const std::string &prefix, std::string &uri) const override;

   void WriteNode(Writer &writer, int32_t level) const override;
   void CheckNewChild(const NodeImpl *child) const override;

private:
   std::unique_ptr<AttributeMap> attributes_; // allocated by the first SetAttribute
   std::string prefix_;
   std::string localName_;
   // Start-tag position; parsed elements show lines counting from 1 and columns from 0.
   int32_t line_;
   int32_t column_;
};

class TextNodeImpl : public NodeImpl, public virtual TextNode
{
public:
   TextNodeImpl() = default;
   explicit TextNodeImpl(const std::string &text) : text_(text) {}

   const std::string &GetText() const override { return text_; }
   void SetText(const std::string &text) override { text_ = text; }
   // Appends raw bytes to the end, so several pieces can grow one text node.
   void AppendText(const char *bytes, int32_t length) override { text_.append(bytes, length); }
   NodeType GetNodeType() const override { return TEXT_NODE; }

   // Escaped and independent of level, so text is never indented or broken onto new lines.
   void WriteNode(Writer &writer, int32_t level) const override { WriteEscaped(writer, text_); }
   void CheckNewChild(const NodeImpl *child) const override;

private:
   std::string text_;
};

class CommentNodeImpl : public NodeImpl, public virtual CommentNode
{
public:
   CommentNodeImpl() = default;
   explicit CommentNodeImpl(const std::string &text) : text_(text) {}

   const std::string &GetText() const override { return text_; }
   void SetText(const std::string &text) override { text_ = text; }
   NodeType GetNodeType() const override { return COMMENT_NODE; }

   void WriteNode(Writer &writer, int32_t level) const override;
   void CheckNewChild(const NodeImpl *child) const override;

private:
   std::string text_;
};

// Its content lives in text children only; CheckNewChild refuses any other kind.
class CDataNodeImpl : public NodeImpl, public virtual CDataNode
{
public:
   NodeType GetNodeType() const override { return CDATA_NODE; }

   void WriteNode(Writer &writer, int32_t level) const override;
   void CheckNewChild(const NodeImpl *child) const override;
};

class ProcessingInstructionNodeImpl : public NodeImpl, public virtual ProcessingInstructionNode
{
public:
   ProcessingInstructionNodeImpl() = default;
   ProcessingInstructionNodeImpl(const std::string &target, const std::string &data)
       : target_(target), data_(data)
   {
   }

   NodeType GetNodeType() const override { return PROCESSING_INSTRUCTION_NODE; }
   const std::string &GetTarget() const override { return target_; }
   void SetTarget(const std::string &target) override { target_ = target; }
   const std::string &GetData() const override { return data_; }
   void SetData(const std::string &data) override { data_ = data; }

   void WriteNode(Writer &writer, int32_t level) const override {}
   void CheckNewChild(const NodeImpl *child) const override;

private:
   std::string target_;
   std::string data_;
};

} // namespace Xml
} // namespace Saml

#endif
