/*
 * NodeIterator.h -- the node filters and the filtered iterator of the
 * XML-signature code. They are the SAML library's own iterator and filter
 * (saml/NodeIterator.h), plus the two filters only signatures need.
 */
#ifndef SAML_XML_SECURITY_NODEITERATOR_H
#define SAML_XML_SECURITY_NODEITERATOR_H

#include "saml/NodeIterator.h"

namespace Saml
{
namespace Xml
{
namespace Security
{

using NodeFilter = Saml::NodeFilter;
using NodeIterator = Saml::NodeIterator;
using SkipWsAndCommentsFilter = Saml::SkipWsAndCommentsFilter;

class AcceptAllNodesFilter : public NodeFilter
{
public:
   bool AcceptNode(const Node *node) const override { return true; }
};

// Refuses one node by identity, as the enveloped-signature transform needs.
class ExcludeNodeFilter : public NodeFilter
{
public:
   explicit ExcludeNodeFilter(Node *excluded) : excluded_(excluded) {}
   bool AcceptNode(const Node *node) const override { return node != excluded_.get(); }

private:
   NodePtr excluded_;
};

} // namespace Security
} // namespace Xml
} // namespace Saml

#endif
