// Lock files: the identities in member records, the wait step on a clock of
// the test's own, damaged and stale members found in the lock directory, and
// locks held across processes by forked children. Everything happens in a
// temporary directory; the children are this test's own and are reaped here.
#include "fileIO.h"
#include "fileLock.h"
#include "../fileInt.h"
#include "../fileLockInt.h"

#include "base64.h"
#include "hostinfo.h"
#include "log.h"
#include "msgList.h"

#include "ForkedChild.h"
#include "LogCapture.h"
#include "NoCoreDump.h"
#include "Take.h"
#include "TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <memory>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

using PevoTest::LogCapture;
using PevoTest::ReadFile;
using PevoTest::RunForked;
using PevoTest::Take;
using PevoTest::TempDir;
using PevoTest::WriteFile;

namespace
{

// Sorted names in a directory; empty when it does not exist.
std::vector<std::string> Names(const std::string &dir)
{
   // Names are sorted because readdir gives no fixed order, so results compare equal to literal
   // vectors. A missing directory gives an empty list rather than an error.
   std::vector<std::string> names;
   DIR *d = opendir(dir.c_str());
   if (d == nullptr) {
      return names;
   }
   while (struct dirent *e = readdir(d)) {
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
         names.push_back(e->d_name);
      }
   }
   closedir(d);
   std::sort(names.begin(), names.end());
   return names;
}

bool Exists(const std::string &path)
{
   struct stat st;
   // lstat counts a link, even a dangling one, as existing, and never follows it to its target.
   return lstat(path.c_str(), &st) == 0;
}

