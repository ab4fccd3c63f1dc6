// The XML tree: linking and ownership, kind checks, namespaces, nil elements,
// serialization and teardown.
#include "saml/tests/TreeHelpers.h"

#include "saml/Exception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Saml::Xml;
using SamlTest::Compact;
using SamlTest::Element;
using SamlTest::Indented;
using SamlTest::ParseText;
using SamlTest::RootOf;
using SamlTest::Text;

namespace
{

// Collects the children from first to last. Elements are named by qualified name, text as '#' plus
// its content, and comments and PIs by kind. It then walks from last to first to check each parent
// pointer and that both walks count the same number of children.
std::vector<std::string> ChildNames(const Node &parent)
{
   std::vector<std::string> names;
   for (Node *child = parent.GetFirstChild(); child; child = child->GetNextSibling()) {
      switch (child->GetNodeType()) {
      case ELEMENT_NODE:
         names.push_back(dynamic_cast<ElementNode *>(child)->GetQualifiedName());
         break;
      case TEXT_NODE:
         names.push_back("#" + dynamic_cast<TextNode *>(child)->GetText());
         break;
      case COMMENT_NODE:
         names.push_back("comment");
         break;
      case PROCESSING_INSTRUCTION_NODE:
         names.push_back("pi");
         break;
      default:
         names.push_back("other");
      }
   }
   // The backward links must tell the same story.
   std::vector<std::string> backward;
   for (Node *child = parent.GetLastChild(); child; child = child->GetPreviousSibling()) {
      EXPECT_EQ(child->GetParent(), &parent);
      // Only the count of the backward walk is compared, so the entries stay empty.
      backward.push_back("");
   }
   EXPECT_EQ(backward.size(), names.size());
   return names;
}

// Returns the refusal message, or "accepted" when the append went through. An accepted append
// really changes the tree.
std::string RefusalOf(Node &parent, Node &child)
{
   try {
      parent.AppendChild(&child);
   } catch (const Saml::InvalidArgumentException &e) {
      return e.what();
   }
   return "accepted";
}

typedef std::vector<std::string> Names;

TEST(SamlXmlTree, AppendInsertAndRemoveKeepBothLinkDirections)
{
   ElementNodePtr root = Element("r");
   ElementNodePtr a = Element("a"), b = Element("b"), c = Element("c"), d = Element("d");
   root->AppendChild(a.get());
   root->AppendChild(c.get());
   root->InsertBefore(b.get(), c.get());
   root->InsertAfter(d.get(), c.get());
   EXPECT_EQ(ChildNames(*root), (Names{"a", "b", "c", "d"}));
   // The node is created from a raw pointer with no handle held, and it must stay alive while it
   // is linked.
   Node *e = Saml::Xml::CreateElement("", "e"); // owned by the tree alone
   // Inserting before the current first child makes e the new first child.
   root->InsertBefore(e, a.get());
   EXPECT_EQ(ChildNames(*root), (Names{"e", "a", "b", "c", "d"}));

   root->RemoveChild(c.get());
   EXPECT_EQ(ChildNames(*root), (Names{"e", "a", "b", "d"}));
   // A removed child is fully unlinked in all three directions, so it can be attached elsewhere.
   EXPECT_EQ(c->GetParent(), nullptr);
   EXPECT_EQ(c->GetNextSibling(), nullptr);
   EXPECT_EQ(c->GetPreviousSibling(), nullptr);
   root->RemoveChild(root->GetFirstChild()); // e had no other owner
   root->RemoveChild(d.get());
   EXPECT_EQ(ChildNames(*root), (Names{"a", "b"}));
   // After the tail d is removed, the last-child link must move back to b.
   EXPECT_EQ(root->GetLastChild(), b.get());
}

TEST(SamlXmlTree, AppendingAnAttachedChildMovesIt)
{
   ElementNodePtr first = Element("p"), second = Element("q");
   ElementNodePtr x = Element("x"), y = Element("y");
   first->AppendChild(x.get());
   first->AppendChild(y.get());
   // Appending x to another parent detaches it from first, so it is never shared between two
   // parents.
   second->AppendChild(x.get());
   EXPECT_EQ(ChildNames(*first), (Names{"y"}));
   EXPECT_EQ(ChildNames(*second), (Names{"x"}));
   // The temporary handle is released at the end of this statement, which leaves z held only by
   // first.
   first->AppendChild(Element("z").get());
   first->AppendChild(y.get()); // to its own parent: moves to the end
   EXPECT_EQ(ChildNames(*first), (Names{"z", "y"}));
}

TEST(SamlXmlTree, MovedNodeWhoseOnlyOwnerWasItsParentSurvives)
{
   ElementNodePtr from = Element("from"), to = Element("to");
   // After this statement the new element's only holder is from.
   from->AppendChild(Element("only").get());
   // The move must keep the node alive across its detach from its sole owner.
   to->AppendChild(from->GetFirstChild());
   EXPECT_EQ(ChildNames(*to), (Names{"only"}));
   EXPECT_EQ(from->GetFirstChild(), nullptr);
}

TEST(SamlXmlTree, RefusesChildKindsWithTheirMessages)
{
   // The document holds a PI before the root, and the root holds a CDATA node whose text is its
   // own child.
   NodePtr document = ParseText("<?pi x?><r><![CDATA[c]]></r>");
   ElementNode *root = RootOf(document);
   Node *cdata = root->GetFirstChild();
   Node *pi = document->GetFirstChild();
   ASSERT_EQ(cdata->GetNodeType(), CDATA_NODE);
   Node *cdataText = cdata->GetFirstChild();
   NodePtr otherDocument = ParseText("<o/>");
   // The parsed document is a temporary. The comment handle alone keeps the comment alive, and it
   // outlives the document.
   NodePtr comment = ParseText("<!--c--><o/>")->GetFirstChild();
   ASSERT_EQ(comment->GetNodeType(), COMMENT_NODE);

   ElementNodePtr element = Element("e");
   TextNodePtr text = Text("t");
   struct Case {
      Node *parent;
      Node *child;
      std::string message;
   } cases[] = {
       {document.get(), otherDocument.get(), "DocumentNode cannot have document node as child"},
       {document.get(), text.get(), "DocumentNode cannot have text node children"},
       {document.get(), cdata, "DocumentNode cannot have CData node children"},
       {document.get(), element.get(), "Document's Root Element Node already set"},
       {document.get(), root, "Document's Root Element Node already set"},
       {element.get(), pi, "Elements cannot have document or PI children."},
       {element.get(), otherDocument.get(), "Elements cannot have document or PI children."},
       {cdata, element.get(), "Cannot add non-text child to CData node."},
       {text.get(), element.get(), "Cannot add child to text node."},
       {comment.get(), text.get(), "Cannot add child to Comment node."},
       {pi, text.get(), "Cannot add child to PI node."},
   };
   // Each refusal must leave the tree untouched, as the checks after the loop confirm.
   for (const Case &c : cases) {
      EXPECT_EQ(RefusalOf(*c.parent, *c.child), c.message);
   }
   // Nothing moved.
   EXPECT_EQ(ChildNames(*document), (Names{"pi", "r"}));
   EXPECT_EQ(cdata->GetFirstChild(), cdataText);
   EXPECT_EQ(pi->GetParent(), document.get());
   // CDATA is the one kind here that accepts a child, as long as the child is text.
   EXPECT_EQ(RefusalOf(*cdata, *Text("more")), "accepted");
}

TEST(SamlXmlTree, SetRootElementTakesTheOldRootsPlace)
{
   // The root sits between a comment and a PI, which shows where a replacement must go.
   NodePtr document = ParseText("<!--c--><r/><?pi x?>");
   Document &doc = dynamic_cast<Document &>(*document);
   EXPECT_EQ(doc.GetRootElement()->GetLocalName(), "r");
   ElementNodePtr replacement = Element("n");
   // The replacement takes the old root's position, between the comment and the PI, not the end.
   doc.SetRootElement(replacement.get());
   EXPECT_EQ(ChildNames(doc), (Names{"comment", "n", "pi"}));
   EXPECT_EQ(doc.GetRootElement(), replacement.get());
   // A null argument removes the root without putting anything in its place.
   doc.SetRootElement(nullptr);
   EXPECT_EQ(ChildNames(doc), (Names{"comment", "pi"}));
   EXPECT_EQ(doc.GetRootElement(), nullptr);
   // Appending an element to a rootless document makes that element the root again.
   doc.AppendChild(replacement.get());
   EXPECT_EQ(doc.GetRootElement(), replacement.get());
}

TEST(SamlXmlTree, QualifiedNamesAndOrderedAttributes)
{
   EXPECT_EQ(Element("ds:Signature")->GetQualifiedName(), "ds:Signature");
   // With the prefix passed separately, the local name excludes it.
   EXPECT_EQ(ElementNodePtr(Saml::Xml::CreateElement("ds", "Signature"))->GetLocalName(), "Signature");
   ElementNodePtr plain = Element("Signature");
   EXPECT_EQ(plain->GetQualifiedName(), "Signature");
   // Elements not made by the parser report -1 for their line and column.
   EXPECT_EQ(plain->GetLineNumber(), -1);
   EXPECT_EQ(plain->GetColumnNumber(), -1);

   AttributeMap none{{"keep", "me"}};
   // GetAttributes leaves the map untouched when the element has no attributes, so old entries
   // survive.
   plain->GetAttributes(none);
   EXPECT_EQ(none.size(), 1u); // untouched for an element without attributes

   ElementNodePtr e = Element("e");
   e->SetAttribute("b", "2");
   e->SetAttribute("a", "1");
   e->SetAttribute("xmlns:z", "urn:z");
   // Setting b a second time replaces its value. The copy and the written form below are ordered
   // by name, not by insertion, and the xmlns:z declaration counts as an ordinary attribute.
   e->SetAttribute("b", "3");
   AttributeMap copy;
   e->GetAttributes(copy);
   EXPECT_EQ(copy, (AttributeMap{{"a", "1"}, {"b", "3"}, {"xmlns:z", "urn:z"}}));
   EXPECT_EQ(Compact(*e), "<e a=\"1\" b=\"3\" xmlns:z=\"urn:z\"/>");

   std::string value = "old";
   // A missing attribute returns false and leaves the out value as it was.
   EXPECT_FALSE(e->GetAttribute("c", value));
   EXPECT_EQ(value, "old");
   // RemoveAttribute reports whether anything was removed: true once, then false, and false on an
   // element that has no attributes.
   EXPECT_TRUE(e->RemoveAttribute("a"));
   EXPECT_FALSE(e->RemoveAttribute("a"));
   EXPECT_FALSE(plain->RemoveAttribute("a"));
}

TEST(SamlXmlTree, NamespacesResolveFromTheNearestDeclaration)
{
   // The child redeclares p, and q is never declared.
   NodePtr document = ParseText("<p:r xmlns:p='urn:a'><p:x xmlns:p='urn:b'/><q:y/></p:r>");
   ElementNode *parent = RootOf(document);
   ElementNode *child = dynamic_cast<ElementNode *>(parent->GetFirstChild());
   ElementNode *undeclared = dynamic_cast<ElementNode *>(child->GetNextSibling());
   std::string uri;
   EXPECT_TRUE(child->LookupNamespaceURI("p", uri));
   EXPECT_EQ(uri, "urn:b");
   EXPECT_TRUE(parent->LookupNamespaceURI("p", uri));
   EXPECT_EQ(uri, "urn:a");
   EXPECT_EQ(child->GetExpandedName(), Saml::QName("urn:b", "x"));
   uri = "kept";
   // An element with an undeclared prefix has no namespace. The lookup fails, leaves the out value
   // alone, and gives an expanded name with an empty URI.
   EXPECT_FALSE(undeclared->GetNamespaceURI(uri));
   EXPECT_EQ(uri, "kept");
   EXPECT_EQ(undeclared->GetExpandedName(), Saml::QName("", "y"));
   // The xml prefix is not resolved by lookup here; only declared prefixes are.
   EXPECT_FALSE(parent->LookupNamespaceURI("xml", uri));
}

TEST(SamlXmlTree, UnprefixedAttributesAreNeverInTheDefaultNamespace)
{
   NodePtr document = ParseText("<e xmlns='urn:d' xmlns:p='urn:p' a='1' p:b='2'/>");
   ElementNode *e = RootOf(document);
   std::string value;
   // The default namespace applies to the element name but not to the unprefixed attribute a,
   // which is found only with an empty URI.
   EXPECT_FALSE(e->GetAttributeNS(Saml::QName("urn:d", "a"), value));
   EXPECT_TRUE(e->GetAttributeNS(Saml::QName("", "a"), value));
   EXPECT_EQ(value, "1");
   EXPECT_TRUE(e->GetAttributeNS(Saml::QName("urn:p", "b"), value));
   EXPECT_EQ(value, "2");
   // The declaration xmlns:p is itself reachable as attribute p in no namespace.
   EXPECT_TRUE(e->GetAttributeNS(Saml::QName("", "p"), value)); // xmlns:p itself
   EXPECT_EQ(value, "urn:p");
   EXPECT_EQ(e->GetExpandedName(), Saml::QName("urn:d", "e"));
}

TEST(SamlXmlTree, ChildElementsByLocalNameAndByNamespace)
{
   // Text and a comment sit among the children; element navigation must skip them.
   NodePtr document = ParseText("<r xmlns:a='urn:a' xmlns:b='urn:b'>text<a:x n='1'/><!--c-->"
                                "<b:x n='2'/><a:x n='3'/></r>");
   ElementNode *root = RootOf(document);
   std::string n;
   ElementNode *first = root->GetFirstChildElement("x");
   ASSERT_TRUE(first);
   first->GetAttribute("n", n);
   EXPECT_EQ(n, "1");
   // Lookup by local name ignores the namespace, so b:x is the next x after a:x.
   first->GetNextSiblingElement("x")->GetAttribute("n", n);
   EXPECT_EQ(n, "2");
   ElementNode *inB = root->GetFirstChildElementNS(Saml::QName("urn:b", "x"));
   ASSERT_TRUE(inB);
   inB->GetAttribute("n", n);
   EXPECT_EQ(n, "2");
   ElementNode *secondA = first->GetNextSiblingElementNS(Saml::QName("urn:a", "x"));
   ASSERT_TRUE(secondA);
   secondA->GetAttribute("n", n);
   EXPECT_EQ(n, "3");
   EXPECT_EQ(root->GetFirstChildElement("y"), nullptr);
   EXPECT_EQ(secondA->GetNextSiblingElementNS(Saml::QName("urn:a", "x")), nullptr);
}

TEST(SamlXmlTree, NilElementsAndSkippingThem)
{
   // Only xsi:nil or xsi:null with the value "1" or "true" counts, and the value is
   // case-sensitive. Either attribute is enough on its own. xsi is undeclared in these documents,
   // just like x, so the x:nil case shows the check goes by the literal prefix.
   const std::pair<std::string, bool> cases[] = {
       {"<e xsi:nil='1'/>", true},       {"<e xsi:null='true'/>", true},
       {"<e xsi:nil='true'/>", true},    {"<e xsi:nil='false'/>", false},
       {"<e xsi:nil='TRUE'/>", false},   {"<e xsi:nil='0' xsi:null='1'/>", true},
       {"<e nil='true'/>", false},       {"<e x:nil='true'/>", false},
   };
   for (const auto &c : cases) {
      EXPECT_EQ(IsNil(RootOf(ParseText(c.first))), c.second) << c.first;
   }
   NodePtr document = ParseText("<r><a xsi:nil='1'/>t<b/><c xsi:null='1'/><d/></r>");
   // a is nil and the text is not an element, so the first non-nil child is b. From b, nil c is
   // skipped to reach d.
   ElementNode *b = GetFirstChildElementSkipNil(RootOf(document));
   ASSERT_TRUE(b);
   EXPECT_EQ(b->GetLocalName(), "b");
   EXPECT_EQ(GetNextSiblingElementSkipNil(b)->GetLocalName(), "d");
   // A null parent yields null.
   EXPECT_EQ(GetFirstChildElementSkipNil(nullptr), nullptr);
}

TEST(SamlXmlTree, CompactWritingEscapesTextAndAttributes)
{
   ElementNodePtr a = Element("a");
   a->SetAttribute("t", "x<y");
   a->AppendChild(Text("1 & 2").get());
   EXPECT_EQ(Compact(*a), "<a t=\"x&lt;y\">1 &amp; 2</a>");
   EXPECT_EQ(Compact(*Element("e")), "<e/>");
   // Control bytes 0x07 and 0x1b become %07 and %1b. Tab and newline pass through, and >, ' and "
   // become entities.
   EXPECT_EQ(Compact(*Text(std::string("a\x07\tb>'\"\x1b\n", 9))),
             "a%07\tb&gt;&apos;&quot;%1b\n");
   // NUL and multi-byte UTF-8 bytes are written unchanged.
   EXPECT_EQ(Compact(*Text(std::string("\0\xc3\xa9", 3))), std::string("\0\xc3\xa9", 3));

   NodePtr document = ParseText("<r><!--gone--><![CDATA[a<b]]></r>");
   // Compact writing drops comments but keeps CDATA verbatim, without escaping its '<'.
   EXPECT_EQ(Compact(*RootOf(document)), "<r><![CDATA[a<b]]></r>");
   // Compact writing of a document node produces nothing.
   EXPECT_EQ(Compact(*document), "");
}

TEST(SamlXmlTree, IndentedWritingBreaksLinesOnlyAfterElementOrComment)
{
   NodePtr document = ParseText("<r><c/><c>x</c></r>");
   // Each child element goes on its own line, indented two spaces per level, and the closing tag
   // returns to the parent's level.
   EXPECT_EQ(Indented(*RootOf(document)), "<r>\n  <c/>\n  <c>x</c>\n</r>");
   NodePtr mixed = ParseText("<r>t<c/></r>");
   // After text no line break is written, but the indent before the next element still is.
   EXPECT_EQ(Indented(*RootOf(mixed)), "<r>t  <c/></r>");
   NodePtr commented = ParseText("<r><!--x--><c/></r>");
   // The comment itself is not written, yet it still leaves the line break and indent that follow
   // it.
   EXPECT_EQ(Indented(*RootOf(commented)), "<r>\n  \n  <c/>\n</r>");
}

TEST(SamlXmlTree, IndentWritesTwoSpacesPerLevelInPieces)
{
   // WriteIndent returns level + 1, so -1 returns 0 and writes nothing. Level 100, for example,
   // must return 101 and write 200 spaces.
   for (int level : {-1, 0, 1, 31, 32, 33, 100}) {
      Saml::StringWriter writer;
      EXPECT_EQ(WriteIndent(writer, level), level + 1);
      EXPECT_EQ(writer.Str(), std::string(level > 0 ? 2 * level : 0, ' ')) << level;
   }
}

TEST(SamlXmlTree, DroppingAWideOrDeepTreeDoesNotRecurse)
{
   NodePtr document = ParseText("<r/>");
   ElementNode *root = RootOf(document);
   // 100000 siblings under one root, and below a 200000-deep chain, test that releasing the
   // document frees everything without running out of stack.
   for (int i = 0; i < 100000; i++) {
      root->AppendChild(Element("c").get());
   }
   ElementNodePtr deep = Element("d");
   Node *inner = deep.get();
   for (int i = 0; i < 200000; i++) {
      // Each per-iteration handle is released at the end of its iteration. The raw pointer inner
      // stays valid because the parent holds the child.
      ElementNodePtr child = Element("d");
      inner->AppendChild(child.get());
      inner = child.get();
   }
   root->AppendChild(deep.get());
   // Once deep is reset, the tree is the chain's only owner, so resetting the document must free
   // all of it.
   deep.reset();
   document.reset();
   SUCCEED();
}

TEST(SamlXmlTree, NodeOutlivesItsTreeWhenHeld)
{
   TextNodePtr kept;
   {
      NodePtr document = ParseText("<r><a>x</a><b/></r>");
      // kept is the only outside handle to the text "x"; the document is dropped when this block
      // ends.
      kept = dynamic_cast<TextNode *>(RootOf(document)->GetFirstChild()->GetFirstChild());
   }
   EXPECT_EQ(kept->GetText(), "x");
   // The surviving node is left detached, with no parent.
   EXPECT_EQ(kept->GetParent(), nullptr);
}

} // namespace
