/*
 * Copies the signing certificates into the SAML library's form. The extractor's operator()
 * verifies a token against that copy and returns the Base64 public key of its confirmation
 * certificate, or an empty string on any failure.
 */
#include "SamlVerificationKeyExtractor.h"

#include "log/AppLog.h"
#include "saml/Exception.h"
#include "saml/SamlToken.h"
#include "util/Base64.h"

namespace PevoApi
{

Saml::Xml::Security::CertificateList TrustedCertificates(const SigningCertList &certificates)
{
   Saml::Xml::Security::CertificateList copies;
   for (const auto &certificate : certificates) {
      // Each certificate's bytes are copied into a new buffer, so the result shares no buffer with
      // the caller's list.
      copies.push_back(std::make_shared<Saml::Xml::Security::Bytes>(*certificate));
   }
   return copies;
}

std::string SamlVerificationKeyExtractor::operator()(const std::string &token) const
{
   try {
      Saml::Xml::Security::KeyInfoResolverPtr resolver;
      Saml::Xml::Security::X509TrustSetKeyResolver::Create(certificates, resolver);
      // Verification happens here and throws Saml::Exception on failure, which is caught below.
      Saml::SamlTokenPtr verified = Saml::CreateSamlToken(token, *resolver, 600);
      const Saml::CertificateBytesPtr &certificate = verified->GetConfirmationCertificate();
      if (!certificate) {
         logMessage(4, "error", "Confirmation certificate in saml token is null");
         return std::string();
      }
      Saml::Xml::Security::BytesPtr key = Saml::Xml::Security::GetPublicKey(*certificate);
      // The raw key bytes become a std::string only so that Base64Encode can take them.
      return Cadu::Base64Encode(std::string(key->begin(), key->end()));
   } catch (const Saml::Exception &e) {
      logMessage(4, "error", "Caught exception while verifying saml token : %s", e.what());
      return std::string();
   }
}

} // namespace PevoApi
