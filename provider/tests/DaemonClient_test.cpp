// The daemon client against a scripted daemon on a unix socket: what arrives,
// what the callback gets, and the one log line of each failed step.
#include "DaemonClient.h"

#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DaemonClientSocket.h"
#include "FakePevoServer.h"
#include "ForkedChild.h"
#include "SandboxDaemon.h"
#include "TempDir.h"
#include "log/tests/LogCapture.h"

namespace
{

using PevoTest::FakePevoServer;
using PevoTest::PevoHeaderBytes;

// The upper bound of every wait. A hung client then fails the test instead of blocking it.
constexpr auto patience = std::chrono::seconds(60);
// The largest payload the client accepts. One byte more fails without a log line.
constexpr uint32_t maxPayload = 0x200000;

const std::string &SocketPath()
{
   return PevoTest::DaemonClientSocketPath();
}

using ScopedServer = PevoTest::ScopedFakeDaemon;

struct Outcome {
   bool ok = false;
   std::string reply;
   uint32_t statusCode = 0; // the reply's, decoded by the client codec
};

// One request's callback and what it delivered.
struct Exchange {
   std::promise<Outcome> done;

   // C-style callback whose context is the Exchange. It copies the reply bytes and status code
   // even when ok is false. A second call would make set_value throw std::future_error.
   static void OnReply(void *context, void *userData, bool ok, PevoCliRequest *request)
   {
      auto *self = static_cast<Exchange *>(context);
      const auto &reply = request->Reply();
      Outcome outcome{ok, std::string(reply.begin(), reply.end())};
      request->GetStatusCode(&outcome.statusCode);
      self->done.set_value(outcome);
   }

