// Token creation end to end: the claims of accepted tokens, and refusals by
// the clock, the signature, the trust set, the coverage rule and the parser.
#include "saml/SamlToken.h"
#include "saml/Namespaces.h"
#include "saml/tests/TokenHelpers.h"
#include "saml/xml/XMLParser.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

using namespace SamlTest;

namespace
{

// Uses the resolver built by the test helpers, with a tolerance of 600 seconds unless given.
Saml::SamlTokenPtr Create(const std::string &text, uint64_t tolerance = 600)
{
   Saml::Xml::Security::KeyInfoResolverPtr resolver = TrustResolver();
   return Saml::CreateSamlToken(text, *resolver, tolerance);
}

// A NameID in UPN format carrying the given value.
std::string NameIdXml(const std::string &value)
{
   return std::string("<saml:NameID Format=\"") + Saml::kUpnNameIdFormat + "\">" + value +
          "</saml:NameID>";
}

// Builds a delegation restriction condition with one Delegate per entry. Each entry gives a name
// and a DelegationInstant, in chain order.
std::string Delegation(const std::vector<std::pair<std::string, std::string>> &delegates)
{
   std::string text = std::string("<saml:Condition xmlns:del=\"") + Saml::kDelegationNamespace +
                      "\" xsi:type=\"del:DelegationRestrictionType\">";
   for (const auto &delegate : delegates) {
      text += "<del:Delegate DelegationInstant=\"" + delegate.second + "\">" +
              NameIdXml(delegate.first) + "</del:Delegate>";
   }
   return text + "</saml:Condition>";
}

// Inserts a NameID just before SubjectConfirmationData. According to the refusal messages below,
// the token reads this as the delegate id.
std::string WithDelegateId(const std::string &confirmation, const std::string &delegateId)
{
   return Replace(confirmation, "<saml:SubjectConfirmationData",
                  NameIdXml(delegateId) + "<saml:SubjectConfirmationData");
}

const char *const kGroups = Saml::kGroupIdentityAttribute;
const char *const kSolution = Saml::kSolutionFlagAttribute;
const char *const kGivenName = Saml::kGivenNameAttribute;
const char *const kSurname = Saml::kSurnameAttribute;

} // namespace

