// Request heads through picohttpparser, the normalized header order and the
// request's header ranges; chunked request bodies through the decoder.
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "transport/picohttp/HttpRequest.h"
#include "transport/picohttp/RequestHead.h"

namespace
{

using Cadu::Transport::HeaderRange;
using Cadu::Transport::PicoHttp::DecodeChunked;
using Cadu::Transport::PicoHttp::HttpRequest;
using Cadu::Transport::PicoHttp::NormalizeHeaders;
using Cadu::Transport::PicoHttp::ParseRequestHead;
using Cadu::Transport::PicoHttp::ServerDetail::Request;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Copies head into a new request's buffer and parses all of it.
std::shared_ptr<Request> Parse(const std::string &head, int &result)
{
   auto request = std::make_shared<Request>();
   std::memcpy(request->buffer, head.data(), head.size());
   // The head must be no longer than the request's buffer. The last argument is how many bytes an
   // earlier call already saw, and 0 means none. The result is the head's length in bytes, -1 for
   // a malformed head or -2 when more bytes are needed.
   result = ParseRequestHead(request->buffer, head.size(), *request, 0);
   // Normalization runs only on a complete head, because after -1 or -2 the header array may hold
   // a partial parse.
   if (result >= 0)
      NormalizeHeaders(request->headers, request->headerCount);
   return request;
}

// Walk advances the range until AtEnd and leaves it there, so a second Walk of the same range
// yields nothing until the range is reset.
Fields Walk(HeaderRange &range)
{
   Fields fields;
   for (; !range.AtEnd(); range.Next())
      fields.emplace_back(std::string(range.Current().Name()),
                          std::string(range.Current().Value()));
   return fields;
}

TEST(RequestHead, HeadersComeAfterThePseudoHeadersSortedByLowerCaseName)
{
   struct Case {
      const char *title;
      std::string head;
      Fields expected;
   } cases[] = {
       {"names are lower-cased and sorted, values keep their case",
        "POST /api HTTP/1.1\r\nContent-Type: application/json\r\nAccept: */*\r\n"
        "X-Trace: AbC\r\n\r\n",
        {{":method", "POST"},
         {":path", "/api"},
         {"accept", "*/*"},
         {"content-type", "application/json"},
         {"x-trace", "AbC"}}},
       {"lines of one name keep the order in which they were sent",
        "GET / HTTP/1.1\r\nAccept: b\r\nHost: h\r\nACCEPT: a\r\nAccept-Language: de\r\n\r\n",
        {{":method", "GET"},
         {":path", "/"},
         {"accept", "b"},
         {"accept", "a"},
         {"accept-language", "de"},
         {"host", "h"}}},
       // The parser keeps the folded line's leading blank in its value.
       {"a folded line becomes a line of the name before it",
        "GET / HTTP/1.1\r\nX-A: one\r\n two\r\nB: x\r\n\r\n",
        {{":method", "GET"}, {":path", "/"}, {"b", "x"}, {"x-a", "one"}, {"x-a", " two"}}},
       {"a head without header lines still has the two pseudo-headers",
        "GET /x?y HTTP/1.0\r\n\r\n",
        {{":method", "GET"}, {":path", "/x?y"}}},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.title);
      int result = 0;
      auto state = Parse(c.head, result);
      // A head with nothing after it is consumed whole, so the parser's result equals its length.
      ASSERT_EQ(result, static_cast<int>(c.head.size()));
      HttpRequest request(state);
      EXPECT_EQ(Walk(request.Headers()), c.expected);
   }
}

// Builds a head with the given number of header lines, each with a distinct name X-0, X-1 and so
// on, all with the value v.
std::string HeadWithLines(int lines)
{
   std::string head = "GET / HTTP/1.1\r\n";
   for (int i = 0; i < lines; ++i)
      head += "X-" + std::to_string(i) + ": v\r\n";
   return head + "\r\n";
}