   // A false return means the request was accepted. The outcome arrives later through OnReply, and
   // get_future allows one Exchange per request.
   Outcome Send(std::unique_ptr<PevoCliRequest> request)
   {
      auto future = done.get_future();
      EXPECT_FALSE(sendDaemonRequest(std::move(request), OnReply, this, nullptr));
      if (future.wait_for(patience) != std::future_status::ready) {
         ADD_FAILURE() << "the callback never ran";
         return {};
      }
      return future.get();
   }
};

std::string Bytes(const std::vector<uint8_t> &bytes)
{
   return std::string(bytes.begin(), bytes.end());
}

TEST(DaemonClient, WithoutADaemonEveryRequestFailsAfterOneConnectLine)
{
   // Removing the socket guarantees no daemon listens. Two rounds show each request connects again
   // and logs its own line.
   unlink(SocketPath().c_str());
   for (int i = 0; i < 2; i++) {
      LogCapture log;
      Exchange exchange;
      Outcome outcome = exchange.Send(BuildStartRequest("svc"));
      EXPECT_FALSE(outcome.ok);
      auto lines = log.Lines();
      ASSERT_EQ(1u, lines.size());
      EXPECT_NE(std::string::npos,
                lines[0].find(" error pevoapi Error in connecting to Pevo. Error: 2"))
          << lines[0];
   }
}

struct ReplyCase {
   const char *name;
   std::string reply; // what the daemon writes before it closes
   bool ok;
   size_t replySize;   // bytes the request holds afterwards
   const char *logged; // the one log line, or "" for none
};

TEST(DaemonClient, RepliesAndBrokenRepliesReachTheCallback)
{
   // A 16-byte header plus 5 payload bytes, a 21-byte reply.
   const std::string status = PevoHeaderBytes(PEVO_REPLY_SUCCESS, 5) + "abcde";
   const std::string full =
       PevoHeaderBytes(PEVO_REPLY_SUCCESS, maxPayload) + std::string(maxPayload, 'x');
   // The request keeps its 16-byte header buffer even on failure. Over the limit, nothing beyond
   // the header is kept. A cut payload leaves the buffer at the declared 16 + 10 = 26 bytes.
   const ReplyCase cases[] = {
       {"empty success", PevoHeaderBytes(PEVO_REPLY_SUCCESS, 0), true, 16, ""},
       {"success with payload", status, true, 21, ""},
       {"payload of exactly 2 MiB", full, true, 16 + maxPayload, ""},
       {"payload over 2 MiB", PevoHeaderBytes(PEVO_REPLY_SUCCESS, maxPayload + 1) + "xyz", false,
        16, ""},
       {"close without reply", "", false, 16,
        "Error in reading the response header from Pevo.  Error: 2"},
       {"half a header", PevoHeaderBytes(PEVO_REPLY_SUCCESS, 0).substr(0, 8), false, 16,
        "Error in reading the response header from Pevo.  Error: 2"},
       {"payload cut short", PevoHeaderBytes(PEVO_REPLY_SUCCESS, 10) + "abc", false, 26,
        "Error in reading response data from Pevo. Error: 2"},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      ScopedServer daemon(FakePevoServer::Reply(c.reply));
      LogCapture log;
      auto request = BuildGetStateRequest("svc");
      // Copied before the request is moved away, so it can be compared with what the daemon
      // received.
      const std::string sent = Bytes(request->Request());
      Exchange exchange;
      Outcome outcome = exchange.Send(std::move(request));
      EXPECT_EQ(c.ok, outcome.ok);
      EXPECT_EQ(c.replySize, outcome.reply.size());
      if (c.ok) {
         EXPECT_EQ(c.reply, outcome.reply);
      }
      // Waits for the fake server to record the request, which may happen after the callback has
      // run.
      ASSERT_TRUE(daemon.server.WaitForRequests(1, patience));
      EXPECT_EQ(std::vector<std::string>{sent}, daemon.server.Requests());
      auto lines = log.Lines();
      if (*c.logged == '\0') {
         EXPECT_TRUE(lines.empty()) << lines[0];
      } else {
         ASSERT_EQ(1u, lines.size());
         EXPECT_NE(std::string::npos, lines[0].find(std::string(" error pevoapi ") + c.logged))
             << lines[0];
      }
   }
}

// The request is far larger than the socket buffers; the daemon reads only
// the header and hangs up, so the rest of the write fails.
TEST(DaemonClient, AWriteThatFailsEndsTheExchange)
{
   ScopedServer daemon(FakePevoServer::CloseWithoutReply());
   LogCapture log;
   auto big = BuildRequestHeader(PEVO_REQ_START, 0);
   // Header first, then filled with 'x' up to 8 << 20 bytes, far more than the daemon reads.
   big.resize(8 << 20, 'x');
   Exchange exchange;
   Outcome outcome = exchange.Send(std::make_unique<PevoCliRequest>(PEVO_REQ_START, big));
   EXPECT_FALSE(outcome.ok);
   auto lines = log.Lines();
   ASSERT_EQ(1u, lines.size());
   EXPECT_NE(std::string::npos, lines[0].find("Error in sending the request to Pevo. Error: "))
       << lines[0];
}

TEST(DaemonClient, ASilentDaemonDoesNotHoldUpOtherRequests)
{
   std::mutex mutex;
   std::vector<int> held; // connections kept open without a reply
   const std::string reply = PevoHeaderBytes(PEVO_REPLY_SUCCESS, 0);
   // The first connection is kept open through a dup of its descriptor and gets no reply. Later
   // connections get an empty success.
   ScopedServer daemon([&](int fd, const std::string &) {
      std::lock_guard<std::mutex> lock(mutex);
      if (held.empty()) {
         held.push_back(dup(fd));
      } else {
         FakePevoServer::WriteAll(fd, reply);
      }
   });

   Exchange silent;
   auto silentDone = silent.done.get_future();
   ASSERT_FALSE(sendDaemonRequest(BuildStopRequest("slow"), Exchange::OnReply, &silent, nullptr));
   ASSERT_TRUE(daemon.server.WaitForRequests(1, patience));

   Exchange answered;
   EXPECT_TRUE(answered.Send(BuildStopRequest("quick")).ok);
   // The quick request finished while the held one is still pending, so requests do not wait on
   // each other.
   EXPECT_EQ(std::future_status::timeout, silentDone.wait_for(std::chrono::seconds(0)));

   // Letting the first connection go ends its request as a failed exchange.
   close(held[0]);
   ASSERT_EQ(std::future_status::ready, silentDone.wait_for(patience));
   EXPECT_FALSE(silentDone.get().ok);
}

// A callback that sends the next request, as list details does: the second
// exchange is a connection of its own and completes on its own.
struct Chain {
   std::promise<Outcome> second;
   bool firstOk = false;
   std::string firstRequest;

