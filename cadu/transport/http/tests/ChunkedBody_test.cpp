// Chunks and frames of answers as they reach the connection.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include "asio/AsyncPutbackStream.h"
#include "asio/WriteAll.h"
#include "transport/http/ChunkedBody.h"
#include "transport/picohttp/RequestHead.h"

namespace
{

using Cadu::Transport::Http::HttpDetail::OutChunkedBodyStrm;
using Cadu::Transport::Http::HttpDetail::WriteLastChunk;
using Cadu::Transport::Http::HttpDetail::WriteResponseMessage;
using namespace std::chrono_literals;

// A connection that takes at most stepLimit bytes per write and fails every
// write once failAfter bytes have gone out; completions go through the loop.
class FakeStream
{
public:
   using executor_type = boost::asio::io_context::executor_type;

   // stepLimit caps the bytes one async_write_some takes; failAfter is the total the wire may ever
   // hold, and SIZE_MAX gives a connection that never fails.
   FakeStream(boost::asio::io_context &context, std::size_t stepLimit, std::size_t failAfter)
       : context_(context), stepLimit_(stepLimit), failAfter_(failAfter)
   {
   }

   executor_type get_executor() { return context_.get_executor(); }

   // Copies from the buffers in order until room is used up, so one call may end inside a buffer.
   // With stepLimit 10 and failAfter 14, successive calls take 10, then 4, then 0 bytes. The
   // completion is posted to the loop and is never run inside the call.
   template <typename ConstBuffers, typename Handler>
   void async_write_some(const ConstBuffers &buffers, Handler &&handler)
   {
      // failAfter - wire.size() cannot underflow, because no call takes more than the room left.
      std::size_t room = std::min(stepLimit_, failAfter_ - wire.size());
      std::size_t taken = 0;
      for (auto it = boost::asio::buffer_sequence_begin(buffers);
           it != boost::asio::buffer_sequence_end(buffers) && taken < room; ++it) {
         boost::asio::const_buffer buffer(*it);
         std::size_t n = std::min(buffer.size(), room - taken);
         wire.append(static_cast<const char *>(buffer.data()), n);
         taken += n;
      }
      boost::system::error_code ec;
      // The call that reaches the limit still succeeds with what it took; only a call that finds
      // no room at all fails.
      if (room == 0 && !stallsWithoutError)
         ec = boost::asio::error::connection_reset;
      boost::asio::post(context_, [handler = std::forward<Handler>(handler), ec, taken]() mutable {
         handler(ec, taken);
      });
   }

