// The application log line and the severity filter.
#include "log/AppLog.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/trivial.hpp>

#include "log/Logger.h"

namespace
{

namespace logging = boost::log;

// Written once at start-up, before other threads run; read-only afterwards.
int minimumLevel = 2;

// Lines shorter than this are formatted on the stack; a longer one is formatted a second time into
// a heap buffer of its exact length plus the terminator.
constexpr size_t stackBufferSize = 320;

void ReportEncodingError()
{
   std::fputs("Encoding error. Failed to log message", stderr);
}

// The runtime logger's records carry their own severity type; they are held to
// the same threshold so that the level option governs every line alike.
bool IsAdmitted(const logging::attribute_value_set &attributes, int level)
{
   // Records from the trivial logger are checked first, then those carrying the runtime severity
   // type; a record with neither severity is dropped.
   auto trivial = logging::extract<logging::trivial::severity_level>("Severity", attributes);
   if (trivial) {
      return static_cast<int>(*trivial) >= level;
   }
   auto runtime = logging::extract<Cadu::Log::SeverityLevel>("Severity", attributes);
   if (runtime) {
      return static_cast<int>(*runtime) >= level;
   }
   return false;
}

} // namespace

void setLogLevel(int level)
{
   // The Boost.Log filter and minimumLevel get the same level, so lines from both paths are cut at
   // one threshold; the lambda keeps its own copy of level.
   logging::core::get()->set_filter([level](const logging::attribute_value_set &attributes) {
      return IsAdmitted(attributes, level);
   });
   minimumLevel = level;
}

void logMessage(int level, const char *levelName, const char *format, ...)
{
   // Lines below the level are dropped before any formatting work.
   if (level < minimumLevel) {
      return;
   }

   char stackBuffer[stackBufferSize];
   va_list args;
   va_start(args, format);
   // vsnprintf returns the full length it needed, not what fitted: a 400-character line returns
   // 400 with the stack copy cut short, so it is formatted again into 401 bytes below.
   int length = std::vsnprintf(stackBuffer, sizeof stackBuffer, format, args);
   va_end(args);
   if (length < 0) {
      ReportEncodingError();
      return;
   }

   std::time_t now = std::time(nullptr);
   std::tm utc;
   if (gmtime_r(&now, &utc) == nullptr) {
      throw std::runtime_error("could not convert calendar time to UTC time");
   }

   const char *text = stackBuffer;
   std::unique_ptr<char[]> heapBuffer;
   if (static_cast<size_t>(length) >= stackBufferSize) {
      heapBuffer.reset(new char[static_cast<size_t>(length) + 1]);
      // The first pass consumed args, so the list is restarted before the second vsnprintf.
      va_start(args, format);
      int again = std::vsnprintf(heapBuffer.get(), static_cast<size_t>(length) + 1, format, args);
      va_end(args);
      if (again < 0) {
         ReportEncodingError();
         return;
      }
      text = heapBuffer.get();
   }

   auto core = logging::core::get();
   if (!core->get_logging_enabled()) {
      return;
   }
   auto &source = logging::trivial::logger::get();
   logging::record record = source.open_record(
       logging::keywords::severity = static_cast<logging::trivial::severity_level>(level));
   // A record that the core's filter rejects comes back empty, so nothing is pushed.
   if (!record) {
      return;
   }
   {
      logging::record_ostream stream(record);
      // Each line reads UTC time, level name, a fixed tag and the formatted text.
      stream << boost::posix_time::ptime_from_tm(utc) << ' ' << levelName << " pevoapi " << text;
      stream.flush();
   }
   source.push_record(std::move(record));
}
