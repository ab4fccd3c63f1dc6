// The serving thread of the fake servers: it accepts connections on a
// listening socket and hands each one, in turn, to the server's handler; the
// loop closes the connection afterwards. A wake pipe lets Stop end the thread
// at once, even while it waits for a connection.
#ifndef PEVO_TESTING_ACCEPTLOOP_H
#define PEVO_TESTING_ACCEPTLOOP_H

#include <functional>
#include <string>
#include <thread>

namespace PevoTest
{

class AcceptLoop
{
public:
   AcceptLoop() = default;
   ~AcceptLoop(); // Stop()
   AcceptLoop(const AcceptLoop &) = delete;
   AcceptLoop &operator=(const AcceptLoop &) = delete;

   // Serves listenFd, which the loop owns from now on (Stop closes it); false,
   // with listenFd closed, when the loop cannot be set up.
   bool Start(int listenFd, std::function<void(int fd)> handler);
   // Stops accepting, waits for the handler in progress and closes the descriptors.
   void Stop();

private:
   void Serve();

   std::function<void(int fd)> handler_;
   int listenFd_ = -1;
   int wakePipe_[2] = {-1, -1};
   std::thread thread_;
};

// Sends all of bytes on a socket without raising SIGPIPE; false when the peer is gone.
bool SendAll(int fd, const std::string &bytes);

} // namespace PevoTest

#endif