TEST(SamlToken, HolderOfKeyTokenYieldsItsClaims)
{
   AssertionSpec spec;
   // The delegate id must match the last delegate in the chain, here svc.
   spec.confirmation = WithDelegateId(HolderOfKeyConfirmation(), "svc@example.com");
   const std::string first = TimeAt(-120), second = TimeAt(-60);
   // urn:b is listed twice in the audience. ProxyRestriction Count 1 and RenewRestriction Count 2
   // are what the checks below expect to make the token delegable and renewable.
   spec.restrictions = Delegation({{"gateway@example.com", first}, {"svc@example.com", second}}) +
                       "<saml:AudienceRestriction><saml:Audience>urn:b</saml:Audience>"
                       "<saml:Audience>urn:a</saml:Audience><saml:Audience>urn:b</saml:Audience>"
                       "</saml:AudienceRestriction><saml:ProxyRestriction Count=\"1\"/>"
                       "<saml:Condition xmlns:rsa=\"" +
                       Saml::kRsaStdExtNamespace +
                       "\" xsi:type=\"rsa:RenewRestrictionType\" Count=\"2\"/>";
   spec.advice = std::string("<saml:Advice><rsa:RSAAdvice xmlns:rsa=\"") +
                 Saml::kRsaStdExtNamespace + "\" AdviceSource=\"urn:source\">" +
                 AttributeXml("urn:advised", {"x", "y"}) + "</rsa:RSAAdvice></saml:Advice>";
   // The group attribute appears twice, and the solution flag is upper-case "TRUE". urn:other is
   // not a claim the token reports.
   spec.attributes = AttributeXml(kGroups, {"example.com\\Administrators", "example.com\\Users"}) +
                     AttributeXml(kGivenName, {"Alice"}) + AttributeXml(kSurname, {"Liddell"}) +
                     AttributeXml(kSolution, {"TRUE"}) + AttributeXml("urn:other", {"z"}) +
                     AttributeXml(kGroups, {"example.com\\Administrators"});
   // A prolog, a comment and a trailing newline surround the assertion, and GetXml must return all
   // of it unchanged.
   const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- issued -->\n" +
                            SignedAssertion(spec) + "\n";

   Saml::SamlTokenPtr token = Create(text);

   EXPECT_EQ(token->GetXml(), text);
   EXPECT_EQ(token->GetId(), "_a1");
   EXPECT_EQ(token->GetSubject().name, "alice");
   EXPECT_EQ(token->GetSubject().domain, "example.com");
   EXPECT_EQ(token->GetStartTime().text, spec.notBefore);
   EXPECT_EQ(token->GetExpirationTime().text, spec.notOnOrAfter);
   // The default window in the spec is expected to span 3660 seconds.
   EXPECT_EQ(token->GetExpirationTime().seconds - token->GetStartTime().seconds, 3660);
   EXPECT_EQ(token->GetConfirmationType(), Saml::HolderOfKey);
   ASSERT_TRUE(token->GetConfirmationCertificate());
   EXPECT_EQ(*token->GetConfirmationCertificate(), HolderCert());
   EXPECT_TRUE(token->IsRenewable());
   EXPECT_TRUE(token->IsDelegable());
   EXPECT_TRUE(token->IsSolution());

   // The getters must overwrite their out-parameters, so stale contents never survive.
   std::pair<std::string, std::string> names("stale", "stale");
   token->GetGivenNameAndSurname(names);
   EXPECT_EQ(names, std::make_pair(std::string("Alice"), std::string("Liddell")));

   Saml::PrincipalList groups = {{"stale", "stale"}};
   token->GetGroups(groups);
   std::vector<std::string> written;
   // Groups from both attributes are concatenated in document order, and duplicates are kept.
   for (const Saml::Principal &group : groups) {
      written.push_back(group.domain + "\\" + group.name);
   }
   EXPECT_EQ(written, (std::vector<std::string>{"example.com\\Administrators", "example.com\\Users",
                                                "example.com\\Administrators"}));

   // The chain is presized to 3. Exactly 2 entries afterwards shows that the getter replaces the
   // contents rather than appending.
   Saml::DelegateList chain(3);
   token->GetDelegationChain(chain);
   ASSERT_EQ(chain.size(), 2u);
   EXPECT_EQ(chain.front().principal.name, "gateway");
   EXPECT_EQ(chain.front().delegationInstant.text, first);
   EXPECT_EQ(chain.back().principal.name, "svc");
   EXPECT_EQ(chain.back().principal.domain, "example.com");
   EXPECT_EQ(chain.back().delegationInstant.text, second);

   Saml::AudienceSet audience = {"stale"};
   token->GetAudience(audience);
   // The audience comes back without the duplicate and without the stale entry.
   EXPECT_EQ(audience, (Saml::AudienceSet{"urn:a", "urn:b"}));

   Saml::AdviceList advice;
   token->GetAdvice(advice);
   ASSERT_EQ(advice.size(), 1u);
   EXPECT_EQ(advice.front().source, "urn:source");
   ASSERT_EQ(advice.front().attributes.size(), 1u);
   EXPECT_EQ(advice.front().attributes.front().name, "urn:advised");
   EXPECT_EQ(advice.front().attributes.front().values, (std::list<std::string>{"x", "y"}));
}

TEST(SamlToken, BearerTokenWithoutStatementsYieldsEmptyClaims)
{
   AssertionSpec spec;
   // The bearer confirmation ends exactly when the token does. Ending earlier is refused, as a
   // later case shows.
   spec.confirmation = BearerConfirmation(spec.notOnOrAfter);
   spec.uri = ""; // the whole document, which is the assertion
   // A RenewRestriction without Count and a ProxyRestriction with Count 0 leave the token neither
   // renewable nor delegable.
   spec.restrictions = std::string("<saml:Condition xmlns:rsa=\"") + Saml::kRsaStdExtNamespace +
                       "\" xsi:type=\"rsa:RenewRestrictionType\"/>"
                       "<saml:ProxyRestriction Count=\"0\"/>";
   Saml::SamlTokenPtr token = Create(SignedAssertion(spec));

   EXPECT_EQ(token->GetConfirmationType(), Saml::Bearer);
   EXPECT_FALSE(token->GetConfirmationCertificate());
   EXPECT_FALSE(token->IsRenewable());
   EXPECT_FALSE(token->IsDelegable());
   EXPECT_FALSE(token->IsSolution());
   std::pair<std::string, std::string> names("stale", "stale");
   token->GetGivenNameAndSurname(names);
   EXPECT_EQ(names, std::make_pair(std::string(), std::string()));
   Saml::PrincipalList groups = {{"stale", "stale"}};
   token->GetGroups(groups);
   EXPECT_TRUE(groups.empty());
   Saml::AudienceSet audience = {"stale"};
   token->GetAudience(audience);
   EXPECT_TRUE(audience.empty());
   // Lists presized with one entry must come back empty.
   Saml::DelegateList chain(1);
   token->GetDelegationChain(chain);
   EXPECT_TRUE(chain.empty());
   Saml::AdviceList advice(1);
   token->GetAdvice(advice);
   EXPECT_TRUE(advice.empty());
}

