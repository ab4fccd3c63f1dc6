// The assertion grammar's iterator, casts and element and attribute checks.
#include "saml/ElementChecks.h"
#include "saml/Namespaces.h"
#include "saml/tests/TreeHelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Saml;
using SamlTest::ParseText;
using SamlTest::RootOf;

namespace
{

// Starts with a space so it can be spliced into a start tag after the element name.
const std::string kSaml = " xmlns:saml='urn:oasis:names:tc:SAML:2.0:assertion'";

// The filter most checks use: comments and blank text are skipped.
std::shared_ptr<const NodeFilter> Skip()
{
   return std::make_shared<SkipWsAndCommentsFilter>();
}

// Runs a check and returns the ParseException text, or "passed".
template <typename F> std::string Fault(F check)
{
   // Only ParseException is caught; any other exception escapes to the test, and "passed" stands
   // for a check that threw nothing.
   try {
      check();
   } catch (const ParseException &e) {
      return e.what();
   }
   return "passed";
}

// Keeps the parsed document alive for as long as root, which points into it, is used.
struct Parsed {
   Xml::NodePtr document;
   Xml::ElementNode *root;
   NodeIterator At() const { return NodeIterator(root, Skip()); }
};

Parsed Parse(const std::string &text)
{
   // root is filled after construction because it depends on document.
   Parsed parsed{ParseText(text), nullptr};
   parsed.root = RootOf(parsed.document);
   return parsed;
}

TEST(SamlNodeIterator, SkipsCommentsAndBlankTextButNotOtherNodes)
{
   // Between the elements are blank text, comments, an empty CDATA section and the text " x ".
   Parsed p = Parse("<r> <!--c--> <a/>\n\t<![CDATA[]]> x <b/><!--d--></r>");
   std::vector<Xml::NodeType> seen;
   for (NodeIterator it = NodeIterator::Children(p.At()); it.Current(); it.Next()) {
      seen.push_back(it.Current()->GetNodeType());
   }
   // Blank text and comments are dropped, but the CDATA section, even empty, and text with a
   // non-space character remain.
   EXPECT_EQ(seen, (std::vector<Xml::NodeType>{Xml::ELEMENT_NODE, Xml::CDATA_NODE,
                                                Xml::TEXT_NODE, Xml::ELEMENT_NODE}));
   NodeIterator start = p.At();
   // Children returns a new iterator at the first accepted child and leaves start where it was.
   NodeIterator children = NodeIterator::Children(start);
   EXPECT_EQ(start.Current(), p.root);
   EXPECT_EQ(CurrentElement(children)->GetLocalName(), "a");
   // With only a comment and blank text inside, there is no child element, so CurrentElement gives
   // nullptr.
   EXPECT_EQ(CurrentElement(NodeIterator::Children(Parse("<r><!--only--> </r>").At())), nullptr);

   Xml::TextNodePtr empty = SamlTest::Text("");
   // Text with no characters counts as blank; the document node is accepted like any non-text
   // node.
   EXPECT_FALSE(SkipWsAndCommentsFilter().AcceptNode(empty.get()));
   EXPECT_TRUE(SkipWsAndCommentsFilter().AcceptNode(p.document.get()));
}

TEST(SamlNodeIterator, CastsRefuseOtherKindsAndPassNull)
{
   Parsed p = Parse("<r>t</r>");
   EXPECT_EQ(AsDocument(p.document.get()), p.document.get());
   // A null node passes through the casts as null, while a node of another kind throws.
   EXPECT_EQ(AsDocument(nullptr), nullptr);
   EXPECT_EQ(AsTextNode(p.root->GetFirstChild())->GetText(), "t");
   EXPECT_THROW(AsTextNode(p.root), TypeMismatchException);
   EXPECT_THROW(AsDocument(p.root), TypeMismatchException);
   // On a text node CurrentElement returns nullptr rather than throwing.
   EXPECT_EQ(CurrentElement(NodeIterator(p.root->GetFirstChild(), Skip())), nullptr);
}

TEST(SamlElementChecks, AssertionElementsAndExpectedNamespaces)
{
   Parsed p = Parse("<saml:Assertion" + kSaml + "><Subject/><x:Subject xmlns:x='urn:x'/>"
                    "<saml:Issuer/></saml:Assertion>");
   // Both the local name and the SAML assertion namespace must match; a null element is just
   // false.
   EXPECT_TRUE(IsAssertionElement(p.root, "Assertion"));
   EXPECT_FALSE(IsAssertionElement(p.root, "Issuer"));
   EXPECT_FALSE(IsAssertionElement(nullptr, "Assertion"));
   auto *unbound = dynamic_cast<Xml::ElementNode *>(p.root->GetFirstChild());
   auto *foreign = dynamic_cast<Xml::ElementNode *>(unbound->GetNextSibling());
   // With no default namespace in scope, the unprefixed Subject is in no namespace, so it fails
   // like the one in urn:x.
   EXPECT_FALSE(IsAssertionElement(unbound, "Subject"));

   EXPECT_EQ(Fault([&] { ExpectElement(p.root, "Assertion", kSamlAssertionNamespace); }),
             "passed");
   // A null element and a wrong local name share the not-found message; the namespace message is
   // only for the right name in another namespace.
   EXPECT_EQ(Fault([&] { ExpectElement(p.root, "Issuer", kSamlAssertionNamespace); }),
             "Expected element 'Issuer' not found.");
   EXPECT_EQ(Fault([&] { ExpectElement(nullptr, "Issuer", kSamlAssertionNamespace); }),
             "Expected element 'Issuer' not found.");
   EXPECT_EQ(Fault([&] { ExpectElement(unbound, "Subject", kSamlAssertionNamespace); }),
             "Element 'Subject' has unexpected namespace");
   EXPECT_EQ(Fault([&] { ExpectElement(foreign, "Subject", kSamlAssertionNamespace); }),
             "Element 'Subject' has unexpected namespace");
}

TEST(SamlElementChecks, EmptyAndTextualContent)
{
   struct Case {
      std::string text;
      std::string empty;   // ExpectNoChildren
      std::string content; // ExpectTextContent: the text or the fault
   } cases[] = {
       {"<e/>", "passed", "Element 'e' must only have textual content (but has extra children or is empty)."},
       {"<e> <!--c--> </e>", "passed", "Element 'e' must only have textual content (but has extra children or is empty)."},
       {"<e>  value </e>", "Element 'e' must be empty", "  value "},
       {"<e>a<!--c-->b</e>", "Element 'e' must be empty", "Element 'e' must only have textual content (but has extra children or is empty)."},
       {"<e><![CDATA[x]]></e>", "Element 'e' must be empty", "Element 'e' must only have textual content (but has extra children or is empty)."},
       {"<e>x<c/></e>", "Element 'e' must be empty", "Element 'e' must only have textual content (but has extra children or is empty)."},
       {"<e><c/></e>", "Element 'e' must be empty", "Element 'e' must only have textual content (but has extra children or is empty)."},
   };
   // ExpectNoChildren accepts elements whose children are all skipped by the filter;
   // ExpectTextContent needs a single text child and nothing else accepted, returning it with its
   // spaces intact, so emptiness, a comment splitting the text, a CDATA section or an element
   // child each fail it.
   for (const Case &c : cases) {
      Parsed p = Parse(c.text);
      NodeIterator at = p.At();
      EXPECT_EQ(Fault([&] { ExpectNoChildren(at); }), c.empty) << c.text;
      // ExpectNoChildren leaves the iterator on the element.
      EXPECT_EQ(at.Current(), p.root);
      std::string text = "untouched";
      std::string fault = Fault([&] { ExpectTextContent(at, text); });
      // On success the text is compared, on failure the message, so text's value after a fault is
      // not checked.
      EXPECT_EQ(fault == "passed" ? text : fault, c.content) << c.text;
   }
}

TEST(SamlElementChecks, PlainAttributeNamesAsWritten)
{
   const std::string missing = "Node 'NameID is missing required attribute 'Format'";
   const std::string unexpected = "Unexpected attributes on element 'NameID'";
   struct Case {
      std::string attributes;
      std::string fault;
   } cases[] = {
       {"Format='f'" + kSaml, "passed"},
       {"Format='f' xmlns='urn:d'", "passed"},
       {"Format='f' NameQualifier='q'", "passed"},
       {"Format='f' SPNameQualifier='s'", unexpected},
       {"NameQualifier='q'", missing},
       {"xmlns:p='urn:p' p:Format='f'", missing},
       {"xmlns:p='urn:p' p:Format='f' Format='f'", unexpected},
       {"Format='f' xmlnsx='1'", unexpected},
   };
   // CheckAttributes compares names as written: namespace declarations are ignored, xmlnsx is an
   // ordinary attribute, and p:Format neither fulfils nor equals Format; the p:Format-only case
   // shows a missing required name is reported before an unexpected extra.
   for (const Case &c : cases) {
      Parsed p = Parse("<NameID " + c.attributes + "/>");
      EXPECT_EQ(Fault([&] { CheckAttributes(p.root, {"Format"}, {"NameQualifier"}); }), c.fault)
          << c.attributes;
   }
   // Namespace declarations, default or prefixed, do not count as attributes here either.
   EXPECT_EQ(Fault([&] { ExpectNoAttributes(Parse("<a xmlns='u' xmlns:b='v'/>").root); }),
             "passed");
   EXPECT_EQ(Fault([&] { ExpectNoAttributes(Parse("<a b='v'/>").root); }),
             "Unexpected attributes on element 'a'");
}

TEST(SamlElementChecks, QualifiedAttributesResolveTheirPrefixes)
{
   // Unprefixed attributes resolve to the empty namespace, so the required names use "".
   const QName id("", "ID");
   const QName version("", "Version");
   const QName foreign("urn:p", "x");
   struct Case {
      std::string attributes;
      std::string fault;
   } cases[] = {
       {"ID='1' Version='2'", "passed"},
       {"ID='1' Version='2' xmlns:p='urn:p' p:x='3'", "passed"},
       {"ID='1' Version='2' xmlns:q='urn:q' q:x='3'", "Unexpected attribute 'urn:q:x' on element 'A'"},
       {"ID='1' Version='2' Other='3'", "Unexpected attribute 'Other' on element 'A'"},
       {"Version='2'", "Node 'A is missing required attribute 'ID'"},
       {"ID='1'", "Node 'A is missing required attribute 'Version'"},
       {"ID='1' Version='2' u:x='3'", "Element Aat 1,0 uses undefined prefix: `u'"},
   };
   // Names are compared after resolving prefixes: p:x in urn:p matches the optional name while q:x
   // in urn:q does not; faults name the attribute as namespace:local, ID is reported missing
   // before Version, and an unbound prefix is a parse fault giving the element's position.
   for (const Case &c : cases) {
      Parsed p = Parse("<A " + c.attributes + "/>");
      EXPECT_EQ(Fault([&] { CheckQualifiedAttributes(p.root, {id, version}, {foreign}); }),
                c.fault)
          << c.attributes;
   }
}

TEST(SamlElementChecks, ResolveQNameSplitsAtTheFirstColon)
{
   Parsed p = Parse("<r xmlns:a='urn:a'/>");
   // Only the first colon separates prefix from local name, so b:c stays whole.
   EXPECT_EQ(ResolveQName(p.root, "a:b:c", ""), QName("urn:a", "b:c"));
   // An unprefixed name takes the namespace passed as the third argument.
   EXPECT_EQ(ResolveQName(p.root, "plain", "urn:default"), QName("urn:default", "plain"));
   EXPECT_EQ(QNameToString(QName("urn:a", "b")), "urn:a:b");
   // An empty namespace leaves the bare local name.
   EXPECT_EQ(QNameToString(QName("", "b")), "b");
   Xml::ElementNodePtr built = SamlTest::Element("made");
   // A built element has no source position, shown as -1,-1.
   EXPECT_EQ(Fault([&] { ResolveQName(built.get(), "z:t", ""); }),
             "Element madeat -1,-1 uses undefined prefix: `z'");
}

TEST(SamlElementChecks, XsiTypeComparesResolvedNames)
{
   // The xsi prefix declaration, spliced in like kSaml.
   const std::string xsi = " xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'";
   struct Case {
      std::string element;
      bool matches;
   } cases[] = {
       {"<e" + xsi + kSaml + " xsi:type='saml:KeyInfoConfirmationDataType'/>", true},
       {"<e" + xsi + " xmlns='urn:oasis:names:tc:SAML:2.0:assertion' xsi:type='KeyInfoConfirmationDataType'/>", true},
       {"<e" + xsi + " xsi:type='KeyInfoConfirmationDataType'/>", false},
       {"<e" + xsi + kSaml + " xsi:type='saml:Other'/>", false},
       {"<e" + kSaml + " xsi:type='saml:KeyInfoConfirmationDataType'/>", false},
       {"<e" + kSaml + "/>", false},
   };
   // The xsi:type value is resolved against the element's declarations, an unprefixed value taking
   // the default namespace, so an unprefixed value with no default, another local name, or an
   // unbound xsi prefix all fail the match.
   for (const Case &c : cases) {
      EXPECT_EQ(HasXsiType(Parse(c.element).root, kKeyInfoConfirmationDataType), c.matches)
          << c.element;
   }
   // A value whose own prefix is unbound throws instead of returning false.
   EXPECT_THROW(HasXsiType(Parse("<e" + xsi + " xsi:type='u:T'/>").root, kXsiType),
                ParseException);
}

TEST(SamlElementChecks, DateAttributes)
{
   DateTime date;
   ReadDateAttribute(Parse("<C NotBefore='2020-01-01T00:00:00Z'/>").root, "NotBefore", date);
   // 1577836800 is the epoch second of the parsed text.
   EXPECT_EQ(date.seconds, 1577836800);
   EXPECT_EQ(Fault([&] { ReadDateAttribute(Parse("<C NotBefore='2020'/>").root, "NotBefore", date); }),
             "C/@NotBefore is not a date");
   // A missing attribute gives the same fault as a malformed one.
   EXPECT_EQ(Fault([&] { ReadDateAttribute(Parse("<C/>").root, "NotBefore", date); }),
             "C/@NotBefore is not a date");
}

TEST(SamlElementChecks, CountAttributesAreNonNegativeDecimalIntegers)
{
   // Accepted: plain digits with an optional leading plus, "-0", and values up to INT64_MAX,
   // although the result is unsigned.
   const std::pair<std::string, int64_t> good[] = {
       {"0", 0}, {"+7", 7}, {"-0", 0}, {"42", 42}, {"9223372036854775807", INT64_MAX},
   };
   for (const auto &c : good) {
      std::optional<uint64_t> count;
      ReadCountAttribute(Parse("<R Count='" + c.first + "'/>").root, "Count", count);
      ASSERT_TRUE(count.has_value()) << c.first;
      EXPECT_EQ(*count, static_cast<uint64_t>(c.second)) << c.first;
   }
   // Refused: empty text, surrounding spaces, negatives, exponents, hex, fractions, a lone sign,
   // and INT64_MAX plus one.
   const char *bad[] = {"", " 1", "1 ", "-1", "1e3", "9223372036854775808", "+", "0x10", "1.0"};
   for (const char *value : bad) {
      std::optional<uint64_t> count;
      EXPECT_EQ(Fault([&] {
                   ReadCountAttribute(Parse(std::string("<R Count='") + value + "'/>").root,
                                      "Count", count);
                }),
                "R/@Count is not a non-negative integer.")
          << value;
      // A refused value leaves the optional empty.
      EXPECT_FALSE(count.has_value());
   }
   std::optional<uint64_t> kept = 5;
   // A missing attribute is not a fault and leaves the existing value, here 5, in place.
   ReadCountAttribute(Parse("<R/>").root, "Count", kept);
   EXPECT_EQ(*kept, 5u);
}

TEST(SamlElementChecks, ConstantNamesUseTheirNamespaces)
{
   EXPECT_EQ(kXsiType, QName("http://www.w3.org/2001/XMLSchema-instance", "type"));
   EXPECT_EQ(kKeyInfoConfirmationDataType.namespaceURI, kSamlAssertionNamespace);
   // Only checks that the namespace contains this path fragment.
   EXPECT_NE(kRenewRestrictionType.namespaceURI.find("/names/2009/12/std-ext/SAML2.0"),
             std::string::npos);
   EXPECT_EQ(kDelegationRestrictionType.localName, "DelegationRestrictionType");
}

} // namespace
