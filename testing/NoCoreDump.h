// Stops the calling process from dumping core: for death tests and forked
// children, whose deliberate crashes must leave no core files behind.
#ifndef PEVO_TESTING_NOCOREDUMP_H
#define PEVO_TESTING_NOCOREDUMP_H

#include <sys/resource.h>

namespace PevoTest
{

inline void NoCoreDump()
{
   struct rlimit zero = {0, 0};
   setrlimit(RLIMIT_CORE, &zero);
}

} // namespace PevoTest

#endif
