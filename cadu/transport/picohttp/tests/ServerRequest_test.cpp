// The framing that a request head settles: header fields, then method rules.
#include "transport/picohttp/ServerRequest.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "transport/TransportErrors.h"
#include "transport/picohttp/RequestHead.h"

using namespace Cadu::Transport;
using Cadu::Transport::PicoHttp::ServerDetail::Request;

namespace
{

// Parses and examines a head the way the head reader does.
struct Parsed {
   // Runs the same sequence the head reader uses: parse, normalize, examine the header fields,
   // then apply the method rules. Each step runs only if the one before succeeded, so a failure
   // leaves the later members at their defaults.
   explicit Parsed(const std::string &head)
   {
      // Copies the head into the request's own buffer, so the parsed header fields refer into
      // memory that lives as long as this object.
      std::memcpy(request.buffer, head.data(), head.size());
      parsed = PicoHttp::ParseRequestHead(request.buffer, head.size(), request, 0);
      if (parsed >= 0) {
         // Normalization runs before ExamineHeaders. The Connection test below expects the stored
         // value lower-cased: "Keep-Alive, Close" reads back as "keep-alive, close".
         PicoHttp::NormalizeHeaders(request.headers, request.headerCount);
         error = request.ExamineHeaders();
         if (!error)
            methodOk = request.ApplyMethodRules();
      }
   }
   Request request;
   // Starts at -2, so a head that never reaches the parser cannot pass the ASSERT_GT checks.
   int parsed = -2;
   boost::system::error_code error;
   bool methodOk = false;
};

// One expected outcome per head: whether a length frames the body, its value, and whether chunked
// coding applies.
struct FramingCase {
   std::string head;
   bool hasContentLength;
   std::uint64_t contentLength;
   bool chunked;
};

TEST(ServerRequestFraming, FieldsAndMethodDecideTheBody)
{
   // 0x10 reads as 16 and 010 as 8. Of two Content-Length fields the later wins, and -1 wraps to
   // UINT64_MAX. Lower-case "chunked" beats a Content-Length and clears it, while "Chunked" leaves
   // the length in charge. GET, HEAD, OPTIONS, TRACE, CONNECT and a lower-case get end with a
   // declared length of 0, even when 9 was sent. DELETE keeps a sent length and otherwise gets 0.
   const std::vector<FramingCase> cases = {
       {"POST / HTTP/1.1\r\nContent-Length: 12\r\n\r\n", true, 12, false},
       {"POST / HTTP/1.1\r\nContent-Length: 0x10\r\n\r\n", true, 16, false},
       {"POST / HTTP/1.1\r\nContent-Length: 010\r\n\r\n", true, 8, false},
       {"POST / HTTP/1.1\r\nContent-Length: 3\r\ncontent-length: 7\r\n\r\n", true, 7, false},
       {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", true, UINT64_MAX, false},
       {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", false, 0, true},
       {"POST / HTTP/1.1\r\nTransfer-Encoding: Chunked\r\nContent-Length: 4\r\n\r\n", true, 4,
        false},
       {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 4\r\n\r\n", false, 0,
        true},
       {"POST / HTTP/1.1\r\n\r\n", false, 0, false},
       {"GET / HTTP/1.1\r\nContent-Length: 9\r\n\r\n", true, 0, false},
       {"get / HTTP/1.1\r\n\r\n", true, 0, false},
       {"HEAD / HTTP/1.1\r\n\r\n", true, 0, false},
       {"OPTIONS / HTTP/1.1\r\n\r\n", true, 0, false},
       {"TRACE / HTTP/1.1\r\n\r\n", true, 0, false},
       {"CONNECT h:1 HTTP/1.1\r\n\r\n", true, 0, false},
       {"GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", true, 0, true},
       {"DELETE / HTTP/1.1\r\n\r\n", true, 0, false},
       {"DELETE / HTTP/1.1\r\nContent-Length: 5\r\n\r\n", true, 5, false},
       {"PUT / HTTP/1.0\r\nContent-Length: 2\r\n\r\n", true, 2, false},
   };
   for (const auto &c : cases) {
      Parsed parsed(c.head);
      // ASSERT rather than EXPECT, since a head that fails to parse leaves nothing meaningful to
      // compare.
      ASSERT_GT(parsed.parsed, 0) << c.head;
      ASSERT_FALSE(parsed.error) << c.head;
      EXPECT_TRUE(parsed.methodOk) << c.head;
      EXPECT_EQ(c.hasContentLength, parsed.request.hasContentLength) << c.head;
      EXPECT_EQ(c.contentLength, parsed.request.contentLength) << c.head;
      EXPECT_EQ(c.chunked, parsed.request.chunked) << c.head;
   }
}

TEST(ServerRequestFraming, BadContentLengthsAreRefused)
{
   // An oversized value is refused with the Http category's MessageTooLong, while malformed or
   // empty values get PicoHttp's InvalidRequest. Codes compare by category as well as value, so
   // the category in each row matters.
   const std::vector<std::pair<std::string, boost::system::error_code>> cases = {
       {"12x", PicoHttp::Error::make_error_code(PicoHttp::Error::InvalidRequest)},
       {"", PicoHttp::Error::make_error_code(PicoHttp::Error::InvalidRequest)},
       {"99999999999999999999999", Http::Error::make_error_code(Http::Error::MessageTooLong)},
   };
   for (const auto &c : cases) {
      Parsed parsed("POST / HTTP/1.1\r\nContent-Length: " + c.first + "\r\n\r\n");
      ASSERT_GT(parsed.parsed, 0) << c.first;
      EXPECT_EQ(c.second, parsed.error) << c.first;
   }
}

TEST(ServerRequestFraming, ConnectionAndExpectFlags)
{
   // Close anywhere in the list turns keep-alive off, even though Keep-Alive is listed too.
   Parsed closing("POST / HTTP/1.1\r\nConnection: Keep-Alive, Close\r\n\r\n");
   EXPECT_FALSE(closing.request.keepAlive);
   EXPECT_EQ("keep-alive, close",
             std::string(closing.request.headers[0].value, closing.request.headers[0].value_len));
   // An HTTP/1.0 request without a Connection field is still expected to keep the connection
   // alive.
   EXPECT_TRUE(Parsed("POST / HTTP/1.0\r\n\r\n").request.keepAlive);

   struct ExpectCase {
      std::string line;
      bool expect;
      bool expectContinue;
   };
   // 100-continue is matched regardless of case, but only as the whole value. Any Expect field,
   // even an empty one, sets expect.
   for (const auto &c : std::vector<ExpectCase>{{"Expect: 100-Continue\r\n", true, true},
                                                {"Expect: 100-continue, x\r\n", true, false},
                                                {"Expect: \r\n", true, false},
                                                {"", false, false}}) {
      Parsed parsed("POST / HTTP/1.1\r\n" + c.line + "\r\n");
      EXPECT_EQ(c.expect, parsed.request.expect) << c.line;
      EXPECT_EQ(c.expectContinue, parsed.request.expectContinue) << c.line;
   }
}

TEST(ServerRequestFraming, ARequestWithoutMethodIsRefused)
{
   // A default Request carries no method, so the rules refuse it.
   Request request;
   EXPECT_FALSE(request.ApplyMethodRules());
   request.chunked = true;
   request.hasContentLength = true;
   request.contentLength = 4;
   // The rules still settle framing before refusing: chunked clears hasContentLength.
   EXPECT_FALSE(request.ApplyMethodRules());
   EXPECT_FALSE(request.hasContentLength) << "chunked wins even then";
}

} // namespace
