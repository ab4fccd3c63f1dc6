// The XML-signature layer: its exceptions, filters and syntax checks.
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

// Declares the ds prefix for the XML-signature namespace; tests paste it inside a start tag so
// that ds: names resolve.
const std::string kDs = " xmlns:ds='http://www.w3.org/2000/09/xmldsig#'";

// Returns the message of a SignatureSyntaxException thrown by check, or "passed" if nothing is
// thrown; any other exception type escapes and fails the test, so a case cannot pass by throwing
// the wrong kind.
template <typename F> std::string Fault(F check)
{
   try {
      check();
   } catch (const SignatureSyntaxException &e) {
      return e.what();
   }
   return "passed";
}

// Children derives a child iterator from the filtered parent iterator, and the loop ends when
// Current returns null, so the result lists the node types in the order the filter lets them
// through.
std::vector<NodeType> Walk(Node *parent, std::shared_ptr<const NodeFilter> filter)
{
   std::vector<NodeType> seen;
   for (NodeIterator it = NodeIterator::Children(NodeIterator(parent, filter)); it.Current();
        it.Next()) {
      seen.push_back(it.Current()->GetNodeType());
   }
   return seen;
}

TEST(SamlXmlSecurity, ExceptionClassesAndCryptoPrefix)
{
   EXPECT_THROW(throw SignatureVerificationException("v"), XmlSecurityException);
   EXPECT_THROW(throw MissingReferentException("m"), XmlSecurityException);
   EXPECT_THROW(throw UnsupportedCanonicalizationException("u"), Saml::Exception);
   bool seenAsSecurity = false;
   // The inner handler catches only XmlSecurityException, so a CryptoException reaches the outer
   // Saml::Exception handler, whose message carries the "Crypto Exception: " prefix;
   // seenAsSecurity staying false shows the inner handler never matched.
   try {
      try {
         throw CryptoException("bad key");
      } catch (const XmlSecurityException &) {
         seenAsSecurity = true;
      }
   } catch (const Saml::Exception &e) {
      EXPECT_STREQ(e.what(), "Crypto Exception: bad key");
   }
   EXPECT_FALSE(seenAsSecurity);
   // Unlike CryptoException, this message is the bare text with no prefix.
   EXPECT_STREQ(SignatureGenerationException("g").what(), "g");
}

TEST(SamlXmlSecurity, FiltersChooseTheChildrenVisited)
{
   NodePtr document = ParseText("<r><!--c-->\n  <a/></r>");
   Node *root = RootOf(document);
   // The comment and the newline-and-spaces text before <a/> are dropped by the skipping filter,
   // while the accept-all filter yields all three in document order.
   EXPECT_EQ(Walk(root, std::make_shared<SkipWsAndCommentsFilter>()),
             (std::vector<NodeType>{ELEMENT_NODE}));
   EXPECT_EQ(Walk(root, std::make_shared<AcceptAllNodesFilter>()),
             (std::vector<NodeType>{COMMENT_NODE, TEXT_NODE, ELEMENT_NODE}));
}

TEST(SamlXmlSecurity, ExcludeFilterRefusesOnlyThatNode)
{
   NodePtr document = ParseText("<r><s/><s/></r>");
   Node *first = RootOf(document)->GetFirstChild();
   Node *twin = first->GetNextSibling();
   auto filter = std::make_shared<ExcludeNodeFilter>(first);
   // The two children have identical markup, yet only the one passed in is refused, so the filter
   // tells nodes apart by identity.
   EXPECT_FALSE(filter->AcceptNode(first));
   EXPECT_TRUE(filter->AcceptNode(twin));
   NodeIterator it = NodeIterator::Children(NodeIterator(RootOf(document), filter));
   EXPECT_EQ(it.Current(), twin);

   // The filter keeps its node alive after the tree is gone.
   ElementNodePtr held = SamlTest::Element("x");
   ExcludeNodeFilter keeper(held.get());
   Node *raw = held.get();
   held.reset();
   EXPECT_FALSE(keeper.AcceptNode(raw));
   EXPECT_EQ(dynamic_cast<ElementNode *>(raw)->GetLocalName(), "x");
}

TEST(SamlXmlSecurity, ElementChecksReportNameAndNamespace)
{
   // Children of r, in order: a ds:SignedInfo, a SignedInfo in the default namespace urn:x, one
   // whose prefix z is never declared, and a text node.
   NodePtr document = ParseText("<r" + kDs + "><ds:SignedInfo/><SignedInfo xmlns='urn:x'/>"
                                "<z:SignedInfo/>t</r>");
   Node *dsig = RootOf(document)->GetFirstChild();
   Node *foreign = dsig->GetNextSibling();
   Node *unbound = foreign->GetNextSibling();
   Node *text = unbound->GetNextSibling();
   EXPECT_TRUE(IsDsigElement(dsig, "SignedInfo"));
   EXPECT_FALSE(IsDsigElement(dsig, "Signature"));
   EXPECT_FALSE(IsDsigElement(foreign, "SignedInfo"));
   EXPECT_TRUE(IsElement(foreign, "SignedInfo", "urn:x"));
   EXPECT_FALSE(IsDsigElement(nullptr, "SignedInfo"));
   EXPECT_FALSE(IsDsigElement(text, "SignedInfo"));

   struct Case {
      Node *node;
      std::string fault;
   } cases[] = {
       {dsig, "passed"},
       {foreign, "Element 'SignedInfo has unexpected namespace: 'urn:x'"},
       {unbound, "Element 'SignedInfo has unexpected namespace: ''"},
       {nullptr, "Expected element 'SignedInfo' not found."},
       {text, "Expected element 'SignedInfo' not found."},
       {RootOf(document), "Expected element 'SignedInfo' not found."},
   };
   // A namespace error is reported only when the local name matches; the undeclared prefix shows
   // up as an empty namespace, and null, the text node and the root r all give the not-found
   // message.
   for (const Case &c : cases) {
      EXPECT_EQ(Fault([&] { ExpectDsigElement(c.node, "SignedInfo"); }), c.fault);
   }
}

