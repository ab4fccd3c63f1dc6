// The failover client on the real poll loop against a scripted listener on a unix socket in
// a temporary directory: every kind of answer, silence, a closed connection, no listener.
#include "HaNodeFailoverClient.h"

#include "FakePevoServer.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "hostinfo.h"
#include "pollDefault.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

using namespace Pevo;
using PevoTest::FakePevoServer;
using PevoTest::PevoHeaderBytes;

namespace
{

// What the completion was told, each call in order.
struct Outcome {
   // One entry per call, so a second completion would show as a second element.
   std::vector<bool> results;
   static void Record(bool success, void *clientData)
   {
      static_cast<Outcome *>(clientData)->results.push_back(success);
   }
};

// Fixture that runs the default poll loop for each test and stops its listener before the loop
// exits.
class FailoverClientTest : public ::testing::Test
{
protected:
   void SetUp() override { Poll_InitDefault(); }
   void TearDown() override
   {
      listener_.Stop();
      Poll_Exit();
   }

   std::string SocketPath() const { return dir_.File("hadrellistener"); }

   // Runs the loop until done() or the time is up; then a little more, for the clean-up.
   static bool RunUntil(const std::function<bool()> &done, double maxSeconds = 20)
   {
      // maxSeconds becomes nanoseconds on the monotonic clock: the default 20 puts the deadline
      // 20e9 ns ahead.
      uint64_t deadline = Hostinfo_MonotonicTimeNs() + static_cast<uint64_t>(maxSeconds * 1e9);
      while (!done()) {
         if (Hostinfo_MonotonicTimeNs() > deadline) {
            return false;
         }
         Poll_LoopTimeout(false, nullptr, POLL_CLASS_MAIN, 10000);
      }
      for (int i = 0; i < 10; i++) {
         Poll_LoopTimeout(false, nullptr, POLL_CLASS_MAIN, 10000);
      }
      return true;
   }

