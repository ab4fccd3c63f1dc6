/*
 * Expansion of "~" and "$NAME" in path strings (log file names, temporary
 * directory candidates). The string is cut into pieces, each piece is
 * expanded on its own, and the pieces are joined again.
 */
#include "utilExpand.h"

#include "dynbuf.h"
#include "log.h"
#include "posix.h"
#include "str.h"
#include "util.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

// Sizes the two piece arrays on the stack; a string needing more pieces is refused with null.
static const int UTIL_EXPAND_MAX_CHUNKS = 100;

static bool UtilIsNameCharacter(char c)
{
   // Characters that continue a $NAME; anything else ends it, e.g. '.' in "$PID.log" or '-' in
   // "$A-".
   return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

/* "~" or "~user": the home directory, or null (logged) to keep the piece as it is. */
static char *UtilExpandHome(const char *chunk)
{
   // A bare "~" takes HOME; anything after the tilde is a user name looked up in the passwd
   // database.
   if (chunk[1] == '\0') {
      const char *home = Posix_Getenv("HOME");
      if (home == NULL) {
         Log_Info("Could not expand environment variable HOME.\n");
         return NULL;
      }
      return Util_CheckedStrdup(home);
   }

   // The piece stops before the first '/', so "~root/x" looks up the user "root".
   const char *user = chunk + 1;
   struct passwd *pw = Posix_Getpwnam(user);
   char *home = NULL;
   if (pw == NULL) {
      Log_Info("Could not get passwd for user '%s'.\n", user);
   } else if (pw->pw_dir == NULL) {
      Log_Info("Could not get home directory for user.\n");
   } else {
      home = Util_CheckedStrdup(pw->pw_dir);
   }
   // The passwd database is closed on every path, found or not.
   Posix_Endpwent();
   return home;
}

/* "$NAME": the variable's value, with defaults for PID and USER. */
static char *UtilExpandVariable(const char *name, const char *fileName)
{
   // A set variable wins even when empty, giving an empty piece with no log, so
   // "x$PEVO_EXPAND_EMPTY.y" gives "x.y".
   const char *value = Posix_Getenv(name);
   if (value != NULL) {
      return Util_CheckedStrdup(value);
   }
   // PID and USER fall back only when unset. Case is ignored, so "$pid" and "$PID" both give the
   // process id.
   if (strcasecmp(name, "PID") == 0) {
      char *pid = Str_Asprintf(NULL, "%d", (int)getpid());
      if (pid == NULL) {
         Log_Info("%s: Cannot allocate memory to expand $ in \"%s\".\n", "Util_ExpandString",
                  fileName);
      }
      return pid;
   }
   if (strcasecmp(name, "USER") == 0) {
      struct passwd *pw = Posix_Getpwuid(getuid());
      // USER gives the real uid's passwd name, or "unknown" when there is none.
      return Util_CheckedStrdup(pw != NULL && pw->pw_name != NULL ? pw->pw_name : "unknown");
   }
   Log_Info("Environment variable '%s' not defined in '%s'.\n", name, fileName);
   // An unknown name is logged and becomes empty text, so "$NOPE/x" yields "/x".
   return Util_CheckedStrdup("");
}

char *Util_ExpandString(const char *fileName)
{
   char *copy = Util_CheckedStrdup(fileName);
   // Nothing to expand, so the copy itself is returned; either way the caller frees the result.
   if (copy[0] != '~' && strchr(copy, '$') == NULL) {
      return copy;
   }

   /* Cut into pieces: "$NAME", a leading "~..." up to the first '/', and plain text. */
   const char *chunks[UTIL_EXPAND_MAX_CHUNKS];
   size_t chunkLengths[UTIL_EXPAND_MAX_CHUNKS];
   int count = 0;
   for (const char *p = copy; *p != '\0';) {
      // Checked before each new piece, so exactly 100 pieces pass and a 101st makes the call fail.
      if (count == UTIL_EXPAND_MAX_CHUNKS) {
         Log_Info("%s: Filename \"%s\" has too many chunks.\n", __FUNCTION__, fileName);
         free(copy);
         return NULL;
      }
      const char *end;
      if (*p == '$') {
         // A '$' with no name character after it is a one-character piece. For example, "$/x$"
         // cuts into "$", "/x" and "$", all kept literally.
         for (end = p + 1; UtilIsNameCharacter(*end); end++) {
         }
      } else if (p == copy && *p == '~') {
         // Only a tilde at the very start is a tilde piece; it runs to the first '/' or to the
         // end.
         end = strchr(p, '/');
      } else {
         // Here p is not on a '$', so the next '$' lies beyond p. Every piece is therefore at
         // least one character and the loop always advances.
         end = strchr(p, '$');
      }
      if (end == NULL) {
         end = p + strlen(p);
      }
      chunks[count] = p;
      chunkLengths[count] = (size_t)(end - p);
      count++;
      p = end;
   }

   DynBuf result;
   DynBuf_Init(&result);
   bool ok = true;
   for (int i = 0; i < count && ok; i++) {
      char *chunk = Util_CheckedStrndup(chunks[i], chunkLengths[i]);
      char *expansion = NULL;
      // A null from UtilExpandHome leaves ok true, so the tilde piece is appended as typed.
      if (i == 0 && chunk[0] == '~') {
         expansion = UtilExpandHome(chunk);
      } else if (chunk[0] == '$' && chunk[1] != '\0') {
         expansion = UtilExpandVariable(chunk + 1, fileName);
         // Only a null from the variable expansion, when the PID text cannot be allocated, aborts
         // the whole result.
         ok = expansion != NULL;
      }
      if (ok) {
         ok = DynBuf_AppendString(&result, expansion != NULL ? expansion : chunk);
         if (!ok) {
            Log_Info("%s: Cannot allocate memory for the expansion of \"%s\".\n", __FUNCTION__,
                     fileName);
         }
      }
      free(expansion);
      free(chunk);
   }
   free(copy);

   if (!ok) {
      // On any failure the partial buffer is freed and the caller gets null.
      DynBuf_Destroy(&result);
      return NULL;
   }
   return DynBuf_DetachString(&result);
}
