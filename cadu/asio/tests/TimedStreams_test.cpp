// The connection stream over a real loopback TCP connection: time-outs,
// put-back, closing and the composed writes.
#include <chrono>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include "asio/AsyncPutbackStream.h"
#include "asio/WriteAll.h"
#include "core/ErrorCategories.h"

namespace
{

using boost::asio::ip::tcp;
using Cadu::Asio::ConnectionStream;
using Cadu::Asio::IOTimeouts;
using namespace std::chrono_literals;

// Read and write timeouts long enough never to fire during a test.
const IOTimeouts generous{60s, 60s};

// done tells a finished operation from a pending one, since an empty ec with zero bytes is a valid
// result.
struct Outcome {
   bool done = false;
   boost::system::error_code ec;
   std::size_t bytes = 0;
};

// The handler captures outcome by reference, so the Outcome must outlive the operation it records.
auto Record(Outcome &outcome)
{
   return [&outcome](boost::system::error_code ec, std::size_t bytes) {
      outcome = {true, ec, bytes};
   };
}

// One accepted connection: the server side as the transport's stream, the
// client side a plain blocking socket.
class Connection : public ::testing::Test
{
protected:
   // The client connects before the accept; the listen backlog holds the connection until accept
   // moves it into the stream's socket. The acceptor is closed on return, and calling Open again
   // replaces both client and stream.
   void Open(const IOTimeouts &timeouts)
   {
      tcp::acceptor acceptor(context, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
      client = tcp::socket(context);
      client.connect(acceptor.local_endpoint());
      stream = std::make_shared<ConnectionStream>(context, timeouts);
      acceptor.accept(stream->lowest_layer());
   }

   // run_for leaves the context stopped once it runs out of work, so restart is needed before each
   // slice; the 100 ms slices let the 60 s deadline be checked between them.
   void RunUntil(const Outcome &outcome)
   {
      auto deadline = std::chrono::steady_clock::now() + 60s;
      while (!outcome.done && std::chrono::steady_clock::now() < deadline) {
         context.restart();
         context.run_for(100ms);
      }
      ASSERT_TRUE(outcome.done);
   }

   // Blocks until the client has read everything up to end-of-file.
   std::string ReadAllFromClient()
   {
      std::string data;
      boost::system::error_code ec;
      char chunk[65536];
      // Reads until any error, eof included; read_some returns 0 on error, so the final append
      // adds nothing.
      while (!ec) {
         std::size_t n = client.read_some(boost::asio::buffer(chunk), ec);
         data.append(chunk, n);
      }
      return data;
   }

   boost::asio::io_context context;
   tcp::socket client{context};
   std::shared_ptr<ConnectionStream> stream;
};

// A 100 ms read timeout and a silent client: the read fails with no bytes, and the client then
// reads end-of-file at once, so the stream's socket was shut down.
TEST_F(Connection, AClientThatSendsNothingIsShutDownAfterTheReadTimeout)
{
   Open({100ms, 60s});
   char buffer[16];
   Outcome read;
   stream->async_read_some(boost::asio::buffer(buffer), Record(read));
   RunUntil(read);
   EXPECT_TRUE(read.ec) << "a read that never gets data must fail";
   EXPECT_EQ(read.bytes, 0u);

   // The shutdown went both ways: the client sees the end of the stream.
   EXPECT_EQ(ReadAllFromClient(), "");
}

// 32 MiB cannot fit in the socket buffers of a client that never reads, so WriteAll stalls and the
// 200 ms write timeout fails it with only part of the body sent.
TEST_F(Connection, AClientThatStopsReadingFailsTheWriteAfterTheWriteTimeout)
{
   Open({60s, 200ms});
   std::string body(32 * 1024 * 1024, 'b');
   Outcome write;
   Cadu::Asio::WriteAll(stream, boost::asio::buffer(body), Record(write));
   RunUntil(write);
   EXPECT_TRUE(write.ec);
   EXPECT_LT(write.bytes, body.size());
}

TEST_F(Connection, AReadThatCompletesAsItsTimerFiresLeavesTheConnectionUp)
{
   // A zero read time-out makes the timer expire in the same turn of the
   // loop in which the read completes.
   Open({0s, 60s});
   // The bytes reach the stream's socket before the read starts, so the read can complete in the
   // first turn of the loop.
   boost::asio::write(client, boost::asio::buffer(std::string("ping")));
   // The read is started only once all four bytes are available.
   while (stream->lowest_layer().available() < 4)
      std::this_thread::yield();

   char buffer[4];
   Outcome read;
   stream->async_read_some(boost::asio::buffer(buffer), Record(read));
   RunUntil(read);
   ASSERT_FALSE(read.ec);
   EXPECT_EQ(std::string(buffer, read.bytes), "ping");
   // The loop runs a little longer, giving a late timer expiry every chance to act before the
   // write.
   context.restart();
   context.run_for(50ms);

   // Had the late timer shut the socket down, this write would fail.
   Outcome write;
   stream->async_write_some(boost::asio::buffer(std::string("pong")), Record(write));
   RunUntil(write);
   ASSERT_FALSE(write.ec);
   char reply[4];
   boost::asio::read(client, boost::asio::buffer(reply));
   EXPECT_EQ(std::string(reply, 4), "pong");
}

// Head plus body is exactly 4096 bytes, so after the 4096-byte read loop the bytes from offset
// 1000 onward are the whole body.
TEST_F(Connection, BytesReadPastTheHeadArePutBackAndReadFirst)
{
   Open(generous);
   std::string head(1000, 'h');
   std::string body(3096, '\0');
   // The body holds successive char values from 'a', so any lost or reordered byte changes the
   // comparison.
   std::iota(body.begin(), body.end(), 'a');
   boost::asio::write(client, boost::asio::buffer(head + body));

   std::vector<char> headRead(4096);
   std::size_t got = 0;
   while (got < headRead.size()) {
      Outcome read;
      stream->async_read_some(boost::asio::buffer(headRead.data() + got, headRead.size() - got),
                              Record(read));
      RunUntil(read);
      ASSERT_FALSE(read.ec);
      got += read.bytes;
   }
   // An empty error code means the bytes were accepted; PutbackSize then counts the bytes held.
   ASSERT_FALSE(stream->Putback(boost::asio::buffer(headRead.data() + 1000, 3096)));
   EXPECT_EQ(stream->PutbackSize(), 3096u);

   // The body reads (1024 bytes at most each) are served from memory: the
   // client sent nothing more, yet every read completes, in order.
   std::string bodyRead;
   while (bodyRead.size() < body.size()) {
      char buffer[1024];
      Outcome read;
      stream->async_read_some(boost::asio::buffer(buffer), Record(read));
      EXPECT_FALSE(read.done) << "completions never run inside the initiating call";
      RunUntil(read);
      ASSERT_FALSE(read.ec);
      // From 3096 put-back bytes in reads of at most 1024, the sizes are 1024, 1024, 1024 and then
      // 24.
      EXPECT_EQ(read.bytes, std::min<std::size_t>(1024, body.size() - bodyRead.size()));
      bodyRead.append(buffer, read.bytes);
   }
   EXPECT_EQ(bodyRead, body);

   // With the put-back bytes used up, reads go to the socket again.
   boost::asio::write(client, boost::asio::buffer(std::string("tail")));
   char buffer[16];
   Outcome read;
   stream->async_read_some(boost::asio::buffer(buffer), Record(read));
   RunUntil(read);
   EXPECT_EQ(std::string(buffer, read.bytes), "tail");
}

// With PutbackLimit{8} the first 4 bytes fit, but 4 + 5 = 9 exceeds 8, so the second call fails
// with code 1 and keeps none of its bytes.
TEST_F(Connection, PutbackBeyondTheBufferLimitAppendsNothing)
{
   Cadu::Asio::AsyncPutbackStream<Cadu::Asio::TimeoutBaseStream<>> bounded(
       Cadu::Asio::PutbackLimit{8}, context, generous);
   EXPECT_FALSE(bounded.Putback(boost::asio::buffer("abcd", 4)));
   auto error = bounded.Putback(boost::asio::buffer("efghi", 5));
   EXPECT_EQ(error, Cadu::Asio::MakeErrorCode(1));
   EXPECT_EQ(error.message(), "Buffer max len error");
   EXPECT_EQ(bounded.PutbackSize(), 4u);
}

TEST_F(Connection, ClosingWhileAWriteIsPendingGivesBrokenPipe)
{
   Open(generous);
   // Fill the socket's buffers so that the next write has to wait.
   auto &socket = stream->lowest_layer();
   socket.non_blocking(true);
   std::string filler(1 << 20, 'f');
   boost::system::error_code ec;
   while (!ec)
      socket.write_some(boost::asio::buffer(filler), ec);
   // would_block shows the send path is full, so the asynchronous write below cannot complete
   // until the client reads.
   ASSERT_EQ(ec, boost::asio::error::would_block);
   socket.non_blocking(false);

   Outcome write;
   stream->async_write_some(boost::asio::buffer(filler), Record(write));
   context.restart();
   context.run_for(50ms);
   // The 50 ms run shows the write is still pending; Close then completes it with broken_pipe and
   // no bytes.
   ASSERT_FALSE(write.done);
   stream->Close();
   RunUntil(write);
   EXPECT_EQ(write.ec, boost::asio::error::broken_pipe);
   EXPECT_EQ(write.bytes, 0u);
}

// A read pending at Close completes with eof and no bytes, not with operation_aborted.
TEST_F(Connection, ClosingWhileAReadIsPendingReadsAsEndOfFile)
{
   Open(generous);
   char buffer[16];
   Outcome read;
   stream->async_read_some(boost::asio::buffer(buffer), Record(read));
   context.restart();
   context.run_for(50ms);
   ASSERT_FALSE(read.done);
   stream->Close();
   RunUntil(read);
   EXPECT_EQ(read.ec, boost::asio::error::eof);
   EXPECT_EQ(read.bytes, 0u);
}

// Each case opens a new connection. The sizes cover no buffers, only empty ones, more than sixteen
// buffers, and single or mixed buffers above 65536 bytes, the per-step limits shown in
// WriteAllSteps.
TEST_F(Connection, WriteAllSendsEveryBufferInOrder)
{
   struct Case {
      const char *name;
      std::vector<std::size_t> sizes;
   };
   const Case cases[] = {
       {"nothing at all", {}},
       {"empty buffers only", {0, 0}},
       {"one small buffer", {5}},
       {"more than sixteen buffers", std::vector<std::size_t>(40, 7)},
       {"one buffer over a step's bytes", {200000}},
       {"mixed", {0, 70000, 3, 65536, 1, 0, 131072}},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      Open(generous);

      std::vector<std::string> pieces;
      std::string expected;
      char next = 'A';
      for (std::size_t size : c.sizes) {
         // Each piece uses the next letter, so a swapped, repeated or dropped piece shows up in
         // the comparison.
         pieces.emplace_back(size, next++);
         expected += pieces.back();
      }
      std::vector<boost::asio::const_buffer> buffers;
      for (const auto &piece : pieces)
         buffers.push_back(boost::asio::buffer(piece));

      Outcome all;
      Cadu::Asio::WriteAll(stream, buffers, Record(all));
      // Even with nothing to send, WriteAll's handler must not run inside the call.
      EXPECT_FALSE(all.done) << "completions never run inside the initiating call";
      std::string received;
      // The client drains on its own thread while the loop runs, because a large write cannot
      // finish until someone reads; with nothing expected the loop body never runs.
      std::thread reader([&] {
         char chunk[65536];
         boost::system::error_code ec;
         while (received.size() < expected.size() && !ec) {
            std::size_t n = client.read_some(boost::asio::buffer(chunk), ec);
            received.append(chunk, n);
         }
      });
      RunUntil(all);
      reader.join();
      EXPECT_FALSE(all.ec);
      EXPECT_EQ(all.bytes, expected.size());
      EXPECT_TRUE(received == expected);
   }
}

// On success the socket is closed after the reply, so the client reads the reply and then
// end-of-file. The second Open replaces the stream, and with a 200 ms write timeout and a client
// that does not read, the 32 MiB write fails and the socket is left open.
TEST_F(Connection, WriteAllThenCloseClosesOnlyAfterSuccess)
{
   Open(generous);
   std::string reply = "HTTP/1.1 417 Expectation Failed\r\n\r\n";
   Outcome write;
   Cadu::Asio::WriteAllThenClose(stream, boost::asio::buffer(reply), Record(write));
   RunUntil(write);
   EXPECT_FALSE(write.ec);
   EXPECT_FALSE(stream->lowest_layer().is_open());
   EXPECT_EQ(ReadAllFromClient(), reply);

   // After a failed write the stream is left as it is.
   Open({60s, 200ms});
   std::string body(32 * 1024 * 1024, 'b');
   Outcome failed;
   Cadu::Asio::WriteAllThenClose(stream, boost::asio::buffer(body), Record(failed));
   RunUntil(failed);
   EXPECT_TRUE(failed.ec);
   EXPECT_TRUE(stream->lowest_layer().is_open());
}

} // namespace

namespace
{

// Accepts every step whole and remembers its shape.
struct StepRecorder {
   boost::asio::io_context &context;
   // One entry per async_write_some call: how many buffers were offered and their total bytes.
   std::vector<std::pair<std::size_t, std::size_t>> steps; // (buffers, bytes)
   boost::asio::io_context::executor_type get_executor() { return context.get_executor(); }
   template <typename Buffers, typename Handler>
   void async_write_some(const Buffers &buffers, Handler handler)
   {
      std::size_t count = std::distance(boost::asio::buffer_sequence_begin(buffers),
                                        boost::asio::buffer_sequence_end(buffers));
      std::size_t bytes = boost::asio::buffer_size(buffers);
      steps.emplace_back(count, bytes);
      // Completes through post, never inline, and always reports every offered byte as written, so
      // each step's shape depends only on the limits WriteAll applies.
      boost::asio::post(context, [handler, bytes]() mutable { handler({}, bytes); });
   }
};

// Twenty 10-byte buffers and one of 150000. Step 1 takes 16 small buffers, 160 bytes. Step 2 takes
// the last 4 (40 bytes) plus 65536 - 40 bytes of the big one: 5 buffers, 65536 bytes. Step 3 takes
// 65536 more. Step 4 takes the rest, 150000 - 2*65536 + 40 = 18968 bytes.
TEST(WriteAllSteps, EachStepOffersAtMostSixteenBuffersAndSixtyFourKilobytes)
{
   boost::asio::io_context context;
   auto recorder = std::make_shared<StepRecorder>(StepRecorder{context, {}});
   std::vector<std::string> pieces(20, std::string(10, 'x'));
   pieces.push_back(std::string(150000, 'y'));
   std::vector<boost::asio::const_buffer> buffers;
   for (const auto &piece : pieces)
      buffers.push_back(boost::asio::buffer(piece));

   Outcome all;
   Cadu::Asio::WriteAll(recorder, buffers, Record(all));
   context.run();
   ASSERT_TRUE(all.done);
   EXPECT_EQ(all.bytes, 20u * 10u + 150000u);
   using Step = std::pair<std::size_t, std::size_t>;
   EXPECT_EQ(recorder->steps,
             (std::vector<Step>{
                 {16, 160}, {5, 40 + 65536 - 40}, {1, 65536}, {1, 150000 - 2 * 65536 + 40}}));
}

} // namespace
