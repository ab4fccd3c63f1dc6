// Media types and what a request head negotiates.
#include "transport/http/RequestSpecExtractor.h"

#include <typeinfo>

#include <gtest/gtest.h>

#include "protocol/json/JsonApiRequestDeserializer.h"
#include "protocol/json/JsonApiResponseSerializer.h"
#include "transport/http/tests/TestHeaders.h"

using namespace Cadu::Transport::Http;
using Cadu::Transport::Http::Testing::TestHeaders;
using Standard = Cadu::Protocol::Json::JsonApiResponseSerializer<Cadu::Protocol::Json::Secure>;
using Direct = Cadu::Protocol::Json::JsonApiDirectResponseSerializer<Cadu::Protocol::Json::Secure>;

namespace
{

// Which response serializer class a pointer holds; None also covers a null pointer and any other
// class.
enum SerializerKind { None, StandardKind, DirectKind };

SerializerKind KindOf(const std::shared_ptr<Cadu::Core::ApiResponseSerializer> &serializer)
{
   if (!serializer) {
      return None;
   }
   // Standard is checked first, so an object that is both is reported as StandardKind.
   if (dynamic_cast<Standard *>(serializer.get())) {
      return StandardKind;
   }
   return dynamic_cast<Direct *>(serializer.get()) ? DirectKind : None;
}

// Media types are single bits: 1, 2, 4, 8, 16 and 32 each have a name and a serializer. 0,
// combinations such as 3, 5 and 17, and bit 64 have neither. Reading flags from text is
// case-sensitive and ORs every name found, so json together with stream.json gives 17.
TEST(MediaTypeTest, NamesFlagsAndSerializers)
{
   struct {
      std::uint32_t flag;
      const char *name;
      SerializerKind serializer;
   } cases[] = {
       {0, "", None},
       {1, "application/json", StandardKind},
       {2, "application/vnd.korvel.cadu.cleanjson", DirectKind},
       {3, "", None},
       {4, "application/vnd.korvel.cadu.framed", StandardKind},
       {5, "", None},
       {8, "application/vnd.korvel.cadu.cframed.cleanjson", DirectKind},
       {16, "application/vnd.korvel.cadu.stream.json", StandardKind},
       {17, "", None},
       {32, "application/vnd.korvel.cadu.clean.stream.json", DirectKind},
       {64, "", None},
   };
   for (const auto &c : cases) {
      EXPECT_EQ(c.name, MediaTypeName(c.flag)) << c.flag;
      EXPECT_EQ(c.serializer, KindOf(MakeResponseSerializer(c.flag))) << c.flag;
      if (*c.name) {
         // Surrounding the name with an unknown entry and a q parameter must not hide it.
         EXPECT_EQ(c.flag, MediaTypeFlags(std::string("x, ") + c.name + "; q=0.5")) << c.flag;
      }
   }
   EXPECT_EQ(0u, MediaTypeFlags("Application/JSON"));
   EXPECT_EQ(17u, MediaTypeFlags("application/json, application/vnd.korvel.cadu.stream.json"));
}

// One row holds the request headers and the negotiation expected from them.
struct ExtractCase {
   std::vector<std::pair<std::string, std::string>> headers;
   bool deserializer;
   std::uint32_t responseType;
   SerializerKind serializer;
   bool stream;
   bool keepAlive;
};

// A JSON deserializer appears only when the content-type flags are exactly application/json, with
// parameters allowed. The response type stays 1, with the standard serializer, unless accept names
// cleanjson (2), stream.json (16) or clean.stream.json (32). Framed types and unknown types leave
// it unchanged, and stream types also set stream. A connection value that contains close, in any
// case, clears keepAlive.
TEST(RequestSpecExtractorTest, NegotiatesFromTheHead)
{
   const std::string json = "application/json";
   const ExtractCase cases[] = {
       {{{"content-type", "application/json; charset=utf-8"}}, true, 1, StandardKind, false, true},
       {{{"content-type", "Application/JSON"}}, false, 1, StandardKind, false, true},
       {{}, false, 1, StandardKind, false, true},
       {{{"content-type", "application/vnd.korvel.cadu.cleanjson"}},
        false,
        1,
        StandardKind,
        false,
        true},
       {{{"content-type", json + ", application/vnd.korvel.cadu.stream.json"}},
        false,
        1,
        StandardKind,
        false,
        true},
       // The later content type decides.
       {{{"content-type", "text/plain"}, {"content-type", json}},
        true,
        1,
        StandardKind,
        false,
        true},
       {{{"content-type", json}, {"content-type", "text/plain"}},
        false,
        1,
        StandardKind,
        false,
        true},
       {{{"accept", "*/*"}}, false, 1, StandardKind, false, true},
       {{{"accept", "text/html"}}, false, 1, StandardKind, false, true},
       {{{"accept", "application/vnd.korvel.cadu.framed"}}, false, 1, StandardKind, false, true},
       {{{"accept", "application/vnd.korvel.cadu.cframed.cleanjson"}},
        false,
        1,
        StandardKind,
        false,
        true},
       {{{"accept", "application/vnd.korvel.cadu.cleanjson"}}, false, 2, DirectKind, false, true},
       {{{"accept", json + ", application/vnd.korvel.cadu.clean.stream.json"}},
        false,
        32,
        DirectKind,
        true,
        true},
       {{{"accept", "application/vnd.korvel.cadu.stream.json"}},
        false,
        16,
        StandardKind,
        true,
        true},
       // The later accept decides the type; stream, once set, stays.
       {{{"accept", "application/vnd.korvel.cadu.stream.json"},
         {"accept", "application/vnd.korvel.cadu.cleanjson"}},
        false,
        2,
        DirectKind,
        true,
        true},
       {{{"connection", "Close"}}, false, 1, StandardKind, false, false},
       {{{"connection", "keep-alive, CLOSE"}}, false, 1, StandardKind, false, false},
       {{{"connection", "keep-alive"}}, false, 1, StandardKind, false, true},
       // Once all three were seen the scan stops: the second accept is not read.
       {{{"content-type", json},
         {"accept", "application/vnd.korvel.cadu.cleanjson"},
         {"connection", "close"},
         {"accept", "application/vnd.korvel.cadu.stream.json"}},
        true,
        2,
        DirectKind,
        false,
        false},
       // Names are matched exactly (the parser lower-cases them first).
       {{{"Content-Type", json}, {"Accept", "application/vnd.korvel.cadu.cleanjson"}},
        false,
        1,
        StandardKind,
        false,
        true},
   };
   for (const ExtractCase &c : cases) {
      TestHeaders headers(c.headers);
      // Advancing the range first shows that Extract starts from the beginning on its own.
      headers.range->Next(); // Extract rewinds the range itself
      auto spec = RequestSpecExtractor::Extract(*headers.range);
      // Rows are labelled by their first header value.
      std::string label = c.headers.empty() ? "(none)" : c.headers.front().second;
      EXPECT_EQ(c.deserializer, spec->deserializer != nullptr) << label;
      if (c.deserializer) {
         EXPECT_TRUE(dynamic_cast<Cadu::Protocol::Json::JsonApiRequestDeserializer *>(
             spec->deserializer.get()))
             << label;
      }
      EXPECT_EQ(c.responseType, spec->responseType) << label;
      EXPECT_EQ(c.serializer, KindOf(spec->serializer)) << label;
      EXPECT_EQ(c.stream, spec->stream) << label;
      EXPECT_EQ(c.keepAlive, spec->keepAlive) << label;
   }
}

// Extract lower-cases the connection value in place, through the writable copies TestHeaders owns,
// and leaves other values such as accept untouched.
TEST(RequestSpecExtractorTest, ConnectionValueReadsLowerCasedAfterwards)
{
   TestHeaders headers({{"connection", "Keep-Alive, CLOSE"}, {"accept", "X/Y"}});
   RequestSpecExtractor::Extract(*headers.range);
   headers.range->Reset();
   EXPECT_EQ("keep-alive, close", headers.range->Current().Value());
   headers.range->Next();
   EXPECT_EQ("X/Y", headers.range->Current().Value());
}

} // namespace
