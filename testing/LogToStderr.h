// Makes the log write every line, bare, to standard error, for tests that
// read the log lines of the module under test there (death tests included).
// Registers an output that takes no lines itself; as the first output it sets
// the log's standard-error threshold. Call it before adding other outputs.
#ifndef PEVO_TESTING_LOGTOSTDERR_H
#define PEVO_TESTING_LOGTOSTDERR_H

#include "log.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

namespace PevoTest
{

namespace LogToStderrDetail
{
inline void WriteLine(LogOutput *, const LogLineHeader *, size_t, const char *) {}
inline bool Open(LogOutput *)
{
   return true;
}
inline void Free(LogOutput *o)
{
   o->tag = 0;
   free(o->typeName);
   free(o);
}
inline void Unthrottle(LogOutput *) {}
inline bool SetOption(LogOutput *, uintptr_t)
{
   return true;
}
} // namespace LogToStderrDetail

// True when the output was registered (the log owns it from then on).
inline bool LogToStderr(int32_t level = VMW_LOG_DEBUG_15)
{
   LogOutput *o = (LogOutput *)calloc(1, sizeof *o);
   o->tag = LOG_OUTPUT_TAG(LOG_OUTPUT_KIND_23456);
   o->typeName = strdup("stderr");
   o->minLevel = -1;
   o->stderrLevel = level;
   o->writeLine = LogToStderrDetail::WriteLine;
   o->open = LogToStderrDetail::Open;
   o->free = LogToStderrDetail::Free;
   o->unthrottle = LogToStderrDetail::Unthrottle;
   o->setOption = LogToStderrDetail::SetOption;
   if (!Log_AddOutput(o)) {
      Log_FreeOutput(o);
      return false;
   }
   return true;
}

// A fixture whose tests begin with LogToStderr's output as the only one and
// end with none, so that no test's outputs reach the next.
class StderrLogTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      Log_Exit();
      ASSERT_TRUE(LogToStderr());
   }
   void TearDown() override { Log_Exit(); }
};

} // namespace PevoTest

#endif
