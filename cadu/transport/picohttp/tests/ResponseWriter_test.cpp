// Answers to calls as a client on a loopback connection receives them: the
// chunked head and body, stream frames, failures of the peer, and what
// happens to the connection when the exchange has ended.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include "OnlyMessageId.h"
#include "RecordingLogger.h"
#include "StreamFrames.h"
#include "asio/AsyncPutbackStream.h"
#include "core/MethodResult.h"
#include "transport/http/AsyncTransactionProtocolHandler.h"
#include "transport/http/tests/TestHeaders.h"
#include "transport/picohttp/HttpServerTransaction.h"
#include "transport/picohttp/RequestDone.h"
#include "transport/picohttp/ResponseSteps.h"

using namespace Cadu;
using namespace Cadu::Transport;
using namespace std::chrono_literals;
using boost::asio::ip::tcp;

namespace
{

using Connection = Asio::ConnectionStream;
using Transaction = PicoHttp::HttpServerTransaction<Connection>;

// The request side is not exercised here.
struct TestSteps : PicoHttp::ResponseSteps {
   // The request-side hooks accept any arguments and do nothing.
   template <class... Args> static void OnRequestHead(Args &&...) {}
   template <class... Args> static void SendDeserializerError(Args &&...) {}
};

using Handler = Http::AsyncTransactionProtocolHandler<Transaction, TestSteps>;
using FirstWrapper = Handler::ResponseWrapper<Http::EmptyOutStrm>;
using ResultPtr = std::shared_ptr<const Core::MethodResult>;
using ErrorPtr = std::shared_ptr<const Data::ErrorValue>;
using CompletionCb = Provider::AsyncProtocolHandler::CompletionCb;

// This error name is used both as a call's error and as the expected cadu-error header value.
const char *const notFound = "com.korvel.cadu.std.errors.not_found";

ResultPtr Output(const std::string &text)
{
   return Core::MethodResult::MakeOutput(Data::StringValue::Create(text));
}

// The last argument is the result's completeness flag. The stream cases set it only on their final
// result.
ResultPtr StreamResult(const std::string &text, bool complete)
{
   return std::make_shared<Core::MethodResult>(Data::StringValue::Create(text), nullptr, complete);
}

// With an empty accept, no accept header is sent at all. The first test's expected head shows that
// this gives application/json.
std::shared_ptr<Http::RequestSpecExtractor> SpecFor(const std::string &accept)
{
   std::vector<std::pair<std::string, std::string>> fields;
   if (!accept.empty()) {
      fields.emplace_back("accept", accept);
   }
   Http::Testing::TestHeaders headers(fields);
   return Http::RequestSpecExtractor::Extract(*headers.range);
}

// The text the request's serializer makes of a result.
std::string Serialized(const Http::RequestSpecExtractor &spec, const std::string &id,
                       const ResultPtr &result)
{
   // The test expects these exact bytes as the body, and the serializer must report success.
   boost::asio::streambuf buffer;
   EXPECT_TRUE(Http::SerializeAnswer(spec, id, result, buffer));
   return std::string(boost::asio::buffers_begin(buffer.data()),
                      boost::asio::buffers_end(buffer.data()));
}

// Hands a call's results to its result function one at a time, each further
// one only when the writer asks for it, as a streaming provider does; a held
// result waits for Release.
class Script : public std::enable_shared_from_this<Script>
{
public:
   Script(std::vector<ResultPtr> results, bool withContinuation)
       : results(std::move(results)), withContinuation(withContinuation)
   {
   }

   // An index equal to holdAt parks the result function and signals heldReady instead of
   // delivering. Without withContinuation the next function stays empty, so the writer sees that
   // no more results follow.
   void Deliver(std::size_t index, Core::AsyncApiResultFn fn)
   {
      if (index == holdAt) {
         held = std::move(fn);
         heldReady.set_value();
         return;
      }
      Core::AsyncApiNextResultFn next;
      if (withContinuation) {
         // The continuation records whether it was called with a callback. It delivers the next
         // result through cb->fn only when both a callback and a next result exist; past the last
         // result, it delivers nothing.
         next = [self = shared_from_this(), index](std::shared_ptr<Core::AsyncApiResultCb> cb) {
            self->asked.push_back(cb != nullptr);
            if (cb && index + 1 < self->results.size()) {
               self->Deliver(index + 1, cb->fn);
            }
         };
      }
      fn(results[index], FinalProgress, std::move(next));
   }

