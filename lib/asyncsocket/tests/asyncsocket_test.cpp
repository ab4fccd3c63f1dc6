// The asynchronous sockets driven by the poll loop, against raw peers and
// against each other.
#include "asyncsocket.h"
#include "hostinfo.h"
#include "pollDefault.h"
#include "LogCapture.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <string.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace
{

// Converts the monotonic clock from nanoseconds to microseconds, the unit of RunUntil's deadline
// arithmetic.
int64_t NowUs()
{
   return (int64_t)(Hostinfo_MonotonicTimeNs() / 1000);
}

// Counts the entries of /proc/self/fd, which include "." and ".." and the descriptor opendir
// itself holds; tests only compare two counts taken the same way, so that constant offset cancels
// out.
int CountOpenDescriptors()
{
   int count = 0;
   DIR *dir = opendir("/proc/self/fd");
   while (readdir(dir) != nullptr) {
      count++;
   }
   closedir(dir);
   return count;
}

// Records the most recent receive completion: how many there were, which buffer and length the
// socket handed back, and a copy of the bytes so they can be compared after the buffer is reused.
struct Received {
   int calls = 0;
   void *buf = nullptr;
   int len = 0;
   std::string data;
   static void OnRecv(void *buf, int len, AsyncSocket *, void *clientData)
   {
      auto *r = static_cast<Received *>(clientData);
      r->calls++;
      r->buf = buf;
      r->len = len;
      r->data.assign(static_cast<char *>(buf), len);
   }
};

// Collects the length reported by every send completion, in order, so a test can tell "not called"
// (empty) from "called with 0".
struct Sent {
   std::vector<int> lengths;
   static void OnSent(void *, int len, AsyncSocket *, void *clientData)
   {
      static_cast<Sent *>(clientData)->lengths.push_back(len);
   }
};

class AsyncSocketTest : public ::testing::Test
{
protected:
   // Without ignoring SIGPIPE, a write to a peer that has gone would kill the test process;
   // ignored, the write fails with EPIPE, which the send-after-disconnect test expects to see.
   static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }
   void SetUp() override { Poll_InitDefault(); }
   // Closes the accepted sockets that are still listed and the raw peers, then shuts the poll
   // layer down last, after every socket registered with it is gone.
   void TearDown() override
   {
      for (AsyncSocket *s : accepted_) {
         // Entries set to null by Forget belong to sockets the test already closed and must not be
         // closed twice.
         if (s != nullptr) {
            AsyncSocket_Close(s);
         }
      }
      for (int fd : rawFds_) {
         close(fd);
      }
      Poll_Exit();
   }

   // Runs single passes of the main class until done() or the time is up.
   static bool RunUntil(const std::function<bool()> &done, int64_t maxUs = 5000000)
   {
      // Default limit is 5,000,000 us, i.e. five seconds; a false return lets the caller fail with
      // ASSERT_TRUE instead of hanging.
      int64_t deadline = NowUs() + maxUs;
      while (!done()) {
         if (NowUs() > deadline) {
            return false;
         }
         // Short waits: the pass that completes the work still waits before done() is asked.
         Poll_LoopTimeout(false, nullptr, POLL_CLASS_MAIN, 1000);
      }
      return true;
   }
   // Runs a fixed number of passes, each waiting up to 10,000 us, to give the loop a chance to do
   // something the test expects it not to do.
   static void RunPasses(int count)
   {
      for (int i = 0; i < count; i++) {
         Poll_LoopTimeout(false, nullptr, POLL_CLASS_MAIN, 10000);
      }
   }

   // Every accepted socket gets the fixture's error handler at once, because a receive is refused
   // on a socket with no registered error handler.
   static void OnAccept(AsyncSocket *asock, void *clientData)
   {
      auto *t = static_cast<AsyncSocketTest *>(clientData);
      EXPECT_EQ(0, AsyncSocket_SetErrorFn(asock, OnError, t));
      t->accepted_.push_back(asock);
   }
   // Collects error codes from every accepted socket in one list, in arrival order.
   static void OnError(int error, AsyncSocket *, void *clientData)
   {
      static_cast<AsyncSocketTest *>(clientData)->errors_.push_back(error);
   }

   AsyncSocket *Listen(const std::string &path)
   {
      // Starting at -1 makes the check below prove the call actually wrote 0 into the
      // out-parameter.
      int error = -1;
      AsyncSocket *listener =
          AsyncSocket_ListenUnixDomain(path.c_str(), OnAccept, this, nullptr, &error);
      EXPECT_EQ(0, error);
      return listener;
   }

   // A blocking peer of our own, connected to path.
   int RawConnect(const std::string &path)
   {
      // The fd is recorded in rawFds_ even if connect fails, so TearDown still closes it.
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      struct sockaddr_un addr;
      memset(&addr, 0, sizeof addr);
      addr.sun_family = AF_UNIX;
      // Copying at most sizeof sun_path - 1 bytes keeps the final byte zero from the memset, so
      // the path stays terminated.
      strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
      EXPECT_EQ(0, connect(fd, (struct sockaddr *)&addr, sizeof addr)) << strerror(errno);
      rawFds_.push_back(fd);
      return fd;
   }

   // A listener, a raw peer connected to it, and the accepted socket.
   AsyncSocket *ConnectedPair(int *peer)
   {
      // A fresh file name per call, because a closed listener leaves its socket file behind and
      // listening on it again would fail with address in use; tests that call this in a loop rely
      // on that.
      path_ = dir_.File("sock" + std::to_string(pairs_++));
      // Overwrites listener_, so a caller making several pairs must close the previous listener
      // first.
      listener_ = Listen(path_);
      *peer = RawConnect(path_);
      // Remembers the list size so the wait ends on this connection's accept, not on one from
      // earlier in the test.
      size_t before = accepted_.size();
      EXPECT_TRUE(RunUntil([&] { return accepted_.size() > before; }));
      return accepted_.back();
   }

   // Forgets an accepted socket the test closed itself.
   void Forget(AsyncSocket *asock)
   {
      // Nulls the entry instead of erasing it, so indexes into accepted_ taken earlier stay valid.
      for (AsyncSocket *&s : accepted_) {
         if (s == asock) {
            s = nullptr;
         }
      }
   }

   void CloseListener()
   {
      // Safe to call twice; the second call sees null and does nothing, and the destructor check
      // relies on listener_ ending null.
      if (listener_ != nullptr) {
         EXPECT_EQ(0, AsyncSocket_Close(listener_));
         listener_ = nullptr;
      }
   }

   // Every socket file the tests create lives in this temporary directory.
   PevoTest::TempDir dir_;
   AsyncSocket *listener_ = nullptr;
   // Set by ConnectedPair; a test can open a second client to the same listener through it.
   std::string path_; /* of listener_ */
   int pairs_ = 0;
   std::vector<AsyncSocket *> accepted_;
   std::vector<int> errors_;
   std::vector<int> rawFds_;

public:
   // Runs after TearDown, which never closes listener_, so a test that forgot CloseListener is
   // reported here.
   ~AsyncSocketTest() override { EXPECT_EQ(nullptr, listener_) << "test left its listener open"; }
};

