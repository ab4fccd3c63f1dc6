// Small header helpers shared by the request head parser, the body readers,
// the request-spec extraction and the response head writer. They work on
// views over the request's own buffer and never allocate.
#pragma once

#include <cstddef>
#include <string_view>
#include <system_error>

namespace Cadu
{
namespace Transport
{
namespace Http
{

inline constexpr std::string_view MethodPseudoHeader = ":method";
inline constexpr std::string_view StatusPseudoHeader = ":status";
inline constexpr std::string_view ReasonPseudoHeader = ":reason";

// Lower-cases 'A' to 'Z' in place, every other byte untouched.
std::string_view ToLowerAscii(char *buffer, std::size_t length);

// Same length and equal bytes once 0x20 is OR-ed into both sides.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// Exact, case-sensitive comparisons.
inline bool HeaderNameIs(std::string_view view, std::string_view literal)
{
   return view == literal;
}
inline bool Differs(std::string_view view, std::string_view literal)
{
   return view != literal;
}

// Position of the first occurrence, or std::string_view::npos.
inline std::size_t Contains(std::string_view view, std::string_view literal)
{
   return view.find(literal);
}

using NumberConversion = unsigned long (*)(const char *text, char **end, int base);

// The value of a header as an unsigned number through a strtoul-shaped
// conversion. Trailing white space is allowed. Failures give 0 and tools
// code 1 (empty text, stray bytes) or 2 (out of range); errno is kept.
unsigned long ParseNumber(std::string_view text, NumberConversion convert, std::error_code &error,
                          int base);

} // namespace Http
} // namespace Transport
} // namespace Cadu