   PevoTest::TempDir dir_;
   FakePevoServer listener_;
};

// The only bytes the listener should receive: the header built from 9 and 0. The timer log names 9
// as the request type.
const std::string kRequest = PevoHeaderBytes(9, 0);

TEST_F(FailoverClientTest, EachAnswerOfTheListenerGivesItsResult)
{
   // An unpadded 15 header gives true and an unpadded 16 header gives false without a validation
   // message. Bytes after the header, or a request header sent back, fail validation and are
   // logged.
   const struct {
      const char *what;
      std::string reply;
      bool success;
      const char *logLine; // "" for none
   } cases[] = {
       {"success", PevoHeaderBytes(15, 0), true, ""},
       {"error", PevoHeaderBytes(16, 0), false, ""},
       {"success with a payload", PevoHeaderBytes(15, 28) + std::string(28, 'x'), false,
        "Validation of Response failed. Returning error...\n"},
       {"a request type", PevoHeaderBytes(9, 0), false,
        "Validation of Response failed. Returning error...\n"},
       {"an error with a payload", PevoHeaderBytes(16, 12) + std::string(12, '\0'), false,
        "Validation of Response failed. Returning error...\n"},
   };
   int number = 0;
   for (const auto &c : cases) {
      // Each case has its own socket and listener, so one case's connection cannot answer another.
      std::string path = dir_.File("listener" + std::to_string(number++));
      FakePevoServer listener;
      std::atomic<int> closedByClient{-1};
      std::string reply = c.reply;
      // The listener sends the reply, then waits up to 10 s for the client to hang up.
      // closedByClient stays -1 until then and becomes 1 only if the client closed.
      ASSERT_TRUE(listener.Start(path, [&closedByClient, reply](int fd, const std::string &) {
         FakePevoServer::WriteAll(fd, reply);
         closedByClient = FakePevoServer::WaitForPeerClose(fd, std::chrono::seconds(10)) ? 1 : 0;
      }));
      PevoTest::LogCapture log;
      Outcome outcome;
      // The last argument is the reply timeout; the silent-listener test shows that 1 costs about
      // a second.
      ASSERT_TRUE(HaNodeFailoverClient::Send(path, Outcome::Record, &outcome, 120)) << c.what;
      ASSERT_TRUE(RunUntil([&] { return !outcome.results.empty() && closedByClient >= 0; }))
          << c.what;
      EXPECT_EQ(std::vector<bool>{c.success}, outcome.results) << c.what;
      EXPECT_EQ(1, closedByClient.load()) << c.what << ": the connection stayed open";
      EXPECT_EQ(std::vector<std::string>{kRequest}, listener.Requests()) << c.what;
      std::string text = log.Take();
      EXPECT_NE(std::string::npos, text.find("Sending HA Node Failover Request\n")) << c.what;
      EXPECT_NE(std::string::npos, text.find(c.logLine)) << c.what << "\n" << text;
      // A well-formed answer, good or bad, is no failure of the exchange itself.
      if (*c.logLine == '\0') {
         EXPECT_EQ(std::string::npos, text.find("failure")) << c.what << "\n" << text;
      }
   }
}

TEST_F(FailoverClientTest, ASilentListenerCostsTheTimeoutAndGivesFailure)
{
   std::atomic<int> closedByClient{-1};
   // The listener never answers and waits 20 s for a close, far longer than the 1 s timeout, so
   // only the client's timer can end the exchange.
   ASSERT_TRUE(listener_.Start(SocketPath(), [&closedByClient](int fd, const std::string &) {
      closedByClient = FakePevoServer::WaitForPeerClose(fd, std::chrono::seconds(20)) ? 1 : 0;
   }));
   PevoTest::LogCapture log;
   Outcome outcome;
   uint64_t began = Hostinfo_MonotonicTimeNs();
   ASSERT_TRUE(HaNodeFailoverClient::Send(SocketPath(), Outcome::Record, &outcome, 1));
   ASSERT_TRUE(RunUntil([&] { return !outcome.results.empty() && closedByClient >= 0; }));
   // At least 0.9 s, counted in nanoseconds, must pass, so the failure came from the timer and not
   // from an early error.
   EXPECT_GE(Hostinfo_MonotonicTimeNs() - began, 900000000u);
   EXPECT_EQ(std::vector<bool>{false}, outcome.results);
   EXPECT_EQ(1, closedByClient.load());
   std::string text = log.Take();
   EXPECT_NE(std::string::npos, text.find("Timer Callback fired in state 2 for request type 9\n"))
       << text;
   EXPECT_NE(std::string::npos, text.find("Sending failure reply for HA Node Failover request\n"));
}

TEST_F(FailoverClientTest, AListenerThatHangsUpGivesFailureOnce)
{
   // The listener accepts and closes at once, and the client reports this through its error
   // callback.
   ASSERT_TRUE(listener_.Start(SocketPath(), FakePevoServer::CloseWithoutReply()));
   PevoTest::LogCapture log;
   Outcome outcome;
   ASSERT_TRUE(HaNodeFailoverClient::Send(SocketPath(), Outcome::Record, &outcome, 120));
   ASSERT_TRUE(RunUntil([&] { return !outcome.results.empty(); }));
   // Nothing more may come: the timer is gone with the connection.
   RunUntil([] { return false; }, 1.5);
   EXPECT_EQ(std::vector<bool>{false}, outcome.results);
   EXPECT_NE(std::string::npos, log.Take().find("Error Callback fired with error "));
}

TEST_F(FailoverClientTest, WithoutAListenerSendRefusesAndNeverCompletes)
{
   const struct {
      const char *what;
      std::function<void(const std::string &)> prepare;
   } cases[] = {
       {"no socket file", [](const std::string &) {}},
       {"a socket nobody listens on",
        [this](const std::string &path) {
           // Starting and then stopping a listener leaves its socket file behind with nobody
           // accepting on it.
           ASSERT_TRUE(listener_.Start(path, FakePevoServer::CloseWithoutReply()));
           listener_.Stop(); // the file stays behind
        }},
   };
   for (const auto &c : cases) {
      c.prepare(SocketPath());
      PevoTest::LogCapture log;
      Outcome outcome;
      // Send itself returns the connect failure, and the callback must never run for it.
      EXPECT_FALSE(HaNodeFailoverClient::Send(SocketPath(), Outcome::Record, &outcome, 120))
          << c.what;
      // A short loop run gives any late completion the chance to appear.
      RunUntil([] { return false; }, 0.2);
      EXPECT_TRUE(outcome.results.empty()) << c.what;
      EXPECT_NE(std::string::npos, log.Take().find("Error in creating unix domain socket: "))
          << c.what;
   }
}

} // namespace