   // Stores the second request's own bytes, not its reply, in the reply field, so the test can
   // check what was sent from inside the callback.
   static void OnSecond(void *context, void *userData, bool ok, PevoCliRequest *request)
   {
      static_cast<Chain *>(context)->second.set_value(Outcome{ok, Bytes(request->Request())});
   }
   static void OnFirst(void *context, void *userData, bool ok, PevoCliRequest *request)
   {
      auto *self = static_cast<Chain *>(context);
      self->firstOk = ok;
      self->firstRequest = Bytes(request->Request());
      // userData is the fourth argument given to sendDaemonRequest, passed through unchanged.
      EXPECT_EQ(&self->second, userData);
      // Sent from inside the first callback. The second request gets a connection and callback of
      // its own.
      EXPECT_FALSE(sendDaemonRequest(BuildGetStateRequest("b"), OnSecond, self, nullptr));
   }
};

TEST(DaemonClient, ACallbackMaySendTheNextRequest)
{
   ScopedServer daemon(FakePevoServer::Reply(PevoHeaderBytes(PEVO_REPLY_SUCCESS, 0)));
   Chain chain;
   auto second = chain.second.get_future();
   ASSERT_FALSE(
       sendDaemonRequest(BuildListServicesRequest(), Chain::OnFirst, &chain, &chain.second));
   ASSERT_EQ(std::future_status::ready, second.wait_for(patience));
   Outcome outcome = second.get();
   EXPECT_TRUE(chain.firstOk);
   EXPECT_TRUE(outcome.ok);
   EXPECT_EQ(Bytes(BuildListServicesRequest()->Request()), chain.firstRequest);
   EXPECT_EQ(Bytes(BuildGetStateRequest("b")->Request()), outcome.reply);
   // One connection per request, two in all.
   EXPECT_EQ(2u, daemon.server.Connections());
}

// A success and an error reply of the real daemon, which serves the client's
// socket path from its data directory.
TEST(DaemonClient, ExchangesRequestsWithTheRealDaemon)
{
   // A stale socket file is removed before the real daemon starts and removed again at the end.
   unlink(SocketPath().c_str());
   std::string dataDir = PevoTest::DaemonClientDataDir();
   PevoTest::SandboxDaemon daemon;
   daemon.Start({"-c", daemon.ConfigDir(), "-d", dataDir});
   ASSERT_TRUE(daemon.WaitUntilRunning());

   Exchange list;
   Outcome listed = list.Send(BuildListServicesRequest());
   EXPECT_TRUE(listed.ok);
   EXPECT_EQ(0u, listed.statusCode);

   Exchange get;
   Outcome got = get.Send(BuildGetStateRequest("nosuchservice"));
   EXPECT_TRUE(got.ok);
   EXPECT_EQ(6u, got.statusCode); // invalid_input

   EXPECT_EQ(0, daemon.Stop());
   unlink(SocketPath().c_str());
}

// Runs in a process of its own, since the socket path is set once per process.
TEST(DaemonClient, ASocketPathTooLongForAUnixAddressIsRefusedAtOnce)
{
   PevoTest::TempDir dir;
   std::string base = dir.path() + "/";
   // The child returns its report text. An empty string means every check in it passed.
   EXPECT_EQ("", PevoTest::RunInChild([&]() {
                PevoTest::Report r;
                // Together with the appended "x", the path is 108 characters long.
                std::string longest = base + std::string(107 - base.size(), 'p');
                startDaemonClient(longest + "x", 1);
                bool called = false;
                auto error = sendDaemonRequest(
                    BuildStartRequest("svc"),
                    [](void *context, void *, bool, PevoCliRequest *) {
                       *static_cast<bool *>(context) = true;
                    },
                    &called, nullptr);
                // The error comes back at once, and the callback is never armed or run.
                r.Equal("error", ENAMETOOLONG, error.value());
                r.True("callback not armed", !called);
                return r.text();
             }));
}

} // namespace
