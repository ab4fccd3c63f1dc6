// Validation of parsed assertions against a given clock, the signature
// check, and the parsing of subject, group and solution claims.
#include "saml/TokenValidation.h"
#include "saml/tests/TokenHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace SamlTest;

namespace
{

// Falls inside the window of Valid(), 13 minutes 20 seconds after its start.
const int64_t kNow = 1700000000; // 2023-11-14T22:13:20Z

Saml::DateTime At(const std::string &text)
{
   Saml::DateTime time;
   // A literal the parser rejects fails the test without stopping it.
   EXPECT_TRUE(Saml::ParseDateTime(text, time)) << text;
   return time;
}

// A holder-of-key assertion valid from 22:00 to 23:00 on the day of kNow.
Saml::ParsedAssertion Valid()
{
   // The ID starts with an underscore, and there is neither a delegation restriction nor a
   // delegate id, so each case below breaks one rule at a time.
   Saml::ParsedAssertion assertion;
   assertion.version = "2.0";
   assertion.id = "_x";
   assertion.conditions.notBefore = At("2023-11-14T22:00:00Z");
   assertion.conditions.notOnOrAfter = At("2023-11-14T23:00:00Z");
   assertion.subjectConfirmation.method = Saml::HolderOfKey;
   return assertion;
}

Saml::NameId Upn(const std::string &value)
{
   return Saml::NameId{Saml::kUpnNameIdFormat, value};
}

// The ParseException's text, or "" when validation passes.
std::string Outcome(const Saml::ParsedAssertion &assertion, uint64_t tolerance, int64_t now)
{
   // Only ParseException is caught; any other exception escapes and fails the test.
   try {
      Saml::ValidateAssertion(assertion, tolerance, now);
      return "";
   } catch (const Saml::ParseException &e) {
      return e.what();
   }
}

} // namespace

