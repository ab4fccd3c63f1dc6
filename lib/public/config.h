/*
 * config.h -- the library's hook into an application-wide configuration.
 *
 * This system has no such configuration: every getter answers the default it
 * is given, every setter does nothing, and no key is ever "not set". The
 * settings that matter reach the modules through a Dictionary.
 */
#ifndef PEVO_CONFIG_H
#define PEVO_CONFIG_H

#include <stdbool.h>
#include <stdint.h>

/* Declared ahead because every slot type below takes the table itself as its first argument, so an
   implementation can reach its own table from inside a slot. */
typedef struct ConfigAccessors ConfigAccessors;

/* The default or new value comes before the key, and the key is a plain string with no format
   arguments, so any printf-style expansion done by the public calls must happen before a slot is
   invoked. */
typedef char *(*ConfigGetStringFn)(const ConfigAccessors *, const char *def, const char *key);
typedef void (*ConfigSetStringFn)(const ConfigAccessors *, const char *value, const char *key);
typedef int32_t (*ConfigGetLongFn)(const ConfigAccessors *, int32_t def, const char *key);
typedef void (*ConfigSetLongFn)(const ConfigAccessors *, int32_t value, const char *key);
typedef int64_t (*ConfigGetInt64Fn)(const ConfigAccessors *, int64_t def, const char *key);
typedef void (*ConfigSetInt64Fn)(const ConfigAccessors *, int64_t value, const char *key);
typedef bool (*ConfigGetBoolFn)(const ConfigAccessors *, bool def, const char *key);
typedef void (*ConfigSetBoolFn)(const ConfigAccessors *, bool value, const char *key);
typedef double (*ConfigGetDoubleFn)(const ConfigAccessors *, double def, const char *key);
typedef void (*ConfigSetDoubleFn)(const ConfigAccessors *, double value, const char *key);
typedef int (*ConfigGetTriStateFn)(const ConfigAccessors *, int def, const char *key);
typedef void (*ConfigSetTriStateFn)(const ConfigAccessors *, int value, const char *key);
/* Unlike the query slots below, which answer int, this one answers bool; in this system it always
   answers false, since no key ever counts as not set. */
typedef bool (*ConfigNotSetFn)(const ConfigAccessors *, const char *key);
typedef int (*ConfigQueryFn)(const ConfigAccessors *, const char *key);

/* 28 slots; the library calls 2, 9, 13 and 22. */
struct ConfigAccessors {
   /* The slot numbers in these comments are positions in the struct, so inserting or reordering a
      member shifts every later number, including the four the library calls. */
   void *reserved0;                    /* 0 */
   void *reserved1;                    /* 1 */
   ConfigGetStringFn getString;        /* 2 */
   ConfigGetStringFn getPath;          /* 3 */
   ConfigGetStringFn getDirectory;     /* 4 */
   ConfigSetStringFn setString;        /* 5 */
   ConfigSetStringFn setPath;          /* 6 */
   ConfigSetStringFn setDirectory;     /* 7 */
   ConfigGetStringFn getStringDefault; /* 8 */
   ConfigGetLongFn getLong;            /* 9 */
   ConfigSetLongFn setLong;            /* 10 */
   ConfigGetInt64Fn getInt64;          /* 11 */
   ConfigSetInt64Fn setInt64;          /* 12 */
   ConfigGetBoolFn getBool;            /* 13 */
   ConfigGetDoubleFn getDouble;        /* 14 */
   ConfigGetTriStateFn getTriState;    /* 15 */
   ConfigSetBoolFn setBool;            /* 16 */
   ConfigSetDoubleFn setDouble;        /* 17 */
   ConfigSetTriStateFn setTriState;    /* 18 */
   ConfigSetLongFn setLongDefault;     /* 19 */
   ConfigSetBoolFn setBoolDefault;     /* 20 */
   ConfigSetStringFn setStringDefault; /* 21 */
   ConfigNotSetFn notSet;              /* 22 */
   ConfigQueryFn isDefault;            /* 23 */
   ConfigQueryFn isLocked;             /* 24 */
   ConfigQueryFn isPersistent;         /* 25 */
   ConfigQueryFn isSecret;             /* 26 */
   ConfigQueryFn isDirty;              /* 27 */
};

/* The process's table (static, never freed). */
ConfigAccessors *Config_GetAccessors(void);

/* The compiler checks the format and its arguments through the format attribute, but the key does
   not affect the answer: Config_GetBool(true, "x.%d", 3) answers true. */
bool Config_GetBool(bool defaultValue, const char *keyFormat, ...)
    __attribute__((format(printf, 2, 3)));
int32_t Config_GetLong(int32_t defaultValue, const char *keyFormat, ...)
    __attribute__((format(printf, 2, 3)));
/* Heap copies of the default (NULL for NULL); the caller frees. */
char *Config_GetString(const char *defaultValue, const char *keyFormat, ...)
    __attribute__((format(printf, 2, 3)));
/* Like Config_GetString, it answers a heap copy of defaultValue, or NULL for NULL, which the
   caller frees. */
char *Config_GetPath(const char *defaultValue, const char *keyFormat, ...)
    __attribute__((format(printf, 2, 3)));
/* Answers false for every key, so any branch taken only when a setting is absent never runs. */
bool Config_NotSet(const char *keyFormat, ...) __attribute__((format(printf, 1, 2)));

#endif