TEST(AsyncSocketErrors, EveryCodeHasItsMessageIdAndText)
{
   // Each known code must map to both a message-id form and a plain text; code 7 is absent from
   // the table and is tested as unknown below.
   struct Case {
      int code;
      const char *id;
      const char *text;
   } cases[] = {
       {0, "success", "Success"},
       {1, "generic", "Asyncsocket error"},
       {2, "timeout", "Time-out error"},
       {3, "notconnected", "Local socket not connected"},
       {4, "remotedisconnect", "Remote disconnected"},
       {5, "invalid", "Invalid parameters"},
       {6, "connect", "Connection error"},
       {8, "poll", "Poll registration error"},
       {9, "closed", "Closed socket"},
       {10, "bind", "Socket bind error"},
       {11, "bindaddrinuse", "Socket bind address already in use"},
       {12, "listen", "Socket listen error"},
       {13, "connectssl", "Connection error: could not negotiate SSL"},
       {14, "netunreach", "Network unreachable"},
       {15, "addrunresv", "Address unresolvable"},
       {16, "busy", "Concurrent operations on socket"},
       {17, "proxyneedsauthentication", "Proxy needs authentication"},
       {18, "proxyconnectfailed", "Connection failed through proxy"},
       {19, "websocketupgradefailed", "Upgrade to websocket error: NOT FOUND, status code 404"},
       {20, "websockettoomanyconnection",
        "The server-side WebSocket connection limit has been exceeded, HTTP status code 429"},
       {21, "proxyinvalidornotsupported", "Invalid or not supported type proxy"},
   };
   PevoTest::LogCapture log;
   for (const Case &c : cases) {
      EXPECT_EQ(std::string("@&!*@*@(msg.asyncsocket.") + c.id + ")" + c.text,
                AsyncSocket_MsgError(c.code));
      EXPECT_STREQ(c.text, AsyncSocket_ErrorText(c.code));
   }
   // Known codes must produce no log output at all.
   EXPECT_EQ("", log.Text());
}

TEST(AsyncSocketErrors, UnknownCodeIsLoggedAndNamedUnknown)
{
   // Covers a gap inside the range (7), the first value past the end (22) and a negative code.
   for (int code : {7, 22, -1}) {
      PevoTest::LogCapture log;
      EXPECT_STREQ("@&!*@*@(msg.asyncsocket.unknown)Unknown error", AsyncSocket_MsgError(code));
      EXPECT_STREQ("Unknown error", AsyncSocket_ErrorText(code));
      std::string line = "AsyncSocket_MsgError was passed bad code " + std::to_string(code) + "\n";
      // Both MsgError and ErrorText log the same line for a bad code, hence the line is expected
      // twice.
      EXPECT_EQ(line + line, log.Text());
   }
}

// Records the socket's state as seen inside the connect callback, not after the loop returns.
struct Connected {
   int calls = 0;
   int state = -1;
   static void OnConnect(AsyncSocket *asock, void *clientData)
   {
      auto *c = static_cast<Connected *>(clientData);
      c->calls++;
      c->state = AsyncSocket_GetState(asock);
   }
};

TEST_F(AsyncSocketTest, UnixPathOf107CharactersWorksAnd108AreRefused)
{
   // The loop pads the path out to 107 or 108 characters, which needs the directory part to be
   // shorter than that.
   ASSERT_LT(dir_.path().size(), 100u) << "TMPDIR too long for this test";
   for (size_t length : {107u, 108u}) {
      std::string path = dir_.path() + "/";
      // Example: a directory of 20 characters plus "/" is 21 characters, so 86 'p's make 107.
      path += std::string(length - path.size(), 'p');
      ASSERT_EQ(length, path.size());
      // A 107-character path plus its terminating zero exactly fills the 108-byte sun_path on
      // Linux; 108 characters leave no room for the terminator.
      SCOPED_TRACE(length);

      PevoTest::LogCapture log;
      int listenError = -1;
      AsyncSocket *listener =
          AsyncSocket_ListenUnixDomain(path.c_str(), OnAccept, this, nullptr, &listenError);
      int connectError = -1;
      Connected connected;
      AsyncSocket *client = AsyncSocket_ConnectUnixDomain(path.c_str(), Connected::OnConnect,
                                                          &connected, 0, nullptr, &connectError);
      if (length == 107) {
         ASSERT_NE(nullptr, listener);
         ASSERT_NE(nullptr, client);
         // Both sides must report: the client's connect callback and the listener's accept.
         EXPECT_TRUE(RunUntil([&] { return connected.calls == 1 && accepted_.size() == 1; }));
         EXPECT_EQ(AsyncSocketConnected, connected.state);
         EXPECT_EQ(AsyncSocketConnected, AsyncSocket_GetState(accepted_[0]));
         EXPECT_EQ(0, AsyncSocket_Close(client));
         EXPECT_EQ(0, AsyncSocket_Close(listener));
      } else {
         // Listen and connect each log this warning once, hence it appears twice.
         std::string warning = "SOCKET Path '" + path + "' is too long for a unix domain socket!\n";
         EXPECT_EQ(nullptr, listener);
         EXPECT_EQ(ASOCKERR_INVAL, listenError);
         EXPECT_EQ(nullptr, client);
         EXPECT_EQ(ASOCKERR_INVAL, connectError);
         EXPECT_EQ(warning + warning, log.Text());
         // The long path is rejected before anything is bound, so no file appears.
         EXPECT_NE(0, access(path.c_str(), F_OK)) << "no socket file";
      }
   }
}

