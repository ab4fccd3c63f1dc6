// Caller-chosen text as it may appear in a log line.
#pragma once

#include <string>

namespace PevoApi
{

// Control characters and backslashes written as "\xNN", so that a name a
// caller chose cannot forge or split a log line.
std::string Printable(const std::string &text);

} // namespace PevoApi
