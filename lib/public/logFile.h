/*
 * logFile.h -- the log output of kind file (pevo.log).
 *
 * The record starts with the common LogOutput fields; the log core reads the
 * path (Log_GetFileOutputPath) and copies a replaced file's contents through
 * Log_CopyFileIntoOutput. The file output itself completes the record.
 */
#ifndef PEVO_LOGFILE_H
#define PEVO_LOGFILE_H

#include "log.h"

typedef struct LogFileOutput {
   LogOutput base; /* tag LOG_OUTPUT_TAG(LOG_OUTPUT_KIND_FILE) */
   char *path;     /* owned; the log file's path */
   /* The file output's own fields follow the path. */
} LogFileOutput;

/*
 * Copies the file at oldPath into the file of a file output (appending or
 * from its start, as its "log.append" says), then deletes oldPath.
 */
bool Log_CopyFileIntoOutput(const char *oldPath, LogOutput *output);

#endif
