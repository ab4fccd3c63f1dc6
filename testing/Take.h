// Takes a heap string the library handed over: returns its text ("(null)" for
// a null pointer) and frees it, so that a test can compare and forget it.
#ifndef PEVO_TESTING_TAKE_H
#define PEVO_TESTING_TAKE_H

#include <stdlib.h>
#include <string>

namespace PevoTest
{

inline std::string Take(char *s)
{
   std::string text = s != nullptr ? s : "(null)";
   free(s);
   return text;
}

} // namespace PevoTest

#endif
