// Redirect-file names and their rotation by renaming.
#include "RedirectFiles.h"

#include "err.h"
#include "file.h"
#include "log.h"
#include "posix.h"

#include <errno.h>
#include <sys/stat.h>

namespace Pevo
{

bool RotateIfExists(const std::string &path, int keepCount)
{
   struct stat info;
   // lstat: a link, dangling or not, is a name in the way and is rotated like a file.
   if (Posix_Lstat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) {
         return true;
      }
      Log_Write(VMW_LOG_ERROR, "Failed to check existence of file: %s. Error: %s\n", path.c_str(),
                Err_ErrnoToString(errno));
      return false;
   }
   // The library's rotation acts on names only: a planted link is moved or
   // removed itself, never followed to its target.
   File_Rotate(path.c_str(), keepCount < 0 ? 0 : keepCount, false, NULL);
   return true;
}

bool GetRedirectFileNames(const std::string &base, int keepCount, std::string &stdoutFile,
                          std::string &stderrFile)
{
   stdoutFile = base + ".stdout";
   stderrFile = base + ".stderr";
   return RotateIfExists(stdoutFile, keepCount) && RotateIfExists(stderrFile, keepCount);
}

} // namespace Pevo
