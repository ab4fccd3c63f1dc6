// The strict assertion profile: what the grammar reads into its record and
// the first violation it reports.
#include "saml/Assertion.h"
#include "saml/ElementChecks.h"
#include "saml/Namespaces.h"
#include "saml/tests/TokenHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace SamlTest;

namespace
{

// Parses the text, runs the grammar from the document element and expects the iterator to end at
// null, so a case passes only if nothing is left after the assertion; grammar errors propagate to
// the calling test.
Saml::ParsedAssertion Read(const std::string &text)
{
   Saml::Xml::NodePtr document = ParseText(text);
   Saml::NodeIterator iterator(RootOf(document), std::make_shared<Saml::SkipWsAndCommentsFilter>());
   Saml::ParsedAssertion assertion;
   Saml::ReadAssertion(iterator, assertion);
   EXPECT_EQ(iterator.Current(), nullptr);
   return assertion;
}

// The assertion template with the first occurrence of from replaced.
std::string Edited(const std::string &from, const std::string &to,
                   const AssertionSpec &spec = AssertionSpec())
{
   return Replace(AssertionTemplate(spec), from, to);
}

// Starts from the default spec and applies one change, so each case differs from the template in a
// single field.
AssertionSpec With(const std::function<void(AssertionSpec &)> &change)
{
   AssertionSpec spec;
   change(spec);
   return spec;
}

// Fixed fragments of the template that cases edit by exact text, so they must match
// AssertionTemplate's output character for character.
const std::string kAuthnEnd = "</saml:AuthnStatement>";
const std::string kIssuer =
    "<saml:Issuer Format=\"urn:oasis:names:tc:SAML:2.0:nameid-format:entity\">";
const std::string kHokData =
    "<saml:SubjectConfirmationData xsi:type=\"saml:KeyInfoConfirmationDataType\">";

// Builds a Condition of xsi:type RenewRestrictionType in the kRsaStdExtNamespace namespace, with
// the given attribute text spliced in; pass "" for no Count.
std::string Renew(const std::string &attributes)
{
   return std::string("<saml:Condition xmlns:rsa=\"") + Saml::kRsaStdExtNamespace +
          "\" xsi:type=\"rsa:RenewRestrictionType\"" + attributes + "/>";
}

// Wraps its content in an AudienceRestriction; empty content gives a restriction with no Audience,
// which the grammar refuses.
std::string Audience(const std::string &content)
{
   return "<saml:AudienceRestriction>" + content + "</saml:AudienceRestriction>";
}

// Cuts the whole Subject element out and reinserts it just before the signature; 15 is the length
// of "</saml:Subject>", so the cut includes the end tag.
std::string SubjectMovedBeforeSignature()
{
   std::string text = AssertionTemplate(AssertionSpec());
   size_t begin = text.find("<saml:Subject>");
   size_t end = text.find("</saml:Subject>") + 15;
   std::string subject = text.substr(begin, end - begin);
   text.erase(begin, end - begin);
   return Replace(text, "<ds:Signature ", subject + "<ds:Signature ");
}

} // namespace

