// The socket wrapper in encrypted mode: handshakes (asynchronous through the
// socket layer, and blocking), encrypted reads and writes, the error queue,
// the trusted store, the server certificate and the failure paths.
#include "asyncSocketTls.h"
#include "hostinfo.h"
#include "pollDefault.h"
#include "sslEncrypted.h"
#include "../sslEncryptedInt.h"
#include "LogCapture.h"
#include "NoCoreDump.h"
#include "SslTestPki.h"
#include "TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <errno.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

using PevoTest::Pki;
using testing::HasSubstr;
using testing::Not;

namespace
{

// Builds a verify parameter from zero. The host name is copied with snprintf, so a name longer
// than the buffer is cut short rather than overrunning it. The trusted list is not copied:
// trustedCerts points into the vector's storage, so the vector and the strings it points to must
// outlive the parameter. An empty list leaves the pointer null and the count zero.
SSLVerifyParam ParamFor(const char *host, const std::vector<const char *> &trusted)
{
   SSLVerifyParam param;
   memset(&param, 0, sizeof param);
   snprintf(param.hostName, sizeof param.hostName, "%s", host);
   if (!trusted.empty()) {
      param.trustedCerts = const_cast<const char **>(trusted.data());
      param.numTrustedCerts = (int32_t)trusted.size();
   }
   return param;
}

// Each test gets a fresh non-blocking unix socket pair with a wrapper on each end. It also gets a
// client context that trusts nothing and a server context holding the "good" certificate and key.
class SslEncryptedTest : public ::testing::Test
{
protected:
   static void SetUpTestSuite()
   {
      // A write to a peer that has gone away then fails with an error instead of killing the test
      // process. Encryption is set up once per suite with no default certificate or key.
      signal(SIGPIPE, SIG_IGN);
      ASSERT_TRUE(SSL_InitEncryption(NULL, NULL));
   }
   void SetUp() override
   {
      // The first call here builds every certificate. If any openssl step failed, each test stops
      // at this point.
      ASSERT_TRUE(Pki().ok());
      caPem_ = Pki().Pem("test-ca");
      ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds_));
      client_ = SSL_New(fds_[0], true);
      server_ = SSL_New(fds_[1], true);
      clientCtx_ = PevoTest::ClientContext();
      serverCtx_ = PevoTest::ServerContext("good");
   }
   void TearDown() override
   {
      // These globals are changed by some tests. They are set back here, to the 120-second limit
      // and the check switched off, so a failing test cannot leak its settings into the next one.
      sslHandshakeTimeLimitSec = 120;
      sslLockingCheckEnabled = false;
      SSL_Shutdown(client_);
      SSL_Shutdown(server_);
      SSL_CTX_free(clientCtx_);
      SSL_CTX_free(serverCtx_);
   }

   // Reads what the peer sent, waiting for the descriptor as the wrapper asks.
   static std::string ReadSome(SSLSocket *ssl)
   {
      char buf[256];
      // Makes at most 200 attempts of up to 10 ms each, so about two seconds in all. Only the
      // first chunk, of up to 256 bytes, is returned. End of stream, or any error other than
      // EAGAIN, gives an empty string.
      for (int i = 0; i < 200; i++) {
         ssize_t n = SSL_Read(ssl, buf, sizeof buf);
         if (n > 0) {
            return std::string(buf, n);
         }
         if (n == 0 || errno != EAGAIN) {
            return "";
         }
         struct pollfd p = {SSL_GetFd(ssl), POLLIN, 0};
         poll(&p, 1, 10);
      }
      return "";
   }

   std::string caPem_;
   int fds_[2];
   SSLSocket *client_;
   SSLSocket *server_;
   SSL_CTX *clientCtx_;
   SSL_CTX *serverCtx_;
};

