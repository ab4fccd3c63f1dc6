// Collects what the daemon logs while one object lives, for tests that check
// log texts. Until the log core lands every line goes to stderr; this is the
// one place to change when it does.
#ifndef PEVO_TESTS_LOGCAPTURE_H
#define PEVO_TESTS_LOGCAPTURE_H

#include <gtest/gtest.h>

#include <string>

class LogCapture
{
public:
   LogCapture() { testing::internal::CaptureStderr(); }
   ~LogCapture()
   {
      if (!taken_) {
         testing::internal::GetCapturedStderr();
      }
   }
   LogCapture(const LogCapture &) = delete;
   LogCapture &operator=(const LogCapture &) = delete;

   // Everything logged so far; ends the capture.
   std::string Take()
   {
      taken_ = true;
      return testing::internal::GetCapturedStderr();
   }

private:
   bool taken_ = false;
};

// Number of times `needle` occurs in `text`.
inline int CountOf(const std::string &text, const std::string &needle)
{
   int count = 0;
   for (size_t at = text.find(needle); at != std::string::npos;
        at = text.find(needle, at + needle.size())) {
      count++;
   }
   return count;
}

#endif
