// Runs the real pevo-cli program for a test, as an operator's shell would: chosen
// arguments, working directory and KORVEL_DATA_DIR, with its standard output and error
// captured and its exit status collected.
#ifndef PEVO_CLI_TESTS_CLIPROCESS_H
#define PEVO_CLI_TESTS_CLIPROCESS_H

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace PevoTest
{

struct CliEnv {
   bool setDataDir = false; // KORVEL_DATA_DIR is removed from the environment otherwise
   std::string dataDir;
   std::string cwd; // empty: the test's own
};

struct CliResult {
   int status = -1; // exit status; 128 + signal when killed; -1 when it had to be stopped
   std::string out;
   std::string err;
};

class CliProcess
{
public:
   // Starts pevo-cli with argv[0] "pevo-cli" and the given arguments.
   CliProcess(const std::vector<std::string> &args, const CliEnv &env = {});
   ~CliProcess(); // kills the program if it is still running
   CliProcess(const CliProcess &) = delete;
   CliProcess &operator=(const CliProcess &) = delete;

   void Signal(int sig);
   // Reads standard output until it contains `text`; false on timeout or end of output.
   bool ReadOutputUntil(const std::string &text, std::chrono::milliseconds timeout);
   // Collects the rest of both outputs and the exit status. A program still running after
   // the timeout is killed and reported with status -1.
   CliResult Wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));

private:
   pid_t pid_ = -1;
   int outFd_ = -1;
   int errFd_ = -1;
   CliResult result_;
};

CliResult RunCli(const std::vector<std::string> &args, const CliEnv &env = {});

} // namespace PevoTest

#endif
