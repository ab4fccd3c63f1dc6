#include "BaselineServer.h"
#include "BenchProcess.h"
#include "PevoProtocol.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace Bench
{

namespace
{

// The longest the child may live, should the benchmark be stopped in a way that skips Stop.
constexpr unsigned kLifetimeSeconds = 1800;
// The largest request payload of the protocol; anything longer is not read.
constexpr uint32_t kMaxRequestPayload = 96;

// Loops until exactly `length` bytes have arrived, and retries reads that a signal interrupted.
// End of stream or any other error gives false, so a client that hangs up mid-request is dropped
// without a reply.
bool ReadFully(int fd, uint8_t *data, size_t length)
{
   while (length > 0) {
      ssize_t got = read(fd, data, length);
      if (got < 0 && errno == EINTR) {
         continue;
      }
      if (got <= 0) {
         return false;
      }
      data += got;
      length -= static_cast<size_t>(got);
   }
   return true;
}

// Errors end the write silently. The child ignores SIGPIPE, so a peer that already closed shows up
// here as a failed write instead of killing the server.
void WriteFully(int fd, const uint8_t *data, size_t length)
{
   while (length > 0) {
      ssize_t sent = write(fd, data, length);
      if (sent < 0 && errno == EINTR) {
         continue;
      }
      if (sent <= 0) {
         return;
      }
      data += sent;
      length -= static_cast<size_t>(sent);
   }
}

// The peer and four ancestors, each "pid (comm) state ppid" from its stat file.
void AppendPeerWalk(pid_t pid, std::string &text)
{
   // Each round reads one stat file and moves on to its parent, giving at most five entries. The
   // walk stops early at pid 0, at an unreadable file, or at a line with fewer than four parsed
   // fields; anything appended before then is kept.
   for (int step = 0; step < 5 && pid > 0; step++) {
      char path[32], line[64];
      snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
      int fd = open(path, O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
         return;
      }
      ssize_t got = read(fd, line, sizeof line - 1);
      close(fd);
      if (got <= 0) {
         return;
      }
      line[got] = '\0';
      int statPid, parent;
      char command[64], state;
      if (sscanf(line, "%d %63s %c %d", &statPid, command, &state, &parent) < 4) {
         return;
      }
      text += ",Comm=";
      text += command;
      text += ",PPid=" + std::to_string(parent);
      pid = parent;
   }
}

void LogPeer(int fd, int logFd)
{
   struct ucred peer;
   socklen_t length = sizeof peer;
   // SO_PEERCRED gives the uid, gid and pid of the connecting process. When it fails, no log line
   // is written for this request.
   if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
      return;
   }
   std::string text = "Uid=" + std::to_string(peer.uid) + ",Gid=" + std::to_string(peer.gid) +
                      ",Pid=" + std::to_string(peer.pid);
   AppendPeerWalk(peer.pid, text);
   struct timeval now;
   gettimeofday(&now, nullptr);
   struct tm utc;
   gmtime_r(&now.tv_sec, &utc);
   char stamp[64];
   // strftime returns the number of characters it wrote, so the milliseconds go right after the
   // seconds; for example, tv_usec 123456 gives ".123Z".
   size_t used = strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
   snprintf(stamp + used, sizeof stamp - used, ".%03dZ In(05) ",
            static_cast<int>(now.tv_usec / 1000));
   std::string line = std::string(stamp) + "Client info " + text + "\n";
   WriteFully(logFd, reinterpret_cast<const uint8_t *>(line.data()), line.size());
}

// Never returns. The child ends only by a signal (SIGTERM from Stop, the parent-death SIGKILL or
// the alarm) or by _exit(1) when accept fails for a reason other than an interruption or an
// aborted connection. Connections are served one after another, so concurrent clients wait in the
// listen backlog.
[[noreturn]] void Serve(int listener, const std::vector<uint8_t> &status,
                        const std::vector<uint8_t> &list, int logFd)
{
   uint8_t header[PEVO_MSG_HEADER_LEN];
   uint8_t payload[kMaxRequestPayload];
   for (;;) {
      int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
         if (errno == EINTR || errno == ECONNABORTED) {
            continue;
         }
         _exit(1);
      }
      if (ReadFully(fd, header, sizeof header)) {
         PevoMsgHeader request = PevoDecodeHeader(header);
         // A declared payload longer than the buffer ends the connection unanswered instead of
         // reading past it. The log line is written after the full request is read and before the
         // reply, so its cost falls inside the client's timed exchange.
         if (request.length <= kMaxRequestPayload && ReadFully(fd, payload, request.length)) {
            if (logFd >= 0) {
               LogPeer(fd, logFd);
            }
            // Every request type other than a list request gets the status reply.
            const std::vector<uint8_t> &reply =
                request.type == PEVO_REQ_LIST_SERVICES ? list : status;
            WriteFully(fd, reply.data(), reply.size());
         }
      }
      close(fd);
   }
}

} // namespace

