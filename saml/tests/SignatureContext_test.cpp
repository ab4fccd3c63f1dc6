// Algorithm identifiers, OpenSSL digests and RSA, and reference URI resolution.
#include "saml/xml/security/SignatureContext.h"
#include "saml/tests/DsigHelpers.h"

#include <gtest/gtest.h>

#include <string>

using namespace Saml::Xml;
using namespace Saml::Xml::Security;
using SamlTest::ParseText;
using SamlTest::RootOf;

namespace
{

const std::string kW3 = "http://www.w3.org";

// Every accepted digest identifier must give an output of the expected length that also equals a
// digest of "abc" computed directly with the named OpenSSL digest. Three different sha384
// identifiers all map to EVP_sha384.
TEST(SamlSignatureContext, DigestIdentifiersGiveTheirDigestSizes)
{
   // One row per identifier: the path after the common prefix, the expected output length in
   // bytes, and the OpenSSL digest that computes the reference value.
   struct Case {
      std::string path;
      size_t size;
      const EVP_MD *md;
   } cases[] = {
       {"/2000/09/xmldsig#sha1", 20, EVP_sha1()},
       {"/2001/04/xmlenc#sha256", 32, EVP_sha256()},
       {"/2001/04/xmlenc#sha384", 48, EVP_sha384()},
       {"/2001/04/xmldsig-more#sha384", 48, EVP_sha384()},
       {"/2000/09/xmldsig#sha384", 48, EVP_sha384()},
       {"/2001/04/xmlenc#sha512", 64, EVP_sha512()},
   };
   SignatureContext context;
   for (const Case &c : cases) {
      // The buffer starts as three 0xff bytes, so matching sizes and contents afterwards show that
      // CalcHash replaces the buffer rather than appending to it or writing only part of it.
      Bytes out(3, 0xff);
      context.CreateHashAlgorithm(kW3 + c.path)->CalcHash("abc", 3, out);
      EXPECT_EQ(out.size(), c.size) << c.path;
      // Comparing with an independently computed digest means the output must be right, not merely
      // the right length.
      EXPECT_EQ(out, SamlTest::Digest("abc", c.md)) << c.path;
   }
}

// Lookup is an exact string match. These are refused: sha224 under both namespaces, sha256 under
// the 2000/09 namespace (where only sha1 and sha384 are accepted), md5, an upper-case namespace, a
// trailing space, and the empty string.
TEST(SamlSignatureContext, RefusesDigestIdentifiersOutsideTheTable)
{
   const std::string refused[] = {
       kW3 + "/2001/04/xmldsig-more#sha224",
       kW3 + "/2009/xmldsig11#sha224",
       kW3 + "/2000/09/xmldsig#sha256",
       kW3 + "/2001/04/xmldsig-more#md5",
       kW3 + "/2001/04/XMLENC#sha256",
       kW3 + "/2001/04/xmlenc#sha256 ",
       "",
   };
   SignatureContext context;
   for (const std::string &identifier : refused) {
      try {
         context.CreateHashAlgorithm(identifier);
         // Reached only when no exception was thrown. ADD_FAILURE records the failure without
         // leaving the loop, so the remaining identifiers are still checked.
         ADD_FAILURE() << identifier;
      } catch (const UnsupportedHashAlgorithmException &e) {
         // The message ends with the identifier exactly as given, so for the empty identifier it
         // ends in ": ".
         EXPECT_EQ(std::string(e.what()),
                   "The following hash algorithm is unsupported: " + identifier);
      }
   }
}

// DSA, ECDSA, HMAC and RSA-MD5 are refused by both the verify and the sign factory. A valid public
// key is passed, so the refusal comes from the identifier alone.
TEST(SamlSignatureContext, RefusesSignatureIdentifiersOutsideTheTable)
{
   const std::string refused[] = {
       kW3 + "/2000/09/xmldsig#dsa-sha1",
       kW3 + "/2001/04/xmldsig-more#ecdsa-sha256",
       kW3 + "/2000/09/xmldsig#hmac-sha1",
       kW3 + "/2001/04/xmldsig-more#rsa-md5",
   };
   SignatureContext context;
   auto key = SamlTest::Shared(SamlTest::Key(0).publicDer);
   for (const std::string &identifier : refused) {
      try {
         context.CreateVerifyAlgorithm(identifier, key);
         ADD_FAILURE() << identifier;
      } catch (const UnsupportedSignAlgorithmException &e) {
         EXPECT_EQ(std::string(e.what()),
                   "The signature algorithm is not supported: " + identifier);
      }
      // The sign factory is handed a public key here. It must still raise the algorithm exception,
      // which shows the identifier is refused whatever key comes with it.
      EXPECT_THROW(context.CreateSignAlgorithm(identifier, key), UnsupportedSignAlgorithmException);
   }
}

TEST(SamlSignatureContext, OnlyExclusiveCanonicalizationWithoutCommentsIsKnown)
{
   SignatureContext context;
   // Two lookups of the same method compare equal, so repeated calls give back the same
   // canonicalizer.
   EXPECT_EQ(context.GetCanonicalizer(kExclusiveC14NAlgorithm),
             context.GetCanonicalizer(kExclusiveC14NAlgorithm));
   EXPECT_TRUE(context.CreateCanonicalizer(kExclusiveC14NAlgorithm, "ds saml"));
   const std::string refused[] = {
       kW3 + "/TR/2001/REC-xml-c14n-20010315",
       kW3 + "/2001/10/xml-exc-c14n#WithComments",
       "",
   };
   for (const std::string &identifier : refused) {
      try {
         context.GetCanonicalizer(identifier);
         ADD_FAILURE() << identifier;
      } catch (const UnsupportedCanonicalizationException &e) {
         EXPECT_EQ(std::string(e.what()),
                   "The following canonicalization method is unsupported: " + identifier);
      }
      try {
         // The parameterised factory adds " with parameter: " and the parameter to the message, so
         // it can be told apart from the plain lookup.
         context.CreateCanonicalizer(identifier, "ds");
         ADD_FAILURE() << identifier;
      } catch (const UnsupportedCanonicalizationException &e) {
         EXPECT_EQ(std::string(e.what()), "The following canonicalization method is unsupported: " +
                                              identifier + " with parameter: ds");
      }
   }
   // The one known method is refused when its parameter string is empty, so an empty parameter is
   // an error rather than a default.
   EXPECT_THROW(context.CreateCanonicalizer(kExclusiveC14NAlgorithm, ""),
                UnsupportedCanonicalizationException);
}

// For each RSA method, a signature must verify against its own message and the matching public
// key. It must fail for a different message and for another key's public half.
TEST(SamlSignatureContext, RsaSignaturesVerifyOnlyForTheirMessageAndKey)
{
   SignatureContext context;
   const SamlTest::TestKey &key = SamlTest::Key(0);
   const std::string message = "signed octets";
   for (const char *method : {"http://www.w3.org/2000/09/xmldsig#rsa-sha1",
                              "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256",
                              "http://www.w3.org/2001/04/xmldsig-more#rsa-sha384",
                              "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512"}) {
      Bytes signature;
      context.CreateSignAlgorithm(method, SamlTest::Shared(key.privateDer))
          ->Sign(message.data(), message.size(), signature);
      auto verify = context.CreateVerifyAlgorithm(method, SamlTest::Shared(key.publicDer));
      EXPECT_TRUE(verify->Verify(message.data(), message.size(), signature)) << method;
      // "other" is five bytes long; the length passed must match it.
      EXPECT_FALSE(verify->Verify("other", 5, signature)) << method;
      auto wrongKey =
          context.CreateVerifyAlgorithm(method, SamlTest::Shared(SamlTest::Key(1).publicDer));
      EXPECT_FALSE(wrongKey->Verify(message.data(), message.size(), signature)) << method;
   }
   // Made by OpenSSL's own signer, so the two sides do not share a mistake.
   Bytes independent = SamlTest::RsaSign(message, key, EVP_sha256());
   // The signature comes from the test helper rather than from CreateSignAlgorithm, so this checks
   // that the verifier accepts a signature it did not produce itself.
   EXPECT_TRUE(context.CreateVerifyAlgorithm(SamlTest::kRsaSha256, SamlTest::Shared(key.publicDer))
                   ->Verify(message.data(), message.size(), independent));
}

// The bad keys are three random bytes, an empty buffer, and a valid public key with one extra zero
// byte. The last one shows the whole buffer must parse. Both the factory call and Verify sit
// inside the try, so the test passes whichever of them reports the bad key.
TEST(SamlSignatureContext, MalformedKeysRaiseCryptoExceptions)
{
   SignatureContext context;
   Bytes trailing = SamlTest::Key(0).publicDer;
   trailing.push_back(0);
   for (const Bytes &bad : {Bytes{1, 2, 3}, Bytes{}, trailing}) {
      try {
         context.CreateVerifyAlgorithm(SamlTest::kRsaSha256, SamlTest::Shared(bad))
             ->Verify("x", 1, Bytes(256));
         ADD_FAILURE();
      } catch (const CryptoException &e) {
         EXPECT_STREQ(e.what(),
                      "Crypto Exception: Invalid or unsupported format of the public key");
      }
   }
   Bytes out;
   try {
      // A two-byte private key must fail with its own message, different from the public-key
      // message.
      context.CreateSignAlgorithm(SamlTest::kRsaSha256, SamlTest::Shared(Bytes{1, 2}))
          ->Sign("x", 1, out);
      ADD_FAILURE();
   } catch (const CryptoException &e) {
      EXPECT_STREQ(e.what(), "Crypto Exception: Invalid or unsupported private key");
   }
}

// GetMessageDigest maps numeric ids to OpenSSL digests. An id outside the accepted set raises
// InvalidArgumentException whose message includes the number, for example "Invalid algorithm id:
// 5".
TEST(SamlSignatureContext, MessageDigestsByNumber)
{
   EXPECT_EQ(GetMessageDigest(Saml::Xml::Security::SHA1), EVP_sha1());
   EXPECT_EQ(GetMessageDigest(Saml::Xml::Security::SHA224), EVP_sha224());
   EXPECT_EQ(GetMessageDigest(Saml::Xml::Security::SHA512), EVP_sha512());
   try {
      GetMessageDigest(5);
      ADD_FAILURE();
   } catch (const Saml::InvalidArgumentException &e) {
      EXPECT_STREQ(e.what(), "Invalid algorithm id: 5");
   }
}

struct ResolveCase {
   std::string document;
   std::string uri;
   // Compared against GetLocalName of the result, so an empty string stands for a null result.
   std::string expected; // local name of the found element, empty for none
};

// ID, Id, id, a prefixed Id and xml:id all count as carriers, and the root can be the match. Names
// that only start with ID or contain it do not count. A URI without '#', a bare "#" and an unknown
// id find nothing. The empty URI yields the root. Elements under an xsi:nil element are not
// searched.
TEST(SamlUriResolver, FindsTheSingleCarrierOfAnId)
{
   const std::string nil = "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" ";
   const ResolveCase cases[] = {
       {"<r><a ID=\"abc\"/></r>", "#abc", "a"},
       {"<r><x><b Id=\"abc\"/></x></r>", "#abc", "b"},
       {"<r><c id=\"abc\"/></r>", "#abc", "c"},
       {"<r xmlns:p=\"urn:p\"><d p:Id=\"abc\"/></r>", "#abc", "d"},
       {"<r><e xml:id=\"abc\"/></r>", "#abc", "e"},
       {"<r ID=\"abc\"><a/></r>", "#abc", "r"},
       {"<r><a identifier=\"abc\" ID2=\"abc\" ID=\"other\"/></r>", "#abc", ""},
       {"<r><a ID=\"abc\"/></r>", "abc", ""},
       {"<r><a ID=\"abc\"/></r>", "#abd", ""},
       {"<r><a ID=\"abc\"/></r>", "#", ""},
       {"<r><a ID=\"abc\"/></r>", "", "r"},
       {"<r " + nil + "><n xsi:nil=\"true\"><a ID=\"abc\"/></n></r>", "#abc", ""},
   };
   UniqueURIResolver resolver;
   for (const ResolveCase &c : cases) {
      NodePtr document = ParseText(c.document);
      // found starts as a non-null sentinel, so a miss must be reported by Resolve setting it to
      // null, not by leaving the variable alone.
      ElementNode *found = reinterpret_cast<ElementNode *>(1);
      resolver.Resolve(RootOf(document), c.uri, found);
      EXPECT_EQ(found ? found->GetLocalName() : std::string(), c.expected)
          << c.document << " " << c.uri;
   }
}

// Duplicates count across the spellings ID, Id and id, between the root and a descendant, between
// nested elements, and below a nil element in either document order. The message names the id
// without its '#'.
TEST(SamlUriResolver, DuplicateIdsAreRefusedWhereverTheySit)
{
   const std::string nil = "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" ";
   const std::string documents[] = {
       "<r><a ID=\"abc\"/><b Id=\"abc\"/></r>",
       "<r ID=\"abc\"><a id=\"abc\"/></r>",
       "<r><a ID=\"abc\"><b ID=\"abc\"/></a></r>",
       // A twin hidden below a nil element would otherwise go unnoticed.
       "<r " + nil + "><a ID=\"abc\"/><n xsi:nil=\"true\"><b ID=\"abc\"/></n></r>",
       "<r " + nil + "><n xsi:nil=\"1\"><b ID=\"abc\"/></n><a ID=\"abc\"/></r>",
   };
   UniqueURIResolver resolver;
   for (const std::string &text : documents) {
      NodePtr document = ParseText(text);
      ElementNode *found = nullptr;
      try {
         resolver.Resolve(RootOf(document), "#abc", found);
         ADD_FAILURE() << text;
      } catch (const DuplicateURIException &e) {
         EXPECT_STREQ(e.what(), "Duplicate URI found: abc") << text;
      }
   }
}

// A non-element context (the document node) and a null context both yield null rather than
// throwing. found is preset to the root each time, so the reset is visible.
TEST(SamlUriResolver, NonElementContextsResolveToNothing)
{
   NodePtr document = ParseText("<r ID=\"abc\"/>");
   UniqueURIResolver resolver;
   ElementNode *found = RootOf(document);
   resolver.Resolve(document.get(), "", found);
   EXPECT_EQ(found, nullptr);
   found = RootOf(document);
   resolver.Resolve(nullptr, "#abc", found);
   EXPECT_EQ(found, nullptr);
}

// The target sits 100000 levels deep. A descent that uses one stack frame per level would risk
// overflowing the stack, yet the resolver must still find the leaf.
TEST(SamlUriResolver, DeepTreesDoNotExhaustTheStack)
{
   std::string text;
   const int depth = 100000;
   for (int i = 0; i < depth; ++i) {
      text += "<e>";
   }
   text += "<t ID=\"deep\"/>";
   for (int i = 0; i < depth; ++i) {
      text += "</e>";
   }
   NodePtr document = ParseText(text);
   ElementNode *found = nullptr;
   UniqueURIResolver().Resolve(RootOf(document), "#deep", found);
   ASSERT_TRUE(found);
   EXPECT_EQ(found->GetLocalName(), "t");
}

} // namespace
