#include "LogCapture.h"

#include "log.h"

#include <mutex>
#include <stdexcept>
#include <stdlib.h>
#include <string.h>

namespace PevoTest
{

// Shared between the capture and its output: the output may outlive the
// capture's interest (the log frees it), and lines can arrive from any thread.
struct LogCapture::Lines {
   std::mutex lock;
   std::string text;
   bool stopped = false;
};

namespace
{

struct CaptureOutput {
   LogOutput base;
   std::shared_ptr<LogCapture::Lines> lines;
};

void CaptureWriteLine(LogOutput *o, const LogLineHeader *, size_t length, const char *text)
{
   auto *out = reinterpret_cast<CaptureOutput *>(o);
   std::lock_guard<std::mutex> guard(out->lines->lock);
   if (!out->lines->stopped) {
      out->lines->text.append(text, length);
   }
}

bool CaptureOpen(LogOutput *)
{
   return true;
}

void CaptureFree(LogOutput *o)
{
   auto *out = reinterpret_cast<CaptureOutput *>(o);
   o->tag = 0;
   free(o->typeName);
   delete out;
}

void CaptureUnthrottle(LogOutput *) {}

bool CaptureSetOption(LogOutput *, uintptr_t)
{
   return true;
}

LogOutput *NewCaptureOutput(const char *name, std::shared_ptr<LogCapture::Lines> lines)
{
   auto *out = new CaptureOutput();
   out->base.tag = LOG_OUTPUT_TAG(LOG_OUTPUT_KIND_SYSLOG);
   out->base.wholeText = 0;
   out->base.typeName = strdup(name);
   out->base.minLevel = VMW_LOG_DEBUG_15;
   out->base.stderrLevel = -1;
   out->base.writeLine = CaptureWriteLine;
   out->base.open = CaptureOpen;
   out->base.free = CaptureFree;
   out->base.unthrottle = CaptureUnthrottle;
   out->base.setOption = CaptureSetOption;
   out->lines = std::move(lines);
   return &out->base;
}

} // namespace

LogCapture::LogCapture() : lines_(std::make_shared<Lines>())
{
   // Lines logged while no output was registered wait in the log's ring and go
   // to the next output added alone; a throwaway output takes them first.
   LogOutput *drain = NewCaptureOutput("capture-drain", std::make_shared<Lines>());
   if (Log_AddOutput(drain)) {
      Log_ReplaceOutput(drain, NULL, false);
   } else {
      Log_FreeOutput(drain);
   }

   LogOutput *out = NewCaptureOutput("capture", lines_);
   if (!Log_AddOutput(out)) {
      Log_FreeOutput(out);
      throw std::runtime_error("LogCapture: the log refused the capture output");
   }
   output_ = out;
}

LogCapture::~LogCapture()
{
   Stop();
}

void LogCapture::Stop()
{
   if (output_ != nullptr) {
      Log_ReplaceOutput(static_cast<LogOutput *>(output_), NULL, false);
      output_ = nullptr;
   }
   std::lock_guard<std::mutex> guard(lines_->lock);
   lines_->stopped = true;
}

std::string LogCapture::Text() const
{
   std::lock_guard<std::mutex> guard(lines_->lock);
   return lines_->text;
}

std::string LogCapture::Take()
{
   Stop();
   return Text();
}

} // namespace PevoTest
