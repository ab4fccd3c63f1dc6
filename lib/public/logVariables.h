/*
 * logVariables.h -- how the log outputs read their settings.
 *
 * A value starts as the default; the dictionary's value for the plain key
 * replaces it; then the accessors' answer for the key (followed by "." and
 * the type name, except for the type names "file" and "syslog"), and for the
 * application prefix, a dot and that key, each replace it when they differ
 * from the default.
 */
#ifndef PEVO_LOGVARIABLES_H
#define PEVO_LOGVARIABLES_H

#include "config.h"
#include "dictionary.h"

#include <stdbool.h>
#include <stdint.h>

typedef struct LogFileVariables {
   const char *appPrefix; /* NULL or non-empty */
   const char *typeName;
   Dictionary *dict;           /* may be NULL */
   ConfigAccessors *accessors; /* may be NULL */
} LogFileVariables;

/* Where a setting is read from. */
enum {
   LOG_VAR_DICTIONARY = 0x1,
   LOG_VAR_ACCESSORS = 0x2, /* key with the type name */
   LOG_VAR_PREFIX = 0x4,    /* also "<application prefix>.<accessor key>" */
   LOG_VAR_NO_TYPE = 0x8,   /* accessor key without the type name */
   LOG_VAR_FULL = LOG_VAR_DICTIONARY | LOG_VAR_ACCESSORS | LOG_VAR_PREFIX,
   LOG_VAR_ACCESSORS_ONLY = LOG_VAR_ACCESSORS | LOG_VAR_PREFIX | LOG_VAR_NO_TYPE,
};

/* A heap string (or NULL) the caller frees. */
char *LogFileVariables_GetString(const LogFileVariables *vars, const char *key, const char *def,
                                 int sources);
bool LogFileVariables_GetBool(const LogFileVariables *vars, const char *key, bool def, int sources);
int32_t LogFileVariables_GetLong(const LogFileVariables *vars, const char *key, int32_t def,
                                 int sources);
/* A full-lookup integer; below minimum: warning "%s: %s (%d) is invalid. Set to %d.\n". */
int32_t LogFileInt32(const LogFileVariables *vars, const char *key, int32_t def, int32_t minimum);
/* A level by name: none read keeps def, "none" is -1, a level name its number, else def. */
int32_t LogFileVariables_GetLevel(const LogFileVariables *vars, const char *key, int32_t def,
                                  int sources);

#endif
