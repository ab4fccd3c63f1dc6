/*
 * Namespaces.h -- the published namespace URIs the SAML library compares
 * against, each as a whole string.
 */
#ifndef SAML_NAMESPACES_H
#define SAML_NAMESPACES_H

namespace Saml
{

constexpr char kXmlDsigNamespace[] = "http://www.w3.org/2000/09/xmldsig#";
constexpr char kExclusiveC14NNamespace[] = "http://www.w3.org/2001/10/xml-exc-c14n#";
constexpr char kSamlAssertionNamespace[] = "urn:oasis:names:tc:SAML:2.0:assertion";
constexpr char kXsiNamespace[] = "http://www.w3.org/2001/XMLSchema-instance";
constexpr char kDelegationNamespace[] = "urn:oasis:names:tc:SAML:2.0:conditions:delegation";
// RSA's standard extensions of SAML 2.0; tokens must use exactly this URI.
constexpr char kRsaStdExtNamespace[] = "http://www.rsa.com/names/2009/12/std-ext/SAML2.0";

} // namespace Saml

#endif
