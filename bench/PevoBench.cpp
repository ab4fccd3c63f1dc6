/*
 * pevo-bench -- what the daemon costs while it watches and how fast it answers.
 * It runs pevo-sandbox on generated configurations (10, 100 and 1,000 services)
 * in a temporary directory and prints one line per figure with its unit, then
 * each goal as a ratio of figures measured side by side in the same run (the
 * machine is shared and noisy, so no goal is an absolute time).
 *
 * The reference for the socket figures is BaselineServer, a minimal server that
 * answers the same requests with replies of the same length, and beside it the
 * same server doing the peer-credentials walk and log line that the daemon owes
 * every request. Requests to the servers alternate in blocks, so that a noisy
 * moment hurts all alike. With --cpu everything runs on one CPU: the figures
 * then measure work, without the wake-up of another (possibly idle) CPU in
 * every exchange. Exit status: 0 every goal met, 1 a goal missed, 2 a figure
 * could not be measured.
 */
#include "BaselineServer.h"
#include "BenchClient.h"
#include "BenchDaemon.h"
#include "BenchProcess.h"

#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace Bench;

struct Options {
   std::string binDir = PEVO_BENCH_BIN_DIR;
   size_t requests = 10000; // sequential requests per figure and server
   int startupRuns = 5;     // daemon starts per service count
   int programRuns = 200;   // runs of pevo-cli and /bin/true
   int idleSeconds = 10;    // the idle window
   bool keep = false;       // keep the temporary directory
   std::string only;        // one section: startup, requests, batch or idle
   int cpu = -1;            // the one CPU for everything, or -1 for the scheduler's choice
};

const size_t kServiceCounts[] = {10, 100, 1000};
// The batch start of 200 services, and a tenth and five times as many to show how it scales.
const size_t kBatchSizes[] = {20, 200, 1000};
constexpr int kConcurrentClients = 8;
constexpr size_t kConcurrentPerClient = 5000;
constexpr int64_t kMs = 1000000;
constexpr int64_t kSectionLimitNs = 120 * 1000 * kMs; // no request loop runs longer
constexpr int64_t kStartLimitMs = 30000;
constexpr int64_t kStopLimitMs = 60000;
constexpr size_t kWarmUp = 200; // requests to each server before the timed ones

// ---- Figures ----

struct Latency {
   size_t count = 0;
   double medianUs = 0;
   double p99Us = 0;
};

Latency Summarize(std::vector<int64_t> samples)
{
   Latency result;
   result.count = samples.size();
   if (samples.empty()) {
      return result;
   }
   std::sort(samples.begin(), samples.end());
   result.medianUs = samples[samples.size() / 2] / 1000.0;
   size_t p99 = (samples.size() * 99 + 99) / 100; // the ceiling of 0.99 n, 1-based
   result.p99Us = samples[std::min(samples.size(), p99) - 1] / 1000.0;
   return result;
}

double Median(std::vector<int64_t> samples)
{
   if (samples.empty()) {
      return 0;
   }
   std::sort(samples.begin(), samples.end());
   return static_cast<double>(samples[samples.size() / 2]);
}

class Report
{
public:
   void Figure(const std::string &name, const std::string &subject, double value, const char *unit)
   {
      printf("%-36s %-22s %12.2f %s\n", name.c_str(), subject.c_str(), value, unit);
      fflush(stdout);
   }
   void Note(const std::string &text)
   {
      printf("# %s\n", text.c_str());
      fflush(stdout);
   }
   // A figure that could not be measured; the run goes on and ends with status 2.
   void Failure(const std::string &text)
   {
      printf("FAILED %s\n", text.c_str());
      fflush(stdout);
      failed_ = true;
   }
   // A goal "value <= limit"; a value that is not a positive number was not measured.
   void Goal(const std::string &text, double value, double limit, const char *unit)
   {
      bool measured = std::isfinite(value) && value > 0;
      bool met = measured && value <= limit;
      char line[256];
      snprintf(line, sizeof line, "goal %-62s %8.2f %-3s (limit %.2f) %s", text.c_str(),
               measured ? value : 0.0, unit, limit,
               met ? "met" : (measured ? "MISSED" : "not measured"));
      goals_.push_back(line);
      missed_ = missed_ || !met;
      failed_ = failed_ || !measured;
   }
   int Finish()
   {
      printf("\n");
      for (const std::string &goal : goals_) {
         printf("%s\n", goal.c_str());
      }
      return failed_ ? 2 : (missed_ ? 1 : 0);
   }

private:
   std::vector<std::string> goals_;
   bool failed_ = false;
   bool missed_ = false;
};