TEST_F(AsyncSocketTest, ListeningWhereASocketFileExistsFailsWithAddressInUse)
{
   std::string path = dir_.File("sock");
   AsyncSocket *first = Listen(path);
   ASSERT_NE(nullptr, first);
   EXPECT_EQ(0, AsyncSocket_Close(first)); // the socket file stays behind

   PevoTest::LogCapture log;
   // Counted after the log capture is created, so only descriptors opened by the failing listen
   // would change the count.
   int descriptors = CountOpenDescriptors();
   int error = -1;
   EXPECT_EQ(nullptr, AsyncSocket_ListenUnixDomain(path.c_str(), OnAccept, this, nullptr, &error));
   EXPECT_EQ(ASOCKERR_BINDADDRINUSE, error);
   EXPECT_STREQ("Socket bind address already in use", AsyncSocket_ErrorText(error));
   EXPECT_TRUE(log.Contains("SOCKET Could not bind socket, error 98: Address already in use\n"))
       << log.Text();
   // An equal count shows the failed bind released the socket it had created.
   EXPECT_EQ(descriptors, CountOpenDescriptors());
}

TEST_F(AsyncSocketTest, ListenWithoutAcceptCallbackLeavesNoSocketFile)
{
   std::string path = dir_.File("sock");
   PevoTest::LogCapture log;
   int error = -1;
   // The null accept callback is the only bad argument; the missing socket file afterwards shows
   // the check happens before anything is bound.
   EXPECT_EQ(nullptr, AsyncSocket_ListenUnixDomain(path.c_str(), nullptr, this, nullptr, &error));
   EXPECT_EQ(ASOCKERR_INVAL, error);
   EXPECT_EQ("SOCKET invalid arguments to listen!\n", log.Text());
   EXPECT_NE(0, access(path.c_str(), F_OK));
}

TEST_F(AsyncSocketTest, ReceiveOfSixteenBytesCompletesOnceAndRearmsWithTheSameBuffer)
{
   int peer;
   AsyncSocket *s = ConnectedPair(&peer);
   char buf[16];
   Received received;
   ASSERT_EQ(0, AsyncSocket_Recv(s, buf, sizeof buf, Received::OnRecv, &received));

   // Seven bytes do not fill the 16-byte buffer, so no completion is expected during the five
   // passes.
   ASSERT_EQ(7, write(peer, "0123456", 7));
   RunPasses(5);
   EXPECT_EQ(0, received.calls);
   ASSERT_EQ(9, write(peer, "789abcdef", 9));
   // The 9 more bytes complete exactly 16, and a single callback delivers the whole buffer at
   // once.
   ASSERT_TRUE(RunUntil([&] { return received.calls == 1; }));
   EXPECT_EQ(16, received.len);
   EXPECT_EQ(buf, received.buf);
   EXPECT_EQ("0123456789abcdef", received.data);
   // Extra passes with no new data must not produce a second completion.
   RunPasses(3);
   EXPECT_EQ(1, received.calls);

   // Nobody cancelled the receive: the next 16 bytes fill the same buffer again.
   ASSERT_EQ(16, write(peer, "ghijklmnopqrstuv", 16));
   ASSERT_TRUE(RunUntil([&] { return received.calls == 2; }));
   EXPECT_EQ(buf, received.buf);
   EXPECT_EQ("ghijklmnopqrstuv", received.data);
   EXPECT_TRUE(errors_.empty());
   CloseListener();
}

TEST_F(AsyncSocketTest, PeerClosingWhileAReceiveIsArmedReportsRemoteDisconnect)
{
   int peer;
   AsyncSocket *s = ConnectedPair(&peer);
   char buf[16];
   Received received;
   // The error handler that receives the disconnect is the fixture's, installed by OnAccept.
   ASSERT_EQ(0, AsyncSocket_Recv(s, buf, sizeof buf, Received::OnRecv, &received));

   PevoTest::LogCapture log;
   // Three bytes are fewer than the armed 16, so they never complete the receive.
   ASSERT_EQ(3, write(peer, "abc", 3));
   shutdown(peer, SHUT_RDWR);
   ASSERT_TRUE(RunUntil([&] { return !errors_.empty(); }));
   EXPECT_EQ(std::vector<int>{ASOCKERR_REMOTE_DISCONNECT}, errors_);
   // The partial three bytes are not handed to the receive callback; only the error handler hears
   // of the close.
   EXPECT_EQ(0, received.calls);
   EXPECT_TRUE(log.Contains(") recv detected client closed connection\n")) << log.Text();
   CloseListener();
}

