/*
 * Drives logMessage through a LogCapture to check three things: whether the threshold set by
 * setLogLevel lets a line be formatted and written, the layout of the UTC stamp and prefix, and
 * texts of several hundred and several thousand bytes arriving whole.
 */
#include "log/AppLog.h"

#include <string>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include "log/tests/LogCapture.h"

namespace
{

TEST(AppLogTest, TheLevelDecidesWhetherALineIsFormattedAndWritten)
{
   struct Case {
      int minimum; // -1: setLogLevel never called
      int level;
      bool written;
   };
   // The -1 rows show that with no setLogLevel call the threshold is 2: level 0 is dropped, while
   // 2 and 4 pass.
   const Case cases[] = {
       {-1, 0, false}, {-1, 2, true}, {-1, 4, true}, {3, 2, false}, {3, 3, true},
       {3, 4, true},   {0, 0, true},  {4, 3, false}, {2, 0, false},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << "minimum " << c.minimum << " level " << c.level);
      LogCapture capture;
      if (c.minimum >= 0) {
         setLogLevel(c.minimum);
      }
      // %n shows whether the arguments were formatted at all.
      int formatted = -1;
      // %n stores the three characters of "abc" only if the format was processed, so a dropped
      // line leaves -1.
      logMessage(c.level, "lvl", "abc%n", &formatted);
      EXPECT_EQ(formatted, c.written ? 3 : -1);
      auto lines = capture.Lines();
      ASSERT_EQ(lines.size(), c.written ? 1u : 0u);
      if (c.written) {
         // Searching from index 12 steps past the space inside the time stamp, so the rest begins
         // at the space before the level name.
         EXPECT_EQ(lines[0].substr(lines[0].find(' ', 12)), " lvl pevoapi abc");
      }
   }
}

TEST(AppLogTest, TheLineIsTheUtcSecondThenTheLevelNameThenTheText)
{
   LogCapture capture;
   auto before = boost::posix_time::second_clock::universal_time();
   logMessage(4, "error", "Failed to %s", "write");
   auto after = boost::posix_time::second_clock::universal_time();
   auto lines = capture.Lines();
   ASSERT_EQ(lines.size(), 1u);
   const std::string suffix = " error pevoapi Failed to write";
   ASSERT_GT(lines[0].size(), suffix.size());
   std::string stamp = lines[0].substr(0, lines[0].size() - suffix.size());
   EXPECT_EQ(lines[0].substr(stamp.size()), suffix);
   bool matched = false;
   // Each whole second between the two clock readings is tried, since the call may cross a second
   // boundary.
   for (auto t = before; t <= after; t += boost::posix_time::seconds(1)) {
      matched = matched || stamp == boost::posix_time::to_simple_string(t);
   }
   EXPECT_TRUE(matched) << stamp;
   EXPECT_EQ(stamp.find('.'), std::string::npos);
}

TEST(AppLogTest, MessagesLongerThanTheStackBufferAreWrittenWhole)
{
   for (size_t length : {319u, 320u, 500u, 5000u}) {
      SCOPED_TRACE(length);
      LogCapture capture;
      std::string text(length - 1, 'x');
      // The final 'y' shows that the end of the message survived, not only a prefix.
      text += 'y';
      logMessage(2, "info", "%s", text.c_str());
      auto lines = capture.Lines();
      ASSERT_EQ(lines.size(), 1u);
      ASSERT_GE(lines[0].size(), text.size());
      EXPECT_EQ(lines[0].substr(lines[0].size() - text.size()), text);
      EXPECT_NE(lines[0].find(" info pevoapi x"), std::string::npos);
   }
}

} // namespace
