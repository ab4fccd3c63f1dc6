/*
 * Runs one thread that polls the listening socket and a wake pipe together, accepts each ready
 * connection, hands it to the handler and then closes it. Stop writes a byte into the pipe, which
 * makes poll return so the thread exits; Stop then joins it and closes all three descriptors.
 */
#include "AcceptLoop.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace PevoTest
{

AcceptLoop::~AcceptLoop()
{
   Stop();
}

bool AcceptLoop::Start(int listenFd, std::function<void(int fd)> handler)
{
   listenFd_ = listenFd;
   if (pipe2(wakePipe_, O_CLOEXEC) != 0) {
      // No thread exists yet, so Stop only closes listenFd and any pipe end that was opened.
      Stop();
      return false;
   }
   handler_ = std::move(handler);
   thread_ = std::thread(&AcceptLoop::Serve, this);
   return true;
}

void AcceptLoop::Stop()
{
   if (thread_.joinable()) {
      char wake = 'x';
      (void)!write(wakePipe_[1], &wake, 1);
      thread_.join();
   }
   for (int *fd : {&listenFd_, &wakePipe_[0], &wakePipe_[1]}) {
      if (*fd >= 0) {
         close(*fd);
         *fd = -1;
      }
   }
}

void AcceptLoop::Serve()
{
   for (;;) {
      struct pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
         if (errno == EINTR) {
            continue;
         }
         return;
      }
      // The wake pipe is checked before accepting, so Stop wins even when a connection is also
      // waiting.
      if (fds[1].revents != 0) {
         return;
      }
      int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
         continue;
      }
      handler_(fd);
      close(fd);
   }
}

bool SendAll(int fd, const std::string &bytes)
{
   size_t done = 0;
   while (done < bytes.size()) {
      ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) {
         continue;
      }
      if (n <= 0) {
         return false;
      }
      done += static_cast<size_t>(n);
   }
   return true;
}

} // namespace PevoTest
