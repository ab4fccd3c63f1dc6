/*
 * TokenValidation.h -- whether a parsed assertion may be trusted (version,
 * ID, validity window, subject and delegation consistency, XML signature
 * against the caller's trust set) and the claims it carries.
 */
#ifndef SAML_TOKENVALIDATION_H
#define SAML_TOKENVALIDATION_H

#include "saml/Assertion.h"
#include "saml/DateTime.h"
#include "saml/xml/security/KeyInfo.h"
#include "saml/xml/security/Signature.h"

#include <cstdint>
#include <string>

namespace Saml
{

// Attribute and NameID format names that claim extraction recognises.
extern const char kUpnNameIdFormat[];
extern const char kGroupIdentityAttribute[];
extern const char kSolutionFlagAttribute[];
extern const char kGivenNameAttribute[];
extern const char kSurnameAttribute[];

struct Principal {
   std::string name;
   std::string domain;
};

struct Delegate {
   Principal principal;
   DateTime delegationInstant;
};

// ParseException at the first failure; the clock is read once.
void ValidateAssertion(const ParsedAssertion &assertion, uint64_t clockTolerance);
// The same against the given time in seconds since the epoch.
void ValidateAssertion(const ParsedAssertion &assertion, uint64_t clockTolerance, int64_t now);

// InvalidSignatureException unless the signature verifies with the resolver's keys.
void VerifyAssertionSignature(const Xml::Security::Signature &signature,
                              const Xml::Security::KeyInfoResolver &resolver);

// name@domain, split at the last at-sign.
Principal ParseUpnNameId(const NameId &nameId);
// domain\group, split at the first backslash.
Principal ParseGroupIdentity(const std::string &text);
bool ReadSolutionFlag(const Attribute &attribute);

} // namespace Saml

#endif