   void Release()
   {
      // holdAt is cleared before Deliver, so the parked index is delivered rather than held again.
      std::size_t index = holdAt;
      holdAt = SIZE_MAX;
      Deliver(index, std::move(held));
   }

   std::vector<ResultPtr> results;
   bool withContinuation;
   // Each call of a continuation: true with a callback, false to end.
   std::vector<bool> asked;
   // SIZE_MAX means no result is held. heldReady can be set only once, so each Script holds at
   // most one result.
   std::size_t holdAt = SIZE_MAX;
   Core::AsyncApiResultFn held;
   std::promise<void> heldReady;
};

// What the client read of one answer.
struct Answer {
   std::string head;
   std::vector<std::string> chunks;
   bool ended = false; // the terminating chunk arrived

   std::string Body() const
   {
      std::string body;
      for (const auto &chunk : chunks) {
         body += chunk;
      }
      return body;
   }
};

// One server connection over loopback with its event loop on a thread of
// its own, and the client's end of it.
class Loopback
{
public:
   // Port 0 lets the system choose a free port. The synchronous connect completes before accept,
   // because the listening socket queues it.
   Loopback()
   {
      tcp::acceptor acceptor(context, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
      client.connect(acceptor.local_endpoint());
      connection = std::make_shared<Connection>(context, Asio::IOTimeouts{60s, 60s});
      acceptor.accept(connection->lowest_layer());
      // Exactly two promises are made, so each Loopback serves at most two exchanges; a third
      // Start would throw from promises.at.
      for (std::size_t i = 0; i < 2; ++i) {
         promises.push_back(std::make_shared<std::promise<ErrorPtr>>());
         outcomes.push_back(promises.back()->get_future());
      }
      // The work guard keeps run from returning while no handlers are pending.
      runner = std::thread([this] { context.run(); });
   }

   ~Loopback()
   {
      // Dropping the guard lets run return once its pending handlers finish. Closing the client
      // first makes any server reads end so the join can complete.
      work.reset();
      boost::system::error_code ignored;
      client.close(ignored);
      runner.join();
   }

   std::string Address(const std::shared_ptr<Transaction> &transaction) const
   {
      std::ostringstream text;
      // The "[pointer]" form matches how the server's log lines name a transaction.
      text << "[" << static_cast<const void *>(transaction.get()) << "]";
      return text.str();
   }

   std::shared_ptr<Transaction> NewTransaction()
   {
      auto transaction = std::make_shared<Transaction>();
      // Every transaction of a Loopback shares the one server connection.
      transaction->stream = connection;
      transaction->requestMethod = "post";
      return transaction;
   }

   // Starts the call's answer on the event loop. The exchange ends through
   // the request's completion, then done reports its outcome.
   void Start(const std::shared_ptr<Transaction> &transaction,
              const std::shared_ptr<Http::RequestSpecExtractor> &spec,
              const std::shared_ptr<Script> &script, CompletionCb completion,
              const std::string &id = "r1")
   {
      Http::ProtocolHandlerSpec handlerSpec;
      handlerSpec.logger = logger;
      // Each exchange gets its own handler, built with the Loopback's logger, which may be null.
      auto handler = std::make_shared<Handler>(transaction, handlerSpec);
      // Exchanges may start on the event loop while the test waits for an
      // earlier one, so every promise exists beforehand.
      auto promise = promises.at(started++);
      // The outcome is published only after the request's completion has run, so a test that sees
      // it also sees that completion's effects.
      CompletionCb done = [completion = std::move(completion), promise](const ErrorPtr &error) {
         completion(error);
         promise->set_value(error);
      };
      FirstWrapper wrapper{id, handler, std::move(done), spec, nullptr};
      // Posting runs the first delivery on the event loop's thread, as the writer's own callbacks
      // are.
      boost::asio::post(context, [script, wrapper]() { script->Deliver(0, wrapper); });
   }

   // The completion a request gets from the stack, with this connection.
   CompletionCb Completion(const std::shared_ptr<Transaction> &transaction, bool keepAlive,
                           bool withBody, std::function<void()> readNext = nullptr)
   {
      // The request done callback depends on a request with only these fields set. A body is a
      // content length of 2, and without one the length is 0.
      auto request = std::make_shared<PicoHttp::ServerDetail::Request>();
      request->keepAlive = keepAlive;
      request->hasContentLength = withBody;
      request->contentLength = withBody ? 2 : 0;
      std::function<void(const std::shared_ptr<Connection> &)> next;
      if (readNext) {
         // The callback checks that the next read would use this Loopback's connection.
         next = [this, readNext](const std::shared_ptr<Connection> &stream) {
            EXPECT_EQ(connection, stream);
            readNext();
         };
      }
      return PicoHttp::MakeRequestDoneCb<Connection, Transaction>(request, connection, next, logger,
                                                                  transaction);
   }

   // The outcome of the n-th exchange started, once it has ended.
   ErrorPtr Outcome(std::size_t n = 0)
   {
      // The wait is an EXPECT, so a timeout is reported, but get then still blocks until the
      // outcome arrives.
      EXPECT_EQ(std::future_status::ready, outcomes.at(n).wait_for(120s));
      return outcomes.at(n).get();
   }

   Answer Read()
   {
      Answer answer;
      boost::system::error_code ec;
      // read_until returns the offset just past the delimiter, so the head keeps its closing empty
      // line. Bytes read past it stay in pending for the chunk loop.
      std::size_t headEnd = boost::asio::read_until(client, Pending(), "\r\n\r\n", ec);
      if (ec) {
         return answer;
      }
      answer.head = pending.substr(0, headEnd);
      pending.erase(0, headEnd);
      for (;;) {
         std::size_t lineEnd = boost::asio::read_until(client, Pending(), "\r\n", ec);
         if (ec) {
            return answer;
         }
         // Dropping the CRLF leaves the hex digits. For example, "10000" is 65536, and only
         // lower-case digits are accepted.
         std::string digits = pending.substr(0, lineEnd - 2);
         EXPECT_EQ(std::string::npos, digits.find_first_not_of("0123456789abcdef")) << digits;
         std::size_t size = std::stoul(digits, nullptr, 16);
         pending.erase(0, lineEnd);
         // pending may already hold the chunk and its CRLF from an earlier read, so only the
         // shortfall is read.
         if (pending.size() < size + 2) {
            boost::asio::read(client, Pending(),
                              boost::asio::transfer_exactly(size + 2 - pending.size()), ec);
            if (ec) {
               return answer;
            }
         }
         EXPECT_EQ("\r\n", pending.substr(size, 2));
         // The zero chunk ends the answer, and only its CRLF is removed, so no trailer lines are
         // expected. On any read error the answer is returned with ended still false.
         if (size == 0) {
            pending.erase(0, 2);
            answer.ended = true;
            return answer;
         }
         answer.chunks.push_back(pending.substr(0, size));
         pending.erase(0, size + 2);
      }
   }

   // True when the server closed the connection with nothing more sent.
   bool ClosedByServer()
   {
      boost::system::error_code ec;
      char byte;
      // Bytes still unread in pending count as more data sent, so the result is false. Otherwise
      // only a zero-byte read that ends with eof counts as a close.
      std::size_t n = pending.empty() ? client.read_some(boost::asio::buffer(&byte, 1), ec) : 1;
      return n == 0 && ec == boost::asio::error::eof;
   }

   // The client leaves with a reset, so the server's next writes fail.
   void Reset()
   {
      // Lingering with a zero timeout makes close send a reset instead of a normal shutdown.
      client.set_option(boost::asio::socket_base::linger(true, 0));
      client.close();
   }

   boost::asio::io_context context;
   boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work =
       boost::asio::make_work_guard(context);
   // The client's context is never run, so only synchronous operations are used on the client
   // socket.
   boost::asio::io_context clientContext;
   tcp::socket client{clientContext};
   std::shared_ptr<Connection> connection;
   std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();

private:
   std::vector<std::shared_ptr<std::promise<ErrorPtr>>> promises;
   std::vector<std::future<ErrorPtr>> outcomes;
   std::atomic<std::size_t> started{0};
   // A dynamic buffer over pending lets each read append to bytes left over from earlier reads.
   boost::asio::dynamic_string_buffer<char, std::char_traits<char>, std::allocator<char>> Pending()
   {
      return boost::asio::dynamic_buffer(pending);
   }

   std::string pending;
   std::thread runner;
};

std::string HeadFor(const std::string &type, const std::string &connection,
                    const std::string &error = "")
{
   // The header order is exact, because the tests compare the whole head. The cadu-error line
   // appears only when an error name is given.
   std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: " + type +
                      "\r\nConnection: " + connection + "\r\n";
   if (!error.empty()) {
      head += "cadu-error: " + error + "\r\n";
   }
   return head + "Server: Cadu-PicoHttp\r\n\r\n";
}

std::vector<std::size_t> Sizes(const std::vector<std::string> &chunks)
{
   std::vector<std::size_t> sizes;
   for (const auto &chunk : chunks) {
      sizes.push_back(chunk.size());
   }
   return sizes;
}

TEST(ResponseWriterTest, APlainAnswerIsOneChunkedResponse)
{
   auto json = SpecFor("");
   // overhead is the serialized size of an empty output. Filling the output with 65537 - overhead
   // bytes of 'x' makes the body 65537 bytes, which is one full 65536-byte chunk plus 1 byte.
   std::string overhead = Serialized(*json, "r1", Output(""));
   // Serialized to exactly one byte more than a chunk can carry.
   std::string oneOver(65537 - overhead.size(), 'x');
   std::string large(200000, 'y');
   struct Case {
      const char *title;
      std::string accept;
      ResultPtr result;
      std::string head;
      std::vector<std::size_t> chunkSizes; // empty: not checked
      std::string bodyHas;
   } cases[] = {
       {"an output", "", Output("hello"), HeadFor("application/json", "Keep-Alive"), {}, "hello"},
       {"an error of the call",
        "application/vnd.korvel.cadu.cleanjson",
        Core::MethodResult::MakeError(Data::ErrorValue::CreateWithMessages(notFound, {})),
        HeadFor("application/vnd.korvel.cadu.cleanjson", "Keep-Alive", notFound),
        {},
        // The clean form names the error in the head only.
        "\"error\""},
       // The head is the one of the delivered result, which had no error.
       {"a call that ended without an output",
        "",
        Core::MethodResult::MakeEmpty(),
        HeadFor("application/json", "Keep-Alive"),
        {},
        Provider::InternalServerError},
       {"one byte over a chunk",
        "",
        Output(oneOver),
        HeadFor("application/json", "Keep-Alive"),
        {65536, 1},
        oneOver},
       {"a large output",
        "",
        Output(large),
        HeadFor("application/json", "Keep-Alive"),
        {65536, 65536, 65536, 0},
        large},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.title);
      Loopback loop;
      auto spec = SpecFor(c.accept);
      auto transaction = loop.NewTransaction();
      auto script = std::make_shared<Script>(std::vector<ResultPtr>{c.result}, false);
      loop.Start(transaction, spec, script, loop.Completion(transaction, true, false));

      Answer answer = loop.Read();
      EXPECT_EQ(c.head, answer.head);
      EXPECT_TRUE(answer.ended);
      std::string expected = Serialized(*spec, "r1", c.result);
      EXPECT_TRUE(expected == answer.Body());
      EXPECT_NE(std::string::npos, answer.Body().find(c.bodyHas)) << answer.Body();
      EXPECT_NE(std::string::npos, answer.Body().find("\"r1\""));
      for (const auto &chunk : answer.chunks) {
         EXPECT_LE(chunk.size(), 65536u);
      }
      if (!c.chunkSizes.empty()) {
         auto sizes = c.chunkSizes;
         if (sizes.back() == 0) {
            // A trailing 0 stands for the remainder. With 200000 bytes of 'y' plus the overhead,
            // the first three chunks carry 196608 bytes and the last carries expected.size() %
            // 65536.
            sizes.back() = expected.size() % 65536;
         }
         EXPECT_EQ(sizes, Sizes(answer.chunks));
      }
      // An empty outcome means the exchange ended without an error.
      EXPECT_FALSE(loop.Outcome());
      std::string address = loop.Address(transaction);
      // The log must hold exactly these three lines in this order, the first two at debug and the
      // last at trace.
      EXPECT_EQ((std::vector<std::string>{"Response head sent: " + address,
                                          "ResponseSentCb" + address, "Request handled" + address}),
                loop.logger->lines);
      EXPECT_EQ((std::vector<int>{Log::Debug, Log::Debug, Log::Trace}), loop.logger->severities);
   }
}

TEST(ResponseWriterTest, AStreamIsOneFramePerResultInOneAnswer)
{
   const std::string streamType = "application/vnd.korvel.cadu.stream.json";
   struct Case {
      const char *title;
      std::string accept;
      std::vector<ResultPtr> results;
      bool withContinuation;
      std::size_t frames; // 0: a plain body
      std::vector<bool> asked;
   } cases[] = {
       {"three results",
        streamType,
        {StreamResult("one", false), StreamResult("two", false), StreamResult("three", true)},
        true,
        3,
        {true, true, false}},
       {"a result without a continuation", streamType, {StreamResult("only", false)}, false, 1, {}},
       {"a clean stream",
        "application/vnd.korvel.cadu.clean.stream.json",
        {StreamResult("a", false), StreamResult("b", true)},
        true,
        2,
        {true, false}},
       // The answer is complete after one result; the stream is declined.
       {"a continuation on a plain answer", "", {Output("plain")}, true, 0, {false}},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.title);
      Loopback loop;
      auto spec = SpecFor(c.accept);
      auto transaction = loop.NewTransaction();
      auto script = std::make_shared<Script>(c.results, c.withContinuation);
      // The request is not kept alive but had a body.
      loop.Start(transaction, spec, script, loop.Completion(transaction, false, true));

      Answer answer = loop.Read();
      EXPECT_TRUE(answer.ended);
      EXPECT_EQ(0u, answer.head.find("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"));
      EXPECT_EQ(std::string::npos, answer.head.find("Content-Length"));
      if (c.frames == 0) {
         // With no frames, the whole body is the single serialized result.
         EXPECT_EQ(Serialized(*spec, "r1", c.results[0]), answer.Body());
      } else {
         auto frames = StreamFrames(answer.Body());
         ASSERT_EQ(c.frames, frames.size());
         for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(Serialized(*spec, "r1", c.results[i]), frames[i]);
         }
      }
      EXPECT_FALSE(loop.Outcome());
      EXPECT_EQ(c.asked, script->asked);
      // "close" was asked for: nothing more is read and the server lets go.
      transaction.reset();
      loop.connection.reset();
      EXPECT_TRUE(loop.ClosedByServer());
   }
}

