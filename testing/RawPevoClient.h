// A raw client of the daemon's socket protocol, for tests: it connects, writes whatever
// bytes a test crafts (a whole request, half a header, nothing at all) and collects every
// byte the server sends until the server closes. It can wait by itself, for a daemon in
// another process, or be pumped by a test that runs the daemon's poll loop in its own.
#ifndef PEVO_TESTING_RAWPEVOCLIENT_H
#define PEVO_TESTING_RAWPEVOCLIENT_H

#include <chrono>
#include <cstdint>
#include <string>

namespace PevoTest
{

class RawPevoClient
{
public:
   RawPevoClient() = default;
   ~RawPevoClient(); // Disconnect()
   RawPevoClient(const RawPevoClient &) = delete;
   RawPevoClient &operator=(const RawPevoClient &) = delete;

   bool Connect(const std::string &path);
   bool Send(const std::string &bytes); // writes all of them
   void Disconnect();

   // Reads whatever has arrived without waiting; true once the server has closed.
   bool Pump();
   // Waits for the server to close; false when it is still open after the timeout.
   bool WaitForClose(std::chrono::milliseconds timeout);

   const std::string &Received() const { return received_; }
   bool Closed() const { return closed_; }

private:
   int fd_ = -1;
   std::string received_;
   bool closed_ = false;
};

// Little-endian numbers read back from a reply.
uint32_t U32At(const std::string &bytes, size_t offset);
uint64_t U64At(const std::string &bytes, size_t offset);
// A NUL-padded field read back up to its first NUL (or its whole width).
std::string FieldAt(const std::string &bytes, size_t offset, size_t width);

} // namespace PevoTest

#endif