// Together, 64 lines parsing and 65 lines giving -1 show that 64 is the most header lines a head
// may have. The last case's 18 is the 16 bytes of the request line plus the 2 of the empty line,
// so BODY is not counted.
TEST(RequestHead, ParserResults)
{
   struct Case {
      const char *title;
      std::string head;
      int expected;
      std::size_t headerCount;
   } cases[] = {
       {"64 header lines fit", HeadWithLines(64), static_cast<int>(HeadWithLines(64).size()), 64},
       {"a 65th header line is malformed", HeadWithLines(65), -1, 0},
       {"an unfinished head needs more bytes", "GET / HTTP/1.1\r\nHost: a\r\n", -2, 0},
       {"a request line without a version is malformed", "GET /\r\n\r\n", -1, 0},
       {"the bytes after the head are not part of it", "GET / HTTP/1.1\r\n\r\nBODY", 18, 0},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.title);
      int result = 0;
      auto state = Parse(c.head, result);
      EXPECT_EQ(result, c.expected);
      // The header count is checked only for a complete parse.
      if (result >= 0) {
         EXPECT_EQ(state->headerCount, c.headerCount);
      }
   }
}

TEST(RequestHead, AGrowingBufferIsParsedAgainFromWhereTheLastCallStopped)
{
   const std::string head = "PUT /p HTTP/1.1\r\nContent-Length: 3\r\n\r\n";
   Request request;
   std::memcpy(request.buffer, head.data(), head.size());
   // The request line takes 17 bytes, so 20 stops three bytes into the Content-Length line and the
   // first call must answer -2.
   const std::size_t first = 20;
   ASSERT_EQ(ParseRequestHead(request.buffer, first, request, 0), -2);
   // Passing 20 as the length already seen lets the parser resume rather than start over; the
   // second call still returns the head's full length.
   ASSERT_EQ(ParseRequestHead(request.buffer, head.size(), request, first),
             static_cast<int>(head.size()));
   EXPECT_EQ(request.method, "PUT");
   EXPECT_EQ(request.path, "/p");
   EXPECT_EQ(request.minorVersion, 1);
   ASSERT_EQ(request.headerCount, 1u);
   EXPECT_EQ(std::string(request.headers[0].value, request.headers[0].value_len), "3");
}

TEST(RequestHead, NormalizationComparesUnsignedBytesAndPutsTheShorterNameFirst)
{
   // The literal is split because "\x80abc" would be read as one hex escape that swallows the
   // following letters. The buffer holds "ab\x80" at offset 0, "abc" at 3 and "AbC" at 6.
   char names[] = "ab\x80"
                  "abcAbC";
   phr_header headers[] = {
       {names + 3, 3, "1", 1}, // "abc"
       {names, 3, "2", 1},     // "ab\x80"
       {nullptr, 0, "3", 1},   // continuation of "ab\x80"
       {names + 6, 3, "4", 1}, // "AbC", sent after "abc"
       {names, 2, "5", 1},     // "ab"
   };
   // Byte 0x80 compares unsigned, so it sorts after 'c' (0x63) instead of first. "ab" sorts before
   // its longer extensions. The nameless line takes the name of the line before it and stays
   // behind it. "AbC" lower-cases to "abc" and stays after the first "abc", which was sent
   // earlier.
   NormalizeHeaders(headers, 5);
   Fields fields;
   for (const auto &header : headers)
      fields.emplace_back(std::string(header.name, header.name_len),
                          std::string(header.value, header.value_len));
   EXPECT_EQ(fields,
             (Fields{{"ab", "5"}, {"abc", "1"}, {"abc", "4"}, {"ab\x80", "2"}, {"ab\x80", "3"}}));
}

TEST(RequestHead, ANamelessFirstLineKeepsAnEmptyName)
{
   char name[] = "B";
   // The nameless first line has no line before it to take a name from.
   phr_header headers[] = {{nullptr, 0, "lost", 4}, {name, 1, "b", 1}};
   NormalizeHeaders(headers, 2);
   EXPECT_EQ(headers[0].name_len, 0u);
   EXPECT_EQ(std::string(headers[1].name, 1), "b");
}