// ---- The machine ----

std::string FirstLineWith(const std::string &path, const std::string &key)
{
   std::ifstream in(path);
   std::string line;
   while (std::getline(in, line)) {
      if (line.compare(0, key.size(), key) == 0) {
         return line;
      }
   }
   return std::string();
}

std::string LoadAverage()
{
   std::ifstream in("/proc/loadavg");
   std::string one, five, fifteen;
   in >> one >> five >> fifteen;
   return one + " " + five + " " + fifteen;
}

void DescribeMachine(Report &report)
{
   std::string model = FirstLineWith("/proc/cpuinfo", "model name");
   size_t colon = model.find(':');
   model = colon == std::string::npos ? "unknown CPU" : model.substr(colon + 2);
   struct utsname names;
   uname(&names);
   report.Note("machine: " + model + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) +
               " CPUs online, Linux " + names.release + ", load average " + LoadAverage());
}

// ---- Driving the daemon ----

// Waits until the daemon answers a list request with `count` names; false after the limit.
bool WaitUntilAnswering(BenchDaemon &daemon, size_t count, int64_t *connectedNs, int64_t *listedNs)
{
   Client client(daemon.Socket());
   std::vector<uint8_t> list = ListRequest();
   int64_t deadline = NowNs() + kStartLimitMs * kMs;
   while (NowNs() < deadline) {
      int64_t ns = 0;
      if (client.Exchange(list, &ns)) {
         if (connectedNs != nullptr) {
            *connectedNs = client.ConnectedAtNs() - daemon.StartNs();
         }
         if (listedNs != nullptr) {
            *listedNs = NowNs() - daemon.StartNs();
         }
         return IsListReply(client, count);
      }
      if (!client.ConnectFailed()) {
         return false;
      }
      SleepNs(100 * 1000);
   }
   return false;
}

bool StartDaemon(BenchDaemon &daemon, size_t count, const std::string &startupType,
                 const std::vector<std::string> &args, Report &report)
{
   if (!daemon.WriteServices(count, startupType) || !daemon.Start(args) ||
       !WaitUntilAnswering(daemon, count, nullptr, nullptr)) {
      report.Failure("pevo-sandbox with " + std::to_string(count) +
                     " services did not answer; with --keep, see " + daemon.LogPath());
      return false;
   }
   return true;
}

// One timed request whose reply passes `check`; false when it failed or did not pass.
bool Timed(Client &client, const std::vector<uint8_t> &request,
           const std::function<bool(const Client &)> &check, std::vector<int64_t> &samples)
{
   int64_t ns = 0;
   if (!client.Exchange(request, &ns) || !check(client)) {
      return false;
   }
   samples.push_back(ns);
   return true;
}

/*
 * `total` sequential requests to each server, the servers taking turns in
 * blocks of a fiftieth, after a short warm-up of each. `make(i)` gives the
 * i-th request and `check(client, i)` checks its reply. False when a request
 * fails.
 */
bool SideBySide(const std::vector<std::string> &sockets, size_t total,
                const std::function<const std::vector<uint8_t> &(size_t)> &make,
                const std::function<bool(const Client &, size_t)> &check,
                std::vector<std::vector<int64_t>> &samples)
{
   std::vector<Client> clients;
   for (const std::string &socket : sockets) {
      clients.emplace_back(socket);
   }
   samples.assign(sockets.size(), {});
   const size_t warmUp = std::min<size_t>(kWarmUp, total);
   const size_t block = std::max<size_t>(1, total / 50);
   int64_t deadline = NowNs() + kSectionLimitNs;
   std::vector<int64_t> ignored;
   for (size_t i = 0; i < warmUp; i++) {
      auto checkOne = [&](const Client &c) { return check(c, i); };
      for (Client &client : clients) {
         if (!Timed(client, make(i), checkOne, ignored)) {
            return false;
         }
      }
   }
   for (size_t done = 0; done < total && NowNs() < deadline; done += block) {
      for (size_t side = 0; side < clients.size(); side++) {
         for (size_t i = done; i < std::min(total, done + block); i++) {
            // Decoding a reply is not timed, so checking every one costs the figure nothing.
            auto checkOne = [&](const Client &c) { return check(c, i); };
            if (!Timed(clients[side], make(i), checkOne, samples[side])) {
               return false;
            }
         }
      }
   }
   return true;
}

