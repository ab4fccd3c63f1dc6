// Reference parsing, transforms and digest comparison.
#include "saml/xml/security/SignatureReference.h"
#include "saml/tests/DsigHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace Saml::Xml;
using namespace Saml::Xml::Security;
using SamlTest::ParseText;
using SamlTest::RootOf;

namespace
{

// Transform elements shared by the cases below; only their Algorithm attribute differs.
const std::string kEnvelopedTransform =
    std::string("<ds:Transform Algorithm=\"") + SamlTest::kEnveloped + "\"/>";
const std::string kExcTransform =
    std::string("<ds:Transform Algorithm=\"") + SamlTest::kExcC14N + "\"/>";

// A document "doc" holding a signature with one Reference built from parts.
struct ReferenceDoc {
   // Declared before reference, so members are destroyed in reverse order and the reference goes
   // before the tree it points into.
   NodePtr document;
   SignatureReferencePtr reference;
};

// The root carries ID "r1", the body defaults to one item with ID "a1" in namespace urn:p, and the
// signature is the root's last child. The reference is parsed at construction, so malformed parts
// throw from Make itself. The default digest is a placeholder that the probe run expects to fail.
ReferenceDoc Make(const std::string &referenceAttributes, const std::string &transforms,
                  const std::string &digestValue = "AA==",
                  const std::string &body = "<p:item xmlns:p=\"urn:p\" ID=\"a1\">x</p:item>")
{
   ReferenceDoc made;
   made.document = ParseText(
       "<doc xmlns=\"urn:test\" ID=\"r1\">" + body +
       "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>"
       "<ds:Reference " +
       referenceAttributes + ">" + transforms + "<ds:DigestMethod Algorithm=\"" +
       SamlTest::kSha256 + "\"/><ds:DigestValue>" + digestValue +
       "</ds:DigestValue></ds:Reference></ds:SignedInfo></ds:Signature></doc>");
   ElementNode *root = RootOf(made.document);
   // The root is passed as the context in which the reference's URI is resolved; each reference
   // gets its own SignatureContext.
   made.reference = new SignatureReferenceImpl(std::make_shared<SignatureContext>(), root,
                                               SamlTest::FindElement(root, "ds:Reference"));
   return made;
}

std::string Transforms(const std::string &inner)
{
   return "<ds:Transforms>" + inner + "</ds:Transforms>";
}

// Base64 of the SHA-256 of the canonical form the reference should digest.
std::string ExpectedDigest(const ReferenceDoc &doc, Node *apex, bool enveloped,
                           const std::vector<std::string> &prefixes = {})
{
   // Recomputes the expected digest independently of SignatureReferenceImpl. The enveloped case
   // leaves out the ds:Signature subtree, and the other case keeps every node. The result is
   // canonicalised with exclusive C14N and the given prefixes, hashed with SHA-256 and
   // Base64-encoded.
   ElementNode *root = RootOf(doc.document);
   std::shared_ptr<const NodeFilter> filter;
   if (enveloped) {
      filter = std::make_shared<ExcludeNodeFilter>(SamlTest::FindElement(root, "ds:Signature"));
   } else {
      filter = std::make_shared<AcceptAllNodesFilter>();
   }
   Saml::StringWriter out;
   C14NCanonicalizerExclusive(prefixes).Canonicalize(NodeIterator(apex, filter), out);
   return Saml::Base64Encode(SamlTest::Digest(out.Str(), EVP_sha256()));
}

TEST(SamlSignatureReference, DigestsTheCanonicalFormOfItsReferent)
{
   // Each case holds the Reference attributes, its Transforms, the id of the element expected to
   // be digested, whether the signature is excluded, and the expected PrefixList. The second case
   // shows that the order of the enveloped and canonicalization transforms does not change the
   // digest. The last case shows that a comment inside Transform is skipped and that "#default"
   // passes through as a prefix.
   struct Case {
      const char *name;
      std::string attributes;
      std::string transforms;
      std::string apexId; // empty: the root
      bool enveloped;
      std::vector<std::string> prefixes;
   } cases[] = {
       {"whole document, enveloped", "", Transforms(kEnvelopedTransform + kExcTransform), "",
        true, {}},
       {"transforms in the other order", "", Transforms(kExcTransform + kEnvelopedTransform), "",
        true, {}},
       {"one element by ID", "URI=\"#a1\"", Transforms(kExcTransform), "a1", false, {}},
       {"PrefixList after a comment",
        "URI=\"#a1\"",
        Transforms(std::string("<ds:Transform Algorithm=\"") + SamlTest::kExcC14N +
                   "\"><!-- c --><ec:InclusiveNamespaces "
                   "xmlns:ec=\"http://www.w3.org/2001/10/xml-exc-c14n#\" PrefixList=\"ds "
                   "#default\"/></ds:Transform>"),
        "a1", false, {"ds", "#default"}},
   };
   for (const Case &c : cases) {
      ReferenceDoc probe = Make(c.attributes, c.transforms);
      ElementNode *root = RootOf(probe.document);
      // No apex id means the whole document, starting at the root.
      Node *apex = c.apexId.empty() ? root : SamlTest::FindById(root, c.apexId);
      std::string digest = ExpectedDigest(probe, apex, c.enveloped, c.prefixes);
      // The placeholder digest must not verify; this also runs the transforms once without a
      // match.
      EXPECT_FALSE(probe.reference->VerifyDigest()) << c.name;

      // Newlines and indentation around the Base64 text are tolerated.
      ReferenceDoc doc = Make(c.attributes, c.transforms, "\n  " + digest + "\n");
      EXPECT_TRUE(doc.reference->VerifyDigest()) << c.name;
      // The empty URI resolves to the root "doc"; "#a1" resolves to the item.
      EXPECT_EQ(doc.reference->Dereference()->GetLocalName(), apex == root ? "doc" : "item")
          << c.name;

      std::string error;
      Bytes longer = Saml::Base64Decode(digest, error);
      // Appending one byte gives 33 bytes whose first 32 match, so an accepted value must also
      // have the right length.
      longer.push_back(0);
      EXPECT_FALSE(Make(c.attributes, c.transforms, Saml::Base64Encode(longer))
                       .reference->VerifyDigest())
          << c.name;
      // Text that is not Base64 makes VerifyDigest return false rather than throw.
      EXPECT_FALSE(Make(c.attributes, c.transforms, "!!" + digest).reference->VerifyDigest())
          << c.name;
   }
}

TEST(SamlSignatureReference, RecordsItsParts)
{
   // Extra Id and namespace attributes are accepted, unlike Type. The canonicalization method is
   // taken from the transform list.
   ReferenceDoc doc =
       Make("URI=\"#a1\" Id=\"ref\" xmlns:x=\"urn:x\"",
            Transforms(kEnvelopedTransform + kExcTransform));
   EXPECT_EQ(doc.reference->GetUri(), "#a1");
   EXPECT_EQ(doc.reference->GetDigestMethod(), SamlTest::kSha256);
   EXPECT_EQ(doc.reference->GetCanonicalizationMethod(), SamlTest::kExcC14N);
   EXPECT_TRUE(doc.reference->IsEnveloped());
   EXPECT_EQ(doc.reference->GetElement()->GetLocalName(), "Reference");
   ReferenceDoc plain = Make("", "");
   EXPECT_EQ(plain.reference->GetUri(), "");
   EXPECT_FALSE(plain.reference->IsEnveloped());
   // With no transforms there is no canonicalization method, and the empty string reports it.
   EXPECT_EQ(plain.reference->GetCanonicalizationMethod(), "");
}

TEST(SamlSignatureReference, RefusesMalformedReferencesAtParse)
{
   const std::string inclusive = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
   struct Case {
      const char *name;
      std::string attributes, transforms, digestValue;
      std::string message;
   } cases[] = {
       {"unknown transform", "",
        Transforms("<ds:Transform Algorithm=\"" + inclusive + "\"/>"), "AA==",
        "Unsupported transformation algorithm: " + inclusive},
       {"InclusiveNamespaces without PrefixList", "",
        Transforms(std::string("<ds:Transform Algorithm=\"") + SamlTest::kExcC14N +
                   "\"><ec:InclusiveNamespaces "
                   "xmlns:ec=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/></ds:Transform>"),
        "AA==", "Element 'InclusiveNamespaces' must have at least one attribute: 'PrefixList'"},
       {"empty Transforms", "", "<ds:Transforms/>", "AA==",
        "Expected element 'Transform' not found."},
       {"empty DigestValue", "", Transforms(kExcTransform), "", "Element 'DigestValue' "},
       {"Type attribute", "Type=\"urn:t\"", Transforms(kExcTransform), "AA==",
        "Unexpected attributes on element 'Reference'"},
   };
   // Each case is matched on a part of the message only; for the empty DigestValue only the
   // message prefix is fixed.
   for (const Case &c : cases) {
      try {
         Make(c.attributes, c.transforms, c.digestValue);
         ADD_FAILURE() << c.name;
      } catch (const SignatureSyntaxException &e) {
         EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
             << c.name << ": " << e.what();
      }
   }
}

// Parsing succeeds without an exclusive C14N transform, but VerifyDigest then throws, naming an
// empty method.
TEST(SamlSignatureReference, DigestChecksNeedACanonicalizationTransform)
{
   for (const std::string &transforms : {Transforms(kEnvelopedTransform), std::string()}) {
      ReferenceDoc doc = Make("", transforms);
      try {
         doc.reference->VerifyDigest();
         ADD_FAILURE() << transforms;
      } catch (const UnsupportedCanonicalizationException &e) {
         EXPECT_STREQ(e.what(), "The following canonicalization method is unsupported: ");
      }
   }
}

TEST(SamlSignatureReference, DereferenceNeedsExactlyOneReferent)
{
   ReferenceDoc missing = Make("URI=\"#gone\"", Transforms(kExcTransform));
   try {
      missing.reference->Dereference();
      ADD_FAILURE();
   } catch (const MissingReferentException &e) {
      // The message quotes the URI as written, '#' included.
      EXPECT_STREQ(e.what(), "The URI could not be resolved: #gone");
   }
   ReferenceDoc twice = Make("URI=\"#a1\"", Transforms(kExcTransform), "AA==",
                             "<item ID=\"a1\"/><item Id=\"a1\"/>");
   // Two carriers of "a1" make VerifyDigest throw rather than return false.
   EXPECT_THROW(twice.reference->VerifyDigest(), DuplicateURIException);
}

TEST(SamlSignatureReference, UpdateDigestWritesWhatVerifyDigestAccepts)
{
   ReferenceDoc doc = Make("", Transforms(kEnvelopedTransform + kExcTransform));
   // UpdateDigest stores the computed value in the tree; VerifyDigest must then accept it.
   doc.reference->UpdateDigest();
   EXPECT_TRUE(doc.reference->VerifyDigest());
}

} // namespace