mode_t ModeOf(const std::string &path)
{
   struct stat st;
   // The mask 07777 keeps the setuid, setgid and sticky bits as well as the permissions. A missing
   // path gives 0.
   return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

uint64_t RealMsec()
{
   // The monotonic clock in nanoseconds is divided by 10^6 to give milliseconds, unaffected by
   // changes to the wall clock.
   return Hostinfo_MonotonicTimeNs() / 1000000;
}

// The 22nd field of a process's stat line: its start time.
std::string StartTimeOf(pid_t pid)
{
   std::string line = ReadFile("/proc/" + std::to_string(pid) + "/stat");
   // The command in parentheses can itself contain spaces or ')', so the fields are split only
   // after the last ") ".
   size_t at = line.rfind(") ");
   if (at == std::string::npos) {
      return "";
   }
   std::vector<std::string> fields;
   size_t pos = at + 2;
   while (pos < line.size()) {
      size_t end = line.find(' ', pos);
      fields.push_back(line.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
      if (end == std::string::npos) {
         break;
      }
      pos = end + 1;
   }
   // Field 22 lies 19 places after field 3, hence index 19. A line with fewer than 20 fields gives
   // "".
   return fields.size() >= 20 ? fields[19] : ""; // fields[0] is field 3
}

// A pid that no longer belongs to any process: a child of ours, reaped.
pid_t DeadPid()
{
   // The child exits at once and is reaped, so its pid names no process until the system hands it
   // out again.
   pid_t pid = fork();
   if (pid == 0) {
      _exit(0);
   }
   waitpid(pid, nullptr, 0);
   return pid;
}

std::string MessagesText(MsgList *list)
{
   std::string out;
   for (MsgList *m = list; m != nullptr; m = m->next) {
      // Each message is formatted from its format and arguments and written as "id: text" on a
      // line of its own.
      char *text = MsgFmt_Asprintf(nullptr, m->format, m->args, m->numArgs);
      out += std::string(m->id) + ": " + Take(text) + "\n";
   }
   return out;
}

// ---- the test's clock: sleeping only moves it on ----

uint64_t fakeNow;
// Each FakeSleep call records its (minimum, maximum) request here, so tests can check the exact
// pauses the locker asked for.
std::vector<std::pair<uint32_t, uint32_t>> fakeSleeps;
std::function<void()> duringFirstSleep; // runs once, while the locker pauses

// The clock never moves by itself; only FakeSleep advances it.
uint64_t FakeNow()
{
   return fakeNow;
}

uint32_t FakeSleep(uint32_t minMsec, uint32_t maxMsec)
{
   fakeSleeps.push_back({minMsec, maxMsec});
   // Every fake sleep lasts its full maximum, so elapsed fake time is the sum of the requested
   // maxima.
   fakeNow += maxMsec;
   if (duringFirstSleep) {
      // The hook is copied and cleared before it runs, so it fires once even though the locker
      // keeps sleeping afterwards.
      std::function<void()> once = duringFirstSleep;
      duringFirstSleep = nullptr;
      once();
   }
   return maxMsec;
}

const FileLockTimeHooks fakeTime = {FakeNow, FakeSleep};

void UseFakeClock()
{
   // Each use starts from the same value, with no recorded sleeps and no hook, so cases in a loop
   // do not see each other's state. TearDown removes the hooks again.
   fakeNow = 1000000;
   fakeSleeps.clear();
   duringFirstSleep = nullptr;
   FileLockSetTimeHooksForTest(&fakeTime);
}

// ---- forked children ----

bool WaitForByte(int fd, int timeoutMsec, char *byte)
{
   struct pollfd p = {fd, POLLIN, 0};
   // Returns false on timeout, on a poll error, and at end of stream, where read returns 0 once
   // the peer has closed.
   if (poll(&p, 1, timeoutMsec) != 1) {
      return false;
   }
   return read(fd, byte, 1) == 1;
}

// A child process that takes a lock and keeps it until told to let go (or to
// die holding it, or dies by itself dieAfterMsec after taking it).
class Holder
{
public:
   // The child answers 'L' or 'F' after its lock attempt. It then waits for 'U' (unlock, reply 'R'
   // or 'E') or 'D' (exit holding the lock). With dieAfterMsec of 0 or more it reads no command
   // and exits on its own that long after the attempt. waitMsec 0 asks for no waiting.
   Holder(const std::string &path, bool readOnly, uint32_t waitMsec = 0, int dieAfterMsec = -1)
   {
      // A socket pair, not pipes: telling a child that already died must not raise SIGPIPE.
      int ends[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
         ADD_FAILURE() << "socketpair failed";
         return;
      }
      pid_ = fork();
      if (pid_ == 0) {
         PevoTest::NoCoreDump();
         // The child drops the parent's end, so the parent's reads see end of stream once the
         // child is gone.
         close(ends[0]);
         int err = 0;
         FileLockToken *token = FileLock_Lock(path.c_str(), readOnly, waitMsec, &err, nullptr);
         Write(ends[1], token != nullptr ? 'L' : 'F');
         if (dieAfterMsec >= 0) {
            usleep((useconds_t)dieAfterMsec * 1000);
            _exit(0);
         }
         char command = 'U';
         // If the parent's end closes before any command arrives, read fails and command stays
         // 'U', so the child still unlocks.
         if (read(ends[1], &command, 1) == 1 && command == 'D') {
            _exit(0);
         }
         // A lock that was never taken counts as released.
         bool released = token == nullptr || FileLock_Unlock(token, nullptr, nullptr);
         Write(ends[1], released ? 'R' : 'E');
         _exit(0);
      }
      // The parent drops the child's end for the same reason: when the child exits, end_ reaches
      // end of stream instead of blocking.
      close(ends[1]);
      end_ = ends[0];
   }

   ~Holder()
   {
      // A child not yet reaped is released here, so a failed assertion never leaves a process
      // holding the lock.
      if (pid_ > 0) {
         Release();
      }
      close(end_);
   }

   pid_t pid() const { return pid_; }

   // 'L' once the lock is held, 'F' when the lock call failed, 0 while it waits.
   char Status(int timeoutMsec)
   {
      char byte = 0;
      // Only the first byte is cached. Later bytes such as 'R' or 'E' stay unread for Release.
      if (status_ == 0 && WaitForByte(end_, timeoutMsec, &byte)) {
         status_ = byte;
      }
      return status_;
   }

   // Unlocks and ends the child; its answer ('R' released, 'E' unlock failed).
   char Release()
   {
      // The 'L' or 'F' byte must be consumed first; otherwise the wait below would read it as the
      // answer. The answer stays 0 if none comes within 20 s.
      Status(20000);
      Write(end_, 'U');
      char byte = 0;
      WaitForByte(end_, 20000, &byte);
      Reap();
      return byte;
   }

   // Ends the child without unlocking, as a crash would.
   void Die()
   {
      Status(20000);
      Write(end_, 'D');
      Reap();
   }

private:
   static void Write(int fd, char byte)
   {
      // MSG_NOSIGNAL makes a send to a dead child fail with an error instead of raising SIGPIPE;
      // its result is not needed.
      ssize_t ignored = send(fd, &byte, 1, MSG_NOSIGNAL);
      (void)ignored;
   }
   void Reap()
   {
      if (pid_ > 0) {
         waitpid(pid_, nullptr, 0);
         // pid_ becomes -1 so neither Release nor the destructor waits for the same child twice.
         pid_ = -1;
      }
   }

   pid_t pid_ = -1;
   int end_ = -1; // this side of the socket pair to the child
   char status_ = 0;
};

class FileLock : public ::testing::Test
{
protected:
   void SetUp() override
   {
      // Log_Exit runs around the capture's lifetime in both SetUp and TearDown, and a fresh
      // LogCapture records what this test's lockers log.
      Log_Exit();
      log_.reset(new LogCapture());
      path_ = dir_.File("data");
      // The lock directory expected for a file is its path with ".lck" appended.
      lockDir_ = path_ + ".lck";
      WriteFile(path_, "contents");
   }
   void TearDown() override
   {
      // A null pointer restores the real clock, so a fake clock installed by one test never
      // reaches the next.
      FileLockSetTimeHooksForTest(nullptr);
      duringFirstSleep = nullptr;
      log_.reset();
      Log_Exit();
   }

   std::vector<std::string> Members() const
   {
      std::vector<std::string> members;
      for (const std::string &name : Names(lockDir_)) {
         // Only names starting with 'M' are counted as member records; entry items and stray names
         // are left out.
         if (name[0] == 'M') {
            members.push_back(name);
         }
      }
      return members;
   }

   // Waits (real time) until the lock directory holds count members.
   bool WaitForMembers(size_t count)
   {
      // Polls every 20 ms, 500 times, so it gives up after roughly 10 s.
      for (int i = 0; i < 500; i++) {
         if (Members().size() == count) {
            return true;
         }
         usleep(20000);
      }
      return false;
   }

   // A member record as another locker would write it: fields, then NULs to 512 bytes.
   void PlantMember(const std::string &name, const std::string &text, size_t size = 512)
   {
      // The mkdir result is ignored so a planted member can join an existing lock directory.
      mkdir(lockDir_.c_str(), 0700);
      std::string record = text;
      // resize pads with NULs up to size, or cuts the text when size is smaller, as with the
      // 12-byte "half written" entry.
      record.resize(size, '\0');
      ASSERT_TRUE(WriteFile(lockDir_ + "/" + name, record));
   }

   std::string Checksum() const
   {
      // The checksum is taken over the lock directory's path and written in decimal, as it appears
      // after "lc=" in a record.
      return std::to_string(FileLockLocationChecksum(lockDir_.c_str()));
   }

   TempDir dir_;
   std::string path_;
   std::string lockDir_;
   std::unique_ptr<LogCapture> log_;
};

// ---- identities ----

TEST_F(FileLock, MachineIdIsTheHostIdentityInBase64WithDashesForSlashes)
{
   uint32_t hash;
   uint64_t hardware;
   Hostinfo_MachineID(&hash, &hardware);
   unsigned char raw[12];
   // The 4-byte hash and the 8-byte hardware value make 12 bytes, which Base64 encodes into
   // exactly 16 characters with no padding; that is the length checked below.
   memcpy(raw, &hash, 4);
   memcpy(raw + 4, &hardware, 8);
   char encoded[32];
   ASSERT_TRUE(Base64_Encode(raw, sizeof raw, encoded, sizeof encoded, nullptr));
   std::string expected = encoded;
   // Every '/' of the encoding becomes '-', so the id holds no path separator.
   std::replace(expected.begin(), expected.end(), '/', '-');

   const char *id = FileLock_GetMachineID();
   EXPECT_EQ(expected, id);
   EXPECT_EQ(16u, strlen(id));
   // The same pointer on a second call shows the id is kept rather than rebuilt.
   EXPECT_EQ(id, FileLock_GetMachineID()) << "computed once and kept";
}

TEST_F(FileLock, ExecutionIdIsPidStartTimeAndCommand)
{
   std::string own = Take(FileLock_GetOwnExecutionID());
   std::string start = StartTimeOf(getpid());
   ASSERT_NE("", start);
   // The id is pid, '-', the start time from the process's stat line, and the command in
   // parentheses.
   EXPECT_EQ(std::to_string(getpid()) + "-" + start + "(lib_file_tests)", own);

   // Blanks of a command become '_'; another process reads the same id.
   int ready[2];
   int done[2];
   ASSERT_EQ(0, pipe(ready));
   ASSERT_EQ(0, pipe(done));
   pid_t child = fork();
   if (child == 0) {
      close(done[1]);
      // The command "lock  me now" has three blanks, each becoming '_', so the expected id ends in
      // "(lock__me_now)".
      prctl(PR_SET_NAME, "lock  me now", 0, 0, 0);
      char byte = 'x';
      // The byte on ready says the name is set. The child then blocks on done until the parent
      // closes its write end.
      ssize_t ignored = write(ready[1], &byte, 1);
      ignored = read(done[0], &byte, 1);
      (void)ignored;
      _exit(0);
   }
   char byte;
   ASSERT_TRUE(WaitForByte(ready[0], 20000, &byte));
   EXPECT_EQ(std::to_string(child) + "-" + StartTimeOf(child) + "(lock__me_now)",
             Take(FileLock_GetExecutionID(child)));
   close(done[1]);
   waitpid(child, nullptr, 0);
   for (int fd : {ready[0], ready[1], done[0]}) {
      close(fd);
   }

   // A pid with no process behind it has no execution id.
   EXPECT_EQ(nullptr, FileLock_GetExecutionID(DeadPid()));
}

TEST_F(FileLock, ExecutionIdValidity)
{
   std::string pid = std::to_string(getpid());
   std::string dead = std::to_string(DeadPid());
   struct Case {
      std::string id;
      bool valid;
      const char *why;
   } cases[] = {
       {Take(FileLock_GetOwnExecutionID()), true, "the live process itself"},
       {pid, true, "older layout: a bare pid, no start time to compare"},
       {pid + "-1(lib_file_tests)", false, "the pid was reused: another start time"},
       {pid + "-0", true, "start time unknown: no evidence of reuse"},
       {dead + "-12345(gone)", false, "the process is gone"},
       {dead, false, "the process is gone, older layout"},
   };
   for (const Case &c : cases) {
      EXPECT_EQ(c.valid, FileLockValidExecutionID(c.id.c_str())) << c.id << ": " << c.why;
   }
   // Ids that parse, valid or not, log nothing.
   EXPECT_EQ("", log_->Text());

   // An id that does not parse is treated as valid, and the parse error is logged.
   for (const char *unparsable : {"garbage", "-5-100"}) {
      EXPECT_TRUE(FileLockValidExecutionID(unparsable));
      EXPECT_TRUE(log_->Contains(std::string("FILE: FileLockValidExecutionID parse error on '") +
                                 unparsable + "'. Assuming valid.\n"))
          << log_->Text();
   }
}

TEST_F(FileLock, MachineIdsMatchWithinOneFormAndByHardwareAcrossForms)
{
   std::string own = FileLock_GetMachineID();
   // The same 12 bytes with another host-name hash, and with other hardware.
   unsigned char raw[12];
   // The '-' for '/' substitution is undone so the id decodes back to its 12 raw bytes.
   std::string decodable = own;
   std::replace(decodable.begin(), decodable.end(), '-', '/');
   size_t length = 0;
   ASSERT_TRUE(Base64_DecodeString(decodable.c_str(), raw, sizeof raw, &length));
   ASSERT_EQ(12u, length);
   auto encode = [](unsigned char *bytes) {
      char text[32];
      Base64_Encode(bytes, 12, text, sizeof text, nullptr);
      std::string s = text;
      std::replace(s.begin(), s.end(), '/', '-');
      return s;
   };
   // Flipping byte 0 changes only the 4-byte host-name hash; flipping byte 11 changes only the
   // 8-byte hardware part. The first flip is undone before the second.
   raw[0] ^= 0xFF;
   std::string otherHostName = encode(raw);
   raw[0] ^= 0xFF;
   raw[11] ^= 0xFF;
   std::string otherHardware = encode(raw);

   struct Case {
      std::string first, second;
      bool match;
   } cases[] = {
       {own, own, true},
       {own, otherHostName, false},
       {own, "uuid=" + own, false},
       {"uuid=56 4d", "uuid=56 4d", true},
       {"uuid=56 4d", "uuid=56 4e", false},
       {"uuid=56 4d", own, true},
       {"uuid=56 4d", otherHostName, true},
       {"uuid=56 4d", otherHardware, false},
   };
   for (const Case &c : cases) {
      EXPECT_EQ(c.match, OldMachineIDMatch(c.first.c_str(), c.second.c_str()))
          << c.first << " / " << c.second;
   }
   EXPECT_EQ("", log_->Text());

   // A second id that cannot be decoded gives no match and logs the decode problem with that id.
   EXPECT_FALSE(OldMachineIDMatch("uuid=56 4d", "short"));
   EXPECT_TRUE(log_->Contains("OldMachineIDMatch: unexpected decode problem #2 (short)\n"));
}

TEST_F(FileLock, LocationChecksumIsDjb2OverSignedBytes)
{
   // The hash starts at 5381 and each byte does h = h*33 + c: "a" gives 177573 + 97 = 177670.
   // Because c is a signed char, 0xFF adds -1, giving 177572.
   EXPECT_EQ(5381u, FileLockLocationChecksum(""));
   EXPECT_EQ(5381u * 33 + 'a', FileLockLocationChecksum("a"));
   EXPECT_EQ(5381u * 33 - 1, FileLockLocationChecksum("\xff")) << "bytes count as signed char";
}

// ---- the wait step ----

TEST_F(FileLock, WaitStepPausesLongerTheLongerItHasWaitedAndStopsAtTheLimit)
{
   struct Case {
      uint32_t limit;
      uint64_t elapsed;
      int result;
      uint32_t minSleep, maxSleep; // 0, 0: no sleep
   } cases[] = {
       {0, 0, EAGAIN, 0, 0},
       {FILELOCK_WAIT_FOREVER, 0, 0, 50, 100},
       {FILELOCK_WAIT_FOREVER, 2000, 0, 50, 100},
       {FILELOCK_WAIT_FOREVER, 2001, 0, 100, 200},
       {FILELOCK_WAIT_FOREVER, 19999, 0, 999, 1999},
       {FILELOCK_WAIT_FOREVER, 20000, 0, 1000, 2000},
       {FILELOCK_WAIT_FOREVER, 100000000, 0, 1000, 2000},
       {3500, 3499, 0, 174, 349},
       {3500, 3500, EAGAIN, 0, 0},
   };
   for (const Case &c : cases) {
      UseFakeClock();
      LockValues values;
      // Zeroing leaves every field apart from the two set below at 0.
      memset(&values, 0, sizeof values);
      values.waitTime = c.limit;
      // The start is taken from the fake clock, which is then moved on, so the sleeper sees
      // exactly the given elapsed time.
      values.msecStart = fakeNow;
      fakeNow += c.elapsed;
      EXPECT_EQ(c.result, FileLockSleeper(&values)) << c.limit << " " << c.elapsed;
      if (c.maxSleep == 0) {
         EXPECT_TRUE(fakeSleeps.empty());
      } else {
         ASSERT_EQ(1u, fakeSleeps.size());
         EXPECT_EQ(c.minSleep, fakeSleeps[0].first) << c.elapsed;
         EXPECT_EQ(c.maxSleep, fakeSleeps[0].second) << c.elapsed;
      }
   }
}

// ---- one process ----

TEST_F(FileLock, ExclusiveLockWritesOneOwnerOnlyRecordAndUnlockRemovesEverything)
{
   int err = -1;
   FileLockToken *token = FileLock_Lock(path_.c_str(), false, 0, &err, nullptr);
   ASSERT_NE(nullptr, token);
   EXPECT_EQ(0, err);
   std::vector<std::string> members = Members();
   ASSERT_EQ(1u, members.size());
   // A granted lock leaves only its own member record; the items used to pick a ticket are gone.
   EXPECT_EQ(members, Names(lockDir_)) << "no entry directory or file is left";

   std::string member = lockDir_ + "/" + members[0];
   std::string record = ReadFile(member);
   ASSERT_EQ(512u, record.size());
   std::string own = Take(FileLock_GetOwnExecutionID());
   // The record reads: machine id, execution id, ticket 1 (nobody else queued), X for exclusive,
   // the start time again, and lc= with the directory checksum. NULs follow up to 512 bytes.
   std::string expected = std::string(FileLock_GetMachineID()) + " " + own + " 1 X " +
                          StartTimeOf(getpid()) + " lc=" + Checksum();
   EXPECT_EQ(expected, record.substr(0, record.find('\0')));
   EXPECT_EQ(std::string(512 - expected.size(), '\0'), record.substr(expected.size()));

   EXPECT_TRUE(FileLock_Unlock(token, &err, nullptr));
   EXPECT_EQ(0, err);
   // Unlocking the last member removes the lock directory too, leaving only the data file.
   EXPECT_FALSE(Exists(lockDir_));
   EXPECT_EQ(std::vector<std::string>{"data"}, Names(dir_.path()));
}

TEST_F(FileLock, LockFilesAreOwnerOnlyAndTheUmaskIsLeftAlone)
{
   // This runs in a forked child, because umask(0) would otherwise stay in force for the rest of
   // the test process.
   std::string report = RunForked([this]() {
      PevoTest::Report r;
      umask(0);
      FileLockToken *token = FileLock_Lock(path_.c_str(), false, 0, nullptr, nullptr);
      r.True("locked", token != nullptr);
      // Even with a umask of 0, the directory comes out as 0700 and the member as 0600, so the
      // locker sets these modes itself.
      r.Equal("lock directory mode", 0700u, (unsigned)ModeOf(lockDir_));
      std::vector<std::string> members = Members();
      r.Equal("members", 1u, members.size());
      if (!members.empty()) {
         r.Equal("member mode", 0600u, (unsigned)ModeOf(lockDir_ + "/" + members[0]));
      }
      // umask returns the previous mask, so 0 shows the locker left the child's umask as it found
      // it.
      r.Equal("umask afterwards", 0u, (unsigned)umask(0));
      if (token != nullptr) {
         FileLock_Unlock(token, nullptr, nullptr);
      }
      return r.text();
   });
   EXPECT_EQ("", report);
}

TEST_F(FileLock, PathsAreMadeFullExceptABareNameWhichStaysInTheWorkingDirectory)
{
   ASSERT_EQ(0, mkdir(dir_.File("sub").c_str(), 0700));
   // realpath resolves any links in the temp directory's path, since a locked path is expected in
   // that resolved form.
   char *real = realpath(dir_.path().c_str(), nullptr);
   std::string realDir = Take(real);

   // The child does the chdir, so the test process keeps its working directory.
   std::string report = RunForked([&]() {
      PevoTest::Report r;
      struct Case {
         std::string given, locked;
      } cases[] = {
          {dir_.File("sub/../data"), realDir + "/data"},
          {"sub/../data", realDir + "/data"},
          {"data", "./data"},
      };
      r.Equal("chdir", 0, chdir(dir_.path().c_str()));
      for (const Case &c : cases) {
         FileLockToken *token = FileLock_Lock(c.given.c_str(), false, 0, nullptr, nullptr);
         r.True(c.given + " locked", token != nullptr);
         if (token != nullptr) {
            r.Equal(c.given, c.locked, std::string(token->pathName));
            r.True(c.given + " lock directory", Exists(realDir + "/data.lck"));
            FileLock_Unlock(token, nullptr, nullptr);
         }
      }
      return r.text();
   });
   EXPECT_EQ("", report);
}

TEST_F(FileLock, TicketIsOneAboveTheLargestOut)
{
   std::string own = Take(FileLock_GetOwnExecutionID());
   // The planted member belongs to this live process and is shared, so it is obeyed rather than
   // discarded, and a shared request may join it.
   PlantMember("M00007.lck", std::string(FileLock_GetMachineID()) + " " + own + " 41 S " +
                                 StartTimeOf(getpid()) + " lc=" + Checksum());
   FileLockToken *token = FileLock_Lock(path_.c_str(), true, 0, nullptr, nullptr);
   ASSERT_NE(nullptr, token);
   std::string record = ReadFile(token->u.lockFilePath);
   // The new ticket is one above the 41 found, so 42.
   EXPECT_EQ(std::string(FileLock_GetMachineID()) + " " + own + " 42 S ",
             record.substr(0, record.find(" S ") + 3));
   EXPECT_TRUE(FileLock_Unlock(token, nullptr, nullptr));
   // Unlocking removes only this lock's own member; the planted one stays, and so does the
   // directory.
   EXPECT_EQ(std::vector<std::string>{"M00007.lck"}, Names(lockDir_));
}

// Members found in the lock directory: which go (with what message) and which are obeyed.
TEST_F(FileLock, FoundMembersAreObeyedDiscardedOrRemovedAsProblematic)
{
   const std::string machine = FileLock_GetMachineID();
   const std::string pid = std::to_string(getpid());
   const std::string start = StartTimeOf(getpid());
   const std::string own = Take(FileLock_GetOwnExecutionID());
   const std::string dead = std::to_string(DeadPid()) + "-" + start + "(gone)";
   // The checksum is computed for the real lock directory, so a record carrying another value
   // looks moved.
   const std::string lc = " lc=" + Checksum();
   const std::string elsewhere = "AAAAAAAAAAAAAAAA";
   const std::string m = lockDir_ + "/M00001.lck";
   const std::string discarded =
       "FILE: FileLockScanDirectory discarding M00001.lck from " + lockDir_ + "': ";
   const std::string problematic =
       "FILE: FileLockMemberValues removing problematic lock file '" + m + "'\n";
   const std::string localTimeout =
       "FILE: FileLockWaitForPossession timeout on '" + m + "' due to a local process '";
   // Six fields plus eleven name=value pairs make seventeen.
   std::string seventeen = machine + " " + own + " 1 X " + start + lc;
   for (int i = 0; i < 11; i++) {
      seventeen += " k" + std::to_string(i) + "=v";
   }

   enum Outcome { OBEYED, DISCARDED, PROBLEMATIC };
   struct Case {
      std::string what, record;
      size_t size;
      Outcome outcome;
      std::string logged;
   } cases[] = {
       {"dead process", machine + " " + dead + " 1 X " + start + lc, 512, DISCARDED,
        discarded + "invalid executionID " + dead + ".\n"},
       {"reused pid", machine + " " + pid + "-1(other) 1 X 1" + lc, 512, DISCARDED,
        discarded + "invalid executionID " + pid + "-1(other).\n"},
       {"moved", machine + " " + own + " 1 X " + start + " lc=12345", 512, DISCARDED,
        discarded + "lock file has been moved.\n"},
       {"live process, shared", machine + " " + own + " 1 S " + start + lc, 512, OBEYED,
        localTimeout + own + "'\n"},
       {"live process, bare pid, no checksum", machine + " " + pid + " 1 X " + start, 512, OBEYED,
        localTimeout + pid + "'\n"},
       {"older layout, live", machine + " " + pid + " 1 X " + start + lc, 512, OBEYED,
        localTimeout + pid + "-" + start + "'\n"},
       {"older layout, pid reused", machine + " " + pid + " 1 X 1" + lc, 512, DISCARDED,
        discarded + "invalid executionID " + pid + "-1.\n"},
       {"dead process elsewhere", elsewhere + " " + dead + " 1 X " + start + lc, 512, OBEYED,
        "FILE: FileLockWaitForPossession timeout on '" + m + "' due to another machine '" +
            elsewhere + "'\n"},
       {"511 bytes", machine + " " + own + " 1 X " + start + lc, 511, PROBLEMATIC,
        "FILE: FileLockMemberValues file '" + m + "': size 511, required size 512\n"},
       {"four fields", "a b c d", 512, PROBLEMATIC,
        "FILE: FileLockMemberValues M00001.lck argv[3]: 'd'\n"},
       {"seventeen fields", seventeen, 512, PROBLEMATIC, problematic},
       {"bad ticket", machine + " " + own + " one X " + start + lc, 512, PROBLEMATIC,
        "FILE: FileLockMemberValues M00001.lck argv[2]: 'one'\n"},
       {"bad type", machine + " " + own + " 1 Q " + start + lc, 512, PROBLEMATIC, problematic},
       {"empty value", machine + " " + own + " 1 X " + start + " lc=", 512, PROBLEMATIC,
        problematic},
       {"empty name", machine + " " + own + " 1 X " + start + " =5", 512, PROBLEMATIC, problematic},
   };
   // Each case plants one member and asks for an exclusive lock without waiting. An obeyed member
   // blocks it with EAGAIN and stays. Discarded and problematic members are removed, the lock is
   // granted, and unlocking clears the directory.
   for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      // The old capture is destroyed before a new one is made, so each case's log starts empty.
      log_.reset();
      log_.reset(new LogCapture());
      PlantMember("M00001.lck", c.record, c.size);
      int err = -1;
      FileLockToken *token = FileLock_Lock(path_.c_str(), false, 0, &err, nullptr);
      std::string logged = log_->Text();
      EXPECT_TRUE(logged.find(c.logged) != std::string::npos) << logged;
      if (c.outcome == OBEYED) {
         EXPECT_EQ(nullptr, token);
         EXPECT_EQ(EAGAIN, err);
         EXPECT_EQ(std::vector<std::string>{"M00001.lck"}, Names(lockDir_));
      } else {
         ASSERT_NE(nullptr, token);
         EXPECT_FALSE(Exists(m));
         if (c.outcome == PROBLEMATIC) {
            EXPECT_TRUE(logged.find(problematic) != std::string::npos) << logged;
         }
         EXPECT_TRUE(FileLock_Unlock(token, nullptr, nullptr));
         EXPECT_FALSE(Exists(lockDir_));
      }
      // An obeyed member and its directory are left in place by the locker, so they are removed by
      // hand before the next case.
      unlink(m.c_str());
      rmdir(lockDir_.c_str());
   }
}

// Whoever can write a lock directory could plant a link to a private file of
// record size (which would be read and logged as a damaged record) or a fifo
// (which would stop every locker at its open).
TEST_F(FileLock, LinksAndFifosAmongTheMembersAreRemovedUnread)
{
   std::string secret = dir_.File("secret");
   // The secret is 512 bytes and begins with something that is not a record field, so reading and
   // logging it as a damaged record would expose its words.
   std::string secretText = "top-secret-words " + std::string(FileLock_GetMachineID());
   secretText.resize(512, 'z');
   WriteFile(secret, secretText);
   mkdir(lockDir_.c_str(), 0700);
   std::string member = lockDir_ + "/M00001.lck";
   for (bool fifo : {false, true}) {
      SCOPED_TRACE(fifo ? "fifo" : "link");
      log_.reset();
      log_.reset(new LogCapture());
      // The same member name serves first as a link to the secret and then as a fifo.
      ASSERT_EQ(0, fifo ? mkfifo(member.c_str(), 0600) : symlink(secret.c_str(), member.c_str()));
      FileLockToken *token = FileLock_Lock(path_.c_str(), false, 0, nullptr, nullptr);
      ASSERT_NE(nullptr, token);
      EXPECT_TRUE(log_->Contains("FILE: FileLockMemberValues removing problematic lock file '" +
                                 member + "'\n"))
          << log_->Text();
      // Nothing from the secret reaches the log, which shows the member was removed without being
      // read.
      EXPECT_FALSE(log_->Contains("top-secret")) << log_->Text();
      EXPECT_FALSE(Exists(member));
      EXPECT_TRUE(FileLock_Unlock(token, nullptr, nullptr));
      // The unlock removed the lock directory, so it is made again for the fifo pass.
      mkdir(lockDir_.c_str(), 0700);
   }
   // Removing the link left the file it pointed to unchanged.
   EXPECT_EQ(secretText, ReadFile(secret));
}

TEST_F(FileLock, StrayNamesAndALockPathThatIsNoDirectoryAreCleared)
{
   // A stray file inside the lock directory.
   PlantMember("junk", "x", 1);
   FileLockToken *token = FileLock_Lock(path_.c_str(), false, 0, nullptr, nullptr);
   ASSERT_NE(nullptr, token);
   // A name that does not fit the member pattern is removed and logged as invalid.
   EXPECT_TRUE(log_->Contains("FILE: FileLockScanDirectory discarding junk from " + lockDir_ +
                              "'; invalid file name.\n"))
       << log_->Text();
   EXPECT_FALSE(Exists(lockDir_ + "/junk"));
   FileLock_Unlock(token, nullptr, nullptr);

   // A regular file where the lock directory belongs.
   WriteFile(lockDir_, "not a directory");
   token = FileLock_Lock(path_.c_str(), false, 0, nullptr, nullptr);
   ASSERT_NE(nullptr, token);
   EXPECT_TRUE(log_->Contains("FILE: FileLockCreateEntryDirectory: '" + lockDir_ +
                              "' is not a directory. Removed.\n"))
       << log_->Text();
   FileLock_Unlock(token, nullptr, nullptr);
   EXPECT_FALSE(Exists(lockDir_));

   // A symbolic link to a directory: the link goes, what it points at stays untouched.
   std::string elsewhere = dir_.File("elsewhere");
   ASSERT_EQ(0, mkdir(elsewhere.c_str(), 0700));
   WriteFile(elsewhere + "/precious", "keep me");
   // A link stands where the lock directory belongs.
   ASSERT_EQ(0, symlink(elsewhere.c_str(), lockDir_.c_str()));
   token = FileLock_Lock(path_.c_str(), false, 0, nullptr, nullptr);
   ASSERT_NE(nullptr, token);
   // The link's target keeps its one file untouched.
   EXPECT_EQ(std::vector<std::string>{"precious"}, Names(elsewhere));
   EXPECT_EQ("keep me", ReadFile(elsewhere + "/precious"));
   struct stat st;
   ASSERT_EQ(0, lstat(lockDir_.c_str(), &st));
   // lstat shows that a real directory now replaces the link, since lstat does not follow links.
   EXPECT_TRUE(S_ISDIR(st.st_mode));
   FileLock_Unlock(token, nullptr, nullptr);
   EXPECT_FALSE(Exists(lockDir_));
}

TEST_F(FileLock, AnEntryDirectoryLeftInTheChoosingPhaseIsAbandonedAfterItsAge)
{
   UseFakeClock();
   // An E entry and a D directory with the same number look like another locker stuck while
   // picking its ticket.
   PlantMember("E01234.lck", "half written", 12);
   ASSERT_EQ(0, mkdir((lockDir_ + "/D01234.lck").c_str(), 0700));
   uint64_t start = fakeNow;
   FileLockToken *token = FileLock_Lock(path_.c_str(), false, 0, nullptr, nullptr);
   ASSERT_NE(nullptr, token);
   EXPECT_TRUE(
       log_->Contains("FILE: FileLockScanner discarding 01234 data from '" + lockDir_ + "'.\n"))
       << log_->Text();
   // On the fake clock the locker waits at least 8000 ms for the stuck entry before discarding
   // both items, and less than 8800 ms in all.
   EXPECT_GE(fakeNow - start, 8000u) << "the entry directory had its time";
   EXPECT_LE(fakeNow - start, 8800u);
   EXPECT_FALSE(Exists(lockDir_ + "/D01234.lck"));
   EXPECT_FALSE(Exists(lockDir_ + "/E01234.lck"));
   FileLock_Unlock(token, nullptr, nullptr);
   EXPECT_FALSE(Exists(lockDir_));
}

// A locker whose wait ends in an error (here a stray directory it cannot remove)
// takes its member away: left behind, it would hold off every later locker for
// as long as this process lives, with no token to release it.
TEST_F(FileLock, AWaitThatFailsTakesItsMemberAway)
{
   UseFakeClock();
   ASSERT_EQ(0, mkdir(lockDir_.c_str(), 0700));
   ASSERT_EQ(0, mkdir((lockDir_ + "/D04321.lck").c_str(), 0700));
   // At the first pause a stray directory is made and filled, so it cannot be removed as a plain
   // name. D04321 is taken away so the locker moves on from its wait.
   duringFirstSleep = [this]() {
      mkdir((lockDir_ + "/stray").c_str(), 0700);
      WriteFile(lockDir_ + "/stray/inside", "x");
      rmdir((lockDir_ + "/D04321.lck").c_str());
   };
   int err = 0;
   EXPECT_EQ(nullptr, FileLock_Lock(path_.c_str(), false, FILELOCK_WAIT_FOREVER, &err, nullptr));
   // The locker's failure to remove the stray directory reaches the caller as EISDIR, and the lock
   // is refused.
   EXPECT_EQ(EISDIR, err);
   EXPECT_TRUE(log_->Contains("FILE: FileLockRemoveLockingFile of '" + lockDir_ +
                              "/stray' failed: Is a directory\n"))
       << log_->Text();
   // Only the stray directory remains; this locker's member and entry items are gone.
   EXPECT_EQ(std::vector<std::string>{"stray"}, Names(lockDir_));
}

TEST_F(FileLock, FailuresCarryTheirErrorAndMessage)
{
   std::string missing = dir_.File("missing/data");
   MsgList *msgs = nullptr;
   int err = 0;
   // The parent directory does not exist, so the lock directory cannot be made. The errno is
   // returned and a message carrying its number and text is added.
   EXPECT_EQ(nullptr, FileLock_Lock(missing.c_str(), false, 0, &err, &msgs));
   EXPECT_EQ(ENOENT, err);
   EXPECT_TRUE(log_->Contains("FILE: FileLockCreateEntryDirectory creation failure on '" + missing +
                              ".lck': No such file or directory\n"))
       << log_->Text();
   EXPECT_EQ("msg.fileLock.posix: A file locking error (2) has occurred: No such file or "
             "directory.\n",
             MessagesText(msgs));
   MsgList_Free(msgs);
   msgs = nullptr;

   // A member taken away behind the holder's back: the unlock says so.
   FileLockToken *token = FileLock_Lock(path_.c_str(), false, 0, nullptr, nullptr);
   ASSERT_NE(nullptr, token);
   // The member is deleted from outside, so the unlock finds nothing to remove.
   ASSERT_EQ(0, unlink(token->u.lockFilePath));
   EXPECT_FALSE(FileLock_Unlock(token, &err, &msgs));
   EXPECT_EQ(ENOENT, err);
   EXPECT_EQ("msg.fileLock.posix: A file locking error (2) has occurred: No such file or "
             "directory.\n",
             MessagesText(msgs));
   MsgList_Free(msgs);
   // Even that failed unlock removes the lock directory.
   EXPECT_FALSE(Exists(lockDir_));
}

// ---- across processes ----

TEST_F(FileLock, ExclusiveAgainstExclusiveWaitsItsLimitAndLeavesNothingBehind)
{
   Holder holder(path_, false);
   ASSERT_EQ('L', holder.Status(20000));
   std::vector<std::string> holderOnly = Members();
   ASSERT_EQ(1u, holderOnly.size());
   std::string holderID = Take(FileLock_GetExecutionID(holder.pid()));

   uint64_t start = RealMsec();
   int err = 0;
   // A real 300 ms limit against a live exclusive holder ends in EAGAIN, no sooner than 300 ms
   // after the start.
   EXPECT_EQ(nullptr, FileLock_Lock(path_.c_str(), false, 300, &err, nullptr));
   EXPECT_EQ(EAGAIN, err);
   EXPECT_GE(RealMsec() - start, 300u);
   EXPECT_EQ(holderOnly, Names(lockDir_)) << "the loser's member and entry items are gone";
   // The timeout log names the holder's member and the holder's execution id.
   EXPECT_TRUE(log_->Contains("FILE: FileLockWaitForPossession timeout on '" + lockDir_ + "/" +
                              holderOnly[0] + "' due to a local process '" + holderID + "'\n"))
       << log_->Text();

   EXPECT_EQ('R', holder.Release());
   EXPECT_FALSE(Exists(lockDir_));
   // With the holder gone, a request without waiting succeeds at once.
   FileLockToken *token = FileLock_Lock(path_.c_str(), false, 0, &err, nullptr);
   ASSERT_NE(nullptr, token);
   FileLock_Unlock(token, nullptr, nullptr);
}

TEST_F(FileLock, OnlySharedGoesWithShared)
{
   struct Case {
      bool holderShared, requesterShared, granted;
   } cases[] = {
       {true, true, true},
       {true, false, false},
       {false, true, false},
       {false, false, false},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.holderShared ? "S" : "X") + " then " +
                   (c.requesterShared ? "S" : "X"));
      Holder holder(path_, c.holderShared);
      ASSERT_EQ('L', holder.Status(20000));
      int err = 0;
      FileLockToken *token = FileLock_Lock(path_.c_str(), c.requesterShared, 0, &err, nullptr);
      EXPECT_EQ(c.granted, token != nullptr);
      // A granted request adds a second member beside the holder's; a refused one leaves only the
      // holder's.
      EXPECT_EQ(c.granted ? 2u : 1u, Members().size());
      if (token != nullptr) {
         EXPECT_TRUE(FileLock_Unlock(token, nullptr, nullptr));
      } else {
         EXPECT_EQ(EAGAIN, err);
      }
      EXPECT_EQ('R', holder.Release());
      EXPECT_FALSE(Exists(lockDir_));
   }
}