/*
 * Status requests from `clients` threads at once, each at most `perClient`
 * requests and all within `limitNs`; the rate in requests per second, 0 when
 * a request failed.
 */
double ConcurrentRate(const std::string &socket, const std::vector<std::vector<uint8_t>> &requests,
                      int clients, size_t perClient, int64_t limitNs)
{
   std::atomic<size_t> done(0);
   std::atomic<bool> failed(false);
   int64_t start = NowNs();
   int64_t deadline = start + limitNs;
   std::vector<std::thread> threads;
   for (int t = 0; t < clients; t++) {
      threads.emplace_back([&, t]() {
         Client client(socket);
         for (size_t i = 0; i < perClient && !failed && NowNs() < deadline; i++) {
            int64_t ns = 0;
            const std::vector<uint8_t> &request = requests[(i * clients + t) % requests.size()];
            if (!client.Exchange(request, &ns) || client.ReplyHeader().type != PEVO_REPLY_SUCCESS) {
               failed = true;
               return;
            }
            done++;
         }
      });
   }
   for (std::thread &thread : threads) {
      thread.join();
   }
   double seconds = (NowNs() - start) / 1e9;
   return failed ? 0 : done / seconds;
}

/*
 * The median whole-process time of each program, in microseconds, the
 * programs taking turns run by run; empty when a run failed.
 */
std::vector<double> ProgramMediansUs(const std::vector<std::vector<std::string>> &programs,
                                     int runs)
{
   std::vector<std::vector<int64_t>> samples(programs.size());
   int64_t deadline = NowNs() + kSectionLimitNs;
   for (int i = 0; i < runs && NowNs() < deadline; i++) {
      for (size_t p = 0; p < programs.size(); p++) {
         int64_t ns = 0;
         if (RunTimed(programs[p], 10000, &ns) != 0) {
            return {};
         }
         samples[p].push_back(ns);
      }
   }
   std::vector<double> medians;
   for (const std::vector<int64_t> &runSamples : samples) {
      medians.push_back(Median(runSamples) / 1000.0);
   }
   return medians;
}

// ---- Sections ----

struct ScaleFigures {
   double startupMs[3] = {}; // exec to an answered list, median
   double rssKiB[3] = {};    // after start-up, median
   double statusUs[3] = {};  // status round-trip median
   double listUs[3] = {};    // list round-trip median
   double baseStatusUs = 0, baseStatusP99Us = 0, statusP99Us = 0;
   double baseListUs = 0;
};

void StartupAndMemory(const Options &options, const std::string &program, const std::string &root,
                      ScaleFigures &figures, Report &report)
{
   for (int c = 0; c < 3; c++) {
      size_t count = kServiceCounts[c];
      std::string subject = "services=" + std::to_string(count);
      BenchDaemon daemon(program, root + "/startup-" + std::to_string(count));
      if (!daemon.Prepare() || !daemon.WriteServices(count, "MANUAL")) {
         report.Failure("cannot lay out the configuration for " + subject);
         continue;
      }
      std::vector<int64_t> connected, listed, rss, hwm;
      for (int run = 0; run < options.startupRuns; run++) {
         int64_t connectedNs = 0, listedNs = 0;
         // The default start-up profile "ALL": its batch has no member, every service being MANUAL.
         if (!daemon.Start({}) || !WaitUntilAnswering(daemon, count, &connectedNs, &listedNs)) {
            report.Failure("start-up with " + subject + "; with --keep, see " + daemon.LogPath());
            daemon.Stop(kStopLimitMs);
            break;
         }
         Memory memory = ReadMemory(daemon.Pid());
         connected.push_back(connectedNs);
         listed.push_back(listedNs);
         rss.push_back(memory.rssKiB);
         hwm.push_back(memory.hwmKiB);
         daemon.Stop(kStopLimitMs);
      }
      if (listed.empty()) {
         continue;
      }
      figures.startupMs[c] = Median(listed) / kMs;
      figures.rssKiB[c] = Median(rss);
      report.Figure("startup.exec_to_connect", subject, Median(connected) / kMs, "ms (median)");
      report.Figure("startup.exec_to_list_answer", subject, figures.startupMs[c], "ms (median)");
      report.Figure("memory.vmrss", subject, Median(rss) / 1024.0, "MiB (after start-up)");
      report.Figure("memory.vmhwm", subject, Median(hwm) / 1024.0, "MiB (after start-up)");
   }
}

