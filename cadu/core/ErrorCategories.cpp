// Names and texts of the runtime's error categories. Each category is a
// function-local static so that it is built once, thread-safely, on first use.
#include "core/ErrorCategories.h"

#include "core/Format.h"

namespace Cadu
{

namespace
{

// One row of a category's text table: a code value and its fixed message.
struct CodeText {
   int value;
   const char *text;
};

// Unlisted values get the category's catch-all text.
template <size_t N> std::string LookUp(const CodeText (&table)[N], int value, const char *other)
{
   // Linear scan in table order; the first row with the value wins. For example,
   // LookUp(formatTexts, 3, "format error") returns "More specifiers than expected.", while 4
   // finds no row and returns "format error".
   for (const CodeText &row : table) {
      if (row.value == value) {
         return row.text;
      }
   }
   return other;
}

const CodeText formatTexts[] = {
    {1, "Named argument not found."},
    {2, "Empty Named specifier found."},
    {3, "More specifiers than expected."},
};

// Only codes 1 and 2 are listed here, so a Tools code 3 falls to "tools error".
const CodeText toolsTexts[] = {
    {1, "Named argument not found."},
    {2, "Empty Named specifier found."},
};

const CodeText l10nTexts[] = {
    {1, "Requested locale not supported"},
    {2, "Requested format locale not supported"},
    {3, "Incorrect value of accept-language or cadu-ctx-format-locale header"},
    {4, "Default message formatter - no formatString"},
    {5, "Unknown message ID"},
    {6, "Failed to load localization bundle"},
    {7, "Failed to localize ErrorValue"},
};

const CodeText asioTexts[] = {
    {1, "Buffer max len error"},
};

const CodeText protocolTexts[] = {
    {1, "Mismatching operation identifier in HTTP header and payload"},
};

} // namespace

const char *FormatCategory::name() const noexcept
{
   return "Cadu Format Error";
}
std::string FormatCategory::message(int value) const
{
   // Any int is accepted; values outside the table fall to the catch-all text.
   return LookUp(formatTexts, value, "format error");
}

const char *ToolsCategory::name() const noexcept
{
   return "Cadu Tools Error";
}
std::string ToolsCategory::message(int value) const
{
   return LookUp(toolsTexts, value, "tools error");
}

// std::error_category compares by address, so this must hand out the same instance on every call.
const std::error_category &GetFormatCategory()
{
   static const FormatCategory category;
   return category;
}

const std::error_category &GetToolsCategory()
{
   static const ToolsCategory category;
   return category;
}

std::string ErrorCodeToString(const std::error_code &code)
{
   return Format("{}({})", code, code.message());
}

std::string ErrorCodeToString(const boost::system::error_code &code)
{
   return Format("{}({})", code, code.message());
}

namespace L10n
{

const char *L10nCategory::name() const noexcept
{
   return "Cadu Localization Error";
}
std::string L10nCategory::message(int value) const
{
   return LookUp(l10nTexts, value, "localization error");
}

const std::error_category &GetL10nCategory()
{
   static const L10nCategory category;
   return category;
}

} // namespace L10n

namespace Asio
{

const char *AsioCategory::name() const noexcept
{
   return "Cadu Asio Error";
}
std::string AsioCategory::message(int value) const
{
   return LookUp(asioTexts, value, "asio error");
}

// Asio codes have no category getter; each call ties the code to the one static AsioCategory.
// Equal values from here compare equal, yet Asio code 1 differs from Provider code 1 because the
// categories differ.
std::error_code MakeErrorCode(int value)
{
   static const AsioCategory category;
   return std::error_code(value, category);
}

} // namespace Asio

namespace Provider
{

const char *ProtocolCategory::name() const noexcept
{
   return "Cadu Protocol Error";
}
std::string ProtocolCategory::message(int value) const
{
   return LookUp(protocolTexts, value, "protocol error");
}

// For example, MakeErrorCode(1).message() gives the header and payload mismatch text; any other
// value gives "protocol error".
std::error_code MakeErrorCode(int value)
{
   static const ProtocolCategory category;
   return std::error_code(value, category);
}

} // namespace Provider

} // namespace Cadu
