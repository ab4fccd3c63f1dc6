// Collects what the library logs while the object lives, so that tests can
// check the exact texts. It registers a log output of its own that keeps each
// line's bare text (no prefix); lines logged before the capture began are not
// included.
#ifndef PEVO_TESTING_LOGCAPTURE_H
#define PEVO_TESTING_LOGCAPTURE_H

#include <memory>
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
   // Everything logged so far; the capture ends.
   std::string Take();

   struct Lines;

private:
   void Stop();

   std::shared_ptr<Lines> lines_;
   void *output_; // the registered LogOutput, owned by the log
};

// Number of times `needle` occurs in `text`. Inline, so that programs that
// count in other texts need not link the base library for it.
inline int CountOf(const std::string &text, const std::string &needle)
{
   int count = 0;
   for (size_t at = text.find(needle); at != std::string::npos;
        at = text.find(needle, at + needle.size())) {
      count++;
   }
   return count;
}

} // namespace PevoTest

#endif
