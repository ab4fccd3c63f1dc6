// Sets (or unsets) an environment variable for the life of the object and
// then puts back what was there, so that no test's setting reaches the next.
#ifndef PEVO_TESTING_SCOPEDENV_H
#define PEVO_TESTING_SCOPEDENV_H

#include <stdlib.h>
#include <string>

namespace PevoTest
{

class ScopedEnv
{
public:
   // A null value unsets the variable.
   ScopedEnv(const std::string &name, const char *value) : name_(name)
   {
      const char *old = getenv(name_.c_str());
      had_ = old != nullptr;
      old_ = had_ ? old : "";
      Set(value);
   }
   ~ScopedEnv() { Set(had_ ? old_.c_str() : nullptr); }
   ScopedEnv(const ScopedEnv &) = delete;
   ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
   void Set(const char *value)
   {
      if (value != nullptr) {
         setenv(name_.c_str(), value, 1);
      } else {
         unsetenv(name_.c_str());
      }
   }

   std::string name_;
   bool had_;
   std::string old_;
};

} // namespace PevoTest

#endif
