// Whole requests over real loopback connections: head reading, the choice of
// body stream, body limits, the interim and error replies, and what the
// connection does afterwards. The server's event loop runs on its own thread;
// the client is a plain blocking socket.
#include "transport/picohttp/StreamHandler.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "RecordingLogger.h"
#include "core/MethodResult.h"
#include "transport/http/ResponseHead.h"

using namespace Cadu;
using namespace Cadu::Transport;
using namespace Cadu::Transport::PicoHttp;
using boost::asio::ip::tcp;

namespace
{

// The response side as a test needs it: every result is one answer with a
// Content-Length, after which the exchange ends well.
struct TestSteps : RequestSteps {
   // Forwards unchanged to the shared HTTP head writer.
   template <class Transaction>
   static void
   WriteResponseHead(Transaction &transaction, const std::shared_ptr<HeaderRange> &headers,
                     const std::shared_ptr<std::vector<boost::asio::const_buffer>> &pieces,
                     std::uint64_t contentLength, bool chunked)
   {
      Http::WriteResponseHead(transaction, headers, pieces, contentLength, chunked);
   }

   // Exactly one answer per result. The next-result callback is ignored, so streamed results
   // beyond the first are never requested.
   template <class Wrapper>
   static void SendResult(const Wrapper &wrapper,
                          const std::shared_ptr<const Core::MethodResult> &result,
                          Core::AsyncApiNextResultFn &&)
   {
      // The serialized body lives in a shared streambuf captured by the completion, so its buffers
      // outlive the asynchronous send.
      auto body = std::make_shared<boost::asio::streambuf>();
      Http::SerializeAnswer(*wrapper.requestSpec, wrapper.requestId, result, *body);
      auto headers =
          Http::MakeAnswerHeaders(wrapper.handler->spec, *wrapper.requestSpec, result->error);
      Http::SendResponse<TestSteps>(
          wrapper.handler->transaction, headers, body->data(),
          [body, completion = wrapper.completion](const boost::system::error_code &error) {
             // A send failure turns into an error value named "send"; success passes nullptr.
             completion(error ? Data::ErrorValue::Create("send") : nullptr);
          });
   }
};

// Answers every call with its input.
struct EchoProvider : Core::AsyncApiProvider {
   std::string GetName() const override { return "echo"; }
   void Invoke(const std::shared_ptr<const Core::MethodIdentifier> &,
               const Data::DataValuePtr &input, const std::shared_ptr<Core::AsyncActivation> &,
               const Core::AsyncApiResultFn &resultFn) override
   {
      // Counting calls lets tests confirm that refused requests never reach the provider.
      ++calls;
      // The result is handed back synchronously, inside Invoke itself.
      resultFn(Core::MethodResult::MakeOutput(input), Progress{0, 1, 1}, nullptr);
   }
   int calls = 0;
};

// The echo provider returns the integer input, so each reply is matched by
// "\"result\":{\"output\":N}" with N taken from here.
std::string Call(int input)
{
   return "{\"id\":\"r\",\"jsonrpc\":\"2.0\",\"method\":\"invoke\",\"params\":"
          "{\"ctx\":{\"appCtx\":{}},\"input\":" +
          std::to_string(input) + ",\"operationId\":\"op\",\"serviceId\":\"svc\"}}";
}

std::string Post(const std::string &body, const std::string &extra = "")
{
   // Content-Length is taken from body.size(). The extra header lines are placed before the blank
   // line that ends the head.
   return "POST /api HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " +
          std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
}

// Carries no length. The chunks argument must already hold complete chunk framing, for example the
// output of ChunksOf.
std::string Chunked(const std::string &chunks, const std::string &extra = "")
{
   return "POST /api HTTP/1.1\r\nContent-Type: application/json\r\n"
          "Transfer-Encoding: chunked\r\n" +
          extra + "\r\n" + chunks;
}

// Asks the server to close after its reply, which is what lets Client::ReadAll return.
const std::string closing = "Connection: close\r\n";
const std::string continueReply = "HTTP/1.1 100 Continue\r\n\r\n";

std::size_t Count(const std::string &text, const std::string &part)
{
   std::size_t count = 0;
   // Searching again from at + 1 also counts overlapping matches: "aa" in "aaa" counts 2.
   for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
      ++count;
   return count;
}

class Server
{
public:
   // The default body limit is 2500000 bytes. readTimeout becomes the first of the two IOTimeouts;
   // the second stays at 20 seconds.
   explicit Server(std::uint64_t bodyLimit = 2500000,
                   std::chrono::milliseconds readTimeout = std::chrono::seconds(20))
       : timeouts_{readTimeout, std::chrono::seconds(20)}
   {
      Http::ProtocolHandlerSpec spec;
      spec.provider = provider;
      spec.logger = logger;
      spec.httpBodySizeLimitInBytes = bodyLimit;
      // A stream handler wraps a body handler, which wraps the API handler. Every accept
      // completion receives a copy of this whole chain.
      PicoHttpStreamHandler<TestSteps> handler(
          BodyHttpHandler<TestSteps>(PicoHttpApiRequestHandler<TestSteps>(spec), logger), logger);
      Accept(handler);
      // The loop runs on its own thread. The work guard stops run from returning while no
      // connection is pending.
      thread_ = std::thread([this] { context_.run(); });
   }

