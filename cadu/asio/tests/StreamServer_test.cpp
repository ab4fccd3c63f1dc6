// One accept loop on a loopback socket: connections reach the handler tuned,
// and a stop ends the loop for good.
#include "asio/StreamServer.h"

#include <memory>
#include <string>
#include <vector>

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include "RecordingLogger.h"
#include "asio/AsyncPutbackStream.h"

namespace
{

using boost::asio::ip::tcp;
using namespace Cadu::Asio;
using namespace std::chrono_literals;

// Both the tuning lambda and the handler are copied into the server; sharing these totals through
// shared_ptr lets the test read them from its own copy.
struct Counts {
   int tuned = 0;
   int handled = 0;
};

// Holds each stream it is given, so accepted connections stay alive until the Loop is destroyed.
struct CountingHandler {
   void operator()(const std::shared_ptr<ConnectionStream> &stream) const
   {
      ++counts->handled;
      streams->push_back(stream);
   }
   std::shared_ptr<Counts> counts;
   std::shared_ptr<std::vector<std::shared_ptr<ConnectionStream>>> streams;
};

using TestAcceptor = Acceptor<tcp::acceptor, ConnectionStream>;
using TestServer = StreamServer<TestAcceptor, CountingHandler>;

// A listening socket on loopback with its stream server, run by the test.
struct Loop {
   // Binding to port 0 lets the system pick a free port, which the tests read back through
   // local_endpoint. The server is built on an acceptor that is already open and listening.
   Loop()
   {
      acceptor.open(tcp::v4());
      acceptor.bind(tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
      acceptor.listen();
      server = std::make_unique<TestServer>(
          context,
          TestAcceptor(
              acceptor, [counts = counts](ConnectionStream &) { ++counts->tuned; }, {60s, 60s}),
          CountingHandler{counts, streams}, AcceptAllCond(), StreamServerSpec{logger});
   }

   // Counts lines holding the substring; each comparison adds 0 or 1.
   std::size_t LinesContaining(const std::string &part) const
   {
      std::size_t count = 0;
      for (const auto &line : logger->lines) {
         count += line.find(part) != std::string::npos;
      }
      return count;
   }

   boost::asio::io_context context;
   tcp::acceptor acceptor{context};
   std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
   std::shared_ptr<Counts> counts = std::make_shared<Counts>();
   std::shared_ptr<std::vector<std::shared_ptr<ConnectionStream>>> streams =
       std::make_shared<std::vector<std::shared_ptr<ConnectionStream>>>();
   std::unique_ptr<TestServer> server;
};

// An empty error code from Start means success. The clients connect with blocking calls on their
// own context, and run_one drives the server's loop one handler at a time until both connections
// are handled; an empty log shows no accept error occurred.
TEST(StreamServerTest, EveryConnectionIsTunedAndHandledWhileTheNextAcceptIsArmed)
{
   Loop loop;
   ASSERT_FALSE(loop.server->Start());
   boost::asio::io_context clientContext;
   tcp::socket first(clientContext), second(clientContext);
   first.connect(loop.acceptor.local_endpoint());
   second.connect(loop.acceptor.local_endpoint());
   while (loop.counts->handled < 2) {
      loop.context.run_one();
   }
   EXPECT_EQ(2, loop.counts->tuned);
   EXPECT_TRUE(loop.logger->lines.empty());
   loop.server->Stop();
   loop.context.run();
}

// Stopping before any connection ends the pending accept. The loop logs exactly one Error line,
// tagged TerminalAcceptError and carrying the acceptor's local endpoint, and arms no further
// accept; the acceptor is then closed, so Start and Stop both report EBADF.
TEST(StreamServerTest, StopEndsTheLoopWithOneTerminalErrorAndLeavesItClosed)
{
   Loop loop;
   ASSERT_FALSE(loop.server->Start());
   ASSERT_FALSE(loop.server->Stop());
   loop.context.run();
   ASSERT_EQ(1u, loop.logger->lines.size());
   EXPECT_EQ(0u, loop.logger->lines[0].rfind("Accept Error: ", 0)) << loop.logger->lines[0];
   EXPECT_EQ(1u, loop.LinesContaining(";TerminalAcceptError.Acceptor info:LocalEndpoint:"));
   EXPECT_EQ(Cadu::Log::Error, loop.logger->severities[0]);
   const boost::system::error_code badDescriptor(EBADF, boost::system::system_category());
   EXPECT_EQ(badDescriptor, loop.server->Start());
   EXPECT_EQ(badDescriptor, loop.server->Stop());
   EXPECT_EQ(0, loop.counts->handled);
}

// The expected text is the error's string (or NoError when there is neither error nor flag), then
// each set flag, then the extra text when it is not empty, all joined by semicolons.
TEST(StreamServerTest, AcceptResultsReadAsTheirErrorAndFlags)
{
   const boost::system::error_code aborted = boost::asio::error::operation_aborted;
   const std::string abortedText = Cadu::ErrorCodeToString(aborted);
   const struct {
      AcceptResult result;
      std::string text;
   } cases[] = {
       {{{}, 0, ""}, "NoError"},
       {{aborted, AcceptResult::TerminalAcceptError, ""}, abortedText + ";TerminalAcceptError"},
       {{aborted, AcceptResult::DelayAcceptError, "more"}, abortedText + ";DelayAcceptError;more"},
       {{{}, AcceptResult::TerminalAcceptError | AcceptResult::DelayAcceptError, ""},
        Cadu::ErrorCodeToString(boost::system::error_code()) +
            ";TerminalAcceptError;DelayAcceptError"},
   };
   for (const auto &c : cases) {
      EXPECT_EQ(c.text, AcceptResultToString(c.result));
   }
}

} // namespace
