// The fake HTTP receiver: one serving thread (AcceptLoop), each connection read and
// answered in turn.
#include "FakeHttpReceiver.h"
#include "AcceptLoop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace PevoTest
{

namespace
{

// A client that stalls mid-request is given up on after this long.
constexpr int kReadTimeoutMs = 5000;
// 1 << 20 is 1048576 bytes; once the buffered request passes that, ReadMore fails and the
// connection is dropped without an answer.
constexpr size_t kMaxRequestBytes = 1 << 20;

// Waits up to the timeout for data, then does one recv of at most 4096 bytes. It returns false on
// timeout, poll error, peer close, recv error or oversize.
bool ReadMore(int fd, std::string &data)
{
   struct pollfd p = {fd, POLLIN, 0};
   if (poll(&p, 1, kReadTimeoutMs) <= 0) {
      return false;
   }
   char buf[4096];
   ssize_t got = recv(fd, buf, sizeof buf, 0);
   if (got <= 0) {
      return false;
   }
   data.append(buf, static_cast<size_t>(got));
   return data.size() <= kMaxRequestBytes;
}

// Strips only spaces and tabs; a blank value becomes empty, and " text/plain " becomes
// "text/plain".
std::string Trim(const std::string &text)
{
   size_t first = text.find_first_not_of(" \t");
   size_t last = text.find_last_not_of(" \t");
   return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// The zeroed address leaves port 0, so the kernel picks a free loopback port, which getsockname
// then reads back.
int LoopbackSocket(int &port)
{
   int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
   if (fd < 0) {
      return -1;
   }
   struct sockaddr_in addr = {};
   addr.sin_family = AF_INET;
   addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
   socklen_t length = sizeof addr;
   if (bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) != 0 ||
       getsockname(fd, reinterpret_cast<struct sockaddr *>(&addr), &length) != 0) {
      close(fd);
      return -1;
   }
   port = ntohs(addr.sin_port);
   return fd;
}

} // namespace

// Case-insensitive, with every matching value returned in arrival order.
std::vector<std::string> FakeHttpReceiver::Request::Header(const std::string &name) const
{
   std::vector<std::string> values;
   for (const auto &header : headers) {
      if (strcasecmp(header.first.c_str(), name.c_str()) == 0) {
         values.push_back(header.second);
      }
   }
   return values;
}

FakeHttpReceiver::~FakeHttpReceiver()
{
   Stop();
}

bool FakeHttpReceiver::Start()
{
   int fd = LoopbackSocket(port_);
   if (fd < 0) {
      return false;
   }
   if (listen(fd, 16) != 0) {
      close(fd);
      return false;
   }
   return loop_.Start(fd, [this](int connection) {
      {
         std::lock_guard<std::mutex> lock(mutex_);
         // Counted before Answer runs, so connections that never yield a request are included.
         connections_++;
      }
      Answer(connection);
   });
}

void FakeHttpReceiver::Stop()
{
   loop_.Stop();
}

std::vector<FakeHttpReceiver::Request> FakeHttpReceiver::Requests() const
{
   std::lock_guard<std::mutex> lock(mutex_);
   return requests_;
}

size_t FakeHttpReceiver::Connections() const
{
   std::lock_guard<std::mutex> lock(mutex_);
   return connections_;
}

int FakeHttpReceiver::UnusedPort()
{
   int port = 0;
   // The socket is bound and closed at once, so no listener holds the returned port.
   int fd = LoopbackSocket(port);
   if (fd < 0) {
      return -1;
   }
   close(fd);
   return port;
}

void FakeHttpReceiver::Answer(int fd)
{
   std::string data;
   size_t headEnd;
   // Reads until the blank line that ends the head; body bytes that arrived with it stay in data
   // after the erase.
   while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
      if (!ReadMore(fd, data)) {
         return;
      }
   }
   Request request;
   std::string head = data.substr(0, headEnd);
   data.erase(0, headEnd + 4);

   size_t lineEnd = head.find("\r\n");
   std::string requestLine = head.substr(0, lineEnd);
   size_t space1 = requestLine.find(' ');
   // Exactly two spaces are needed: "POST /in HTTP/1.1" gives method POST and target /in, while a
   // line with fewer spaces is dropped unanswered.
   size_t space2 = requestLine.find(' ', space1 == std::string::npos ? 0 : space1 + 1);
   if (space1 == std::string::npos || space2 == std::string::npos) {
      return;
   }
   request.method = requestLine.substr(0, space1);
   request.target = requestLine.substr(space1 + 1, space2 - space1 - 1);
   // The first header starts after the request line; lines without a colon are skipped.
   while (lineEnd != std::string::npos) {
      size_t start = lineEnd + 2;
      lineEnd = head.find("\r\n", start);
      std::string line =
          head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
      size_t colon = line.find(':');
      if (colon != std::string::npos) {
         request.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
      }
   }

   size_t length = 0;
   std::vector<std::string> lengths = request.Header("Content-Length");
   if (!lengths.empty()) {
      // Only the first Content-Length counts; without one, or with text strtoul cannot read, the
      // body is empty.
      length = strtoul(lengths[0].c_str(), nullptr, 10);
   }
   std::vector<std::string> expect = request.Header("Expect");
   // The interim 100 Continue goes out before the body is read, because a client that asked for it
   // may hold the body back until then.
   if (!expect.empty() && strcasecmp(expect[0].c_str(), "100-continue") == 0 &&
       !SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n")) {
      return;
   }
   while (data.size() < length) {
      if (!ReadMore(fd, data)) {
         return;
      }
   }
   // Bytes beyond Content-Length are discarded.
   request.body = data.substr(0, length);
   {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
   }
   // status_ is read at answer time, so a test can change it between requests. Connection: close
   // agrees with the loop closing each connection after the handler.
   SendAll(fd, "HTTP/1.1 " + std::to_string(status_.load()) +
                   " Status\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

} // namespace PevoTest
