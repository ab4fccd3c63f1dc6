/*
 * configAccessors.cpp -- the configuration accessors of a process that has
 * no application-wide configuration: getters echo their default, setters do
 * nothing, queries answer 0.
 */
#include "config.h"
#include "str.h"
#include "util.h"

#include <stdarg.h>

// Getters return a fresh copy of their default, not the default pointer, and ignore the key.
static char *ConfigCopyDefault(const ConfigAccessors *, const char *def, const char *)
{
   return Util_CheckedStrdup(def);
}

// Setters drop the value, so a later get still answers the default.
static void ConfigIgnoreString(const ConfigAccessors *, const char *, const char *) {}

static int32_t ConfigLongDefault(const ConfigAccessors *, int32_t def, const char *)
{
   return def;
}

static void ConfigIgnoreLong(const ConfigAccessors *, int32_t, const char *) {}

static int64_t ConfigInt64Default(const ConfigAccessors *, int64_t def, const char *)
{
   return def;
}

static void ConfigIgnoreInt64(const ConfigAccessors *, int64_t, const char *) {}

static bool ConfigBoolDefault(const ConfigAccessors *, bool def, const char *)
{
   return def;
}

static void ConfigIgnoreBool(const ConfigAccessors *, bool, const char *) {}

static double ConfigDoubleDefault(const ConfigAccessors *, double def, const char *)
{
   return def;
}

static void ConfigIgnoreDouble(const ConfigAccessors *, double, const char *) {}

static int ConfigTriStateDefault(const ConfigAccessors *, int def, const char *)
{
   return def;
}

static void ConfigIgnoreTriState(const ConfigAccessors *, int, const char *) {}

// No key ever counts as unset.
static bool ConfigNeverUnset(const ConfigAccessors *, const char *)
{
   return false;
}

// Fills every query slot that answers a number, with 0 whatever the key.
static int ConfigAnswerZero(const ConfigAccessors *, const char *)
{
   return 0;
}

// Entries are positional and must follow the field order of ConfigAccessors; the two leading slots
// stay NULL, and one function may fill several slots, as ConfigAnswerZero fills five.
static ConfigAccessors configAccessors = {
    NULL,
    NULL,
    ConfigCopyDefault,
    ConfigCopyDefault,
    ConfigCopyDefault,
    ConfigIgnoreString,
    ConfigIgnoreString,
    ConfigIgnoreString,
    ConfigCopyDefault,
    ConfigLongDefault,
    ConfigIgnoreLong,
    ConfigInt64Default,
    ConfigIgnoreInt64,
    ConfigBoolDefault,
    ConfigDoubleDefault,
    ConfigTriStateDefault,
    ConfigIgnoreBool,
    ConfigIgnoreDouble,
    ConfigIgnoreTriState,
    ConfigIgnoreLong,
    ConfigIgnoreBool,
    ConfigIgnoreString,
    ConfigNeverUnset,
    ConfigAnswerZero,
    ConfigAnswerZero,
    ConfigAnswerZero,
    ConfigAnswerZero,
    ConfigAnswerZero,
};

// The table is static and writable, and the Config_* wrappers call through it, so a slot replaced
// through this pointer changes what they answer.
ConfigAccessors *Config_GetAccessors(void)
{
   return &configAccessors;
}

#define CONFIG_KEY_SIZE 1024

// The key array is declared outside the do block so the wrapper can pass it on; va_start needs
// keyFormat to be the last named parameter of the enclosing function.
#define CONFIG_FORMAT_KEY(key, keyFormat)                                                          \
   char key[CONFIG_KEY_SIZE];                                                                      \
   do {                                                                                            \
      va_list args;                                                                                \
      va_start(args, keyFormat);                                                                   \
      Str_Vsnprintf(key, sizeof key, keyFormat, args);                                             \
      va_end(args);                                                                                \
   } while (0)

// The key is formatted even though the installed getter ignores it, so a slot replaced through
// Config_GetAccessors receives the full key.
bool Config_GetBool(bool defaultValue, const char *keyFormat, ...)
{
   CONFIG_FORMAT_KEY(key, keyFormat);
   return configAccessors.getBool(&configAccessors, defaultValue, key);
}

int32_t Config_GetLong(int32_t defaultValue, const char *keyFormat, ...)
{
   CONFIG_FORMAT_KEY(key, keyFormat);
   return configAccessors.getLong(&configAccessors, defaultValue, key);
}

char *Config_GetString(const char *defaultValue, const char *keyFormat, ...)
{
   CONFIG_FORMAT_KEY(key, keyFormat);
   // With the installed table this is a fresh copy of defaultValue, whatever the key.
   return configAccessors.getString(&configAccessors, defaultValue, key);
}

char *Config_GetPath(const char *defaultValue, const char *keyFormat, ...)
{
   CONFIG_FORMAT_KEY(key, keyFormat);
   return configAccessors.getPath(&configAccessors, defaultValue, key);
}

bool Config_NotSet(const char *keyFormat, ...)
{
   CONFIG_FORMAT_KEY(key, keyFormat);
   // With the installed table this always answers false.
   return configAccessors.notSet(&configAccessors, key);
}