// The servers each request figure compares, in turn.
enum Side { DAEMON = 0, BASELINE = 1, PEER_LOG = 2 };
const char *const kSideNames[] = {nullptr, "baseline", "baseline+peer-log"};

// Median and 99th percentile of each side, and the daemon's CPU time and switches per request.
void ReportLatency(const std::string &figure, const std::string &subject,
                   const std::vector<std::vector<int64_t>> &samples, size_t warmUp,
                   const ProcessSample &before, const ProcessSample &after, Report &report,
                   Latency *daemonOut, Latency *baselineOut)
{
   for (size_t side = 0; side < samples.size(); side++) {
      Latency latency = Summarize(samples[side]);
      std::string who = side == DAEMON ? subject : kSideNames[side];
      report.Figure(figure + ".median", who, latency.medianUs, "us");
      report.Figure(figure + ".p99", who, latency.p99Us, "us");
      if (side == DAEMON) {
         *daemonOut = latency;
      } else if (side == BASELINE) {
         *baselineOut = latency;
      }
   }
   // The daemon does nothing else meanwhile, so its counters belong to these requests.
   double requests = static_cast<double>(samples[DAEMON].size() + warmUp);
   report.Figure(figure + ".daemon_cpu", subject, (after.runNs - before.runNs) / requests / 1000,
                 "us per request");
   report.Figure(figure + ".daemon_switches", subject,
                 (after.switches - before.switches) / requests, "per request");
}

