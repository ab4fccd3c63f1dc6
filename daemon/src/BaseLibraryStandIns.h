/*
 * BaseLibraryStandIns.h -- base-library calls the daemon needs before their
 * modules have landed: the Posix wrappers and Unicode_Init (textlayer) and the
 * log file output (logfile). Each keeps the real name and signature, and each
 * definition is weak, so the real module replaces it at link time.
 *
 * When those modules land, delete this file and its .cpp and include
 * "posix.h", "unicode.h" and "logFileOutput.h" instead.
 */
#ifndef PEVO_BASELIBRARYSTANDINS_H
#define PEVO_BASELIBRARYSTANDINS_H

#include "config.h"
#include "dictionary.h"
#include "log.h"

#include <stdio.h>
#include <sys/stat.h>

// posix.h: plain C library calls until the UTF-8 conversion exists.
const char *Posix_Getenv(const char *name);
int Posix_Stat(const char *pathName, struct stat *statBuf);
FILE *Posix_Fopen(const char *pathName, const char *mode);

// unicode.h: the arguments are taken as they come.
void Unicode_Init(int argc, char ***argv, char ***envp);

/*
 * logFileOutput.h: a file output that writes "log.fileName" (relative to the
 * working directory) with the library's line prefix, truncated at open unless
 * "log.append" is set. It has no header lines, rotation or throttling.
 */
LogOutput *Log_NewFileOutput(const char *appPrefix, const char *typeName, Dictionary *dict,
                             ConfigAccessors *accessors);

#endif