// The client handshake runs on its own thread because each blocking call waits for the other end.
// Run one after the other on a single thread, the first call could never finish.
TEST_F(SslEncryptedTest, BlockingHandshakesThenDataBothWays)
{
   std::vector<const char *> trusted = {caPem_.c_str()};
   SSLVerifyParam param = ParamFor("localhost", trusted);
   bool connected = false;
   std::thread clientThread([&] {
      connected = SSL_ConnectAndVerifyWithContext(client_, &param, "localhost", clientCtx_);
   });
   bool accepted = SSL_AcceptWithContext(server_, serverCtx_);
   clientThread.join();

   ASSERT_TRUE(accepted);
   ASSERT_TRUE(connected);
   EXPECT_EQ(SSL_VERIFY_ACCEPTED_TRUSTED_HOST, param.verifyResult);

   EXPECT_EQ(5, SSL_Write(client_, "hello", 5));
   EXPECT_EQ("hello", ReadSome(server_));
   EXPECT_EQ(6, SSL_Write(server_, "world!", 6));
   EXPECT_EQ("world!", ReadSome(client_));

   // Nothing more to read: the wrapper asks to wait, as a plain socket would.
   char buf[16];
   // errno is cleared so the check below sees only the value this read sets.
   errno = 0;
   EXPECT_EQ(-1, SSL_Read(server_, buf, sizeof buf));
   EXPECT_EQ(EAGAIN, errno);
   EXPECT_EQ(SSL_ERROR_WANT_READ, server_->sslError);
   EXPECT_TRUE(SSL_WantRead(server_));
   EXPECT_EQ(0, SSL_Pending(server_));

   // The bytes on the wire are not the plain text.
   EXPECT_EQ(3, SSL_Write(client_, "abc", 3));
   char wire[256];
   // MSG_PEEK leaves the record in the socket, so the server can still decrypt it below. The
   // record is longer than the three plain bytes because TLS adds its own framing.
   ssize_t n = recv(fds_[1], wire, sizeof wire, MSG_PEEK);
   ASSERT_GT(n, 3);
   EXPECT_EQ(nullptr, memmem(wire, n, "abc", 3));
   EXPECT_EQ("abc", ReadSome(server_));

   // An orderly TLS close reads as the end of the stream.
   SSL_Shutdown(client_);
   // The shut-down client is replaced by a wrapper on no descriptor, so TearDown does not shut
   // down the same socket a second time.
   client_ = SSL_New(-1, false);
   EXPECT_EQ(0, SSL_Read(server_, buf, sizeof buf));
}

TEST_F(SslEncryptedTest, BlockingAcceptWhoseHandshakeFailsReportsFailure)
{
   // Plain HTTP is written straight onto the client's raw descriptor. The server's handshake
   // therefore reads bytes that are not TLS and fails.
   const char notTls[] = "GET / HTTP/1.0\r\n\r\n";
   ASSERT_EQ((ssize_t)strlen(notTls), write(fds_[0], notTls, strlen(notTls)));
   PevoTest::LogCapture log;

   EXPECT_FALSE(SSL_AcceptWithContext(server_, serverCtx_));

   EXPECT_TRUE(log.Contains("SSL: accept failed (1)\n"));
   EXPECT_TRUE(log.Contains("SSL Error: "));
   char buf[16];
   errno = 0;
   EXPECT_EQ(-1, SSL_Read(server_, buf, sizeof buf));
   // After a failed accept, both reads and writes are refused with EPERM rather than attempted.
   EXPECT_EQ(EPERM, errno);
   EXPECT_EQ(-1, SSL_Write(server_, "x", 1));
   EXPECT_EQ(EPERM, errno);
}

TEST_F(SslEncryptedTest, ClientHandshakeThatKeepsWaitingFailsAtTheTimeLimit)
{
   // A short limit keeps the test fast. The 0.5 to 30 second bounds below leave room for slow
   // machines.
   sslHandshakeTimeLimitSec = 2; // the layer's own limit is 120 seconds
   PevoTest::LogCapture log;
   uint64_t start = Hostinfo_MonotonicTimeNs();

   // The peer never answers the client's hello.
   EXPECT_FALSE(SSL_ConnectAndVerifyWithContext(client_, NULL, NULL, clientCtx_));

   double seconds = (Hostinfo_MonotonicTimeNs() - start) / 1e9;
   EXPECT_GE(seconds, 0.5);
   EXPECT_LT(seconds, 30.0);
   EXPECT_TRUE(log.Contains("SSL: connect failed (2)\n")) << log.Text();
   // The last error is WANT_READ because the peer never sent a single byte back.
   EXPECT_EQ(SSL_ERROR_WANT_READ, client_->sslError);
   errno = 0;
   EXPECT_EQ(-1, SSL_Write(client_, "x", 1));
   EXPECT_EQ(EPERM, errno);
}

