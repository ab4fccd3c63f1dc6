// The Posix wrappers: conversion at the boundary, errno kept, the environment
// cache and the re-packed user records.
#include "ForkedChild.h"
#include "RunTogether.h"
#include "TempDir.h"
#include "posix.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>
#include <unistd.h>

namespace
{

// A missing file makes each wrapper fail with ENOENT; errno is zeroed before each call, so a stale
// value cannot pass, and read right after, so the wrapper's own work after the system call must
// leave it as set.
TEST(PosixWrappers, FileCallsKeepTheCallsErrno)
{
   PevoTest::TempDir dir;
   struct stat st;
   errno = 0;
   EXPECT_EQ(-1, Posix_Stat(dir.File("missing").c_str(), &st));
   EXPECT_EQ(ENOENT, errno);
   errno = 0;
   EXPECT_EQ(-1, Posix_Lstat(dir.File("missing").c_str(), &st));
   EXPECT_EQ(ENOENT, errno);
   errno = 0;
   EXPECT_EQ(-1, Posix_Open(dir.File("missing").c_str(), O_RDONLY));
   EXPECT_EQ(ENOENT, errno);
   errno = 0;
   EXPECT_EQ(nullptr, Posix_Fopen(dir.File("missing").c_str(), "r"));
   EXPECT_EQ(ENOENT, errno);
   errno = 0;
   EXPECT_EQ(-1, Posix_Unlink(dir.File("missing").c_str()));
   EXPECT_EQ(ENOENT, errno);
   errno = 0;
   EXPECT_EQ(nullptr, Posix_RealPath(dir.File("missing/x").c_str()));
   EXPECT_EQ(ENOENT, errno);
}

// UTF-8 names with two- and three-byte characters survive create, rename, stat, directory open,
// realpath, and removal; popen carries UTF-8 in the command and back in its output.
TEST(PosixWrappers, UnicodeNamesRoundTrip)
{
   PevoTest::TempDir dir;
   std::string sub = dir.File("d\xC3\xA9j\xC3\xA0");
   ASSERT_EQ(0, Posix_Mkdir(sub.c_str(), 0700));
   std::string file = sub + "/\xE2\x82\xAC.txt";
   FILE *f = Posix_Fopen(file.c_str(), "w");
   ASSERT_NE(nullptr, f);
   fputs("x", f);
   fclose(f);

   std::string renamed = sub + "/y";
   ASSERT_EQ(0, Posix_Rename(file.c_str(), renamed.c_str()));
   struct stat st;
   EXPECT_EQ(0, Posix_Lstat(renamed.c_str(), &st));
   DIR *d = Posix_OpenDir(sub.c_str());
   ASSERT_NE(nullptr, d);
   closedir(d);

   char *real = Posix_RealPath(renamed.c_str());
   ASSERT_NE(nullptr, real);
   // The last 9 bytes are "/déjà/y": the slash, d and j take one byte each, é and à take two each,
   // and "/y" takes two.
   EXPECT_EQ("/d\xC3\xA9j\xC3\xA0/y", std::string(real).substr(strlen(real) - 9));
   free(real);

   EXPECT_EQ(0, Posix_Unlink(renamed.c_str()));
   EXPECT_EQ(0, Posix_Rmdir(sub.c_str()));

   // printf writes no newline; fgets stops at end of input after the 5 bytes of "café", well
   // within the 16-byte buffer.
   FILE *p = Posix_Popen("printf '%s' \"caf\xC3\xA9\"", "r");
   ASSERT_NE(nullptr, p);
   char buf[16] = {0};
   EXPECT_NE(nullptr, fgets(buf, sizeof buf, p));
   pclose(p);
   EXPECT_STREQ("caf\xC3\xA9", buf);
}

// With O_CREAT the mode argument is passed on, and it comes through unchanged here because umask
// 022 clears no bit of 0640.
TEST(PosixWrappers, OpenReadsTheModeOnlyWithCreate)
{
   PevoTest::TempDir dir;
   mode_t oldMask = umask(022);
   int fd = Posix_Open(dir.File("created").c_str(), O_CREAT | O_WRONLY, 0640);
   ASSERT_GE(fd, 0);
   struct stat st;
   ASSERT_EQ(0, fstat(fd, &st));
   EXPECT_EQ(0640u, st.st_mode & 0777);
   close(fd);

   // O_TMPFILE makes a file without O_CREAT: the mode given is not passed on.
   fd = Posix_Open(dir.path().c_str(), O_TMPFILE | O_RDWR, 0644);
   // Restored before the possible skip, so a skipped run still leaves the process mask as it was.
   umask(oldMask);
   if (fd < 0 && errno == EOPNOTSUPP) {
      GTEST_SKIP() << "no O_TMPFILE on this file system";
   }
   ASSERT_GE(fd, 0);
   ASSERT_EQ(0, fstat(fd, &st));
   EXPECT_EQ(0u, st.st_mode & 0777);
   close(fd);
}

// Each target must come back whole for lengths from 1 to 4000, including those at and just below
// 2048 and 3072; a missing link gives null with ENOENT.
TEST(PosixWrappers, ReadLinkGrowsForLongTargets)
{
   PevoTest::TempDir dir;
   struct Case {
      size_t targetLength;
   } cases[] = {{1}, {2047}, {2048}, {3071}, {3072}, {4000}};
   for (const Case &c : cases) {
      std::string target(c.targetLength, 'a');
      // Starting at 200 leaves the one-byte target without a slash; the others get one every 200
      // bytes.
      for (size_t i = 200; i < target.size(); i += 200) {
         target[i] = '/'; // keep each component within NAME_MAX
      }
      std::string link = dir.File("link" + std::to_string(c.targetLength));
      ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
      char *got = Posix_ReadLink(link.c_str());
      ASSERT_NE(nullptr, got) << c.targetLength;
      EXPECT_EQ(target, std::string(got)) << c.targetLength;
      free(got);
   }
   errno = 0;
   EXPECT_EQ(nullptr, Posix_ReadLink(dir.File("none").c_str()));
   EXPECT_EQ(ENOENT, errno);
}

// The converted value is cached: the same pointer comes back while the variable is unchanged, a
// change gives a new pointer, and the pointer from before the change stays readable through the
// next change and after unset.
TEST(PosixGetenv, PointersStayValidThroughOneChange)
{
   const char *name = "PEVO_TEST_GETENV_STABLE";
   unsetenv(name);
   EXPECT_EQ(nullptr, Posix_Getenv(name));

   setenv(name, "one", 1);
   const char *first = Posix_Getenv(name);
   ASSERT_NE(nullptr, first);
   EXPECT_STREQ("one", first);
   EXPECT_EQ(first, Posix_Getenv(name)); // unchanged: the same pointer

   setenv(name, "two", 1);
   const char *second = Posix_Getenv(name);
   EXPECT_STREQ("two", second);
   EXPECT_NE(first, second);
   EXPECT_STREQ("one", first); // still valid after one change
   EXPECT_EQ(second, Posix_Getenv(name));

   setenv(name, "three", 1);
   EXPECT_STREQ("three", Posix_Getenv(name));
   // Only the value just before the current one is checked after the second change.
   EXPECT_STREQ("two", second); // the value before the current one is kept

   unsetenv(name);
   EXPECT_EQ(nullptr, Posix_Getenv(name));
   EXPECT_STREQ("two", second);
}

// Eight threads look up a name at the same moment; every one must get the same pointer as a lookup
// made afterwards, so only one cached entry ends up handed out.
TEST(PosixGetenv, ThreadsRacingOnANewNameShareOneValue)
{
   const char *name = "PEVO_TEST_GETENV_RACE";
   setenv(name, "shared", 1);
   const int threads = 8;
   std::vector<const char *> results(threads);
   PevoTest::RunTogether(threads, [&](int i) { results[i] = Posix_Getenv(name); });
   // The losers of the insertion find the winner's entry and hand out its value.
   const char *cached = Posix_Getenv(name);
   EXPECT_STREQ("shared", cached);
   for (const char *r : results) {
      EXPECT_EQ(cached, r);
   }
}

// The checks run in a child process and return a report, empty when all pass; with ISO-8859-1 as
// the filename encoding, the single byte 0xE9 comes back as the UTF-8 pair C3 A9, and a name
// containing a character Latin-1 lacks gives null with ERANGE.
TEST(PosixGetenv, ConvertsFromTheCurrentEncoding)
{
   EXPECT_EQ("", PevoTest::RunInChild([]() {
                PevoTest::Report r;
                setenv("G_FILENAME_ENCODING", "ISO-8859-1", 1);
                setenv("PEVO_TEST_LATIN1", "caf\xE9", 1);
                const char *value = Posix_Getenv("PEVO_TEST_LATIN1");
                r.Equal("value", std::string("caf\xC3\xA9"),
                        std::string(value != nullptr ? value : "(null)"));
                errno = 0;
                r.True("unconvertible name", Posix_Getenv("PEVO_\xE2\x82\xAC") == nullptr);
                r.Equal("errno", ERANGE, errno);
                return r.text();
             }));
}

// A name with no form in the current encoding fails before any system call:
// the file below exists under its UTF-8 bytes, so a call with those bytes
// would succeed.
TEST(PosixWrappers, UnconvertibleNameFailsWithErange)
{
   // The parent writes both files under their raw bytes: this name is a three-byte UTF-8 character
   // that has no Latin-1 form.
   PevoTest::TempDir dir;
   std::string utf8Name = dir.File("\xE4\xB8\xAD");
   ASSERT_TRUE(PevoTest::WriteFile(utf8Name, "x"));
   std::string latin1Name = dir.File("caf\xE9");
   // Here é is the single byte 0xE9, which in the child is the Latin-1 form of the UTF-8 name
   // "café" used below.
   ASSERT_TRUE(PevoTest::WriteFile(latin1Name, "x"));
   std::string base = dir.path();

   EXPECT_EQ("", PevoTest::RunInChild([&]() {
                PevoTest::Report r;
                setenv("G_FILENAME_ENCODING", "ISO-8859-1", 1);
                struct stat st;
                errno = 0;
                r.Equal("stat", -1, Posix_Stat(utf8Name.c_str(), &st));
                r.Equal("stat errno", ERANGE, errno);
                errno = 0;
                r.Equal("open", -1, Posix_Open(utf8Name.c_str(), O_RDONLY));
                r.Equal("open errno", ERANGE, errno);
                errno = 0;
                // An unconvertible target fails the rename before the source is touched, so the
                // source is still found under its UTF-8 name.
                r.Equal("rename", -1, Posix_Rename(latin1Name.c_str(), utf8Name.c_str()));
                r.Equal("rename errno", ERANGE, errno);
                r.Equal("rename left the source", 0,
                        Posix_Stat((base + "/caf\xC3\xA9").c_str(), &st));

                // The Latin-1 file is reached by its UTF-8 name and comes back as UTF-8.
                char *real = Posix_RealPath((base + "/caf\xC3\xA9").c_str());
                r.True("realpath", real != nullptr &&
                                       std::string(real).find("/caf\xC3\xA9") != std::string::npos);
                free(real);
                return r.text();
             }));
}

// The text is formatted as UTF-8 and written in the current encoding; a text
// without a form in that encoding writes nothing.
TEST(PosixFprintf, WritesTheFormattedTextInTheCurrentEncoding)
{
   PevoTest::TempDir dir;
   std::string path = dir.File("out");
   EXPECT_EQ("", PevoTest::RunInChild([&]() {
                PevoTest::Report r;
                setenv("G_FILENAME_ENCODING", "ISO-8859-1", 1);
                FILE *f = fopen(path.c_str(), "w");
                // Returns 7, the byte count in Latin-1, where é takes one byte; the UTF-8 text
                // "café 42" would be 8 bytes.
                r.Equal("latin text", 7, Posix_Fprintf(f, "%s %d", "caf\xC3\xA9", 42));
                errno = 0;
                r.Equal("euro", -1, Posix_Fprintf(f, "%s", "\xE2\x82\xAC"));
                r.Equal("euro errno", ERANGE, errno);
                fclose(f);
                r.Equal("file", std::string("caf\xE9 42"), PevoTest::ReadFile(path));
                return r.text();
             }));
}

// Lookups by uid and by name both find root and agree on its home directory; an unknown name gives
// null, and Posix_Endpwent ends the database scan afterwards.
TEST(PosixPasswd, RecordsAreUtf8Copies)
{
   struct passwd *pw = Posix_Getpwuid(0);
   ASSERT_NE(nullptr, pw);
   EXPECT_STREQ("root", pw->pw_name);
   EXPECT_EQ(0u, pw->pw_uid);
   std::string home = pw->pw_dir;
   pw = Posix_Getpwnam("root");
   ASSERT_NE(nullptr, pw);
   EXPECT_EQ(home, pw->pw_dir);
   EXPECT_EQ(nullptr, Posix_Getpwnam("pevo-no-such-user"));
   Posix_Endpwent();
}

// The record's strings are copied into the caller's buffer, starting at its first byte, and pw_dir
// points inside it; 8 bytes cannot hold them, giving ERANGE, and an unknown uid returns 0 with a
// null result.
TEST(PosixPasswd, ReentrantLookupRepacksIntoTheCallersBuffer)
{
   struct passwd record;
   struct passwd *result = nullptr;
   char buf[4096];
   ASSERT_EQ(0, Posix_GetpwuidR(0, &record, buf, sizeof buf, &result));
   ASSERT_EQ(&record, result);
   EXPECT_STREQ("root", record.pw_name);
   EXPECT_EQ(buf, record.pw_name); // the strings start the caller's buffer
   EXPECT_GE(record.pw_dir, buf);
   EXPECT_LT(record.pw_dir, buf + sizeof buf);

   char tiny[8];
   // Preset to a non-null pointer, so a null result afterwards shows the wrapper wrote it.
   result = &record;
   EXPECT_EQ(ERANGE, Posix_GetpwuidR(0, &record, tiny, sizeof tiny, &result));

   result = &record;
   // Not finding the uid is no error: the call returns 0, and only the null result reports the
   // miss.
   EXPECT_EQ(0, Posix_GetpwuidR(0x7ffffff0, &record, buf, sizeof buf, &result));
   EXPECT_EQ(nullptr, result);
}

// The same rules hold for the lookup by name: the strings start the caller's buffer, and an
// unknown user gives 0 with a null result.
TEST(PosixPasswd, ReentrantLookupByNameRepacksIntoTheCallersBuffer)
{
   struct passwd record;
   struct passwd *result = nullptr;
   char buf[4096];
   ASSERT_EQ(0, Posix_Getpwnam_r("root", &record, buf, sizeof buf, &result));
   ASSERT_EQ(&record, result);
   EXPECT_EQ(0u, record.pw_uid);
   EXPECT_EQ(buf, record.pw_name);
   EXPECT_STREQ("root", record.pw_name);

   char tiny[8];
   result = &record;
   // Unlike the uid check above, this one also requires the result to be set to null after ERANGE.
   EXPECT_EQ(ERANGE, Posix_Getpwnam_r("root", &record, tiny, sizeof tiny, &result));
   EXPECT_EQ(nullptr, result);

   result = &record;
   EXPECT_EQ(0, Posix_Getpwnam_r("pevo-no-such-user", &record, buf, sizeof buf, &result));
   EXPECT_EQ(nullptr, result);
}

} // namespace