// One token that uses as many optional parts as the grammar allows, to check that each is read
// into ParsedAssertion.
TEST(SamlAssertionGrammar, ReadsEveryPartOfTheProfile)
{
   AssertionSpec spec;
   // Inserts a delegate NameID into the holder-of-key confirmation and gives its data a
   // NotOnOrAfter of "z", which the grammar reads without complaint.
   spec.confirmation = Replace(HolderOfKeyConfirmation(), "<saml:SubjectConfirmationData",
                               std::string("<saml:NameID Format=\"urn:f\">svc@x</saml:NameID>"
                                           "<saml:SubjectConfirmationData NotOnOrAfter=\"z\""));
   // Count="0" must read as a present zero, distinct from no count, and "+3" as 3.
   spec.restrictions = Renew(" Count=\"0\" Postdatable=\"true\"") +
                       Audience("<saml:Audience>urn:a</saml:Audience>") +
                       "<saml:ProxyRestriction Count=\"+3\"/>";
   // The comment before the first attribute must be skipped; the second attribute has no values at
   // all.
   spec.attributes = "<!-- note --> " + AttributeXml("urn:n", {"v1", "  ", ""}) +
                     "<saml:Attribute Name=\"urn:m\" NameFormat=\"urn:f\" FriendlyName=\"m\"/>";
   Saml::ParsedAssertion read = Read(AssertionTemplate(spec));

   EXPECT_EQ(read.version, "2.0");
   EXPECT_EQ(read.id, "_a1");
   EXPECT_EQ(read.issuer.value, "https://sso.example.com");
   ASSERT_TRUE(read.signature);
   EXPECT_EQ(read.subjectNameId.value, "alice@example.com");
   EXPECT_EQ(read.subjectNameId.format, Saml::kUpnNameIdFormat);
   const Saml::SubjectConfirmation &confirmation = read.subjectConfirmation;
   EXPECT_EQ(confirmation.method, Saml::HolderOfKey);
   ASSERT_TRUE(confirmation.nameId);
   EXPECT_EQ(confirmation.nameId->format, "urn:f");
   EXPECT_EQ(confirmation.nameId->value, "svc@x");
   ASSERT_TRUE(confirmation.certificate);
   EXPECT_EQ(*confirmation.certificate, HolderCert());
   EXPECT_EQ(read.conditions.notBefore.text, spec.notBefore);
   ASSERT_TRUE(read.conditions.renewRestriction);
   EXPECT_EQ(read.conditions.renewRestriction->count, std::optional<uint64_t>(0));
   ASSERT_TRUE(read.conditions.proxyRestriction);
   EXPECT_EQ(read.conditions.proxyRestriction->count, std::optional<uint64_t>(3));
   // Audiences are read into a set.
   EXPECT_EQ(read.conditions.audienceRestriction, (std::set<std::string>{"urn:a"}));
   // No delegation restriction is present even though the confirmation has a NameID: the grammar
   // does not cross-check the two, while ValidateAssertion does.
   EXPECT_FALSE(read.conditions.delegationRestriction);
   EXPECT_FALSE(read.advice);
   EXPECT_EQ(read.authnContextClassRef,
             "urn:oasis:names:tc:SAML:2.0:ac:classes:PasswordProtectedTransport");
   ASSERT_TRUE(read.attributes);
   ASSERT_EQ(read.attributes->size(), 2u);
   // A whitespace-only value reads as empty, like the empty one.
   EXPECT_EQ(read.attributes->front().values, (std::list<std::string>{"v1", "", ""}));
   EXPECT_EQ(read.attributes->back().friendlyName, "m");
   EXPECT_TRUE(read.attributes->back().values.empty());
}

// Each form must read without any Saml::Exception; failures are reported by case name and the loop
// goes on, so one failing case does not hide the others.
TEST(SamlAssertionGrammar, AcceptsTheOptionalFormsOfTheProfile)
{
   struct Case {
      const char *name;
      std::function<std::string()> text;
   };
   const Case cases[] = {
       {"comments and blanks between elements",
        [] { return Edited("<saml:Subject>", "\n  <!-- who -->\n  <saml:Subject>\n <!-- x -->"); }},
       {"reference with an empty URI",
        [] { return AssertionTemplate(With([](AssertionSpec &s) { s.uri = ""; })); }},
       {"renew restriction without count",
        [] {
           // A renew restriction with no Count attribute is accepted.
           return AssertionTemplate(With([](AssertionSpec &s) { s.restrictions = Renew(""); }));
        }},
       {"restrictions in any order",
        [] {
           // Restrictions are listed proxy, renew, audience; the grammar accepts them in any
           // order.
           return AssertionTemplate(With([](AssertionSpec &s) {
              s.restrictions = "<saml:ProxyRestriction Count=\"1\"/>" + Renew("") +
                               Audience("<saml:Audience>a</saml:Audience>");
           }));
        }},
       {"unprefixed assertion namespace",
        [] {
           // Declares the assertion namespace as the default on Issuer alone, so elements are
           // matched by namespace URI rather than by prefix.
           return Replace(
               Edited("<saml:Issuer ", "<Issuer xmlns=\"urn:oasis:names:tc:SAML:2.0:assertion\" "),
               "</saml:Issuer>", "</Issuer>");
        }},
   };
   for (const Case &c : cases) {
      try {
         Read(c.text());
      } catch (const Saml::Exception &e) {
         ADD_FAILURE() << c.name << ": " << e.what();
      }
   }
}

