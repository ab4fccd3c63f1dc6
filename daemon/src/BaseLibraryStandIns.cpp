// Weak stand-ins for base-library calls whose modules have not landed; see the header.
#include "BaseLibraryStandIns.h"

#include "logFile.h"
#include "util.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

#define STAND_IN __attribute__((weak))

STAND_IN const char *Posix_Getenv(const char *name)
{
   return getenv(name);
}

STAND_IN int Posix_Stat(const char *pathName, struct stat *statBuf)
{
   return stat(pathName, statBuf);
}

STAND_IN FILE *Posix_Fopen(const char *pathName, const char *mode)
{
   return fopen(pathName, mode);
}

// Leaves argc, argv and envp untouched.
STAND_IN void Unicode_Init(int argc, char ***argv, char ***envp) {}

namespace
{

struct StandInFileOutput {
   LogFileOutput file; // first, so that the log core can read the path
   bool append;
   int fd;
};

void StandInWriteLine(LogOutput *output, const LogLineHeader *header, size_t length,
                      const char *text)
{
   // The cast back holds only while file is the first member here and base the first in
   // LogFileOutput, since Log_NewFileOutput hands out &self->file.base.
   StandInFileOutput *self = reinterpret_cast<StandInFileOutput *>(output);
   static const LogPrefixFlags flags = {1, 1, 1, 1, 0};
   char prefix[256];
   size_t prefixLength = 0;
   // When the prefix cannot be formatted the line is still written, only without a prefix.
   if (!Log_FormatPrefix(&flags, header, sizeof prefix, prefix, &prefixLength)) {
      prefixLength = 0;
   }
   struct iovec parts[2] = {{prefix, prefixLength}, {const_cast<char *>(text), length}};
   // One writev per line keeps lines whole; a failed write loses the line, as a full disk would.
   (void)!writev(self->fd, parts, 2);
}

bool StandInOpen(LogOutput *output)
{
   StandInFileOutput *self = reinterpret_cast<StandInFileOutput *>(output);
   // An already open descriptor makes every later open call succeed without reopening the file.
   if (self->fd >= 0) {
      return true;
   }
   struct stat info;
   // A failed stat, such as for a file that does not exist yet, is no rejection; only an existing
   // non-regular file such as a directory or FIFO is refused.
   if (stat(self->file.path, &info) == 0 && !S_ISREG(info.st_mode)) {
      Log_Warning("Rejecting '%s' because it is not an acceptable type.\n", self->file.path);
      return false;
   }
   // Append keeps the earlier contents; otherwise each open empties the file. O_CLOEXEC keeps the
   // log descriptor out of exec'd children.
   int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (self->append ? O_APPEND : O_TRUNC);
   self->fd = open(self->file.path, flags, 0644);
   if (self->fd < 0) {
      Log_Warning("Unable to open '%s': %s\n", self->file.path, strerror(errno));
      return false;
   }
   return true;
}

void StandInFree(LogOutput *output)
{
   StandInFileOutput *self = reinterpret_cast<StandInFileOutput *>(output);
   if (self->fd >= 0) {
      close(self->fd);
   }
   output->tag = 0;
   free(output->typeName);
   free(self->file.path);
   free(self);
}

void StandInUnthrottle(LogOutput *) {}

bool StandInSetOption(LogOutput *, uintptr_t)
{
   return true;
}

} // namespace

STAND_IN LogOutput *Log_NewFileOutput(const char *appPrefix, const char *typeName, Dictionary *dict,
                                      ConfigAccessors *accessors)
{
   // A null or empty prefix or type name, or an unset or empty log.fileName below, yields no
   // output rather than an error.
   if (appPrefix == nullptr || *appPrefix == '\0' || typeName == nullptr || *typeName == '\0') {
      return nullptr;
   }
   // The returned string becomes owned by the output and is freed in StandInFree.
   char *path = Dictionary_GetString(dict, nullptr, "log.fileName");
   if (path == nullptr || *path == '\0') {
      free(path);
      return nullptr;
   }
   StandInFileOutput *self =
       static_cast<StandInFileOutput *>(Util_CheckedCalloc(1, sizeof(StandInFileOutput)));
   LogOutput *output = &self->file.base;
   output->tag = LOG_OUTPUT_TAG(LOG_OUTPUT_KIND_FILE);
   output->typeName = Util_CheckedStrdup(typeName);
   output->minLevel = VMW_LOG_INFO;
   output->stderrLevel = -1;
   output->writeLine = StandInWriteLine;
   output->open = StandInOpen;
   output->free = StandInFree;
   output->unthrottle = StandInUnthrottle;
   output->setOption = StandInSetOption;
   self->file.path = path;
   self->append = Dictionary_GetBool(dict, false, "log.append");
   // The file is opened only by StandInOpen; -1 marks it as not yet open.
   self->fd = -1;
   return output;
}
