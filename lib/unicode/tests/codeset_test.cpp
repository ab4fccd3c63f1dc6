// Codeset conversion in both modes (ICU and iconv) against one table, and the
// choice of the current codeset. Each mode and each environment runs in a
// fresh process, since both are decided once per process.
#include "ForkedChild.h"
#include "NoCoreDump.h"
#include "TempDir.h"
#include "codeset.h"
#include "unicode.h"
#include "../unicodeInt.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unicode/utypes.h>
#include <vector>

namespace
{

// Renders each byte as two uppercase hex digits and a space, so a failed comparison shows readable
// bytes.
std::string Hex(const std::string &bytes)
{
   static const char digits[] = "0123456789ABCDEF";
   std::string out;
   for (unsigned char c : bytes) {
      out += digits[c >> 4];
      out += digits[c & 0xF];
      out += ' ';
   }
   return out;
}

// One conversion: source codeset and input, target codeset and flags, whether it must succeed, and
// the exact bytes expected if so.
struct ConversionCase {
   const char *label;
   const char *from;
   std::string input;
   const char *to;
   int flags;
   bool ok;
   std::string output;
};

// Its UTF-16LE form is larger than the first buffer either backend sets aside, so the buffer must
// grow during conversion.
const std::string sixtyFourKiBAscii(0x10000, 'a');

// The same expectations hold for ICU and for iconv.
std::vector<ConversionCase> ConversionCases()
{
   // Each ASCII byte becomes that byte followed by a zero byte in UTF-16LE.
   std::string sixtyFourKiBUtf16;
   for (size_t i = 0; i < sixtyFourKiBAscii.size(); i++) {
      sixtyFourKiBUtf16 += std::string("a\0", 2);
   }
   std::string manyReplacements;
   std::string mixed;
   std::string mixedReplaced;
   // 20000 bad bytes must give 20000 replacements, a long run that lenient iconv mode steps
   // through one byte at a time.
   for (int i = 0; i < 20000; i++) {
      manyReplacements += "\xEF\xBF\xBD";
      mixed += "a\xFF";
      mixedReplaced += "a\xEF\xBF\xBD";
   }
   return {
       {"latin1 to UTF-8", "ISO-8859-1", "caf\xE9", "UTF-8", CODESET_STRICT, true, "caf\xC3\xA9"},
       {"UTF-8 to UTF-16LE", "UTF-8", "\xC3\xA9\xE2\x82\xAC", "UTF-16LE", CODESET_STRICT, true,
        std::string("\xE9\0\xAC\x20", 4)},
       {"astral to UTF-16LE", "UTF-8", "\xF0\x9F\x98\x80", "UTF-16LE", CODESET_STRICT, true,
        std::string("\x3D\xD8\x00\xDE", 4)},
       {"UTF-16LE to UTF-8", "UTF-16LE", std::string("h\0\xAC\x20", 4), "UTF-8", CODESET_STRICT,
        true, "h\xE2\x82\xAC"},
       {"euro to windows-1252", "UTF-8", "\xE2\x82\xAC", "windows-1252", CODESET_STRICT, true,
        "\x80"},
       {"Shift_JIS to UTF-8", "Shift_JIS", "\x82\xA0", "UTF-8", CODESET_STRICT, true,
        "\xE3\x81\x82"},
       {"invalid input, strict", "UTF-8",
        "a\xFF"
        "b",
        "UTF-8", CODESET_STRICT, false, ""},
       {"invalid input, substituted", "UTF-8",
        "a\xFF"
        "b",
        "UTF-8", CODESET_SUBSTITUTE, true,
        "a\xEF\xBF\xBD"
        "b"},
       {"invalid input to UTF-16LE, substituted", "UTF-8",
        "a\xFF"
        "b",
        "UTF-16LE", CODESET_SUBSTITUTE, true,
        std::string("a\0\xFD\xFF"
                    "b\0",
                    6)},
       {"a long run of invalid input, substituted", "UTF-8", std::string(20000, '\xFF'), "UTF-8",
        CODESET_SUBSTITUTE, true, manyReplacements},
       {"invalid input, skipped", "UTF-8",
        "a\xFF"
        "b",
        "UTF-8", CODESET_SKIP, true, "ab"},
       {"invalid latin1 target, strict", "UTF-8", "\xE2\x82\xAC", "ISO-8859-1", CODESET_STRICT,
        false, ""},
       {"unknown source", "no-such-codeset", "a", "UTF-8", CODESET_STRICT, false, ""},
       {"unknown target", "UTF-8", "a", "no-such-codeset", CODESET_SUBSTITUTE, false, ""},
       {"empty input", "UTF-8", "", "UTF-16LE", CODESET_STRICT, true, ""},
       {"output more than twice the input", "UTF-8", sixtyFourKiBAscii, "UTF-16LE", CODESET_STRICT,
        true, sixtyFourKiBUtf16},
   };
}

// Runs every case in this process's mode and returns the collected mismatches, empty when all
// pass.
std::string RunConversionTable()
{
   PevoTest::Report r;
   for (const ConversionCase &c : ConversionCases()) {
      char *out = nullptr;
      // A sentinel length, so a result that leaves it untouched cannot match.
      size_t length = 12345;
      bool ok =
          CodeSet_Convert(c.from, c.input.data(), c.input.size(), c.to, c.flags, &out, &length);
      r.Equal(std::string(c.label) + ": result", c.ok, ok);
      if (ok && c.ok) {
         std::string got(out, length);
         // Only the first 64 bytes are shown as hex to keep failure messages short; the
         // whole-output check below still compares every byte.
         r.Equal(std::string(c.label) + ": bytes", Hex(c.output.substr(0, 64)),
                 Hex(got.substr(0, 64)));
         r.Equal(std::string(c.label) + ": length", c.output.size(), length);
         // The four NUL terminator bytes must follow the reported length.
         r.True(std::string(c.label) + ": four NULs",
                std::string(out + length, 4) == std::string(4, '\0'));
         r.True(std::string(c.label) + ": whole output", got == c.output);
      }
      free(out);

      // The appending form adds to what the buffer holds.
      DynBuf db;
      DynBuf_Init(&db);
      // A one-byte prefix that must survive, showing that CodeSet_ConvertDb appends.
      DynBuf_Append(&db, "<", 1);
      ok = CodeSet_ConvertDb(c.from, c.input.data(), c.input.size(), c.to, c.flags, &db);
      if (ok && c.ok) {
         r.True(std::string(c.label) + ": appended",
                std::string(DynBuf_Get(&db), DynBuf_GetSize(&db)) == "<" + c.output);
      }
      DynBuf_Destroy(&db);
   }

   // Cases for the UTF-16LE to UTF-8 entry point, which uses ICU or the built-in decoder depending
   // on the mode.
   struct Utf16Case {
      const char *label;
      std::string utf16;
      bool ok;
      std::string utf8;
   } utf16Cases[] = {
       {"pair", std::string("\x3D\xD8\x00\xDE", 4), true, "\xF0\x9F\x98\x80"},
       {"odd length", std::string("a\0b", 3), false, ""},
       {"lone low surrogate", std::string("\x00\xDC", 2), false, ""},
       {"lone high surrogate at the end", std::string("a\0\x3D\xD8", 4), false, ""},
       {"reversed pair", std::string("\x00\xDE\x3D\xD8", 4), false, ""},
   };
   for (const Utf16Case &c : utf16Cases) {
      char *out = nullptr;
      size_t length = 0;
      bool ok = CodeSet_Utf16leToUtf8(c.utf16.data(), c.utf16.size(), &out, &length);
      r.Equal(std::string("UTF-16LE ") + c.label, c.ok, ok);
      if (ok && c.ok) {
         r.Equal(std::string("UTF-16LE ") + c.label + " bytes", Hex(c.utf8),
                 Hex(std::string(out, length)));
      }
      free(out);
   }

   // Only success or failure is checked for UTF-8 to UTF-16LE.
   struct Utf8Case {
      const char *label;
      std::string utf8;
      bool ok;
   } utf8Cases[] = {
       {"encoded surrogate", "\xED\xA0\x80", false},
       {"above U+10FFFF", "\xF4\x90\x80\x80", false},
       {"truncated", "a\xE2\x82", false},
       {"valid", "a\xE2\x82\xAC", true},
   };
   for (const Utf8Case &c : utf8Cases) {
      char *out = nullptr;
      size_t length = 0;
      r.Equal(std::string("UTF-8 ") + c.label, c.ok,
              CodeSet_Utf8ToUtf16le(c.utf8.data(), c.utf8.size(), &out, &length));
      free(out);
   }

   // The empty case succeeds through the zero-size early return, and truncated input must be
   // rejected in both UTF-8 and Shift_JIS.
   struct ValidCase {
      std::string bytes;
      const char *code;
      bool valid;
   } validCases[] = {
       {"caf\xC3\xA9", "UTF-8", true},  {"caf\xC3", "UTF-8", false},
       {"caf\xE9", "ISO-8859-1", true}, {"\x82\xA0", "Shift_JIS", true},
       {"\x82", "Shift_JIS", false},    {"", "UTF-8", true},
   };
   for (const ValidCase &c : validCases) {
      r.Equal("valid " + Hex(c.bytes) + c.code, c.valid,
              CodeSet_IsValid(c.bytes.data(), c.bytes.size(), c.code));
   }
   return r.text();
}

// An empty temporary directory has no data file, so CodeSet_Init must choose iconv. The child
// returns its report, and any text at all is a failure.
TEST(CodeSetConversion, IconvModeWithoutTheDataFile)
{
   PevoTest::TempDir empty;
   std::string dir = empty.path();
   EXPECT_EQ("", PevoTest::RunInChild([&]() {
                CodeSet_Init(dir.c_str());
                if (CodeSetUsesIcu()) {
                   return std::string("ICU chosen without its data file\n");
                }
                return RunConversionTable();
             }));
}

TEST(CodeSetConversion, IcuModeWithTheDataFile)
{
   PevoTest::TempDir withData;
   // An empty file is enough, since only its presence is checked.
   ASSERT_TRUE(PevoTest::WriteFile(withData.File(U_ICUDATA_NAME ".dat"), ""));
   std::string dir = withData.path();
   EXPECT_EQ("", PevoTest::RunInChild([&]() {
                CodeSet_Init(dir.c_str());
                if (!CodeSetUsesIcu()) {
                   return std::string("iconv chosen beside the data file\n");
                }
                return RunConversionTable();
             }));
}

TEST(CodeSetConversion, DataFileMustNotBeADirectory)
{
   PevoTest::TempDir dir;
   // A directory with the data file's name must not select ICU.
   ASSERT_EQ(0, mkdir(dir.File(U_ICUDATA_NAME ".dat").c_str(), 0700));
   std::string path = dir.path();
   EXPECT_EQ("", PevoTest::RunInChild([&]() {
                CodeSet_Init(path.c_str());
                return std::string(CodeSetUsesIcu() ? "ICU chosen for a directory\n" : "");
             }));
}

TEST(CodeSetCurrent, ChosenFromTheEnvironmentOnce)
{
   struct Case {
      const char *filenameEncoding; // null: unset
      const char *brokenFilenames;  // null: unset
      const char *expected;
   } cases[] = {
       {"ISO-8859-1,UTF-8", nullptr, "ISO-8859-1"},
       {nullptr, nullptr, "UTF-8"}, // whatever the locale says
       {"", nullptr, "UTF-8"},
       {"@locale", nullptr, "ANSI_X3.4-1968"},
       {"@locale,UTF-8", nullptr, "ANSI_X3.4-1968"},
       {nullptr, "1", "ANSI_X3.4-1968"},
       {"", "1", "ANSI_X3.4-1968"},
       {"KOI8-U", "1", "KOI8-U"},
   };
   // Each case runs in its own child because the codeset is computed once per process.
   for (const Case &c : cases) {
      std::string report = PevoTest::RunInChild([&]() {
         PevoTest::Report r;
         // LC_ALL=C fixes the locale, so cases that fall back to it expect the C locale's codeset
         // name. Without either variable the result is UTF-8 regardless.
         setenv("LC_ALL", "C", 1);
         if (c.filenameEncoding != nullptr) {
            setenv("G_FILENAME_ENCODING", c.filenameEncoding, 1);
         } else {
            unsetenv("G_FILENAME_ENCODING");
         }
         if (c.brokenFilenames != nullptr) {
            setenv("G_BROKEN_FILENAMES", c.brokenFilenames, 1);
         } else {
            unsetenv("G_BROKEN_FILENAMES");
         }
         r.Equal("codeset", std::string(c.expected), std::string(CodeSet_GetCurrentCodeSet()));
         // Decided once: later changes of the environment do not count.
         setenv("G_FILENAME_ENCODING", "UTF-16", 1);
         r.Equal("codeset again", std::string(c.expected),
                 std::string(CodeSet_GetCurrentCodeSet()));
         return r.text();
      });
      EXPECT_EQ("", report) << (c.filenameEncoding ? c.filenameEncoding : "(unset)") << " / "
                            << (c.brokenFilenames ? c.brokenFilenames : "(unset)");
   }
}

// Sizes of 2^31 or more must stop at VERIFY before any byte is read, so an empty string with a
// huge length is enough.
TEST(CodeSetValidDeathTest, HugeLengthStops)
{
   EXPECT_DEATH(
       {
          PevoTest::NoCoreDump();
          CodeSet_IsValid("", 0x80000000u, "UTF-8");
       },
       "VERIFY");
}

} // namespace