TEST(ResponseWriterTest, APeerThatLeavesMidAnswerEndsTheExchangeAndItsConnection)
{
   Loopback loop;
   auto spec = SpecFor("application/vnd.korvel.cadu.stream.json");
   auto transaction = loop.NewTransaction();
   // The second result is 8 MiB (8 << 20 bytes) and is held until the client has reset.
   auto script = std::make_shared<Script>(
       std::vector<ResultPtr>{StreamResult("first", false),
                              StreamResult(std::string(8 << 20, 'z'), false),
                              StreamResult("never", true)},
       true);
   script->holdAt = 1;
   auto ready = script->heldReady.get_future();
   loop.Start(transaction, spec, script, loop.Completion(transaction, true, true));

   boost::system::error_code ec;
   // Only as many bytes as the expected head has are read; their content is not checked.
   std::string head(HeadFor("application/vnd.korvel.cadu.stream.json", "Keep-Alive").size(), ' ');
   boost::asio::read(loop.client, boost::asio::buffer(head), ec);
   ASSERT_FALSE(ec);
   ASSERT_EQ(std::future_status::ready, ready.wait_for(120s));
   // The reset happens before the held result is released, so writing it meets a peer that is
   // gone.
   loop.Reset();
   // Release is posted so the held delivery runs on the event loop's thread.
   boost::asio::post(loop.context, [script] { script->Release(); });

   ErrorPtr outcome = loop.Outcome();
   ASSERT_TRUE(outcome);
   EXPECT_EQ("system_error", outcome->GetName());
   // The continuation was called once with a callback for the held result, then once without one
   // after the write failed.
   EXPECT_EQ((std::vector<bool>{true, false}), script->asked);
   EXPECT_FALSE(loop.connection->lowest_layer().is_open());
   std::string address = loop.Address(transaction);
   EXPECT_EQ((std::vector<std::string>{"Response head sent: " + address, "ResponseSentCb" + address,
                                       "Failed to sent response body " + address,
                                       "Handle request error: " + address + outcome->ToString()}),
             loop.logger->lines);
}

