/*
 * NodeIterator.h -- child-by-child walks over the XML tree through a node
 * filter. The assertion grammar and the XML-signature code walk with the same
 * iterator; comments and white-space-only text between elements are made
 * invisible by SkipWsAndCommentsFilter.
 */
#ifndef SAML_NODEITERATOR_H
#define SAML_NODEITERATOR_H

#include "saml/xml/Node.h"

#include <memory>

namespace Saml
{

class NodeFilter
{
public:
   virtual ~NodeFilter() = default;
   virtual bool AcceptNode(const Xml::Node *node) const = 0;
};

// Refuses comments and text made only of tab, line feed, carriage return and
// space (empty text included); every other node passes.
class SkipWsAndCommentsFilter : public NodeFilter
{
public:
   bool AcceptNode(const Xml::Node *node) const override;
};

/*
 * A position among siblings. It holds no reference: the tree owns its nodes
 * and outlives the iterator. Copies share the filter.
 */
class NodeIterator
{
public:
   NodeIterator(Xml::Node *node, std::shared_ptr<const NodeFilter> filter)
       : node_(node), filter_(std::move(filter))
   {
   }

   // Null once the walk has run out.
   Xml::Node *Current() const { return node_; }
   const std::shared_ptr<const NodeFilter> &Filter() const { return filter_; }

   // The next accepted sibling, or null.
   void Next();
   // The first accepted child; the current node must not be null.
   void FirstChild();
   // A copy moved to its first accepted child; the original stays put.
   static NodeIterator Children(const NodeIterator &iterator);

private:
   Xml::Node *node_;
   std::shared_ptr<const NodeFilter> filter_;
};

// True when text holds nothing but tab, line feed, carriage return and space.
bool IsBlankText(const std::string &text);

} // namespace Saml

#endif
