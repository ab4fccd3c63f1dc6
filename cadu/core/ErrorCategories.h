// The runtime's own error categories (Format, Tools, Localization, Asio,
// Protocol), one immutable instance each, and the text form of an error code.
#pragma once

#include <string>
#include <system_error>

#include <boost/system/error_code.hpp>

namespace Cadu
{

class FormatCategory : public std::error_category
{
public:
   const char *name() const noexcept override;
   std::string message(int value) const override;
};

class ToolsCategory : public std::error_category
{
public:
   const char *name() const noexcept override;
   std::string message(int value) const override;
};

// The formatter raises code 3 when a placeholder names a missing argument.
enum FormatError {
   NamedArgumentNotFound = 1,
   EmptyNamedSpecifier = 2,
   MoreSpecifiersThanExpected = 3
};

const std::error_category &GetFormatCategory();
const std::error_category &GetToolsCategory();

// "<category name>:<value>(<category message>)".
std::string ErrorCodeToString(const std::error_code &code);
std::string ErrorCodeToString(const boost::system::error_code &code);

namespace L10n
{

class L10nCategory : public std::error_category
{
public:
   const char *name() const noexcept override;
   std::string message(int value) const override;
};

const std::error_category &GetL10nCategory();

} // namespace L10n

namespace Asio
{

class AsioCategory : public std::error_category
{
public:
   const char *name() const noexcept override;
   std::string message(int value) const override;
};

std::error_code MakeErrorCode(int value);

} // namespace Asio

namespace Provider
{

class ProtocolCategory : public std::error_category
{
public:
   const char *name() const noexcept override;
   std::string message(int value) const override;
};

std::error_code MakeErrorCode(int value);

} // namespace Provider

} // namespace Cadu
