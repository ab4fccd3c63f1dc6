// Stand-in for the log file output until it lands: replacing a file output
// with the copy flag copies nothing and leaves the old file in place.
#include "logFile.h"

bool Log_CopyFileIntoOutput(const char *, LogOutput *)
{
   return false;
}
