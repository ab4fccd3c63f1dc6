// A temporary directory for one test, removed with everything in it when the
// object goes. Tests never touch anything outside such a directory.
#ifndef PEVO_TESTING_TEMPDIR_H
#define PEVO_TESTING_TEMPDIR_H

#include <string>

namespace PevoTest {

class TempDir {
public:
   TempDir();
   ~TempDir();
   TempDir(const TempDir &) = delete;
   TempDir &operator=(const TempDir &) = delete;

   const std::string &path() const { return path_; }
   std::string File(const std::string &name) const { return path_ + "/" + name; }

private:
   std::string path_;
};

// Whole contents of a file, or "" when it cannot be read.
std::string ReadFile(const std::string &path);
// Writes (replacing) a file; returns false on failure.
bool WriteFile(const std::string &path, const std::string &contents);

} // namespace PevoTest

#endif