TEST_F(AsyncSocketTest, SendAfterThePeerHasGoneReportsRemoteDisconnect)
{
   int peer;
   AsyncSocket *s = ConnectedPair(&peer);
   // The peer is shut down before anything is sent, so the write fails right away.
   shutdown(peer, SHUT_RDWR);

   char data[16] = "reply";
   Sent sent;
   ASSERT_EQ(0, AsyncSocket_Send(s, data, sizeof data, Sent::OnSent, &sent));
   ASSERT_TRUE(RunUntil([&] { return !errors_.empty(); }));
   EXPECT_EQ(std::vector<int>{ASOCKERR_REMOTE_DISCONNECT}, errors_);
   // EPIPE arrives as an error return instead of a signal because SIGPIPE is ignored for the
   // suite.
   EXPECT_EQ(EPIPE, AsyncSocket_GetLastOsError(s));
   EXPECT_TRUE(sent.lengths.empty());

   // The send is still queued; cancelling reports that none of it went out.
   EXPECT_EQ(0, AsyncSocket_CancelCallbacks(s));
   EXPECT_EQ(std::vector<int>{0}, sent.lengths);
   CloseListener();
}

TEST_F(AsyncSocketTest, CancellingCallbacksInTheMiddleOfALargeSendReportsThePartialCount)
{
   int peer;
   AsyncSocket *s = ConnectedPair(&peer);
   // 8 << 20 is 8,388,608 bytes, more than the socket buffers can hold while the peer is not
   // reading, so the send is left partly done.
   std::vector<char> data(8 << 20);
   for (size_t i = 0; i < data.size(); i++) {
      // A pattern that changes byte by byte, so the memcmp below catches bytes that are lost,
      // repeated or out of order.
      data[i] = (char)(i * 7 + i / 251);
   }
   Sent sent;
   ASSERT_EQ(0, AsyncSocket_Send(s, data.data(), (int)data.size(), Sent::OnSent, &sent));
   // Waits until the socket reports that its send would block, i.e. the kernel buffer is full and
   // part of the data is still queued.
   ASSERT_TRUE(RunUntil([&] { return AsyncSocket_SendWouldBlock(s); }));

   // Cancelling calls the send callback exactly once, with the number of bytes written so far.
   EXPECT_EQ(0, AsyncSocket_CancelCallbacks(s));
   EXPECT_EQ(AsyncSocketCBCancelled, AsyncSocket_GetState(s));
   ASSERT_EQ(1u, sent.lengths.size());
   int partial = sent.lengths[0];
   EXPECT_GT(partial, 0);
   EXPECT_LT(partial, (int)data.size());

   // The peer finds exactly that many bytes, and they are the start of the buffer.
   std::vector<char> got(data.size());
   size_t total = 0;
   ssize_t n;
   // MSG_DONTWAIT ends the drain as soon as nothing more is buffered, since the async side has
   // stopped writing.
   while ((n = recv(peer, got.data() + total, got.size() - total, MSG_DONTWAIT)) > 0) {
      total += (size_t)n;
   }
   EXPECT_EQ((size_t)partial, total);
   EXPECT_EQ(0, memcmp(data.data(), got.data(), total));

   // Cancelled sockets accept no new sends.
   EXPECT_EQ(ASOCKERR_NOTCONNECTED, AsyncSocket_Send(s, data.data(), 1, Sent::OnSent, &sent));
   CloseListener();
}

TEST_F(AsyncSocketTest, ReceiveArgumentsAreChecked)
{
   int peer;
   AsyncSocket *s = ConnectedPair(&peer);
   char buf[16];
   Received received;
   struct Case {
      const char *name;
      AsyncSocket *asock;
      bool errorHandler;
      void *buf;
      int len;
      AsyncSocketRecvFn fn;
      int result;
      std::string log;
   } cases[] = {
       {"no error handler", s, false, buf, 16, Received::OnRecv, ASOCKERR_INVAL,
        "AsyncTCPSocketRecv: no registered error handler!\n"},
       {"no buffer", s, true, nullptr, 16, Received::OnRecv, ASOCKERR_INVAL,
        "SOCKET Recv called with invalid arguments!\n"},
       {"no length", s, true, buf, 0, Received::OnRecv, ASOCKERR_INVAL,
        "SOCKET Recv called with invalid arguments!\n"},
       {"no callback", s, true, buf, 16, nullptr, ASOCKERR_INVAL,
        "SOCKET Recv called with invalid arguments!\n"},
       {"listener", listener_, true, buf, 16, Received::OnRecv, ASOCKERR_NOTCONNECTED,
        ") recv called but state is not connected!\n"},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      // Each case installs or clears the error handler first, so the "no error handler" case is
      // the only one that sees none.
      AsyncSocket_SetErrorFn(c.asock, c.errorHandler ? OnError : nullptr, this);
      PevoTest::LogCapture log;
      EXPECT_EQ(c.result, AsyncSocket_Recv(c.asock, c.buf, c.len, c.fn, &received));
      // Only the tail of the listener's message is matched, since its start varies.
      EXPECT_TRUE(log.Contains(c.log)) << log.Text();
   }
   // A null socket is refused with INVAL as well.
   EXPECT_EQ(ASOCKERR_INVAL, AsyncSocket_Recv(nullptr, buf, 16, Received::OnRecv, &received));
   CloseListener();
}