TEST_F(SslEncryptedTest, HostNameTooLongForSniFailsTheSetUp)
{
   // 300 characters is more than OpenSSL accepts as an SNI host name (255 bytes), so the set-up
   // fails before any byte is sent.
   std::string longName(300, 'h');
   PevoTest::LogCapture log;
   EXPECT_FALSE(SSL_SetupConnectAndVerify(client_, NULL, longName.c_str(), clientCtx_));
   EXPECT_TRUE(log.Contains("Cannot set SNI hostame \"" + longName + "\"\n"));
   EXPECT_TRUE(client_->connectionFailed);
}

TEST_F(SslEncryptedTest, ErrorQueueIsDrainedIntoTheLogOneLineEach)
{
   for (int level : {3, 5}) {
      SCOPED_TRACE(level);
      // The queue is cleared first so that only the two errors raised here are counted.
      ERR_clear_error();
      ERR_raise(ERR_LIB_X509, X509_R_CERT_ALREADY_IN_HASH_TABLE);
      ERR_raise(ERR_LIB_PEM, PEM_R_NO_START_LINE);
      PevoTest::LogCapture log;

      SSLPrintErrors(level);

      std::string text = log.Text();
      EXPECT_EQ(2, PevoTest::CountOf(text, "SSL Error: error:")) << text;
      EXPECT_THAT(text, HasSubstr("cert already in hash table\n"));
      EXPECT_THAT(text, HasSubstr("no start line\n"));
      // Draining the queue into the log also empties it.
      EXPECT_EQ(0u, ERR_peek_error());
   }
}

// The value the fake returns is set by each case. The fake ignores its arguments, which is why
// SSLHandleError can be given a null connection.
int fakeSslErrorCode;
int FakeGetError(const SSL *, int)
{
   return fakeSslErrorCode;
}

TEST_F(SslEncryptedTest, EachKindOfSslErrorIsLoggedItsOwnWay)
{
   // ioResult is the return value of the I/O call passed to the handler. The two SYSCALL rows show
   // the split: a zero result is read as an EOF, while -1 is reported with the errno set
   // beforehand. WANT_READ and WANT_WRITE set errno to EAGAIN and log nothing.
   const struct {
      int code;
      int ioResult;
      int errnoBefore;
      int errnoAfter;
      const char *logged; // "" for nothing
   } cases[] = {
       {SSL_ERROR_SSL, -1, 0, 0, "SSL: Unknown SSL Error\n"},
       {SSL_ERROR_WANT_READ, -1, 0, EAGAIN, ""},
       {SSL_ERROR_WANT_WRITE, -1, 0, EAGAIN, ""},
       {SSL_ERROR_SYSCALL, 0, 0, 0, "SSL: EOF in violation of protocol\n"},
       {SSL_ERROR_SYSCALL, -1, ECONNRESET, ECONNRESET,
        "SSL: syscall error 104: Connection reset by peer\n"},
       {SSL_ERROR_ZERO_RETURN, 0, 0, 0, ""},
   };
   // The real function is saved and restored after the loop. The checks inside use EXPECT, which
   // does not leave the test, so the restore is always reached.
   void *realGetError = SSLTrampoline_GetSlot("SSL_get_error");
   SSLTrampoline_SetSlot("SSL_get_error", (void *)FakeGetError);
   for (const auto &c : cases) {
      SCOPED_TRACE(c.code);
      fakeSslErrorCode = c.code;
      PevoTest::LogCapture log;
      errno = c.errnoBefore;
      EXPECT_EQ(c.code, SSLHandleError(NULL, c.ioResult));
      EXPECT_EQ(c.errnoAfter, errno);
      if (c.logged[0] != '\0') {
         EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
      } else {
         EXPECT_EQ("", log.Text());
      }
   }
   SSLTrampoline_SetSlot("SSL_get_error", realGetError);
}

