/*
 * logVariables.cpp -- the settings reader shared by the file and syslog
 * outputs: dictionary first, then the configuration accessors.
 */
#include "logVariables.h"
#include "log.h"
#include "str.h"
#include "util.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

// Size of the stack buffers used for accessor keys, both the plain key and the one carrying the
// application prefix.
#define LOG_VAR_KEY_SIZE 1024

/* The built-in outputs' own type names do not qualify accessor keys. */
static const char *LogVarTypeName(const LogFileVariables *vars, int sources)
{
   // A custom type name qualifies accessor keys. The built-in names file and syslog, an empty or
   // NULL name, or the LOG_VAR_NO_TYPE flag leave keys plain.
   const char *t = vars->typeName;
   if ((sources & LOG_VAR_NO_TYPE) || t == NULL || t[0] == '\0' || strcmp(t, "file") == 0 ||
       strcmp(t, "syslog") == 0) {
      return NULL;
   }
   return t;
}

// Writes the accessor key into buf. With type name audit, log.fileLevel becomes
// log.fileLevel.audit; otherwise the key is copied unchanged.
static void LogVarAccessorKey(const LogFileVariables *vars, const char *key, int sources, char *buf,
                              size_t size)
{
   const char *typeName = LogVarTypeName(vars, sources);
   if (typeName != NULL) {
      Str_Snprintf(buf, size, "%s.%s", key, typeName);
   } else {
      Str_Snprintf(buf, size, "%s", key);
   }
}

// The prefixed lookup happens only when the caller asks for LOG_VAR_PREFIX and a non-empty
// application prefix exists.
static bool LogVarUsePrefix(const LogFileVariables *vars, int sources)
{
   return (sources & LOG_VAR_PREFIX) && vars->appPrefix != NULL && vars->appPrefix[0] != '\0';
}

// Two NULL pointers count as equal through the pointer comparison.
static bool LogVarSameString(const char *a, const char *b)
{
   return a == b || (a != NULL && b != NULL && strcmp(a, b) == 0);
}

/* Replaces *value by an accessor answer that is not NULL and differs from def. */
static void LogVarTakeString(char **value, char *answer, const char *def)
{
   if (answer != NULL && !LogVarSameString(answer, def)) {
      // The previous value is freed and the answer's ownership moves into *value. A rejected
      // answer is freed in the other branch.
      free(*value);
      *value = answer;
   } else {
      free(answer);
   }
}

// Returns a heap string the caller frees. Sources apply in order: dictionary, plain accessor key,
// then prefixed key. A later source replaces the value only when its answer is non-NULL and
// differs from def. With prefix app and type audit, the last lookup is app.log.fileLevel.audit. An
// accessor answer equal to def therefore never overrides a dictionary value.
char *LogFileVariables_GetString(const LogFileVariables *vars, const char *key, const char *def,
                                 int sources)
{
   char *value = Util_CheckedStrdup(def);
   if ((sources & LOG_VAR_DICTIONARY) && vars->dict != NULL) {
      free(value);
      // The dictionary result replaces the copy of def outright, since the dictionary lookup
      // itself falls back to def.
      value = Dictionary_GetString(vars->dict, def, "%s", key);
   }
   ConfigAccessors *ca = vars->accessors;
   if ((sources & LOG_VAR_ACCESSORS) && ca != NULL) {
      char accessorKey[LOG_VAR_KEY_SIZE];
      LogVarAccessorKey(vars, key, sources, accessorKey, sizeof accessorKey);
      LogVarTakeString(&value, ca->getString(ca, def, accessorKey), def);
      if (LogVarUsePrefix(vars, sources)) {
         char prefixed[LOG_VAR_KEY_SIZE];
         Str_Snprintf(prefixed, sizeof prefixed, "%s.%s", vars->appPrefix, accessorKey);
         LogVarTakeString(&value, ca->getString(ca, def, prefixed), def);
      }
   }
   return value;
}

// Uses the same order and rule as the string reader. An accessor answer equal to def is ignored,
// so only answers that differ from the default override earlier sources.
bool LogFileVariables_GetBool(const LogFileVariables *vars, const char *key, bool def, int sources)
{
   bool value = def;
   if ((sources & LOG_VAR_DICTIONARY) && vars->dict != NULL) {
      value = Dictionary_GetBool(vars->dict, def, "%s", key);
   }
   ConfigAccessors *ca = vars->accessors;
   if ((sources & LOG_VAR_ACCESSORS) && ca != NULL) {
      char accessorKey[LOG_VAR_KEY_SIZE];
      LogVarAccessorKey(vars, key, sources, accessorKey, sizeof accessorKey);
      bool answer = ca->getBool(ca, def, accessorKey);
      if (answer != def) {
         value = answer;
      }
      if (LogVarUsePrefix(vars, sources)) {
         char prefixed[LOG_VAR_KEY_SIZE];
         Str_Snprintf(prefixed, sizeof prefixed, "%s.%s", vars->appPrefix, accessorKey);
         answer = ca->getBool(ca, def, prefixed);
         if (answer != def) {
            value = answer;
         }
      }
   }
   return value;
}

// Uses the same layering as GetBool, for 32-bit integers.
int32_t LogFileVariables_GetLong(const LogFileVariables *vars, const char *key, int32_t def,
                                 int sources)
{
   int32_t value = def;
   if ((sources & LOG_VAR_DICTIONARY) && vars->dict != NULL) {
      value = Dictionary_GetInt(vars->dict, def, "%s", key);
   }
   ConfigAccessors *ca = vars->accessors;
   if ((sources & LOG_VAR_ACCESSORS) && ca != NULL) {
      char accessorKey[LOG_VAR_KEY_SIZE];
      LogVarAccessorKey(vars, key, sources, accessorKey, sizeof accessorKey);
      int32_t answer = ca->getLong(ca, def, accessorKey);
      if (answer != def) {
         value = answer;
      }
      if (LogVarUsePrefix(vars, sources)) {
         char prefixed[LOG_VAR_KEY_SIZE];
         Str_Snprintf(prefixed, sizeof prefixed, "%s.%s", vars->appPrefix, accessorKey);
         answer = ca->getLong(ca, def, prefixed);
         if (answer != def) {
            value = answer;
         }
      }
   }
   return value;
}

// Reads from all sources but checks only a lower bound. A value below minimum logs a warning and
// returns def, so a keepOld of -5 becomes its default. No upper limit is applied.
int32_t LogFileInt32(const LogFileVariables *vars, const char *key, int32_t def, int32_t minimum)
{
   int32_t value = LogFileVariables_GetLong(vars, key, def, LOG_VAR_FULL);
   if (value < minimum) {
      Log_Warning("%s: %s (%d) is invalid. Set to %d.\n", "LogFileInt32", key, value, def);
      value = def;
   }
   return value;
}

// Turns a level name into its number. none, in any case, gives -1. A known name gives its table
// row's number. An unknown name, an empty string or a missing setting keeps def.
int32_t LogFileVariables_GetLevel(const LogFileVariables *vars, const char *key, int32_t def,
                                  int sources)
{
   char *name = LogFileVariables_GetString(vars, key, NULL, sources);
   int32_t level = def;
   if (name != NULL) {
      const LogLevel *row = Log_LevelByName(name);
      // none is tested before the lookup result is used, so it gives -1 even if the level table
      // also resolves the name.
      if (strcasecmp(name, "none") == 0) {
         level = -1;
      } else if (row != NULL) {
         level = row->number;
      }
      free(name);
   }
   return level;
}
