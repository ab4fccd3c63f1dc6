/*
 * Turns the holder-of-key entries of an activation's properties into an authentication result.
 * SamlHokAuthnData borrows the entries. Authenticate answers with no result unless all three
 * entries are present. It then verifies the token against the handler's copy of the certificates
 * and scans the token's groups for the administrators group. A verified token always yields a
 * "SamlHokTokenAuthentication" structure whose "isAdministrator" flag is the one RequireUserAuthz
 * checks.
 */
#include "SamlHokHandler.h"

#include "SamlVerificationKeyExtractor.h"
#include "core/ExecutionContext.h"
#include "log/AppLog.h"
#include "saml/Exception.h"
#include "saml/SamlToken.h"

namespace PevoApi
{

namespace
{

// Matched exactly against each group name; no prefix or case folding.
const char AdministratorsGroup[] = "SystemConfiguration.Administrators";

// Returns a pointer into the map, valid only while that map lives unchanged.
const std::string *Find(const std::map<std::string, std::string> &properties, const char *key)
{
   auto entry = properties.find(key);
   return entry == properties.end() ? nullptr : &entry->second;
}

} // namespace

SamlHokAuthnData::SamlHokAuthnData(const std::map<std::string, std::string> &properties)
{
   const std::string *schemeId = Find(properties, "schemeId");
   // The scheme counts only when the entry is present and equal to the holder-of-key scheme.
   scheme = schemeId && *schemeId == Cadu::Core::SamlHokScheme;
   token = Find(properties, "samlHokToken");
   algorithm = Find(properties, "samlHokTokenAlgorithm");
   complete = scheme && token && algorithm;
}

SamlHokHandler::SamlHokHandler(const SigningCertList &certificates)
    : certificates(TrustedCertificates(certificates))
{
}

void SamlHokHandler::Authenticate(const std::shared_ptr<Cadu::Core::AsyncActivation> &activation,
                                  const Continuation &done)
{
   // data points into activation->properties, which must stay unchanged for the rest of this call.
   SamlHokAuthnData data(activation->properties);
   if (!data.complete) {
      done(nullptr);
      return;
   }

   Saml::PrincipalList groups;
   try {
      Saml::Xml::Security::KeyInfoResolverPtr resolver;
      // A resolver is built fresh for each call from the copied certificate list.
      Saml::Xml::Security::X509TrustSetKeyResolver::Create(certificates, resolver);
      // A token that fails verification throws Saml::Exception, which is answered with no result
      // rather than an error.
      Saml::CreateSamlToken(*data.token, *resolver, 600)->GetGroups(groups);
   } catch (const Saml::Exception &e) {
      logMessage(4, "error", "Received exception while creating saml token: %s", e.what());
      done(nullptr);
      return;
   }

   bool administrator = false;
   for (const Saml::Principal &group : groups) {
      // Every group is visited. One exact match anywhere sets the flag.
      administrator = administrator || group.name == AdministratorsGroup;
   }
   auto result = Cadu::Data::StructValue::Create("SamlHokTokenAuthentication");
   result->SetField("isAdministrator", Cadu::Data::BooleanValue::Create(administrator));
   if (administrator) {
      logMessage(2, "info", "Successfully authenticated using SAML Hok Token");
   } else {
      logMessage(3, "warn",
                 "Activation params do not contain group SystemConfiguration.Administrators");
   }
   // A verified token without the group still gets a result, with false, so RequireUserAuthz
   // answers Unauthorized, not Unauthenticated.
   done(result);
}

} // namespace PevoApi
