// A minimal HTTP/1.1 server for tests that post to a local receiver. It listens on
// 127.0.0.1 on a port the kernel picks, reads one request per connection (the head, then a
// Content-Length body, answering "Expect: 100-continue"), records it and answers with the
// status the test chose and an empty body. Every read is bounded in time, so a client that
// stalls cannot hold a test up.
#ifndef PEVO_TESTING_FAKEHTTPRECEIVER_H
#define PEVO_TESTING_FAKEHTTPRECEIVER_H

#include "AcceptLoop.h"

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace PevoTest
{

class FakeHttpReceiver
{
public:
   struct Request {
      std::string method;
      std::string target;                                       // path and query, as sent
      std::vector<std::pair<std::string, std::string>> headers; // in order, values trimmed
      std::string body;
      // Values of every header with that name (compared without case), in order.
      std::vector<std::string> Header(const std::string &name) const;
   };

   FakeHttpReceiver() = default;
   ~FakeHttpReceiver(); // Stop()
   FakeHttpReceiver(const FakeHttpReceiver &) = delete;
   FakeHttpReceiver &operator=(const FakeHttpReceiver &) = delete;

   bool Start(); // false when no loopback socket could be set up
   void Stop();  // stops accepting and joins the thread
   int port() const { return port_; }

   void SetStatus(int status) { status_ = status; } // 200 unless set
   std::vector<Request> Requests() const;           // complete requests, in order
   size_t Connections() const;

   // A loopback port on which nothing listens (it was free a moment ago).
   static int UnusedPort();

private:
   void Answer(int fd);

   int port_ = 0;
   std::atomic<int> status_{200};
   mutable std::mutex mutex_;
   std::vector<Request> requests_;
   size_t connections_ = 0;
   AcceptLoop loop_; // last: its thread stops before the members it uses go
};

} // namespace PevoTest

#endif
