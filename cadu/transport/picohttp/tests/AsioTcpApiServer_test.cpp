// The API server end to end on loopback: a local provider with one small
// interface behind it, a raw HTTP client posting JSON-RPC 2.0 calls, and the
// server's event loop on a thread of its own. Also the listen failures, the
// stop of accepting and the texts the server logs.
#include "transport/picohttp/AsioTcpApiServer.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "RecordingLogger.h"
#include "StreamFrames.h"
#include "provider/AsyncApiMethodSignal.h"
#include "provider/AsyncLocalProvider.h"
#include "transport/TransportErrors.h"

using namespace Cadu;
using namespace Cadu::Transport::PicoHttp;
using boost::asio::ip::tcp;

namespace
{

// The one service id, shared by the provider's interface in MakeGreeter and by every body Call
// builds, so both sides name the same service.
const char serviceName[] = "com.korvel.test.greeter";

// "greet": input "greet_in" {name: STRING}, output STRING "hello <name>";
// for "many" the answer streams: "one", then "two" as the last result.
std::shared_ptr<const Provider::AsyncApiInterface> MakeGreeter()
{
   // The method takes a struct with a single string field and returns a plain string; the empty
   // braces and default localizer fill the signal's remaining arguments.
   auto signal = Provider::AsyncApiMethodSignal::Create(
       "greet",
       Data::StructDefinition::Create("greet_in", {{"name", Data::StringDefinition::Create()}}),
       Data::StringDefinition::Create(), {}, L10n::CreateDefaultLocalizer());
   // The activation is ignored; the slot answers synchronously through the wrapped result
   // function, once per call, marked as final progress.
   signal->slot = [](const Data::DataValuePtr &input, const std::shared_ptr<Core::AsyncActivation> &,
                     const Provider::AsyncApiMethodResultFn &resultFn) {
      Provider::AsyncApiMethodResultFn fn = Provider::AsyncApiMethod::ResultCb(resultFn);
      Data::DataValuePtr field;
      Data::MessageList ignored;
      // The casts take the input to be the declared struct and its field a string; any messages
      // from the field lookup are dropped.
      static_cast<const Data::StructValue &>(*input).GetField("name", field, ignored);
      const std::string name = static_cast<const Data::StringValue &>(*field).GetValue();
      // For name "bob" this yields "hello bob", the text the tests look for in answer bodies.
      fn(Data::DataValuePtr(Data::StringValue::Create("hello " + name)), nullptr,
         FinalProgress, nullptr);
   };
   return Provider::LockFreeAsyncApiInterface::Create(
       Core::InterfaceIdentifier::Create(serviceName), {signal});
}

// Builds a JSON-RPC 2.0 "invoke" body by pasting the arguments straight into the text, so id,
// operation and name must hold no quote or backslash or the JSON breaks; the service id and the
// "greet_in"/"name" input match what MakeGreeter declares.
std::string Call(const std::string &id, const std::string &operation, const std::string &name)
{
   return "{\"id\":\"" + id +
          "\",\"jsonrpc\":\"2.0\",\"method\":\"invoke\",\"params\":{\"ctx\":{\"appCtx\":{}},"
          "\"input\":{\"STRUCTURE\":{\"greet_in\":{\"name\":\"" +
          name + "\"}}},\"operationId\":\"" + operation + "\",\"serviceId\":\"" + serviceName +
          "\"}}";
}

// Content-Length is the body's byte count, so a 10-byte body gives "Content-Length: 10"; each
// extra header must end in CRLF because the blank line that ends the head follows it directly.
std::string Post(const std::string &body, const std::string &extra = "")
{
   return "POST /api HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
          "Content-Length: " +
          std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
}

// One parsed reply, filled by Client::Read.
struct Answer {
   std::string status;
   std::map<std::string, std::string> headers; // names lower-cased
   std::string body;                           // chunked bodies decoded
};

class Client
{
public:
   // A blocking client on its own io_context, independent of the server's loop and thread.
   explicit Client(const tcp::endpoint &server)
   {
      socket_.connect(server);
      // A safety net against a server that never answers; no test waits that long.
      timeval limit{30, 0};
      // With a receive timeout set on the native socket, a blocking read fails after 30 seconds
      // instead of hanging the test forever.
      setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
   }

   void Send(const std::string &bytes) { boost::asio::write(socket_, boost::asio::buffer(bytes)); }

