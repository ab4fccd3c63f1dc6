/*
 * dictionary.h -- a typed key/value store that hands settings to a module.
 *
 * Keys are printf-style formats (at most 1023 bytes once formatted, cut at a
 * whole UTF-8 character) compared without regard to case. A dictionary is
 * used by one thread at a time; every key, string value and entry is wiped
 * before it is freed, since settings may carry secrets.
 */
#ifndef PEVO_DICTIONARY_H
#define PEVO_DICTIONARY_H

#include <stdbool.h>
#include <stdint.h>

typedef struct Dictionary Dictionary;

/* Entry types; only the first three are ever stored in this system. */
typedef enum DictionaryType {
   DICT_TYPE_STRING = 1,
   DICT_TYPE_BOOL = 2,
   DICT_TYPE_INT32 = 3,
   DICT_TYPE_DOUBLE = 4,
   DICT_TYPE_TRISTATE = 5,
   DICT_TYPE_INT64 = 6,
} DictionaryType;

#define DICTIONARY_KEY_SIZE 1024

Dictionary *Dictionary_Create(void);
void Dictionary_Free(Dictionary *dict); /* NULL accepted */

void Dictionary_SetString(Dictionary *dict, const char *value, const char *keyFormat, ...)
    __attribute__((format(printf, 3, 4)));
void Dictionary_SetBool(Dictionary *dict, bool value, const char *keyFormat, ...)
    __attribute__((format(printf, 3, 4)));
void Dictionary_SetInt(Dictionary *dict, int32_t value, const char *keyFormat, ...)
    __attribute__((format(printf, 3, 4)));

/*
 * Getters answer the stored value. An absent key answers the default; a
 * default other than a bool, 0, -1 or NULL is stored first, so a later get
 * with another default still answers the first one.
 */
char *Dictionary_GetString(Dictionary *dict, const char *defaultValue, const char *keyFormat, ...)
    __attribute__((format(printf, 3, 4))); /* heap copy or NULL; caller frees */
bool Dictionary_GetBool(Dictionary *dict, bool defaultValue, const char *keyFormat, ...)
    __attribute__((format(printf, 3, 4)));
int32_t Dictionary_GetInt(Dictionary *dict, int32_t defaultValue, const char *keyFormat, ...)
    __attribute__((format(printf, 3, 4)));

/*
 * The getters' core: defaultValue points at a value of the given type (a
 * const char * for strings). Answers a pointer to the stored value, or to
 * the caller's default when nothing is stored. A key stored with another
 * type answers the default and changes nothing.
 */
const void *Dictionary_Lookup(Dictionary *dict, const void *defaultValue, DictionaryType type,
                              const char *key);

#endif