   ~Server() { Stop(); }

   // Stops accepting and waits until every exchange has run out (each
   // pending read ends with its peer or its time-out); afterwards the
   // records may be read.
   void Stop()
   {
      // A second call, such as the destructor's after a test has already called Stop, returns at
      // once.
      if (!thread_.joinable())
         return;
      boost::asio::post(context_, [this] {
         boost::system::error_code ignored;
         acceptor_.close(ignored);
      });
      // With the guard gone, run returns once every open exchange has finished. Logger records may
      // be read only after the join.
      guard_.reset();
      thread_.join();
   }

   unsigned short Port() const { return acceptor_.local_endpoint().port(); }

   std::shared_ptr<EchoProvider> provider = std::make_shared<EchoProvider>();
   std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();

private:
   void Accept(const PicoHttpStreamHandler<TestSteps> &handler)
   {
      // Each connection gets a new stream. The next accept is queued only after this one
      // completes.
      auto stream = std::make_shared<ConnectionStream>(context_, timeouts_);
      acceptor_.async_accept(stream->lowest_layer(),
                             [this, stream, handler](const boost::system::error_code &error) {
                                if (error)
                                   return;
                                handler(stream);
                                Accept(handler);
                             });
   }

   boost::asio::io_context context_;
   boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_{
       context_.get_executor()};
   tcp::acceptor acceptor_{context_, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)};
   Asio::IOTimeouts timeouts_;
   std::thread thread_;
};

class Client
{
public:
   explicit Client(unsigned short port)
   {
      socket_.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port));
      // Disables coalescing so that each small write leaves at once. SendInPieces relies on this.
      socket_.set_option(tcp::no_delay(true));
      // A safety net against a server that never answers; no test waits that long.
      timeval limit{30, 0};
      // The receive time-out applies to the blocking reads on the native socket: 30 seconds, 0
      // microseconds.
      setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
   }

   void Send(const std::string &bytes) { boost::asio::write(socket_, boost::asio::buffer(bytes)); }

   // Each piece in its own segment, so the server sees them in separate reads.
   void SendInPieces(const std::vector<std::string> &pieces)
   {
      for (const auto &piece : pieces) {
         Send(piece);
         // The 20 ms pause keeps the pieces in separate segments, so the server's reads see them
         // one at a time.
         std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
   }

   void HalfClose() { socket_.shutdown(tcp::socket::shutdown_send); }

   // Everything until the server closes the connection.
   std::string ReadAll()
   {
      std::string bytes;
      boost::system::error_code error;
      // Reads until an error, normally end of file when the server closes. The error is dropped
      // and whatever arrived is kept.
      boost::asio::read(socket_, boost::asio::dynamic_buffer(bytes), error);
      return bytes;
   }

   // Exactly n bytes (fewer when the connection ends first).
   std::string Read(std::size_t n)
   {
      std::string bytes(n, '\0');
      boost::system::error_code error;
      // Trims the buffer to the number of bytes actually read.
      bytes.resize(boost::asio::read(socket_, boost::asio::buffer(bytes), error));
      return bytes;
   }

private:
   boost::asio::io_context context_;
   tcp::socket socket_{context_};
};

// One connection: the bytes go out, everything that comes back until the
// server closes is returned.
std::string Exchange(Server &server, const std::string &request)
{
   Client client(server.Port());
   client.Send(request);
   return client.ReadAll();
}

