// Header helpers of the transport.
#include "transport/http/HeaderUtil.h"

#include <cctype>
#include <cerrno>
#include <string>

#include "core/ErrorCategories.h"

namespace Cadu
{
namespace Transport
{
namespace Http
{

std::string_view ToLowerAscii(char *buffer, std::size_t length)
{
   for (std::size_t i = 0; i < length; ++i) {
      if (buffer[i] >= 'A' && buffer[i] <= 'Z') {
         buffer[i] = static_cast<char>(buffer[i] + ('a' - 'A'));
      }
   }
   return std::string_view(buffer, length);
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b)
{
   if (a.size() != b.size()) {
      return false;
   }
   for (std::size_t i = 0; i < a.size(); ++i) {
      if ((a[i] | 0x20) != (b[i] | 0x20)) {
         return false;
      }
   }
   return true;
}

unsigned long ParseNumber(std::string_view text, NumberConversion convert, std::error_code &error,
                          int base)
{
   if (text.empty()) {
      error = std::error_code(1, GetToolsCategory());
      return 0;
   }
   // The view is always copied: the byte after it belongs to someone else
   // (or to no one at the end of the head buffer), so it is never read. Short
   // values, every sane Content-Length among them, stay on the stack.
   char local[64];
   std::string heap;
   const char *terminated;
   if (text.size() < sizeof(local)) {
      text.copy(local, text.size());
      local[text.size()] = '\0';
      terminated = local;
   } else {
      heap.assign(text);
      terminated = heap.c_str();
   }

   const int savedErrno = errno;
   errno = 0;
   char *end = nullptr;
   unsigned long value = convert(terminated, &end, base);
   const bool outOfRange = errno == ERANGE;
   errno = savedErrno;

   // Measured against the view, not the C string: a NUL inside the value is a
   // stray byte, not its end.
   std::size_t position = static_cast<std::size_t>(end - terminated);
   while (position < text.size() && std::isspace(static_cast<unsigned char>(text[position]))) {
      ++position;
   }
   if (position < text.size()) {
      error = std::error_code(outOfRange ? 2 : 1, GetToolsCategory());
      return 0;
   }
   if (outOfRange) {
      error = std::error_code(2, GetToolsCategory());
      return 0;
   }
   error = std::error_code(0, std::system_category());
   return value;
}

} // namespace Http
} // namespace Transport
} // namespace Cadu
