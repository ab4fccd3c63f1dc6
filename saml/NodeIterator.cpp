// Filtered walks over siblings.
#include "saml/NodeIterator.h"

namespace Saml
{

bool IsBlankText(const std::string &text)
{
   // Empty text has no non-blank character, so it counts as blank.
   return text.find_first_not_of("\t\n\r ") == std::string::npos;
}

bool SkipWsAndCommentsFilter::AcceptNode(const Xml::Node *node) const
{
   switch (node->GetNodeType()) {
   case Xml::COMMENT_NODE:
      return false;
   case Xml::TEXT_NODE:
      return !IsBlankText(dynamic_cast<const Xml::TextNode *>(node)->GetText());
   default:
      return true;
   }
}

void NodeIterator::Next()
{
   // Moves at least once, so the current node is never returned again; node_ must be non-null.
   do {
      node_ = node_->GetNextSibling();
   } while (node_ && !filter_->AcceptNode(node_));
}

void NodeIterator::FirstChild()
{
   node_ = node_->GetFirstChild();
   // A refused first child hands over to Next, which skips any further refused siblings.
   if (node_ && !filter_->AcceptNode(node_)) {
      Next();
   }
}

NodeIterator NodeIterator::Children(const NodeIterator &iterator)
{
   NodeIterator children(iterator);
   children.FirstChild();
   return children;
}

} // namespace Saml
