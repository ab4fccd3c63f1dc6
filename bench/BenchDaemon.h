/*
 * BenchDaemon.h -- pevo-sandbox on a generated configuration, in a directory
 * of the benchmark's own:
 *   sandbox/  PEVO_SANDBOX_DIR (core_pattern, var/core, usr/bin/vesterm)
 *   config/   config.json, profiles.json, svcCfgfiles/ with the generated
 *             services, jarvoServerInstanceCfgfiles/
 *   data/     the socket pevoserver and the statistics
 *   work/     the working directory (pevo.log); tmp/ the daemon's TMPDIR
 * Each generated service "svcNNNN" runs /bin/sleep, bounded in time, so that
 * nothing outlives the benchmark for long even if the daemon were killed.
 * The daemon dies with the benchmark (PR_SET_PDEATHSIG).
 */
#ifndef PEVO_BENCH_BENCHDAEMON_H
#define PEVO_BENCH_BENCHDAEMON_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Bench
{

std::string ServiceName(size_t index); // "svc0000", "svc0001", ...

class BenchDaemon
{
public:
   BenchDaemon(const std::string &program, const std::string &root);
   ~BenchDaemon(); // kills the daemon if it still runs
   BenchDaemon(const BenchDaemon &) = delete;
   BenchDaemon &operator=(const BenchDaemon &) = delete;

   // Lays out the directories; false when that fails.
   bool Prepare();
   // Replaces the service files with `count` services of this startup type, all in "ALL".
   bool WriteServices(size_t count, const std::string &startupType);

   /*
    * Starts pevo-sandbox -c config -d data, plus `args`. StartNs() is the
    * monotonic time just before the fork.
    */
   bool Start(const std::vector<std::string> &args);
   // SIGTERM and wait for the shutdown; SIGKILL when it is not over in time.
   bool Stop(int64_t timeoutMs);

   pid_t Pid() const { return pid_; }
   int64_t StartNs() const { return startNs_; }
   std::string Socket() const { return root_ + "/data/pevoserver"; }
   std::string LogPath() const { return root_ + "/work/pevo.log"; }

private:
   std::string program_;
   std::string root_;
   pid_t pid_ = -1;
   int64_t startNs_ = 0;
};

} // namespace Bench

#endif
