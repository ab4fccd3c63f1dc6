/*
 * Finds an enumeration name's position in a nullptr-terminated name table by linear search.
 */
#include "metadata/Enumeration.h"

namespace Cadu
{

int FindEnumName(const char *const *names, const std::string &name)
{
   int position = 0;
   while (names[position] != nullptr && name != names[position]) {
      ++position;
   }
   return position;
}

} // namespace Cadu
