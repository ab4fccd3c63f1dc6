// The panic through the log: its lines reach the outputs in order, and a
// throttled output is unthrottled first. Each panic runs in a death-test
// child with core dumps off; the child's output writes its lines to stderr.
#include "log.h"
#include "panic.h"

#include "ContainsInOrder.h"
#include "LogTestOutput.h"
#include "NoCoreDump.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace LogTest;
using PevoTest::ContainsInOrder;

namespace
{

// Writes "[log] " and the line to stderr, unless throttled.
void AddStderrOutput(bool throttled)
{
   auto record = std::make_shared<Record>();
   LogOutput *o = NewTestOutput(record);
   record->onWrite = [record, throttled](const Captured &c) {
      if (throttled && record->unthrottles == 0) {
         return;
      }
      std::string line = "[log] " + c.text;
      ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
      (void)ignored;
   };
   if (!Log_AddOutput(o)) {
      abort();
   }
}

TEST(LogPanicDeathTest, PanicLinesReachTheLogInOrder)
{
   EXPECT_EXIT(
       {
          PevoTest::NoCoreDump();
          AddStderrOutput(false);
          Panic("boom %d\n", 7);
       },
       testing::ExitedWithCode(255),
       ContainsInOrder(std::vector<std::string>{"[log] PANIC: boom 7\n", "[log] Backtrace:\n",
                                                "[log] Backtrace[0] ", "[log] SymBacktrace[0] ",
                                                "[log] Exiting\n"}));
}

TEST(LogPanicDeathTest, ThrottledOutputStillReceivesThePanic)
{
   EXPECT_EXIT(
       {
          PevoTest::NoCoreDump();
          AddStderrOutput(true);
          Log_Info("throttled away\n");
          Panic("late\n");
       },
       testing::ExitedWithCode(255),
       testing::AllOf(
           ContainsInOrder(std::vector<std::string>{"[log] PANIC: late\n", "[log] Exiting\n"}),
           testing::Not(testing::HasSubstr("throttled away"))));
}

} // namespace
