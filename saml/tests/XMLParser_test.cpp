// The expat-based parser: the tree it builds, its limits, its refusal of
// entity declarations, and its failures.
#include "saml/tests/TreeHelpers.h"

#include <gtest/gtest.h>

#include <string>

using namespace Saml::Xml;
using SamlTest::Compact;
using SamlTest::ParseText;
using SamlTest::RootOf;

namespace
{

// Builds a parser around a fresh tree-building handler with the given byte, node and depth limits;
// LimitsApplyOnlyInSecureMode shows they are enforced only when Parse gets secure = true.
XMLParserPtr LimitedParser(int64_t bytes, int64_t nodes, int64_t depth)
{
   return CreateXMLParser(CreateXMLDocHandler(bytes, nodes, depth));
}

// Answers true only when Parse returns normally and leaves a document; an XMLParseException
// becomes false, while any other exception still propagates to the caller.
bool Parses(XMLParser &parser, const std::string &text, bool secure)
{
   NodePtr document;
   try {
      parser.Parse(text, secure, document);
   } catch (const XMLParseException &) {
      return false;
   }
   return document != nullptr;
}

// Concatenates count copies of piece; a count of zero or below gives the empty string.
std::string Repeat(const std::string &piece, int count)
{
   std::string text;
   for (int i = 0; i < count; i++) {
      text += piece;
   }
   return text;
}

TEST(SamlXmlParser, EmptyElementBecomesTheRootOnLineOne)
{
   NodePtr document = ParseText("<Assertion/>");
   ASSERT_EQ(document->GetNodeType(), DOCUMENT_NODE);
   ElementNode *root = RootOf(document);
   ASSERT_TRUE(root);
   EXPECT_EQ(root->GetLocalName(), "Assertion");
   EXPECT_EQ(root->GetPrefix(), "");
   EXPECT_EQ(root->GetFirstChild(), nullptr);
   AttributeMap attributes;
   root->GetAttributes(attributes);
   EXPECT_TRUE(attributes.empty());
   // Line numbers count from 1, and the root's parent is the document node itself, not null.
   EXPECT_EQ(root->GetLineNumber(), 1);
   EXPECT_EQ(root->GetParent(), document.get());
}

TEST(SamlXmlParser, NamesKeepPrefixesAndAttributesAsWritten)
{
   // The namespace declaration stays an ordinary attribute, and single and double quotes read
   // alike.
   NodePtr document = ParseText("<p:a xmlns:p='urn:p' p:x='1' y=\"2\">\n  <b/>\n</p:a>");
   ElementNode *root = RootOf(document);
   EXPECT_EQ(root->GetPrefix(), "p");
   EXPECT_EQ(root->GetLocalName(), "a");
   AttributeMap attributes;
   root->GetAttributes(attributes);
   // The map orders names by bytes, so p:x sorts before xmlns:p, which sorts before y.
   EXPECT_EQ(attributes, (AttributeMap{{"p:x", "1"}, {"xmlns:p", "urn:p"}, {"y", "2"}}));
   ElementNode *b = root->GetFirstChildElement("b");
   ASSERT_TRUE(b);
   EXPECT_EQ(b->GetPrefix(), "");
   // After the newline b starts behind two spaces, so column 2 means columns count from 0 while
   // lines count from 1.
   EXPECT_EQ(b->GetLineNumber(), 2);
   EXPECT_EQ(b->GetColumnNumber(), 2);
}

TEST(SamlXmlParser, CharacterDataAcrossReferencesAndLinesIsOneTextNode)
{
   // The entity, the character reference and the newline split this text into several pieces as it
   // is read, yet the tree holds one text node whose text is the decoded whole.
   NodePtr document = ParseText("<a>a &amp; b\nc&#65;d</a>");
   Node *text = RootOf(document)->GetFirstChild();
   ASSERT_EQ(text->GetNodeType(), TEXT_NODE);
   EXPECT_EQ(dynamic_cast<TextNode *>(text)->GetText(), "a & b\ncAd");
   EXPECT_EQ(text->GetNextSibling(), nullptr);
}

TEST(SamlXmlParser, TextLongerThanOneReadChunkStaysWhole)
{
   // 30000 bytes, more than one piece of input, must still come back as a single text node.
   std::string body = Repeat("0123456789", 3000);
   NodePtr document = ParseText("<a>" + body + "</a>");
   Node *text = RootOf(document)->GetFirstChild();
   EXPECT_EQ(dynamic_cast<TextNode *>(text)->GetText(), body);
   EXPECT_EQ(text->GetNextSibling(), nullptr);
}

TEST(SamlXmlParser, CommentsInstructionsAndCDataFindTheirPlaces)
{
   // Comments and instructions before and after the root become document children, in document
   // order, around the root element.
   NodePtr document = ParseText("<!--before--><?target data?><r><!--in--><![CDATA[x<y]]></r>"
                                "<?after?>");
   Node *comment = document->GetFirstChild();
   ASSERT_EQ(comment->GetNodeType(), COMMENT_NODE);
   EXPECT_EQ(dynamic_cast<CommentNode *>(comment)->GetText(), "before");
   Node *pi = comment->GetNextSibling();
   ASSERT_EQ(pi->GetNodeType(), PROCESSING_INSTRUCTION_NODE);
   EXPECT_EQ(dynamic_cast<ProcessingInstructionNode *>(pi)->GetTarget(), "target");
   EXPECT_EQ(dynamic_cast<ProcessingInstructionNode *>(pi)->GetData(), "data");
   ASSERT_EQ(pi->GetNextSibling(), RootOf(document));
   ASSERT_EQ(RootOf(document)->GetNextSibling()->GetNodeType(), PROCESSING_INSTRUCTION_NODE);

   // Inside r the CDATA section is its own node, whose only child is a text node holding the raw,
   // unescaped x<y.
   Node *inner = RootOf(document)->GetFirstChild();
   ASSERT_EQ(inner->GetNodeType(), COMMENT_NODE);
   Node *cdata = inner->GetNextSibling();
   ASSERT_EQ(cdata->GetNodeType(), CDATA_NODE);
   Node *cdataText = cdata->GetFirstChild();
   ASSERT_EQ(cdataText->GetNodeType(), TEXT_NODE);
   EXPECT_EQ(dynamic_cast<TextNode *>(cdataText)->GetText(), "x<y");
   EXPECT_EQ(cdataText->GetNextSibling(), nullptr);
}

TEST(SamlXmlParser, InstructionInsideAnElementFailsTheParse)
{
   // Elements refuse processing-instruction children in ElementNodeImpl::CheckNewChild, and the
   // parse fails with XMLParseException.
   EXPECT_THROW(ParseText("<r><?pi data?></r>"), XMLParseException);
}

TEST(SamlXmlParser, XmlDeclarationSetsVersionAndEncoding)
{
   NodePtr declared = ParseText("<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>");
   EXPECT_EQ(dynamic_cast<Document &>(*declared).GetVersion(), "1.0");
   EXPECT_EQ(dynamic_cast<Document &>(*declared).GetEncoding(), "UTF-8");
   // Without an XML declaration both values stay empty.
   NodePtr bare = ParseText("<r/>");
   EXPECT_EQ(dynamic_cast<Document &>(*bare).GetVersion(), "");
   EXPECT_EQ(dynamic_cast<Document &>(*bare).GetEncoding(), "");
}

TEST(SamlXmlParser, EntityDeclarationsAreRefusedInEveryMode)
{
   const std::string declared = "<!DOCTYPE r [<!ENTITY e 'expanded'>]><r>&e;</r>";
   // Entities chained three deep: a holds 10 characters, b ten references to a, c ten references
   // to b, so &c; would expand to 1000 characters.
   const std::string laughs =
       "<!DOCTYPE r [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>"
       "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'>]><r>&c;</r>";
   const std::string parameter = "<!DOCTYPE r [<!ENTITY % p 'x'>]><r/>";
   const std::string unparsed =
       "<!DOCTYPE r [<!NOTATION n SYSTEM 'n'><!ENTITY u SYSTEM 'u' NDATA n>]><r/>";
   // Limits are generous, so only the entity declarations can make these documents fail.
   XMLParserPtr parser = LimitedParser(1 << 30, 1 << 21, 8192);
   for (const std::string &text : {declared, laughs, parameter, unparsed}) {
      EXPECT_FALSE(Parses(*parser, text, false)) << text;
      EXPECT_FALSE(Parses(*parser, text, true)) << text;
   }
   // A document type without entity declarations is still fine.
   EXPECT_TRUE(Parses(*parser, "<!DOCTYPE r><r>&amp;</r>", false));
}

TEST(SamlXmlParser, LimitsApplyOnlyInSecureMode)
{
   // Budget of 100 bytes, 10 nodes and depth 3; each case below sits one step inside or outside an
   // edge.
   XMLParserPtr parser = LimitedParser(100, 10, 3);
   struct Case {
      std::string text;
      bool securePasses;
   } cases[] = {
       {"<r>" + Repeat("<c/>", 9) + "</r>", true},
       {"<r>" + Repeat("<c/>", 10) + "</r>", false},
       {"<a><b><c><d/></c></b></a>", true},
       {"<a><b><c><d><e/></d></c></b></a>", false},
       {"<a><b><c><d>t</d></c></b></a>", false},
       {"<a>" + std::string(99, 'x') + "</a>", true},
       {"<a>" + std::string(100, 'x') + "</a>", false},
       {"<a>" + std::string(50, 'x') + "<!--c-->" + std::string(49, 'x') + "</a>", false},
       {"<a n='" + std::string(98, 'v') + "'/>", true},
       {"<a n='" + std::string(99, 'v') + "'/>", false},
   };
   // Traced edges: r with 9 children is 10 nodes and passes, with 10 it is 11 and fails; four
   // nested elements pass, a fifth or a text child of the fourth fails; 99 text bytes pass, 100
   // fail, and 50 plus 49 split by a comment fail too; a 98-byte attribute value passes, 99 fails.
   for (const Case &c : cases) {
      EXPECT_EQ(Parses(*parser, c.text, true), c.securePasses) << c.text;
      // Without secure mode every case parses, whatever the limits.
      EXPECT_TRUE(Parses(*parser, c.text, false)) << c.text;
   }
}

TEST(SamlXmlParser, MalformedTextReportsTheLineAndKeepsTheOldDocument)
{
   XMLParserPtr parser = LimitedParser(1 << 30, 1 << 21, 8192);
   NodePtr document;
   // The overload without the secure flag; this first success fills document.
   parser->Parse("<kept/>", document);
   NodePtr before = document;
   try {
      parser->Parse("<a>\n<b>\n</a>", document);
      FAIL() << "parsed";
   } catch (const XMLParseException &e) {
      EXPECT_EQ(e.GetLineNumber(), 3);
      EXPECT_STRNE(e.what(), "");
   }
   // A failed parse leaves the output pointer on the earlier document.
   EXPECT_EQ(document, before);
   // Empty input, an unclosed or mismatched tag, two roots, bare text, a repeated attribute and an
   // undeclared entity each must fail.
   const char *malformed[] = {"", "<a>", "<a></b>", "<a/><b/>", "text", "<a x='1' x='2'/>",
                              "<a>&undefined;</a>"};
   for (const char *text : malformed) {
      EXPECT_THROW(parser->Parse(text, document), XMLParseException) << text;
   }
   EXPECT_EQ(document, before);
}

TEST(SamlXmlParser, OneParserGivesIndependentDocumentsInSequence)
{
   XMLParserPtr parser = LimitedParser(100, 10, 3);
   NodePtr first, second, failed;
   parser->Parse("<one/>", true, first);
   // Twenty children exceed the node limit of 10 in secure mode.
   EXPECT_THROW(parser->Parse("<r>" + Repeat("<c/>", 20) + "</r>", true, failed),
                XMLParseException);
   parser->Parse(std::string("<two>x</two>"), second);
   // Each parse gives a separate document, and the refused one in between does not leak into the
   // next result.
   EXPECT_NE(first, second);
   EXPECT_EQ(RootOf(first)->GetLocalName(), "one");
   EXPECT_EQ(RootOf(second)->GetLocalName(), "two");
   EXPECT_EQ(Compact(*RootOf(second)), "<two>x</two>");
   // The failed call never assigned its output, so failed stays null.
   EXPECT_FALSE(failed);
}

TEST(SamlXmlParser, ReadsFromAReaderAndSwapsHandlers)
{
   XMLParserPtr parser = LimitedParser(1 << 30, 1 << 21, 8192);
   Saml::StringReader reader("<r a='1'><c/></r>");
   NodePtr document;
   // The Reader overload yields the same tree as a string would; Compact writes attribute values
   // in double quotes.
   parser->Parse(reader, document);
   EXPECT_EQ(Compact(*RootOf(document)), "<r a=\"1\"><c/></r>");

   // Node limit 1: r alone passes, r with a child c exceeds it.
   XMLHandlerPtr strict(CreateXMLDocHandler(100, 1, 3));
   // After SetHandler later parses build through strict instead of the handler the parser was
   // created with.
   parser->SetHandler(strict.get());
   EXPECT_EQ(parser->GetHandler(), strict.get());
   EXPECT_FALSE(Parses(*parser, "<r><c/></r>", true));
   EXPECT_TRUE(Parses(*parser, "<r/>", true));
}

TEST(SamlXmlParser, DeeplyNestedTextParsesAndFrees)
{
   const int depth = 100000;
   // 100000 nested elements; dropping document at the end goes through the pending-release loop in
   // Node.cpp, so teardown does not recurse once per level.
   NodePtr document = ParseText(Repeat("<a>", depth) + Repeat("</a>", depth));
   int seen = 0;
   for (Node *node = RootOf(document); node; node = node->GetFirstChild()) {
      seen++;
   }
   EXPECT_EQ(seen, depth);
}

} // namespace
