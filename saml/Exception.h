/*
 * Exception.h -- the exception family of the SAML library. Every failure of the
 * library is raised by value as a class of this tree and caught by reference;
 * handlers choose by class and read the text through what().
 */
#ifndef SAML_EXCEPTION_H
#define SAML_EXCEPTION_H

#include <exception>
#include <string>
#include <typeinfo>

namespace Saml
{

class Exception : public std::exception
{
public:
   explicit Exception(const std::string &message) : message_(message) {}
   ~Exception() override = default;
   const char *what() const noexcept override { return message_.c_str(); }

private:
   std::string message_;
};

// A tree node of another kind than the caller required.
class TypeMismatchException : public Exception
{
public:
   TypeMismatchException(const std::type_info &expected, const std::type_info &found);
};

// Groups the token errors; never raised by itself.
class SsoException : public Exception
{
public:
   using Exception::Exception;
};

// Groups the two errors below; never raised by itself.
class InvalidTokenException : public SsoException
{
public:
   using SsoException::SsoException;
};

class InvalidSignatureException : public InvalidTokenException
{
public:
   using InvalidTokenException::InvalidTokenException;
};

// Every grammar, validation and claim error of a token.
class ParseException : public InvalidTokenException
{
public:
   using InvalidTokenException::InvalidTokenException;
};

class InvalidArgumentException : public Exception
{
public:
   using Exception::Exception;
};

} // namespace Saml

#endif
