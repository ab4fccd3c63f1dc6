// The provider's health document: while it serves, a timer on the server loop
// rewrites "pevoapi-health.xml" in the data directory every 90 seconds, always
// GREEN, with an expiry 200 seconds ahead on the monotonic clock. It is written
// to a temporary file first and renamed over, so a reader never sees half.
#pragma once

#include <time.h>

#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

// Set by main before the server thread starts; only read afterwards.
extern std::string healthFilePath;
extern std::string healthTempFilePath;
// Consecutive renames that failed with EBUSY; touched on the server thread only.
extern int healthRenameBusyCount;
// Owned here, created and destroyed by startHealthTimer and stopHealthTimer.
extern std::unique_ptr<boost::asio::steady_timer> healthTimer;

// Creates the timer on the server loop, due at once.
void startHealthTimer(boost::asio::io_context &serverLoop);
// Cancels and destroys the timer; a pending run only logs the cancellation.
void stopHealthTimer();

// The timer's handler: writes the document and re-arms the timer.
void writeHealthFile(const boost::system::error_code &error);

// The calls that tests make fail on purpose. Empty slots use the system's.
struct HealthFileSeam {
   int (*rename)(const char *from, const char *to) = nullptr;
   int (*clockGettime)(clockid_t clock, struct timespec *now) = nullptr;
};
void SetHealthFileSeam(const HealthFileSeam &seam);
