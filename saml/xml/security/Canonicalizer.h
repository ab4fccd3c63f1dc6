/*
 * Canonicalizer.h -- Exclusive XML Canonicalization 1.0 without comments of
 * one element subtree, optionally with an InclusiveNamespaces PrefixList.
 * Only elements and text produce output; comments, CDATA sections and
 * processing instructions produce nothing. The PrefixList counts on the apex
 * only, "#default" is an ordinary (never matching) prefix, and the "xml"
 * prefix is never declared. Canonicalizers are immutable and shared.
 */
#ifndef SAML_XML_SECURITY_CANONICALIZER_H
#define SAML_XML_SECURITY_CANONICALIZER_H

#include "saml/Stream.h"
#include "saml/xml/security/NodeIterator.h"

#include <map>
#include <string>
#include <vector>

namespace Saml
{
namespace Xml
{
namespace Security
{

/*
 * One entry of a start tag. A declaration of prefix p is {"xmlns", p, uri};
 * the default namespace declaration is {"", "xmlns", uri}.
 */
struct C14NAttribute {
   std::string prefix;
   std::string localName;
   std::string value;
};

// Prefix -> namespace URI; the empty prefix is the default namespace.
typedef std::map<std::string, std::string> NamespaceMap;

class CanonicalizerInt
{
public:
   // The position's node is the apex and must be an element; its filter
   // chooses the nodes visited below it.
   virtual void Canonicalize(const NodeIterator &position, Writer &out) const = 0;
   virtual ~CanonicalizerInt() = default;
};

// The rendering walk; subclasses decide which namespaces each start tag declares.
class C14NCanonicalizer : public CanonicalizerInt
{
public:
   void Canonicalize(const NodeIterator &position, Writer &out) const override;

   virtual void AddVisiblyUtilizedNamespaces(const ElementNode *element,
                                             const NamespaceMap &inScope, NamespaceMap &rendered,
                                             const std::vector<C14NAttribute> &ordinary,
                                             std::vector<C14NAttribute> &output) const = 0;
   virtual void AddInclusiveNamespaces(const NamespaceMap &inScope, NamespaceMap &rendered,
                                       std::vector<C14NAttribute> &output) const = 0;

protected:
   // Declares prefix unless it is undeclared or an output ancestor declared it alike.
   static void AddNamespaceDeclaration(const std::string &prefix, const NamespaceMap &inScope,
                                       NamespaceMap &rendered,
                                       std::vector<C14NAttribute> &output);

private:
   struct Frame;
   void RenderStartTag(const ElementNode *element, NamespaceMap &inScope, bool &apex,
                       NamespaceMap &rendered, Writer &out) const;
};

class C14NCanonicalizerExclusive : public C14NCanonicalizer
{
public:
   C14NCanonicalizerExclusive() = default;
   explicit C14NCanonicalizerExclusive(const std::vector<std::string> &prefixes)
       : prefixes_(prefixes)
   {
   }

   void AddVisiblyUtilizedNamespaces(const ElementNode *element, const NamespaceMap &inScope,
                                     NamespaceMap &rendered,
                                     const std::vector<C14NAttribute> &ordinary,
                                     std::vector<C14NAttribute> &output) const override;
   void AddInclusiveNamespaces(const NamespaceMap &inScope, NamespaceMap &rendered,
                               std::vector<C14NAttribute> &output) const override;

private:
   std::vector<std::string> prefixes_; // PrefixList order, duplicates kept
};

// Tokens of a PrefixList attribute, split at runs of white space.
std::vector<std::string> ParsePrefixList(const std::string &text);

} // namespace Security
} // namespace Xml
} // namespace Saml

#endif
