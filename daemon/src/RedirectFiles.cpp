// Redirect-file names and their rotation by renaming.
#include "RedirectFiles.h"

#include "err.h"
#include "log.h"
#include "posix.h"

#include <errno.h>
#include <sys/stat.h>

namespace Pevo
{

namespace
{

/*
 * stem-(k).ext for k = 0 (newest) .. keep-1 (oldest). The service's directory may be
 * writable by the account it runs as, so every step acts on the name: unlink(2) and
 * rename(2) never follow a link, and a planted link cannot make the daemon delete or
 * move its target.
 */
void RotateByRename(const std::string &path, int keepCount)
{
   size_t dot = path.rfind('.');
   std::string extension = dot == std::string::npos ? "" : path.substr(dot);
   std::string stem = path.substr(0, path.size() - extension.size());
   auto nameOfStep = [&](int k) {
      return k == 0 ? path : stem + "-" + std::to_string(k - 1) + extension;
   };

   for (int k = keepCount; k >= 0; k--) {
      std::string from = nameOfStep(k);
      if (k == keepCount) {
         if (Posix_Unlink(from.c_str()) != 0 && errno != ENOENT) {
            Log_Info("FILE: %s: failed to remove %s: %s\n", "RotateByRename", from.c_str(),
                     Err_ErrnoToString(errno));
         }
         continue;
      }
      std::string to = nameOfStep(k + 1);
      if (Posix_Rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT) {
         Log_Info("FILE: %s: rename of %s -> %s failed: %s\n", "RotateByRename", from.c_str(),
                  to.c_str(), Err_ErrnoToString(errno));
      }
   }
}

} // namespace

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
   RotateByRename(path, keepCount < 0 ? 0 : keepCount);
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