   // Every byte written so far, in order, for the tests to check against the expected chunk
   // layout.
   std::string wire;
   // Once full, a write takes nothing and reports no error either.
   bool stallsWithoutError = false;

private:
   boost::asio::io_context &context_;
   std::size_t stepLimit_;
   std::size_t failAfter_;
};

// Each byte lies between '!' and 'y' and the sequence repeats every 89 bytes, so a payload never
// contains CR or LF.
std::string Pattern(std::size_t size)
{
   std::string bytes(size, '\0');
   for (std::size_t i = 0; i < size; ++i)
      bytes[i] = static_cast<char>('!' + i % 89);
   return bytes;
}

// The payloads of the chunks on the wire up to the last chunk; empty when
// the wire does not follow the chunk layout.
std::vector<std::string> Chunks(const std::string &wire, bool &ended)
{
   std::vector<std::string> chunks;
   std::size_t at = 0;
   // ended stays false unless a last chunk is found whose closing CRLF is the final two bytes of
   // the wire.
   ended = false;
   while (at < wire.size()) {
      std::size_t lineEnd = wire.find("\r\n", at);
      if (lineEnd == std::string::npos)
         return {};
      std::string digits = wire.substr(at, lineEnd - at);
      // A size line must be non-empty, lower-case hex and free of leading zeros; "0" alone is the
      // last chunk.
      if (digits.empty() || digits.find_first_not_of("0123456789abcdef") != std::string::npos ||
          (digits.size() > 1 && digits[0] == '0'))
         return {};
      std::size_t size = std::stoul(digits, nullptr, 16);
      at = lineEnd + 2;
      // Each payload must be followed by CRLF; for the last chunk this is the CRLF that closes the
      // empty trailer.
      if (wire.compare(at + size, 2, "\r\n") != 0)
         return {};
      if (size == 0) {
         // Bytes after the last chunk leave ended false, so the test also catches anything written
         // past the end of the answer.
         ended = at + 2 == wire.size();
         return chunks;
      }
      chunks.push_back(wire.substr(at, size));
      at += size + 2;
   }
   // Running off the end without a last chunk returns the chunks read so far, with ended false.
   return chunks;
}

std::vector<std::size_t> Sizes(const std::vector<std::string> &chunks)
{
   std::vector<std::size_t> sizes;
   for (const auto &chunk : chunks)
      sizes.push_back(chunk.size());
   return sizes;
}

// done tells whether the completion ran at all; ec and bytes mean something only once it is true.
struct Outcome {
   bool done = false;
   boost::system::error_code ec;
   std::size_t bytes = 0;
};

TEST(ChunkedBody, EveryWriteIsOneChunkReportedAsItsPayload)
{
   const std::string a = Pattern(26), b = Pattern(5), c = Pattern(7);
   const std::string big = Pattern(65536), ff = Pattern(255);
   // Each case gives the buffers of one AsyncWriteSome, the connection's step limit, the exact
   // wire, and the count the completion must report. That count is the payload size: for 26 bytes
   // the wire is "1a\r\n", the payload and CRLF, 32 bytes in all, yet 26 is reported.
   struct Case {
      const char *title;
      std::vector<boost::asio::const_buffer> write;
      std::size_t stepLimit;
      std::string wire;
      std::size_t reported;
   } cases[] = {
       {"one buffer", {boost::asio::buffer(a)}, 1 << 20, "1a\r\n" + a + "\r\n", 26},
       {"a sequence with an empty buffer",
        {boost::asio::buffer(b), boost::asio::const_buffer(), boost::asio::buffer(c)},
        1 << 20,
        "c\r\n" + b + c + "\r\n",
        12},
       {"lower-case digits", {boost::asio::buffer(ff)}, 1 << 20, "ff\r\n" + ff + "\r\n", 255},
       {"the largest step", {boost::asio::buffer(big)}, 1 << 20, "10000\r\n" + big + "\r\n", 65536},
       {"a connection that takes 3 bytes at a time",
        {boost::asio::buffer(a)},
        3,
        "1a\r\n" + a + "\r\n",
        26},
   };
   // In the second case the empty buffer adds nothing, so 5 + 7 = 12 bytes become one chunk sized
   // "c". With a step of 3, the 32 wire bytes of the last case take 11 connection writes but
   // produce a single completion.
   for (const auto &k : cases) {
      SCOPED_TRACE(k.title);
      boost::asio::io_context context;
      auto connection = std::make_shared<FakeStream>(context, k.stepLimit, SIZE_MAX);
      auto body = std::make_shared<OutChunkedBodyStrm<FakeStream>>(connection);
      Outcome outcome;
      body->AsyncWriteSome(k.write, [&outcome](boost::system::error_code ec, std::size_t bytes) {
         outcome = {true, ec, bytes};
      });
      context.run();
      ASSERT_TRUE(outcome.done);
      EXPECT_FALSE(outcome.ec);
      EXPECT_EQ(outcome.bytes, k.reported);
      EXPECT_TRUE(connection->wire == k.wire);
   }
}

TEST(ChunkedBody, AnEmptyWriteDoesNotEndTheBody)
{
   boost::asio::io_context context;
   auto connection = std::make_shared<FakeStream>(context, 1 << 20, SIZE_MAX);
   auto body = std::make_shared<OutChunkedBodyStrm<FakeStream>>(connection);
   Outcome outcome;
   body->AsyncWriteSome(boost::asio::const_buffer(),
                        [&outcome](boost::system::error_code ec, std::size_t bytes) {
                           outcome = {true, ec, bytes};
                        });
   // The completion is posted, so it has not run before the loop starts.
   EXPECT_FALSE(outcome.done);
   context.run();
   ASSERT_TRUE(outcome.done);
   EXPECT_FALSE(outcome.ec);
   EXPECT_EQ(outcome.bytes, 0u);
   // An empty write puts nothing on the wire, so it cannot be taken for the "0\r\n\r\n" last
   // chunk.
   EXPECT_EQ(connection->wire, "");
}

TEST(ChunkedBody, AConnectionThatStopsAfterPartOfAChunkFailsItWithNoBytes)
{
   const std::string a = Pattern(26);
   struct Case {
      const char *title;
      bool stallsWithoutError;
      boost::system::error_code expected;
   } cases[] = {
       {"the connection reports an error", false, boost::asio::error::connection_reset},
       // The composed write ends without an error on a step that wrote nothing.
       {"the connection takes nothing more", true, boost::asio::error::broken_pipe},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.title);
      boost::asio::io_context context;
      // With step 10 and limit 14, the first write takes "1a\r\n" and 6 payload bytes, the second
      // takes 4 more, and the third takes nothing.
      auto connection = std::make_shared<FakeStream>(context, 10, 14);
      connection->stallsWithoutError = c.stallsWithoutError;
      auto body = std::make_shared<OutChunkedBodyStrm<FakeStream>>(connection);
      Outcome outcome;
      body->AsyncWriteSome(boost::asio::buffer(a),
                           [&outcome](boost::system::error_code ec, std::size_t bytes) {
                              outcome = {true, ec, bytes};
                           });
      context.run();
      ASSERT_TRUE(outcome.done);
      EXPECT_EQ(outcome.ec, c.expected);
      // A chunk only partly on the wire counts as no payload written.
      EXPECT_EQ(outcome.bytes, 0u);
      EXPECT_EQ(connection->wire, "1a\r\n" + a.substr(0, 10));
   }
}

