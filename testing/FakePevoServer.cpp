// The fake protocol peer: one serving thread (AcceptLoop), each connection read and
// answered in turn.
#include "FakePevoServer.h"
#include "AcceptLoop.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace PevoTest
{

namespace
{

// A request payload larger than this is not read: tests that announce more want to see
// what the other side does with the header alone.
constexpr uint32_t MAX_READ_PAYLOAD = 1 << 20;
// A peer that stalls mid-request is given up on after this long.
constexpr int READ_TIMEOUT_MS = 10000;

// Reads up to n bytes; stops early at end of stream, an error or the timeout.
std::string ReadUpTo(int fd, size_t n)
{
   std::string data;
   char buf[4096];
   while (data.size() < n) {
      struct pollfd p = {fd, POLLIN, 0};
      // A zero return is the timeout and a negative one a poll error; both end the read with what
      // has been gathered, so each wait for data is bounded by READ_TIMEOUT_MS.
      if (poll(&p, 1, READ_TIMEOUT_MS) <= 0) {
         break;
      }
      ssize_t got = recv(fd, buf, std::min(sizeof buf, n - data.size()), 0);
      if (got <= 0) {
         break;
      }
      data.append(buf, static_cast<size_t>(got));
   }
   return data;
}

} // namespace

// Least significant byte first, cut to width bytes: LittleEndian(0x1422, 4) gives 0x22, 0x14, 0,
// 0.
std::string LittleEndian(uint64_t value, int width)
{
   std::string bytes;
   for (int i = 0; i < width; i++) {
      bytes.push_back(static_cast<char>(value >> (8 * i)));
   }
   return bytes;
}

// Cuts or NUL-pads text to exactly width bytes: Field("abc", 2) is "ab", and Field("a", 3) is "a"
// followed by two NULs.
std::string Field(const std::string &text, size_t width)
{
   std::string field = text.substr(0, width);
   field.resize(width, '\0');
   return field;
}

std::string PevoHeaderBytes(uint32_t type, uint32_t payloadLength)
{
   // The payload length is the fourth 4-byte field, at bytes 12 to 15, which is where ReadRequest
   // reads it back.
   return LittleEndian(0x1422, 4) + LittleEndian(1, 4) + LittleEndian(type, 4) +
          LittleEndian(payloadLength, 4);
}

FakePevoServer::~FakePevoServer()
{
   Stop();
}

bool FakePevoServer::Start(const std::string &path, Responder responder)
{
   struct sockaddr_un addr;
   if (path.size() > sizeof addr.sun_path) {
      return false;
   }
   memset(&addr, 0, sizeof addr);
   addr.sun_family = AF_UNIX;
   memcpy(addr.sun_path, path.data(), path.size());
   // The length counts only the path bytes, so a path that fills all of sun_path is bound without
   // a terminator.
   socklen_t addrLen = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + path.size());

   int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
   if (fd < 0) {
      return false;
   }
   if (bind(fd, reinterpret_cast<struct sockaddr *>(&addr), addrLen) != 0 || listen(fd, 16) != 0) {
      close(fd);
      return false;
   }
   // Stored before the loop starts, so the serving thread never sees an unset responder.
   responder_ = std::move(responder);
   return loop_.Start(fd, [this](int connection) { Serve(connection); });
}

void FakePevoServer::Stop()
{
   loop_.Stop();
}

void FakePevoServer::Serve(int fd)
{
   {
      // Counted before reading, so a test can see a connection that sends nothing; each change
      // wakes WaitForRequests.
      std::lock_guard<std::mutex> lock(mutex_);
      connections_++;
   }
   changed_.notify_all();
   std::string request = ReadRequest(fd);
   {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded even when short or empty, so each served connection adds exactly one entry.
      requests_.push_back(request);
   }
   changed_.notify_all();
   if (responder_) {
      responder_(fd, request);
   }
}

std::string FakePevoServer::ReadRequest(int fd)
{
   // Fewer than 16 bytes means the peer closed, failed or stalled before a whole header, and that
   // partial header is recorded as it is.
   std::string request = ReadUpTo(fd, 16);
   if (request.size() < 16) {
      return request;
   }
   uint32_t length = 0;
   // Assembles bytes 12 to 15 from the highest down: 0x10, 0, 0, 0 gives 16.
   for (int i = 3; i >= 0; i--) {
      length = length << 8 | static_cast<uint8_t>(request[12 + i]);
   }
   // A zero length has nothing to read, and a length over MAX_READ_PAYLOAD leaves the payload
   // unread so only the header is recorded.
   if (length > 0 && length <= MAX_READ_PAYLOAD) {
      request += ReadUpTo(fd, length);
   }
   return request;
}

std::vector<std::string> FakePevoServer::Requests() const
{
   std::lock_guard<std::mutex> lock(mutex_);
   return requests_;
}

size_t FakePevoServer::Connections() const
{
   std::lock_guard<std::mutex> lock(mutex_);
   return connections_;
}

bool FakePevoServer::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const
{
   std::unique_lock<std::mutex> lock(mutex_);
   // The predicate is checked before waiting, so requests already recorded count and spurious
   // wakeups are ignored; false means count was not reached in time.
   return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

FakePevoServer::Responder FakePevoServer::Reply(const std::string &bytes)
{
   // Keeps its own copy of bytes and ignores the request, so every connection gets the same reply.
   return [bytes](int fd, const std::string &) { WriteAll(fd, bytes); };
}

FakePevoServer::Responder FakePevoServer::CloseWithoutReply()
{
   return [](int, const std::string &) {};
}

bool FakePevoServer::WriteAll(int fd, const std::string &bytes)
{
   return SendAll(fd, bytes);
}

bool FakePevoServer::WaitForPeerClose(int fd, std::chrono::milliseconds timeout)
{
   auto deadline = std::chrono::steady_clock::now() + timeout;
   char buf[4096];
   for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
         return false;
      }
      struct pollfd p = {fd, POLLIN, 0};
      // A poll timeout or error goes back round to the deadline check, which ends the wait.
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
         continue;
      }
      ssize_t got = recv(fd, buf, sizeof buf, 0);
      // Whatever the peer still sends is discarded; end of stream or a hard error counts as
      // closed, while EINTR and EAGAIN keep waiting.
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
         return true;
      }
   }
}

} // namespace PevoTest