   // One answer: its head, then a body framed by Content-Length or by chunks.
   Answer Read()
   {
      Answer answer;
      // The head ends with the empty line, so the header loop below stops two bytes short of the
      // end.
      std::string head = Until("\r\n\r\n");
      std::size_t lineEnd = head.find("\r\n");
      answer.status = head.substr(0, lineEnd);
      // Each header line is split at its first colon and leading spaces of the value are skipped;
      // a repeated name keeps its last value.
      for (std::size_t at = lineEnd + 2; at < head.size() - 2;) {
         std::size_t end = head.find("\r\n", at);
         std::string line = head.substr(at, end - at);
         std::size_t colon = line.find(':');
         std::string name = line.substr(0, colon);
         for (auto &c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
         }
         answer.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
         at = end + 2;
      }
      // A Content-Length body is read whole; otherwise the body is chunked: a hex size line, that
      // many bytes, then CRLF, so "1a" reads 26 bytes, until a zero size.
      if (answer.headers.count("content-length")) {
         answer.body = Exactly(std::stoul(answer.headers["content-length"]));
         return answer;
      }
      for (;;) {
         std::string sizeLine = Until("\r\n");
         std::size_t size = std::stoul(sizeLine, nullptr, 16);
         if (size == 0) {
            // The zero chunk must be followed directly by CRLF; no trailer lines are expected.
            EXPECT_EQ("\r\n", Exactly(2));
            return answer;
         }
         answer.body += Exactly(size);
         EXPECT_EQ("\r\n", Exactly(2));
      }
   }

   // True when the server has closed the connection (nothing more to read).
   bool Closed()
   {
      boost::system::error_code error;
      char byte;
      // Bytes already buffered mean the server sent more, so the connection counts as open.
      if (buffer_.size() > 0) {
         return false;
      }
      // Only a zero-byte read ending in end of file counts as closed; a byte, a timeout or another
      // error returns false.
      return boost::asio::read(socket_, boost::asio::buffer(&byte, 1), error) == 0 &&
             error == boost::asio::error::eof;
   }

   void Close() { socket_.close(); }

private:
   std::string Until(const std::string &delimiter)
   {
      // read_until may pull bytes past the delimiter into buffer_; they stay there for the next
      // Until or Exactly, since Take removes only up to and including the delimiter.
      std::size_t length = boost::asio::read_until(socket_, buffer_, delimiter);
      return Take(length);
   }

   std::string Exactly(std::size_t length)
   {
      // Only the bytes the buffer lacks are read from the socket.
      if (buffer_.size() < length) {
         boost::asio::read(socket_, buffer_, boost::asio::transfer_exactly(length - buffer_.size()));
      }
      return Take(length);
   }

   // Copies the first length buffered bytes out, then consumes them.
   std::string Take(std::size_t length)
   {
      std::string text(boost::asio::buffers_begin(buffer_.data()),
                       boost::asio::buffers_begin(buffer_.data()) + length);
      buffer_.consume(length);
      return text;
   }

   boost::asio::io_context context_;
   // The socket is opened for IPv4 at construction, so it can only connect to the server's IPv4
   // endpoint.
   tcp::socket socket_{context_, tcp::v4()};
   boost::asio::streambuf buffer_;
};

bool HasLineStarting(const std::vector<std::string> &lines, const std::string &start)
{
   for (const auto &line : lines) {
      // rfind with position 0 tests for a prefix.
      if (line.rfind(start, 0) == 0) {
         return true;
      }
   }
   return false;
}

std::size_t CountContaining(const std::vector<std::string> &lines, const std::string &part)
{
   std::size_t count = 0;
   for (const auto &line : lines) {
      // The comparison adds one for each line that contains the part.
      count += line.find(part) != std::string::npos;
   }
   return count;
}

// Both loopback addresses, so the server listens on each family.
ListenAddresses Loopback()
{
   return ListenAddresses{boost::asio::ip::address_v4::loopback(),
                          boost::asio::ip::address_v6::loopback()};
}

// The application's arrangement on loopback: one loop for connections and
// the provider's posted calls, run by one server thread.
class Fixture
{
public:
   explicit Fixture(std::uint16_t port = 0)
   {
      // The provider posts its calls onto the same context the server runs on, so the one fixture
      // thread runs both.
      provider = Provider::AsyncLocalProvider<>::Create(Asio::Enqueuer(context), {MakeGreeter()});
      ApiServerSpec spec;
      // Read and write timeouts of 20 seconds each, under the client's 30-second receive limit.
      spec.ioTimeouts = {std::chrono::seconds(20), std::chrono::seconds(20)};
      // The default port 0 lets the kernel choose a free port.
      server = std::make_unique<AsioTcpApiServer>(context, port, provider, context, logger, nullptr,
                                                  spec);
   }

   // Joining here keeps the thread from outliving the context and logger it uses.
   ~Fixture() { Join(); }