// Each case breaks the template in one place and names the ParseException message the grammar must
// give for it.
TEST(SamlAssertionGrammar, RefusesTheFirstViolation)
{
   struct Case {
      const char *name;
      std::function<std::string()> text;
      std::string message; // a prefix for the signature's syntax errors
   };
   // A bearer confirmation whose NotOnOrAfter equals the conditions'; the cases that edit bearer
   // data pass it to Edited so the edit lands in the bearer template.
   const AssertionSpec bearer =
       With([](AssertionSpec &s) { s.confirmation = BearerConfirmation(s.notOnOrAfter); });
   const Case cases[] = {
       {"issuer without format", [] { return Edited(kIssuer, "<saml:Issuer>"); },
        "Node 'Issuer is missing required attribute 'Format'"},
       {"issuer with a qualifier",
        [] { return Edited(kIssuer, "<saml:Issuer NameQualifier=\"q\" Format=\"f\">"); },
        "Unexpected attributes on element 'Issuer'"},
       {"assertion with an extra attribute",
        [] { return Edited("Version=\"2.0\"", "Version=\"2.0\" Id=\"x\""); },
        "Unexpected attributes on element 'Assertion'"},
       {"assertion without issue instant", [] { return Edited("IssueInstant=", "Issued="); },
        "Node 'Assertion is missing required attribute 'IssueInstant'"},
       {"issuer missing",
        [] { return Edited(kIssuer + "https://sso.example.com</saml:Issuer>", ""); },
        "Expected element 'Issuer' not found."},
       {"subject before the signature", SubjectMovedBeforeSignature, "Signature syntax error: "},
       {"text before the subject", [] { return Edited("<saml:Subject>", "junk<saml:Subject>"); },
        "Expected element 'Subject' not found."},
       {"subject without its name",
        [] {
           // Removes the subject's UPN NameID element, so the grammar meets some other node where
           // NameID must be.
           return Edited(std::string("<saml:NameID Format=\"") + Saml::kUpnNameIdFormat +
                             "\">alice@example.com</saml:NameID>",
                         "");
        },
        "Expected element 'NameID' not found."},
       {"name in a CDATA section",
        [] { return Edited("alice@example.com", "<![CDATA[alice@example.com]]>"); },
        "Element 'NameID' must only have textual content (but has extra children or is empty)."},
       {"unknown confirmation method",
        [] { return Edited(Saml::kHolderOfKeyConfirmationMethod, "urn:x"); },
        "Unknown subject confirmation method: 'urn:x'"},
       {"holder-of-key data of another type",
        [] { return Edited("saml:KeyInfoConfirmationDataType", "saml:OtherType"); },
        "Invalid SubjectConfirmationData type: 'urn:oasis:names:tc:SAML:2.0:assertion:OtherType'"},
       {"holder-of-key data without type",
        [] { return Edited(kHokData, "<saml:SubjectConfirmationData>"); },
        "Node 'SubjectConfirmationData is missing required attribute "
        "'http://www.w3.org/2001/XMLSchema-instance:type'"},
       {"holder-of-key data with a recipient",
        [] { return Edited("xsi:type=\"saml:KeyInfo", "Recipient=\"r\" xsi:type=\"saml:KeyInfo"); },
        "Unexpected attribute 'Recipient' on element 'SubjectConfirmationData'"},
       {"certificate not Base64",
        [] { return Edited("<ds:X509Certificate>", "<ds:X509Certificate>*"); }, "Invalid Base64"},
       {"two certificates",
        [] {
           // A second certificate after the first; the X509Data may hold only one.
           return Edited("</ds:X509Certificate>",
                         "</ds:X509Certificate><ds:X509Certificate>AA==</ds:X509Certificate>");
        },
        "Unexpected elements after X509Certificate"},
       {"key info with a key name",
        [] { return Edited("</ds:X509Data>", "</ds:X509Data><ds:KeyName>k</ds:KeyName>"); },
        "Unexpected elements after X509Data"},
       {"two confirmations",
        [] {
           // Appends a second holder-of-key confirmation after the first; only one is allowed.
           return Edited("</saml:SubjectConfirmation>",
                         "</saml:SubjectConfirmation>" + HolderOfKeyConfirmation());
        },
        "Unexpected elements after SubjectConfirmation"},
       {"bearer data with a child",
        [bearer] {
           // Turns the bearer data's self-closing tag into one with a child element.
           return Edited("NotOnOrAfter=\"" + bearer.notOnOrAfter + "\"/>",
                         "NotOnOrAfter=\"x\"><saml:a/></saml:SubjectConfirmationData>", bearer);
        },
        "Element 'SubjectConfirmationData' must be empty"},
       {"bearer data without end",
        [bearer] {
           // Renames the attribute so the required NotOnOrAfter is missing from the bearer data.
           return Edited("<saml:SubjectConfirmationData NotOnOrAfter",
                         "<saml:SubjectConfirmationData Until", bearer);
        },
        "Node 'SubjectConfirmationData is missing required attribute 'NotOnOrAfter'"},
       {"conditions without start", [] { return Edited("NotBefore=", "Start="); },
        "Node 'Conditions is missing required attribute 'NotBefore'"},
       {"conditions with a bad date",
        [] { return AssertionTemplate(With([](AssertionSpec &s) { s.notBefore = "yesterday"; })); },
        "Conditions/@NotBefore is not a date"},
       {"conditions missing",
        [] {
           // Cuts out the whole Conditions element; 18 is the length of "</saml:Conditions>", so
           // the end tag goes too.
           std::string text = AssertionTemplate(AssertionSpec());
           size_t begin = text.find("<saml:Conditions");
           return text.erase(begin, text.find("</saml:Conditions>") + 18 - begin);
        },
        "Expected element 'Conditions' not found."},
       {"second audience restriction",
        [] {
           // Two AudienceRestrictions hit the duplicate rule, reported with the same message as an
           // unknown restriction.
           return AssertionTemplate(With([](AssertionSpec &s) {
              s.restrictions = Audience("<saml:Audience>a</saml:Audience>") +
                               Audience("<saml:Audience>b</saml:Audience>");
           }));
        },
        "Unknown or duplicate restriction node under Conditions: AudienceRestriction"},
       {"one-time use",
        [] {
           // OneTimeUse is outside the profile and is refused as unknown.
           return AssertionTemplate(
               With([](AssertionSpec &s) { s.restrictions = "<saml:OneTimeUse/>"; }));
        },
        "Unknown or duplicate restriction node under Conditions: OneTimeUse"},
       {"text among the restrictions",
        [] { return AssertionTemplate(With([](AssertionSpec &s) { s.restrictions = "x"; })); },
        "Unknown or duplicate restriction node under Conditions"},
       {"empty audience restriction",
        [] {
           // An AudienceRestriction needs at least one Audience.
           return AssertionTemplate(With([](AssertionSpec &s) { s.restrictions = Audience(""); }));
        },
        "Expected element 'Audience' not found."},
       {"proxy restriction without count",
        [] {
           // ProxyRestriction must carry Count, unlike the renew restriction, whose Count is
           // optional.
           return AssertionTemplate(
               With([](AssertionSpec &s) { s.restrictions = "<saml:ProxyRestriction/>"; }));
        },
        "Node 'ProxyRestriction is missing required attribute 'Count'"},
       {"proxy restriction with an audience",
        [] {
           // ProxyRestriction may not hold Audience children.
           return AssertionTemplate(With([](AssertionSpec &s) {
              s.restrictions =
                  "<saml:ProxyRestriction "
                  "Count=\"1\"><saml:Audience>a</saml:Audience></saml:ProxyRestriction>";
           }));
        },
        "Element 'ProxyRestriction' must be empty"},
       {"negative renew count",
        [] {
           // The count parser refuses a minus sign, while the first test shows "+3" accepted.
           return AssertionTemplate(
               With([](AssertionSpec &s) { s.restrictions = Renew(" Count=\"-1\""); }));
        },
        "Condition/@Count is not a non-negative integer."},
       {"empty delegation restriction",
        [] {
           // A delegation restriction needs at least one Delegate.
           return AssertionTemplate(With([](AssertionSpec &s) {
              s.restrictions = std::string("<saml:Condition xmlns:del=\"") +
                               Saml::kDelegationNamespace +
                               "\" xsi:type=\"del:DelegationRestrictionType\"/>";
           }));
        },
        "Expected element 'Delegate' not found."},
       {"empty advice",
        [] {
           // Advice must hold at least one RSAAdvice element.
           return AssertionTemplate(With([](AssertionSpec &s) { s.advice = "<saml:Advice/>"; }));
        },
        "Expected element 'RSAAdvice' not found."},
       {"authn statement with a session",
        [] { return Edited("<saml:AuthnStatement ", "<saml:AuthnStatement SessionIndex=\"1\" "); },
        "Unexpected attributes on element 'AuthnStatement'"},
       {"authn context with two class references",
        [] {
           // A second AuthnContextClassRef after the first is refused.
           return Edited("</saml:AuthnContextClassRef>",
                         "</saml:AuthnContextClassRef><saml:AuthnContextClassRef>x</"
                         "saml:AuthnContextClassRef>");
        },
        "Unexpected elements after AuthnContextClassRef"},
       {"empty attribute statement",
        [] { return Edited(kAuthnEnd, kAuthnEnd + "<saml:AttributeStatement/>"); },
        "Expected element 'Attribute' not found."},
       {"other element after the authn statement",
        [] { return Edited(kAuthnEnd, kAuthnEnd + "<saml:Statement/>"); },
        "Expected element 'AttributeStatement' not found."},
       {"second attribute statement",
        [] {
           // Two AttributeStatements: the first is read, and the second is left over under
           // Assertion.
           return Edited(kAuthnEnd, kAuthnEnd + "<saml:AttributeStatement>" +
                                        AttributeXml("a", {}) +
                                        "</saml:AttributeStatement><saml:AttributeStatement>" +
                                        AttributeXml("a", {}) + "</saml:AttributeStatement>");
        },
        "Unexpected elements under Assertion"},
       {"attribute value holding an element",
        [] {
           // AttributeXml inserts the value as markup here, so AttributeValue holds a child
           // element.
           return AssertionTemplate(
               With([](AssertionSpec &s) { s.attributes = AttributeXml("a", {"<b/>"}); }));
        },
        "Element 'AttributeValue' must only have textual content (but has extra children or is "
        "empty)."},
       {"attribute without name format",
        [] {
           // Attribute requires NameFormat in addition to Name.
           return AssertionTemplate(
               With([](AssertionSpec &s) { s.attributes = "<saml:Attribute Name=\"a\"/>"; }));
        },
        "Node 'Attribute is missing required attribute 'NameFormat'"},
   };
   for (const Case &c : cases) {
      const std::string text = c.text();
      try {
         // Acceptance is a failure; only ParseException counts as the expected refusal, and any
         // other Saml::Exception is reported with its dynamic type.
         Read(text);
         ADD_FAILURE() << c.name << ": accepted";
      } catch (const Saml::ParseException &e) {
         // The prefix is always checked; a message ending in a space marks a signature syntax
         // error whose tail varies, so only the other messages must match in full.
         EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message) << c.name;
         if (c.message.back() != ' ') {
            EXPECT_EQ(e.what(), c.message) << c.name;
         }
      } catch (const Saml::Exception &e) {
         ADD_FAILURE() << c.name << ": " << typeid(e).name() << " " << e.what();
      }
   }
}
