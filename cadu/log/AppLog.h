// The application's printf-style log front end and the one severity filter of
// the process's logging core. Records carry Boost.Log's trivial severity.
#pragma once

// Admits records at or above level from then on, for both front ends, and
// sets the minimum level below which logMessage returns without formatting.
// Called once at start-up, before other threads exist.
void setLogLevel(int level);

// One line "<UTC time> <levelName> pevoapi <text>". A message is never cut,
// however long it is. Safe from any thread.
void logMessage(int level, const char *levelName, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