// Only a prefix of the response: more header lines follow, so tests check that find returns 0.
const std::string badRequest = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n"
                               "Content-Type: text/plain\r\nConnection: close\r\n";

bool Logged(const RecordingLogger &logger, const std::string &prefix)
{
   for (const auto &line : logger.lines) {
      if (line.compare(0, prefix.size(), prefix) == 0)
         return true;
   }
   return false;
}

TEST(RequestExchange, AContentLengthCallIsAnswered)
{
   Server server;
   // Stop comes before the logger is read, because records are written on the server thread.
   std::string reply = Exchange(server, Post(Call(5), closing));
   server.Stop();
   EXPECT_EQ(0u, reply.find("HTTP/1.1 200 OK\r\n")) << reply;
   EXPECT_NE(std::string::npos, reply.find("\"result\":{\"output\":5}")) << reply;
   EXPECT_EQ(1, server.provider->calls);
   EXPECT_TRUE(Logged(*server.logger, "Request head: ["));
   EXPECT_TRUE(Logged(*server.logger, "RequestReadCb["));
   EXPECT_TRUE(Logged(*server.logger, "Request received["));
   EXPECT_TRUE(Logged(*server.logger, "Request handled["));
}

TEST(RequestExchange, AHeadSplitAcrossReadsIsAssembled)
{
   Server server;
   std::string request = Post(Call(6), closing);
   std::vector<std::string> pieces;
   std::size_t headEnd = request.find("\r\n\r\n");
   // The head, including its blank line, goes out in 7-byte pieces, with the last piece shorter. A
   // head ending at offset 100 is sent at 0, 7, …, 98, and the final piece is 2 bytes. The body is
   // then sent in one piece.
   for (std::size_t i = 0; i < headEnd + 4; i += 7)
      pieces.push_back(request.substr(i, std::min<std::size_t>(7, headEnd + 4 - i)));
   pieces.push_back(request.substr(headEnd + 4));
   Client client(server.Port());
   client.SendInPieces(pieces);
   std::string reply = client.ReadAll();
   EXPECT_NE(std::string::npos, reply.find("\"result\":{\"output\":6}")) << reply;
}

// A head padded with one field to exactly the given length.
std::string HeadOfLength(std::size_t length)
{
   std::string start = "POST /api HTTP/1.1\r\nContent-Type: application/json\r\n"
                       "Content-Length: 0\r\nConnection: close\r\nX-Pad: ";
   std::string end = "\r\n\r\n";
   // The padding is length minus the fixed start and the 4-byte terminator, so HeadOfLength(4096)
   // is exactly 4096 bytes.
   return start + std::string(length - start.size() - end.size(), 'p') + end;
}

std::string HeadWithFields(int count)
{
   std::string head = "POST /api HTTP/1.1\r\nContent-Type: application/json\r\n"
                      "Content-Length: 0\r\nConnection: close\r\n";
   // Counting starts at 3 because the head already has three fields. HeadWithFields(64) therefore
   // has 3 + 61 = 64 fields.
   for (int i = 3; i < count; ++i)
      head += "X-F" + std::to_string(i) + ": v\r\n";
   return head + "\r\n";
}

TEST(RequestExchange, HeadsWithinTheLimitsAreServed)
{
   // An empty body gets no reply at all: the closed connection is the answer.
   for (const std::string &head : {HeadOfLength(4096), HeadWithFields(64)}) {
      Server server;
      // 4096 bytes and 64 fields are accepted. The 4097-byte and 65-field heads at 437 are
      // refused.
      EXPECT_EQ("", Exchange(server, head));
      server.Stop();
      EXPECT_TRUE(Logged(*server.logger, "Request handled[")) << head.size();
      EXPECT_FALSE(Logged(*server.logger, "Invalid Http request"));
   }
}