TEST_F(SslEncryptedTest, MalformedTrustedCertificateIsReportedByIndexAndTheOthersInstalled)
{
   std::string otherCa = Pki().Pem("other-ca");
   // The middle entry is malformed on purpose. The log is expected to name its index, 1, and not
   // the valid entries at 0 and 2.
   const char *list[] = {
       caPem_.c_str(), "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydA==\n-----END CERTIFICATE-----\n",
       otherCa.c_str()};
   PevoTest::LogCapture log;
   SSLSetTrustedCerts(clientCtx_, list, 3);

   EXPECT_TRUE(log.Contains("SSL: Invalid certificate in list (1).\n")) << log.Text();
   EXPECT_FALSE(log.Contains("(0)"));
   EXPECT_FALSE(log.Contains("(2)"));
   // Two objects means both valid CAs went into the store and the malformed one was skipped.
   EXPECT_EQ(2, sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(clientCtx_))));

   // The store now vouches for a server of the second CA.
   SSL_CTX_free(serverCtx_);
   serverCtx_ = PevoTest::ServerContext("other");
   // No trusted list is passed here, so verification can only succeed through the context store
   // filled above.
   SSLVerifyParam param = ParamFor("localhost", {});
   ASSERT_TRUE(SSL_SetupConnectAndVerify(client_, &param, NULL, clientCtx_));
   ASSERT_TRUE(SSL_SetupAcceptWithContext(server_, serverCtx_));
   // Both ends were set up without blocking, so one thread can step them in turns until each
   // reaches an outcome.
   PevoTest::HandshakeOutcome outcome = PevoTest::StepHandshake(client_, server_);
   EXPECT_EQ(1, outcome.client);
   EXPECT_EQ(1, outcome.server);
   EXPECT_EQ(SSL_VERIFY_ACCEPTED_TRUSTED_HOST, param.verifyResult);
}

TEST_F(SslEncryptedTest, MemoryBioHoldsWhatWasWritten)
{
   BIO *bio = SSLNewMemBio("abcdef", 6);
   ASSERT_NE(nullptr, bio);
   char buf[16];
   EXPECT_EQ(6, BIO_read(bio, buf, sizeof buf));
   EXPECT_EQ(0, memcmp(buf, "abcdef", 6));
   BIO_free(bio);

   // A null buffer with length zero still yields a BIO, and it is empty.
   bio = SSLNewMemBio(NULL, 0);
   ASSERT_NE(nullptr, bio);
   EXPECT_EQ(0, BIO_pending(bio));
   BIO_free(bio);
}

TEST_F(SslEncryptedTest, DefaultContextServesTheConfiguredCertificate)
{
   // Each case loads a certificate and key pair. logged holds the line SSL_Accept is expected to
   // write; an empty string means the handshake should succeed.
   const struct {
      const char *name;
      std::string cert;
      std::string key;
      const char *logged; // "" when the set-up succeeds
   } cases[] = {
       {"missing certificate", Pki().Path("absent.pem"), Pki().Path("good.key"),
        "Error loading server certificate\n"},
       {"missing key", Pki().Path("good.pem"), Pki().Path("absent.key"),
        "Error loading server certificate\n"},
       {"key of another certificate", Pki().Path("good.pem"), Pki().Path("other.key"),
        "Error loading server certificate\n"},
       {"matching certificate and key", Pki().Path("good.pem"), Pki().Path("good.key"), ""},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      // Initialisation is asserted to succeed even when a file is missing or the key does not
      // match. The failure is expected to show only later, when SSL_Accept runs.
      ASSERT_TRUE(SSL_InitEncryption(c.cert.c_str(), c.key.c_str()));
      int fds[2];
      ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds));
      SSLSocket *client = SSL_New(fds[0], true);
      SSLSocket *server = SSL_New(fds[1], true);
      PevoTest::LogCapture log;

      if (c.logged[0] != '\0') {
         EXPECT_FALSE(SSL_Accept(server));
         EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
         EXPECT_TRUE(server->connectionFailed);
      } else {
         std::vector<const char *> trusted = {caPem_.c_str()};
         SSLVerifyParam param = ParamFor("localhost", trusted);
         bool connected = false;
         std::thread clientThread([&] {
            connected = SSL_ConnectAndVerifyWithContext(client, &param, NULL, clientCtx_);
         });
         EXPECT_TRUE(SSL_Accept(server));
         clientThread.join();
         EXPECT_TRUE(connected);
      }
      SSL_Shutdown(client);
      SSL_Shutdown(server);
   }
   // Returns to the defaults the fixture uses, so later tests do not serve a certificate left over
   // from this loop.
   ASSERT_TRUE(SSL_InitEncryption(NULL, NULL));
}

