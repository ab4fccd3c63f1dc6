// Caller-chosen text on its way into a log line: control characters would let
// a caller forge lines, so they are written as escapes.
#pragma once

#include <string>

namespace Cadu
{
namespace Log
{

// Control characters, DEL and the backslash as "\xHH"; every other byte as is.
std::string Printable(const std::string &text);

} // namespace Log
} // namespace Cadu