TEST(ResponseWriterTest, AHeadThatCannotBeWrittenEndsTheExchange)
{
   Loopback loop;
   loop.Reset();
   auto spec = SpecFor("application/vnd.korvel.cadu.stream.json");
   auto transaction = loop.NewTransaction();
   auto script =
       std::make_shared<Script>(std::vector<ResultPtr>{StreamResult("first", false)}, true);
   // The reset has reached the server once a read there sees it.
   std::promise<void> seen;
   char byte;
   loop.connection->async_read_some(
       boost::asio::buffer(&byte, 1),
       [&seen](boost::system::error_code, std::size_t) { seen.set_value(); });
   ASSERT_EQ(std::future_status::ready, seen.get_future().wait_for(120s));
   loop.Start(transaction, spec, script, loop.Completion(transaction, true, true));

   ErrorPtr outcome = loop.Outcome();
   ASSERT_TRUE(outcome);
   EXPECT_EQ("system_error", outcome->GetName());
   EXPECT_EQ("cadu.send.failed", OnlyMessageId(*outcome));
   // After the head fails, the writer ends the stream through the continuation without asking for
   // more results.
   EXPECT_EQ(std::vector<bool>{false}, script->asked);
   std::string address = loop.Address(transaction);
   ASSERT_EQ(2u, loop.logger->lines.size());
   // No space separates the text from the address, and the error's description must follow it.
   const std::string prefix = "Failed to sent response head" + address;
   EXPECT_EQ(prefix, loop.logger->lines[0].substr(0, prefix.size()));
   EXPECT_GT(loop.logger->lines[0].size(), prefix.size()) << "no error text";
   EXPECT_EQ(0u, loop.logger->lines[1].find("Handle request error: " + address));
   EXPECT_FALSE(loop.connection->lowest_layer().is_open());
}

