// Authenticates holder-of-key callers whose request signature the
// request-signature filter has already verified: the token it left in the
// activation's properties is verified again here, and its groups decide
// whether the caller is an administrator.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "SigningCerts.h"
#include "authn/AuthnHandler.h"
#include "saml/xml/security/KeyInfo.h"

namespace PevoApi
{

// The holder-of-key entries of an activation's properties, borrowed from them.
struct SamlHokAuthnData {
   explicit SamlHokAuthnData(const std::map<std::string, std::string> &properties);

   bool scheme = false;   // "schemeId" names the holder-of-key scheme
   bool complete = false; // and both entries below are present
   const std::string *token = nullptr;
   const std::string *algorithm = nullptr;
};

class SamlHokHandler : public Cadu::Authn::AuthnHandler
{
public:
   explicit SamlHokHandler(const SigningCertList &certificates);

   // Answers "SamlHokTokenAuthentication" with "isAdministrator" for a token
   // that verifies against the trusted certificates, else nothing; never an
   // error. Calls done before returning.
   void Authenticate(const std::shared_ptr<Cadu::Core::AsyncActivation> &activation,
                     const Continuation &done) override;

private:
   Saml::Xml::Security::CertificateList certificates; // own copy
};

} // namespace PevoApi
