// The runtime's logger: components receive a Cadu::Log::Logger at construction
// and open one record per line. A record that the logging core would drop is
// never opened, so callers skip formatting their text when they get null.
#pragma once

#include <memory>
#include <ostream>

#include <boost/log/core/record.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_logger.hpp>

namespace Cadu
{
namespace Log
{

// The numbering is the one of the application levels (Boost.Log's trivial
// severities), so one threshold reads both kinds of record alike.
enum SeverityLevel { Trace = 0, Debug = 1, Info = 2, Warning = 3, Error = 4, Fatal = 5 };

// One open line. Destroying it completes the line and hands it to the sinks.
class LogRecord
{
public:
   virtual std::ostream &Stream() = 0;
   virtual ~LogRecord() = default;
};

class Logger
{
public:
   // Null when the core would not accept a record of this severity.
   virtual std::unique_ptr<LogRecord> OpenRecord(SeverityLevel severity) = 0;
   virtual ~Logger() = default;
};

// A Logger over a Boost.Log severity source. The source is not thread-safe:
// one instance is used from one thread at a time.
template <class Source> class BasicBoostLogger : public Logger
{
public:
   class Record : public LogRecord
   {
   public:
      Record(const Source &source, boost::log::record &&record)
          : source(source), record(std::move(record)), stream(this->record)
      {
      }
      ~Record() override
      {
         stream.flush();
         source.push_record(std::move(record));
      }
      Record(const Record &) = delete;
      Record &operator=(const Record &) = delete;

      std::ostream &Stream() override { return stream.stream(); }

   private:
      Source source;
      boost::log::record record;
      boost::log::record_ostream stream;
   };

   explicit BasicBoostLogger(const Source &source) : source(source) {}

   static std::shared_ptr<BasicBoostLogger> Create()
   {
      return std::make_shared<BasicBoostLogger>(Source());
   }

   std::unique_ptr<LogRecord> OpenRecord(SeverityLevel severity) override
   {
      if (!boost::log::core::get()->get_logging_enabled()) {
         return nullptr;
      }
      boost::log::record record = source.open_record(boost::log::keywords::severity = severity);
      if (!record) {
         return nullptr;
      }
      return std::make_unique<Record>(source, std::move(record));
   }

private:
   Source source;
};

using BoostLogger = BasicBoostLogger<boost::log::sources::severity_logger<SeverityLevel>>;

} // namespace Log
} // namespace Cadu