TEST_F(FileLock, ExclusiveAfterSharedWaitsForEverySharedHolder)
{
   Holder first(path_, true);
   ASSERT_EQ('L', first.Status(20000));
   Holder second(path_, true);
   ASSERT_EQ('L', second.Status(20000));

   // The writer may wait up to 60 s, far longer than the test needs.
   Holder writer(path_, false, 60000);
   // Three members show the writer has queued its own before the checks.
   ASSERT_TRUE(WaitForMembers(3)) << "the writer has queued";
   // Status returns 0 while the writer still waits and has sent nothing.
   EXPECT_EQ(0, writer.Status(300));
   EXPECT_EQ('R', first.Release());
   EXPECT_EQ(0, writer.Status(300)) << "one reader is still in";
   EXPECT_EQ('R', second.Release());
   // Only after both readers release does the writer get the lock.
   EXPECT_EQ('L', writer.Status(20000));
   EXPECT_EQ(1u, Members().size());
   EXPECT_EQ('R', writer.Release());
   EXPECT_FALSE(Exists(lockDir_));
}

TEST_F(FileLock, MemberOfADeadProcessIsDiscardedAndTheLockGranted)
{
   Holder holder(path_, false);
   ASSERT_EQ('L', holder.Status(20000));
   std::string holderID = Take(FileLock_GetExecutionID(holder.pid()));
   std::vector<std::string> left = Members();
   ASSERT_EQ(1u, left.size());
   // Die reaps the child, so its member names a pid with no process behind it.
   holder.Die();

   FileLockToken *token = FileLock_Lock(path_.c_str(), false, 0, nullptr, nullptr);
   ASSERT_NE(nullptr, token);
   // The stale member is logged with the dead holder's execution id.
   EXPECT_TRUE(log_->Contains("FILE: FileLockScanDirectory discarding " + left[0] + " from " +
                              lockDir_ + "': invalid executionID " + holderID + ".\n"))
       << log_->Text();
   EXPECT_TRUE(FileLock_Unlock(token, nullptr, nullptr));
   EXPECT_FALSE(Exists(lockDir_));
}

