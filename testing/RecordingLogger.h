// A runtime logger for tests of the API runtime (header-only, so that only
// the test programs that link the runtime include it): keeps every line
// written through it and the severity each record was opened at.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "log/Logger.h"

class RecordingLogger : public Cadu::Log::Logger
{
public:
   class Record : public Cadu::Log::LogRecord
   {
   public:
      explicit Record(std::vector<std::string> &lines) : lines(lines) {}
      ~Record() override { lines.push_back(text.str()); }
      std::ostream &Stream() override { return text; }

   private:
      std::vector<std::string> &lines;
      std::ostringstream text;
   };

   std::unique_ptr<Cadu::Log::LogRecord> OpenRecord(Cadu::Log::SeverityLevel severity) override
   {
      severities.push_back(severity);
      return accepting ? std::make_unique<Record>(lines) : nullptr;
   }

   bool accepting = true;
   std::vector<std::string> lines;
   std::vector<int> severities;
};