TEST(SamlToken, ValidityWindowIsWidenedByTheClockTolerance)
{
   // Margins of 100 seconds keep the cases away from a second tick; the exact
   // boundaries are pinned where the clock is passed in.
   struct Case {
      const char *name;
      long notBefore, notOnOrAfter;
      uint64_t tolerance;
      bool accepted;
   };
   // Offsets are seconds from now, and the tolerance widens both ends of the window. For example,
   // with 600, a token that expired 500 s ago is accepted and one that expired 700 s ago is
   // refused.
   const Case cases[] = {
       {"expired within the default tolerance", -7200, -500, 600, true},
       {"expired beyond the default tolerance", -7200, -700, 600, false},
       {"starts within the default tolerance", 500, 7200, 600, true},
       {"starts beyond the default tolerance", 700, 7200, 600, false},
       {"expired, no tolerance", -7200, -100, 0, false},
       {"not yet valid, no tolerance", 100, 7200, 0, false},
   };
   for (const Case &c : cases) {
      AssertionSpec spec;
      spec.notBefore = TimeAt(c.notBefore);
      spec.notOnOrAfter = TimeAt(c.notOnOrAfter);
      const std::string text = SignedAssertion(spec);
      try {
         // Cases with 600 use CreateSamlToken's default argument, so the library's own default
         // tolerance is the one exercised.
         Saml::SamlTokenPtr token = c.tolerance == 600
                                        ? Saml::CreateSamlToken(text, *TrustResolver())
                                        : Create(text, c.tolerance);
         EXPECT_TRUE(c.accepted) << c.name;
      } catch (const Saml::ParseException &e) {
         EXPECT_FALSE(c.accepted) << c.name << ": " << e.what();
         // Which message is expected depends on which end was violated: an end in the past means
         // expiry, otherwise a start in the future.
         const std::string expected = c.notOnOrAfter < 0
                                          ? "The token has expired at: " + spec.notOnOrAfter
                                          : "Token start date is in the future: " + spec.notBefore;
         EXPECT_EQ(e.what(), expected) << c.name;
      }
   }
}

namespace
{

enum class Refusal { Parse, Signature, Xml };

struct RefusalCase {
   const char *name;
   std::function<std::string()> token;
   Refusal refusal;
   std::string message; // a prefix of what()
};

void ExpectRefused(const RefusalCase &c)
{
   const std::string text = c.token();
   try {
      Saml::SamlTokenPtr token = Create(text);
      ADD_FAILURE() << c.name << ": accepted";
   } catch (const Saml::Exception &e) {
      // Each exception is sorted into the kind of refusal it signals. Anything else maps to
      // Refusal(-1), which matches no case.
      Refusal refusal = dynamic_cast<const Saml::ParseException *>(&e) ? Refusal::Parse
                        : dynamic_cast<const Saml::InvalidSignatureException *>(&e)
                            ? Refusal::Signature
                        : dynamic_cast<const Saml::Xml::XMLParseException *>(&e) ? Refusal::Xml
                                                                                 : Refusal(-1);
      EXPECT_EQ(refusal, c.refusal) << c.name << ": " << typeid(e).name() << " " << e.what();
      // Only the first message.size() characters are compared, so an empty message accepts any
      // text.
      EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message) << c.name;
   }
}

// Captureless lambdas convert to this function pointer, and key selects which helper key signs.
std::string SignedWith(void (*change)(AssertionSpec &), int key = 0)
{
   AssertionSpec spec;
   change(spec);
   return SignedAssertion(spec, key);
}

} // namespace