// Reports the layer's own callback as installed, so the check should find nothing to warn about.
SSLLockingFn FakeLockingCallbackOurs(void)
{
   return SSLLockingCallback;
}

TEST_F(SslEncryptedTest, OverwrittenLockingCallbackIsReportedWhenTheCheckIsOn)
{
   const char *warning = "SSLCheckLockingCallback: locking callback overwritten! Expected ";
   {
      PevoTest::LogCapture log;
      // SSL_GetFd is called only to run the locking check. With the real getter and the check on,
      // the test expects the warning.
      SSL_GetFd(client_);
      EXPECT_FALSE(log.Contains(warning)) << "the check is off by default";
   }
   sslLockingCheckEnabled = true;
   {
      PevoTest::LogCapture log;
      SSL_GetFd(client_);
      EXPECT_TRUE(log.Contains(warning)) << log.Text();
   }
   void *real = SSLTrampoline_GetSlot("CRYPTO_get_locking_callback");
   SSLTrampoline_SetSlot("CRYPTO_get_locking_callback", (void *)FakeLockingCallbackOurs);
   {
      PevoTest::LogCapture log;
      SSL_GetFd(client_);
      EXPECT_FALSE(log.Contains(warning)) << log.Text();
   }
   SSLTrampoline_SetSlot("CRYPTO_get_locking_callback", real);
}

TEST_F(SslEncryptedTest, LockingCallbackTakesAndGivesBackTheNumberedLockKeepingErrno)
{
   // Indexes 0, 7 and the last one, sslNumLocks - 1, cover both ends of the lock range. Mode 1
   // takes a lock and mode 2 gives it back, as in OpenSSL's CRYPTO_LOCK and CRYPTO_UNLOCK.
   for (int n : {0, 7, sslNumLocks - 1}) {
      errno = ENOSPC;
      SSLLockingCallback(1, n, __FILE__, __LINE__);
      EXPECT_EQ(ENOSPC, errno);
      // Held by this thread: another thread cannot take it until it is given back.
      bool taken = false;
      std::thread other([&] {
         SSLLockingCallback(1, n, __FILE__, __LINE__);
         taken = true;
         SSLLockingCallback(2, n, __FILE__, __LINE__);
      });
      // The 20 ms sleep gives the other thread time to try for the lock. If taken is still false,
      // that thread is blocked.
      usleep(20000);
      EXPECT_FALSE(taken);
      SSLLockingCallback(2, n, __FILE__, __LINE__);
      other.join();
      EXPECT_TRUE(taken);
   }
}

TEST(SslEncryptedDeathTest, ClientSetUpWithoutTheModuleLocksStopsTheProcess)
{
   // The threadsafe style re-runs the test binary for the child, so the multi-threaded parent
   // state is not forked. The child turns off core dumps, loads the trampoline and clears
   // sslLocks. Set-up is then expected to exit with code 255 and print the given text.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   EXPECT_EXIT(
       {
          PevoTest::NoCoreDump();
          SSLTrampoline_Load();
          sslLocks = NULL;
          SSLSocket *ssl = SSL_New(-1, false);
          SSL_SetupConnectAndVerify(ssl, NULL, NULL, NULL);
       },
       testing::ExitedWithCode(255), HasSubstr("bugNr=37562"));
}