BaselineServer::~BaselineServer()
{
   Stop();
}

bool BaselineServer::Start(const std::string &socketPath, size_t listCount, BaselineWork work,
                           const std::string &logPath)
{
   struct sockaddr_un address;
   memset(&address, 0, sizeof address);
   address.sun_family = AF_UNIX;
   // Refuses to start while a child is alive. The path must also leave at least one zeroed byte at
   // the end of sun_path, which the memset supplied.
   if (pid_ > 0 || socketPath.size() >= sizeof address.sun_path) {
      return false;
   }
   memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
   // Removes a socket file left by an earlier run; otherwise bind would fail because the address
   // is in use.
   unlink(socketPath.c_str());
   int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
   if (listener < 0) {
      return false;
   }
   if (bind(listener, reinterpret_cast<struct sockaddr *>(&address), sizeof address) != 0 ||
       listen(listener, SOMAXCONN) != 0) {
      close(listener);
      return false;
   }
   // Set only after bind succeeds, so Stop unlinks only a file that this object bound.
   path_ = socketPath;

   // The replies have the daemon's lengths: empty health data, and names of the same width.
   PevoServiceStatus record;
   record.name = "svc0000";
   record.runState = 3;
   record.healthState = 4;
   record.runAsUser = "root";
   std::vector<uint8_t> status = PevoEncodeServiceStatusReply(record);
   PevoNameListReply names;
   for (size_t i = 0; i < listCount; i++) {
      names.names.push_back("svc" + std::to_string(i));
   }
   std::vector<uint8_t> list = PevoEncodeNameListReply(names);
   int logFd = -1;
   if (work == BaselineWork::PEER_LOG) {
      // O_TRUNC empties the log of an earlier run, and O_APPEND makes every write land at the end.
      logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
      if (logFd < 0) {
         close(listener);
         return false;
      }
   }

   // The child gets copies of status, list and both descriptors. Serve never returns, so
   // everything after this block runs only in the parent. If fork fails, pid_ becomes -1.
   pid_ = fork();
   if (pid_ == 0) {
      // The parent-death signal ends the child if the benchmark dies. Otherwise the alarm's
      // default action ends it after kLifetimeSeconds.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      signal(SIGPIPE, SIG_IGN);
      alarm(kLifetimeSeconds);
      Serve(listener, status, list, logFd);
   }
   // The parent closes its own copies, leaving the listener and log to the child. After a failed
   // fork, path_ is still set, so Stop or the destructor removes the bound file.
   close(listener);
   if (logFd >= 0) {
      close(logFd);
   }
   return pid_ > 0;
}

void BaselineServer::Stop()
{
   // The child installs no SIGTERM handler, so the default action ends it. WaitChild returns -1
   // when the child is still running after 5 s, and SIGKILL follows.
   if (pid_ > 0) {
      kill(pid_, SIGTERM);
      if (WaitChild(pid_, 5000) < 0) {
         kill(pid_, SIGKILL);
         WaitChild(pid_, 5000);
      }
      // Clearing the pid lets Start run again and makes a second Stop (for example, from the
      // destructor) do nothing.
      pid_ = -1;
   }
   if (!path_.empty()) {
      unlink(path_.c_str());
      path_.clear();
   }
}

} // namespace Bench
