// The transport's own replies: what leaves the connection, the log line and
// how the exchange ends.
#include "transport/http/ErrorReplies.h"

#include <list>
#include <sstream>

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read.hpp>
#include <gtest/gtest.h>

#include "OnlyMessageId.h"
#include "RecordingLogger.h"
#include "protocol/json/JsonApiRequestDeserializer.h"
#include "transport/http/AsyncTransactionProtocolHandler.h"
#include "transport/http/tests/TestHeaders.h"

using namespace Cadu;
using namespace Cadu::Transport::Http;
using Socket = boost::asio::local::stream_protocol::socket;

namespace
{

// A transaction whose stream is one end of a local socket pair and which has no request headers.
struct FakeTransaction {
   std::shared_ptr<Socket> GetStream() { return stream; }
   std::shared_ptr<Transport::HeaderRange> GetHeaders() { return nullptr; }
   std::shared_ptr<Socket> stream;
};

// A stand-in head: status line, Content-Length, the other headers, blank line.
struct FakeSteps {
   // Builds an HTTP/1.1 head from the status and reason pseudo-headers, the given Content-Length
   // and the other headers in their order, and appends it as the only piece; every reply tested
   // here must be unchunked.
   static void
   WriteResponseHead(FakeTransaction &, const std::shared_ptr<Transport::HeaderRange> &headers,
                     const std::shared_ptr<std::vector<boost::asio::const_buffer>> &pieces,
                     std::uint64_t contentLength, bool chunked)
   {
      EXPECT_FALSE(chunked);
      std::string status, reason, lines;
      for (headers->Reset(); !headers->AtEnd(); headers->Next()) {
         const auto &header = headers->Current();
         if (header.Name() == StatusPseudoHeader) {
            status = header.Value();
         } else if (header.Name() == ReasonPseudoHeader) {
            reason = header.Value();
         } else {
            lines += std::string(header.Name()) + ": " + std::string(header.Value()) + "\r\n";
         }
      }
      heads.push_back("HTTP/1.1 " + status + " " + reason + "\r\nContent-Length: " +
                      std::to_string(contentLength) + "\r\n" + lines + "\r\n");
      // The piece points into the stored string, so the string must outlive the write; std::list
      // keeps earlier elements in place as more heads are added.
      pieces->push_back(boost::asio::buffer(heads.back()));
   }
   // Never cleared, so it keeps the heads of every test run in the process.
   static std::list<std::string> heads;

   // The request side is not exercised here.
   template <class... Args> static void OnRequestHead(Args &&...) {}
   template <class... Args> static void SendDeserializerError(Args &&...) {}
   template <class... Args> static void SendResult(Args &&...) {}
};
std::list<std::string> FakeSteps::heads;

using Handler = AsyncTransactionProtocolHandler<FakeTransaction, FakeSteps>;

class ErrorRepliesTest : public ::testing::Test
{
protected:
   // peer is the far end: whatever the handler writes to local can be read from it, and closing
   // peer makes the handler's writes fail.
   ErrorRepliesTest()
   {
      auto local = std::make_shared<Socket>(context);
      boost::asio::local::connect_pair(*local, peer);
      ProtocolHandlerSpec spec;
      spec.logger = logger;
      handler = std::make_shared<Handler>(std::make_shared<FakeTransaction>(FakeTransaction{local}),
                                          spec);
   }

   // The transaction's address in brackets, as the log lines checked below carry it.
   std::string Address() const
   {
      std::ostringstream text;
      text << "[" << static_cast<const void *>(handler->transaction.get()) << "]";
      return text.str();
   }

   // Counts completions, so one completion can be told from two, and keeps the error of the last
   // one; a null error means success.
   CompletionCb Recorder()
   {
      return [this](const std::shared_ptr<const Data::ErrorValue> &error) {
         ++completions;
         outcome = error;
      };
   }

