// The daemon's tests name the shared log capture without its namespace.
#ifndef PEVO_DAEMON_TESTS_LOGCAPTURE_H
#define PEVO_DAEMON_TESTS_LOGCAPTURE_H

#include "../../testing/LogCapture.h"

using PevoTest::CountOf;
using PevoTest::LogCapture;

#endif