TEST(RequestExchange, RefusedHeadsCloseTheConnectionWithoutReply)
{
   // Covers, in order: one byte too long, one field too many, a line without a colon, a
   // non-numeric length, an empty length and an overflowing length. Each is logged as exactly one
   // Info line.
   const std::vector<std::string> heads = {
       HeadOfLength(4097),
       HeadWithFields(65),
       "POST /api HTTP/1.1\r\nBad Line\r\n\r\n",
       "POST /api HTTP/1.1\r\nContent-Length: 12x\r\n\r\n",
       "POST /api HTTP/1.1\r\nContent-Length: \r\n\r\n",
       "POST /api HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
   };
   for (const auto &head : heads) {
      Server server;
      EXPECT_EQ("", Exchange(server, head)) << head.substr(0, 60);
      server.Stop();
      EXPECT_EQ(std::vector<std::string>{"Invalid Http request"}, server.logger->lines)
          << head.substr(0, 60);
      EXPECT_EQ(std::vector<int>{Log::Info}, server.logger->severities);
   }
}

TEST(RequestExchange, APeerThatLeavesBeforeAHeadLeavesNoRecord)
{
   Server server;
   {
      Client client(server.Port());
      // The request line is cut off before the head ends. The half-close then ends the connection
      // and nothing is logged.
      client.Send("POST /api HT");
      client.HalfClose();
      EXPECT_EQ("", client.ReadAll());
   }
   server.Stop();
   EXPECT_TRUE(server.logger->lines.empty());
}

TEST(RequestExchange, AHeadThatStopsArrivingTimesOutSilently)
{
   // A 100 ms read time-out. The head never gets its blank line, so the time-out ends the
   // connection, still without any record.
   Server server(2500000, std::chrono::milliseconds(100));
   Client client(server.Port());
   client.Send("POST /api HTTP/1.1\r\n");
   EXPECT_EQ("", client.ReadAll());
   server.Stop();
   EXPECT_TRUE(server.logger->lines.empty());
}

TEST(RequestExchange, PipelinedRequestsAreServedInTurn)
{
   Server server;
   // The first request omits the close header, so the connection stays open for the second. The
   // replies arrive in request order.
   std::string reply = Exchange(server, Post(Call(1)) + Post(Call(2), closing));
   EXPECT_NE(std::string::npos, reply.find("\"result\":{\"output\":1}")) << reply;
   EXPECT_NE(std::string::npos, reply.find("\"result\":{\"output\":2}")) << reply;
   EXPECT_LT(reply.find("\"result\":{\"output\":1}"), reply.find("\"result\":{\"output\":2}"));

   // A GET has no body: bytes after its head are the next request.
   reply = Exchange(server, "GET / HTTP/1.1\r\nContent-Type: application/json\r\n\r\n" +
                                Post(Call(3), closing));
   // Only the POST is answered. The GET's empty body yields no reply, just as an empty POST body
   // does at 428.
   EXPECT_EQ(1u, Count(reply, "HTTP/1.1 200 OK")) << reply;
   EXPECT_NE(std::string::npos, reply.find("\"result\":{\"output\":3}")) << reply;
}

std::string ChunksOf(const std::string &body, std::size_t size)
{
   std::string chunks;
   for (std::size_t i = 0; i < body.size(); i += size) {
      std::string piece = body.substr(i, size);
      char digits[16];
      // Chunk sizes are written in hex: 700 becomes "2bc".
      std::snprintf(digits, sizeof digits, "%zx", piece.size());
      chunks += std::string(digits) + "\r\n" + piece + "\r\n";
   }
   return chunks + "0\r\n\r\n";
}

TEST(RequestExchange, ChunkedBodiesAreDecoded)
{
   Server server;
   // Extensions and trailer fields are dropped; the next request follows.
   std::string withExtras = Chunked("4;name=value\r\n" + Call(7).substr(0, 4) + "\r\n" +
                                    ChunksOf(Call(7).substr(4), 9).substr(0, std::string::npos));
   // Removes the final "\r\n" of ChunksOf's "0\r\n\r\n", leaving "0\r\n" so that a trailer field
   // and its blank line can follow.
   withExtras.resize(withExtras.size() - 2);
   withExtras += "Trailer-Field: x\r\n\r\n";
   std::string reply = Exchange(server, withExtras + Post(Call(8), closing));
   EXPECT_NE(std::string::npos, reply.find("\"result\":{\"output\":7}")) << reply;
   EXPECT_NE(std::string::npos, reply.find("\"result\":{\"output\":8}")) << reply;

   // A size line in one segment, its data in the next.
   std::string body = Call(9);
   char digits[16];
   std::snprintf(digits, sizeof digits, "%zx\r\n", body.size());
   Client client(server.Port());
   // The head goes with the size line, the chunk data follows in the second segment, and the last
   // chunk in the third.
   client.SendInPieces({Chunked("", closing) + digits, body + "\r\n", "0\r\n\r\n"});
   reply = client.ReadAll();
   EXPECT_NE(std::string::npos, reply.find("\"result\":{\"output\":9}")) << reply;

   // The last chunk alone is an empty body: no reply.
   EXPECT_EQ("", Exchange(server, Chunked("0\r\n\r\n", closing)));
   server.Stop();
   // The three calls are for inputs 7, 8 and 9. The empty chunked body never reaches the provider.
   EXPECT_EQ(3, server.provider->calls);
}