TEST_F(AsyncSocketTest, SendArgumentsAreChecked)
{
   int peer;
   AsyncSocket *s = ConnectedPair(&peer);
   char data[16] = {0};
   Sent sent;
   struct Case {
      const char *name;
      AsyncSocket *asock;
      void *buf;
      int len;
      int result;
      std::string log;
   } cases[] = {
       {"no buffer", s, nullptr, 16, ASOCKERR_INVAL,
        "SOCKET Send called with invalid arguments!buffer: 0 length: 16\n"},
       {"negative length", s, data, -1, ASOCKERR_INVAL, "length: -1\n"},
       {"listener", listener_, data, 16, ASOCKERR_NOTCONNECTED,
        ") send called but state is not connected!\n"},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      PevoTest::LogCapture log;
      EXPECT_EQ(c.result, AsyncSocket_Send(c.asock, c.buf, c.len, Sent::OnSent, &sent));
      EXPECT_TRUE(log.Contains(c.log)) << log.Text();
   }
   // No rejected send may call its completion callback.
   EXPECT_TRUE(sent.lengths.empty());
   CloseListener();
}

TEST_F(AsyncSocketTest, CancellingAReceiveHandsBackWhatItHadButNotWhileASendIsPending)
{
   int peer;
   AsyncSocket *s = ConnectedPair(&peer);
   char buf[16];
   Received received;
   ASSERT_EQ(0, AsyncSocket_Recv(s, buf, sizeof buf, Received::OnRecv, &received));
   // Five bytes sit in the 16-byte buffer without completing the receive.
   ASSERT_EQ(5, write(peer, "hello", 5));
   RunPasses(5);
   char data[4] = {'a', 'b', 'c', 'd'};
   Sent sent;
   // This queued send is what makes the plain CancelRecv below refuse.
   ASSERT_EQ(0, AsyncSocket_Send(s, data, sizeof data, Sent::OnSent, &sent));

   int partial = -1;
   void *handedBuf = nullptr;
   AsyncSocketRecvFn handedFn = nullptr;
   {
      PevoTest::LogCapture log;
      EXPECT_EQ(ASOCKERR_INVAL, AsyncSocket_CancelRecv(s, &partial, &handedBuf, &handedFn));
      EXPECT_EQ("SOCKET Can't cancel request as socket has send operation pending.\n", log.Text());
   }
   // The Ex form with the last argument true cancels despite the pending send, and hands back the
   // five bytes received, the buffer and the callback.
   EXPECT_EQ(0, AsyncSocket_CancelRecvEx(s, &partial, &handedBuf, &handedFn, true));
   EXPECT_EQ(5, partial);
   EXPECT_EQ(buf, handedBuf);
   EXPECT_EQ(&Received::OnRecv, handedFn);

   // Nothing is received any more; the send still goes out.
   ASSERT_EQ(11, write(peer, "world, more", 11));
   ASSERT_TRUE(RunUntil([&] { return sent.lengths.size() == 1; }));
   RunPasses(3);
   EXPECT_EQ(0, received.calls);
   EXPECT_EQ(std::vector<int>{4}, sent.lengths);

   PevoTest::LogCapture log;
   // A listener was never connected, so it has no receive to cancel.
   EXPECT_EQ(ASOCKERR_INVAL, AsyncSocket_CancelRecv(listener_, nullptr, nullptr, nullptr));
   EXPECT_EQ("SOCKET Failed to cancel request on disconnected socket!\n", log.Text());
   CloseListener();
}

// Closes its own socket from inside the receive callback, then calls close again to record the
// result of closing twice.
struct ClosingReceiver {
   int calls = 0;
   int secondClose = -1;
   static void OnRecv(void *, int, AsyncSocket *asock, void *clientData)
   {
      auto *c = static_cast<ClosingReceiver *>(clientData);
      c->calls++;
      EXPECT_EQ(0, AsyncSocket_Close(asock));
      c->secondClose = AsyncSocket_Close(asock);
   }
};

TEST_F(AsyncSocketTest, OwnerClosingTheSocketInItsReceiveCallbackStopsIt)
{
   int peer;
   AsyncSocket *s = ConnectedPair(&peer);
   // The test closes this socket itself (in the callback), so TearDown must not close it again.
   Forget(s);
   char buf[4];
   ClosingReceiver receiver;
   ASSERT_EQ(0, AsyncSocket_Recv(s, buf, sizeof buf, ClosingReceiver::OnRecv, &receiver));

   PevoTest::LogCapture log;
   // Twelve bytes fill the 4-byte buffer three times; only the first completion may arrive, since
   // the socket is closed during it.
   ASSERT_EQ(12, write(peer, "abcdefghijkl", 12)); // three receives' worth
   ASSERT_TRUE(RunUntil([&] { return receiver.calls == 1; }));
   RunPasses(3);
   EXPECT_EQ(1, receiver.calls);
   // A second close on the same socket is refused with ASOCKERR_CLOSED and logged, not repeated.
   EXPECT_EQ(ASOCKERR_CLOSED, receiver.secondClose);
   EXPECT_TRUE(log.Contains("AsyncTCPSocketClose() called on already closed asock!\n"))
       << log.Text();
   EXPECT_TRUE(log.Contains(") owner closed connection in recv callback\n")) << log.Text();
   // Closing by the owner is not reported as an error.
   EXPECT_TRUE(errors_.empty());

   // Closed with bytes still unread, so the peer sees a reset rather than an end of stream.
   char byte;
   EXPECT_EQ(-1, read(peer, &byte, 1));
   EXPECT_EQ(ECONNRESET, errno);
   CloseListener();
}

