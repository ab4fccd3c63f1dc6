// The typed dictionary and the configuration accessors of a process without
// an application-wide configuration.
#include "config.h"
#include "dictionary.h"

#include "Take.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string>

using PevoTest::Take;

namespace
{

// Frees the dictionary on every way out of a test, a failed ASSERT included.
struct DictionaryDeleter {
   void operator()(Dictionary *d) const { Dictionary_Free(d); }
};
using DictionaryPtr = std::unique_ptr<Dictionary, DictionaryDeleter>;

TEST(Dictionary, KeysIgnoreCase)
{
   DictionaryPtr d(Dictionary_Create());
   // The value comes first, then a printf-style key format and its arguments.
   Dictionary_SetInt(d.get(), 8, "log.keepOld");
   EXPECT_EQ(8, Dictionary_GetInt(d.get(), 3, "LOG.KEEPOLD"));
   Dictionary_SetString(d.get(), "pevo.log", "log.%s", "fileName");
   EXPECT_EQ("pevo.log", Take(Dictionary_GetString(d.get(), NULL, "LOG.FILENAME")));
   Dictionary_SetBool(d.get(), true, "Log.Append");
   EXPECT_TRUE(Dictionary_GetBool(d.get(), false, "log.append"));
}

// Reading a missing key stores the default, so the later default 5 and "xyz" are not used.
TEST(Dictionary, FirstNonTrivialDefaultIsStored)
{
   DictionaryPtr d(Dictionary_Create());
   EXPECT_EQ(3, Dictionary_GetInt(d.get(), 3, "log.keepOld"));
   EXPECT_EQ(3, Dictionary_GetInt(d.get(), 5, "log.keepOld"));
   EXPECT_EQ("abc", Take(Dictionary_GetString(d.get(), "abc", "s")));
   EXPECT_EQ("abc", Take(Dictionary_GetString(d.get(), "xyz", "s")));
}

// For each default a first get must store nothing, which shows in a second get answering its own
// default. For bool both true and false count as trivial, and for int both 0 and -1.
TEST(Dictionary, TrivialDefaultsCreateNothing)
{
   struct Case {
      const char *what;
      void (*get)(Dictionary *);
      void (*check)(Dictionary *);
   } cases[] = {
       {"bool true", [](Dictionary *d) { Dictionary_GetBool(d, true, "x"); },
        [](Dictionary *d) { EXPECT_FALSE(Dictionary_GetBool(d, false, "x")); }},
       {"bool false", [](Dictionary *d) { Dictionary_GetBool(d, false, "x"); },
        [](Dictionary *d) { EXPECT_TRUE(Dictionary_GetBool(d, true, "x")); }},
       {"string NULL", [](Dictionary *d) { free(Dictionary_GetString(d, NULL, "y")); },
        [](Dictionary *d) { EXPECT_EQ("def", Take(Dictionary_GetString(d, "def", "y"))); }},
       {"int 0", [](Dictionary *d) { Dictionary_GetInt(d, 0, "z"); },
        [](Dictionary *d) { EXPECT_EQ(7, Dictionary_GetInt(d, 7, "z")); }},
       {"int -1", [](Dictionary *d) { Dictionary_GetInt(d, -1, "z"); },
        [](Dictionary *d) { EXPECT_EQ(7, Dictionary_GetInt(d, 7, "z")); }},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      DictionaryPtr d(Dictionary_Create());
      c.get(d.get());
      c.check(d.get());
   }
}

TEST(Dictionary, SetReplacesValuesAndStringsMayBeNull)
{
   DictionaryPtr d(Dictionary_Create());
   Dictionary_SetString(d.get(), "a", "k");
   Dictionary_SetString(d.get(), "a", "k");
   Dictionary_SetString(d.get(), "b", "k");
   EXPECT_EQ("b", Take(Dictionary_GetString(d.get(), "z", "k")));
   Dictionary_SetString(d.get(), NULL, "k");
   // After a NULL set the getter answers "(null)", not the default.
   EXPECT_EQ("(null)", Take(Dictionary_GetString(d.get(), "z", "k")));
   Dictionary_SetString(d.get(), "c", "k");
   EXPECT_EQ("c", Take(Dictionary_GetString(d.get(), "z", "k")));
   Dictionary_SetInt(d.get(), 1, "n");
   Dictionary_SetInt(d.get(), -5, "n");
   EXPECT_EQ(-5, Dictionary_GetInt(d.get(), 0, "n"));
}

TEST(Dictionary, GetStringAnswersACopyTheCallerOwns)
{
   DictionaryPtr d(Dictionary_Create());
   Dictionary_SetString(d.get(), "value", "k");
   char *first = Dictionary_GetString(d.get(), NULL, "k");
   // Changing the returned copy leaves the stored value unchanged.
   first[0] = 'V';
   EXPECT_EQ("value", Take(Dictionary_GetString(d.get(), NULL, "k")));
   free(first);
}

TEST(Dictionary, AKeyOfAnotherTypeAnswersTheDefault)
{
   DictionaryPtr d(Dictionary_Create());
   Dictionary_SetInt(d.get(), 8, "k");
   // A string read of an int key answers the default and leaves the int in place.
   EXPECT_EQ("def", Take(Dictionary_GetString(d.get(), "def", "k")));
   EXPECT_EQ(8, Dictionary_GetInt(d.get(), 3, "k"));
   // A set with another type takes the new type over.
   Dictionary_SetString(d.get(), "s", "k");
   EXPECT_EQ("s", Take(Dictionary_GetString(d.get(), NULL, "k")));
   // After the string set, an int read answers its default.
   EXPECT_EQ(3, Dictionary_GetInt(d.get(), 3, "k"));
}

TEST(Dictionary, LongKeysAreCutAt1023Bytes)
{
   DictionaryPtr d(Dictionary_Create());
   std::string base(1023, 'k');
   // Keys keep only their first 1023 bytes, so base plus "first", base plus "second" and base name
   // one key, while base without its first byte is a different 1022-byte key.
   Dictionary_SetInt(d.get(), 1, "%s", (base + "first").c_str());
   EXPECT_EQ(1, Dictionary_GetInt(d.get(), 9, "%s", (base + "second").c_str()));
   EXPECT_EQ(1, Dictionary_GetInt(d.get(), 9, "%s", base.c_str()));
   EXPECT_EQ(9, Dictionary_GetInt(d.get(), 9, "%s", base.substr(1).c_str()));

   // A two-byte character across the limit is dropped whole.
   std::string cut = std::string(1022, 'u') + "\xC3\xA9";
   Dictionary_SetInt(d.get(), 2, "%s", cut.c_str());
   EXPECT_EQ(2, Dictionary_GetInt(d.get(), 9, "%s", std::string(1022, 'u').c_str()));
}

TEST(Dictionary, ManyKeysKeepTheirValues)
{
   DictionaryPtr d(Dictionary_Create());
   for (int i = 0; i < 2000; i++) {
      Dictionary_SetInt(d.get(), i, "key.%d", i);
   }
   for (int i = 0; i < 2000; i++) {
      // Read back under upper-case names, which also checks case folding across many keys.
      ASSERT_EQ(i, Dictionary_GetInt(d.get(), -1, "KEY.%d", i));
   }
}

TEST(Dictionary, FreeAcceptsNullAndKeepsErrno)
{
   // Freeing NULL does nothing, and a real free leaves errno as it was.
   Dictionary_Free(nullptr);
   Dictionary *d = Dictionary_Create();
   Dictionary_SetString(d, "secret", "password");
   errno = EACCES;
   Dictionary_Free(d);
   EXPECT_EQ(EACCES, errno);
}

TEST(ConfigAccessors, AnswerTheirDefaults)
{
   // Without an application-wide configuration each accessor answers its default; a string default
   // comes back as a copy the caller frees, and a NULL default as NULL.
   EXPECT_EQ(nullptr, Config_GetString(NULL, "answer.%s", "x"));
   char *copy = Config_GetString("abc", "msg.autoAnswer");
   EXPECT_STREQ("abc", copy);
   free(copy);
   EXPECT_EQ("/tmp", Take(Config_GetPath("/tmp", "tmpDirectory")));
   EXPECT_EQ(nullptr, Config_GetPath(NULL, "tmpDirectory"));
   EXPECT_TRUE(Config_GetBool(true, "msg.noOK"));
   EXPECT_FALSE(Config_GetBool(false, "msg.noOK"));
   EXPECT_EQ(42, Config_GetLong(42, "log.keepOld"));
   // Config_NotSet answers false for any key.
   EXPECT_FALSE(Config_NotSet("msg.noOKnoWarning"));
   EXPECT_FALSE(Config_NotSet("%s", "anything"));
}

TEST(ConfigAccessors, TableHasTheLibrarySlots)
{
   ConfigAccessors *ca = Config_GetAccessors();
   // The table is the same object on every call.
   EXPECT_EQ(ca, Config_GetAccessors());
   // 28 pointer-sized slots in all; the reserved ones are null.
   EXPECT_EQ(28 * sizeof(void *), sizeof *ca);
   EXPECT_EQ(nullptr, ca->reserved0);
   EXPECT_EQ(nullptr, ca->reserved1);
   // Each accessor takes the table itself as its first argument, then the default and the key
   // format.
   EXPECT_EQ(7, ca->getLong(ca, 7, "k"));
   EXPECT_TRUE(ca->getBool(ca, true, "k"));
   EXPECT_FALSE(ca->notSet(ca, "k"));
   EXPECT_EQ(-3, ca->getInt64(ca, -3, "k"));
   EXPECT_EQ(1, ca->getTriState(ca, 1, "k"));
   EXPECT_EQ(0, ca->isSecret(ca, "k"));
   EXPECT_EQ("d", Take(ca->getDirectory(ca, "d", "k")));
}

} // namespace