// A call padded with spaces to exactly the given length.
std::string CallOfLength(std::size_t length)
{
   std::string call = Call(4);
   // Trailing spaces after the JSON still decode as the same call with input 4.
   return call + std::string(length - call.size(), ' ');
}

TEST(RequestExchange, BodiesAtTheLimitPassAndLongerOnesGet400)
{
   const std::size_t limit = 4000;
   Server server(limit);
   EXPECT_NE(
       std::string::npos,
       Exchange(server, Post(CallOfLength(limit), closing)).find("\"result\":{\"output\":4}"));
   EXPECT_NE(std::string::npos,
             Exchange(server, Chunked(ChunksOf(CallOfLength(limit), 700), closing))
                 .find("\"result\":{\"output\":4}"));
   // Covers one byte over the limit with a length, one over in chunks, three times the limit in
   // 1000-byte chunks, and a length of -1 followed by more than the limit. Each gets 400, so only
   // the two at-limit calls reach the provider.
   for (const std::string &request :
        {Post(CallOfLength(limit + 1)), Chunked(ChunksOf(CallOfLength(limit + 1), 700)),
         Chunked(ChunksOf(CallOfLength(3 * limit), 1000)),
         "POST /api HTTP/1.1\r\nContent-Type: application/json\r\n"
         "Content-Length: -1\r\n\r\n" +
             CallOfLength(limit + 10)}) {
      EXPECT_EQ(0u, Exchange(server, request).find(badRequest)) << request.substr(0, 120);
   }
   server.Stop();
   EXPECT_EQ(2, server.provider->calls);
   EXPECT_TRUE(Logged(*server.logger, "RequestReadCb: ["));
   EXPECT_TRUE(Logged(*server.logger, "Handle request error: ["));
}

TEST(RequestExchange, UnreadableBodiesGet400)
{
   struct Case {
      std::string request;
      bool halfClose;
      std::string error;
   };
   const std::vector<Case> cases = {
       {Chunked("5\r\nabcde\r\nzz\r\n"), false, "chunk parse error"},
       {Post(std::string(100, ' ')).substr(0, Post(std::string(100, ' ')).size() - 40), true,
        "incomplete body"},
       {Chunked("5\r\nab"), true, "incomplete body"},
   };
   for (const auto &c : cases) {
      Server server;
      Client client(server.Port());
      client.Send(c.request);
      if (c.halfClose)
         client.HalfClose();
      EXPECT_EQ(0u, client.ReadAll().find(badRequest)) << c.request;
      server.Stop();
      bool found = false;
      for (const auto &line : server.logger->lines) {
         if (line.find("RequestReadCb: [") == 0 && line.find(c.error) != std::string::npos)
            found = true;
      }
      EXPECT_TRUE(found) << c.error;
   }
}

TEST(RequestExchange, ABodyThatStopsArrivingTimesOutWith400)
{
   Server server(2500000, std::chrono::milliseconds(100));
   Client client(server.Port());
   std::string request = Post(std::string(100, ' '));
   // 40 body bytes are withheld and no half-close follows, so only the 100 ms time-out ends the
   // read.
   client.Send(request.substr(0, request.size() - 40));
   // The 400 is written to a socket that the time-out has shut down.
   EXPECT_EQ(std::string::npos, client.ReadAll().find("200 OK"));
   server.Stop();
   EXPECT_TRUE(Logged(*server.logger, "RequestReadCb: ["));
   EXPECT_TRUE(Logged(*server.logger, "Handle request error: ["));
}

