/*
 * SandboxDaemon.h -- runs build/bin/pevo-sandbox as a child process in a
 * temporary directory of its own, the way integration tests drive the daemon:
 * lay out its directories, start it with chosen options and environment,
 * signal it (and only it), and read what an operator would see: pevo.log,
 * standard output and error, files in the sandbox and the exit status.
 *
 * Layout under Root():
 *   sandbox/  PEVO_SANDBOX_DIR: proc/sys/kernel/core_pattern holding "core",
 *             var/core, and usr/bin/vesterm, a script that exits 0
 *   config/   config.json "{}", profiles.json "{}", svcCfgfiles/,
 *             jarvoServerInstanceCfgfiles/
 *   data/     empty
 *   work/     the daemon's working directory, where pevo.log is written
 *   tmp/      the daemon's TMPDIR
 * The daemon gets the test's environment without any KORVEL_* variable, plus
 * what SetEnv adds. It dies with the test process (PR_SET_PDEATHSIG).
 */
#ifndef PEVO_TESTING_SANDBOXDAEMON_H
#define PEVO_TESTING_SANDBOXDAEMON_H

#include "JsonQuote.h"
#include "TempDir.h"

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace PevoTest
{

class SandboxDaemon
{
public:
   SandboxDaemon();
   ~SandboxDaemon(); // kills the daemon if it still runs
   SandboxDaemon(const SandboxDaemon &) = delete;
   SandboxDaemon &operator=(const SandboxDaemon &) = delete;

   const std::string &Root() const { return dir_.path(); }
   std::string SandboxDir() const { return Root() + "/sandbox"; }
   std::string ConfigDir() const { return Root() + "/config"; }
   std::string DataDir() const { return Root() + "/data"; }
   std::string WorkDir() const { return Root() + "/work"; }
   // A machine path as the sandboxed daemon uses it: "/var/core" is SandboxDir() + "/var/core".
   std::string SandboxPath(const std::string &absolutePath) const;

   // Creates dir (and its parents) as a configuration directory holding this config.json.
   static bool MakeConfigDir(const std::string &dir, const std::string &configJson = "{}");
   bool WriteConfig(const std::string &configJson); // ConfigDir()/config.json
   // An executable /bin/sh script at a machine path inside the sandbox.
   bool InstallScript(const std::string &absolutePath, const std::string &body);

   // Variables for the next Start, on top of the cleaned environment.
   void SetEnv(const std::string &name, const std::string &value) { env_[name] = value; }

   // Starts pevo-sandbox (argv[0] "pevo-sandbox") with exactly these arguments.
   void Start(const std::vector<std::string> &args);
   // Starts it with -c ConfigDir() -d DataDir().
   void Start();
   pid_t Pid() const { return pid_; }
   bool Signal(int signal);

   /*
    * Waits until the file holds text at least count times. False when the
    * time runs out, or when the daemon has ended and the file does not hold it.
    */
   bool WaitForText(const std::string &path, const std::string &text, int count = 1,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30));
   bool WaitForLog(const std::string &text, int count = 1,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30))
   {
      return WaitForText(LogPath(), text, count, timeout);
   }
   // The daemon has entered its main loop: signals are handled from here on.
   bool WaitUntilRunning() { return WaitForLog("Pevo service is running in "); }

   std::string LogPath() const { return WorkDir() + "/pevo.log"; }
   std::string Log() const;
   std::string Stdout() const;
   std::string Stderr() const;

   /*
    * The exit status; 128 + the signal when a signal ended it; -1 when it
    * still ran after the timeout (it is then killed).
    */
   int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));
   // SIGTERM, then Wait.
   int Stop();

private:
   bool Reap(bool block); // true once the exit status is known

   TempDir dir_;
   std::map<std::string, std::string> env_;
   pid_t pid_ = -1;
   bool exited_ = false;
   int status_ = -1;
};

} // namespace PevoTest

#endif
