/*
 * Checks BoostLogger records against the logging core: a line is pushed only when its record is
 * destroyed, each record starts with fresh stream flags, setLogLevel's threshold gates OpenRecord,
 * and disabled logging opens nothing.
 */
#include "log/Logger.h"

#include <gtest/gtest.h>

#include "log/AppLog.h"
#include "log/tests/LogCapture.h"

namespace
{

using Cadu::Log::BoostLogger;
using Cadu::Log::SeverityLevel;

TEST(BoostLoggerTest, ARecordIsWrittenWhenItsOwnerLetsGo)
{
   LogCapture capture;
   auto logger = BoostLogger::Create();
   auto record = logger->OpenRecord(SeverityLevel::Trace);
   ASSERT_NE(record, nullptr);
   // The stream starts with the standard defaults whatever earlier records did.
   record->Stream() << std::hex << 255;
   EXPECT_TRUE(capture.Lines().empty());
   // Resetting the pointer destroys the Record, which flushes its stream and pushes the line.
   record.reset();
   record = logger->OpenRecord(SeverityLevel::Info);
   ASSERT_NE(record, nullptr);
   record->Stream() << "value " << 1.0 / 3 << ' ' << 255;
   record.reset();
   // The second line shows 255 in decimal and one third to six significant digits, so the std::hex
   // of the first record did not carry over.
   EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"ff", "value 0.333333 255"}));
}

TEST(BoostLoggerTest, TheLevelOptionHoldsRuntimeRecordsToTheSameThreshold)
{
   struct Case {
      int level;
      SeverityLevel severity;
      bool opened;
   };
   const Case cases[] = {
       {2, SeverityLevel::Debug, false}, {2, SeverityLevel::Info, true},
       {3, SeverityLevel::Info, false},  {3, SeverityLevel::Error, true},
       {0, SeverityLevel::Trace, true},
   };
   // One logger serves every case, so the threshold is consulted at each OpenRecord, not fixed
   // when the logger is created.
   auto logger = BoostLogger::Create();
   for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << "level " << c.level << " severity " << c.severity);
      LogCapture capture;
      setLogLevel(c.level);
      auto record = logger->OpenRecord(c.severity);
      EXPECT_EQ(record != nullptr, c.opened);
      if (record) {
         record->Stream() << "text";
         record.reset();
      }
      EXPECT_EQ(capture.Lines().size(), c.opened ? 1u : 0u);
   }
}

TEST(BoostLoggerTest, NoRecordOpensWhileLoggingIsDisabled)
{
   LogCapture capture;
   auto logger = BoostLogger::Create();
   boost::log::core::get()->set_logging_enabled(false);
   EXPECT_EQ(logger->OpenRecord(SeverityLevel::Fatal), nullptr);
   logMessage(4, "error", "dropped");
   // Logging is switched back on here, because LogCapture's destructor restores only the filter
   // and the level.
   boost::log::core::get()->set_logging_enabled(true);
   EXPECT_TRUE(capture.Lines().empty());
}

} // namespace