   // Everything the peer received once the local side has been shut.
   std::string Received()
   {
      // Shutting the send side gives the peer end of file, so the read returns everything and
      // stops; its end-of-file error is ignored.
      handler->transaction->stream->shutdown(Socket::shutdown_send);
      std::string bytes;
      boost::system::error_code ignored;
      boost::asio::read(peer, boost::asio::dynamic_buffer(bytes), ignored);
      return bytes;
   }

   // "not json" cannot be parsed, so the deserializer yields an error value; the visitor returns
   // success if it is ever called.
   static std::shared_ptr<const Data::ErrorValue> RefusedBody()
   {
      boost::asio::streambuf body;
      std::ostream(&body) << "not json";
      struct NoVisit : Core::ApiRequestVisitor {
         std::error_code Visit(const std::string &, const std::shared_ptr<Core::MethodIdentifier> &,
                               const Data::DataValuePtr &,
                               const std::shared_ptr<Core::ExecutionContext> &) override
         {
            return {};
         }
      } visitor;
      std::shared_ptr<const Data::ErrorValue> error;
      Protocol::Json::JsonApiRequestDeserializer().Deserialize(body, visitor, error);
      return error;
   }

   boost::asio::io_context context;
   Socket peer{context};
   std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
   std::shared_ptr<Handler> handler;
   int completions = 0;
   std::shared_ptr<const Data::ErrorValue> outcome;
};

TEST_F(ErrorRepliesTest, BadRequestIsAnEmpty400ThatClosesTheExchange)
{
   SendInvalidRequest<FakeSteps>(handler, Recorder());
   context.run();
   // The head carries Content-Length 0 because this reply has no body, and Connection: close ends
   // the exchange.
   EXPECT_EQ("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nContent-Type: text/plain\r\n"
             "Connection: close\r\n\r\n",
             Received());
   EXPECT_EQ(std::vector<std::string>{"Sent InvalidRequest response:" + Address()}, logger->lines);
   EXPECT_EQ(std::vector<int>{Log::Debug}, logger->severities);
   ASSERT_EQ(1, completions);
   ASSERT_TRUE(outcome);
   // Even a reply that went out completes once with the InvalidRequest error, so the completion
   // reports the refused request rather than the send.
   EXPECT_EQ("InvalidRequest", outcome->GetName());
}

TEST_F(ErrorRepliesTest, BadRequestToAPeerThatLeftStillEndsTheExchange)
{
   // With the peer gone the write fails; the log line must carry error text after the prefix.
   peer.close();
   SendInvalidRequest<FakeSteps>(handler, Recorder());
   context.run();
   ASSERT_EQ(1u, logger->lines.size());
   const std::string prefix = "Failed to send InvalidRequest response:" + Address();
   EXPECT_EQ(prefix, logger->lines[0].substr(0, prefix.size()));
   EXPECT_GT(logger->lines[0].size(), prefix.size()) << "no error text";
   // The failed send changes neither the count nor the name, so the exchange still ends once as
   // InvalidRequest.
   ASSERT_EQ(1, completions);
   ASSERT_TRUE(outcome);
   EXPECT_EQ("InvalidRequest", outcome->GetName());
}

TEST_F(ErrorRepliesTest, DeserializerErrorIsAJsonRpcErrorWithItsLength)
{
   auto error = RefusedBody();
   ASSERT_TRUE(error);
   Transport::Http::Testing::TestHeaders request(
       std::vector<std::pair<std::string, std::string>>{{"connection", "close"}});
   auto requestSpec = RequestSpecExtractor::Extract(*request.range);
   SendDeserializerError<FakeSteps>(handler, requestSpec, error, Recorder());
   context.run();

   std::string bytes = Received();
   std::size_t headEnd = bytes.find("\r\n\r\n");
   ASSERT_NE(std::string::npos, headEnd) << bytes;
   std::string body = bytes.substr(headEnd + 4);
   EXPECT_NE(std::string::npos, body.find("\"jsonrpc\":\"2.0\"")) << body;
   // The JSON-RPC error goes out with status 200, the failure is named in the cadu-error header,
   // and Content-Length must equal the body's size.
   EXPECT_EQ("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                 "\r\nContent-Type: application/json\r\nConnection: close\r\n"
                 "cadu-error: invalid_request\r\n",
             bytes.substr(0, headEnd + 2));
   EXPECT_EQ(std::vector<std::string>{"Response head sent (Deserializer error): " + Address()},
             logger->lines);
   EXPECT_EQ(1, completions);
   // A deserializer error that was sent completes with no error value.
   EXPECT_FALSE(outcome);
}

TEST_F(ErrorRepliesTest, DeserializerErrorThatCannotBeWrittenEndsAsSystemError)
{
   peer.close();
   SendDeserializerError<FakeSteps>(
       handler,
       RequestSpecExtractor::Extract(*Transport::Http::Testing::TestHeaders(
                                          std::vector<std::pair<std::string, std::string>>())
                                          .range),
       RefusedBody(), Recorder());
   context.run();
   ASSERT_EQ(1u, logger->lines.size());
   const std::string prefix = "Failed to sent Deserializer error " + Address() + " Error: ";
   EXPECT_EQ(prefix, logger->lines[0].substr(0, prefix.size()));
   ASSERT_EQ(1, completions);
   ASSERT_TRUE(outcome);
   // Here the send failure replaces the request's error: the completion is a system_error carrying
   // cadu.send.failed.
   EXPECT_EQ("system_error", outcome->GetName());
   EXPECT_EQ("cadu.send.failed", OnlyMessageId(*outcome));
}

TEST_F(ErrorRepliesTest, WithoutALoggerTheRepliesAreTheSame)
{
   // With the recording logger detached from the handler it must stay empty, while the reply is
   // still written and completes once.
   handler->spec.logger = nullptr;
   SendInvalidRequest<FakeSteps>(handler, Recorder());
   context.run();
   EXPECT_EQ(0u, Received().find("HTTP/1.1 400 Bad Request\r\n"));
   EXPECT_TRUE(logger->severities.empty());
   EXPECT_EQ(1, completions);
}

// A connection that takes nothing and reports no error either.
struct StalledStream {
   using executor_type = boost::asio::io_context::executor_type;
   executor_type get_executor() { return context->get_executor(); }
   template <typename ConstBuffers, typename Handler>
   void async_write_some(const ConstBuffers &, Handler &&handler)
   {
      boost::asio::post(*context, [handler = std::forward<Handler>(handler)]() mutable {
         handler(boost::system::error_code(), std::size_t(0));
      });
   }
   boost::asio::io_context *context;
};

struct StalledTransaction {
   std::shared_ptr<StalledStream> GetStream() { return stream; }
   std::shared_ptr<StalledStream> stream;
};

struct StalledSteps {
   static void
   WriteResponseHead(StalledTransaction &, const std::shared_ptr<Transport::HeaderRange> &,
                     const std::shared_ptr<std::vector<boost::asio::const_buffer>> &pieces,
                     std::uint64_t, bool)
   {
      // 19 is the length without the literal's terminating NUL, which buffer() of the whole array
      // would include.
      pieces->push_back(boost::asio::buffer("HTTP/1.1 200 OK\r\n\r\n", 19));
   }
};

TEST(ErrorReplySendTest, AReplyThatStopsShortFails)
{
   boost::asio::io_context context;
   auto transaction = std::make_shared<StalledTransaction>(
       StalledTransaction{std::make_shared<StalledStream>(StalledStream{&context})});
   boost::system::error_code outcome;
   bool ended = false;
   // The body is given as 4 bytes, so it is also sent without its NUL.
   SendResponse<StalledSteps>(transaction, MakeResponseHeaders({}), boost::asio::buffer("body", 4),
                              [&](const boost::system::error_code &error) {
                                 outcome = error;
                                 ended = true;
                              });
   context.run();
   ASSERT_TRUE(ended);
   // A write that makes no progress and reports no error ends with broken_pipe rather than with
   // success.
   EXPECT_EQ(boost::asio::error::broken_pipe, outcome);
}

} // namespace
