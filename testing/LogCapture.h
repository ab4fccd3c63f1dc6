// Collects what the library logs while the object lives, so that tests can
// check the exact texts. The log stand-in writes each line to standard error,
// so the capture points descriptor 2 at a temporary file; when the real log
// core lands, this is the one place that changes (register an output).
#ifndef PEVO_TESTING_LOGCAPTURE_H
#define PEVO_TESTING_LOGCAPTURE_H

#include <string>

namespace PevoTest
{

class LogCapture
{
public:
   LogCapture();
   ~LogCapture();
   LogCapture(const LogCapture &) = delete;
   LogCapture &operator=(const LogCapture &) = delete;

   // Everything logged since the capture started.
   std::string Text() const;
   bool Contains(const std::string &text) const { return Text().find(text) != std::string::npos; }

private:
   int savedStderr_;
   int file_;
};

} // namespace PevoTest

#endif