TEST(ResponseWriterTest, OnlyAKeptAliveConnectionAfterABodyReadsTheNextRequest)
{
   struct Case {
      const char *title;
      bool keepAlive;
      bool withBody;
      bool readsNext;
   } cases[] = {
       {"kept alive after a body", true, true, true},
       {"kept alive without a body", true, false, false},
       {"close asked for after a body", false, true, false},
       {"close asked for without a body", false, false, false},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.title);
      Loopback loop;
      auto spec = SpecFor("");
      // The spec's keepAlive chooses the Connection header, and the request's keepAlive chooses
      // whether the connection reads on.
      spec->keepAlive = c.keepAlive;
      auto first = loop.NewTransaction();
      int reads = 0;
      // The next request on the connection: answered on it, then closed.
      auto readNext = [&loop, &reads] {
         ++reads;
         auto second = loop.NewTransaction();
         auto spec = SpecFor("");
         spec->keepAlive = false;
         loop.Start(second, spec,
                    std::make_shared<Script>(std::vector<ResultPtr>{Output("again")}, false),
                    loop.Completion(second, false, true), "r2");
      };
      loop.Start(first, spec,
                 std::make_shared<Script>(std::vector<ResultPtr>{Output("once")}, false),
                 loop.Completion(first, c.keepAlive, c.withBody, readNext));

      Answer answer = loop.Read();
      EXPECT_TRUE(answer.ended);
      EXPECT_NE(std::string::npos, answer.Body().find("once"));
      EXPECT_NE(std::string::npos,
                answer.head.find(c.keepAlive ? "Connection: Keep-Alive" : "Connection: close"));
      EXPECT_FALSE(loop.Outcome());
      if (c.readsNext) {
         Answer again = loop.Read();
         EXPECT_TRUE(again.ended);
         EXPECT_NE(std::string::npos, again.Body().find("\"r2\""));
         // Outcome(1) is the second exchange's result.
         EXPECT_FALSE(loop.Outcome(1));
      }
      // The next request is read at most once, and only when kept alive after a body.
      EXPECT_EQ(c.readsNext ? 1 : 0, reads);
      first.reset();
      loop.connection.reset();
      EXPECT_TRUE(loop.ClosedByServer());
   }
}

TEST(ResponseWriterTest, WithoutALoggerTheAnswerIsTheSame)
{
   Loopback loop;
   // Both Start and Completion take the logger at call time, so the null reaches the handler and
   // the request done callback.
   loop.logger = nullptr;
   auto spec = SpecFor("");
   auto transaction = loop.NewTransaction();
   loop.Start(transaction, spec,
              std::make_shared<Script>(std::vector<ResultPtr>{Output("quiet")}, false),
              loop.Completion(transaction, true, false));
   Answer answer = loop.Read();
   EXPECT_EQ(HeadFor("application/json", "Keep-Alive"), answer.head);
   EXPECT_TRUE(answer.ended);
   EXPECT_FALSE(loop.Outcome());
}

} // namespace
