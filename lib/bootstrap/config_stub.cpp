// Stand-in for the configuration accessors until lib/misc/configAccessors.cpp
// lands: a process without an application-wide configuration, where every key
// reads as its default. Weak, so the real definitions win once they are linked;
// delete this file (and the declarations in lib/ssl/sslEncryptedInt.h, in favour
// of config.h) when they land.
#include "util.h"

#include <stdbool.h>

__attribute__((weak)) bool Config_GetBool(bool defaultValue, const char *keyFormat, ...)
{
   return defaultValue;
}

__attribute__((weak)) char *Config_GetString(const char *defaultValue, const char *keyFormat, ...)
{
   return defaultValue != NULL ? Util_CheckedStrdup(defaultValue) : NULL;
}

__attribute__((weak)) bool Config_NotSet(const char *keyFormat, ...)
{
   return false;
}
