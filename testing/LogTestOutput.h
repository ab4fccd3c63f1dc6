// A LogOutput that records every writeLine call, for observing the log core.
// The core owns the record once it is registered and frees it through the
// free slot; the test keeps the shared Record to look at afterwards.
#ifndef PEVO_TESTING_LOGTESTOUTPUT_H
#define PEVO_TESTING_LOGTESTOUTPUT_H

#include "log.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <string.h>
#include <unistd.h>

namespace LogTest
{

struct Captured {
   LogLineHeader header;
   std::string text;
};

struct Record {
   std::vector<Captured> lines;
   int unthrottles = 0;
   bool freed = false;
   std::function<void(const Captured &)> onWrite;

   std::vector<std::string> Texts() const
   {
      std::vector<std::string> texts;
      for (const Captured &c : lines) {
         texts.push_back(c.text);
      }
      return texts;
   }
};

// Begins like LogFileOutput (base, then path) so it can pose as a file output.
struct TestOutput {
   LogOutput base;
   char *path;
   std::shared_ptr<Record> record;
   bool openResult;
};

inline TestOutput *AsTest(LogOutput *o)
{
   return reinterpret_cast<TestOutput *>(o);
}

inline void TestWriteLine(LogOutput *o, const LogLineHeader *header, size_t length,
                          const char *text)
{
   std::shared_ptr<Record> record = AsTest(o)->record;
   Captured c{*header, std::string(text, length)};
   record->lines.push_back(c);
   if (record->onWrite) {
      record->onWrite(c);
   }
}

inline bool TestOpen(LogOutput *o)
{
   return AsTest(o)->openResult;
}

inline void TestFree(LogOutput *o)
{
   TestOutput *t = AsTest(o);
   t->record->freed = true;
   o->tag = 0;
   free(o->typeName);
   free(t->path);
   delete t;
}

inline void TestUnthrottle(LogOutput *o)
{
   AsTest(o)->record->unthrottles++;
}

inline bool TestSetOption(LogOutput *, uintptr_t)
{
   return true;
}

inline LogOutput *NewTestOutput(const std::shared_ptr<Record> &record,
                                uint32_t kind = LOG_OUTPUT_KIND_SYSLOG, const char *name = "test",
                                int32_t minLevel = VMW_LOG_INFO, int32_t stderrLevel = -1)
{
   TestOutput *t = new TestOutput();
   t->base.tag = LOG_OUTPUT_TAG(kind);
   t->base.wholeText = 0;
   t->base.typeName = strdup(name);
   t->base.minLevel = minLevel;
   t->base.stderrLevel = stderrLevel;
   t->base.writeLine = TestWriteLine;
   t->base.open = TestOpen;
   t->base.free = TestFree;
   t->base.unthrottle = TestUnthrottle;
   t->base.setOption = TestSetOption;
   t->path = nullptr;
   t->record = record;
   t->openResult = true;
   return &t->base;
}

// No outputs, an empty ring of waiting lines and the global pair 5/-1.
inline void ResetLog()
{
   Log_Exit();
   auto drain = std::make_shared<Record>();
   if (Log_AddOutput(NewTestOutput(drain, LOG_OUTPUT_KIND_SYSLOG, "drain"))) {
      Log_Exit();
   }
}

inline std::string ThisThreadName()
{
   return "host-" + std::to_string((unsigned long)gettid());
}

} // namespace LogTest

#endif
