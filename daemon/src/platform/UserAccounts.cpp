// Password and group database lookups for run-as accounts; see UserAccounts.h.
#include "UserAccounts.h"

#include "posix.h"

#include <grp.h>
#include <pwd.h>

namespace Pevo
{
namespace Platform
{

bool LookupUserAccount(const std::string &name, UserAccount &account)
{
   // The wrapper's record is shared: copy it out before anything else looks a user up.
   struct passwd *entry = Posix_Getpwnam(name.c_str());
   if (entry == nullptr) {
      return false;
   }
   account.name = entry->pw_name;
   account.uid = entry->pw_uid;
   account.gid = entry->pw_gid;
   account.home = entry->pw_dir != nullptr ? entry->pw_dir : "";
   account.shell = entry->pw_shell != nullptr ? entry->pw_shell : "";

   // What initgroups(3) would set, read here because the child may not read the database.
   int count = 16;
   account.groups.resize(static_cast<size_t>(count));
   while (getgrouplist(account.name.c_str(), account.gid, account.groups.data(), &count) < 0) {
      // count now holds the number needed.
      size_t needed = static_cast<size_t>(count);
      account.groups.resize(needed > account.groups.size() ? needed : account.groups.size() * 2);
      count = static_cast<int>(account.groups.size());
   }
   account.groups.resize(static_cast<size_t>(count));
   return true;
}

} // namespace Platform
} // namespace Pevo
