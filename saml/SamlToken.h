/*
 * SamlToken.h -- a verified, immutable SAML 2.0 token made from the text of
 * one assertion. CreateSamlToken parses, reads the grammar, validates against
 * the clock, verifies the signature against the caller's trust set and only
 * then extracts the claims; any failure raises a Saml::Exception and no token
 * exists.
 */
#ifndef SAML_SAMLTOKEN_H
#define SAML_SAMLTOKEN_H

#include "saml/Assertion.h"
#include "saml/DateTime.h"
#include "saml/TokenValidation.h"
#include "saml/xml/Node.h"
#include "saml/xml/security/KeyInfo.h"

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace Saml
{

typedef std::list<Principal> PrincipalList;
typedef std::list<Delegate> DelegateList;
typedef std::set<std::string> AudienceSet;
typedef std::list<Advice> AdviceList;

class SamlToken
{
public:
   virtual ~SamlToken() = default;
   virtual const std::string &GetId() const = 0;
   virtual const DateTime &GetStartTime() const = 0;
   virtual const DateTime &GetExpirationTime() const = 0;
   virtual const Principal &GetSubject() const = 0;
   virtual bool IsRenewable() const = 0;
   virtual bool IsDelegable() const = 0;
   virtual bool IsSolution() const = 0;
   virtual ConfirmationMethod GetConfirmationType() const = 0;
   // The copying accessors replace whatever the caller's container held.
   virtual void GetGivenNameAndSurname(std::pair<std::string, std::string> &names) const = 0;
   virtual void GetGroups(PrincipalList &groups) const = 0;
   virtual void GetDelegationChain(DelegateList &chain) const = 0;
   virtual void GetAudience(AudienceSet &audience) const = 0;
   virtual void GetAdvice(AdviceList &advice) const = 0;
   // Empty for a bearer token.
   virtual const CertificateBytesPtr &GetConfirmationCertificate() const = 0;
   // The text the token was made from, byte for byte.
   virtual const std::string &GetXml() const = 0;
};

typedef std::shared_ptr<const SamlToken> SamlTokenPtr;

class SamlTokenImpl : public SamlToken
{
public:
   // Keeps nothing of the tree, the signature or the resolver.
   SamlTokenImpl(const std::string &xml, const Xml::Security::KeyInfoResolver &resolver,
                 uint64_t clockTolerance);

   const std::string &GetId() const override { return id_; }
   const DateTime &GetStartTime() const override { return startTime_; }
   const DateTime &GetExpirationTime() const override { return expirationTime_; }
   const Principal &GetSubject() const override { return *subject_; }
   bool IsRenewable() const override { return renewable_; }
   bool IsDelegable() const override { return delegable_; }
   bool IsSolution() const override { return solution_; }
   ConfirmationMethod GetConfirmationType() const override { return confirmationType_; }
   void GetGivenNameAndSurname(std::pair<std::string, std::string> &names) const override;
   void GetGroups(PrincipalList &groups) const override { groups = groups_; }
   void GetDelegationChain(DelegateList &chain) const override { chain = delegationChain_; }
   void GetAudience(AudienceSet &audience) const override { audience = audience_; }
   void GetAdvice(AdviceList &advice) const override { advice = advice_; }
   const CertificateBytesPtr &GetConfirmationCertificate() const override
   {
      return confirmationCertificate_;
   }
   const std::string &GetXml() const override { return xml_; }

private:
   void ParseAndVerify(Xml::ElementNode *documentElement,
                       const Xml::Security::KeyInfoResolver &resolver, uint64_t clockTolerance);
   void AddAttribute(const Attribute &attribute);

   std::string xml_;
   std::string id_;
   DateTime startTime_;
   DateTime expirationTime_;
   std::unique_ptr<Principal> subject_; // set once construction succeeds
   bool renewable_ = false;
   bool delegable_ = false;
   bool solution_ = false;
   std::string givenName_;
   std::string surname_;
   PrincipalList groups_;
   DelegateList delegationChain_;
   AudienceSet audience_;
   AdviceList advice_;
   ConfirmationMethod confirmationType_ = Bearer;
   CertificateBytesPtr confirmationCertificate_;
};

/*
 * Raises the first failure; the default tolerance is 600 seconds. The
 * resolver is the caller's trust set, as X509TrustSetKeyResolver::Create
 * hands it out.
 */
SamlTokenPtr CreateSamlToken(const std::string &xml,
                             const Xml::Security::KeyInfoResolver &resolver);
SamlTokenPtr CreateSamlToken(const std::string &xml, const Xml::Security::KeyInfoResolver &resolver,
                             uint64_t clockTolerance);

} // namespace Saml

#endif
