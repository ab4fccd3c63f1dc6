/*
 * UserAccounts.h -- the password and group databases, as the daemon reads
 * them to run a command as another account. Lookups happen in the daemon
 * before it forks: a forked child of a threaded process must not use them.
 */
#ifndef PEVO_PLATFORM_USERACCOUNTS_H
#define PEVO_PLATFORM_USERACCOUNTS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace Pevo
{
namespace Platform
{

struct UserAccount {
   std::string name;
   uid_t uid = 0;
   gid_t gid = 0;
   std::string home;
   std::string shell;
   std::vector<gid_t> groups; // the primary group and every group listing the account
};

// False when the account has no password entry (or the database cannot be read).
bool LookupUserAccount(const std::string &name, UserAccount &account);

} // namespace Platform
} // namespace Pevo

#endif
