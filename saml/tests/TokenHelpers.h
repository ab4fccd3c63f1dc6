// Signed SAML assertions built at run time for the token tests: one template
// with a slot per part, times relative to the clock, signed with the
// independent signer of DsigHelpers.h.
#ifndef SAML_TESTS_TOKENHELPERS_H
#define SAML_TESTS_TOKENHELPERS_H

#include "saml/Assertion.h"
#include "saml/DateTime.h"
#include "saml/TokenValidation.h"
#include "saml/tests/DsigHelpers.h"
#include "saml/xml/security/KeyInfo.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <string>

namespace SamlTest
{

// NameFormat given to every attribute that AttributeXml builds.
constexpr char kUriFormat[] = "urn:oasis:names:tc:SAML:2.0:attrname-format:uri";

// The time now + offset seconds, in the form with milliseconds.
inline std::string TimeAt(long offset)
{
   // second_clock gives whole seconds, and each call reads the clock anew, so the several times in
   // one assertion can differ by a second if the clock ticks between calls.
   Saml::DateTime time;
   Saml::FormatDateTime(boost::posix_time::second_clock::universal_time() +
                            boost::posix_time::seconds(offset),
                        time);
   return time.text;
}

inline const Bytes &SignerCert()
{
   // Built once on first use and returned by reference afterwards; it comes from key index 0, the
   // same index SignedAssertion signs with by default.
   static Bytes der = Certificate(Key(0), "token signer");
   return der;
}

inline const Bytes &HolderCert()
{
   // Uses a key index apart from the signer's; this certificate is what the default confirmation
   // embeds.
   static Bytes der = Certificate(Key(2), "token holder");
   return der;
}

inline Saml::Xml::Security::KeyInfoResolverPtr TrustResolver(const Bytes &trusted = SignerCert())
{
   // Trusts only the given certificate, by default the signer's; Create fills resolver through its
   // output argument.
   Saml::Xml::Security::KeyInfoResolverPtr resolver;
   Saml::Xml::Security::X509TrustSetKeyResolver::Create({Shared(trusted)}, resolver);
   return resolver;
}

inline std::string AttributeXml(const std::string &name, const std::vector<std::string> &values)
{
   // Name and values are pasted in unescaped, so a value may carry markup; an empty list gives an
   // Attribute with no AttributeValue children.
   std::string text = "<saml:Attribute Name=\"" + name + "\" NameFormat=\"" + kUriFormat + "\">";
   for (const std::string &value : values) {
      text += "<saml:AttributeValue>" + value + "</saml:AttributeValue>";
   }
   return text + "</saml:Attribute>";
}

inline std::string HolderOfKeyConfirmation(const Bytes &certificate = HolderCert())
{
   // The certificate is base64-encoded into X509Certificate; ds is declared here because this
   // element sits outside ds:Signature, while the xsi prefix depends on the declaration
   // AssertionTemplate puts on the Assertion root.
   return std::string("<saml:SubjectConfirmation Method=\"") +
          Saml::kHolderOfKeyConfirmationMethod +
          "\"><saml:SubjectConfirmationData xsi:type=\"saml:KeyInfoConfirmationDataType\">"
          "<ds:KeyInfo xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:X509Data>"
          "<ds:X509Certificate>" +
          Saml::Base64Encode(certificate) +
          "</ds:X509Certificate></ds:X509Data></ds:KeyInfo></saml:SubjectConfirmationData>"
          "</saml:SubjectConfirmation>";
}

inline std::string BearerConfirmation(const std::string &notOnOrAfter)
{
   // notOnOrAfter goes in verbatim, so the caller chooses its exact text form.
   return std::string("<saml:SubjectConfirmation Method=\"") + Saml::kBearerConfirmationMethod +
          "\"><saml:SubjectConfirmationData NotOnOrAfter=\"" + notOnOrAfter +
          "\"/></saml:SubjectConfirmation>";
}

// The defaults give a holder-of-key assertion valid from a minute ago for an hour; the times are
// read from the clock when each spec is constructed.
struct AssertionSpec {
   std::string id = "_a1";
   // The reference target, '#' followed by id; any other value makes the reference point at a
   // different element or at none.
   std::string uri = "#_a1";
   std::string notBefore = TimeAt(-60);
   std::string notOnOrAfter = TimeAt(3600);
   std::string subject = "alice@example.com";
   std::string confirmation = HolderOfKeyConfirmation();
   // Pasted verbatim as the content of Conditions.
   std::string restrictions;
   // Pasted verbatim between Conditions and AuthnStatement.
   std::string advice;
   std::string attributes; // the AttributeStatement's content; none when empty
   std::string keyInfo;    // the signature's KeyInfo
};

inline std::string AssertionTemplate(const AssertionSpec &spec)
{
   // Children appear in the order Issuer, Signature, Subject, Conditions, advice, AuthnStatement,
   // then the optional AttributeStatement; the reference uses the enveloped transform followed by
   // exclusive canonicalization.
   std::string text =
       std::string("<saml:Assertion xmlns:saml=\"urn:oasis:names:tc:SAML:2.0:assertion\" "
                   "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" ID=\"") +
       spec.id + "\" IssueInstant=\"" + TimeAt(-60) +
       "\" Version=\"2.0\">"
       "<saml:Issuer Format=\"urn:oasis:names:tc:SAML:2.0:nameid-format:entity\">"
       "https://sso.example.com</saml:Issuer>"
       "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>"
       "<ds:CanonicalizationMethod Algorithm=\"" +
       kExcC14N + "\"/><ds:SignatureMethod Algorithm=\"" + kRsaSha256 + "\"/><ds:Reference URI=\"" +
       spec.uri + "\"><ds:Transforms><ds:Transform Algorithm=\"" + kEnveloped +
       "\"/><ds:Transform Algorithm=\"" + kExcC14N +
       "\"/></ds:Transforms><ds:DigestMethod Algorithm=\"" + kSha256 +
       "\"/><ds:DigestValue>AA==</ds:DigestValue></ds:Reference></ds:SignedInfo>"
       "<ds:SignatureValue>AA==</ds:SignatureValue>" +
       spec.keyInfo +
       "</ds:Signature>"
       "<saml:Subject><saml:NameID Format=\"" +
       Saml::kUpnNameIdFormat + "\">" + spec.subject + "</saml:NameID>" + spec.confirmation +
       "</saml:Subject><saml:Conditions NotBefore=\"" + spec.notBefore + "\" NotOnOrAfter=\"" +
       spec.notOnOrAfter + "\">" + spec.restrictions + "</saml:Conditions>" + spec.advice +
       "<saml:AuthnStatement AuthnInstant=\"" + TimeAt(-60) +
       "\"><saml:AuthnContext><saml:AuthnContextClassRef>"
       "urn:oasis:names:tc:SAML:2.0:ac:classes:PasswordProtectedTransport"
       "</saml:AuthnContextClassRef></saml:AuthnContext></saml:AuthnStatement>";
   if (!spec.attributes.empty()) {
      text += "<saml:AttributeStatement>" + spec.attributes + "</saml:AttributeStatement>";
   }
   return text + "</saml:Assertion>";
}

inline std::string SignedAssertion(const AssertionSpec &spec = AssertionSpec(), int key = 0)
{
   // key selects the signing key by index; the default, 0, is the one SignerCert is built from.
   return SignText(AssertionTemplate(spec), Key(key));
}

} // namespace SamlTest

#endif