TEST_F(AsyncSocketTest, ConnectingWhereNobodyListensFails)
{
   // A socket file that is bound but not listening refuses connections.
   std::string bound = dir_.File("bound");
   int fd = socket(AF_UNIX, SOCK_STREAM, 0);
   rawFds_.push_back(fd);
   struct sockaddr_un addr;
   memset(&addr, 0, sizeof addr);
   addr.sun_family = AF_UNIX;
   strncpy(addr.sun_path, bound.c_str(), sizeof addr.sun_path - 1);
   ASSERT_EQ(0, bind(fd, (struct sockaddr *)&addr, sizeof addr));

   struct Case {
      std::string path;
      std::string log;
   } cases[] = {
       {dir_.File("missing"), "SOCKET connect failed, error 2: No such file or directory\n"},
       {bound, "SOCKET connect failed, error 111: Connection refused\n"},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.path);
      PevoTest::LogCapture log;
      // Counted after the log capture exists, so only descriptors opened by the failing connect
      // would change it.
      int descriptors = CountOpenDescriptors();
      int error = -1;
      Connected connected;
      // A unix-domain connect failure is reported at once through a null return and the error
      // out-parameter; no callback is involved.
      EXPECT_EQ(nullptr, AsyncSocket_ConnectUnixDomain(c.path.c_str(), Connected::OnConnect,
                                                       &connected, 0, nullptr, &error));
      EXPECT_EQ(ASOCKERR_CONNECT, error);
      EXPECT_TRUE(log.Contains(c.log)) << log.Text();
      // The failed connect must release the socket it created.
      EXPECT_EQ(descriptors, CountOpenDescriptors());
   }
}

TEST_F(AsyncSocketTest, DescriptorsAreClosedOnExec)
{
   int peer;
   // Two connections to one listener: the raw peer's accepted socket and a client opened through
   // the library.
   AsyncSocket *accepted = ConnectedPair(&peer);
   Connected connected;
   int error = -1;
   // This client's own accepted counterpart also lands in accepted_ and is closed by TearDown.
   AsyncSocket *client = AsyncSocket_ConnectUnixDomain(path_.c_str(), Connected::OnConnect,
                                                       &connected, 0, nullptr, &error);
   ASSERT_NE(nullptr, client);
   ASSERT_TRUE(RunUntil([&] { return connected.calls == 1; }));

   // Listening, accepted and connecting sockets each come from a different code path, so each is
   // checked.
   for (AsyncSocket *s : {listener_, accepted, client}) {
      int flags = fcntl(AsyncSocket_GetFd(s), F_GETFD);
      EXPECT_NE(-1, flags);
      EXPECT_TRUE(flags & FD_CLOEXEC);
   }
   EXPECT_EQ(0, AsyncSocket_Close(client));
   CloseListener();
}

TEST_F(AsyncSocketTest, OptionsOfTheLibraryAndOfTheSystem)
{
   int peer;
   AsyncSocket *s = ConnectedPair(&peer);
   struct Case {
      const char *name;
      int layer;
      int option;
      int result;
      std::string log;
   } cases[] = {
       {"send buffer", SOL_SOCKET, SO_SNDBUF, ASOCKERR_SUCCESS, ""},
       {"no TCP options on a unix socket", IPPROTO_TCP, TCP_NODELAY, ASOCKERR_GENERIC,
        "Option layer/level [6], option/name [1]: could not set OS option for TCP socket; error"},
       {"option of a known level", SOL_SOCKET, SO_KEEPALIVE, ASOCKERR_INVAL,
        "AsyncTCPSocketSetOption: Option layer/level [1], option/name [9]: could not set OS "
        "option for TCP socket; option not supported.\n"},
       {"unknown level", 999, 1, ASOCKERR_INVAL,
        "AsyncTCPSocketSetOption: Option layer [999] (option [1]) is not supported for TCP "
        "socket.\n"},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      PevoTest::LogCapture log;
      // Each case tries the same 65536 value, so a case's result depends only on its level and
      // option.
      int value = 65536;
      EXPECT_EQ(c.result, AsyncSocket_SetOption(s, c.layer, c.option, &value, sizeof value));
      EXPECT_TRUE(log.Contains(c.log)) << log.Text();
   }
   int value = 0;
   int valueLen = sizeof value;
   EXPECT_EQ(0, AsyncSocket_GetOption(s, SOL_SOCKET, SO_SNDBUF, &value, &valueLen));
   // The kernel may adjust the size it was given, so only a lower bound is checked.
   EXPECT_GE(value, 65536);

   PevoTest::LogCapture log;
   // The library's own option takes a one-byte value, unlike the int used for system options.
   unsigned char lowLatency = 1;
   EXPECT_EQ(0, AsyncSocket_SetOption(s, ASYNC_SOCKET_OPTION_LEVEL,
                                      ASYNC_SOCKET_OPTION_SEND_LOW_LATENCY_MODE, &lowLatency, 1));
   // Cleared before reading back, so 1 afterwards must come from GetOption.
   lowLatency = 0;
   int lowLatencyLen = 1;
   EXPECT_EQ(0, AsyncSocket_GetOption(s, ASYNC_SOCKET_OPTION_LEVEL,
                                      ASYNC_SOCKET_OPTION_SEND_LOW_LATENCY_MODE, &lowLatency,
                                      &lowLatencyLen));
   EXPECT_EQ(1, lowLatency);
   EXPECT_TRUE(log.Contains("AsyncTCPSocketSetOption: sendLowLatencyMode set to [1].\n"));
   EXPECT_TRUE(log.Contains("AsyncTCPSocketGetOption: sendLowLatencyMode is [1].\n"));
   CloseListener();
}

