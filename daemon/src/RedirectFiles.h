/*
 * RedirectFiles.h -- the files a service's standard output and error are
 * redirected to, and the rotation that keeps a bounded number of old ones.
 *
 * Old copies are named like the library's renaming rotation ("foo-0.stdout"
 * newest, up to "foo-<keep-1>.stdout"). Rotation works on names only: a
 * symbolic link is moved or removed itself, never the file it points to.
 */
#ifndef PEVO_REDIRECTFILES_H
#define PEVO_REDIRECTFILES_H

#include <string>

namespace Pevo
{

// base + ".stdout" and base + ".stderr", each rotated if it exists; false when either
// could not be checked (the stderr file is not looked at when the stdout file failed).
bool GetRedirectFileNames(const std::string &base, int keepCount, std::string &stdoutFile,
                          std::string &stderrFile);

// Rotates path when it exists (as a name of any kind); false only when its existence
// could not be checked. Failures of the rotation itself are logged, not returned.
bool RotateIfExists(const std::string &path, int keepCount);

} // namespace Pevo

#endif
