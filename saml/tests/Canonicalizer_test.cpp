// Exclusive canonicalization of element subtrees.
#include "saml/xml/security/Canonicalizer.h"
#include "saml/xml/security/SyntaxChecks.h"
#include "saml/tests/TreeHelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Saml::Xml;
using namespace Saml::Xml::Security;
using SamlTest::ParseText;
using SamlTest::RootOf;

namespace
{

// Renders apex and its accepted descendants with exclusive canonicalization; prefixes lists the
// prefixes to declare on the apex whether or not they are used, and the default filter accepts
// every node.
std::string Canonical(Node *apex, const std::vector<std::string> &prefixes = {},
                      std::shared_ptr<const NodeFilter> filter =
                          std::make_shared<AcceptAllNodesFilter>())
{
   C14NCanonicalizerExclusive canonicalizer(prefixes);
   Saml::StringWriter out;
   canonicalizer.Canonicalize(NodeIterator(apex, filter), out);
   return out.Str();
}

struct Case {
   std::string document;
   std::string apex; // qualified name; empty for the root
   std::string expected;
};

void Check(const Case &c, const std::vector<std::string> &prefixes = {})
{
   NodePtr document = ParseText(c.document);
   // An empty apex selects the root element; otherwise the first element with that qualified name
   // is used.
   Node *apex = c.apex.empty() ? RootOf(document) : SamlTest::FindElement(document.get(), c.apex);
   // ASSERT_TRUE returns only from Check, so a missing apex skips just this case.
   ASSERT_TRUE(apex) << c.apex;
   EXPECT_EQ(Canonical(apex, prefixes), c.expected) << c.document;
}

TEST(SamlExclusiveC14N, DeclaresOnlyVisiblyUtilizedNamespaces)
{
   // Unused declarations are dropped; a prefix is declared on the first output element that uses
   // it in its name or an attribute, is not repeated below an output ancestor with the same
   // binding, and is redeclared where the binding changes; the nearest binding wins, sibling
   // subtrees each declare it, and an unbound prefix is output with no declaration.
   const Case cases[] = {
       {"<e/>", "", "<e></e>"},
       {"<r xmlns:a='urn:a' xmlns:u='urn:u'><a:x/></r>", "a:x", "<a:x xmlns:a=\"urn:a\"></a:x>"},
       {"<r xmlns:a='urn:a'><x a:t='1'><a:y><z a:t='2'/></a:y></x></r>", "x",
        "<x xmlns:a=\"urn:a\" a:t=\"1\"><a:y><z a:t=\"2\"></z></a:y></x>"},
       {"<a:r xmlns:a='urn:a'><a:c xmlns:a='urn:b'/></a:r>", "",
        "<a:r xmlns:a=\"urn:a\"><a:c xmlns:a=\"urn:b\"></a:c></a:r>"},
       {"<r xmlns:p='urn:far'><m xmlns:p='urn:near'><p:x/></m></r>", "p:x",
        "<p:x xmlns:p=\"urn:near\"></p:x>"},
       {"<r xmlns:p='urn:p'><a><p:x/></a><b><p:y/></b></r>", "",
        "<r><a><p:x xmlns:p=\"urn:p\"></p:x></a><b><p:y xmlns:p=\"urn:p\"></p:y></b></r>"},
       {"<u:r/>", "", "<u:r></u:r>"},
   };
   for (const Case &c : cases) {
      Check(c);
   }
}

TEST(SamlExclusiveC14N, DefaultNamespaceAndItsUndeclaration)
{
   // xmlns="" is emitted only when it undoes a non-empty default from an output ancestor; an apex
   // in another namespace with only unprefixed attributes gets no default declaration, and an
   // inherited default is declared on the apex.
   const Case cases[] = {
       {"<r xmlns='urn:d'><c/></r>", "", "<r xmlns=\"urn:d\"><c></c></r>"},
       {"<r xmlns='urn:d'><c xmlns=''/></r>", "", "<r xmlns=\"urn:d\"><c xmlns=\"\"></c></r>"},
       {"<r><c xmlns=''/></r>", "", "<r><c></c></r>"},
       {"<r xmlns='urn:d'><p:c xmlns:p='urn:p' a='1'/></r>", "p:c",
        "<p:c xmlns:p=\"urn:p\" a=\"1\"></p:c>"},
       {"<r xmlns='urn:d'><c/></r>", "c", "<c xmlns=\"urn:d\"></c>"},
   };
   for (const Case &c : cases) {
      Check(c);
   }
}

TEST(SamlExclusiveC14N, PrefixListCountsOnTheApexOnly)
{
   const std::string text = "<r xmlns:a='urn:a' xmlns:b='urn:b' xmlns:c='urn:c'>"
                            "<x><y xmlns:c='urn:c2'/></x></r>";
   // The listed prefixes are declared on the apex although nothing uses them, while y's own
   // rebinding of c is not output since y does not use it.
   Check({text, "x", "<x xmlns:a=\"urn:a\" xmlns:b=\"urn:b\"><y></y></x>"}, {"a", "b"});
   // Prefixes with no binding in scope, #default with no default namespace, and a repeated entry
   // add nothing more.
   Check({text, "x", "<x xmlns:a=\"urn:a\"><y></y></x>"}, {"a", "missing", "#default", "a"});
   Check({"<r xmlns='urn:d'><x/></r>", "x", "<x xmlns=\"urn:d\"></x>"}, {"#default"});
   // With an empty list, x's own unused declaration of q is dropped too.
   Check({"<r xmlns:c='urn:c'><x xmlns:q='urn:q'/></r>", "x", "<x></x>"}, {});
   // Splits on spaces, tabs, newlines and vertical tabs, keeping order and duplicates.
   EXPECT_EQ(ParsePrefixList("  a\tb\n\vc  a "), (std::vector<std::string>{"a", "b", "c", "a"}));
   EXPECT_TRUE(ParsePrefixList(" \r\n").empty());
}

TEST(SamlExclusiveC14N, AttributesSortByNamespaceThenLocalName)
{
   // Namespace declarations come first, the default before prefixed ones in prefix order; then
   // attributes, with the expected text placing xml:lang among the unprefixed ones by its local
   // name, and z:k before b:k because urn:a sorts before urn:z.
   Check({"<e xmlns:z='urn:a' xmlns:b='urn:z' b:k='1' z:k='2' m='3' a='4' xml:lang='en' "
          "xmlns='urn:d'/>",
          "",
          "<e xmlns=\"urn:d\" xmlns:b=\"urn:z\" xmlns:z=\"urn:a\" a=\"4\" xml:lang=\"en\" "
          "m=\"3\" z:k=\"2\" b:k=\"1\"></e>"});
   // The xml prefix is never declared, even when the text declares it.
   Check({"<e xmlns:xml='http://www.w3.org/XML/1998/namespace' xml:space='preserve'/>", "",
          "<e xml:space=\"preserve\"></e>"});
}

TEST(SamlExclusiveC14N, EscapesTextAndAttributeValues)
{
   ElementNodePtr e = SamlTest::Element("e");
   e->SetAttribute("v", "\t\n\r\"&<>'");
   e->AppendChild(SamlTest::Text("&<>\r\n\t\"'\xc3\xa9").get());
   // In the attribute, tab, LF and CR become character references and only quote, ampersand and
   // less-than get entities; in text, ampersand, less-than and greater-than get entities, CR
   // becomes a reference, and the other characters, including the non-ASCII bytes, pass through.
   EXPECT_EQ(Canonical(e.get()),
             "<e v=\"&#x9;&#xA;&#xD;&quot;&amp;&lt;>'\">&amp;&lt;&gt;&#xD;\n\t\"'\xc3\xa9</e>");
}

TEST(SamlExclusiveC14N, OnlyElementsAndTextProduceOutput)
{
   // The comment and the CDATA section, with its content, produce no output, while white-space
   // text is kept under the accept-all filter.
   Check({"<r><!--c--><![CDATA[hidden]]>\n  <c>t</c>  \n</r>", "",
          "<r>\n  <c>t</c>  \n</r>"});
   NodePtr document = ParseText("<r>\n  <c/>\n</r>");
   // The same shape under SkipWsAndCommentsFilter loses the white-space text between elements.
   EXPECT_EQ(Canonical(RootOf(document), {}, std::make_shared<SkipWsAndCommentsFilter>()),
             "<r><c></c></r>");
}

TEST(SamlExclusiveC14N, ExcludedNodeIsLeftOutButTheApexIsAlwaysRendered)
{
   NodePtr document = ParseText("<a:A xmlns:a='urn:a' xmlns:ds='urn:ds' ID='1'><a:I>x</a:I>"
                                "<ds:Signature><ds:V/></ds:Signature><a:S/></a:A>");
   ElementNode *signature = SamlTest::FindElement(document.get(), "ds:Signature");
   auto filter = std::make_shared<ExcludeNodeFilter>(signature);
   // The excluded Signature and its subtree vanish, and ds is not declared since no output element
   // uses it.
   EXPECT_EQ(Canonical(RootOf(document), {}, filter),
             "<a:A xmlns:a=\"urn:a\" ID=\"1\"><a:I>x</a:I><a:S></a:S></a:A>");
   // When the excluded node is itself the apex, it and its children are still rendered.
   EXPECT_EQ(Canonical(signature, {}, std::make_shared<ExcludeNodeFilter>(signature)),
             "<ds:Signature xmlns:ds=\"urn:ds\"><ds:V></ds:V></ds:Signature>");
}

TEST(SamlExclusiveC14N, ApexMustBeAnElement)
{
   NodePtr document = ParseText("<r>t</r>");
   // Both the document node and a text node are refused as apex.
   for (Node *node : {static_cast<Node *>(document.get()), RootOf(document)->GetFirstChild()}) {
      Saml::StringWriter out;
      EXPECT_THROW(C14NCanonicalizerExclusive().Canonicalize(
                       NodeIterator(node, std::make_shared<AcceptAllNodesFilter>()), out),
                   Saml::TypeMismatchException);
      // The throw comes before anything is written.
      EXPECT_EQ(out.Str(), "");
   }
}

TEST(SamlExclusiveC14N, DeepSubtreeCanonicalizesWithoutRecursion)
{
   // 100000 levels of nesting, a depth at which a walk that recursed once per level could exhaust
   // the stack.
   const int depth = 100000;
   std::string open, close;
   for (int i = 0; i < depth; i++) {
      open += "<a>";
      close += "</a>";
   }
   NodePtr document = ParseText("<r xmlns:unused='urn:u'>" + open + close + "</r>");
   std::string text = Canonical(RootOf(document));
   // The unused urn:u declaration is dropped at this depth too.
   EXPECT_EQ(text, "<r>" + open + close + "</r>");
}

} // namespace
