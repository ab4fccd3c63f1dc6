/*
 * XmlSecurityException.h -- the exceptions of the XML-signature code.
 * CryptoException stands outside XmlSecurityException on purpose: the
 * signature object turns OpenSSL failures into its own errors.
 */
#ifndef SAML_XML_SECURITY_XMLSECURITYEXCEPTION_H
#define SAML_XML_SECURITY_XMLSECURITYEXCEPTION_H

#include "saml/Exception.h"

namespace Saml
{
namespace Xml
{
namespace Security
{

// Base of the signature errors; never raised by itself.
class XmlSecurityException : public Saml::Exception
{
public:
   using Saml::Exception::Exception;
};

class SignatureSyntaxException : public XmlSecurityException
{
public:
   using XmlSecurityException::XmlSecurityException;
};

class SignatureVerificationException : public XmlSecurityException
{
public:
   using XmlSecurityException::XmlSecurityException;
};

class SignatureGenerationException : public XmlSecurityException
{
public:
   using XmlSecurityException::XmlSecurityException;
};

class MissingReferentException : public XmlSecurityException
{
public:
   using XmlSecurityException::XmlSecurityException;
};

class UnsupportedCanonicalizationException : public XmlSecurityException
{
public:
   using XmlSecurityException::XmlSecurityException;
};

class UnsupportedHashAlgorithmException : public XmlSecurityException
{
public:
   using XmlSecurityException::XmlSecurityException;
};

class UnsupportedSignAlgorithmException : public XmlSecurityException
{
public:
   using XmlSecurityException::XmlSecurityException;
};

// One ID carried by two elements: a reference to it could be steered to either.
class DuplicateURIException : public XmlSecurityException
{
public:
   using XmlSecurityException::XmlSecurityException;
};

class CryptoException : public Saml::Exception
{
public:
   explicit CryptoException(const std::string &message)
       : Saml::Exception("Crypto Exception: " + message)
   {
   }
};

} // namespace Security
} // namespace Xml
} // namespace Saml

#endif
