// The socket wrapper in plain mode: system-call results pass through unchanged.
#include "ssl.h"
#include "../sslInt.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

class SslPlainTest : public ::testing::Test
{
protected:
   // A write to a closed peer would otherwise raise SIGPIPE. With the signal ignored, SSL_Write
   // instead returns -1 with EPIPE.
   static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }
   void SetUp() override
   {
      // The pair is non-blocking, so reading from an empty socket returns EAGAIN instead of
      // stalling the test.
      ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds_));
      ssl_ = SSL_New(fds_[0], false);
   }
   void TearDown() override
   {
      // Tests that shut the socket down themselves set ssl_ to null, so it is not shut down twice.
      if (ssl_ != nullptr) {
         EXPECT_EQ(0, SSL_Shutdown(ssl_));
      }
      close(fds_[0]);
      // Tests that close the peer early mark it with -1, so it is not closed twice.
      if (fds_[1] >= 0) {
         close(fds_[1]);
      }
   }

   int fds_[2];
   SSLSocket *ssl_ = nullptr;
};

TEST_F(SslPlainTest, ReadAndWritePassThroughResultsAndErrno)
{
   EXPECT_EQ(fds_[0], SSL_GetFd(ssl_));
   EXPECT_EQ(0, SSL_Pending(ssl_));

   EXPECT_EQ(5, SSL_Write(ssl_, "hello", 5));
   char buf[16];
   EXPECT_EQ(5, read(fds_[1], buf, sizeof buf));

   errno = 0;
   // With nothing queued, the -1 and the EAGAIN from the underlying read come back unchanged.
   EXPECT_EQ(-1, SSL_Read(ssl_, buf, sizeof buf));
   EXPECT_EQ(EAGAIN, errno);

   ASSERT_EQ(3, write(fds_[1], "abc", 3));
   EXPECT_EQ(3, SSL_Read(ssl_, buf, sizeof buf));
   EXPECT_EQ(0, memcmp(buf, "abc", 3));
   EXPECT_EQ(0, SSL_Pending(ssl_));

   close(fds_[1]);
   fds_[1] = -1;
   // After the peer closes, a read returns 0, the socket's end-of-stream result.
   EXPECT_EQ(0, SSL_Read(ssl_, buf, sizeof buf)) << "end of stream";
   errno = 0;
   EXPECT_EQ(-1, SSL_Write(ssl_, "x", 1));
   EXPECT_EQ(EPIPE, errno);
}

TEST_F(SslPlainTest, ReceiveWithoutADescriptorLeavesItUnset)
{
   ASSERT_EQ(4, write(fds_[1], "data", 4));
   char buf[16];
   int received = 1234;
   // Data that arrives without an attached descriptor still sets received to -1, overwriting 1234.
   // The EAGAIN case below sets it to -1 as well.
   EXPECT_EQ(4, SSL_RecvDataAndFd(ssl_, buf, sizeof buf, &received));
   EXPECT_EQ(-1, received);

   errno = 0;
   EXPECT_EQ(-1, SSL_RecvDataAndFd(ssl_, buf, sizeof buf, &received));
   EXPECT_EQ(EAGAIN, errno);
   EXPECT_EQ(-1, received);
}

TEST_F(SslPlainTest, ReceiveHandsOverAPassedDescriptor)
{
   int passed[2];
   ASSERT_EQ(0, pipe(passed));

   char byte = 'z';
   struct iovec iov = {&byte, 1};
   // The union gives the control buffer the alignment that struct cmsghdr needs.
   union {
      char bytes[CMSG_SPACE(sizeof(int))];
      struct cmsghdr align;
   } control;
   memset(&control, 0, sizeof control);
   struct msghdr msg;
   memset(&msg, 0, sizeof msg);
   msg.msg_iov = &iov;
   msg.msg_iovlen = 1;
   msg.msg_control = control.bytes;
   msg.msg_controllen = sizeof control.bytes;
   struct cmsghdr *cmsg = CMSG_FIRSTHDR(&msg);
   cmsg->cmsg_level = SOL_SOCKET;
   cmsg->cmsg_type = SCM_RIGHTS;
   cmsg->cmsg_len = CMSG_LEN(sizeof(int));
   memcpy(CMSG_DATA(cmsg), &passed[1], sizeof(int));
   ASSERT_EQ(1, sendmsg(fds_[1], &msg, 0));

   char buf[4];
   int received = -1;
   EXPECT_EQ(1, SSL_RecvDataAndFd(ssl_, buf, sizeof buf, &received));
   EXPECT_EQ('z', buf[0]);
   ASSERT_GE(received, 0);
   // The kernel installs the passed descriptor under a new number in the receiver, so it differs
   // from passed[1] while referring to the same pipe end.
   EXPECT_NE(passed[1], received);

   // The received descriptor is the pipe's write end.
   ASSERT_EQ(2, write(received, "ok", 2));
   char got[2];
   EXPECT_EQ(2, read(passed[0], got, 2));
   close(received);
   close(passed[0]);
   close(passed[1]);
}

TEST_F(SslPlainTest, FailedConnectionNeverTouchesTheDescriptor)
{
   ASSERT_EQ(3, write(fds_[1], "abc", 3));
   // Once connectionFailed is set, each I/O call must return -1 with EPERM without reading or
   // writing the descriptor.
   ssl_->connectionFailed = true;

   char buf[16];
   int received = 5;
   errno = 0;
   EXPECT_EQ(-1, SSL_Read(ssl_, buf, sizeof buf));
   EXPECT_EQ(EPERM, errno);
   errno = 0;
   EXPECT_EQ(-1, SSL_RecvDataAndFd(ssl_, buf, sizeof buf, &received));
   EXPECT_EQ(EPERM, errno);
   EXPECT_EQ(-1, received);
   errno = 0;
   EXPECT_EQ(-1, SSL_Write(ssl_, "x", 1));
   EXPECT_EQ(EPERM, errno);

   // The bytes are still there and nothing was written.
   EXPECT_EQ(3, read(fds_[0], buf, sizeof buf));
   // The peer finds nothing to read and its non-blocking read returns -1, showing SSL_Write sent
   // no byte.
   EXPECT_EQ(-1, read(fds_[1], buf, sizeof buf));
}

TEST_F(SslPlainTest, ShutdownClosesTheDescriptorOnlyWhenFlagged)
{
   // Without the close-on-shutdown flag, shutdown leaves the descriptor open, as the fcntl check
   // below confirms.
   EXPECT_EQ(0, SSL_Shutdown(ssl_));
   ssl_ = nullptr;
   EXPECT_NE(-1, fcntl(fds_[0], F_GETFD)) << "still open";

   int other = dup(fds_[0]);
   SSLSocket *flagged = SSL_New(other, false);
   SSL_SetCloseOnShutdownFlag(flagged);
   EXPECT_EQ(0, SSL_Shutdown(flagged));
   // After a flagged shutdown, the descriptor is closed, so fcntl fails with EBADF.
   EXPECT_EQ(-1, fcntl(other, F_GETFD));
   EXPECT_EQ(EBADF, errno);

   SSLSocket *owning = SSL_New(dup(fds_[0]), true);
   EXPECT_EQ(0, SSL_Shutdown(owning));
}

} // namespace