// Copies text into a new streambuf, the form WriteResponseMessage takes.
std::shared_ptr<boost::asio::streambuf> Message(const std::string &text)
{
   auto message = std::make_shared<boost::asio::streambuf>();
   std::ostream(message.get()) << text;
   return message;
}

// A frame as a streamed answer writes it: hex length, CRLF, message, CRLF.
std::string Frame(const std::string &digits, const std::string &message)
{
   return digits + "\r\n" + message + "\r\n";
}

// Writes the messages one after the other, each from the completion of the
// one before, then the last chunk, as an answer is sent. The result refers
// to itself: clear it once the loop has run.
std::shared_ptr<std::function<void(std::size_t)>>
SendAnswer(const std::shared_ptr<FakeStream> &connection, bool framed,
           const std::vector<std::string> &messages, boost::system::error_code &failure)
{
   auto body = std::make_shared<OutChunkedBodyStrm<FakeStream>>(connection);
   auto next = std::make_shared<std::function<void(std::size_t)>>();
   *next = [=, &failure](std::size_t index) {
      // Index messages.size() marks the end: only then is the last chunk written, and its outcome
      // becomes failure.
      if (index == messages.size()) {
         WriteLastChunk(connection,
                        [&failure](boost::system::error_code ec, std::size_t) { failure = ec; });
         return;
      }
      WriteResponseMessage(body, framed, Message(messages[index]),
                           [=, &failure](const boost::system::error_code &ec) {
                              // A failed message stops the sequence, so neither later messages nor
                              // the last chunk are written.
                              if (ec) {
                                 failure = ec;
                                 return;
                              }
                              (*next)(index + 1);
                           });
   };
   (*next)(0);
   return next;
}

TEST(ChunkedBody, AnswersAreChunkedAtTheStepSizeAndFramedWhenStreamed)
{
   const std::string m10 = Pattern(10), m300 = Pattern(300), m70000 = Pattern(70000);
   const std::string m65536 = Pattern(65536), m65537 = Pattern(65537);
   // With plain data, 70000 bytes split into chunks of 65536 and 4464. 300 is 0x12c. An empty
   // streamed message is still a 5-byte frame inside a chunk, not the last chunk. A streamed 70000
   // becomes a frame of 7 + 70000 + 2 = 70009 bytes, chunked at 65536 like plain data.
   struct Case {
      const char *title;
      bool framed;
      std::vector<std::string> messages;
      std::vector<std::string> chunks;
   } cases[] = {
       {"a long response", false, {m70000}, {m70000.substr(0, 65536), m70000.substr(65536)}},
       {"a response of exactly one step", false, {m65536}, {m65536}},
       {"a response one byte longer",
        false,
        {m65537},
        {m65537.substr(0, 65536), m65537.substr(65536)}},
       {"two streamed messages", true, {m10, m300}, {Frame("a", m10), Frame("12c", m300)}},
       {"an empty streamed message", true, {""}, {"0\r\n\r\n"}},
       {"a streamed message longer than a step",
        true,
        {m70000},
        {Frame("11170", m70000).substr(0, 65536), Frame("11170", m70000).substr(65536)}},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.title);
      boost::asio::io_context context;
      // The connection's 40000-byte steps are smaller than a chunk, so chunk sizes come from the
      // body stream alone and each chunk spans several connection writes.
      auto connection = std::make_shared<FakeStream>(context, 40000, SIZE_MAX);
      // would_block is a marker that only the last chunk's completion overwrites, so
      // EXPECT_FALSE(failure) shows that the whole answer, end included, completed.
      boost::system::error_code failure = boost::asio::error::would_block;
      auto sender = SendAnswer(connection, c.framed, c.messages, failure);
      context.run();
      *sender = nullptr;
      EXPECT_FALSE(failure);
      bool ended = false;
      auto chunks = Chunks(connection->wire, ended);
      EXPECT_EQ(Sizes(chunks), Sizes(c.chunks));
      EXPECT_TRUE(chunks == c.chunks);
      EXPECT_TRUE(ended);

      // The body is what a chunked decoder makes of it, and nothing else.
      phr_chunked_decoder decoder{};
      // consume_trailer makes the decoder also take the CRLF after the last chunk, so result 0
      // means nothing was left after the body.
      decoder.consume_trailer = 1;
      std::string wire = connection->wire;
      auto decoded = Cadu::Transport::PicoHttp::DecodeChunked(decoder, wire.data(), wire.size());
      std::string joined;
      for (const auto &chunk : c.chunks)
         joined += chunk;
      EXPECT_EQ(decoded.result, 0);
      // The decoded bytes sit at the front of the copy and must be exactly the chunk payloads
      // joined together.
      EXPECT_TRUE(wire.substr(0, decoded.size) == joined);
   }
}