TEST(SamlToken, UntrustedOrAlteredSignaturesYieldNoToken)
{
   const std::string tampered = "Failed to verify signature: token might have been tampered with.";
   const RefusalCase cases[] = {
       {"subject altered after signing",
        [] { return Replace(SignedAssertion(), "alice@", "mallory@"); }, Refusal::Signature,
        tampered},
       {"group added after signing",
        [] {
           AssertionSpec spec;
           spec.attributes = AttributeXml(kGroups, {"example.com\\Users"});
           return Replace(SignedAssertion(spec), "example.com\\Users</saml:AttributeValue>",
                          "example.com\\Users</saml:AttributeValue><saml:AttributeValue>"
                          "example.com\\Administrators</saml:AttributeValue>");
        },
        Refusal::Signature, tampered},
       {"signed by another key, no certificate in the signature",
        [] { return SignedWith([](AssertionSpec &) {}, 1); }, Refusal::Signature, tampered},
       {"signed by another key that names the trusted certificate",
        [] {
           // The KeyInfo names the trusted certificate, but the signature was made with key 1, so
           // verification fails as tampering.
           return SignedWith([](AssertionSpec &s) { s.keyInfo = KeyInfoWith({SignerCert()}); }, 1);
        },
        Refusal::Signature, tampered},
       {"signer certificate outside the trust set",
        [] {
           // A signer certificate outside the trust set is reported differently from a signature
           // that does not match.
           return SignedWith(
               [](AssertionSpec &s) { s.keyInfo = KeyInfoWith({Certificate(Key(1), "rogue")}); },
               1);
        },
        Refusal::Signature, "Signature verification error. "},
       // The clock is consulted before the signature, so the expiry is what is reported.
       {"expired and signed by an untrusted key",
        [] {
           return SignedWith(
               [](AssertionSpec &s) {
                  s.notBefore = TimeAt(-7200);
                  s.notOnOrAfter = TimeAt(-3600);
                  s.keyInfo = KeyInfoWith({Certificate(Key(1), "rogue")});
               },
               1);
        },
        Refusal::Parse, "The token has expired at: "},
   };
   for (const RefusalCase &c : cases) {
      ExpectRefused(c);
   }
}

TEST(SamlToken, SignatureMustCoverTheWholeAssertion)
{
   const std::string coverage = "Token's signature must cover the entire token";
   const RefusalCase cases[] = {
       // A genuine signature lifted onto a forged assertion still names the original.
       {"signature moved to an assertion with another ID",
        [] { return Replace(SignedAssertion(), "ID=\"_a1\"", "ID=\"_forged\""); }, Refusal::Parse,
        coverage},
       {"reference to an element that is not the assertion",
        [] {
           AssertionSpec spec;
           spec.uri = "#_other";
           return AssertionTemplate(spec);
        },
        Refusal::Parse, coverage},
       {"signed assertion wrapped in a forged one",
        [] {
           // The forged outer assertion carries the genuine signed one inside it, and the
           // signature does not cover the outer root.
           std::string genuine = SignedAssertion();
           std::string forged = Replace(genuine, "ID=\"_a1\"", "ID=\"_forged\"");
           forged = Replace(forged, "alice@", "mallory@");
           return Replace(forged, "</saml:Assertion>", genuine + "</saml:Assertion>");
        },
        Refusal::Parse, coverage},
   };
   for (const RefusalCase &c : cases) {
      ExpectRefused(c);
   }
}

