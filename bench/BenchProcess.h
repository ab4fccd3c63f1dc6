/*
 * BenchProcess.h -- the clock, the figures the benchmark reads about a process
 * from /proc, and the timed run of a short program. The benchmark reads and
 * signals only processes it started itself.
 */
#ifndef PEVO_BENCH_BENCHPROCESS_H
#define PEVO_BENCH_BENCHPROCESS_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Bench
{

int64_t NowNs(); // the monotonic clock
void SleepNs(int64_t ns);

// Counters summed over every thread of a process.
struct ProcessSample {
   bool ok = false;
   int64_t runNs = 0;       // CPU time, from each thread's schedstat
   int64_t slices = 0;      // times a thread was put on a CPU (schedstat): wake-ups and preemptions
   int64_t switches = 0;    // voluntary and involuntary context switches
   int64_t userTicks = 0;   // utime of /proc/<pid>/stat, clock ticks
   int64_t systemTicks = 0; // stime
   int threads = 0;
};
ProcessSample SampleProcess(pid_t pid);

struct Memory {
   bool ok = false;
   int64_t rssKiB = 0; // VmRSS
   int64_t hwmKiB = 0; // VmHWM
};
Memory ReadMemory(pid_t pid);

/*
 * Runs argv (argv[0] a path) with standard input, output and error on
 * /dev/null and waits for it, at most timeoutMs; a late program is killed.
 * Returns its exit status (-1 when it did not exit by itself) and the time
 * from just before the spawn to its exit in *ns.
 */
int RunTimed(const std::vector<std::string> &argv, int64_t timeoutMs, int64_t *ns);

// Waits for the child to end, at most timeoutMs; its exit status, or -1 (still running).
int WaitChild(pid_t pid, int64_t timeoutMs);

// Creates a fresh directory for the run; RemoveTree deletes it again, without following links.
std::string MakeTempRoot();
void RemoveTree(const std::string &path);
bool WriteFile(const std::string &path, const std::string &content);
bool MakeDirs(const std::string &path);

} // namespace Bench

#endif