TEST(ChunkedBody, AFailedConnectionEndsTheAnswerWithItsError)
{
   // The first chunk takes 7 + 65536 + 2 = 65545 bytes, so failAfter 65600 falls in the second
   // chunk. When framed, the first 7 bytes are the chunk's size line, so byte 9 falls inside the
   // frame's "11170\r\n".
   struct Case {
      const char *title;
      bool framed;
      std::size_t failAfter;
   } cases[] = {
       {"plain, in the first chunk", false, 100},
       {"plain, in the second chunk", false, 65600},
       {"framed, in the frame's length line", true, 9},
       {"framed, in the second chunk", true, 65600},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.title);
      boost::asio::io_context context;
      auto connection = std::make_shared<FakeStream>(context, 40000, c.failAfter);
      boost::system::error_code failure;
      auto sender = SendAnswer(connection, c.framed, {Pattern(70000), Pattern(5)}, failure);
      context.run();
      *sender = nullptr;
      // The connection_reset from the write that found no room reaches failure, and the 5-byte
      // message and the last chunk are never attempted.
      EXPECT_EQ(failure, boost::asio::error::connection_reset);
      // The wire stops exactly at failAfter: nothing is written after the failure.
      EXPECT_EQ(connection->wire.size(), c.failAfter);
   }
}

TEST(ChunkedBody, AnAnswerOverALoopbackConnection)
{
   using boost::asio::ip::tcp;
   using Cadu::Asio::ConnectionStream;
   boost::asio::io_context context;
   // Port 0 lets the system pick a free loopback port; the client can connect before accept is
   // called because the listening socket queues it.
   tcp::acceptor acceptor(context, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
   tcp::socket client(context);
   client.connect(acceptor.local_endpoint());
   auto connection = std::make_shared<ConnectionStream>(context, Cadu::Asio::IOTimeouts{60s, 60s});
   acceptor.accept(connection->lowest_layer());

   const std::string message = Pattern(100000);
   auto body = std::make_shared<OutChunkedBodyStrm<ConnectionStream>>(connection);
   Outcome outcome;
   WriteResponseMessage(body, true, Message(message), [&](const boost::system::error_code &ec) {
      if (ec) {
         outcome = {true, ec, 0};
         return;
      }
      WriteLastChunk(connection, [&](boost::system::error_code ec, std::size_t bytes) {
         outcome = {true, ec, bytes};
         // Closing after the last chunk lets the client's reads end with end of file instead of
         // blocking.
         connection->Close();
      });
   });
   auto deadline = std::chrono::steady_clock::now() + 60s;
   // The loop ends on completion or after 60 s; restart lets run_for go on after the context has
   // run out of work.
   while (!outcome.done && std::chrono::steady_clock::now() < deadline) {
      context.restart();
      context.run_for(100ms);
   }
   ASSERT_TRUE(outcome.done);
   ASSERT_FALSE(outcome.ec);

   std::string wire;
   boost::system::error_code ec;
   char buffer[65536];
   // Reads until an error, normally end of file from the Close above; the failing read returns 0
   // bytes and appends nothing.
   while (!ec) {
      std::size_t n = client.read_some(boost::asio::buffer(buffer), ec);
      wire.append(buffer, n);
   }
   bool ended = false;
   std::string joined;
   for (const auto &chunk : Chunks(wire, ended))
      joined += chunk;
   EXPECT_TRUE(ended);
   // 100000 is 0x186a0; the payloads must join to exactly one frame, however the connection split
   // the writes.
   EXPECT_TRUE(joined == Frame("186a0", message));
}

} // namespace