void Requests(const Options &options, const std::string &program, const std::string &root,
              ScaleFigures &figures, Report &report)
{
   for (int c = 0; c < 3; c++) {
      size_t count = kServiceCounts[c];
      std::string subject = "services=" + std::to_string(count);
      std::string tag = std::to_string(count);
      BenchDaemon daemon(program, root + "/requests-" + tag);
      BaselineServer baseline, peerLog;
      std::vector<std::string> sockets = {daemon.Socket(), root + "/baseline-" + tag,
                                          root + "/peerlog-" + tag};
      if (!daemon.Prepare() || !StartDaemon(daemon, count, "MANUAL", {}, report)) {
         continue;
      }
      if (!baseline.Start(sockets[BASELINE], count) ||
          !peerLog.Start(sockets[PEER_LOG], count, BaselineWork::PEER_LOG,
                         root + "/peerlog-" + tag + ".log")) {
         report.Failure("the baseline servers did not start");
         return;
      }

      const size_t warmUp = std::min(kWarmUp, options.requests);
      std::vector<std::vector<uint8_t>> statusRequests;
      std::vector<std::string> names;
      for (size_t i = 0; i < count; i++) {
         names.push_back(ServiceName(i));
         statusRequests.push_back(StatusRequest(names.back()));
      }
      // Every status request names the next service; the baselines answer any name.
      std::vector<std::vector<int64_t>> samples;
      ProcessSample before = SampleProcess(daemon.Pid());
      bool ok = SideBySide(
          sockets, options.requests,
          [&](size_t i) -> const std::vector<uint8_t> & { return statusRequests[i % count]; },
          [&](const Client &client, size_t) {
             // 152 bytes in all: empty health data on every side.
             return client.ReplyHeader().type == PEVO_REPLY_SUCCESS &&
                    client.ReplyPayload().size() == PEVO_SERVICE_STATUS_FIXED_LEN;
          },
          samples);
      ProcessSample after = SampleProcess(daemon.Pid());
      if (!ok) {
         report.Failure("a status request failed with " + subject);
      } else {
         Latency d, b;
         ReportLatency("rtt.status", subject, samples, warmUp, before, after, report, &d, &b);
         report.Note(std::to_string(d.count) + " sequential requests to each server");
         figures.statusUs[c] = d.medianUs;
         if (c == 2) {
            figures.baseStatusUs = b.medianUs;
            figures.baseStatusP99Us = b.p99Us;
            figures.statusP99Us = d.p99Us;
         }
      }
      // A full check of the record, once, outside any timing.
      Client check(daemon.Socket());
      int64_t ns = 0;
      if (!check.Exchange(statusRequests[count / 2], &ns) ||
          !IsStatusReply(check, names[count / 2])) {
         report.Failure("the status reply with " + subject + " does not decode");
      }

      std::vector<uint8_t> list = ListRequest();
      size_t listLength = PEVO_NAME_LIST_REPLY_FIXED_LEN + PEVO_NAME_LEN * count;
      before = SampleProcess(daemon.Pid());
      ok = SideBySide(
          sockets, options.requests, [&](size_t) -> const std::vector<uint8_t> & { return list; },
          [&](const Client &client, size_t) {
             return client.ReplyHeader().type == PEVO_REPLY_SUCCESS &&
                    client.ReplyPayload().size() == listLength;
          },
          samples);
      after = SampleProcess(daemon.Pid());
      if (!ok) {
         report.Failure("a list request failed with " + subject);
      } else {
         Latency d, b;
         ReportLatency("rtt.list", subject, samples, warmUp, before, after, report, &d, &b);
         figures.listUs[c] = d.medianUs;
         if (c == 2) {
            figures.baseListUs = b.medianUs;
         }
      }
      if (!check.Exchange(list, &ns) || !IsListReply(check, count)) {
         report.Failure("the list reply with " + subject + " does not decode");
      }
      Memory memory = ReadMemory(daemon.Pid());
      report.Figure("memory.vmrss", subject + " after", memory.rssKiB / 1024.0,
                    "MiB (after the requests)");
      report.Figure("memory.vmhwm", subject + " after", memory.hwmKiB / 1024.0,
                    "MiB (after the requests)");

      if (c == 2) {
         int64_t limit = 30 * 1000 * kMs;
         for (int side = DAEMON; side <= BASELINE; side++) {
            double rate = ConcurrentRate(sockets[side], statusRequests, kConcurrentClients,
                                         kConcurrentPerClient, limit);
            if (rate == 0) {
               report.Failure("concurrent status requests failed");
            } else {
               report.Figure("throughput.status.8_clients",
                             side == DAEMON ? subject : kSideNames[side], rate, "requests/s");
            }
         }

         std::string cli = options.binDir + "/pevo-cli";
         std::vector<double> medians =
             ProgramMediansUs({{"/bin/true"},
                               {cli, "-c", daemon.Socket(), "-s", names[count / 2]},
                               {cli, "-c", daemon.Socket(), "-l"}},
                              options.programRuns);
         if (medians.empty()) {
            report.Failure("a run of pevo-cli or /bin/true failed");
         } else {
            report.Figure("process.bin_true", "/bin/true", medians[0], "us (median)");
            report.Figure("process.pevo-cli_s", subject, medians[1], "us (median, pevo-cli -s)");
            report.Figure("process.pevo-cli_l", subject, medians[2], "us (median, pevo-cli -l)");
            report.Goal("pevo-cli -s / (/bin/true + one status round trip)",
                        medians[1] / (medians[0] + figures.statusUs[c]), 1.5, "x");
         }
      }
      peerLog.Stop();
      baseline.Stop();
      daemon.Stop(kStopLimitMs);
   }
}

struct BatchFigures {
   double cpuUsPerService = 0;
};

/*
 * A batch start of `count` independent AUTOMATIC services: wall time from the
 * request to its reply, and the daemon's own CPU time in between (its
 * children's time is theirs).
 */