TEST(SamlTokenValidation, ChecksVersionIdWindowAndDelegation)
{
   // Whole-second bounds of the window, used to put the clock exactly on its edges.
   const int64_t start = At("2023-11-14T22:00:00Z").seconds;
   const int64_t end = At("2023-11-14T23:00:00Z").seconds;
   const std::string expired = "The token has expired at: 2023-11-14T23:00:00Z";
   const std::string future = "Token start date is in the future: 2023-11-14T22:00:00Z";
   struct Case {
      const char *name;
      std::function<void(Saml::ParsedAssertion &)> change;
      uint64_t tolerance;
      int64_t now;
      std::string message;
   };
   auto none = [](Saml::ParsedAssertion &) {};
   // Builds the restriction from the given UPNs in order; the last entry is the one a delegate id
   // must match.
   auto delegation = [](Saml::ParsedAssertion &a, std::vector<std::string> delegates) {
      a.conditions.delegationRestriction.emplace();
      for (const std::string &d : delegates) {
         a.conditions.delegationRestriction->push_back({At("2023-11-14T22:00:00Z"), Upn(d)});
      }
   };
   // With tolerance t a token is accepted while start - t <= now < end + t: for 600, end + 599
   // passes, end + 600 has expired, start - 600 passes and start - 601 lies in the future; for 0
   // the start second is valid and the end second is not. The version must match exactly, and an
   // empty window fails even at clock 0 because it is checked apart from now.
   const Case cases[] = {
       {"valid", none, 600, kNow, ""},
       {"version with a blank", [](auto &a) { a.version = "2.0 "; }, 600, kNow,
        "Invalid token version"},
       {"ID without underscore", [](auto &a) { a.id = "x"; }, 600, kNow, "Invalid token ID"},
       {"empty ID", [](auto &a) { a.id = ""; }, 600, kNow, "Invalid token ID"},
       {"empty window, clock irrelevant",
        [](auto &a) { a.conditions.notOnOrAfter = a.conditions.notBefore; }, 600, 0,
        "Unsatisfiable token validity conditions: NotBefore must be less than NotOnOrAfter."},
       {"expired 599 seconds ago", none, 600, end + 599, ""},
       {"expired 600 seconds ago", none, 600, end + 600, expired},
       {"starts in 600 seconds", none, 600, start - 600, ""},
       {"starts in 601 seconds", none, 600, start - 601, future},
       {"last second, no tolerance", none, 0, end - 1, ""},
       {"end, no tolerance", none, 0, end, expired},
       {"start, no tolerance", none, 0, start, ""},
       {"before start, no tolerance", none, 0, start - 1, future},
       {"largest tolerance, far past", none, UINT64_MAX, INT64_MIN / 8, ""},
       {"largest tolerance, far future", none, UINT64_MAX, INT64_MAX / 8, ""},
       {"bearer ending with the token",
        [](auto &a) {
           // A bearer confirmation's own end may equal the token's end.
           a.subjectConfirmation.method = Saml::Bearer;
           a.subjectConfirmation.notOnOrAfter = At("2023-11-14T23:00:00Z");
        },
        600, kNow, ""},
       // Compared as written: "." sorts below "Z" at the same second.
       {"bearer with milliseconds against whole seconds",
        [](auto &a) {
           a.subjectConfirmation.method = Saml::Bearer;
           a.subjectConfirmation.notOnOrAfter = At("2023-11-14T23:00:00.000Z");
        },
        600, kNow, "Invalid token subject validity"},
       {"bearer ending before the token",
        [](auto &a) {
           a.subjectConfirmation.method = Saml::Bearer;
           // One second before the token's end is refused.
           a.subjectConfirmation.notOnOrAfter = At("2023-11-14T22:59:59Z");
        },
        600, kNow, "Invalid token subject validity"},
       {"holder-of-key ignores its own end",
        [](auto &a) { a.subjectConfirmation.notOnOrAfter = At("2000-01-01T00:00:00Z"); }, 600, kNow,
        ""},
       {"delegate id matching the last delegate",
        [delegation](auto &a) {
           // The delegate id must equal the last delegate, not merely any entry in the list.
           delegation(a, {"a@x", "b@x"});
           a.subjectConfirmation.nameId = Upn("b@x");
        },
        600, kNow, ""},
       {"delegate id matching an earlier delegate",
        [delegation](auto &a) {
           delegation(a, {"a@x", "b@x"});
           a.subjectConfirmation.nameId = Upn("a@x");
        },
        600, kNow,
        "The SubjectConfirmation delegate id does not match the id of the last delegate"},
       {"delegate id of another format",
        [delegation](auto &a) {
           delegation(a, {"b@x"});
           // The same value in a different format fails too, so format and value are both
           // compared.
           a.subjectConfirmation.nameId = Saml::NameId{"urn:other", "b@x"};
        },
        600, kNow,
        "The SubjectConfirmation delegate id does not match the id of the last delegate"},
       {"delegate id without delegation",
        [](auto &a) { a.subjectConfirmation.nameId = Upn("b@x"); }, 600, kNow,
        "Token SubjectConfirmation contains delegate id, but no delegation restriction is "
        "present"},
       {"delegation without delegate id", [delegation](auto &a) { delegation(a, {"b@x"}); }, 600,
        kNow,
        "Token has delegation restriction, but no delegate id is present in the "
        "SubjectConfirmation"},
   };
   for (const Case &c : cases) {
      // Each case starts from a fresh valid assertion, so changes never leak between cases.
      Saml::ParsedAssertion assertion = Valid();
      c.change(assertion);
      EXPECT_EQ(Outcome(assertion, c.tolerance, c.now), c.message) << c.name;
   }
}

