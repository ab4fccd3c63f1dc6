/*
 * BaselineServer.h -- the floor the daemon is measured against: a minimal
 * unix-socket server in a child process that, on each fresh connection, reads
 * a 16-byte header and its payload and answers with a fixed reply of the
 * daemon's size (a 152-byte status reply, or a list reply of the same length
 * as the daemon's for its services), then closes. It looks nothing up and logs
 * nothing: the difference to the daemon is the daemon's own cost.
 *
 * With PEER_LOG it also does the one piece of work every request of the
 * daemon must do whatever its type: read the peer's credentials and the
 * stat lines of the peer and four ancestors from /proc, and append a log
 * line naming them. That variant shows how much of the daemon's time that
 * work is, measured side by side.
 */
#ifndef PEVO_BENCH_BASELINESERVER_H
#define PEVO_BENCH_BASELINESERVER_H

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace Bench
{

enum class BaselineWork { NONE, PEER_LOG };

class BaselineServer
{
public:
   BaselineServer() = default;
   ~BaselineServer(); // Stop()
   BaselineServer(const BaselineServer &) = delete;
   BaselineServer &operator=(const BaselineServer &) = delete;

   /*
    * Listens at the path and forks the server; list requests get `listCount`
    * names. PEER_LOG appends its lines to logPath.
    */
   bool Start(const std::string &socketPath, size_t listCount,
              BaselineWork work = BaselineWork::NONE, const std::string &logPath = "");
   void Stop();
   pid_t Pid() const { return pid_; }

private:
   pid_t pid_ = -1;
   std::string path_;
};

} // namespace Bench

#endif
