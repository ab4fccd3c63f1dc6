// The raw protocol client of the tests.
#include "RawPevoClient.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace PevoTest
{

RawPevoClient::~RawPevoClient()
{
   Disconnect();
}

bool RawPevoClient::Connect(const std::string &path)
{
   Disconnect();
   // Clears what an earlier connection received and its closed flag, so Received and Closed
   // describe only this connection.
   received_.clear();
   closed_ = false;
   struct sockaddr_un address;
   memset(&address, 0, sizeof address);
   address.sun_family = AF_UNIX;
   // A path of sun_path's full size or longer is refused, so the zeroed address always keeps a
   // terminating NUL.
   if (path.size() >= sizeof address.sun_path) {
      return false;
   }
   memcpy(address.sun_path, path.data(), path.size());
   fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
   if (fd_ < 0) {
      return false;
   }
   if (connect(fd_, reinterpret_cast<struct sockaddr *>(&address), sizeof address) != 0) {
      Disconnect();
      return false;
   }
   // Requests are small enough for the socket buffer, so writes never wait for the server.
   fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
   return true;
}

bool RawPevoClient::Send(const std::string &bytes)
{
   size_t done = 0;
   while (done < bytes.size()) {
      // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
      ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n < 0) {
         if (errno == EINTR) {
            continue;
         }
         if (errno == EAGAIN) {
            struct pollfd p = {fd_, POLLOUT, 0};
            // The socket is nonblocking, so a full buffer waits up to 100 ms for room and then
            // retries, with no overall deadline.
            poll(&p, 1, 100);
            continue;
         }
         return false;
      }
      done += static_cast<size_t>(n);
   }
   return true;
}

void RawPevoClient::Disconnect()
{
   if (fd_ >= 0) {
      close(fd_);
      fd_ = -1;
   }
}

bool RawPevoClient::Pump()
{
   while (fd_ >= 0 && !closed_) {
      char buffer[4096];
      ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n > 0) {
         received_.append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
         closed_ = true;
      } else if (errno == EAGAIN) {
         break;
      }
   }
   return closed_;
}

bool RawPevoClient::WaitForClose(std::chrono::milliseconds timeout)
{
   auto deadline = std::chrono::steady_clock::now() + timeout;
   while (!Pump()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || fd_ < 0) {
         return false;
      }
      struct pollfd p = {fd_, POLLIN, 0};
      // Waits at most 100 ms at a time before pumping again, and never past the deadline.
      poll(&p, 1, static_cast<int>(left.count() < 100 ? left.count() : 100));
   }
   return true;
}

namespace
{
// Bytes past the end read as 0, so a short reply fails the check that reads it.
uint64_t LittleEndianAt(const std::string &bytes, size_t offset, int width)
{
   uint64_t value = 0;
   for (int i = width - 1; i >= 0; i--) {
      size_t at = offset + static_cast<size_t>(i);
      // Builds the value from its highest byte down: bytes 0x22, 0x14, 0, 0 at offset 0 give
      // 0x1422.
      value = (value << 8) | (at < bytes.size() ? static_cast<uint8_t>(bytes[at]) : 0);
   }
   return value;
}
} // namespace

uint32_t U32At(const std::string &bytes, size_t offset)
{
   return static_cast<uint32_t>(LittleEndianAt(bytes, offset, 4));
}

uint64_t U64At(const std::string &bytes, size_t offset)
{
   return LittleEndianAt(bytes, offset, 8);
}

std::string FieldAt(const std::string &bytes, size_t offset, size_t width)
{
   if (offset >= bytes.size()) {
      return std::string();
   }
   std::string field = bytes.substr(offset, width);
   // substr cuts width to what remains, and the field ends at its first NUL, so "ab" followed by
   // NULs gives "ab".
   return field.substr(0, field.find('\0'));
}

} // namespace PevoTest