TEST(SamlXmlSecurity, AttributeChecks)
{
   // The static keep owns the latest parsed document, so the returned root outlives the lambda;
   // each call frees the previous document, so a root is usable only until the next call.
   auto root = [](const std::string &text) {
      static NodePtr keep;
      keep = ParseText(text);
      return RootOf(keep);
   };
   // Namespace declarations such as xmlns:ds are not counted as attributes; any attribute outside
   // the required and optional lists is refused.
   EXPECT_EQ(Fault([&] { CheckAttributes(root("<m Algorithm='a'" + kDs + "/>"), {"Algorithm"}, {}); }),
             "passed");
   EXPECT_EQ(Fault([&] { CheckAttributes(root("<m Algorithm='a' Id='i'" + kDs + "/>"), {"Algorithm"}, {}); }),
             "Unexpected attributes on element 'm'");
   EXPECT_EQ(Fault([&] { CheckAttributes(root("<m Algorithm='a' Id='i'/>"), {"Algorithm"}, {"Id"}); }),
             "passed");
   // A prefixed ds:Algorithm does not satisfy the unprefixed required name.
   EXPECT_EQ(Fault([&] { CheckAttributes(root("<m" + kDs + " ds:Algorithm='a'/>"), {"Algorithm"}, {}); }),
             "Node 'm is missing required attribute 'Algorithm'");
   EXPECT_EQ(Fault([&] { ExpectNoAttributes(root("<m xmlns='u'/>")); }), "passed");
   EXPECT_EQ(Fault([&] { ExpectNoAttributes(root("<m a='u'/>")); }),
             "Unexpected attributes on element 'm'");
   std::string value = "old";
   // On success the value is written to the output argument; any attribute besides the requested
   // one, such as Type below, is refused.
   EXPECT_EQ(Fault([&] { GetRequiredAttribute(root("<m URI='#x'/>"), "URI", value); }), "passed");
   EXPECT_EQ(value, "#x");
   EXPECT_EQ(Fault([&] { GetRequiredAttribute(root("<m URI='#x' Type='t'/>"), "URI", value); }),
             "Unexpected attributes on element 'm'");
}

TEST(SamlXmlSecurity, ChildAndTextContentChecks)
{
   const std::string textFault =
       "Element 'v' must only have textual content (but has extra children or is empty).";
   struct Case {
      std::string text;
      std::string noChildren;
      std::string content;
   } cases[] = {
       {"<v/>", "passed", textFault},
       {"<v><!--c--> </v>", "passed", textFault},
       {"<v>abc=</v>", "Element 'v' may not have children", "abc="},
       {"<v><![CDATA[abc]]></v>", "Element 'v' may not have children", textFault},
       {"<v>  \n</v>", "passed", textFault},
       {"<v>abc<x/></v>", "Element 'v' may not have children", textFault},
   };
   // With whitespace and comments skipped, blank text or a comment counts as no children but also
   // as no text; CDATA counts as a child yet not as text content, and mixed content fails both
   // checks.
   auto filter = std::make_shared<SkipWsAndCommentsFilter>();
   for (const Case &c : cases) {
      NodePtr document = ParseText(c.text);
      NodeIterator at(RootOf(document), filter);
      EXPECT_EQ(Fault([&] { ExpectNoChildren(at); }), c.noChildren) << c.text;
      TextNodePtr text;
      std::string fault = Fault([&] { ExpectTextContent(at, text); });
      // text is read only after a pass; on a fault the message is compared instead.
      EXPECT_EQ(fault == "passed" ? text->GetText() : fault, c.content) << c.text;
   }
}

TEST(SamlXmlSecurity, CastToElementRefusesOtherKinds)
{
   NodePtr document = ParseText("<r>t</r>");
   // An element comes back unchanged and null stays null, while the document node and the text
   // child both throw TypeMismatchException.
   EXPECT_EQ(CastToElement(RootOf(document)), RootOf(document));
   EXPECT_EQ(CastToElement(nullptr), nullptr);
   EXPECT_THROW(CastToElement(document.get()), Saml::TypeMismatchException);
   EXPECT_THROW(CastToElement(RootOf(document)->GetFirstChild()), Saml::TypeMismatchException);
}

} // namespace