TEST(SamlTokenValidation, ParsesUpnGroupAndSolutionClaims)
{
   struct Case {
      std::string input;
      std::string name, domain; // empty for a refusal
      std::string message;
   };
   const Case upns[] = {
       {"alice@example.com", "alice", "example.com", ""},
       {"a@b@example.com", "a@b", "example.com", ""},
       {"alice", "", "",
        "Failed to parse the UPN NameID: `alice'; name or domain part is missing."},
       {"@example.com", "", "",
        "Failed to parse the UPN NameID: `@example.com'; name or domain part is missing."},
       {"alice@", "", "",
        "Failed to parse the UPN NameID: `alice@'; name or domain part is missing."},
   };
   // A success case compares name and domain, a refusal compares the message; a throw where
   // success was expected fails by comparing its message with the empty one.
   auto check = [](const Case &c, const std::function<Saml::Principal()> &parse) {
      try {
         Saml::Principal principal = parse();
         EXPECT_EQ(principal.name, c.name) << c.input;
         EXPECT_EQ(principal.domain, c.domain) << c.input;
      } catch (const Saml::ParseException &e) {
         EXPECT_EQ(e.what(), c.message) << c.input;
      }
   };
   for (const Case &c : upns) {
      check(c, [&c] { return Saml::ParseUpnNameId(Upn(c.input)); });
   }
   // A NameID in a format other than UPN is refused even when its value looks like one.
   EXPECT_THROW(Saml::ParseUpnNameId(Saml::NameId{"urn:email", "a@b"}), Saml::ParseException);

   // Group identities split at the first backslash, so x\y\z gives domain x and group y\z; an
   // empty side on either end is refused.
   const Case groups[] = {
       {"example.com\\Administrators", "Administrators", "example.com", ""},
       {"x\\y\\z", "y\\z", "x", ""},
       {"admins", "", "",
        "Failed to parse Group Identity value: `admins'; domain or group missing"},
       {"\\admins", "", "",
        "Failed to parse Group Identity value: `\\admins'; domain or group missing"},
       {"example.com\\", "", "",
        "Failed to parse Group Identity value: `example.com\\'; domain or group missing"},
   };
   for (const Case &c : groups) {
      check(c, [&c] { return Saml::ParseGroupIdentity(c.input); });
   }

   Saml::Attribute flag;
   flag.name = Saml::kSolutionFlagAttribute;
   // TRUE and true both read as set, while yes and the empty string read as unset; the attribute
   // must carry exactly one value, since none or two throw.
   for (const auto &[value, expected] : std::vector<std::pair<std::string, bool>>{
            {"TRUE", true}, {"true", true}, {"yes", false}, {"", false}}) {
      flag.values = {value};
      EXPECT_EQ(Saml::ReadSolutionFlag(flag), expected) << value;
   }
   flag.values = {};
   EXPECT_THROW(Saml::ReadSolutionFlag(flag), Saml::ParseException);
   flag.values = {"true", "true"};
   EXPECT_THROW(Saml::ReadSolutionFlag(flag), Saml::ParseException);
}

TEST(SamlTokenValidation, SignatureErrorsBecomeInvalidSignature)
{
   // A reference to an ID that no element carries cannot be digested.
   AssertionSpec spec;
   // The URI is replaced after signing, leaving the rest of the signed text as it was produced.
   std::string text = Replace(SignedAssertion(spec), "URI=\"#_a1\"", "URI=\"#_gone\"");
   Saml::Xml::NodePtr document = ParseText(text);
   Saml::Xml::ElementNode *root = RootOf(document);
   Saml::Xml::Security::SignaturePtr signature =
       Saml::Xml::Security::Signature::Create(root, FindElement(root, "ds:Signature"));
   try {
      Saml::VerifyAssertionSignature(*signature, *TrustResolver());
      ADD_FAILURE() << "verified";
   } catch (const Saml::InvalidSignatureException &e) {
      // rfind starting at 0 can only match at 0, so this checks that the message begins with the
      // prefix; the digest failure arrives wrapped as InvalidSignatureException.
      EXPECT_EQ(std::string(e.what()).rfind("Signature verification error. ", 0), 0u) << e.what();
   }
}
