// A user and shadow database of the test's own, so that no test reads or
// changes a real account. crypt is the real one, counted.
#pragma once

#include <crypt.h>
#include <errno.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "LocalUser.h"

namespace FakeAccounts
{

struct Account {
   std::string passwdField;
   bool hasShadow = false;
   std::string shadowHash;
};

// The state of the fake database; the C function pointers reach it here.
inline std::map<std::string, Account> accounts;
inline int lookups;
inline int lookupError;                  // returned by every lookup when not 0
inline std::vector<std::string> phrases; // what crypt was asked to hash

namespace Detail
{

inline int Getpwnam(const char *name, struct passwd *pw, char *buf, size_t size,
                    struct passwd **result)
{
   ++lookups;
   *result = nullptr;
   if (lookupError != 0) {
      return lookupError;
   }
   auto found = accounts.find(name);
   if (found == accounts.end()) {
      return 0;
   }
   size_t nameLength = strlen(name) + 1, fieldLength = found->second.passwdField.size() + 1;
   if (nameLength + fieldLength + 1 > size) {
      return ERANGE;
   }
   memset(pw, 0, sizeof *pw);
   pw->pw_name = strcpy(buf, name);
   pw->pw_passwd = strcpy(buf + nameLength, found->second.passwdField.c_str());
   pw->pw_gecos = pw->pw_dir = pw->pw_shell = buf + nameLength + fieldLength;
   *pw->pw_gecos = '\0';
   pw->pw_uid = 1000;
   *result = pw;
   return 0;
}

inline struct spwd *Getspnam(const char *name)
{
   static struct spwd entry;
   static std::string hash;
   auto found = accounts.find(name);
   if (found == accounts.end() || !found->second.hasShadow) {
      return nullptr;
   }
   hash = found->second.shadowHash;
   memset(&entry, 0, sizeof entry);
   entry.sp_pwdp = &hash[0];
   return &entry;
}

inline char *Crypt(const char *phrase, const char *setting)
{
   phrases.push_back(phrase);
   return crypt(phrase, setting);
}

} // namespace Detail

inline const LocalUserDb Db = {Detail::Getpwnam, Detail::Getspnam, Detail::Crypt};

// Empties the database and the counters.
inline void Reset()
{
   accounts.clear();
   lookups = 0;
   lookupError = 0;
   phrases.clear();
}

// A hash of the password with a fresh setting of the given prefix ("$6$", "$y$").
inline std::string Hash(const std::string &password, const char *prefix)
{
   char setting[CRYPT_GENSALT_OUTPUT_SIZE];
   if (!crypt_gensalt_rn(prefix, 0, nullptr, 0, setting, sizeof setting)) {
      return std::string();
   }
   const char *hash = crypt(password.c_str(), setting);
   return hash ? hash : "";
}

} // namespace FakeAccounts