TEST(RequestExchange, ABodyWithoutFramingRunsToTheEndOfInput)
{
   Server server;
   Client client(server.Port());
   // Neither Content-Length nor Transfer-Encoding is given, so the half-close marks the end of the
   // body.
   client.Send("POST /api HTTP/1.1\r\nContent-Type: application/json\r\n\r\n" + Call(11));
   client.HalfClose();
   std::string reply = client.ReadAll();
   EXPECT_NE(std::string::npos, reply.find("\"result\":{\"output\":11}")) << reply;
}

TEST(RequestExchange, ExpectContinueGetsTheInterimReplyFirst)
{
   Server server;
   std::string body = Call(12);
   {
      // Body bytes sent along with the head wait until the interim reply is out.
      std::string reply = Exchange(server, Post(body, "Expect: 100-continue\r\n" + closing));
      // The interim reply comes before the final status line, even though the body had already
      // arrived.
      EXPECT_EQ(0u, reply.find(continueReply + "HTTP/1.1 200 OK\r\n")) << reply;
      EXPECT_NE(std::string::npos, reply.find("\"result\":{\"output\":12}")) << reply;
   }
   {
      // The client waits for the interim reply before it sends the body.
      Client client(server.Port());
      // A capital C in "100-Continue" is accepted as well.
      std::string request = Chunked(ChunksOf(body, 10), "Expect: 100-Continue\r\n" + closing);
      std::size_t headEnd = request.find("\r\n\r\n") + 4;
      client.Send(request.substr(0, headEnd));
      // Blocks until the interim reply is complete; only then is the body sent.
      EXPECT_EQ(continueReply, client.Read(continueReply.size()));
      client.Send(request.substr(headEnd));
      std::string reply = client.ReadAll();
      EXPECT_EQ(0u, reply.find("HTTP/1.1 200 OK\r\n")) << reply;
      EXPECT_NE(std::string::npos, reply.find("\"result\":{\"output\":12}")) << reply;
   }
   // No body to wait for, and a request refused at its head: no interim reply.
   EXPECT_EQ("", Exchange(server, Post("", "Expect: 100-continue\r\n" + closing)));
   // A text/plain request is refused at its head, so its 400 is the first byte returned, with no
   // interim reply before it.
   EXPECT_EQ(0u, Exchange(server, "POST /api HTTP/1.1\r\nContent-Type: text/plain\r\n"
                                  "Content-Length: 3\r\nExpect: 100-continue\r\n\r\nabc")
                     .find(badRequest));
}

TEST(RequestExchange, AnotherExpectationGets417AndTheConnectionCloses)
{
   // A list that includes 100-continue and an empty value are treated alike: 417, the provider is
   // never called, and one log line is written.
   for (const std::string value : {"100-continue, x", ""}) {
      Server server;
      EXPECT_EQ("HTTP/1.1 417 Expectation Failed\r\nConnection: close\r\nContent-Length: 0\r\n\r\n",
                Exchange(server, Post(Call(1), "Expect: " + value + "\r\n")));
      server.Stop();
      EXPECT_EQ(0, server.provider->calls);
      EXPECT_EQ(std::vector<std::string>{"Invalid Http request: Expect header value is not "
                                         "100-continue"},
                server.logger->lines);
   }
}

TEST(RequestExchange, AContentTypeOtherThanJsonGets400)
{
   Server server;
   std::string request = Post(Call(1), "Connection: keep-alive\r\n");
   // 16 is the length of "application/json". The reply still carries Connection: close despite the
   // keep-alive request.
   request.replace(request.find("application/json"), 16, "text/json");
   EXPECT_EQ(badRequest + "Server: Cadu-PicoHttp\r\n\r\n", Exchange(server, request));
   server.Stop();
   EXPECT_TRUE(Logged(*server.logger, "Request is considered as bad"));
   EXPECT_EQ(0, server.provider->calls);
}

TEST(RequestExchange, ABodyThatIsNotJsonRpcGetsTheDeserializerError)
{
   Server server;
   // The exchange ends well, so the next request on the connection is served.
   std::string reply = Exchange(server, Post("not json") + Post(Call(13), closing));
   EXPECT_EQ(0u, reply.find("HTTP/1.1 200 OK\r\n")) << reply;
   EXPECT_NE(std::string::npos, reply.find("cadu-error: invalid_request")) << reply;
   EXPECT_NE(std::string::npos, reply.find("\"result\":{\"output\":13}")) << reply;
   EXPECT_EQ(std::string::npos, reply.find("400")) << reply;
}

} // namespace
