// Password and group database lookups for run-as accounts; see UserAccounts.h.
#include "UserAccounts.h"

#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace Pevo
{
namespace Platform
{

bool LookupUserAccount(const std::string &name, UserAccount &account)
{
   long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
   std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 4096);
   struct passwd entry;
   struct passwd *found = nullptr;
   int error;
   while ((error = getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found)) ==
          ERANGE) {
      buffer.resize(buffer.size() * 2);
   }
   if (error != 0 || found == nullptr) {
      return false;
   }
   account.name = entry.pw_name;
   account.uid = entry.pw_uid;
   account.gid = entry.pw_gid;
   account.home = entry.pw_dir != nullptr ? entry.pw_dir : "";
   account.shell = entry.pw_shell != nullptr ? entry.pw_shell : "";

   int count = 16;
   account.groups.resize(count);
   while (getgrouplist(entry.pw_name, entry.pw_gid, account.groups.data(), &count) < 0) {
      // count now holds the number needed.
      account.groups.resize(static_cast<size_t>(count) > account.groups.size()
                                ? static_cast<size_t>(count)
                                : account.groups.size() * 2);
      count = static_cast<int>(account.groups.size());
   }
   account.groups.resize(count);
   return true;
}

} // namespace Platform
} // namespace Pevo