BatchFigures BatchStart(const std::string &program, const std::string &root, size_t count,
                        Report &report)
{
   BatchFigures figures;
   std::string subject = "services=" + std::to_string(count);
   BenchDaemon daemon(program, root + "/batch-" + std::to_string(count));
   // "NONE" names no profile: nothing starts until the benchmark asks.
   if (!daemon.Prepare() || !StartDaemon(daemon, count, "AUTOMATIC", {"-s", "NONE"}, report)) {
      return figures;
   }
   Client client(daemon.Socket());
   ProcessSample before = SampleProcess(daemon.Pid());
   int64_t ns = 0;
   bool ok = client.Exchange(BatchStartRequest("ALL"), &ns) && IsSuccessReply(client);
   ProcessSample after = SampleProcess(daemon.Pid());
   if (!ok || !before.ok || !after.ok) {
      report.Failure("the batch start of " + subject + " failed; with --keep, see " +
                     daemon.LogPath());
   } else {
      double cpuMs = (after.runNs - before.runNs) / 1e6;
      figures.cpuUsPerService = cpuMs * 1000 / count;
      report.Figure("batch_start.wall", subject, ns / 1e6, "ms (request to reply)");
      report.Figure("batch_start.daemon_cpu", subject, cpuMs, "ms");
      report.Figure("batch_start.daemon_cpu_per_service", subject, figures.cpuUsPerService, "us");
      // Clock ticks: coarse, but they tell the kernel's share (fork, exec set-up) from ours.
      double tickMs = 1000.0 / sysconf(_SC_CLK_TCK);
      report.Figure("batch_start.daemon_user", subject,
                    (after.userTicks - before.userTicks) * tickMs, "ms (utime)");
      report.Figure("batch_start.daemon_system", subject,
                    (after.systemTicks - before.systemTicks) * tickMs, "ms (stime)");
   }
   daemon.Stop(kStopLimitMs);
   return figures;
}

void Idle(const Options &options, const std::string &program, const std::string &root,
          Report &report)
{
   const size_t count = 100;
   std::string subject = "services=100 started";
   BenchDaemon daemon(program, root + "/idle");
   if (!daemon.Prepare() || !StartDaemon(daemon, count, "AUTOMATIC", {"-s", "NONE"}, report)) {
      return;
   }
   Client client(daemon.Socket());
   int64_t ns = 0;
   if (!client.Exchange(BatchStartRequest("ALL"), &ns) || !IsSuccessReply(client)) {
      report.Failure("the 100 services of the idle figure did not start");
      daemon.Stop(kStopLimitMs);
      return;
   }
   // Lets the start's own aftermath (its last timers and log lines) pass first.
   SleepNs(2000 * kMs);
   ProcessSample before = SampleProcess(daemon.Pid());
   int64_t start = NowNs();
   SleepNs(options.idleSeconds * 1000 * kMs);
   ProcessSample after = SampleProcess(daemon.Pid());
   double seconds = (NowNs() - start) / 1e9;
   if (!before.ok || !after.ok) {
      report.Failure("cannot read the daemon's counters in /proc");
   } else {
      double wakeups = (after.slices - before.slices) / seconds;
      report.Figure("idle.cpu", subject, 100.0 * (after.runNs - before.runNs) / 1e9 / seconds,
                    "% of one CPU");
      report.Figure("idle.cpu_ticks", subject,
                    static_cast<double>(after.userTicks + after.systemTicks - before.userTicks -
                                        before.systemTicks),
                    "clock ticks (utime+stime)");
      report.Figure("idle.wakeups", subject, wakeups, "per second (schedstat, all threads)");
      report.Figure("idle.context_switches", subject, (after.switches - before.switches) / seconds,
                    "per second");
      report.Figure("idle.threads", subject, after.threads, "threads");
      // The loop wakes once a second at most from its own wait cap; timers come on top.
      report.Goal("idle wake-ups per second (1 s loop wait; timers in minutes)", wakeups, 1.5,
                  "/s");
   }
   daemon.Stop(kStopLimitMs);
}

bool ParseOptions(int argc, char **argv, Options &options)
{
   for (int i = 1; i < argc; i++) {
      std::string arg = argv[i];
      if (arg == "--bin" && i + 1 < argc) {
         options.binDir = argv[++i];
      } else if (arg == "--quick") {
         options.requests = 2000;
         options.startupRuns = 2;
         options.programRuns = 30;
         options.idleSeconds = 3;
      } else if (arg == "--requests" && i + 1 < argc) {
         options.requests = std::max(1L, strtol(argv[++i], nullptr, 10));
      } else if (arg == "--keep") {
         options.keep = true;
      } else if (arg == "--only" && i + 1 < argc) {
         options.only = argv[++i];
      } else if (arg == "--cpu" && i + 1 < argc) {
         options.cpu = static_cast<int>(strtol(argv[++i], nullptr, 10));
      } else {
         fprintf(stderr,
                 "Usage: %s [--bin <dir>] [--quick] [--requests <n>] [--keep] [--only <section>]\n"
                 "          [--cpu <n>]\n"
                 "  --bin <dir>     where pevo-sandbox and pevo-cli are (default %s)\n"
                 "  --quick         fewer repetitions, for a first look (not for the figures)\n"
                 "  --requests <n>  sequential requests per round-trip figure (default 10000)\n"
                 "  --keep          keep the temporary directory with the daemons' logs\n"
                 "  --only <name>   run one section: startup, requests, batch or idle\n"
                 "  --cpu <n>       run the benchmark and all it starts on CPU n only\n",
                 argv[0], PEVO_BENCH_BIN_DIR);
         return false;
      }
   }
   return true;
}

} // namespace

