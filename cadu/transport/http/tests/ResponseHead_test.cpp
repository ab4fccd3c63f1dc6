// Response heads as the bytes of their gather list.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "transport/http/HeaderView.h"
#include "transport/http/ResponseHead.h"
#include "transport/picohttp/HttpServerTransaction.h"

namespace
{

using Cadu::Transport::Http::HeaderView;
using Cadu::Transport::Http::HttpResponseHeaderRangeBase;
using Cadu::Transport::Http::WriteResponseHead;
using Pieces = std::vector<boost::asio::const_buffer>;

using Transaction = Cadu::Transport::PicoHttp::HttpServerTransaction<boost::asio::ip::tcp::socket>;

// Concatenates the buffers in order, giving the bytes a gather write would send.
std::string Join(const Pieces &pieces)
{
   std::string bytes;
   for (const auto &piece : pieces)
      bytes.append(static_cast<const char *>(piece.data()), piece.size());
   return bytes;
}

// The same head that the default errToHeaders gives for a JSON answer that is kept alive.
const std::vector<HeaderView> answer{{":status", "200"},
                                     {":reason", "OK"},
                                     {"Content-Type", "application/json"},
                                     {"Connection", "Keep-Alive"}};

// The status line comes from :status and :reason. Then comes chunked Transfer-Encoding or
// Content-Length, then the other headers in range order, and last the server's own Server line.
// Only :status and :reason are dropped; other colon names are written. A later :status replaces an
// earlier one until both are found, and an empty reason does not count as found. With length 0,
// statuses 101 and 204 and the method CONNECT, in any case, get no length line.
TEST(ResponseHead, HeadBytes)
{
   struct Case {
      const char *title;
      std::vector<HeaderView> headers;
      std::uint64_t length;
      bool chunked;
      std::string_view method;
      std::string expected;
   } cases[] = {
       {"answer to a call", answer, 0, true, "post",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: application/json\r\n"
        "Connection: Keep-Alive\r\nServer: Cadu-PicoHttp\r\n\r\n"},
       {"chunked ignores the length",
        {{":status", "200"}, {":reason", "OK"}},
        500,
        true,
        "post",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nServer: Cadu-PicoHttp\r\n\r\n"},
       {"bad-request reply",
        {{":status", "400"},
         {":reason", "Bad Request"},
         {"Content-Type", "text/plain"},
         {"Connection", "close"}},
        0,
        false,
        "post",
        "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nContent-Type: text/plain\r\n"
        "Connection: close\r\nServer: Cadu-PicoHttp\r\n\r\n"},
       {"no status and no reason",
        {{"A", "b"}},
        3,
        false,
        "post",
        "HTTP/1.1  \r\nContent-Length: 3\r\nA: b\r\nServer: Cadu-PicoHttp\r\n\r\n"},
       {"a later status replaces an earlier one while the scan runs",
        {{":status", "200"}, {":status", "500"}, {":reason", "OK"}},
        1,
        false,
        "post",
        "HTTP/1.1 500 OK\r\nContent-Length: 1\r\nServer: Cadu-PicoHttp\r\n\r\n"},
       {"the scan stops once both are found",
        {{":status", "200"}, {":reason", "OK"}, {":status", "500"}},
        1,
        false,
        "post",
        "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nServer: Cadu-PicoHttp\r\n\r\n"},
       {"an empty reason does not stop the scan",
        {{":reason", ""}, {":status", "200"}},
        1,
        false,
        "post",
        "HTTP/1.1 200 \r\nContent-Length: 1\r\nServer: Cadu-PicoHttp\r\n\r\n"},
       {"no length line for 204 without a body",
        {{":status", "204"}},
        0,
        false,
        "post",
        "HTTP/1.1 204 \r\nServer: Cadu-PicoHttp\r\n\r\n"},
       {"no length line for 101 without a body",
        {{":status", "101"}},
        0,
        false,
        "post",
        "HTTP/1.1 101 \r\nServer: Cadu-PicoHttp\r\n\r\n"},
       {"204 with a body has its length",
        {{":status", "204"}},
        7,
        false,
        "post",
        "HTTP/1.1 204 \r\nContent-Length: 7\r\nServer: Cadu-PicoHttp\r\n\r\n"},
       {"no length line for an empty answer to CONNECT",
        {{":status", "200"}},
        0,
        false,
        "CoNnEcT",
        "HTTP/1.1 200 \r\nServer: Cadu-PicoHttp\r\n\r\n"},
       {"an empty answer to GET has the length 0",
        {{":status", "200"}},
        0,
        false,
        "get",
        "HTTP/1.1 200 \r\nContent-Length: 0\r\nServer: Cadu-PicoHttp\r\n\r\n"},
       {"the largest length in full",
        {{":status", "200"}},
        UINT64_MAX,
        false,
        "post",
        "HTTP/1.1 200 \r\nContent-Length: 18446744073709551615\r\nServer: Cadu-PicoHttp\r\n\r\n"},
       {"header lines in range order, pseudo-headers anywhere, other colon names written",
        {{"B", "1"},
         {":status", "200"},
         {":method", "get"},
         {"A", "2"},
         {":reason", "OK"},
         {"B", "3"},
         {"Server", "mine"}},
        0,
        true,
        "post",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nB: 1\r\n:method: get\r\nA: 2\r\n"
        "B: 3\r\nServer: mine\r\nServer: Cadu-PicoHttp\r\n\r\n"},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.title);
      // Each case gets a fresh transaction, since it holds the request method and the scratch for
      // the length digits.
      Transaction transaction;
      transaction.requestMethod = c.method;
      auto range = std::make_shared<HttpResponseHeaderRangeBase>(c.headers);
      auto pieces = std::make_shared<Pieces>();
      pieces->reserve(16);
      WriteResponseHead(transaction, range, pieces, c.length, c.chunked);
      EXPECT_EQ(Join(*pieces), c.expected);
   }
}

// The head is appended after the pieces already there. Its pieces point into the range's strings
// and the transaction's scratch, not into copies.
TEST(ResponseHead, PiecesPointAtTheHeaderBytesAndTheScratchAndFollowWhatIsThere)
{
   const std::string name = "Content-Type";
   const std::string value = "application/json";
   Transaction transaction;
   auto range = std::make_shared<HttpResponseHeaderRangeBase>(
       std::vector<HeaderView>{{":status", "200"}, {":reason", "OK"}, {name, value}});
   boost::asio::const_buffer body("{}", 2);
   auto pieces = std::make_shared<Pieces>(Pieces{body});
   WriteResponseHead(transaction, range, pieces, 2, false);
   // 1 existing, 5 status line, 3 length line, 4 header line, 2 closing.
   ASSERT_EQ(pieces->size(), 15u);
   EXPECT_EQ((*pieces)[0].data(), body.data());
   // Index 7 is the middle of the three length pieces: the digits written into the transaction's
   // lengthScratch.
   EXPECT_EQ((*pieces)[7].data(), transaction.lengthScratch);
   // Indexes 9 and 11 point at the test's own strings, so header strings have to outlive the
   // write.
   EXPECT_EQ((*pieces)[9].data(), name.data());
   EXPECT_EQ((*pieces)[11].data(), value.data());
}

} // namespace
