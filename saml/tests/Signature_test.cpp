// Enveloped XML signatures: parsing, verification and the attacks on them.
#include "saml/xml/security/Signature.h"
#include "saml/tests/DsigHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Saml::Xml;
using namespace Saml::Xml::Security;
using SamlTest::Certificate;
using SamlTest::Key;
using SamlTest::KeyInfoWith;
using SamlTest::ParseText;
using SamlTest::Replace;
using SamlTest::RootOf;
using SamlTest::SignText;
using SamlTest::Template;
using SignedDocumentSpec = SamlTest::SignedDocumentSpec;

namespace
{

// Function-local statics: each certificate is built once and shared by every test that uses it.
const Bytes &TrustedCert()
{
   static Bytes der = Certificate(Key(0), "trusted");
   return der;
}

const Bytes &OtherCert()
{
   static Bytes der = Certificate(Key(1), "other");
   return der;
}

// Builds a trust-set resolver from DER certificates; by default only the trusted certificate for
// Key(0) is in the set. Create fills the resolver through its out-parameter.
KeyInfoResolverPtr Resolver(const std::vector<Bytes> &trusted = {TrustedCert()})
{
   CertificateList list;
   for (const Bytes &der : trusted) {
      list.push_back(SamlTest::Shared(der));
   }
   KeyInfoResolverPtr resolver;
   X509TrustSetKeyResolver::Create(list, resolver);
   return resolver;
}

// The signed document's tree and its signature object.
struct Parsed {
   NodePtr document;
   SignaturePtr signature;
};

// The root is the context for resolving references. Syntax errors are raised here, before Verify.
Parsed Parse(const std::string &text)
{
   Parsed parsed;
   parsed.document = ParseText(text);
   ElementNode *root = RootOf(parsed.document);
   parsed.signature = Signature::Create(root, SamlTest::FindElement(root, "ds:Signature"));
   return parsed;
}

SignedDocumentSpec WithKeyInfo(const Bytes &certificate)
{
   SignedDocumentSpec spec;
   spec.keyInfo = KeyInfoWith({certificate});
   return spec;
}

// Outcome of Verify: "true", "false", or the exception's class and message.
enum class Outcome { Valid, Invalid, Throws };

// One verification scenario. document builds the text lazily, required lists the URIs the
// signature must cover, and message is compared only when outcome is Throws.
struct VerifyCase {
   const char *name;
   std::function<std::string()> document;
   RequiredUriSet required;
   Outcome outcome;
   std::string message; // for Throws: what() of the exception
   // A fresh resolver is made for each check; by default it trusts only TrustedCert.
   std::function<KeyInfoResolverPtr()> resolver = [] { return Resolver(); };
};

// Picks the OpenSSL digests the helper signs with from the suffixes of the spec's identifiers, so
// the signature matches the template. A "#sha1" digest method or a "#rsa-sha1" signature method
// selects SHA-1; anything else selects SHA-256.
std::string Signed(const SignedDocumentSpec &spec = SignedDocumentSpec(), int key = 0)
{
   // The size check comes first, so the offset passed to compare cannot wrap below zero.
   auto ends = [](const std::string &text, const std::string &tail) {
      return text.size() >= tail.size() &&
             text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
   };
   return SignText(Template(spec), Key(key),
                   ends(spec.digestMethod, "#sha1") ? EVP_sha1() : EVP_sha256(),
                   ends(spec.signatureMethod, "#rsa-sha1") ? EVP_sha1() : EVP_sha256());
}

// A Saml::Exception thrown by either Parse or Verify is caught. It must be the expected outcome
// with exactly the expected message.
void Check(const VerifyCase &c)
{
   std::string text = c.document();
   try {
      Parsed parsed = Parse(text);
      bool valid = parsed.signature->Verify(*c.resolver(), c.required);
      EXPECT_EQ(valid ? Outcome::Valid : Outcome::Invalid, c.outcome) << c.name << "\n" << text;
   } catch (const Saml::Exception &e) {
      EXPECT_EQ(c.outcome, Outcome::Throws) << c.name << ": " << e.what();
      EXPECT_EQ(std::string(e.what()), c.message) << c.name;
   }
}

TEST(SamlSignature, VerifiesOnlyUnalteredContentSignedByATrustedKey)
{
   const std::string evil = "<item ID=\"evil\">pay 1000</item>";
   // The default reference URI is "#r1", the root, so "#a1", "#r1" and "" all lie inside what is
   // signed. A key outside the trust set gives Invalid. Having no usable key gives an exception:
   // an untrusted KeyInfo certificate, a certificate the resolver rejects, or two trusted
   // certificates with neither named. Naming one of two trusted certificates selects it.
   const VerifyCase cases[] = {
       {"valid, key from the trust set", [] { return Signed(); }, {}, Outcome::Valid, ""},
       {"valid, trusted certificate in KeyInfo",
        [] { return Signed(WithKeyInfo(TrustedCert())); },
        {},
        Outcome::Valid,
        ""},
       {"valid, covers the required element",
        [] { return Signed(); },
        {"#a1", "#r1", ""},
        Outcome::Valid,
        ""},
       {"altered content",
        [] { return Replace(Signed(), "pay 10", "pay 99"); },
        {},
        Outcome::Invalid,
        ""},
       {"added content",
        [evil] { return Replace(Signed(), "</item>", "</item>" + evil); },
        {},
        Outcome::Invalid,
        ""},
       {"altered SignedInfo",
        [] { return Replace(Signed(), "<ds:SignedInfo>", "<ds:SignedInfo Id=\"x\">"); },
        {},
        Outcome::Invalid,
        ""},
       {"altered signature value",
        [] {
           std::string text = Signed();
           // Well inside the value: the last characters may carry only padding bits.
           size_t at = text.find("</ds:SignatureValue>") - 20;
           // Swapping 'A' and 'B' always changes the character, whatever it was.
           text[at] = text[at] == 'A' ? 'B' : 'A';
           return text;
        },
        {},
        Outcome::Invalid,
        ""},
       {"signature value not Base64",
        [] {
           std::string text = Signed();
           // Three characters from the end, still inside the value; an invalid Base64 character
           // gives Invalid rather than an exception.
           size_t at = text.find("</ds:SignatureValue>") - 3;
           text[at] = '*';
           return text;
        },
        {},
        Outcome::Invalid,
        ""},
       {"signed by a key outside the trust set",
        [] { return Signed(SignedDocumentSpec(), 1); },
        {},
        Outcome::Invalid,
        ""},
       {"trusted certificate in KeyInfo, signed by another key",
        [] { return Signed(WithKeyInfo(TrustedCert()), 1); },
        {},
        Outcome::Invalid,
        ""},
       {"untrusted certificate in KeyInfo carries no trust",
        [] { return Signed(WithKeyInfo(OtherCert()), 1); },
        {},
        Outcome::Throws,
        "No verification key available."},
       {"expired trusted certificate",
        [] { return Signed(); },
        {},
        Outcome::Throws,
        "No verification key available.",
        [] { return Resolver({Certificate(Key(0), "old", -7200, -3600)}); }},
       {"two trusted certificates and none named",
        [] { return Signed(); },
        {},
        Outcome::Throws,
        "No verification key available.",
        [] {
           return Resolver({TrustedCert(), OtherCert()});
        }},
       {"second of two trusted certificates named",
        [] { return Signed(WithKeyInfo(OtherCert()), 1); },
        {},
        Outcome::Valid,
        "",
        [] {
           return Resolver({TrustedCert(), OtherCert()});
        }},
   };
   for (const VerifyCase &c : cases) {
      Check(c);
   }
}

TEST(SamlSignature, AlgorithmsComeFromTheTableOnly)
{
   // Wraps a change to the default spec into a document builder, so each case states only what it
   // alters.
   auto with = [](std::function<void(SignedDocumentSpec &)> change) {
      return [change] {
         SignedDocumentSpec spec;
         change(spec);
         return Signed(spec);
      };
   };
   const std::string sha1 = "http://www.w3.org/2000/09/xmldsig#sha1";
   const std::string rsaSha1 = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
   const std::string inclusive = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
   const std::string hmac = "http://www.w3.org/2000/09/xmldsig#hmac-sha1";
   // SHA-1 digests and RSA-SHA1 still verify. HMAC, inclusive C14N used for either SignedInfo or a
   // transform, and a transform list without exclusive C14N are refused with exceptions naming the
   // method.
   const VerifyCase cases[] = {
       {"SHA-1 digest",
        with([sha1](SignedDocumentSpec &s) { s.digestMethod = sha1; }),
        {},
        Outcome::Valid,
        ""},
       {"RSA with SHA-1",
        with([rsaSha1](SignedDocumentSpec &s) { s.signatureMethod = rsaSha1; }),
        {},
        Outcome::Valid,
        ""},
       {"HMAC",
        with([hmac](SignedDocumentSpec &s) { s.signatureMethod = hmac; }),
        {},
        Outcome::Throws,
        "The signature algorithm is not supported: " + hmac},
       {"inclusive canonicalization of SignedInfo",
        with([inclusive](SignedDocumentSpec &s) { s.c14n = inclusive; }),
        {},
        Outcome::Throws,
        "The following canonicalization method is unsupported: " + inclusive},
       {"inclusive canonicalization transform",
        with([inclusive](SignedDocumentSpec &s) {
           s.transforms =
               "<ds:Transforms><ds:Transform Algorithm=\"" + inclusive + "\"/></ds:Transforms>";
        }),
        {},
        Outcome::Throws,
        "Unsupported transformation algorithm: " + inclusive},
       {"no canonicalization transform",
        with([](SignedDocumentSpec &s) {
           s.transforms = std::string("<ds:Transforms><ds:Transform Algorithm=\"") +
                          SamlTest::kEnveloped + "\"/></ds:Transforms>";
        }),
        {},
        Outcome::Throws,
        "The following canonicalization method is unsupported: "},
   };
   for (const VerifyCase &c : cases) {
      Check(c);
   }
}

TEST(SamlSignature, ReferencesMustDesignateExactlyOneElement)
{
   // Builds a document whose single Reference uses the given URI.
   auto uri = [](const std::string &value) {
      return [value] {
         SignedDocumentSpec spec;
         spec.uri = value;
         return Signed(spec);
      };
   };
   // A URI that does not resolve throws and names the URI. An external URI is treated the same as
   // a missing id. A second carrier of "a1" throws even though the signed element itself is
   // unchanged.
   const VerifyCase cases[] = {
       {"whole document by empty URI", uri(""), {"#a1"}, Outcome::Valid, ""},
       {"one element by ID", uri("#a1"), {"#a1"}, Outcome::Valid, ""},
       {"missing ID",
        [] { return Replace(Signed(), "ID=\"r1\"", "ID=\"r2\""); },
        {},
        Outcome::Throws,
        "The URI could not be resolved: #r1"},
       {"external URI",
        uri("http://example.com/doc#r1"),
        {},
        Outcome::Throws,
        "The URI could not be resolved: http://example.com/doc#r1"},
       {"duplicate ID added beside the signed element",
        [] {
           SignedDocumentSpec spec;
           spec.uri = "#a1";
           return Replace(Signed(spec), "<item ID=\"a1\">pay 10</item>",
                          "<item ID=\"a1\">pay 1000</item><item ID=\"a1\">pay 10</item>");
        },
        {},
        Outcome::Throws,
        "Duplicate URI found: a1"},
   };
   for (const VerifyCase &c : cases) {
      Check(c);
   }
}

// The caller names the element it will act on; a valid signature over some
// other element must not vouch for it.
TEST(SamlSignature, SignatureWrappingIsRefused)
{
   // Each case has a digest and signature value that check out, yet the required "#a2" is not
   // inside what the signature covers. The KeyInfo case fails because the whole-document reference
   // leaves out the signature subtree, which contains the inserted KeyInfo. A required element
   // that does not exist gives Invalid, not an exception.
   const VerifyCase cases[] = {
       {"signature over another element than the required one",
        [] {
           SignedDocumentSpec spec;
           spec.uri = "#a1";
           spec.body = "<item ID=\"a1\">pay 10</item><item ID=\"a2\">pay 1000</item>";
           return Signed(spec);
        },
        {"#a2"},
        Outcome::Invalid,
        ""},
       {"signed element moved aside, forged one in its place",
        [] {
           SignedDocumentSpec spec;
           spec.uri = "#a1";
           spec.body = "<wrap><item ID=\"a1\">pay 10</item></wrap>";
           return Replace(
               Signed(spec), "<wrap><item ID=\"a1\">pay 10</item></wrap>",
               "<item ID=\"a2\">pay 1000</item><wrap><item ID=\"a1\">pay 10</item></wrap>");
        },
        {"#a2"},
        Outcome::Invalid,
        ""},
       {"required element hidden in the unsigned KeyInfo",
        [] {
           std::string text = Signed();
           return Replace(
               text, "</ds:SignatureValue>",
               "</ds:SignatureValue><ds:KeyInfo><item ID=\"a2\">pay 1000</item></ds:KeyInfo>");
        },
        {"#a2"},
        Outcome::Invalid,
        ""},
       {"required element absent", [] { return Signed(); }, {"#nowhere"}, Outcome::Invalid, ""},
   };
   for (const VerifyCase &c : cases) {
      Check(c);
   }
}

TEST(SamlSignature, ParsesTheStrictSignatureShape)
{
   const std::string signedText = Signed();
   // Returns an editor that replaces one fragment of the signed text.
   auto replace = [](std::string from, std::string to) {
      return [from, to](const std::string &text) { return Replace(text, from, to); };
   };
   struct Case {
      const char *name;
      std::function<std::string(const std::string &)> edit;
      std::string message; // empty: parses and verifies
   } cases[] = {
       {"no Reference",
        [](const std::string &text) {
           size_t from = text.find("<ds:Reference ");
           size_t to = text.find("</ds:Reference>") + std::string("</ds:Reference>").size();
           // Drops the whole Reference element, closing tag included.
           return text.substr(0, from) + text.substr(to);
        },
        "Expected element 'Reference' not found."},
       {"element after KeyInfo",
        replace("</ds:SignatureValue>", "</ds:SignatureValue><ds:KeyInfo/><ds:Object/>"),
        "Unexpected child nodes under 'Signature'"},
       {"text instead of SignatureValue", replace("<ds:SignatureValue>", "x<ds:SignatureValue>"),
        "Expected element 'SignatureValue' not found."},
       {"text after the last child", replace("</ds:Signature>", "x</ds:Signature>"),
        "Unexpected child nodes under 'Signature'"},
       {"children of CanonicalizationMethod",
        replace("/><ds:SignatureMethod",
                "><ec:InclusiveNamespaces xmlns:ec=\"http://www.w3.org/2001/10/xml-exc-c14n#\" "
                "PrefixList=\"ds\"/></ds:CanonicalizationMethod><ds:SignatureMethod"),
        "Element 'CanonicalizationMethod' may not have children"},
       {"comments and white space between children",
        replace("<ds:SignatureValue>", "\n  <!-- value -->\n<ds:SignatureValue>"), ""},
       {"no KeyInfo", [](const std::string &text) { return text; }, ""},
   };
   // A case with an empty message must parse and still verify. Inserted comments and white space
   // sit inside the signature, which the enveloped reference leaves out of its digest.
   for (const Case &c : cases) {
      try {
         Parsed parsed = Parse(c.edit(signedText));
         EXPECT_TRUE(c.message.empty()) << c.name;
         EXPECT_TRUE(parsed.signature->Verify(*Resolver(), {})) << c.name;
      } catch (const SignatureSyntaxException &e) {
         EXPECT_EQ(std::string(e.what()), c.message) << c.name;
      }
   }
}

TEST(SamlSignature, ExposesItsParts)
{
   Parsed parsed = Parse(Signed());
   EXPECT_EQ(parsed.signature->GetCanonicalizationMethod(), SamlTest::kExcC14N);
   EXPECT_EQ(parsed.signature->GetSignatureMethod(), SamlTest::kRsaSha256);
   EXPECT_EQ(parsed.signature->GetElement()->GetLocalName(), "Signature");
   // The list starts with two null entries, so a size of one afterwards shows GetReferences
   // replaces the list contents.
   SignatureReferenceList references{nullptr, nullptr};
   parsed.signature->GetReferences(references);
   ASSERT_EQ(references.size(), 1u);
   EXPECT_EQ(references.front()->GetUri(), "#r1");
   EXPECT_TRUE(references.front()->IsEnveloped());
}

// A resolver that answers a fixed key list, for the multi-key rule.
class FixedKeys : public KeyInfoResolver
{
public:
   explicit FixedKeys(PublicKeyList keys) : keys_(std::move(keys)) {}
   // Ignores the KeyInfo and returns the same keys on every call, counting the calls.
   void Resolve(const KeyInfo *, PublicKeyList &keys) const override
   {
      ++calls;
      keys = keys_;
   }
   // mutable because Resolve is const.
   mutable int calls = 0;

private:
   PublicKeyList keys_;
};

TEST(SamlSignature, AnyResolvedKeyMayVerify)
{
   Parsed parsed = Parse(Signed());
   // The wrong key comes first: verification must try the later keys rather than stop at the first
   // failure.
   FixedKeys both({SamlTest::Shared(Key(1).publicDer), SamlTest::Shared(Key(0).publicDer)});
   EXPECT_TRUE(parsed.signature->Verify(both, {}));
   FixedKeys wrong({SamlTest::Shared(Key(1).publicDer)});
   EXPECT_FALSE(parsed.signature->Verify(wrong, {}));
   // A malformed key raises SignatureVerificationException carrying the crypto message, rather
   // than returning false.
   FixedKeys broken({SamlTest::Shared(Bytes{1, 2, 3})});
   try {
      parsed.signature->Verify(broken, {});
      ADD_FAILURE();
   } catch (const SignatureVerificationException &e) {
      EXPECT_STREQ(e.what(), "Crypto Exception: Invalid or unsupported format of the public key");
   }
}

TEST(SamlSignature, AFailedDigestStopsBeforeAskingForKeys)
{
   // The altered content breaks the reference digest, so Verify returns false before it asks the
   // resolver for keys.
   Parsed parsed = Parse(Replace(Signed(), "pay 10", "pay 11"));
   FixedKeys keys({SamlTest::Shared(Key(0).publicDer)});
   EXPECT_FALSE(parsed.signature->Verify(keys, {}));
   EXPECT_EQ(keys.calls, 0);
}

TEST(SamlSignature, SignThenVerifyRoundTrips)
{
   // The template is unsigned; Sign fills in the digest and signature value in the tree, and the
   // result must then verify with "#a1" required.
   Parsed parsed = Parse(Template(SignedDocumentSpec()));
   parsed.signature->Sign(SamlTest::Shared(Key(0).privateDer));
   EXPECT_TRUE(parsed.signature->Verify(*Resolver(), {"#a1"}));
   try {
      // A one-byte private key makes Sign raise SignatureGenerationException carrying the crypto
      // message.
      parsed.signature->Sign(SamlTest::Shared(Bytes{1}));
      ADD_FAILURE();
   } catch (const SignatureGenerationException &e) {
      EXPECT_STREQ(e.what(), "Crypto Exception: Invalid or unsupported private key");
   }
}

} // namespace
