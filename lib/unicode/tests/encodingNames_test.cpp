// Encoding names: the lookup steps (exact name, Windows code page, normalised
// name), unsupported rows, the cache and the names of values.
#include "ForkedChild.h"
#include "unicode.h"

#include "LogCapture.h"
#include "LogToStderr.h"
#include "NoCoreDump.h"

#include <gtest/gtest.h>
#include <string>

namespace
{

const char didNotFind[] = "Did not find an IANA match";

TEST(EncodingNames, LookupsByNameCodePageAndNormalisedForm)
{
   struct Case {
      const char *name;
      StringEncoding expected;
      bool logsNoMatch;
   } cases[] = {
       {"ANSI_X3.4-1968", 7, false}, // the C locale's codeset
       {"utf8", 0, false},           // only the normalised form matches
       {"Utf_8", 0, false},
       {"windows-1252", 35, false}, // through the code page
       {"Windows-1250", 33, false},
       {"cp1252", 35, false}, // a plain alias
       {"ISO-8859-6", 13, false},
       {"ASMO-708", 13, false},
       {"UTF-16LE", 1, false},
       {"latin1", 8, false},
       {"Shift_JIS", 27, false},
       {"EUC-JP", ENCODING_UNKNOWN, false}, // known but unsupported
       {"KOI8-R", ENCODING_UNKNOWN, false},
       {"windows-20932", ENCODING_UNKNOWN, false}, // EUC-JP's code page
       {"windows-12x", ENCODING_UNKNOWN, true},    // a non-digit skips the code-page step
       {"no-such-charset", ENCODING_UNKNOWN, true},
   };
   for (const Case &c : cases) {
      PevoTest::LogCapture logCapture;
      StringEncoding got = Unicode_EncodingNameToEnum(c.name);
      std::string log = logCapture.Take();
      EXPECT_EQ(c.expected, got) << c.name;
      EXPECT_EQ(c.logsNoMatch, log.find(didNotFind) != std::string::npos) << c.name << ": " << log;
      if (c.logsNoMatch) {
         EXPECT_NE(std::string::npos, log.find(std::string("\"") + c.name + "\"")) << log;
      }
   }
}

TEST(EncodingNames, NamesOfValues)
{
   EXPECT_STREQ("ISO-8859-6", Unicode_EncodingEnumToName(13)); // the first row with 13
   EXPECT_STREQ("UTF-8", Unicode_EncodingEnumToName(0));
   EXPECT_STREQ("ASCII", Unicode_EncodingEnumToName(7));
   EXPECT_STREQ("windows-1252", Unicode_EncodingEnumToName(35));
   // Every value of the table has a preferred name.
   for (StringEncoding e = 0; e <= ENCODING_LAST; e++) {
      EXPECT_NE('\0', Unicode_EncodingEnumToName(e)[0]) << e;
   }
   EXPECT_TRUE(Unicode_IsEncodingValid(0));
   EXPECT_TRUE(Unicode_IsEncodingValid(323));
   EXPECT_FALSE(Unicode_IsEncodingValid(324));
   EXPECT_FALSE(Unicode_IsEncodingValid(ENCODING_DEFAULT));
   EXPECT_FALSE(Unicode_IsEncodingValid(ENCODING_UNKNOWN));
   EXPECT_EQ(5, Unicode_ResolveEncoding(5));
}

TEST(EncodingNamesDeathTest, ValueOutOfRangeStops)
{
   EXPECT_DEATH(
       {
          PevoTest::NoCoreDump();
          PevoTest::LogToStderr();
          Unicode_EncodingEnumToName(324);
       },
       "Unknown encoding 324");
}

// The cache ignores letter case: the first spelling looked up decides the row
// for every other. "iso-8859-8-i" is the name of an unsupported row; the
// upper-case spelling is an alias of a supported one.
TEST(EncodingNames, CacheAnswersOtherSpellings)
{
   std::string report = PevoTest::RunInChild([]() {
      PevoTest::Report r;
      r.Equal("upper case first", 107, Unicode_EncodingNameToEnum("ISO-8859-8-I"));
      r.Equal("then lower case", 107, Unicode_EncodingNameToEnum("iso-8859-8-i"));
      return r.text();
   });
   EXPECT_EQ("", report);
   report = PevoTest::RunInChild([]() {
      PevoTest::Report r;
      r.Equal("lower case first", ENCODING_UNKNOWN, Unicode_EncodingNameToEnum("iso-8859-8-i"));
      r.Equal("then upper case", ENCODING_UNKNOWN, Unicode_EncodingNameToEnum("ISO-8859-8-I"));
      return r.text();
   });
   EXPECT_EQ("", report);
}

TEST(EncodingNames, CurrentEncodingFollowsTheCodeset)
{
   std::string report = PevoTest::RunInChild([]() {
      PevoTest::Report r;
      setenv("G_FILENAME_ENCODING", "latin1", 1);
      r.Equal("current", 8, Unicode_GetCurrentEncoding());
      r.Equal("default resolves", 8, Unicode_ResolveEncoding(ENCODING_DEFAULT));
      r.Equal("name of default", std::string("ISO-8859-1"),
              std::string(Unicode_EncodingEnumToName(ENCODING_DEFAULT)));
      return r.text();
   });
   EXPECT_EQ("", report);
}

} // namespace
