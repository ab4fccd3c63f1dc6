// A matcher for texts such as a death test's standard error: the given parts
// all occur, each after the end of the one before.
#ifndef PEVO_TESTING_CONTAINSINORDER_H
#define PEVO_TESTING_CONTAINSINORDER_H

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace PevoTest
{

MATCHER_P(ContainsInOrder, parts, "contains, in this order, the given parts")
{
   size_t pos = 0;
   for (const std::string &part : parts) {
      size_t found = arg.find(part, pos);
      if (found == std::string::npos) {
         *result_listener << "lacks \"" << part << "\" after offset " << pos;
         return false;
      }
      pos = found + part.size();
   }
   return true;
}

} // namespace PevoTest

#endif
