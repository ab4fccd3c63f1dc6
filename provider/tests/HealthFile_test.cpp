// The health document, its failures and the intervals between its runs. The
// handler is called directly and the interval read from the timer it re-armed;
// nothing waits for the timer itself.
#include "HealthFile.h"

#include <errno.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ForkedChild.h"
#include "TempDir.h"
#include "log/tests/LogCapture.h"

namespace
{

class HealthFileTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      healthFilePath = dir.File("pevoapi-health.xml");
      healthTempFilePath = dir.File("pevoapi-health-temp.xml");
      healthRenameBusyCount = 0;
      healthTimer = std::make_unique<boost::asio::steady_timer>(loop);
   }
   void TearDown() override
   {
      // The timer holds on to the fixture's loop, so it is dropped here before the loop member is
      // destroyed; clearing the seam puts the default rename and clock back for the next test.
      healthTimer.reset();
      SetHealthFileSeam({});
   }

   // Seconds from now to the timer's next expiry, rounded up.
   static long SecondsToNextRun()
   {
      // Rounding up turns a left time of, say, 89.9997 seconds into 90, which is the interval the
      // handler armed just before the call.
      auto left = healthTimer->expiry() - std::chrono::steady_clock::now();
      return static_cast<long>(std::chrono::ceil<std::chrono::seconds>(left).count());
   }

   // The test reads the monotonic clock before and after a write, and the document's expiry is
   // compared against those readings.
   static long long MonotonicSeconds()
   {
      struct timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      return now.tv_sec;
   }

   PevoTest::TempDir dir;
   boost::asio::io_context loop;
};

// The document must be exactly this prefix, a decimal expiry in seconds, then documentEnd, with no
// whitespace between elements.
const std::string documentStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<healthStatus xmlns=\"http://www.korvel.com/appliance/health-status\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" schemaVersion=\"1.0\">"
    "<status>GREEN</status><expirationMonoSec>";
const std::string documentEnd = "</expirationMonoSec></healthStatus>";

TEST_F(HealthFileTest, TheDocumentExpires200MonotonicSecondsAfterItWasWritten)
{
   // Taking one reading before and one after the write lets the test accept an expiry anywhere in
   // [before + 200, after + 200], so a second boundary crossed during the write does not fail it.
   long long before = MonotonicSeconds();
   writeHealthFile({});
   long long after = MonotonicSeconds();

   std::string document = PevoTest::ReadFile(healthFilePath);
   ASSERT_EQ(0u, document.find(documentStart)) << document;
   ASSERT_GT(document.size(), documentStart.size() + documentEnd.size());
   ASSERT_EQ(documentEnd, document.substr(document.size() - documentEnd.size()));
   long long expiry = std::stoll(document.substr(documentStart.size()));
   EXPECT_LE(before + 200, expiry);
   EXPECT_GE(after + 200, expiry);
   struct stat st;
   // If stat fails on the temporary path, the temporary file no longer exists under its own name
   // because the rename moved it into place.
   EXPECT_NE(0, stat(healthTempFilePath.c_str(), &st)) << "the temporary file was renamed";
   EXPECT_EQ(90, SecondsToNextRun());
}

// This rename, installed through the seam, fails with EBUSY, errno 16, which shows up as "Error
// 16" in the logged line.
int busyRename(const char *, const char *)
{
   errno = EBUSY;
   return -1;
}

// This rename fails but sets errno to 0; the failure table expects no log line for it and expects
// the busy count to be cleared.
int silentFailingRename(const char *, const char *)
{
   errno = 0;
   return -1;
}

TEST_F(HealthFileTest, BusyRenamesAreRetriedAfterASecondFourTimesInARow)
{
   // The seam pair is {rename, clock}. A nullptr keeps the default for that slot, so only rename
   // is replaced here.
   SetHealthFileSeam({busyRename, nullptr});
   LogCapture log;
   std::vector<long> intervals;
   for (int run = 0; run < 6; run++) {
      writeHealthFile({});
      intervals.push_back(SecondsToNextRun());
   }
   // Runs one to four are busy and are retried after one second. The fifth busy run in a row gives
   // up and waits the usual 90 seconds. The count then starts over, so the sixth run is back to
   // one second.
   EXPECT_EQ((std::vector<long>{1, 1, 1, 1, 90, 1}), intervals);
   auto lines = log.Lines();
   // Every busy run logs one line, and the sixth carries the full rename error with both paths.
   ASSERT_EQ(6u, lines.size());
   std::string expected = " error pevoapi Could not rename temporary health file " +
                          healthTempFilePath + " to " + healthFilePath + ". Error 16";
   EXPECT_NE(std::string::npos, lines[5].find(expected)) << lines[5];

   // A rename that goes through ends the series.
   SetHealthFileSeam({});
   // A rename that succeeds clears the busy count to 0 and brings the interval back to 90 seconds.
   writeHealthFile({});
   EXPECT_EQ(0, healthRenameBusyCount);
   EXPECT_EQ(90, SecondsToNextRun());
}

