/*
 * Assertion.h -- the strict profile of the SAML 2.0 Assertion that tokens
 * must follow, read from the XML tree into a ParsedAssertion. Children come in
 * a fixed order, each element carries only its listed attributes, and the
 * ds:Signature must cover the whole Assertion. Reading checks structure only;
 * the clock, the signature and the claims are TokenValidation.h's work.
 */
#ifndef SAML_ASSERTION_H
#define SAML_ASSERTION_H

#include "saml/DateTime.h"
#include "saml/NodeIterator.h"
#include "saml/xml/Node.h"
#include "saml/xml/security/Signature.h"

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Saml
{

extern const char kBearerConfirmationMethod[];
extern const char kHolderOfKeyConfirmationMethod[];

struct NameId {
   std::string format;
   std::string value;
};

enum ConfirmationMethod : int32_t {
   Bearer = 0,
   HolderOfKey = 1,
};

typedef std::shared_ptr<std::vector<unsigned char>> CertificateBytesPtr;

struct SubjectConfirmation {
   ConfirmationMethod method = Bearer;
   std::optional<NameId> nameId;    // the delegate id
   DateTime notOnOrAfter;           // read for bearer confirmations only
   CertificateBytesPtr certificate; // DER; holder-of-key only
};

struct DelegateElement {
   DateTime delegationInstant;
   NameId nameId;
};

struct RenewRestriction {
   std::optional<uint64_t> count;
};

struct ProxyRestriction {
   std::optional<uint64_t> count;
};

struct Conditions {
   DateTime notBefore;
   DateTime notOnOrAfter;
   std::optional<RenewRestriction> renewRestriction;
   std::optional<std::list<DelegateElement>> delegationRestriction;
   std::optional<std::set<std::string>> audienceRestriction;
   std::optional<ProxyRestriction> proxyRestriction;
};

struct Attribute {
   std::string name;
   std::string nameFormat;
   std::string friendlyName;
   std::list<std::string> values;
};

struct AdviceAttribute {
   std::string name;
   std::list<std::string> values;
};

struct Advice {
   std::string source;
   std::list<AdviceAttribute> attributes;
};

struct ParsedAssertion {
   std::string version;
   std::string id;
   DateTime issueInstant;
   NameId issuer;
   Xml::Security::SignaturePtr signature;
   NameId subjectNameId;
   SubjectConfirmation subjectConfirmation;
   Conditions conditions;
   std::optional<std::list<Advice>> advice;
   DateTime authnInstant;
   std::string authnContextClassRef;
   std::optional<std::list<Attribute>> attributes;
};

/*
 * Each reader starts on its element and leaves the iterator past it; the
 * first violation raises ParseException and the partly filled record is
 * worthless. The restriction and advice readers return false without effect
 * when the current node is not their element.
 */
void ReadAssertion(NodeIterator &iterator, ParsedAssertion &assertion);
void ReadIssuer(NodeIterator &iterator, NameId &issuer);
void ReadNameId(NodeIterator &iterator, NameId &nameId);
// Does not move the iterator.
void ReadNameIdContent(const NodeIterator &iterator, NameId &nameId);
void ReadSignature(NodeIterator &iterator, Xml::ElementNode *assertion,
                   Xml::Security::SignaturePtr &signature);
void ReadSubject(NodeIterator &iterator, ParsedAssertion &assertion);
void ReadSubjectConfirmation(NodeIterator &iterator, SubjectConfirmation &confirmation);
void ReadConditions(NodeIterator &iterator, Conditions &conditions);
bool ReadDelegationRestriction(NodeIterator &iterator, Conditions &conditions);
bool ReadAudienceRestriction(NodeIterator &iterator, Conditions &conditions);
bool ReadProxyRestriction(NodeIterator &iterator, Conditions &conditions);
bool ReadRenewRestriction(NodeIterator &iterator, Conditions &conditions);
bool ReadAdvice(NodeIterator &iterator, ParsedAssertion &assertion);
void ReadAuthnStatement(NodeIterator &iterator, ParsedAssertion &assertion);
void ReadAuthnContext(NodeIterator &iterator, ParsedAssertion &assertion);
void ReadAttributeStatement(NodeIterator &iterator, ParsedAssertion &assertion);
void ReadAttribute(NodeIterator &iterator, Attribute &attribute);

} // namespace Saml

#endif