TEST_F(FileLock, HolderThatDiesWhileWaitedForIsDiscarded)
{
   // Ignoring SIGCHLD lets the kernel reap the holder at once: a zombie would still count as
   // a live process while this thread is busy waiting for the lock.
   struct IgnoredChildSignal {
      struct sigaction saved = {};
      IgnoredChildSignal()
      {
         struct sigaction ignore = {};
         ignore.sa_handler = SIG_IGN;
         sigaction(SIGCHLD, &ignore, &saved);
      }
      ~IgnoredChildSignal() { sigaction(SIGCHLD, &saved, nullptr); }
   } ignored;
   // The holder exits 500 ms after taking the lock, while this process is already waiting, with a
   // 60 s limit, for it.
   Holder holder(path_, false, 0, 500);
   ASSERT_EQ('L', holder.Status(20000));
   std::vector<std::string> held = Members();
   ASSERT_EQ(1u, held.size());

   FileLockToken *token = FileLock_Lock(path_.c_str(), false, 60000, nullptr, nullptr);
   ASSERT_NE(nullptr, token);
   // The member is discarded during the wait itself, so the log comes from the possession wait and
   // not from the directory scan.
   EXPECT_TRUE(log_->Contains("FILE: FileLockWaitForPossession discarding file '" + lockDir_ + "/" +
                              held[0] + "'; invalid executionID.\n"))
       << log_->Text();
   EXPECT_TRUE(FileLock_Unlock(token, nullptr, nullptr));
   EXPECT_FALSE(Exists(lockDir_));
}