// Two asynchronous sockets on a unix socket, upgraded to TLS by the poll loop.
class AsyncSocketTlsTest : public ::testing::Test
{
protected:
   static void SetUpTestSuite()
   {
      signal(SIGPIPE, SIG_IGN);
      ASSERT_TRUE(SSL_InitEncryption(NULL, NULL));
   }
   void SetUp() override
   {
      ASSERT_TRUE(Pki().ok());
      // Each test gets its own poll loop, which is torn down in TearDown.
      Poll_InitDefault();
      caPem_ = Pki().Pem("test-ca");
      trusted_ = {caPem_.c_str()};
      // param_ points into trusted_, and trusted_ points into caPem_. None of these may change
      // while a handshake can still read param_.
      param_ = ParamFor("localhost", trusted_);
      clientCtx_ = PevoTest::ClientContext();
      serverCtx_ = PevoTest::ServerContext("good");
   }
   void TearDown() override
   {
      // Closes whichever sockets exist. A test that closes one itself sets the member to null
      // first.
      for (AsyncSocket *s : {client_, server_, listener_}) {
         if (s != nullptr) {
            AsyncSocket_Close(s);
         }
      }
      Poll_Exit();
      SSL_CTX_free(clientCtx_);
      SSL_CTX_free(serverCtx_);
   }

   static bool RunUntil(const std::function<bool()> &done)
   {
      // Gives up after ten seconds of monotonic time. Each turn runs one poll-loop pass with a
      // timeout of 1000.
      uint64_t deadline = Hostinfo_MonotonicTimeNs() + 10ULL * 1000000000ULL;
      while (!done()) {
         if (Hostinfo_MonotonicTimeNs() > deadline) {
            return false;
         }
         Poll_LoopTimeout(false, nullptr, POLL_CLASS_MAIN, 1000);
      }
      return true;
   }

   static void OnError(int error, AsyncSocket *, void *clientData)
   {
      static_cast<AsyncSocketTlsTest *>(clientData)->errors_.push_back(error);
   }
   // The server side begins here. It starts its TLS accept at once unless the test has turned that
   // off.
   static void OnAccept(AsyncSocket *asock, void *clientData)
   {
      auto *t = static_cast<AsyncSocketTlsTest *>(clientData);
      AsyncSocket_SetErrorFn(asock, OnError, t);
      t->server_ = asock;
      if (t->serverStartsTls_) {
         EXPECT_EQ(ASOCKERR_SUCCESS,
                   AsyncSocket_StartSslAccept(asock, t->serverCtx_, OnServerTls, t));
      }
   }
   static void OnConnect(AsyncSocket *asock, void *clientData)
   {
      auto *t = static_cast<AsyncSocketTlsTest *>(clientData);
      t->clientConnected_ = true;
      EXPECT_EQ(ASOCKERR_SUCCESS, AsyncSocket_StartSslConnect(asock, &t->param_, "localhost",
                                                              t->clientCtx_, OnClientTls, t));
   }
   // serverTls_ is 0 while pending, 1 on success and -1 on failure. On success a 4-byte receive is
   // posted, to catch the client's "ping".
   static void OnServerTls(bool success, AsyncSocket *asock, void *clientData)
   {
      auto *t = static_cast<AsyncSocketTlsTest *>(clientData);
      t->serverTls_ = success ? 1 : -1;
      if (success) {
         EXPECT_EQ(ASOCKERR_SUCCESS, AsyncSocket_Recv(asock, t->serverBuf_, 4, OnServerRecv, t));
      }
   }
   static void OnServerRecv(void *buf, int len, AsyncSocket *asock, void *clientData)
   {
      auto *t = static_cast<AsyncSocketTlsTest *>(clientData);
      t->serverGot_.assign((char *)buf, len);
      // Replying "pong" is the last step of the exchange, and the one the first test waits for.
      EXPECT_EQ(ASOCKERR_SUCCESS, AsyncSocket_Send(asock, (void *)"pong", 4, NULL, NULL));
   }
   static void OnClientTls(bool success, AsyncSocket *asock, void *clientData)
   {
      auto *t = static_cast<AsyncSocketTlsTest *>(clientData);
      t->clientTls_ = success ? 1 : -1;
      if (success) {
         // The receive is posted before "ping" is sent, so a buffer is already waiting when "pong"
         // comes back.
         EXPECT_EQ(ASOCKERR_SUCCESS, AsyncSocket_Recv(asock, t->clientBuf_, 4, OnClientRecv, t));
         EXPECT_EQ(ASOCKERR_SUCCESS, AsyncSocket_Send(asock, (void *)"ping", 4, NULL, NULL));
      }
   }
   static void OnClientRecv(void *buf, int len, AsyncSocket *, void *clientData)
   {
      static_cast<AsyncSocketTlsTest *>(clientData)->clientGot_.assign((char *)buf, len);
   }

