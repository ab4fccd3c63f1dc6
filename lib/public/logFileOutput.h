/*
 * logFileOutput.h -- making the log output that writes a file.
 *
 * The output reads its settings ("log.fileName", "log.rotateSize",
 * "log.keepOld", "log.append", the throttle and prefix keys ...) once, when it
 * is made, from the dictionary and the accessors. It is opened by
 * Log_AddOutput; from then on the log core owns it.
 */
#ifndef PEVO_LOGFILEOUTPUT_H
#define PEVO_LOGFILEOUTPUT_H

#include "config.h"
#include "dictionary.h"
#include "log.h"

#include <stdint.h>

/* NULL when appPrefix is empty, typeName is NULL or empty, or no path can be had. */
LogOutput *Log_NewFileOutput(const char *appPrefix, const char *typeName, Dictionary *dict,
                             ConfigAccessors *accessors);

/* Tests only: the microsecond clock of the throttle; NULL restores the monotonic clock. */
void LogFile_SetClockForTest(uint64_t (*nowUs)(void));

#endif