// ---- the file handles' advisory lock ----

TEST_F(FileLock, AdvisoryOpenHoldsTheLockUntilClose)
{
   struct Case {
      int access;
      const char *type;
   } cases[] = {
       {FILEIO_OPEN_ACCESS_RW | FILEIO_LOCK_ADVISORY, " X "},
       {FILEIO_ACCESS_READ | FILEIO_LOCK_ADVISORY, " S "},
       {FILEIO_ACCESS_READ | FILEIO_LOCK_PREFERRED, " S "},
   };
   // An advisory or preferred lock on open takes a lock token: read-write access records X, read
   // access records S. Close releases it and removes the lock directory.
   for (const Case &c : cases) {
      FileIOHandle fd;
      ASSERT_EQ(FILEIO_SUCCESS, FileIO_Open(&fd, path_.c_str(), c.access, FILEIO_OPEN));
      ASSERT_NE(nullptr, fd.lockToken);
      std::vector<std::string> members = Members();
      ASSERT_EQ(1u, members.size());
      EXPECT_NE(std::string::npos, ReadFile(lockDir_ + "/" + members[0]).find(c.type));
      char buf[8];
      EXPECT_EQ(FILEIO_SUCCESS, FileIO_Read(&fd, buf, sizeof buf, nullptr));
      EXPECT_EQ(FILEIO_SUCCESS, FileIO_Close(&fd));
      EXPECT_FALSE(Exists(lockDir_));
   }
   EXPECT_EQ("", log_->Text());
}

