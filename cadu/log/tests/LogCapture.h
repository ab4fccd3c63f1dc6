// Captures every record that reaches the sinks of the process's logging core,
// one line per record holding only its message text. The filter and the
// application level are put back as a fresh process has them.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <boost/core/null_deleter.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/make_shared.hpp>

#include "log/AppLog.h"

class LogCapture
{
public:
   using Sink = boost::log::sinks::synchronous_sink<boost::log::sinks::text_ostream_backend>;

   LogCapture()
   {
      auto backend = boost::make_shared<boost::log::sinks::text_ostream_backend>();
      backend->add_stream(boost::shared_ptr<std::ostream>(&text, boost::null_deleter()));
      backend->auto_flush(true);
      sink = boost::make_shared<Sink>(backend);
      sink->set_formatter(boost::log::expressions::stream << boost::log::expressions::smessage);
      boost::log::core::get()->add_sink(sink);
   }

   ~LogCapture()
   {
      boost::log::core::get()->remove_sink(sink);
      setLogLevel(2);
      boost::log::core::get()->reset_filter();
   }

   std::vector<std::string> Lines() const
   {
      std::vector<std::string> lines;
      std::istringstream in(text.str());
      std::string line;
      while (std::getline(in, line)) {
         lines.push_back(line);
      }
      return lines;
   }

private:
   std::ostringstream text;
   boost::shared_ptr<Sink> sink;
};
