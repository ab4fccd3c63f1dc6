/*
 * LocalUser.h -- checks a user name and password against the local accounts:
 * the user database, the shadow database when the user database hides the
 * hash, and crypt(3). Strings in and out are UTF-8.
 *
 * crypt(3) and getspnam(3) keep their results in static storage: call this
 * module from one thread only. Nothing here keeps a password.
 */
#ifndef PEVO_PROVIDER_AUTH_LOCALUSER_H
#define PEVO_PROVIDER_AUTH_LOCALUSER_H

#include <pwd.h>
#include <shadow.h>
#include <stddef.h>
#include <stdint.h>

/* One heap block: the account, whose strings point into buffer. */
typedef struct LocalUser {
   struct passwd account;
   uint64_t bufferSize;
   char buffer[];
} LocalUser;

/*
 * Where the accounts come from. The system's is LocalUser_SystemDb; tests
 * supply their own so that they never touch real accounts.
 */
typedef struct LocalUserDb {
   /* As Posix_Getpwnam_r: 0 or an errno value, *result null for no account. */
   int (*getpwnam_r)(const char *name, struct passwd *pw, char *buf, size_t size,
                     struct passwd **result);
   struct spwd *(*getspnam)(const char *name);
   char *(*crypt)(const char *phrase, const char *setting);
} LocalUserDb;

extern const LocalUserDb LocalUser_SystemDb;

/* Never null: memory exhaustion panics. The account is empty. */
LocalUser *LocalUser_Alloc(void);
void LocalUser_Free(LocalUser *user);

/* The account, owned by the caller; null when it does not exist or cannot be read. */
LocalUser *LocalUser_Lookup(const char *userName);
LocalUser *LocalUser_LookupIn(const LocalUserDb *db, const char *userName);

/*
 * The account when the password is right, else null. An account whose
 * password field is empty is refused: it has no password to check. Names or passwords that are
 * not UTF-8 are refused with a warning on standard error.
 */
LocalUser *LocalUser_CheckPassword(const char *userName, const char *password);
LocalUser *LocalUser_CheckPasswordIn(const LocalUserDb *db, const char *userName,
                                     const char *password);

#endif