TEST_F(FileLock, AdvisoryOpenGivesUpAfterThreeAndAHalfSecondsAndStaysInvalid)
{
   Holder holder(path_, false);
   ASSERT_EQ('L', holder.Status(20000));
   // The fake clock is installed after the holder has forked, so only this process's lock wait
   // uses it.
   UseFakeClock();
   uint64_t start = fakeNow;
   FileIOHandle fd;
   EXPECT_EQ(FILEIO_ERROR, FileIO_Open(&fd, path_.c_str(),
                                       FILEIO_ACCESS_READ | FILEIO_LOCK_PREFERRED, FILEIO_OPEN));
   // The failed lock fails the whole open: the handle is invalid and has no token.
   EXPECT_FALSE(FileIO_IsValid(&fd));
   EXPECT_EQ(nullptr, fd.lockToken);
   // On the fake clock the open gives up once 3500 ms have passed. Its last pause ends within 350
   // ms beyond that.
   EXPECT_GE(fakeNow - start, 3500u);
   EXPECT_LT(fakeNow - start, 3500u + 350u) << "no pause beyond the limit";
   EXPECT_TRUE(log_->Contains("FILE: FileIO_Lock on '" + path_ +
                              "' failed: Resource temporarily unavailable\n"))
       << log_->Text();
   // The one member left is the holder's; the failed open left none of its own.
   EXPECT_EQ(1u, Members().size());
   EXPECT_EQ('R', holder.Release());

   // A shared holder lets a reader in without any pause.
   Holder reader(path_, true);
   ASSERT_EQ('L', reader.Status(20000));
   // The recorded sleeps are cleared, so the check below sees only this open's pauses.
   fakeSleeps.clear();
   ASSERT_EQ(FILEIO_SUCCESS, FileIO_Open(&fd, path_.c_str(),
                                         FILEIO_ACCESS_READ | FILEIO_LOCK_ADVISORY, FILEIO_OPEN));
   EXPECT_TRUE(fakeSleeps.empty());
   EXPECT_EQ(FILEIO_SUCCESS, FileIO_Close(&fd));
   EXPECT_EQ('R', reader.Release());
   EXPECT_FALSE(Exists(lockDir_));
}

