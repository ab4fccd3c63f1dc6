// Gives the holder-of-key request-signature filter the key that must have
// signed a request: the public key of the confirmation certificate of a SAML
// token that one of the provider's trusted certificates signed.
#pragma once

#include <string>

#include "SigningCerts.h"
#include "saml/xml/security/KeyInfo.h"

namespace PevoApi
{

// The signing certificates in the SAML library's form, copied.
Saml::Xml::Security::CertificateList TrustedCertificates(const SigningCertList &certificates);

class SamlVerificationKeyExtractor
{
public:
   explicit SamlVerificationKeyExtractor(const SigningCertList &certificates)
       : certificates(TrustedCertificates(certificates))
   {
   }

   // Base64 of the DER public key of the token's confirmation certificate;
   // empty, with the reason in the application log, when the token does not
   // verify or names no certificate.
   std::string operator()(const std::string &token) const;

private:
   Saml::Xml::Security::CertificateList certificates; // own copy
};

} // namespace PevoApi
