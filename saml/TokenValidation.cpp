// Validation of parsed assertions and the parsing of their claims.
#include "saml/TokenValidation.h"

#include "saml/Exception.h"
#include "saml/xml/security/XmlSecurityException.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>

#include <algorithm>

namespace Saml
{

const char kUpnNameIdFormat[] = "http://schemas.xmlsoap.org/claims/UPN";
const char kGroupIdentityAttribute[] = "http://rsa.com/schemas/attr-names/2009/01/GroupIdentity";
const char kSolutionFlagAttribute[] = "http://korvel.com/schemas/attr-names/2011/07/isSolution";
const char kGivenNameAttribute[] =
    "http://schemas.xmlsoap.org/ws/2005/05/identity/claims/givenname";
const char kSurnameAttribute[] = "http://schemas.xmlsoap.org/ws/2005/05/identity/claims/surname";

namespace
{

constexpr uint64_t kMaxClockTolerance = uint64_t(1) << 61;

// Both format and value must match, so two IDs with the same value but different formats differ.
bool SameNameId(const NameId &left, const NameId &right)
{
   return left.format == right.format && left.value == right.value;
}

} // namespace

// Reads the clock once and passes its seconds to the three-argument form, which tests can call
// with a fixed time.
void ValidateAssertion(const ParsedAssertion &assertion, uint64_t clockTolerance)
{
   ValidateAssertion(assertion, clockTolerance, CurrentDateTime().seconds);
}

void ValidateAssertion(const ParsedAssertion &assertion, uint64_t clockTolerance, int64_t now)
{
   if (assertion.version != "2.0") {
      throw ParseException("Invalid token version");
   }
   // The ID must be non-empty and start with an underscore: "_a1" passes, while "a1" and "" throw.
   if (assertion.id.empty() || assertion.id[0] != '_') {
      throw ParseException("Invalid token ID");
   }
   const Conditions &conditions = assertion.conditions;
   // Equal bounds are refused too, since the window NotBefore <= t < NotOnOrAfter would then be
   // empty.
   if (conditions.notBefore.seconds >= conditions.notOnOrAfter.seconds) {
      throw ParseException("Unsatisfiable token validity conditions: NotBefore must be less "
                           "than NotOnOrAfter.");
   }
   // Any tolerance beyond this already spans every representable date; the
   // bound keeps the signed sums below from overflowing.
   const int64_t tolerance =
       static_cast<int64_t>(std::min<uint64_t>(clockTolerance, kMaxClockTolerance));
   // With NotBefore 1000 and tolerance 600, now 399 throws and now 400 passes.
   if (now < conditions.notBefore.seconds - tolerance) {
      throw ParseException(
          (boost::format("Token start date is in the future: %1%") % conditions.notBefore.text)
              .str());
   }
   // With NotOnOrAfter 2000 and tolerance 600, now 2599 passes and 2600 throws.
   if (now >= conditions.notOnOrAfter.seconds + tolerance) {
      throw ParseException(
          (boost::format("The token has expired at: %1%") % conditions.notOnOrAfter.text).str());
   }

   // Only a bearer confirmation carries the extra end-time rule; holder-of-key confirmations skip
   // it.
   const SubjectConfirmation &confirmation = assertion.subjectConfirmation;
   // Compared as written, not as instants: both texts come from the same issuer.
   if (confirmation.method == Bearer &&
       confirmation.notOnOrAfter.text < conditions.notOnOrAfter.text) {
      throw ParseException("Invalid token subject validity");
   }
   // A delegate NameID in the confirmation and a DelegationRestriction must appear together, and
   // the NameID must equal the last Delegate's NameID in both format and value.
   if (confirmation.nameId) {
      if (!conditions.delegationRestriction) {
         throw ParseException("Token SubjectConfirmation contains delegate id, but no "
                              "delegation restriction is present");
      }
      if (conditions.delegationRestriction->empty() ||
          !SameNameId(*confirmation.nameId, conditions.delegationRestriction->back().nameId)) {
         throw ParseException(
             "The SubjectConfirmation delegate id does not match the id of the last delegate");
      }
   } else if (conditions.delegationRestriction) {
      throw ParseException("Token has delegation restriction, but no delegate id is present in "
                           "the SubjectConfirmation");
   }
}

void VerifyAssertionSignature(const Xml::Security::Signature &signature,
                              const Xml::Security::KeyInfoResolver &resolver)
{
   // The two failures stay apart: an XmlSecurityException from Verify becomes an
   // InvalidSignatureException carrying its message, while a false result without an exception
   // gets the tamper message.
   bool verified = false;
   try {
      // Coverage of the whole assertion was enforced when the grammar read it.
      verified = signature.Verify(resolver, Xml::Security::RequiredUriSet());
   } catch (const Xml::Security::XmlSecurityException &e) {
      throw InvalidSignatureException(std::string("Signature verification error. ") + e.what());
   }
   if (!verified) {
      throw InvalidSignatureException(
          "Failed to verify signature: token might have been tampered with.");
   }
}

// Only the UPN format is accepted. Split at the last at-sign, "a@b@c" gives name "a@b" and domain
// "c"; "@c", "a@" and a value with no at-sign throw.
Principal ParseUpnNameId(const NameId &nameId)
{
   if (nameId.format != kUpnNameIdFormat) {
      throw ParseException("Invalid or unsupported NameId format '" + nameId.format + "'");
   }
   const std::string &value = nameId.value;
   size_t at = value.rfind('@');
   if (at == std::string::npos || at == 0 || at + 1 == value.size()) {
      throw ParseException("Failed to parse the UPN NameID: `" + value +
                           "'; name or domain part is missing.");
   }
   return Principal{value.substr(0, at), value.substr(at + 1)};
}

// Splits at the first backslash, domain before group: "dom\grp" gives name "grp" and domain "dom",
// and "a\b\c" gives domain "a" and name "b\c"; a missing or edge backslash throws.
Principal ParseGroupIdentity(const std::string &text)
{
   size_t slash = text.find('\\');
   if (slash == std::string::npos || slash == 0 || slash + 1 == text.size()) {
      throw ParseException("Failed to parse Group Identity value: `" + text +
                           "'; domain or group missing");
   }
   return Principal{text.substr(slash + 1), text.substr(0, slash)};
}

// Requires exactly one value, compared case-insensitively with "true": "TRUE" gives true, while
// "1" or "yes" give false rather than throwing.
bool ReadSolutionFlag(const Attribute &attribute)
{
   if (attribute.values.empty()) {
      throw ParseException("No value found for attribute isSolution.");
   }
   if (attribute.values.size() > 1) {
      throw ParseException("More than one value found for attribute isSolution.");
   }
   return boost::algorithm::iequals(attribute.values.front(), "true");
}

} // namespace Saml
