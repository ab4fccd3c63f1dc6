// Listing a configuration directory through the base library.
#include "ConfigDirectory.h"

#include "file.h"

#include <errno.h>
#include <stdlib.h>

namespace Pevo
{

bool ListConfigDirectory(const std::string &path, std::vector<std::string> &names)
{
   names.clear();
   char **list = nullptr;
   int count = File_ListDirectory(path.c_str(), &list);
   if (count < 0) {
      return false;
   }
   for (int i = 0; i < count; i++) {
      names.push_back(list[i]);
      free(list[i]);
   }
   free(list);
   return true;
}

} // namespace Pevo
