// The request-received notice and the completion of one exchange.
#include "transport/http/RequestLogging.h"

#include <sstream>

#include <gtest/gtest.h>

#include "RecordingLogger.h"

using namespace Cadu;
using namespace Cadu::Transport::Http;

namespace
{

// close always counts the call and reports bad_file_descriptor; the expected log lines show the
// failure is neither logged nor passed on.
struct FakeSocket {
   void close(boost::system::error_code &error)
   {
      ++closes;
      error = boost::system::errc::make_error_code(boost::system::errc::bad_file_descriptor);
   }
   int closes = 0;
};

struct FakeStream {
   FakeSocket &lowest_layer() { return socket; }
   FakeSocket socket;
};

struct FakeTransaction {
};
struct FakeRequest {
};

using Completion = RequestCompletionCallback<FakeRequest, FakeStream, FakeTransaction>;

// Formats a pointer in brackets, the way the log lines are expected to show the transaction.
std::string Address(const void *pointer)
{
   std::ostringstream text;
   text << "[" << pointer << "]";
   return text.str();
}

// Each notice writes one Debug line with its own transaction's address, so two transactions give
// two different lines.
TEST(RequestLoggingTest, TheNoticeNamesTheTransaction)
{
   auto logger = std::make_shared<RecordingLogger>();
   auto first = std::make_shared<FakeTransaction>();
   auto second = std::make_shared<FakeTransaction>();
   RequestReceivedNotice<FakeTransaction>{logger, first}();
   RequestReceivedNotice<FakeTransaction>{logger, second}();
   ASSERT_EQ(2u, logger->lines.size());
   EXPECT_EQ("Request received" + Address(first.get()) + "\n", logger->lines[0]);
   EXPECT_EQ("Request received" + Address(second.get()) + "\n", logger->lines[1]);
   EXPECT_NE(logger->lines[0], logger->lines[1]);
   EXPECT_EQ(std::vector<int>({Log::Debug, Log::Debug}), logger->severities);
   // Without a logger nothing happens at all.
   RequestReceivedNotice<FakeTransaction>{nullptr, first}();
}

// On success the continuation, if set, is called with the stream, and nothing is closed. On
// failure the continuation is skipped and the socket is closed once. With a logger each outcome
// writes one Trace line, with the error text appended after the address on failure. Without a
// logger nothing is written.
TEST(RequestLoggingTest, OutcomesOfAnExchange)
{
   auto error = Data::ErrorValue::Create("InvalidRequest");
   struct {
      bool withLogger;
      bool failed;
      bool withContinuation;
      int continued;
      int closes;
      const char *line; // before the address; empty: none
   } cases[] = {
       {true, false, true, 1, 0, "Request handled"},
       {true, false, false, 0, 0, "Request handled"},
       {true, true, true, 0, 1, "Handle request error: "},
       {false, false, true, 1, 0, ""},
       {false, true, false, 0, 1, ""},
   };
   for (const auto &c : cases) {
      auto logger = std::make_shared<RecordingLogger>();
      auto stream = std::make_shared<FakeStream>();
      auto transaction = std::make_shared<FakeTransaction>();
      int continued = 0;
      // The third argument is passed as nullptr in every case.
      Completion completion{std::make_shared<FakeRequest>(), stream, nullptr,
                            c.withLogger ? logger : nullptr, transaction};
      if (c.withContinuation) {
         completion.continuation = [&continued, stream](const std::shared_ptr<FakeStream> &s) {
            EXPECT_EQ(stream, s);
            ++continued;
         };
      }
      // Converting to std::function shows the completion is a copyable callable with the
      // error-callback signature.
      std::function<void(const std::shared_ptr<const Data::ErrorValue> &)> callback = completion;
      callback(c.failed ? error : nullptr);
      EXPECT_EQ(c.continued, continued) << c.line;
      EXPECT_EQ(c.closes, stream->socket.closes) << c.line;
      // An empty line marks the cases without a logger.
      if (*c.line) {
         std::string expected = c.line + Address(transaction.get());
         if (c.failed) {
            expected += error->ToString();
         }
         EXPECT_EQ(std::vector<std::string>{expected}, logger->lines);
         EXPECT_EQ(std::vector<int>{Log::Trace}, logger->severities);
      } else {
         EXPECT_TRUE(logger->lines.empty());
      }
   }
}

} // namespace
