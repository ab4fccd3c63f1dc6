// Listing a configuration directory.
#include "ConfigDirectory.h"

#include <dirent.h>
#include <errno.h>

#include <algorithm>

namespace Pevo
{

bool ListConfigDirectory(const std::string &path, std::vector<std::string> &names)
{
   names.clear();
   DIR *dir = opendir(path.c_str());
   if (dir == nullptr) {
      return false;
   }
   int err = 0;
   for (;;) {
      errno = 0;
      struct dirent *entry = readdir(dir);
      if (entry == nullptr) {
         err = errno;
         break;
      }
      std::string name = entry->d_name;
      if (name != "." && name != "..") {
         names.push_back(name);
      }
   }
   closedir(dir);
   if (err != 0) {
      names.clear();
      errno = err;
      return false;
   }
   std::sort(names.begin(), names.end());
   return true;
}

} // namespace Pevo
