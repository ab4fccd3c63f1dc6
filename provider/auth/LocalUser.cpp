#include "LocalUser.h"

#include <crypt.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "codeset.h"
#include "panic.h"
#include "posix.h"
#include "WarnAndPanic.h"

const LocalUserDb LocalUser_SystemDb = {Posix_Getpwnam_r, getspnam, crypt};

/* Hashed once more after a match, so that a right and a wrong password cost the same. */
static const char LocalUserDummyPassword[] = "pevoa";

static uint64_t LocalUserBufferSize(void)
{
   errno = 0;
   long size = sysconf(_SC_GETPW_R_SIZE_MAX);
   if (errno != 0 || size <= 0) {
      size = 16384;
   }
   return 4 * (uint64_t)size;
}

LocalUser *LocalUser_Alloc(void)
{
   uint64_t bufferSize = LocalUserBufferSize();
   LocalUser *user = (LocalUser *)calloc(1, sizeof(LocalUser) + bufferSize);
   if (user == NULL) {
      Panic("Unrecoverable memory allocation failure\n");
   }
   user->bufferSize = bufferSize;
   return user;
}

void LocalUser_Free(LocalUser *user)
{
   free(user);
}

LocalUser *LocalUser_LookupIn(const LocalUserDb *db, const char *userName)
{
   LocalUser *user = LocalUser_Alloc();
   struct passwd *found = NULL;
   int error = db->getpwnam_r(userName, &user->account, user->buffer, user->bufferSize, &found);
   if (error != 0 || found == NULL) {
      LocalUser_Free(user);
      return NULL;
   }
   return user;
}

LocalUser *LocalUser_Lookup(const char *userName)
{
   return LocalUser_LookupIn(&LocalUser_SystemDb, userName);
}

/* Lengths the codeset check would treat as fatal are refused instead: they come from callers. */
static bool LocalUserIsUtf8(const char *text)
{
   size_t length = strlen(text);
   return length < 0x80000000u && CodeSet_IsValid(text, length, "UTF-8");
}

LocalUser *LocalUser_CheckPasswordIn(const LocalUserDb *db, const char *userName,
                                     const char *password)
{
   if (!LocalUserIsUtf8(userName)) {
      Warn_Print("User not in UTF-8\n");
      return NULL;
   }
   if (!LocalUserIsUtf8(password)) {
      Warn_Print("Password not in UTF-8\n");
      return NULL;
   }
   LocalUser *user = LocalUser_LookupIn(db, userName);
   if (user == NULL) {
      return NULL;
   }

   // An account without a password would let any caller of the API in as
   // that user: over the network it is refused, as remote logins refuse it.
   const char *storedHash = user->account.pw_passwd;
   if (storedHash[0] == '\0') {
      LocalUser_Free(user);
      return NULL;
   }
   if (strcmp(storedHash, "x") == 0) {
      struct spwd *shadow = db->getspnam(userName);
      if (shadow != NULL && shadow->sp_pwdp != NULL) {
         storedHash = shadow->sp_pwdp;
      }
   }

   const char *hash = db->crypt(password, storedHash);
   if (hash == NULL || strcmp(hash, storedHash) != 0) {
      LocalUser_Free(user);
      return NULL;
   }
   db->crypt(LocalUserDummyPassword, storedHash);
   return user;
}

LocalUser *LocalUser_CheckPassword(const char *userName, const char *password)
{
   return LocalUser_CheckPasswordIn(&LocalUser_SystemDb, userName, password);
}
