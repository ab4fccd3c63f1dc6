/*
 * The exclusive canonicalization walk. It keeps its own stack of open
 * elements instead of recursing, so a tree of any depth that the parser
 * accepted canonicalizes without exhausting the thread's stack.
 */
#include "saml/xml/security/Canonicalizer.h"

#include "saml/ElementChecks.h"
#include "saml/xml/security/SyntaxChecks.h"

#include <algorithm>
#include <cstring>

namespace Saml
{
namespace Xml
{
namespace Security
{

namespace
{

// One character and the text written in its place.
struct Escape {
   char character;
   const char *replacement;
};

// In text, '>' is escaped but quotes, tab and newline are written as is.
const Escape kTextEscapes[] = {{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'\r', "&#xD;"}};
// In attribute values, '>' is left alone while quote, tab, newline and carriage return are
// escaped.
const Escape kAttributeEscapes[] = {{'&', "&amp;"}, {'<', "&lt;"},   {'"', "&quot;"},
                                    {'\t', "&#x9;"}, {'\n', "&#xA;"}, {'\r', "&#xD;"}};

void WriteText(Writer &out, const std::string &text)
{
   out.Write(text.data(), static_cast<int32_t>(text.size()));
}

void WriteText(Writer &out, const char *text)
{
   out.Write(text, static_cast<int32_t>(strlen(text)));
}

// Writes unescaped runs with one Write each: "a<b" goes out as "a", "&lt;", "b". All table
// characters are ASCII, so bytes of multibyte UTF-8 never match.
template <size_t N> void WriteEscaped(Writer &out, const std::string &text, const Escape (&table)[N])
{
   const char *run = text.data();
   const char *end = text.data() + text.size();
   for (const char *p = run; p < end; p++) {
      for (const Escape &escape : table) {
         if (*p == escape.character) {
            if (p > run) {
               out.Write(run, static_cast<int32_t>(p - run));
            }
            WriteText(out, escape.replacement);
            run = p + 1;
            break;
         }
      }
   }
   if (end > run) {
      out.Write(run, static_cast<int32_t>(end - run));
   }
}

void SplitQualifiedName(const std::string &name, std::string &prefix, std::string &localName)
{
   size_t colon = name.find(':');
   if (colon == std::string::npos) {
      prefix.clear();
      localName = name;
   } else {
      prefix = name.substr(0, colon);
      localName = name.substr(colon + 1);
   }
}

// Declarations go into namespaces and everything else into ordinary. With overwrite false the
// first value seen for a prefix stays; with true, later ones replace it.
void SplitAttributes(const AttributeMap &attributes, std::vector<C14NAttribute> &ordinary,
                     NamespaceMap &namespaces, bool overwrite)
{
   for (const AttributeMap::value_type &attribute : attributes) {
      std::string prefix, localName;
      SplitQualifiedName(attribute.first, prefix, localName);
      std::string declared;
      if (prefix == kXmlnsAttribute) {
         declared = localName;
      } else if (prefix.empty() && localName == kXmlnsAttribute) {
         declared = "";
      } else {
         ordinary.push_back({prefix, localName, attribute.second});
         continue;
      }
      if (declared == "xml") {
         continue; // the xml namespace is implied and never rendered
      }
      if (overwrite || !namespaces.count(declared)) {
         namespaces[declared] = attribute.second;
      }
   }
}

// Walks from the element up through its element ancestors and stops at the document. Because
// overwrite is false and the walk starts at the element, the nearest declaration of each prefix
// wins.
NamespaceMap CollectAncestorNamespaces(const ElementNode *element)
{
   NamespaceMap namespaces;
   const Node *node = element;
   while (node && node->GetNodeType() == ELEMENT_NODE) {
      AttributeMap attributes;
      dynamic_cast<const ElementNode *>(node)->GetAttributes(attributes);
      std::vector<C14NAttribute> discarded;
      SplitAttributes(attributes, discarded, namespaces, false);
      node = node->GetParent();
   }
   return namespaces;
}

// Keys make the default declaration ("  ") sort first, then prefixed declarations by prefix ("
// ds"), then unprefixed attributes (" Id"), then prefixed attributes by namespace URI and local
// name. A prefixed attribute with no prefix in scope sorts among the unprefixed ones.
std::string AttributeSortKey(const C14NAttribute &entry, const NamespaceMap &inScope)
{
   if (entry.prefix.empty() && entry.localName == kXmlnsAttribute) {
      return "  ";
   }
   if (entry.prefix == kXmlnsAttribute) {
      return "  " + entry.localName;
   }
   if (!entry.prefix.empty()) {
      NamespaceMap::const_iterator found = inScope.find(entry.prefix);
      if (found != inScope.end()) {
         return found->second + " " + entry.localName;
      }
   }
   return " " + entry.localName;
}

} // namespace

// children points at the next child to visit and qualifiedName writes the end tag. inScope holds
// every declaration visible at the element, and rendered holds what output ancestors and this tag
// have declared.
struct C14NCanonicalizer::Frame {
   NodeIterator children;
   std::string qualifiedName;
   NamespaceMap inScope;
   NamespaceMap rendered;
};

void C14NCanonicalizer::Canonicalize(const NodeIterator &position, Writer &out) const
{
   const ElementNode *apex = CastToElement(position.Current());
   // Stays true only until the first start tag is rendered, so the PrefixList is applied at the
   // apex alone.
   bool apexFlag = true;

   std::vector<Frame> open;
   open.push_back(Frame{NodeIterator::Children(position), apex->GetQualifiedName(),
                        CollectAncestorNamespaces(apex), NamespaceMap()});
   // The apex's inScope starts from its ancestors' declarations, since the subtree must carry any
   // it uses.
   RenderStartTag(apex, open.back().inScope, apexFlag, open.back().rendered, out);

   while (!open.empty()) {
      Frame &top = open.back();
      Node *child = top.children.Current();
      // An exhausted child list means the element is complete: its end tag is written and its
      // frame dropped.
      if (!child) {
         WriteText(out, "</");
         WriteText(out, top.qualifiedName);
         WriteText(out, ">");
         open.pop_back();
         continue;
      }
      // The copy keeps the child's position, because Next below moves the frame past it.
      NodeIterator at = top.children;
      top.children.Next();
      switch (child->GetNodeType()) {
      case TEXT_NODE:
         WriteEscaped(out, AsTextNode(child)->GetText(), kTextEscapes);
         break;
      case ELEMENT_NODE: {
         const ElementNode *element = CastToElement(child);
         // Each child starts from its parent's maps; siblings never see each other's.
         Frame frame{NodeIterator::Children(at), element->GetQualifiedName(), top.inScope,
                     top.rendered};
         RenderStartTag(element, frame.inScope, apexFlag, frame.rendered, out);
         open.push_back(std::move(frame));
         break;
      }
      default:
         break;
      }
   }
}

void C14NCanonicalizer::RenderStartTag(const ElementNode *element, NamespaceMap &inScope,
                                       bool &apex, NamespaceMap &rendered, Writer &out) const
{
   WriteText(out, "<");
   WriteText(out, element->GetQualifiedName());

   AttributeMap attributes;
   element->GetAttributes(attributes);
   std::vector<C14NAttribute> ordinary;
   // The element's own declarations replace inherited ones in inScope. They are never written
   // directly; only those the subclass hooks select are added to output.
   SplitAttributes(attributes, ordinary, inScope, true);
   std::vector<C14NAttribute> output(ordinary);
   if (apex) {
      AddInclusiveNamespaces(inScope, rendered, output);
      apex = false;
   }
   AddVisiblyUtilizedNamespaces(element, inScope, rendered, ordinary, output);
   std::sort(output.begin(), output.end(),
             [&inScope](const C14NAttribute &a, const C14NAttribute &b) {
                return AttributeSortKey(a, inScope) < AttributeSortKey(b, inScope);
             });
   for (const C14NAttribute &entry : output) {
      WriteText(out, " ");
      if (!entry.prefix.empty()) {
         WriteText(out, entry.prefix);
         WriteText(out, ":");
      }
      WriteText(out, entry.localName);
      WriteText(out, "=\"");
      WriteEscaped(out, entry.value, kAttributeEscapes);
      WriteText(out, "\"");
   }
   WriteText(out, ">");
}

void C14NCanonicalizer::AddNamespaceDeclaration(const std::string &prefix,
                                                const NamespaceMap &inScope,
                                                NamespaceMap &rendered,
                                                std::vector<C14NAttribute> &output)
{
   NamespaceMap::const_iterator declared = inScope.find(prefix);
   if (declared == inScope.end()) {
      return;
   }
   const std::string &uri = declared->second;
   NamespaceMap::const_iterator done = rendered.find(prefix);
   if (done != rendered.end() && done->second == uri) {
      return;
   }
   // Example: a parent rendered xmlns="urn:a" and the child declares xmlns="" while using no
   // prefix, so xmlns="" is written. Without such a parent, an empty default produces nothing but
   // is still recorded.
   if (!prefix.empty()) {
      output.push_back({kXmlnsAttribute, prefix, uri});
   } else if (done != rendered.end() || !uri.empty()) {
      // An empty default is written only to undo a non-empty one above.
      output.push_back({"", kXmlnsAttribute, uri});
   }
   rendered[prefix] = uri;
}

void C14NCanonicalizerExclusive::AddInclusiveNamespaces(const NamespaceMap &inScope,
                                                        NamespaceMap &rendered,
                                                        std::vector<C14NAttribute> &output) const
{
   // Follows PrefixList order; a repeated prefix finds itself already rendered alike and adds
   // nothing.
   for (const std::string &prefix : prefixes_) {
      AddNamespaceDeclaration(prefix, inScope, rendered, output);
   }
}

void C14NCanonicalizerExclusive::AddVisiblyUtilizedNamespaces(
    const ElementNode *element, const NamespaceMap &inScope, NamespaceMap &rendered,
    const std::vector<C14NAttribute> &ordinary, std::vector<C14NAttribute> &output) const
{
   // The element's own prefix is always checked, the empty one included, while unprefixed
   // attributes are skipped below because they take no default namespace.
   AddNamespaceDeclaration(element->GetPrefix(), inScope, rendered, output);
   for (const C14NAttribute &attribute : ordinary) {
      if (!attribute.prefix.empty()) {
         AddNamespaceDeclaration(attribute.prefix, inScope, rendered, output);
      }
   }
}

std::vector<std::string> ParsePrefixList(const std::string &text)
{
   static const char kWhiteSpace[] = " \t\n\v\f\r";
   std::vector<std::string> prefixes;
   // "  ds  xs\n" yields {"ds", "xs"}; empty or all-white text yields an empty vector.
   size_t start = text.find_first_not_of(kWhiteSpace);
   while (start != std::string::npos) {
      size_t end = text.find_first_of(kWhiteSpace, start);
      // When no white space follows, npos makes substr take the rest of the text.
      prefixes.push_back(text.substr(start, end == std::string::npos ? end : end - start));
      // Searching from npos returns npos, which ends the loop after the last token.
      start = text.find_first_not_of(kWhiteSpace, end);
   }
   return prefixes;
}

} // namespace Security
} // namespace Xml
} // namespace Saml