TEST_F(AsyncSocketTest, LowLatencySendWritesBeforeTheLoopRuns)
{
   // Each iteration makes a new pair and closes its listener at the end, since ConnectedPair
   // overwrites listener_.
   for (bool lowLatency : {false, true}) {
      SCOPED_TRACE(lowLatency ? "low latency" : "queued");
      int peer;
      AsyncSocket *s = ConnectedPair(&peer);
      unsigned char mode = lowLatency;
      ASSERT_EQ(0, AsyncSocket_SetOption(s, ASYNC_SOCKET_OPTION_LEVEL,
                                         ASYNC_SOCKET_OPTION_SEND_LOW_LATENCY_MODE, &mode, 1));
      char data[16] = "right now";
      Sent sent;
      ASSERT_EQ(0, AsyncSocket_Send(s, data, sizeof data, Sent::OnSent, &sent));

      char got[16];
      // With low latency on, the bytes are already at the peer and the callback has run inside
      // Send; otherwise recv finds nothing yet and returns -1.
      EXPECT_EQ(lowLatency ? 16 : -1, recv(peer, got, sizeof got, MSG_DONTWAIT));
      EXPECT_EQ(lowLatency ? 1u : 0u, sent.lengths.size());
      // In the queued case the send completes only once the loop runs.
      ASSERT_TRUE(RunUntil([&] { return sent.lengths.size() == 1; }));
      CloseListener();
   }
}

TEST_F(AsyncSocketTest, CloseFlushesQueuedDataOnlyWhenAskedTo)
{
   // 0 means no flushing; 2000 gives close a time limit in milliseconds for writing out queued
   // data.
   for (int flushMs : {0, 2000}) {
      SCOPED_TRACE(flushMs);
      int peer;
      AsyncSocket *s = ConnectedPair(&peer);
      // The socket is closed inside the loop body, so TearDown must not close it again.
      Forget(s);
      ASSERT_EQ(0, AsyncSocket_SetFlushOnClose(s, flushMs));
      char data[64];
      memset(data, 'f', sizeof data);
      Sent sent;
      ASSERT_EQ(0, AsyncSocket_Send(s, data, sizeof data, Sent::OnSent, &sent));
      EXPECT_EQ(0, AsyncSocket_Close(s));

      // The send callback has run by the time Close returns: with 64 after a flush, or with 0 when
      // the queued data is dropped.
      EXPECT_EQ(std::vector<int>{flushMs != 0 ? 64 : 0}, sent.lengths);
      char got[128];
      // Both cases end the stream; the peer reads the 64 bytes, or 0 for end of stream when they
      // were dropped.
      EXPECT_EQ(flushMs != 0 ? 64 : 0, read(peer, got, sizeof got));
      CloseListener();
   }
}

/*
 * A small request server and client on the loop, exchanging a 16-byte header
 * (magic, version, type, payload length; little-endian) and its payload.
 */
const uint32_t kMagic = 0x1422;

// Writes four 32-bit fields, each as four bytes with the lowest byte first; for example, a length
// of 0x0102 becomes the bytes 02 01 00 00 at offsets 12 to 15.
void PutHeader(unsigned char *out, uint32_t type, uint32_t length)
{
   uint32_t fields[4] = {kMagic, 1, type, length};
   for (int i = 0; i < 4; i++) {
      for (int b = 0; b < 4; b++) {
         out[i * 4 + b] = (unsigned char)(fields[i] >> (8 * b));
      }
   }
}

// Reads field index by going from its highest byte (offset 3) down to the lowest, shifting each
// into place; bytes 02 01 00 00 give 0x0102.
uint32_t HeaderField(const unsigned char *header, int index)
{
   uint32_t v = 0;
   for (int b = 3; b >= 0; b--) {
      v = (v << 8) | header[index * 4 + b];
   }
   return v;
}

// served counts requests whose cleanup ran, on both the success and the error path; failures
// counts those that went through the error handler.
struct Server {
   AsyncSocket *listener = nullptr;
   int served = 0;
   int failures = 0;
};

// One heap object per accepted connection; it owns its buffers until Cleanup deletes it, and the
// reply vector must stay alive until the send completes.
struct ServerRequest {
   Server *server;
   AsyncSocket *sock;
   unsigned char header[16];
   std::vector<unsigned char> payload;
   std::vector<unsigned char> reply;

   // The error handler is set before the receive is armed, since a receive is refused without one.
   static void Accept(AsyncSocket *asock, void *clientData)
   {
      auto *r = new ServerRequest();
      r->server = static_cast<Server *>(clientData);
      r->sock = asock;
      EXPECT_EQ(0, AsyncSocket_SetErrorFn(asock, Error, r));
      EXPECT_EQ(0, AsyncSocket_Recv(asock, r->header, 16, Header, r));
   }
   static void Header(void *, int, AsyncSocket *asock, void *clientData)
   {
      auto *r = static_cast<ServerRequest *>(clientData);
      EXPECT_EQ(kMagic, HeaderField(r->header, 0));
      // The payload buffer is sized from the length field before the receive for it is armed; the
      // client in this file always sends 1 to 200 payload bytes.
      r->payload.resize(HeaderField(r->header, 3));
      EXPECT_EQ(0, AsyncSocket_Recv(asock, r->payload.data(), (int)r->payload.size(), Payload, r));
   }
   static void Payload(void *, int, AsyncSocket *asock, void *clientData)
   {
      auto *r = static_cast<ServerRequest *>(clientData);
      // A completed receive stays armed on the same buffer, so it is cancelled before the socket
      // is used for the reply.
      EXPECT_EQ(0, AsyncSocket_CancelRecv(asock, nullptr, nullptr, nullptr));
      r->reply.resize(16 + r->payload.size());
      // Type 15 marks a reply; the payload follows it in reverse order.
      PutHeader(r->reply.data(), 15, (uint32_t)r->payload.size());
      std::copy(r->payload.rbegin(), r->payload.rend(), r->reply.begin() + 16);
      EXPECT_EQ(0, AsyncSocket_Send(asock, r->reply.data(), (int)r->reply.size(), Sent, r));
   }
   // Cleanup is not run here, because closing and freeing inside the socket's own callback would
   // leave the socket in use; a zero-delay timer runs it on a later pass.
   static void Sent(void *, int, AsyncSocket *, void *clientData)
   {
      EXPECT_EQ(0, Poll_AddTimer(Cleanup, clientData, 0, false, nullptr));
   }
   // Callbacks are cancelled so nothing else fires on this socket before the scheduled cleanup
   // closes it.
   static void Error(int, AsyncSocket *asock, void *clientData)
   {
      auto *r = static_cast<ServerRequest *>(clientData);
      r->server->failures++;
      AsyncSocket_CancelCallbacks(asock);
      EXPECT_EQ(0, Poll_AddTimer(Cleanup, r, 0, false, nullptr));
   }
   // Runs after the callback that scheduled it has returned, so the socket is no longer in use.
   static void Cleanup(void *clientData)
   {
      auto *r = static_cast<ServerRequest *>(clientData);
      EXPECT_EQ(0, AsyncSocket_Close(r->sock));
      r->server->served++;
      delete r;
   }
};

