// A failed write leaves the last complete document in place; a rename that the
// file system reports busy is retried soon, but only a few times in a row, so
// that a stuck mount does not make the provider rewrite the file every second.
#include "HealthFile.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <chrono>

#include "log/AppLog.h"
#include "posix.h"

std::string healthFilePath;
std::string healthTempFilePath;
int healthRenameBusyCount = 0;
std::unique_ptr<boost::asio::steady_timer> healthTimer;

namespace
{

constexpr int regularIntervalSeconds = 90;
constexpr int busyRetrySeconds = 1;
constexpr int busyRetriesInARow = 4;
constexpr long long expirySeconds = 200;

const char healthDocument[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<healthStatus xmlns=\"http://www.korvel.com/appliance/health-status\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" schemaVersion=\"1.0\">"
    "<status>GREEN</status>"
    "<expirationMonoSec>%lld</expirationMonoSec>"
    "</healthStatus>";

HealthFileSeam seam;

int Rename(const char *from, const char *to)
{
   return seam.rename != nullptr ? seam.rename(from, to) : rename(from, to);
}

int MonotonicNow(struct timespec *now)
{
   return seam.clockGettime != nullptr ? seam.clockGettime(CLOCK_MONOTONIC, now)
                                       : clock_gettime(CLOCK_MONOTONIC, now);
}

void LogWriteFailure(int error)
{
   logMessage(4, "error", "Failed to write to health xml file %s. Error %s",
              healthTempFilePath.c_str(), strerror(error));
}

// One run: the document, then the rename. Returns the seconds to the next run.
int WriteHealthDocument()
{
   FILE *file = Posix_Fopen(healthTempFilePath.c_str(), "w");
   if (file == nullptr) {
      LogWriteFailure(errno);
      return regularIntervalSeconds;
   }

   struct timespec now;
   if (MonotonicNow(&now) != 0) {
      logMessage(4, "error", "FATAL: Failed to get time from clock_gettime(). Errno %d", errno);
      _exit(1);
   }

   // A short write counts as a failure even when it left errno alone: the
   // rename would otherwise publish a cut document.
   bool failed = false;
   int error = 0;
   if (Posix_Fprintf(file, healthDocument, static_cast<long long>(now.tv_sec) + expirySeconds) <
       1) {
      failed = true;
      error = errno;
   }
   if (fclose(file) != 0 && !failed) {
      failed = true;
      error = errno;
   }
   if (failed) {
      LogWriteFailure(error);
      return regularIntervalSeconds;
   }

   errno = 0;
   if (Rename(healthTempFilePath.c_str(), healthFilePath.c_str()) == 0 || errno == 0) {
      healthRenameBusyCount = 0;
      return regularIntervalSeconds;
   }
   int renameError = errno;
   logMessage(4, "error", "Could not rename temporary health file %s to %s. Error %d",
              healthTempFilePath.c_str(), healthFilePath.c_str(), renameError);
   if (renameError == EBUSY && ++healthRenameBusyCount <= busyRetriesInARow) {
      return busyRetrySeconds;
   }
   healthRenameBusyCount = 0;
   return regularIntervalSeconds;
}

} // namespace

void SetHealthFileSeam(const HealthFileSeam &newSeam)
{
   seam = newSeam;
}

void startHealthTimer(boost::asio::io_context &serverLoop)
{
   healthTimer = std::make_unique<boost::asio::steady_timer>(serverLoop);
   healthTimer->expires_after(std::chrono::seconds(0));
   healthTimer->async_wait(writeHealthFile);
}

void stopHealthTimer()
{
   if (healthTimer) {
      healthTimer->cancel();
      healthTimer.reset();
   }
}

void writeHealthFile(const boost::system::error_code &error)
{
   // Any other outcome of the wait is taken as an expiry.
   if (error == boost::asio::error::operation_aborted || !healthTimer) {
      logMessage(0, "debug", "Health timer cancelled.");
      return;
   }
   int nextRunSeconds = WriteHealthDocument();
   healthTimer->expires_after(std::chrono::seconds(nextRunSeconds));
   healthTimer->async_wait(writeHealthFile);
}