// ---- a directory the caller cannot write ----

// Root passes every permission check, so the locker is a child that has become
// "nobody"; the directory is the test's own, readable by all and writable by none.
TEST_F(FileLock, SharedLockInAReadOnlyDirectoryIsImplicitAndTouchesNothing)
{
   struct passwd *nobody = getpwnam("nobody");
   // As root every permission check passes, so the test needs root to switch a child to the
   // 'nobody' account.
   if (geteuid() != 0 || nobody == nullptr) {
      GTEST_SKIP() << "needs root and a 'nobody' account to make a directory read-only for a child";
   }
   uid_t uid = nobody->pw_uid;
   gid_t gid = nobody->pw_gid;
   // Mode 0755 lets nobody search the temp directory. "ro" is then 0555, readable and searchable
   // but not writable.
   ASSERT_EQ(0, chmod(dir_.path().c_str(), 0755));
   std::string readOnly = dir_.File("ro");
   std::string file = readOnly + "/data";
   ASSERT_EQ(0, mkdir(readOnly.c_str(), 0755));
   ASSERT_TRUE(WriteFile(file, "shared"));
   ASSERT_EQ(0, chmod(file.c_str(), 0644));
   ASSERT_EQ(0, chmod(readOnly.c_str(), 0555));

   std::string report = RunForked([&]() {
      PevoTest::Report r;
      // setgroups and setgid must come before setuid, since after setuid the child has no
      // privilege left to change its groups.
      if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
         return std::string("could not become nobody: ") + strerror(errno);
      }
      if (access(file.c_str(), R_OK) != 0) {
         // A "SKIP: " prefix tells the parent to skip the test instead of failing it.
         return std::string("SKIP: nobody cannot reach ") + file;
      }
      r.True("the directory is read-only for nobody", access(readOnly.c_str(), W_OK) != 0);

      int err = -1;
      FileLockToken *token = FileLock_Lock(file.c_str(), true, 0, &err, nullptr);
      r.True("shared lock granted", token != nullptr);
      r.Equal("error", 0, err);
      // The log_ here is the child's copy of the fixture's capture.
      r.True("implicit warning",
             log_->Contains("FILE: FileLockIntrinsicPortable implicit S lock succeeded on '" +
                            file + "'.\n"));
      const std::vector<std::string> onlyData = {"data"};
      r.True("no file made by the lock", Names(readOnly) == onlyData);
      if (token != nullptr) {
         r.True("unlock", FileLock_Unlock(token, &err, nullptr));
         r.Equal("unlock error", 0, err);
      }
      r.True("no file touched by the unlock", Names(readOnly) == onlyData);

      MsgList *msgs = nullptr;
      // An exclusive lock needs files in the directory, so here it fails with EACCES and a
      // matching message.
      r.True("no exclusive lock", FileLock_Lock(file.c_str(), false, 0, &err, &msgs) == nullptr);
      r.Equal("exclusive error", EACCES, err);
      r.Equal("message",
              std::string("msg.fileLock.posix: A file locking error (13) has "
                          "occurred: Permission denied.\n"),
              MessagesText(msgs));
      MsgList_Free(msgs);

      FileIOHandle fd;
      r.Equal(
          "advisory read open", FILEIO_SUCCESS,
          FileIO_Open(&fd, file.c_str(), FILEIO_ACCESS_READ | FILEIO_LOCK_ADVISORY, FILEIO_OPEN));
      char buf[6];
      r.Equal("read", FILEIO_SUCCESS, FileIO_Read(&fd, buf, sizeof buf, nullptr));
      r.Equal("close", FILEIO_SUCCESS, FileIO_Close(&fd));
      // The data file is 0644 and owned by root, so nobody cannot open it for writing at all.
      r.Equal(
          "advisory write open", FILEIO_NO_PERMISSION,
          FileIO_Open(&fd, file.c_str(), FILEIO_ACCESS_WRITE | FILEIO_LOCK_ADVISORY, FILEIO_OPEN));
      r.True("no file made by the advisory opens", Names(readOnly) == onlyData);
      return r.text();
   });
   if (report.rfind("SKIP: ", 0) == 0) {
      GTEST_SKIP() << report;
   }
   EXPECT_EQ("", report);
}