struct FailureCase {
   const char *name;
   std::string tempPath;  // "" keeps the fixture's
   std::string finalPath; // "" keeps the fixture's
   int (*rename)(const char *, const char *);
   std::string logged; // "" for none; %T and %F stand for the two paths
};

TEST_F(HealthFileTest, FailuresAreLoggedAndTriedAgainIn90Seconds)
{
   const FailureCase cases[] = {
       {"no directory for the temporary file", dir.File("missing/temp.xml"), "", nullptr,
        "Failed to write to health xml file %T. Error No such file or directory"},
       {"a full device", "/dev/full", "", nullptr,
        "Failed to write to health xml file %T. Error No space left on device"},
       {"a directory in the health file's place", "", dir.File("occupied"), nullptr,
        "Could not rename temporary health file %T to %F. Error 21"},
       {"a failed rename that set no errno", "", "", silentFailingRename, ""},
   };
   // Renaming a file onto an existing directory fails with EISDIR, errno 21, which is the "Error
   // 21" that the third row expects.
   ASSERT_EQ(0, mkdir(dir.File("occupied").c_str(), 0700));
   ASSERT_TRUE(PevoTest::WriteFile(dir.File("occupied/keep"), "x"));
   for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      // All cases share one fixture, so SetUp is re-run to reset the global paths, the busy count
      // and the timer before each case changes them.
      SetUp();
      if (!c.tempPath.empty()) {
         healthTempFilePath = c.tempPath;
      }
      if (!c.finalPath.empty()) {
         healthFilePath = c.finalPath;
      }
      SetHealthFileSeam({c.rename, nullptr});
      // Presetting the busy count to 3 shows that a failure that is not EBUSY still waits 90
      // seconds rather than the one-second busy retry.
      healthRenameBusyCount = 3;
      LogCapture log;
      writeHealthFile({});
      EXPECT_EQ(90, SecondsToNextRun());
      // ReadFile gives "" here because the health file in the temporary directory is never written
      // by any of these failures.
      EXPECT_EQ("", PevoTest::ReadFile(dir.File("pevoapi-health.xml")));
      std::string expected = c.logged;
      // Each mark is replaced once, at its first place in the text; the length 2 is the length of
      // "%T" or "%F".
      for (auto [mark, path] :
           {std::make_pair("%T", healthTempFilePath), std::make_pair("%F", healthFilePath)}) {
         size_t at = expected.find(mark);
         if (at != std::string::npos) {
            expected.replace(at, 2, path);
         }
      }
      auto lines = log.Lines();
      if (expected.empty()) {
         EXPECT_TRUE(lines.empty());
         EXPECT_EQ(0, healthRenameBusyCount);
      } else {
         ASSERT_EQ(1u, lines.size());
         EXPECT_NE(std::string::npos, lines[0].find(" error pevoapi " + expected)) << lines[0];
      }
   }
}

TEST_F(HealthFileTest, CancellingTheTimerLogsOnceAndWritesNoMore)
{
   // The fixture's timer is dropped so that startHealthTimer sets up its own timer on loop.
   healthTimer.reset();
   startHealthTimer(loop);
   // Exactly one handler runs, which is the first write; it happens without waiting for an expiry.
   // Unlinking the file afterwards makes any later write show up.
   ASSERT_EQ(1u, loop.run_one());
   ASSERT_EQ(0u, PevoTest::ReadFile(healthFilePath).find(documentStart));
   ASSERT_EQ(0, unlink(healthFilePath.c_str()));

   LogCapture log;
   // Level 0 lets the debug line through.
   setLogLevel(0);
   stopHealthTimer();
   // run() returns only once no work is left. After the stop, the cancelled wait's handler logs
   // once and neither writes nor re-arms, so nothing keeps the loop alive.
   loop.run();
   auto lines = log.Lines();
   ASSERT_EQ(1u, lines.size());
   EXPECT_NE(std::string::npos, lines[0].find(" debug pevoapi Health timer cancelled."))
       << lines[0];
   EXPECT_EQ("", PevoTest::ReadFile(healthFilePath));
}

int failingClock(clockid_t, struct timespec *)
{
   errno = EINVAL;
   return -1;
}

TEST_F(HealthFileTest, AClockThatFailsEndsTheProcessWithStatus1)
{
   // The test forks because the handler ends the process when the clock fails. A raw wait status
   // of 256 is exit code 1 shifted left by 8. The returned text would show up only if
   // writeHealthFile came back.
   EXPECT_EQ("child ended abnormally, status 256\n", PevoTest::RunForked([] {
                SetHealthFileSeam({nullptr, failingClock});
                writeHealthFile({});
                return std::string("the process went on");
             }));
}

} // namespace