   void Connect()
   {
      std::string path = dir_.File("tls.sock");
      int error = -1;
      // The socket file sits in the fixture's temporary directory, so each test gets its own path.
      listener_ = AsyncSocket_ListenUnixDomain(path.c_str(), OnAccept, this, nullptr, &error);
      ASSERT_NE(nullptr, listener_);
      client_ = AsyncSocket_ConnectUnixDomain(path.c_str(), OnConnect, this, 0, nullptr, &error);
      ASSERT_NE(nullptr, client_);
      AsyncSocket_SetErrorFn(client_, OnError, this);
   }

   PevoTest::TempDir dir_;
   std::string caPem_;
   std::vector<const char *> trusted_;
   SSLVerifyParam param_;
   SSL_CTX *clientCtx_ = nullptr;
   SSL_CTX *serverCtx_ = nullptr;
   AsyncSocket *listener_ = nullptr;
   AsyncSocket *client_ = nullptr;
   AsyncSocket *server_ = nullptr;
   bool serverStartsTls_ = true;
   bool clientConnected_ = false;
   int clientTls_ = 0;
   int serverTls_ = 0;
   // These buffers hold exactly the 4 bytes each receive asks for.
   char clientBuf_[4];
   char serverBuf_[4];
   std::string clientGot_;
   std::string serverGot_;
   std::vector<int> errors_;
};

TEST_F(AsyncSocketTlsTest, ClientAndServerShakeHandsAndExchangeData)
{
   Connect();
   ASSERT_TRUE(RunUntil([&] { return clientGot_ == "pong"; }))
       << "client TLS " << clientTls_ << ", server TLS " << serverTls_;
   EXPECT_EQ(1, clientTls_);
   EXPECT_EQ(1, serverTls_);
   EXPECT_EQ("ping", serverGot_);
   EXPECT_EQ(SSL_VERIFY_ACCEPTED_TRUSTED_HOST, param_.verifyResult);
   EXPECT_TRUE(errors_.empty());
}

TEST_F(AsyncSocketTlsTest, RefusedServerCertificateFailsBothHandshakes)
{
   snprintf(param_.hostName, sizeof param_.hostName, "%s", "other.invalid");
   Connect();
   ASSERT_TRUE(RunUntil([&] { return clientTls_ != 0 && serverTls_ != 0; }));
   EXPECT_EQ(-1, clientTls_);
   EXPECT_EQ(-1, serverTls_);
   // Exactly this one flag is expected: the chain is still accepted, and only the host name is
   // wrong.
   EXPECT_EQ(SSL_PROBLEM_HOST_MISMATCH, param_.problemFlags);
}

TEST_F(AsyncSocketTlsTest, HandshakeInProgressRefusesASecondOneAndEndsWithTheSocket)
{
   serverStartsTls_ = false; // the client's hello is never answered
   Connect();
   ASSERT_TRUE(RunUntil([&] { return clientConnected_ && server_ != nullptr; }));
   // Twenty more loop passes show the client's handshake staying pending, with no callback yet.
   for (int i = 0; i < 20; i++) {
      Poll_LoopTimeout(false, nullptr, POLL_CLASS_MAIN, 1000);
   }
   ASSERT_EQ(0, clientTls_);

   {
      PevoTest::LogCapture log;
      // A second start on a socket whose handshake is still running is refused with a generic
      // error and a log line.
      EXPECT_EQ(ASOCKERR_GENERIC,
                AsyncSocket_StartSslConnect(client_, &param_, NULL, clientCtx_, OnClientTls, this));
      EXPECT_TRUE(log.Contains("An SSL operation was already initiated.\n")) << log.Text();
   }

   // Closing the socket drops the handshake: its callback never runs.
   AsyncSocket_Close(client_);
   client_ = nullptr;
   for (int i = 0; i < 20; i++) {
      Poll_LoopTimeout(false, nullptr, POLL_CLASS_MAIN, 1000);
   }
   // After the close, clientTls_ is still 0, showing the handshake callback was dropped with the
   // socket.
   EXPECT_EQ(0, clientTls_);
}

} // namespace