TEST(SamlToken, ValidationAndClaimFailuresYieldNoToken)
{
   const RefusalCase cases[] = {
       {"version 2.1",
        [] {
           // The version is changed before signing, so the signature is valid and only the version
           // check can refuse it.
           return SignText(Replace(AssertionTemplate({}), "Version=\"2.0\"", "Version=\"2.1\""),
                           Key(0));
        },
        Refusal::Parse, "Invalid token version"},
       {"ID without underscore",
        [] {
           return SignedWith([](AssertionSpec &s) {
              s.id = "a1";
              // The reference URI follows the new ID, so the coverage rule is met and only the ID
              // check fails.
              s.uri = "#a1";
           });
        },
        Refusal::Parse, "Invalid token ID"},
       {"empty window",
        [] { return SignedWith([](AssertionSpec &s) { s.notOnOrAfter = s.notBefore; }); },
        Refusal::Parse,
        "Unsatisfiable token validity conditions: NotBefore must be less than NotOnOrAfter."},
       {"bearer confirmation ending before the token",
        [] {
           // The bearer confirmation ends 60 s from now, before the token itself ends.
           return SignedWith(
               [](AssertionSpec &s) { s.confirmation = BearerConfirmation(TimeAt(60)); });
        },
        Refusal::Parse, "Invalid token subject validity"},
       {"delegate id without delegation",
        [] {
           return SignedWith([](AssertionSpec &s) {
              s.confirmation = WithDelegateId(HolderOfKeyConfirmation(), "svc@example.com");
           });
        },
        Refusal::Parse,
        "Token SubjectConfirmation contains delegate id, but no delegation restriction is "
        "present"},
       {"delegate id naming an earlier delegate",
        [] {
           return SignedWith([](AssertionSpec &s) {
              s.confirmation = WithDelegateId(HolderOfKeyConfirmation(), "gw@example.com");
              s.restrictions =
                  Delegation({{"gw@example.com", TimeAt(-9)}, {"svc@example.com", TimeAt(-5)}});
           });
        },
        Refusal::Parse,
        "The SubjectConfirmation delegate id does not match the id of the last delegate"},
       {"delegation without delegate id",
        [] {
           return SignedWith([](AssertionSpec &s) {
              s.restrictions = Delegation({{"svc@example.com", TimeAt(-5)}});
           });
        },
        Refusal::Parse,
        "Token has delegation restriction, but no delegate id is present in the "
        "SubjectConfirmation"},
       {"subject without domain",
        [] { return SignedWith([](AssertionSpec &s) { s.subject = "alice@"; }); }, Refusal::Parse,
        "Failed to parse the UPN NameID: `alice@'; name or domain part is missing."},
       {"subject in another format",
        [] {
           // The format is replaced before signing, so the NameID format check is what refuses the
           // token.
           return SignText(Replace(AssertionTemplate({}), Saml::kUpnNameIdFormat, "urn:x"), Key(0));
        },
        Refusal::Parse, "Invalid or unsupported NameId format 'urn:x'"},
       {"group without domain",
        [] {
           return SignedWith(
               [](AssertionSpec &s) { s.attributes = AttributeXml(kGroups, {"admins"}); });
        },
        Refusal::Parse, "Failed to parse Group Identity value: `admins'; domain or group missing"},
       {"two solution flags",
        [] {
           return SignedWith([](AssertionSpec &s) {
              // A solution flag with two values is refused, whatever the values are.
              s.attributes = AttributeXml(kSolution, {"true", "false"});
           });
        },
        Refusal::Parse, "More than one value found for attribute isSolution."},
   };
   for (const RefusalCase &c : cases) {
      ExpectRefused(c);
   }
}

TEST(SamlToken, TextThatIsNotASingleAssertionYieldsNoToken)
{
   const RefusalCase cases[] = {
       {"not XML", [] { return std::string("<saml:Assertion"); }, Refusal::Xml, ""},
       {"empty", [] { return std::string(); }, Refusal::Xml, ""},
       {"entity declaration",
        [] { return "<!DOCTYPE a [<!ENTITY e \"alice@example.com\">]>" + SignedAssertion(); },
        Refusal::Xml, ""},
       // Nesting beyond 8192 levels is refused before any element is examined.
       {"nesting too deep",
        [] {
           std::string open, close;
           // 9000 nested elements are enough to pass the limit.
           for (int i = 0; i < 9000; ++i) {
              open += "<a>";
              close += "</a>";
           }
           return open + close;
        },
        Refusal::Xml, ""},
       {"another root element",
        [] { return std::string("<Response xmlns=\"urn:oasis:names:tc:SAML:2.0:assertion\"/>"); },
        Refusal::Parse, "Expected element 'Assertion' not found."},
       {"assertion in another namespace",
        [] {
           // The namespace is changed after signing. The namespace message is what is expected, so
           // that check runs before the signature is verified.
           return Replace(SignedAssertion(), "xmlns:saml=\"urn:oasis:names:tc:SAML:2.0:assertion\"",
                          "xmlns:saml=\"urn:x\"");
        },
        Refusal::Parse, "Element 'Assertion' has unexpected namespace"},
   };
   for (const RefusalCase &c : cases) {
      ExpectRefused(c);
   }
}