   void Run()
   {
      thread = std::thread([this] { context.run(); });
   }

   // Ends accepting on the server's loop; open connections go on.
   void Stop()
   {
      // Posting makes Stop run on the loop's thread, never concurrently with the server's own
      // handlers.
      boost::asio::post(context, [this] { server->Stop(); });
   }

   // Once every connection has ended the loop runs out of work; afterwards
   // the logger may be read.
   void Join()
   {
      if (thread.joinable()) {
         thread.join();
      }
   }

   boost::asio::io_context context;
   std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
   std::shared_ptr<Provider::AsyncLocalProvider<>> provider;
   std::unique_ptr<AsioTcpApiServer> server;
   std::thread thread;
};

class AsioTcpApiServerTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      // Listen returns an error code, so false means success; IPv4 must also succeed because every
      // Client connects there.
      ASSERT_FALSE(fixture.server->Listen(Loopback()));
      ASSERT_FALSE(fixture.server->Ipv4ListenError());
      fixture.Run();
   }

   void TearDown() override
   {
      // Join returns only when the loop runs out of work, which needs the server stopped and every
      // connection ended.
      fixture.Stop();
      fixture.Join();
   }

   tcp::endpoint Ipv4() const { return fixture.server->Ipv4Endpoint(); }

   Fixture fixture;
};

// Each case uses a new connection with "Connection: close", so the answer ends with the server
// closing it; an unknown operation still gets 200, with the error named in the "cadu-error" header
// and in the body.
TEST_F(AsioTcpApiServerTest, CallsAreAnsweredChunkedWithTheirResultOrError)
{
   const struct {
      const char *operation;
      const char *errorHeader; // "": no "cadu-error" line
      const char *bodyStart;
      const char *bodyPart;
   } cases[] = {
       {"greet", "", "{\"jsonrpc\":\"2.0\",\"id\":\"r\",\"result\":{\"output\":\"hello bob\"}}",
        "hello bob"},
       {"wave", "com.korvel.cadu.std.errors.operation_not_found",
        "{\"jsonrpc\":\"2.0\",\"id\":\"r\",\"result\":{\"error\":", "operation_not_found"},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.operation);
      Client client(Ipv4());
      client.Send(Post(Call("r", c.operation, "bob"), "Connection: close\r\n"));
      Answer answer = client.Read();
      EXPECT_EQ("HTTP/1.1 200 OK", answer.status);
      EXPECT_EQ("chunked", answer.headers["transfer-encoding"]);
      EXPECT_EQ(0u, answer.headers.count("content-length"));
      EXPECT_EQ(c.errorHeader, answer.headers["cadu-error"]);
      // Position 0 from rfind means the body starts with the expected text.
      EXPECT_EQ(0u, answer.body.rfind(c.bodyStart, 0)) << answer.body;
      EXPECT_NE(std::string::npos, answer.body.find(c.bodyPart)) << answer.body;
      EXPECT_TRUE(client.Closed());
   }
}

// The body is cut-off JSON whose Content-Length matches its bytes, so it reads fully and the
// deserializer refuses it; that reply has a fixed length, not chunks, and carries the JSON-RPC
// parse error code.
TEST_F(AsioTcpApiServerTest, MalformedJsonGetsTheDeserializerErrorReply)
{
   Client client(Ipv4());
   client.Send(Post("{\"id\":\"r3\",\"jsonrpc\":", "Connection: close\r\n"));
   Answer answer = client.Read();
   EXPECT_EQ(1u, answer.headers.count("content-length"));
   EXPECT_EQ(0u, answer.headers.count("transfer-encoding"));
   EXPECT_NE(std::string::npos, answer.body.find("\"code\":-32700")) << answer.body;
   EXPECT_TRUE(client.Closed());
}

// Without a Connection header the connection stays open, and the second request goes over the same
// socket after the first answer.
TEST_F(AsioTcpApiServerTest, TwoCallsOnOneKeptAliveConnectionAreBothAnswered)
{
   Client client(Ipv4());
   client.Send(Post(Call("a", "greet", "ann")));
   Answer first = client.Read();
   EXPECT_EQ("Keep-Alive", first.headers["connection"]);
   client.Send(Post(Call("b", "greet", "ben")));
   Answer second = client.Read();
   EXPECT_EQ("{\"jsonrpc\":\"2.0\",\"id\":\"a\",\"result\":{\"output\":\"hello ann\"}}", first.body);
   EXPECT_EQ("{\"jsonrpc\":\"2.0\",\"id\":\"b\",\"result\":{\"output\":\"hello ben\"}}",
             second.body);
   // The client closes first so the server's connection ends and Join can return; after that the
   // logger lines are complete.
   client.Close();
   fixture.Stop();
   fixture.Join();
   EXPECT_EQ(2u, CountContaining(fixture.logger->lines, "Request handled"));
}