// Headers returns the same range each time and rewinds it. NewHeaderRange returns a range with its
// own position.
TEST(RequestHead, HeadersRewindsTheSharedCursorAndNewRangesHaveTheirOwn)
{
   int result = 0;
   auto state = Parse("GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\n\r\n", result);
   ASSERT_GT(result, 0);
   auto request = std::make_shared<HttpRequest>(state);
   HeaderRange &first = request->Headers();
   // Two steps pass :method and :path, which lands on the first real header.
   first.Next();
   first.Next();
   EXPECT_EQ(first.Current().Name(), "a");
   HeaderRange &second = request->Headers();
   EXPECT_EQ(&first, &second);
   EXPECT_EQ(first.Current().Name(), ":method");

   // Moving the new range leaves the shared range where Headers last put it.
   auto own = request->NewHeaderRange();
   own->Next();
   EXPECT_EQ(request->Headers().Current().Name(), ":method");
   EXPECT_EQ(own->Current().Name(), ":path");

   // The range keeps the parsed bytes alive after the request and the state are gone.
   request.reset();
   state.reset();
   // The range's bytes outlive both owners. The first Walk ends the range, the second yields
   // nothing, and Reset rewinds it for a third.
   own->Reset();
   EXPECT_EQ(Walk(*own), (Fields{{":method", "GET"}, {":path", "/"}, {"a", "1"}, {"b", "2"}}));
   EXPECT_EQ(Walk(*own), Fields{});
   own->Reset();
   EXPECT_EQ(Walk(*own).size(), 4u);
}

// The payload is packed to the buffer's start and decoded.size is its length. The result is 0 when
// the buffer ends exactly after the body, the count of bytes left after the body otherwise, -2
// when more is needed and -1 when malformed. For example, the 4 bytes of "NEXT" follow the 11
// payload bytes.
TEST(ChunkedBody, DecodingResults)
{
   struct Case {
      const char *title;
      std::string input;
      int result;
      std::string payload;
   } cases[] = {
       {"complete body with bytes after it", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\nNEXT", 4,
        "hello world"},
       {"trailer lines are consumed", "3\r\nabc\r\n0\r\nX-T: 1\r\n\r\n", 0, "abc"},
       {"upper-case hex lengths", "A\r\n0123456789\r\n0\r\n\r\n", 0, "0123456789"},
       {"an unfinished chunk needs more data", "5\r\nhel", -2, "hel"},
       {"a length that is not hexadecimal is malformed", "zz\r\nabc\r\n", -1, ""},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.title);
      phr_chunked_decoder decoder{};
      // With consume_trailer set, the decoder also reads the trailer lines and the final empty
      // line before it reports the body as done.
      decoder.consume_trailer = 1;
      std::string buffer = c.input;
      auto decoded = DecodeChunked(decoder, buffer.data(), buffer.size());
      EXPECT_EQ(decoded.result, c.result);
      // On a malformed length the payload is not checked.
      if (c.result != -1) {
         EXPECT_EQ(buffer.substr(0, decoded.size), c.payload);
      }
      if (c.result > 0) {
         EXPECT_EQ(buffer.substr(decoded.size, c.result), "NEXT");
      }
   }
}

TEST(ChunkedBody, DataSplitAnywhereDecodesToThePayload)
{
   // Chunk length e is 14: " in" (3 bytes), two CRLFs (4 bytes) and "chunks." (7 bytes). This
   // makes the inner CRLFs payload, not framing.
   const std::string wire = "4\r\nWiki\r\n5\r\npedia\r\ne\r\n in\r\n\r\nchunks.\r\n0\r\n\r\n";
   // Every split from 1 to the last byte leaves the terminator incomplete in the first part. The
   // first call must therefore answer -2, and the second, carrying the same decoder state, must
   // finish with 0.
   for (std::size_t split = 1; split < wire.size(); ++split) {
      SCOPED_TRACE(split);
      // The guard shows whether the library's decoder state is larger than ours.
      struct {
         phr_chunked_decoder decoder;
         unsigned char guard[64];
      } state{};
      state.decoder.consume_trailer = 1;
      std::string first = wire.substr(0, split);
      std::string second = wire.substr(split);
      auto one = DecodeChunked(state.decoder, first.data(), first.size());
      ASSERT_EQ(one.result, -2);
      auto two = DecodeChunked(state.decoder, second.data(), second.size());
      ASSERT_EQ(two.result, 0);
      EXPECT_EQ(first.substr(0, one.size) + second.substr(0, two.size),
                "Wikipedia in\r\n\r\nchunks.");
      for (unsigned char byte : state.guard)
         ASSERT_EQ(byte, 0);
   }
}

} // namespace
