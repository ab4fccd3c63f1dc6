// A scripted peer for the daemon's socket protocol, for tests. It listens on a unix socket
// in the test's temporary directory, reads one request per connection (the 16-byte header,
// then the payload the header announces), records the bytes and lets the test answer:
// crafted replies, silence, a slow reply, an early close. It knows only raw bytes, so it can
// play the daemon for a client or the high-availability listener for the daemon.
#ifndef PEVO_TESTING_FAKEPEVOSERVER_H
#define PEVO_TESTING_FAKEPEVOSERVER_H

#include "AcceptLoop.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace PevoTest
{

// A 16-byte message header (magic 0x1422, version 1), little-endian, written by hand.
std::string PevoHeaderBytes(uint32_t type, uint32_t payloadLength);
// Little-endian integer bytes and a NUL-padded fixed-width field, for crafting payloads.
std::string LittleEndian(uint64_t value, int width);
std::string Field(const std::string &text, size_t width);

class FakePevoServer
{
public:
   // Answers one connection, on the server's thread. `request` holds what arrived: header
   // and payload, or less when the peer sent less. The server closes fd afterwards.
   using Responder = std::function<void(int fd, const std::string &request)>;

   FakePevoServer() = default;
   ~FakePevoServer(); // Stop()
   FakePevoServer(const FakePevoServer &) = delete;
   FakePevoServer &operator=(const FakePevoServer &) = delete;

   // Binds `path` (up to the 108 bytes the kernel takes, terminator not required), listens
   // and serves connections one after the other until Stop.
   bool Start(const std::string &path, Responder responder);
   // Stops accepting and joins the thread. A responder that is blocked must be let go first.
   void Stop();

   std::vector<std::string> Requests() const; // one per connection, in order
   size_t Connections() const;
   bool WaitForRequests(size_t count, std::chrono::milliseconds timeout) const;

   // Ready-made responders.
   static Responder Reply(const std::string &bytes);
   static Responder CloseWithoutReply();

   static bool WriteAll(int fd, const std::string &bytes);
   // Waits until the peer closes its end; false when it is still open after the timeout.
   static bool WaitForPeerClose(int fd, std::chrono::milliseconds timeout);

private:
   void Serve(int fd);
   std::string ReadRequest(int fd);

   Responder responder_;
   mutable std::mutex mutex_;
   mutable std::condition_variable changed_;
   std::vector<std::string> requests_;
   size_t connections_ = 0;
   AcceptLoop loop_; // last: its thread stops before the members it uses go
};

} // namespace PevoTest

#endif
