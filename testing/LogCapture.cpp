#include "LogCapture.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace PevoTest
{

LogCapture::LogCapture()
{
   const char *base = getenv("TMPDIR");
   std::string path = std::string(base && *base ? base : "/tmp") + "/pevo-log-XXXXXX";
   file_ = mkstemp(&path[0]);
   if (file_ < 0) {
      throw std::runtime_error("mkstemp failed");
   }
   unlink(path.c_str());
   fflush(stderr);
   savedStderr_ = dup(2);
   dup2(file_, 2);
}

LogCapture::~LogCapture()
{
   fflush(stderr);
   dup2(savedStderr_, 2);
   close(savedStderr_);
   close(file_);
}

std::string LogCapture::Text() const
{
   fflush(stderr);
   std::string text;
   char buffer[4096];
   off_t offset = 0;
   ssize_t n;
   while ((n = pread(file_, buffer, sizeof buffer, offset)) > 0) {
      text.append(buffer, (size_t)n);
      offset += n;
   }
   return text;
}

} // namespace PevoTest