// Lock directories and member files of root are owner-only: a local user gets
// no way to queue behind root's lock (and so hold later lockers off) or to
// remove root's member.
TEST_F(FileLock, AnotherUserCanNeitherBlockNorBreakARootLock)
{
   struct passwd *nobody = getpwnam("nobody");
   if (geteuid() != 0 || nobody == nullptr) {
      GTEST_SKIP() << "needs root and a 'nobody' account for a second user";
   }
   uid_t uid = nobody->pw_uid;
   gid_t gid = nobody->pw_gid;
   // Mode 01777 lets nobody create names in the temp directory, while the sticky bit keeps it from
   // removing root's.
   ASSERT_EQ(0, chmod(dir_.path().c_str(), 01777));
   ASSERT_EQ(0, chmod(path_.c_str(), 0644));
   FileLockToken *token = FileLock_Lock(path_.c_str(), false, 0, nullptr, nullptr);
   ASSERT_NE(nullptr, token);
   const std::vector<std::string> rootOnly = Names(lockDir_);
   ASSERT_EQ(1u, rootOnly.size());

   std::string report = RunForked([&]() {
      PevoTest::Report r;
      if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
         return std::string("could not become nobody: ") + strerror(errno);
      }
      if (access(path_.c_str(), R_OK) != 0) {
         return std::string("SKIP: nobody cannot reach ") + path_;
      }
      int err = 0;
      // An exclusive request by nobody, with a 1000 ms limit, fails with EACCES rather than
      // queuing a member behind root's lock.
      r.True("no exclusive lock",
             FileLock_Lock(path_.c_str(), false, 1000, &err, nullptr) == nullptr);
      r.Equal("exclusive error", EACCES, err);
      // unlink must fail, since root's member lies in a directory that nobody cannot write.
      r.True("root's member stays", unlink((lockDir_ + "/" + rootOnly[0]).c_str()) != 0);
      FileLockToken *shared = FileLock_Lock(path_.c_str(), true, 0, &err, nullptr);
      // The shared request succeeds as an implicit lock, without files in root's lock directory.
      r.True("shared lock without files", shared != nullptr && FileLockIsImplicit(shared));
      if (shared != nullptr) {
         FileLock_Unlock(shared, nullptr, nullptr);
      }
      return r.text();
   });
   if (report.rfind("SKIP: ", 0) == 0) {
      // Root's lock is released before skipping, so the lock directory is cleared.
      FileLock_Unlock(token, nullptr, nullptr);
      GTEST_SKIP() << report;
   }
   EXPECT_EQ("", report);
   // Root's lock directory is exactly as it was before the child ran.
   EXPECT_EQ(rootOnly, Names(lockDir_));
   EXPECT_TRUE(FileLock_Unlock(token, nullptr, nullptr));
   EXPECT_FALSE(Exists(lockDir_));
}

} // namespace