// Lives on the test's stack for one exchange; the test waits for done before it goes out of scope,
// since the socket's callbacks point at it.
struct ClientExchange {
   AsyncSocket *sock = nullptr;
   std::vector<unsigned char> request; /* header and payload */
   std::vector<unsigned char> payload;
   unsigned char header[16];
   std::vector<unsigned char> reply;
   bool replied = false;
   bool done = false;
   int errors = 0;

   static void Connected(AsyncSocket *asock, void *clientData)
   {
      auto *c = static_cast<ClientExchange *>(clientData);
      EXPECT_EQ(0, AsyncSocket_SetErrorFn(asock, Error, c));
      // The request is sent without a completion callback; the exchange only waits for the reply.
      EXPECT_EQ(0, AsyncSocket_Send(asock, c->request.data(), (int)c->request.size(), nullptr, c));
      EXPECT_EQ(0, AsyncSocket_Recv(asock, c->header, 16, Header, c));
   }
   static void Header(void *, int, AsyncSocket *asock, void *clientData)
   {
      auto *c = static_cast<ClientExchange *>(clientData);
      // A reply must carry type 15 whatever type the request had.
      EXPECT_EQ(15u, HeaderField(c->header, 2));
      c->reply.resize(HeaderField(c->header, 3));
      EXPECT_EQ(0, AsyncSocket_Recv(asock, c->reply.data(), (int)c->reply.size(), Payload, c));
   }
   static void Payload(void *, int, AsyncSocket *asock, void *clientData)
   {
      auto *c = static_cast<ClientExchange *>(clientData);
      // Cancelled for the same reason as on the server: the receive would otherwise stay armed on
      // reply.
      EXPECT_EQ(0, AsyncSocket_CancelRecv(asock, nullptr, nullptr, nullptr));
      // replied is true only if the reply has the payload's length and equals the payload read
      // back to front.
      c->replied = c->reply.size() == c->payload.size() &&
                   std::equal(c->reply.begin(), c->reply.end(), c->payload.rbegin());
      EXPECT_EQ(0, Poll_AddTimer(Cleanup, c, 0, false, nullptr));
   }
   // Counts the error and schedules the same cleanup, so done still becomes true and the test's
   // wait ends.
   static void Error(int, AsyncSocket *asock, void *clientData)
   {
      auto *c = static_cast<ClientExchange *>(clientData);
      c->errors++;
      AsyncSocket_CancelCallbacks(asock);
      EXPECT_EQ(0, Poll_AddTimer(Cleanup, c, 0, false, nullptr));
   }
   static void Cleanup(void *clientData)
   {
      auto *c = static_cast<ClientExchange *>(clientData);
      EXPECT_EQ(0, AsyncSocket_Close(c->sock));
      c->done = true;
   }
};

TEST_F(AsyncSocketTest, ManyRequestExchangesLeaveNoDescriptorBehind)
{
   // Each exchange opens and closes a connection on both sides, so leaked descriptors would add up
   // over 300 rounds.
   const int exchanges = 300;
   std::string path = dir_.File("server");
   PevoTest::LogCapture log; // keeps the per-connection info lines out of the test output
   int descriptors = CountOpenDescriptors();

   Server server;
   int error = -1;
   server.listener =
       AsyncSocket_ListenUnixDomain(path.c_str(), ServerRequest::Accept, &server, nullptr, &error);
   ASSERT_NE(nullptr, server.listener);

   int replied = 0;
   for (int i = 0; i < exchanges; i++) {
      ClientExchange client;
      // Payload sizes run from 1 to 200 bytes, repeating every 200 exchanges.
      client.payload.resize(1 + (size_t)i % 200);
      for (size_t b = 0; b < client.payload.size(); b++) {
         client.payload[b] = (unsigned char)(i + b * 3);
      }
      client.request.resize(16);
      // The request type cycles through 0 to 14, never the reply type 15.
      PutHeader(client.request.data(), (uint32_t)i % 15, (uint32_t)client.payload.size());
      client.request.insert(client.request.end(), client.payload.begin(), client.payload.end());

      client.sock = AsyncSocket_ConnectUnixDomain(path.c_str(), ClientExchange::Connected, &client,
                                                  0, nullptr, &error);
      ASSERT_NE(nullptr, client.sock) << i;
      // Waits for both ends: the client's cleanup and the server's cleanup of this same
      // connection, so served reaches exactly i + 1.
      ASSERT_TRUE(RunUntil([&] { return client.done && server.served == i + 1; })) << i;
      EXPECT_EQ(0, client.errors) << i;
      replied += client.replied;
   }
   EXPECT_EQ(exchanges, replied);
   EXPECT_EQ(0, server.failures);
   EXPECT_EQ(0, AsyncSocket_Close(server.listener));
   // Equal to the count taken before the server started, so every listener, client and accepted
   // socket was closed.
   EXPECT_EQ(descriptors, CountOpenDescriptors());
}

} // namespace
