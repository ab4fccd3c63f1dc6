// X.509 key information and the trust-set resolver.
#include "saml/xml/security/KeyInfo.h"
#include "saml/xml/security/SyntaxChecks.h"
#include "saml/tests/DsigHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Saml::Xml;
using namespace Saml::Xml::Security;
using SamlTest::Certificate;
using SamlTest::Key;
using SamlTest::ParseText;
using SamlTest::RootOf;

namespace
{

// Declaration that binds the ds prefix. It is spliced into every KeyInfo start tag built here so
// that ds: names resolve.
const std::string kDs = "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"";

// Wraps each DER certificate in a shared handle and keeps the given order, which is the form the
// resolver and X509KeyInfo take.
CertificateList Shared(const std::vector<Bytes> &certificates)
{
   CertificateList list;
   for (const Bytes &der : certificates) {
      list.push_back(SamlTest::Shared(der));
   }
   return list;
}

// Parses a KeyInfo element the way the signature parser does.
KeyInfoPtr ParseKeyInfo(const NodePtr &document)
{
   // The strict X.509 form is tried first. A SignatureSyntaxException means the element is not
   // plain X509Data, so it is parsed again as extended key information.
   auto context = std::make_shared<SignatureContext>();
   try {
      return CreateX509KeyInfo(context, RootOf(document));
   } catch (const SignatureSyntaxException &) {
      return CreateExtendedKeyInfo(context, RootOf(document));
   }
}

NodePtr KeyInfoDocument(const std::string &x509Data)
{
   return ParseText("<ds:KeyInfo " + kDs + ">" + x509Data + "</ds:KeyInfo>");
}

std::string X509Data(const std::vector<Bytes> &certificates)
{
   // Each certificate becomes one base64 X509Certificate child, in order. The newlines around each
   // value are part of what the trust-set cases expect the parser to accept.
   std::string text = "<ds:X509Data>";
   for (const Bytes &der : certificates) {
      text += "<ds:X509Certificate>\n" + Saml::Base64Encode(der) + "\n</ds:X509Certificate>";
   }
   return text + "</ds:X509Data>";
}

// The key the resolver hands out, or empty.
Bytes ResolveWith(const std::vector<Bytes> &trusted, const KeyInfo *keyInfo)
{
   // The list is seeded with a placeholder key. This makes it visible whether Resolve clears the
   // list when nothing resolves and replaces the entry when a key is found.
   KeyInfoResolverPtr resolver;
   X509TrustSetKeyResolver::Create(Shared(trusted), resolver);
   PublicKeyList keys{SamlTest::Shared(Bytes{9})};
   resolver->Resolve(keyInfo, keys);
   EXPECT_LE(keys.size(), 1u);
   return keys.empty() ? Bytes() : *keys.front();
}

struct Certificates {
   Bytes a = Certificate(Key(0), "a");
   Bytes b = Certificate(Key(1), "b");
   Bytes c = Certificate(Key(2), "c");
   // These certificates share a's key and name and differ only in the last two arguments. With
   // them, expiredA fails IsCurrentlyValid below.
   Bytes expiredA = Certificate(Key(0), "a", -7200, -3600);
   Bytes futureA = Certificate(Key(0), "a", 3600, 7200);
};

const Certificates &Certs()
{
   // Built once on first use and shared by every test in this file.
   static Certificates certificates;
   return certificates;
}

TEST(SamlKeyInfo, ReadsTheCertificatesOfOneX509Data)
{
   // The leading comment and the X509IssuerSerial child must be skipped. The second certificate is
   // not a valid X.509 structure, and the check below expects its decoded bytes to be kept as they
   // are.
   NodePtr document = KeyInfoDocument(
       "<!-- c --><ds:X509Data><ds:X509IssuerSerial>x</ds:X509IssuerSerial>" +
       std::string("<ds:X509Certificate>") + Saml::Base64Encode(Certs().a) +
       "</ds:X509Certificate><ds:X509Certificate>AQID</ds:X509Certificate></ds:X509Data>");
   KeyInfoPtr keyInfo = ParseKeyInfo(document);
   ASSERT_EQ(keyInfo->GetType(), Saml::Xml::Security::X509);
   const CertificateList &certificates = static_cast<X509KeyInfo &>(*keyInfo).GetCertificates();
   ASSERT_EQ(certificates.size(), 2u);
   EXPECT_EQ(*certificates[0], Certs().a);
   EXPECT_EQ(*certificates[1], (Bytes{1, 2, 3}));
   ElementNodePtr element;
   keyInfo->GetElement(element);
   // GetElement hands back the parsed element itself, not a rebuilt copy.
   EXPECT_EQ(element.get(), RootOf(document));
}

TEST(SamlKeyInfo, OtherShapesBecomeExtendedKeyInformation)
{
   // Each shape breaks the strict X.509 form: a child other than X509Data, text that is not
   // base64, an extra element after X509Data, an attribute on X509Data, and bare text.
   const std::string shapes[] = {
       "<ds:KeyName>k</ds:KeyName>",
       "<ds:X509Data><ds:X509Certificate>@@@@</ds:X509Certificate></ds:X509Data>",
       "<ds:X509Data/><ds:KeyName>k</ds:KeyName>",
       "<ds:X509Data Id=\"x\"/>",
       "text",
   };
   for (const std::string &shape : shapes) {
      EXPECT_EQ(ParseKeyInfo(KeyInfoDocument(shape))->GetType(), EXTENDED) << shape;
   }
   // An Id attribute on KeyInfo itself is also enough to force the extended form.
   NodePtr withId = ParseText("<ds:KeyInfo " + kDs + " Id=\"k\"><ds:X509Data/></ds:KeyInfo>");
   EXPECT_EQ(ParseKeyInfo(withId)->GetType(), EXTENDED);
   try {
      CreateX509KeyInfo(std::make_shared<SignatureContext>(),
                        RootOf(KeyInfoDocument("<ds:X509Data/><ds:KeyName>k</ds:KeyName>")));
      ADD_FAILURE();
   } catch (const SignatureSyntaxException &e) {
      EXPECT_STREQ(e.what(), "Unexpected extra element(s) after <X509Data>");
   }
}

TEST(SamlTrustSetResolver, ChoosesAKeyOnlyForATrustedValidCertificate)
{
   const Certificates &c = Certs();
   // The table pins these rules. A certificate named in KeyInfo must be both in the trust set and
   // currently valid, with no fallback when it fails. Unparseable entries are skipped. When no
   // entry parses, or KeyInfo is not X.509 or is absent, the key comes from the trust set only if
   // the set holds exactly one certificate, and that certificate must still be valid.
   struct Case {
      const char *name;
      std::vector<Bytes> trusted;
      std::string keyInfo; // X509Data content, or empty for no KeyInfo
      const Bytes *expected; // certificate whose key results, or null
   } cases[] = {
       {"second of three", {c.a, c.b, c.c}, X509Data({c.b}), &c.b},
       {"not in the set, even with one trusted", {c.a}, X509Data({c.b}), nullptr},
       {"trusted but expired, no fallback", {c.expiredA}, X509Data({c.expiredA}), nullptr},
       {"trusted but not yet valid", {c.futureA}, X509Data({c.futureA}), nullptr},
       {"unparseable first, trusted second", {c.a, c.b}, X509Data({Bytes{1, 2, 3}, c.b}), &c.b},
       {"no certificate parses, one trusted", {c.a}, X509Data({Bytes{1, 2}}), &c.a},
       {"no certificate parses, two trusted", {c.a, c.b}, X509Data({Bytes{1, 2}}), nullptr},
       {"not X.509, one trusted", {c.a}, "<ds:KeyName>b</ds:KeyName>", &c.a},
       {"not X.509, two trusted", {c.a, c.b}, "<ds:KeyName>b</ds:KeyName>", nullptr},
       {"no KeyInfo, one trusted", {c.a}, "", &c.a},
       {"no KeyInfo, one expired trusted", {c.expiredA}, "", nullptr},
       {"no KeyInfo, two trusted", {c.a, c.b}, "", nullptr},
   };
   for (const Case &test : cases) {
      NodePtr document;
      KeyInfoPtr keyInfo;
      // An empty keyInfo string stands for no KeyInfo at all, so Resolve receives a null pointer.
      if (!test.keyInfo.empty()) {
         document = KeyInfoDocument(test.keyInfo);
         keyInfo = ParseKeyInfo(document);
      }
      // The expected value is the public key taken from the expected certificate, and the
      // comparison is byte for byte.
      Bytes expected = test.expected ? *GetPublicKey(*test.expected) : Bytes();
      EXPECT_EQ(ResolveWith(test.trusted, keyInfo.get()), expected) << test.name;
   }
}

TEST(SamlTrustSetResolver, CreationNeedsParseableCertificates)
{
   KeyInfoResolverPtr resolver;
   struct Case {
      std::vector<Bytes> certificates;
      const char *message;
   } cases[] = {
       {{}, "No trusted certificates provided"},
       {{Certs().a, Bytes{1, 2, 3}, Certs().b}, "Invalid X.509 Certificate"},
   };
   // Creation must refuse an empty set. It must also refuse a list holding any unparseable
   // certificate, even when the others parse.
   for (const Case &c : cases) {
      try {
         X509TrustSetKeyResolver::Create(Shared(c.certificates), resolver);
         ADD_FAILURE() << c.message;
      } catch (const Saml::InvalidArgumentException &e) {
         EXPECT_STREQ(e.what(), c.message);
      }
   }
   // Neither refusal may leave a resolver in the out-parameter.
   EXPECT_FALSE(resolver);
}

TEST(SamlTrustSetResolver, PublicKeysAreRsaPublicKeyDer)
{
   // GetPublicKey is expected to return exactly the RSA public key DER of the key the certificate
   // was made from.
   EXPECT_EQ(*GetPublicKey(Certs().a), Key(0).publicDer);
   try {
      GetPublicKey(Bytes{0x30, 0x00});
      ADD_FAILURE();
   } catch (const Saml::InvalidArgumentException &e) {
      EXPECT_STREQ(e.what(), "Invalid X.509 Certificate");
   }
   X509Ptr parsed;
   ParseX509Certificate(Certs().a, parsed);
   // The same X509Ptr is reused for both parses, and the second parse replaces the first.
   EXPECT_TRUE(IsCurrentlyValid(parsed.get()));
   ParseX509Certificate(Certs().expiredA, parsed);
   EXPECT_FALSE(IsCurrentlyValid(parsed.get()));
}

TEST(SamlKeyInfo, BuildsAKeyInfoElementFromCertificates)
{
   auto context = std::make_shared<SignatureContext>();
   // The prefix set on the context is the one used for every element the KeyInfo builds.
   context->SetPrefix("ds");
   X509KeyInfo keyInfo(context, Shared({Certs().a}));
   ElementNodePtr element;
   keyInfo.GetElement(element);
   // The built element carries the ds prefix but no namespace declaration of its own.
   EXPECT_EQ(SamlTest::Compact(*element), "<ds:KeyInfo><ds:X509Data><ds:X509Certificate>" +
                                              Saml::Base64Encode(Certs().a) +
                                              "</ds:X509Certificate></ds:X509Data></ds:KeyInfo>");
}

} // namespace