int main(int argc, char **argv)
{
   Options options;
   if (!ParseOptions(argc, argv, options)) {
      return 2;
   }
   // The daemon starts in a directory of its own: its path must not depend on ours.
   char *absolute = realpath(options.binDir.c_str(), nullptr);
   if (absolute != nullptr) {
      options.binDir = absolute;
      free(absolute);
   }
   std::string program = options.binDir + "/pevo-sandbox";
   if (access(program.c_str(), X_OK) != 0 ||
       access((options.binDir + "/pevo-cli").c_str(), X_OK) != 0) {
      fprintf(stderr, "pevo-sandbox and pevo-cli not found in %s\n", options.binDir.c_str());
      return 2;
   }
   std::string root = MakeTempRoot();
   if (root.empty()) {
      fprintf(stderr, "cannot create a temporary directory\n");
      return 2;
   }
   Report report;
   DescribeMachine(report);
   if (options.cpu >= 0) {
      // Inherited by every process started from here on: servers, clients and services.
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(options.cpu, &one);
      if (sched_setaffinity(0, sizeof one, &one) != 0) {
         fprintf(stderr, "cannot run on CPU %d\n", options.cpu);
         RemoveTree(root);
         return 2;
      }
      report.Note("everything runs on CPU " + std::to_string(options.cpu));
   }
   report.Note("binaries: " + options.binDir + ", work directory: " + root);

   ScaleFigures scale;
   BatchFigures batches[3];
   auto wanted = [&](const char *section) {
      return options.only.empty() || options.only == section;
   };
   if (wanted("startup")) {
      StartupAndMemory(options, program, root, scale, report);
   }
   if (wanted("requests")) {
      Requests(options, program, root, scale, report);
   }
   if (wanted("batch")) {
      for (int b = 0; b < 3; b++) {
         batches[b] = BatchStart(program, root, kBatchSizes[b], report);
      }
   }
   if (wanted("idle")) {
      Idle(options, program, root, report);
   }
   report.Note("load average at the end " + LoadAverage());

   if (wanted("requests")) {
      report.Goal("status median, 1000 services / baseline", scale.statusUs[2] / scale.baseStatusUs,
                  3, "x");
      report.Goal("status p99, 1000 services / baseline", scale.statusP99Us / scale.baseStatusP99Us,
                  4, "x");
      report.Goal("list median, 1000 services / baseline (same reply size)",
                  scale.listUs[2] / scale.baseListUs, 4, "x");
      report.Goal("status median, 1000 / 10 services (no walk per request)",
                  scale.statusUs[2] / scale.statusUs[0], 1.5, "x");
   }
   if (wanted("startup")) {
      report.Goal("start-up to answered list, 1000 / 10 services",
                  scale.startupMs[2] / scale.startupMs[0], 10, "x");
      report.Goal("VmRSS with 1000 services (MiB, well under 32)", scale.rssKiB[2] / 1024.0, 16,
                  "MiB");
      // Linear: the memory per service added past 100 is no more than below 100 (noise aside).
      double lowSlope = std::max((scale.rssKiB[1] - scale.rssKiB[0]) / 90.0, 4.0);
      double highSlope = std::max((scale.rssKiB[2] - scale.rssKiB[1]) / 900.0, 0.01);
      report.Goal("VmRSS per service 100..1000 / per service 10..100 (floor 4 KiB)",
                  highSlope / lowSlope, 2, "x");
   }
   if (wanted("batch")) {
      report.Goal("batch daemon CPU per service, 200 / 20 services",
                  batches[1].cpuUsPerService / batches[0].cpuUsPerService, 2, "x");
      report.Goal("batch daemon CPU per service, 1000 / 200 services",
                  batches[2].cpuUsPerService / batches[1].cpuUsPerService, 2, "x");
   }

   int status = report.Finish();
   if (options.keep) {
      printf("# kept %s\n", root.c_str());
   } else {
      RemoveTree(root);
   }
   return status;
}
