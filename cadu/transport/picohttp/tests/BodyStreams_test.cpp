// The body streams on their own, over a loopback connection whose bytes are
// all sent before the reads start.
#include "transport/picohttp/BodyStreams.h"

#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "asio/AsyncPutbackStream.h"
#include "transport/TransportErrors.h"

using namespace Cadu;
using namespace Cadu::Transport::PicoHttp;
using boost::asio::ip::tcp;

namespace
{

// Fixture sharing one io_context between the server-side stream under test and a blocking client
// socket. Tests call Connect and then ReadAll; ReadAll may run more than once on the same context.
class BodyStreamsTest : public ::testing::Test
{
protected:
   // The server side of a fresh connection, its put-back buffer bounded.
   std::shared_ptr<Asio::ConnectionStream> Connect(std::size_t putbackLimit,
                                                   const std::string &sent)
   {
      // Each call builds a new stream. The put-back limit caps how many bytes may be pushed back
      // into it; the test at 105 relies on this cap.
      auto stream = std::make_shared<Asio::ConnectionStream>(
          Asio::PutbackLimit{putbackLimit}, context,
          Asio::IOTimeouts{std::chrono::seconds(20), std::chrono::seconds(20)});
      // Port 0 lets the system choose a free loopback port. The synchronous accept is reached only
      // after connect has returned.
      tcp::acceptor acceptor(context, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
      client.connect(acceptor.local_endpoint());
      acceptor.accept(stream->lowest_layer());
      // Every byte is written and the send side is shut before any read starts. Reads therefore
      // never wait on the peer: they end on the body's own framing or on end of file.
      boost::asio::write(client, boost::asio::buffer(sent));
      client.shutdown(tcp::socket::shutdown_send);
      return stream;
   }

   struct Read {
      boost::system::error_code error;
      std::string bytes;
   };

   // Reads until an error or a read of 0 bytes, each read into 64 bytes.
   template <typename Stream> std::vector<Read> ReadAll(const std::shared_ptr<Stream> &stream)
   {
      std::vector<Read> reads;
      // The recursive std::function is captured by reference, so it must outlive context.run
      // below. Each read gets its own 64-byte buffer, kept alive by the shared_ptr copied into the
      // handler.
      std::function<void()> next = [&] {
         auto buffer = std::make_shared<std::string>(64, '\0');
         stream->async_read_some(
             boost::asio::buffer(*buffer),
             [&, buffer](const boost::system::error_code &error, std::size_t bytes) {
                // The final read is recorded as well. A body that arrives in one read therefore
                // yields two entries: its bytes, then the ending error.
                reads.push_back({error, buffer->substr(0, bytes)});
                if (!error && bytes > 0)
                   next();
             });
      };
      next();
      // run returns once no reads are pending. restart is needed so the second ReadAll on the same
      // context can run again, as at 83.
      context.run();
      context.restart();
      return reads;
   }

   boost::asio::io_context context;
   tcp::socket client{context};
};

const boost::system::error_code endOfBody =
    Transport::Http::Error::make_error_code(Transport::Http::Error::EndOfBody);

TEST_F(BodyStreamsTest, AContentLengthBodyLeavesWhatFollowsInTheConnection)
{
   auto connection = Connect(1024, "0123456789NEXT");
   auto body = std::make_shared<PicoHttpDetail::AsyncHttpBodyStream<Asio::ConnectionStream>>(
       connection, 10);
   std::vector<Read> reads = ReadAll(body);
   ASSERT_EQ(2u, reads.size());
   EXPECT_EQ("0123456789", reads[0].bytes);
   EXPECT_EQ(endOfBody, reads[1].error);
   reads = ReadAll(connection);
   EXPECT_EQ("NEXT", reads.at(0).bytes);
}

TEST_F(BodyStreamsTest, ChunkedBodyPutsTheFollowingBytesBackOrRefuses)
{
   const std::string sent = "3\r\nabc\r\n0\r\nTrailer: x\r\n\r\nNEXT-REQUEST";
   {
      auto connection = Connect(1024, sent);
      auto body =
          std::make_shared<PicoHttpDetail::AsyncHttpChunkedBodyStream<Asio::ConnectionStream>>(
              connection);
      std::vector<Read> reads = ReadAll(body);
      ASSERT_EQ(2u, reads.size());
      EXPECT_EQ("abc", reads[0].bytes);
      EXPECT_FALSE(reads[0].error);
      EXPECT_EQ(endOfBody, reads[1].error);
      // 12 is the size of "NEXT-REQUEST", the bytes after the trailer's blank line. The chunked
      // stream read past them and put them back into the connection.
      EXPECT_EQ(12u, connection->PutbackSize());
      EXPECT_EQ("NEXT-REQUEST", ReadAll(connection).at(0).bytes);
   }
   // A fresh client socket is needed because the old one has already been shut for sending. The
   // io_context is reused.
   client = tcp::socket(context);
   {
      // A limit of 4 is smaller than the 12 leftover bytes, so the put-back is refused. The only
      // read reports MessageTooLong and carries no bytes, not even "abc".
      auto connection = Connect(4, sent);
      auto body =
          std::make_shared<PicoHttpDetail::AsyncHttpChunkedBodyStream<Asio::ConnectionStream>>(
              connection);
      std::vector<Read> reads = ReadAll(body);
      ASSERT_EQ(1u, reads.size());
      EXPECT_EQ(Transport::Http::Error::make_error_code(Transport::Http::Error::MessageTooLong),
                reads[0].error);
      EXPECT_EQ("", reads[0].bytes);
   }
}

TEST_F(BodyStreamsTest, ExpectContinueServesItsOwnPutbackAfterTheInterimReply)
{
   auto connection = Connect(1024, "rest");
   auto expect =
       std::make_shared<PicoHttpDetail::AsyncExpectContinueStream<Asio::ConnectionStream>>(
           connection);
   // A false result means the put-back was accepted. These bytes are served before anything read
   // from the connection.
   ASSERT_FALSE(expect->Putback(boost::asio::buffer(std::string("early-"))));
   std::vector<Read> reads = ReadAll(expect);
   ASSERT_EQ(3u, reads.size());
   EXPECT_EQ("early-", reads[0].bytes);
   EXPECT_EQ("rest", reads[1].bytes);
   // This stream imposes no framing, so it ends with the connection's plain end of file, which
   // comes from the client's shutdown, rather than EndOfBody.
   EXPECT_EQ(boost::asio::error::eof, reads[2].error);
   EXPECT_FALSE(expect->ContinuePending());
   std::string interim(64, '\0');
   // The interim reply written by the stream has already reached the client socket, so one read
   // returns it whole.
   interim.resize(client.read_some(boost::asio::buffer(interim)));
   EXPECT_EQ("HTTP/1.1 100 Continue\r\n\r\n", interim);
}

} // namespace
