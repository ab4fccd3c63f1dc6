// Linking, namespace lookup, serialization and teardown of the XML tree.
#include "saml/xml/NodeImpl.h"

#include "saml/Exception.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Saml
{
namespace Xml
{

// LookupNamespaceURI searches this name for the default namespace and this name plus a colon and
// the prefix otherwise.
const char kXmlnsAttribute[] = "xmlns";

namespace
{

const char kCDataStart[] = "<![CDATA[";
const char kCDataEnd[] = "]]>";
const char kSpaces[] = "                                                                ";
// Spaces in kSpaces without the terminating NUL; WriteIndent writes at most this many per call.
const int32_t kSpaceCount = sizeof(kSpaces) - 1;

// Writes a NUL-terminated string; the length is narrowed to the int32_t that Writer::Write takes.
void WriteText(Writer &writer, const char *text)
{
   writer.Write(text, static_cast<int32_t>(strlen(text)));
}

void WriteText(Writer &writer, const std::string &text)
{
   writer.Write(text.data(), static_cast<int32_t>(text.size()));
}

/*
 * Nodes whose last reference went during a teardown wait here instead of being
 * released inside their parent's destructor, so neither a long sibling chain
 * nor a deep nesting turns into recursion.
 */
thread_local std::vector<NodePtr> *pendingRelease = nullptr;

// Drops node's reference without recursing: inside a teardown already under way it only moves the
// reference onto the pending list; otherwise this call becomes the outermost one, installs a local
// list and drains it. Releasing an entry may run a destructor that pushes more entries, which the
// same loop then pops, so stack depth stays fixed however deep or long the tree is.
void Release(NodePtr &node)
{
   if (!node) {
      return;
   }
   if (pendingRelease) {
      pendingRelease->push_back(std::move(node));
      node.reset();
      return;
   }
   std::vector<NodePtr> pending;
   pendingRelease = &pending;
   pending.push_back(std::move(node));
   node.reset();
   while (!pending.empty()) {
      // Move out and pop before resetting, because the reset may run destructors that push onto
      // pending and would disturb the back element while it is still in the vector.
      NodePtr last = std::move(pending.back());
      pending.pop_back();
      last.reset();
   }
   // Cleared only after the list is empty, so the next top-level teardown on this thread starts
   // its own list.
   pendingRelease = nullptr;
}

// Scans node and its following siblings for the first element with that local name, ignoring
// prefix and namespace; the const_cast lets const navigation hand out non-const pointers.
ElementNode *FirstElementFrom(const Node *node, const std::string &localName)
{
   for (; node; node = node->GetNextSibling()) {
      if (node->GetNodeType() == ELEMENT_NODE) {
         const ElementNode *element = dynamic_cast<const ElementNode *>(node);
         if (element->GetLocalName() == localName) {
            return const_cast<ElementNode *>(element);
         }
      }
   }
   return nullptr;
}

// Also compares the namespace URI resolved from each element's prefix, so p:a and q:a match the
// same QName when both prefixes map to one URI.
ElementNode *FirstElementFromNS(const Node *node, const QName &name)
{
   for (; node; node = node->GetNextSibling()) {
      if (node->GetNodeType() == ELEMENT_NODE) {
         const ElementNode *element = dynamic_cast<const ElementNode *>(node);
         if (element->GetLocalName() == name.localName &&
             element->GetExpandedName().namespaceURI == name.namespaceURI) {
            return const_cast<ElementNode *>(element);
         }
      }
   }
   return nullptr;
}

// First element from node onward that IsNil does not mark; text, comments and other kinds are
// skipped.
ElementNode *FirstNonNilElementFrom(const Node *node)
{
   for (; node; node = node->GetNextSibling()) {
      if (node->GetNodeType() == ELEMENT_NODE) {
         const ElementNode *element = dynamic_cast<const ElementNode *>(node);
         if (!IsNil(element)) {
            return const_cast<ElementNode *>(element);
         }
      }
   }
   return nullptr;
}

// Only the exact strings true and 1 count; a missing attribute, True or 0 give false.
bool IsTrueFlag(const ElementNode *element, const char *name)
{
   std::string value;
   return element->GetAttribute(name, value) && (value == "true" || value == "1");
}

} // namespace

// Tears down children from the last backwards: for each it clears the pointers back to this dying
// node and hands its next-sibling reference to Release, so children still held elsewhere end up
// detached. Each child stays alive until its predecessor lets go, and the first child goes last
// through firstChild_.
NodeImpl::~NodeImpl()
{
   for (NodeImpl *child = lastChild_; child;) {
      NodeImpl *previous = child->previousSibling_;
      child->parent_ = nullptr;
      Release(child->nextSibling_);
      child->previousSibling_ = nullptr;
      child = previous;
   }
   lastChild_ = nullptr;
   Release(firstChild_);
   Release(nextSibling_);
}

// The check runs before detaching, so a refused child stays where it was; parent_ is set here, but
// the sibling links are the caller's job.
NodeImpl *NodeImpl::Adopt(NodeImpl *parent, Node *child)
{
   NodeImpl *impl = dynamic_cast<NodeImpl *>(child);
   parent->CheckNewChild(impl);
   if (impl->parent_) {
      impl->parent_->RemoveChild(impl);
   }
   impl->parent_ = parent;
   return impl;
}

void NodeImpl::AppendChild(Node *child)
{
   NodePtr hold(child); // its old parent may have been its only owner
   NodeImpl *impl = Adopt(this, child);
   if (lastChild_) {
      lastChild_->nextSibling_ = impl;
   } else {
      firstChild_ = impl;
   }
   impl->previousSibling_ = lastChild_;
   impl->nextSibling_.reset();
   lastChild_ = impl;
   // The hook runs after linking, so DocumentImpl sees the element in place when it records it as
   // the root.
   OnChildAdded(impl);
}

void NodeImpl::InsertBefore(Node *newChild, Node *referenceChild)
{
   NodePtr hold(newChild);
   NodeImpl *impl = Adopt(this, newChild);
   NodeImpl *reference = dynamic_cast<NodeImpl *>(referenceChild);
   // Read before relinking, since reference->previousSibling_ is overwritten below.
   NodeImpl *previous = reference->previousSibling_;
   // The new child takes over the reference child before its old owner lets go.
   impl->nextSibling_ = reference;
   if (previous) {
      previous->nextSibling_ = impl;
   } else {
      firstChild_ = impl;
   }
   impl->previousSibling_ = previous;
   reference->previousSibling_ = impl;
   OnChildAdded(impl);
}

void NodeImpl::InsertAfter(Node *newChild, Node *referenceChild)
{
   NodePtr hold(newChild);
   NodeImpl *impl = Adopt(this, newChild);
   NodeImpl *reference = dynamic_cast<NodeImpl *>(referenceChild);
   // next is captured while reference still owns it.
   NodeImpl *next = dynamic_cast<NodeImpl *>(reference->nextSibling_.get());
   if (next) {
      next->previousSibling_ = impl;
   } else {
      lastChild_ = impl;
   }
   // impl takes its reference to next before reference->nextSibling_ is overwritten below; in the
   // other order next could lose its last owner.
   impl->nextSibling_ = next;
   impl->previousSibling_ = reference;
   reference->nextSibling_ = impl;
   OnChildAdded(impl);
}

void NodeImpl::RemoveChild(Node *child)
{
   NodePtr hold(child); // the links below may hold its last reference
   NodeImpl *impl = dynamic_cast<NodeImpl *>(child);
   NodeImpl *previous = impl->previousSibling_;
   NodeImpl *next = dynamic_cast<NodeImpl *>(impl->nextSibling_.get());
   // The assignments to firstChild_ and previous->nextSibling_ each drop a reference to child;
   // hold keeps it alive until its own links are cleared.
   if (firstChild_.get() == child) {
      firstChild_ = next;
   }
   if (lastChild_ == impl) {
      lastChild_ = previous;
   }
   if (previous) {
      previous->nextSibling_ = next;
   }
   if (next) {
      next->previousSibling_ = previous;
   }
   // Cutting the outgoing links leaves the removed node owning none of its former siblings.
   impl->nextSibling_.reset();
   impl->parent_ = nullptr;
   impl->previousSibling_ = nullptr;
   OnChildRemoved(impl);
}

// Searches from the first child, while GetNextSiblingElement starts after this node, so together
// they enumerate elements by local name.
ElementNode *NodeImpl::GetFirstChildElement(const std::string &localName) const
{
   return FirstElementFrom(firstChild_.get(), localName);
}

ElementNode *NodeImpl::GetNextSiblingElement(const std::string &localName) const
{
   return FirstElementFrom(nextSibling_.get(), localName);
}

ElementNode *NodeImpl::GetFirstChildElementNS(const QName &name) const
{
   return FirstElementFromNS(firstChild_.get(), name);
}

ElementNode *NodeImpl::GetNextSiblingElementNS(const QName &name) const
{
   return FirstElementFromNS(nextSibling_.get(), name);
}

// --- Document

void DocumentImpl::SetRootElement(ElementNode *root)
{
   // hold keeps root alive through the unlinking and relinking, even when it is the current root
   // or has no other reference.
   ElementNodePtr hold(root);
   Node *nextOfOld = nullptr;
   if (rootElement_) {
      nextOfOld = rootElement_->GetNextSibling();
      // The old root must go first: CheckNewChild refuses a second element while rootElement_ is
      // set.
      RemoveChild(rootElement_.get());
   }
   if (!root) {
      return;
   }
   // Example: comment, old root, PI becomes comment, new root, PI; with nothing after the old root
   // the new one is appended, and a null root only removes the old one.
   if (nextOfOld) {
      InsertBefore(root, nextOfOld);
   } else {
      AppendChild(root);
   }
}

void DocumentImpl::CheckNewChild(const NodeImpl *child) const
{
   // Comments and processing instructions pass; at most one element is allowed, tracked through
   // rootElement_.
   switch (child->GetNodeType()) {
   case DOCUMENT_NODE:
      throw InvalidArgumentException("DocumentNode cannot have document node as child");
   case TEXT_NODE:
      throw InvalidArgumentException("DocumentNode cannot have text node children");
   case CDATA_NODE:
      throw InvalidArgumentException("DocumentNode cannot have CData node children");
   case ELEMENT_NODE:
      if (rootElement_) {
         throw InvalidArgumentException("Document's Root Element Node already set");
      }
      break;
   default:
      break;
   }
}

void DocumentImpl::OnChildAdded(NodeImpl *child)
{
   if (child->GetNodeType() == ELEMENT_NODE) {
      // rootElement_ holds its own reference besides the owning sibling chain, and OnChildRemoved
      // drops it again.
      rootElement_ = dynamic_cast<ElementNode *>(child);
   }
}

void DocumentImpl::OnChildRemoved(NodeImpl *child)
{
   if (child->GetNodeType() == ELEMENT_NODE) {
      rootElement_.reset();
   }
}

// --- Element

void ElementNodeImpl::GetAttributes(AttributeMap &attributes) const
{
   // With no attribute ever set the caller's map is left as it was; otherwise it is replaced by a
   // copy.
   if (attributes_) {
      attributes = *attributes_;
   }
}

std::string ElementNodeImpl::GetQualifiedName() const
{
   // Example: prefix p and local name a give p:a; an empty prefix gives a alone.
   return prefix_.empty() ? localName_ : prefix_ + ":" + localName_;
}

QName ElementNodeImpl::GetExpandedName() const
{
   QName name;
   // On a miss the lookup leaves namespaceURI as QName constructed it.
   LookupNamespaceURI(prefix_, name.namespaceURI);
   name.localName = localName_;
   return name;
}

void ElementNodeImpl::SetAttribute(const std::string &name, const std::string &value)
{
   if (!attributes_) {
      attributes_.reset(new AttributeMap);
   }
   (*attributes_)[name] = value;
}

bool ElementNodeImpl::GetAttribute(const std::string &name, std::string &value) const
{
   if (!attributes_) {
      return false;
   }
   AttributeMap::const_iterator found = attributes_->find(name);
   if (found == attributes_->end()) {
      return false;
   }
   value = found->second;
   return true;
}

bool ElementNodeImpl::GetAttributeNS(const QName &name, std::string &value) const
{
   if (!attributes_) {
      return false;
   }
   // Linear scan over the names as written, resolving each prefix at this element: with
   // xmlns:p='urn:p', p:x matches {urn:p, x}, while an unprefixed y gets no namespace, not the
   // default one. The first match in name byte order wins.
   for (const AttributeMap::value_type &attribute : *attributes_) {
      QName attributeName;
      size_t colon = attribute.first.find(':');
      if (colon == std::string::npos) {
         attributeName.localName = attribute.first;
      } else {
         LookupNamespaceURI(attribute.first.substr(0, colon), attributeName.namespaceURI);
         attributeName.localName = attribute.first.substr(colon + 1);
      }
      if (attributeName == name) {
         value = attribute.second;
         return true;
      }
   }
   return false;
}

bool ElementNodeImpl::RemoveAttribute(const std::string &name)
{
   // False both when no map exists and when the name is absent.
   return attributes_ && attributes_->erase(name) > 0;
}

bool ElementNodeImpl::LookupNamespaceURI(const std::string &prefix, std::string &uri) const
{
   // Example: prefix p looks for xmlns:p, the empty prefix for xmlns; the walk stops at the first
   // non-element ancestor, such as the document.
   std::string key = prefix.empty() ? kXmlnsAttribute : std::string(kXmlnsAttribute) + ":" + prefix;
   const Node *node = this;
   while (node && node->GetNodeType() == ELEMENT_NODE) {
      // GetAttribute writes uri only on a hit, so a miss leaves uri as the caller passed it.
      if (dynamic_cast<const ElementNode *>(node)->GetAttribute(key, uri)) {
         return true;
      }
      node = node->GetParent();
   }
   return false;
}

void ElementNodeImpl::WriteNode(Writer &writer, int32_t level) const
{
   // -1 keeps the whole subtree compact; otherwise WriteIndent returns level + 1 for the children.
   int32_t childLevel = -1;
   if (level >= 0) {
      childLevel = WriteIndent(writer, level);
   }
   std::string name = GetQualifiedName();
   WriteText(writer, "<");
   WriteText(writer, name);
   // Attributes come out in map order, values escaped and always in double quotes.
   if (attributes_) {
      for (const AttributeMap::value_type &attribute : *attributes_) {
         WriteText(writer, " ");
         WriteText(writer, attribute.first);
         WriteText(writer, "=\"");
         WriteEscaped(writer, attribute.second);
         WriteText(writer, "\"");
      }
   }
   const Node *first = GetFirstChild();
   if (!first) {
      WriteText(writer, "/>");
      return;
   }
   WriteText(writer, ">");
   // Decided by the first child alone: if it is an element or a comment, every child starts on a
   // new line and the closing tag gets its own indented line. Example at level 0: <r><c/></r>
   // becomes <r>, newline, two spaces and <c/>, newline, </r>; a first text child keeps everything
   // on one line.
   bool lineBreaks = level >= 0 && (first->GetNodeType() == COMMENT_NODE ||
                                    first->GetNodeType() == ELEMENT_NODE);
   for (const Node *child = first; child; child = child->GetNextSibling()) {
      if (lineBreaks) {
         WriteText(writer, "\n");
      }
      dynamic_cast<const NodeImpl *>(child)->WriteNode(writer, childLevel);
   }
   if (lineBreaks) {
      WriteText(writer, "\n");
      WriteIndent(writer, level);
   }
   WriteText(writer, "</");
   WriteText(writer, name);
   WriteText(writer, ">");
}

void ElementNodeImpl::CheckNewChild(const NodeImpl *child) const
{
   NodeType type = child->GetNodeType();
   // Text, CDATA, comments and elements may go under an element.
   if (type == DOCUMENT_NODE || type == PROCESSING_INSTRUCTION_NODE) {
      throw InvalidArgumentException("Elements cannot have document or PI children.");
   }
}

// --- Text, comment, CDATA section, processing instruction

void TextNodeImpl::CheckNewChild(const NodeImpl *child) const
{
   throw InvalidArgumentException("Cannot add child to text node.");
}

void CommentNodeImpl::WriteNode(Writer &writer, int32_t level) const
{
   // The comment text is dropped on purpose; indented output keeps its place.
   if (level >= 0) {
      WriteIndent(writer, level);
   }
}

void CommentNodeImpl::CheckNewChild(const NodeImpl *child) const
{
   throw InvalidArgumentException("Cannot add child to Comment node.");
}

void CDataNodeImpl::WriteNode(Writer &writer, int32_t level) const
{
   // The text children are written raw, without escaping, and level is ignored, so a CDATA section
   // is never indented.
   WriteText(writer, kCDataStart);
   for (const Node *child = GetFirstChild(); child; child = child->GetNextSibling()) {
      WriteText(writer, dynamic_cast<const TextNode *>(child)->GetText());
   }
   WriteText(writer, kCDataEnd);
}

void CDataNodeImpl::CheckNewChild(const NodeImpl *child) const
{
   // Keeps the cast to TextNode in WriteNode valid.
   if (child->GetNodeType() != TEXT_NODE) {
      throw InvalidArgumentException("Cannot add non-text child to CData node.");
   }
}

void ProcessingInstructionNodeImpl::CheckNewChild(const NodeImpl *child) const
{
   throw InvalidArgumentException("Cannot add child to PI node.");
}

// --- Free functions

ElementNode *CreateElement(const std::string &prefix, const std::string &localName)
{
   return new ElementNodeImpl(prefix, localName);
}

TextNode *CreateTextNode()
{
   return new TextNodeImpl;
}

void WriteEscaped(Writer &writer, const std::string &text)
{
   // Copies unchanged runs in one Write each, flushing a run only before a replacement. Example:
   // a<b writes a, &lt;, b; byte 0x1F writes %1f. Tab, line feed and carriage return fall outside
   // the replaced ranges and pass unchanged, as do bytes from 0x20 up other than the five markup
   // characters.
   static const char kHex[] = "0123456789abcdef";
   const char *run = text.data();
   const char *end = text.data() + text.size();
   for (const char *p = run; p < end; p++) {
      unsigned char byte = static_cast<unsigned char>(*p);
      const char *replacement = nullptr;
      char percent[4];
      switch (byte) {
      case '<': replacement = "&lt;"; break;
      case '>': replacement = "&gt;"; break;
      case '&': replacement = "&amp;"; break;
      case '\'': replacement = "&apos;"; break;
      case '"': replacement = "&quot;"; break;
      default:
         if ((byte >= 0x01 && byte <= 0x08) || byte == 0x0B || byte == 0x0C ||
             (byte >= 0x0E && byte <= 0x1F)) {
            percent[0] = '%';
            percent[1] = kHex[byte >> 4];
            percent[2] = kHex[byte & 15];
            percent[3] = '\0';
            replacement = percent;
         }
         break;
      }
      if (!replacement) {
         continue;
      }
      if (p > run) {
         writer.Write(run, static_cast<int32_t>(p - run));
      }
      WriteText(writer, replacement);
      run = p + 1;
   }
   if (end > run) {
      writer.Write(run, static_cast<int32_t>(end - run));
   }
}

int32_t WriteIndent(Writer &writer, int32_t level)
{
   // The product is taken in 64 bits so a large level cannot overflow int32_t; spaces go out in
   // slices of at most kSpaceCount, and a level of zero or below writes nothing.
   for (int64_t left = 2 * static_cast<int64_t>(level); left > 0; left -= kSpaceCount) {
      writer.Write(kSpaces, static_cast<int32_t>(std::min<int64_t>(left, kSpaceCount)));
   }
   return level + 1;
}

bool IsNil(const ElementNode *element)
{
   // The xsi prefix is matched as written, not resolved to a namespace.
   return IsTrueFlag(element, "xsi:nil") || IsTrueFlag(element, "xsi:null");
}

ElementNode *GetFirstChildElementSkipNil(const Node *node)
{
   // A null node gives null instead of being dereferenced.
   return node ? FirstNonNilElementFrom(node->GetFirstChild()) : nullptr;
}

ElementNode *GetNextSiblingElementSkipNil(const Node *node)
{
   return node ? FirstNonNilElementFrom(node->GetNextSibling()) : nullptr;
}

} // namespace Xml
} // namespace Saml
