// Runs part of a test in a child process of its own. RunInChild starts the
// test program afresh on the current test only, for module state that is
// decided once per process (the codeset, the encoding cache, initialisation)
// and for calls that change the calling thread's credentials: the state is new
// even when earlier tests of the same program already decided it. RunForked
// forks this process as it is, for a second process acting on what the test
// set up. The child reports problems as text, since its own gtest failures
// would be lost.
#ifndef PEVO_TESTING_FORKEDCHILD_H
#define PEVO_TESTING_FORKEDCHILD_H

#include <functional>
#include <sstream>
#include <string>

namespace PevoTest
{

// Runs body in a fresh child without core dumps; returns what it reported,
// plus a line when it did not exit normally. "" means all went well.
std::string RunInChild(const std::function<std::string()> &body);

// Runs body in a plain fork of this process instead: the child shares what
// the test has set up (paths, fixtures, module state), for bodies that must
// act as another process on the same things. Returns as RunInChild does.
std::string RunForked(const std::function<std::string()> &body);
// The same, but the child keeps this process's core limit, for a body that
// sets the limit itself.
std::string RunForkedKeepingCoreLimit(const std::function<std::string()> &body);

// Collects the mismatches of one child run.
class Report
{
public:
   template <typename A, typename B>
   void Equal(const std::string &what, const A &expected, const B &actual)
   {
      if (!(expected == actual)) {
         std::ostringstream line;
         line << what << ": expected " << expected << ", got " << actual << "\n";
         text_ += line.str();
      }
   }
   void True(const std::string &what, bool condition)
   {
      if (!condition) {
         text_ += what + ": not true\n";
      }
   }
   const std::string &text() const { return text_; }

private:
   std::string text_;
};

} // namespace PevoTest

#endif