// The stream media type in Accept frames the chunked body; greet answers once, so one frame is
// expected.
TEST_F(AsioTcpApiServerTest, AStreamAcceptHeaderFramesTheAnswer)
{
   Client client(Ipv4());
   client.Send(Post(Call("s", "greet", "sue"),
                    "Accept: application/vnd.korvel.cadu.stream.json\r\nConnection: close\r\n"));
   Answer answer = client.Read();
   EXPECT_EQ("chunked", answer.headers["transfer-encoding"]);
   auto frames = StreamFrames(answer.body);
   ASSERT_EQ(1u, frames.size()) << answer.body;
   EXPECT_NE(std::string::npos, frames[0].find("\"hello sue\"")) << frames[0];
}

TEST_F(AsioTcpApiServerTest, StopEndsAcceptingWhileOpenConnectionsGoOn)
{
   Client client(Ipv4());
   client.Send(Post(Call("a", "greet", "ann")));
   EXPECT_NE(std::string::npos, client.Read().body.find("hello ann"));

   fixture.Stop();
   // Once the acceptor is closed a new connection is refused.
   boost::system::error_code refused;
   // Stop is only posted, so the acceptor closes a little later; this polls up to 1000 times 5 ms
   // apart, about five seconds, until a connect is refused.
   for (int attempt = 0; attempt < 1000 && !refused; ++attempt) {
      boost::asio::io_context context;
      tcp::socket probe(context);
      probe.connect(Ipv4(), refused);
      if (!refused) {
         std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
   }
   EXPECT_EQ(boost::asio::error::connection_refused, refused);

   // The connection opened before Stop is still served, and closed after this answer.
   client.Send(Post(Call("b", "greet", "ben"), "Connection: close\r\n"));
   EXPECT_NE(std::string::npos, client.Read().body.find("hello ben"));
   EXPECT_TRUE(client.Closed());
   client.Close();
   fixture.Join();
   // At least one line, since the closing of the acceptor can log more than once.
   EXPECT_LE(1u, CountContaining(fixture.logger->lines, ";TerminalAcceptError"));
   EXPECT_LE(1u, CountContaining(fixture.logger->lines, ".Acceptor info:LocalEndpoint:"));
}

TEST_F(AsioTcpApiServerTest, IPv6ConnectionsAreServedToo)
{
   // A host without IPv6 loopback fails that family's listen, and the test is skipped.
   if (fixture.server->Ipv6ListenError()) {
      GTEST_SKIP() << "no IPv6 loopback on this host";
   }
   boost::asio::io_context context;
   tcp::socket socket(context);
   socket.connect(fixture.server->Ipv6Endpoint());
   std::string request = Post(Call("v6", "greet", "ivy"), "Connection: close\r\n");
   boost::asio::write(socket, boost::asio::buffer(request));
   std::string answer;
   boost::system::error_code error;
   // Reading to end of file works only because "Connection: close" makes the server close after
   // its answer.
   boost::asio::read(socket, boost::asio::dynamic_buffer(answer), error);
   EXPECT_EQ(boost::asio::error::eof, error);
   EXPECT_NE(std::string::npos, answer.find("hello ivy")) << answer;
}

// Holds a port on both loopback addresses, as another process would.
struct PortHolder {
   PortHolder()
   {
      // Binding port 0 on IPv4 takes a free port, which IPv6 then tries to take too; holdsV6
      // records whether that worked.
      v4.open(tcp::v4());
      v4.bind(tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
      v4.listen();
      port = v4.local_endpoint().port();
      boost::system::error_code error;
      v6.open(tcp::v6(), error);
      if (!error) {
         // IPv6-only keeps this socket from also covering IPv4, where the port is already held.
         v6.set_option(boost::asio::ip::v6_only(true));
         v6.bind(tcp::endpoint(boost::asio::ip::address_v6::loopback(), port), error);
      }
      if (!error) {
         v6.listen();
      }
      holdsV6 = !error;
   }

   boost::asio::io_context context;
   tcp::acceptor v4{context};
   tcp::acceptor v6{context};
   std::uint16_t port = 0;
   bool holdsV6 = false;
};

TEST(AsioTcpApiServerListenTest, APortHeldOnBothFamiliesFailsToListen)
{
   PortHolder holder;
   if (!holder.holdsV6) {
      GTEST_SKIP() << "no IPv6 loopback on this host";
   }
   Fixture fixture(holder.port);
   auto error = fixture.server->Listen(Loopback());
   // Both families failing gives ServerFailedToListen, with each family's own error kept apart.
   EXPECT_EQ(Transport::PicoHttp::Error::make_error_code(Transport::PicoHttp::Error::ServerFailedToListen),
             error);
   EXPECT_EQ(boost::asio::error::address_in_use, fixture.server->Ipv4ListenError());
   EXPECT_EQ(boost::asio::error::address_in_use, fixture.server->Ipv6ListenError());
   const std::string port = std::to_string(holder.port);
   EXPECT_TRUE(HasLineStarting(fixture.logger->lines,
                               "IPv4 Failed to listen on: 127.0.0.1:" + port + " ec: system:98"));
   EXPECT_TRUE(HasLineStarting(fixture.logger->lines,
                               "IPv6 Failed to listen on: [::1]:" + port + " ec: system:98"));
   EXPECT_EQ(0u, CountContaining(fixture.logger->lines, "Listening on: "));
   // Nothing listens, so there is nothing to stop and the loop has no work.
   fixture.server->Stop();
   // With nothing listening the loop has no work, so run returns at once.
   fixture.context.run();
}

TEST(AsioTcpApiServerListenTest, OneFamilyFreeIsEnoughToListen)
{
   PortHolder holder;
   // Closing the IPv6 holder frees that family while IPv4 stays taken, so one family can listen.
   holder.v6.close();
   Fixture fixture(holder.port);
   EXPECT_FALSE(fixture.server->Listen(Loopback()));
   EXPECT_EQ(boost::asio::error::address_in_use, fixture.server->Ipv4ListenError());
   EXPECT_EQ(1u, CountContaining(fixture.logger->lines, "IPv4 Failed to listen on: "));
   // The IPv6 line is checked only when this host could listen there.
   if (!fixture.server->Ipv6ListenError()) {
      EXPECT_TRUE(HasLineStarting(fixture.logger->lines,
                                  "Listening on: [::1]:" + std::to_string(holder.port)));
   }
}

TEST(AsioTcpApiServerListenTest, PortZeroListensOnTheKernelChosenPort)
{
   Fixture fixture;
   ASSERT_FALSE(fixture.server->Listen(Loopback()));
   // The endpoint reports the port the kernel chose, not the 0 the fixture asked for.
   auto port = fixture.server->Ipv4Endpoint().port();
   EXPECT_NE(0, port);
   EXPECT_TRUE(
       HasLineStarting(fixture.logger->lines, "Listening on: 127.0.0.1:" + std::to_string(port)));
   fixture.server->Stop();
   fixture.context.run();
}

TEST(AsioTcpApiServerConfigTest, TheApplicationsSettingsGiveTheConfigurationLine)
{
   boost::asio::io_context context;
   auto logger = std::make_shared<RecordingLogger>();
   ApiServerSpec spec;
   // The constructor logs the configuration line once, before any Listen; a null provider is
   // enough for that, and the spec's defaults show in the text.
   AsioTcpApiServer server(context, 8900, nullptr, context, logger, nullptr, spec);
   ASSERT_EQ(1u, logger->lines.size());
   EXPECT_EQ("ServerConfig{port:8900;Localizer not set;readTimeout:20 minutes;writeTimeout:30 "
             "minutes;httpBodySizeLimitInBytes:2500000;ProtocolHandlerSpec::extractors not set}",
             logger->lines[0]);
   EXPECT_EQ(Log::Info, logger->severities[0]);
}

// Durations are cut down, never rounded, to their largest whole unit: 59999999999 ns reads "59
// seconds"; whole minutes gain leftover seconds, as 65 s reads "1 minutes and 5 seconds".
TEST(AsioTcpApiServerConfigTest, DurationsReadInTheirLargestUnit)
{
   using std::chrono::nanoseconds;
   const struct {
      long long nanos;
      const char *text;
   } cases[] = {
       {0, "0 nanoseconds"},
       {999, "999 nanoseconds"},
       {1000, "1 microseconds"},
       {999999, "999 microseconds"},
       {1000000, "1 milliseconds"},
       {999999999, "999 milliseconds"},
       {1000000000, "1 seconds"},
       {59999999999, "59 seconds"},
       {60000000000, "1 minutes"},
       {65000000000, "1 minutes and 5 seconds"},
       {1800000000000, "30 minutes"},
   };
   for (const auto &c : cases) {
      EXPECT_EQ(c.text, FormatDuration(nanoseconds(c.nanos))) << c.nanos;
   }
}

} // namespace
