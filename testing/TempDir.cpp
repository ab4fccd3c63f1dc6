/*
 * Creates a uniquely named directory under TMPDIR (or /tmp when TMPDIR is unset or empty) and
 * deletes its whole tree on destruction. Also provides whole-file read and write helpers.
 */
#include "TempDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string.h>
#include <ftw.h>
#include <unistd.h>

namespace PevoTest {

TempDir::TempDir()
{
   const char *base = getenv("TMPDIR");
   std::string tmpl = std::string(base && *base ? base : "/tmp") + "/pevo-test-XXXXXX";
   std::string buf = tmpl;
   // mkdtemp rewrites the trailing XXXXXX in place, so buf, not tmpl, holds the created name.
   if (mkdtemp(&buf[0]) == nullptr) {
      throw std::runtime_error("mkdtemp failed: " + std::string(strerror(errno)));
   }
   path_ = buf;
}

static int RemoveOne(const char *path, const struct stat *, int, struct FTW *)
{
   return remove(path);
}

TempDir::~TempDir()
{
   // FTW_DEPTH visits entries before their directory, so each directory is empty when removed.
   // FTW_PHYS removes symlinks themselves instead of following them. A failing remove stops the
   // walk.
   nftw(path_.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
}

std::string ReadFile(const std::string &path)
{
   std::ifstream in(path, std::ios::binary);
   std::ostringstream out;
   out << in.rdbuf();
   return out.str();
}

bool WriteFile(const std::string &path, const std::string &contents)
{
   std::ofstream out(path, std::ios::binary | std::ios::trunc);
   out << contents;
   // False if opening or writing failed.
   return static_cast<bool>(out);
}

} // namespace PevoTest
