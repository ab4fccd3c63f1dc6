// The engine's decimal point and digit grouping follow LC_NUMERIC. Locales
// are built with localedef into a temporary directory and used only in a
// child process through LOCPATH, so neither the machine's locales nor this
// process's locale ever change.
#include "../bsd_vsnprintf.h"
#include "ForkedChild.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <locale.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

namespace
{

struct LocaleCase {
   const char *format;
   bool isDouble;
   long long integer;
   double real;
   const char *want;
   bool cLibraryAgrees;
};

LocaleCase Int(const char *format, long long v, const char *want, bool cLibraryAgrees = true)
{
   return LocaleCase{format, false, v, 0, want, cLibraryAgrees};
}

LocaleCase Real(const char *format, double v, const char *want)
{
   return LocaleCase{format, true, 0, v, want, true};
}

std::string Engine(const char *format, ...)
{
   va_list args;
   va_start(args, format);
   char *out = NULL;
   int n = bsd_vsnprintf(&out, 0, format, args);
   va_end(args);
   std::string text = n < 0 ? "<failed>" : std::string(out, (size_t)n);
   free(out);
   return text;
}

// Integer cases always pass a long long; the formats say %'lld or the like.
std::string FormatCase(const LocaleCase &c, bool engine)
{
   if (engine) {
      return c.isDouble ? Engine(c.format, c.real) : Engine(c.format, c.integer);
   }
   char buf[256];
   if (c.isDouble) {
      snprintf(buf, sizeof buf, c.format, c.real);
   } else {
      snprintf(buf, sizeof buf, c.format, c.integer);
   }
   return buf;
}

class LocaleFormatting : public ::testing::Test
{
protected:
   static void SetUpTestSuite() { dir_ = new PevoTest::TempDir(); }
   static void TearDownTestSuite()
   {
      delete dir_;
      dir_ = nullptr;
   }

   // Builds "<input>.UTF-8" under the temporary directory; false when
   // localedef cannot make it on this machine.
   static bool Build(const std::string &input)
   {
      std::string path = dir_->path() + "/" + input + ".UTF-8";
      struct stat st;
      if (stat((path + "/LC_NUMERIC").c_str(), &st) == 0) {
         return true;
      }
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
      const char *argv[] = {"localedef", "-i", input.c_str(), "-f", "UTF-8", path.c_str(), NULL};
      pid_t pid;
      int rc = posix_spawnp(&pid, "localedef", &actions, NULL, const_cast<char **>(argv), environ);
      posix_spawn_file_actions_destroy(&actions);
      if (rc != 0) {
         return false;
      }
      int status;
      waitpid(pid, &status, 0);
      // localedef exits non-zero for mere warnings; what counts is the output.
      return stat((path + "/LC_NUMERIC").c_str(), &st) == 0;
   }

   /*
    * Formats every case with the engine and with the C library in a child
    * whose LC_NUMERIC is the built locale. False when the child could not
    * select it.
    */
   static bool RunInLocale(const std::string &input, const std::vector<LocaleCase> &cases,
                           std::vector<std::string> *engine, std::vector<std::string> *cLibrary)
   {
      const std::string cannotSelect = "\x01";
      std::string all = PevoTest::RunForked([&]() {
         setenv("LOCPATH", dir_->path().c_str(), 1);
         if (setlocale(LC_NUMERIC, (input + ".UTF-8").c_str()) == NULL) {
            return cannotSelect;
         }
         std::string out;
         for (const LocaleCase &c : cases) {
            out += FormatCase(c, true) + '\0' + FormatCase(c, false) + '\0';
         }
         return out;
      });
      if (all == cannotSelect) {
         return false;
      }
      for (size_t start = 0, i = 0; start < all.size(); i++) {
         size_t end = all.find('\0', start);
         if (end == std::string::npos) {
            ADD_FAILURE() << "the child did not finish: " << all.substr(start);
            return false;
         }
         (i % 2 == 0 ? engine : cLibrary)->push_back(all.substr(start, end - start));
         start = end + 1;
      }
      return engine->size() == cases.size() && cLibrary->size() == cases.size();
   }

   // Checks each case's expected text, and that the C library prints the same.
   static void Expect(const std::string &input, const std::vector<LocaleCase> &cases)
   {
      if (!Build(input)) {
         GTEST_SKIP() << "localedef cannot build the locale " << input
                      << ".UTF-8 on this machine; grouping under it is not tested";
      }
      std::vector<std::string> engine;
      std::vector<std::string> cLibrary;
      if (!RunInLocale(input, cases, &engine, &cLibrary)) {
         GTEST_SKIP() << "the built locale " << input << ".UTF-8 cannot be selected";
      }
      for (size_t i = 0; i < cases.size(); i++) {
         EXPECT_EQ(cases[i].want, engine[i]) << input << " format \"" << cases[i].format << "\"";
         if (cases[i].cLibraryAgrees) {
            EXPECT_EQ(cLibrary[i], engine[i]) << input << " format \"" << cases[i].format << "\"";
         }
      }
   }

   static PevoTest::TempDir *dir_;
};

PevoTest::TempDir *LocaleFormatting::dir_ = nullptr;

TEST_F(LocaleFormatting, GroupingFlagInsertsTheSeparatorEveryThreeDigits)
{
   Expect("en_US", {
                       Int("%'lld", 1234567, "1,234,567"),
                       Int("%'lld", -1234567, "-1,234,567"),
                       Int("%'lld", 123, "123"),
                       Int("%'lld", 1000, "1,000"),
                       Int("%'12lld|", 1234567, "   1,234,567|"),
                       Int("%'-12lld|", 1234567, "1,234,567   |"),
                       Int("%'lld", LLONG_MIN, "-9,223,372,036,854,775,808"),
                       Int("%'llu", -1, "18,446,744,073,709,551,615"),
                       Int("%lld", 1234567, "1234567"),
                       // Only decimal conversions are grouped (the C library
                       // groups hexadecimal digits too).
                       Int("%'llx", 0x1234567, "1234567", false),
                       Real("%'.2f", 1234567.891, "1,234,567.89"),
                       Real("%'.0f", 1e9, "1,000,000,000"),
                       Real("%'.1f", 1e20, "100,000,000,000,000,000,000.0"),
                       Real("%'f", 0.5, "0.500000"),
                       Real("%'.10g", 1234567.0, "1,234,567"),
                       Real("%'g", 1234567.0, "1.23457e+06"),
                       Real("%'.3e", 1234567.0, "1.235e+06"),
                   });
}

TEST_F(LocaleFormatting, MultiByteSeparatorAndDecimalCommaStayWhole)
{
   // French separates groups with U+202F and writes a decimal comma.
   Expect("fr_FR", {
                       Int("%'lld", 1234567, "1\u202f234\u202f567"),
                       Real("%'.1f", 1234.5, "1\u202f234,5"),
                       Real("%.2f", 1.5, "1,50"),
                       Real("%g", 0.5, "0,5"),
                       Real("%#.0e", 3.0, "3,e+00"),
                   });
}

TEST_F(LocaleFormatting, LastGroupSizeRepeats)
{
   // Indian English groups three digits, then two at a time.
   Expect("en_IN", {
                       Int("%'lld", 123456789, "12,34,56,789"),
                       Int("%'lld", 1234, "1,234"),
                       Real("%'.2f", 1234567.5, "12,34,567.50"),
                   });
}

} // namespace
