// The request reader against well-formed requests, every protocol error it
// answers with, malformed JSON of many shapes and deep nesting.
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/streambuf.hpp>
#include <gtest/gtest.h>

#include "core/ErrorCategories.h"
#include "core/RequestId.h"
#include "protocol/json/JsonApiRequestDeserializer.h"
#include "protocol/json/JsonApiResponseSerializer.h"
#include "protocol/json/JsonWriter.h"

using namespace Cadu;
using namespace Cadu::Core;
using namespace Cadu::Data;
using namespace Cadu::Protocol::Json;

namespace
{

struct RecordingVisitor : ApiRequestVisitor {
   std::error_code Visit(const std::string &id, const std::shared_ptr<MethodIdentifier> &m,
                         const DataValuePtr &in,
                         const std::shared_ptr<ExecutionContext> &ctx) override
   {
      ++calls;
      requestId = id;
      method = m;
      input = in;
      context = ctx;
      return answer;
   }
   std::error_code answer;
   int calls = 0;
   std::string requestId;
   std::shared_ptr<MethodIdentifier> method;
   DataValuePtr input;
   std::shared_ptr<ExecutionContext> context;
};

struct Outcome {
   bool accepted = false;
   std::shared_ptr<const ErrorValue> error;
   RecordingVisitor visitor;

   int64_t Code() const
   {
      auto code = error->GetFields().at("code");
      return static_cast<const IntegerValue &>(*code).GetValue();
   }
   bool HasRequestId(std::string *id = nullptr) const
   {
      std::string found;
      bool has = GetRequestId(error->GetFields(), found);
      if (id) {
         *id = found;
      }
      return has;
   }
   std::vector<std::string> Messages() const
   {
      std::vector<std::string> texts;
      for (const auto &message : *error->GetMessages()) {
         texts.push_back(ErrorValue::GetMessageFieldText(static_cast<const StructValue &>(*message),
                                                         "default_message"));
      }
      return texts;
   }
};

Outcome Read(const std::string &body, std::error_code answer = {})
{
   Outcome outcome;
   outcome.visitor.answer = answer;
   std::istringstream in(body);
   JsonApiRequestDeserializer deserializer;
   outcome.accepted = deserializer.Deserialize(in, outcome.visitor, outcome.error);
   EXPECT_EQ(outcome.accepted, outcome.error == nullptr) << body.substr(0, 200);
   return outcome;
}

// A request in the canonical member order.
std::string Request(const std::string &input, const std::string &ctx = "{\"appCtx\":{}}",
                    const std::string &id = "\"r1\"", const std::string &method = "\"invoke\"")
{
   return "{\"id\":" + id + ",\"jsonrpc\":\"2.0\",\"method\":" + method +
          ",\"params\":{\"ctx\":" + ctx + ",\"input\":" + input +
          ",\"operationId\":\"op\",\"serviceId\":\"svc\"}}";
}

std::string StandardText(const DataValuePtr &value)
{
   std::stringbuf buffer;
   ORange range(buffer);
   JsonWriter writer{StreamSink<ORange>(range)};
   WriteValue<ValueToJsonAdapterHelper>(writer, value);
   return buffer.str();
}

std::vector<std::string> Tokens(std::initializer_list<const char *> names)
{
   std::vector<std::string> texts;
   for (const char *name : names) {
      texts.push_back(std::string("Invalid token: ") + name);
   }
   return texts;
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string> &b)
{
   a.insert(a.end(), b.begin(), b.end());
   return a;
}

} // namespace

TEST(RequestDeserializer, WellFormedRequestReachesTheVisitor)
{
   // The input is a STRUCTURE wrapper, and the context holds an application entry whose value is
   // an empty string, plus security entries of both shapes: a plain string and a map of strings.
   auto outcome = Read(Request("{\"STRUCTURE\":{\"args\":{\"n\":1}}}",
                               "{\"appCtx\":{\"a\":\"1\",\"b\":\"\"},\"securityCtx\":"
                               "{\"userName\":\"u\",\"m\":{\"x\":\"1\",\"y\":\"2\"}}}"));
   ASSERT_TRUE(outcome.accepted);
   const auto &v = outcome.visitor;
   EXPECT_EQ(1, v.calls);
   EXPECT_EQ("r1", v.requestId);
   // serviceId is read into the interface name of the method identifier, and operationId into the
   // method's own name.
   EXPECT_EQ("svc", v.method->interface->name);
   EXPECT_EQ("op", v.method->name);
   EXPECT_EQ("{\"STRUCTURE\":{\"args\":{\"n\":1}}}", StandardText(v.input));
   ASSERT_EQ(2u, v.context->applicationContext.size());
   EXPECT_EQ("1", v.context->applicationContext.at("a").primary);
   // Entries read from a request body fill only primary and leave override unset.
   EXPECT_FALSE(v.context->applicationContext.at("a").override);
   EXPECT_EQ("", v.context->applicationContext.at("b").primary);
   const auto &user = v.context->securityContext.at("userName").primary;
   // A string security entry is read with kind 1 and its text. A map entry is read with kind 2 and
   // its fields, as the next lines check.
   EXPECT_EQ(1, user.kind);
   EXPECT_EQ("u", user.text);
   const auto &map = v.context->securityContext.at("m").primary;
   EXPECT_EQ(2, map.kind);
   EXPECT_EQ((std::map<std::string, std::string>{{"x", "1"}, {"y", "2"}}), map.fields);
}

TEST(RequestDeserializer, MembersInAnyOrderWhitespaceAndAnyVersionText)
{
   // The members are shuffled at both levels, there is whitespace around every token, and the
   // version text is "1.0". ctx is given without appCtx, and both context maps come back empty.
   auto outcome = Read(" \t\r\n{ \"params\" : { \"serviceId\":\"s\", \"input\" : [ ] , "
                       "\"operationId\":\"o\",\"ctx\":{}},\n\"method\":\"invoke\",\"jsonrpc\":"
                       "\"1.0\",\"id\":\"7\" } ");
   ASSERT_TRUE(outcome.accepted);
   EXPECT_EQ("7", outcome.visitor.requestId);
   EXPECT_TRUE(outcome.visitor.context->applicationContext.empty());
   EXPECT_TRUE(outcome.visitor.context->securityContext.empty());
   // An empty JSON array is read as a list whose kind is 0.
   EXPECT_EQ(0, static_cast<const ListValue &>(*outcome.visitor.input).GetKind());
}

TEST(RequestDeserializer, InputValues)
{
   // Reading and then writing shows how numbers are mapped. Integers up to the uint64 maximum wrap
   // into int64, so 9223372036854775808 gives -9223372036854775808 and 18446744073709551615 gives
   // -1. Larger integers become doubles, and doubles print in E form, so 1.5 gives 1.5E0 and 1e2
   // gives 1.0E2. -0 reads as integer 0. Structure fields come back sorted, and a repeated field
   // keeps its last value.
   const struct {
      const char *input;
      const char *readBack; // the standard form of what was read
   } cases[] = {
       {"null", "null"},
       {"{\"OPTIONAL\":null}", "{\"OPTIONAL\":null}"},
       {"{\"OPTIONAL\":{\"OPTIONAL\":null}}", "{\"OPTIONAL\":{\"OPTIONAL\":null}}"},
       {"[1,\"a\",null]", "[1,\"a\",null]"},
       {"9223372036854775807", "9223372036854775807"},
       {"9223372036854775808", "-9223372036854775808"},
       {"18446744073709551615", "-1"},
       {"-9223372036854775808", "-9223372036854775808"},
       {"18446744073709551616", "1.844674407370955E19"},
       {"-9223372036854775809", "-9.223372036854776E18"},
       {"1.5", "1.5E0"},
       {"-2.5E-4", "-2.5E-4"},
       {"0", "0"},
       {"-0", "0"},
       {"1e2", "1.0E2"},
       {"true", "true"},
       {"\"\\u00e9\\ud83d\\ude00\\/\\b\\f\\n\\r\\t\\\"\\\\\"",
        "\"\xc3\xa9\xf0\x9f\x98\x80/\\b\\f\\n\\r\\t\\\"\\\\\""},
       {"\"\xff\xfe raw\"", "\"\xff\xfe raw\""},
       {"{\"BINARY\":\"AAEC/w==\"}", "{\"BINARY\":\"AAEC/w==\"}"},
       {"{\"BINARY\":\"\"}", "{\"BINARY\":\"\"}"},
       {"{\"SECRET\":\"pw\"}", "{\"SECRET\":\"pw\"}"},
       {"{\"ERROR\":{\"e\":{\"messages\":[]}}}", "{\"ERROR\":{\"e\":{\"messages\":[]}}}"},
       {"{\"STRUCTURE\":{\"s\":{}}}", "{\"STRUCTURE\":{\"s\":{}}}"},
       {"{\"STRUCTURE\":{\"s\":{\"b\":1,\"a\":2}}}", "{\"STRUCTURE\":{\"s\":{\"a\":2,\"b\":1}}}"},
       {"{\"STRUCTURE\":{\"s\":{\"a\":1,\"a\":2}}}", "{\"STRUCTURE\":{\"s\":{\"a\":2}}}"},
       // Further members of an OPTIONAL wrapper each replace its content.
       {"{\"OPTIONAL\":1,\"x\":[true]}", "{\"OPTIONAL\":[true]}"},
       {"{\"OPTIONAL\":1,\"x\":null}", "{\"OPTIONAL\":\"x\"}"},
       {"[[],[[]],{\"OPTIONAL\":[]}]", "[[],[[]],{\"OPTIONAL\":[]}]"},
   };
   for (const auto &c : cases) {
      auto outcome = Read(Request(c.input));
      ASSERT_TRUE(outcome.accepted) << c.input;
      EXPECT_EQ(c.readBack, StandardText(outcome.visitor.input)) << c.input;
   }
   // This part checks element types rather than text: 1 is LONG, "a" is STRING, null is VOID, and
   // the list itself has kind 0.
   auto list = Read(Request("[1,\"a\",null]"));
   const auto &elements = static_cast<const ListValue &>(*list.visitor.input);
   EXPECT_EQ(0, elements.GetKind());
   std::vector<DataType> kinds;
   for (const auto &element : elements) {
      kinds.push_back(element->GetType());
   }
   EXPECT_EQ((std::vector<DataType>{LONG, STRING, VOID}), kinds);
   auto optional = Read(Request("{\"OPTIONAL\":null}"));
   // {"OPTIONAL":null} is read as an optional with nothing set, not as one holding a void value.
   EXPECT_FALSE(static_cast<const OptionalValue &>(*optional.visitor.input).IsSet());
}

TEST(RequestDeserializer, ProtocolErrors)
{
   // jsonrpc comes first and the id is a number. From that token on the reader records every token
   // up to the closing brace, id and params included, and then reports the request as incomplete.
   const std::string afterId5 = "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"invoke\",\"params\":"
                                "{\"ctx\":{},\"input\":null,\"operationId\":\"o\","
                                "\"serviceId\":\"s\"}}";
   // The Base64 text holds characters outside the alphabet. The message text comes from the
   // decoder.
   const std::string badBase64 = Request("{\"BINARY\":\"!!\"}");
   // The codes follow the tables below. -32700 means there is no JSON value. -32600 means the top
   // level never gives a usable request. -32601 means an unknown method name. -32602 means bad
   // params. Only the -32601 and -32602 cases carry the id.
   const struct {
      const char *what;
      std::string body;
      int64_t code;
      bool requestId;
      // The messages start with the first problem, when it has a message. Next comes one "Invalid
      // token" per token skipped until the read ends, where object keys count as string tokens.
      // Last comes a closing summary, either "Incomplete request" or "Invalid parameters".
      std::vector<std::string> messages;
   } cases[] = {
       {"empty body", "", -32700, false, {}},
       {"only blanks", " \t\r\n ", -32700, false, {}},
       {"array body", "[1,\"a\"]", -32600, false,
        Concat(Tokens({"startArray", "long", "string", "endArray"}), {"Incomplete request"})},
       {"string body", "\"x\"", -32600, false, Concat(Tokens({"string"}), {"Incomplete request"})},
       {"number body", "12", -32600, false, Concat(Tokens({"long"}), {"Incomplete request"})},
       {"fraction body", "1.5", -32600, false, Concat(Tokens({"double"}), {"Incomplete request"})},
       {"null body", "null", -32600, false, Concat(Tokens({"null"}), {"Incomplete request"})},
       {"empty object", "{}", -32600, false, {"Incomplete request"}},
       {"empty id", Request("null", "{}", "\"\""), -32600, false, {"Incomplete request"}},
       {"id is a number, second", afterId5, -32600, false,
        Concat(Tokens({"long", "string", "string", "string", "startObj", "string", "startObj",
                       "endObj", "string", "null", "string", "string", "string", "string", "endObj",
                       "endObj"}),
               {"Incomplete request"})},
       {"unknown method",
        Request("null", "{}", "\"r1\"", "\"call\""),
        -32601,
        true,
        {"Unknown method: call"}},
       {"method named as the table's end",
        Request("null", "{}", "\"r1\"", "\"_UNKNOWN\""),
        -32601,
        true,
        {"Unknown method: _UNKNOWN"}},
       {"extra member after params",
        Request("null").insert(Request("null").size() - 1, ",\"extra\":[1]"), -32602, true,
        Concat({"Invalid request field: extra"},
               Tokens({"startArray", "long", "endArray", "endObj"}))},
       {"extra member before id", "{\"extra\":1," + Request("null").substr(1), -32600, false,
        Concat({"Invalid request field: extra"},
               Concat(Tokens({"long",     "string", "string",   "string", "string",   "string",
                              "string",   "string", "startObj", "string", "startObj", "string",
                              "startObj", "endObj", "endObj",   "string", "null",     "string",
                              "string",   "string", "string",   "endObj", "endObj"}),
                      {"Incomplete request"}))},
       {"params member at the top level", "{\"serviceId\":\"s\"}", -32600, false,
        Concat({"Invalid request field: serviceId"},
               Concat(Tokens({"string", "endObj"}), {"Incomplete request"}))},
       {"bad Base64", badBase64, -32602, true,
        Concat(
            {"Invalid Base64: Non-Valid Character in Base 64!"},
            Concat(Tokens({"endObj", "string", "string", "string", "string", "endObj", "endObj"}),
                   {"Invalid parameters"}))},
       {"wrapper type outside the accepted ones", Request("{\"DYNAMIC_STRUCTURE\":{}}"), -32602,
        true,
        Concat({"Invalid type: DYNAMIC_STRUCTURE"},
               Concat(Tokens({"startObj", "endObj", "endObj", "string", "string", "string",
                              "string", "endObj", "endObj"}),
                      {"Invalid parameters"}))},
       {"nested security map", Request("null", "{\"securityCtx\":{\"k\":{\"a\":{\"b\":\"c\"}}}}"),
        -32602, true,
        Concat(
            Tokens({"startObj", "string", "string", "endObj", "endObj", "endObj", "endObj",
                    "string", "null", "string", "string", "string", "string", "endObj", "endObj"}),
            {"Invalid parameters"})},
       {"number in the application context", Request("null", "{\"appCtx\":{\"k\":1}}"), -32602,
        true,
        Concat(Tokens({"long", "endObj", "endObj", "string", "null", "string", "string", "string",
                       "string", "endObj", "endObj"}),
               {"Invalid parameters"})},
       {"unknown context member", Request("null", "{\"other\":{}}"), -32602, true,
        Concat({"Invalid request field: other"},
               Concat(Tokens({"startObj", "endObj", "endObj", "string", "null", "string", "string",
                              "string", "string", "endObj", "endObj"}),
                      {"Invalid parameters"}))},
       {"empty wrapper as input", Request("{}"), -32602, true,
        Concat(Tokens({"endObj", "string", "string", "string", "string", "endObj", "endObj"}),
               {"Invalid parameters"})},
       {"empty wrapper in a list", Request("[{}]"), -32602, true,
        Concat(Tokens({"endObj", "endArray", "string", "string", "string", "string", "endObj",
                       "endObj"}),
               {"Invalid parameters"})},
       {"missing input",
        "{\"id\":\"r1\",\"jsonrpc\":\"2.0\",\"method\":\"invoke\",\"params\":"
        "{\"ctx\":{},\"operationId\":\"o\",\"serviceId\":\"s\"}}",
        -32602,
        true,
        {"Invalid parameters"}},
       {"missing ctx",
        "{\"id\":\"r1\",\"jsonrpc\":\"2.0\",\"method\":\"invoke\",\"params\":"
        "{\"input\":1,\"operationId\":\"o\",\"serviceId\":\"s\"}}",
        -32602,
        true,
        {"Invalid parameters"}},
       {"no params at all",
        "{\"id\":\"r1\",\"jsonrpc\":\"2.0\",\"method\":\"invoke\"}",
        -32600,
        false,
        {"Incomplete request"}},
       {"empty params",
        "{\"id\":\"r1\",\"jsonrpc\":\"2.0\",\"method\":\"invoke\",\"params\":{}}",
        -32600,
        false,
        {"Incomplete request"}},
   };
   for (const auto &c : cases) {
      auto outcome = Read(c.body);
      ASSERT_FALSE(outcome.accepted) << c.what;
      // The visitor is never reached when the request is rejected.
      EXPECT_EQ(0, outcome.visitor.calls) << c.what;
      EXPECT_EQ(c.code, outcome.Code()) << c.what;
      std::string id;
      // Each case that carries an id uses Request's default id, so the id found must be "r1".
      EXPECT_EQ(c.requestId, outcome.HasRequestId(&id)) << c.what;
      if (c.requestId) {
         EXPECT_EQ("r1", id) << c.what;
      }
      EXPECT_EQ(c.messages, outcome.Messages()) << c.what;
   }
}

// A wrapper object takes exactly one member. A second member, even a repeat of the same wrapper
// name, is rejected with -32602.
TEST(RequestDeserializer, WrapperWithASecondMember)
{
   const struct {
      const char *input;
      std::vector<std::string> messages;
   } cases[] = {
       {"{\"BINARY\":\"AA==\",\"x\":1}", Tokens({"string", "long", "endObj"})},
       {"{\"SECRET\":\"s\",\"SECRET\":\"t\"}", Tokens({"string", "string", "endObj"})},
       {"{\"STRUCTURE\":{\"s\":{}},\"x\":1}", Tokens({"string", "long", "endObj"})},
       {"{\"ERROR\":{\"e\":{}},\"ERROR\":1}", Tokens({"string", "long", "endObj"})},
   };
   for (const auto &c : cases) {
      auto outcome = Read(Request(c.input));
      ASSERT_FALSE(outcome.accepted) << c.input;
      EXPECT_EQ(-32602, outcome.Code()) << c.input;
      auto messages = outcome.Messages();
      // Only the leading messages are fixed per case. The tokens recorded after them depend on the
      // rest of the request, so the test compares that prefix and then the final summary.
      ASSERT_LE(c.messages.size(), messages.size()) << c.input;
      EXPECT_EQ(c.messages,
                std::vector<std::string>(messages.begin(), messages.begin() + c.messages.size()))
          << c.input;
      EXPECT_EQ("Invalid parameters", messages.back()) << c.input;
   }
}

TEST(RequestDeserializer, RepeatedMembersReplaceTheEarlierValue)
{
   // id, input and ctx are each given twice. The second ctx replaces the whole first one, so k is
   // gone, and inside it j keeps the later "3".
   auto outcome = Read("{\"id\":\"a\",\"id\":\"b\",\"jsonrpc\":\"2.0\",\"method\":\"invoke\","
                       "\"params\":{\"ctx\":{\"appCtx\":{\"k\":\"1\"}},\"input\":1,\"input\":2,"
                       "\"operationId\":\"o\",\"serviceId\":\"s\",\"ctx\":{\"appCtx\":{\"j\":"
                       "\"2\",\"j\":\"3\"}}}}");
   ASSERT_TRUE(outcome.accepted);
   EXPECT_EQ("b", outcome.visitor.requestId);
   EXPECT_EQ("2", StandardText(outcome.visitor.input));
   const auto &app = outcome.visitor.context->applicationContext;
   ASSERT_EQ(1u, app.size());
   EXPECT_EQ("3", app.at("j").primary);
}

TEST(RequestDeserializer, VisitorAnswersMapToProtocolErrors)
{
   const struct {
      const char *what;
      std::error_code answer;
      bool accepted;
      int64_t code;
      bool requestId;
   } cases[] = {
       {"success", {}, true, 0, false},
       {"protocol code 1", Provider::MakeErrorCode(1), false, -31001, true},
       {"other protocol code", Provider::MakeErrorCode(2), true, 0, false},
       {"localization code 3", std::error_code(3, L10n::GetL10nCategory()), false, -32600, false},
       {"other localization code", std::error_code(1, L10n::GetL10nCategory()), true, 0, false},
       {"another category", std::make_error_code(std::errc::invalid_argument), false, -31001, true},
       {"zero of another category", std::error_code(0, GetFormatCategory()), true, 0, false},
   };
   for (const auto &c : cases) {
      auto outcome = Read(Request("null"), c.answer);
      // The visitor is called exactly once in every row, whatever it answers.
      EXPECT_EQ(1, outcome.visitor.calls) << c.what;
      ASSERT_EQ(c.accepted, outcome.accepted) << c.what;
      if (!c.accepted) {
         EXPECT_EQ(c.code, outcome.Code()) << c.what;
         EXPECT_EQ(c.requestId, outcome.HasRequestId()) << c.what;
         // Errors made from a visitor answer carry no messages.
         EXPECT_TRUE(outcome.Messages().empty()) << c.what;
      }
   }
}

TEST(RequestDeserializer, AnswerToARequestWithoutUsableIdCarriesNullId)
{
   // An empty id counts as no id. The response serializer then writes id as null with the -32600
   // code.
   auto outcome = Read(Request("null", "{}", "\"\""));
   ASSERT_FALSE(outcome.accepted);
   std::stringbuf buffer;
   ORange out(buffer);
   JsonApiResponseSerializer<Secure>().SerializeResponse(outcome.error, out);
   EXPECT_EQ("{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32600,\"message\":"
             "\"Invalid Request.\"}}",
             buffer.str());
}

// Each read takes exactly one JSON value. An istream is left positioned after it, and an asio
// streambuf has only the consumed bytes removed.
TEST(RequestDeserializer, BytesAfterTheRequestAreLeftAlone)
{
   const std::string request = Request("[1]");
   // One tail is a whole second JSON object, which is left for a later read.
   for (const std::string tail : {"", "  ", "trailing garbage", "{\"next\":1}"}) {
      std::istringstream in(request + tail);
      RecordingVisitor visitor;
      std::shared_ptr<const ErrorValue> error;
      EXPECT_TRUE(JsonApiRequestDeserializer().Deserialize(in, visitor, error)) << tail;
      std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(tail, rest);

      boost::asio::streambuf buffer;
      std::ostream(&buffer) << request << tail;
      RecordingVisitor bufferVisitor;
      EXPECT_TRUE(JsonApiRequestDeserializer().Deserialize(buffer, bufferVisitor, error)) << tail;
      EXPECT_EQ("r1", bufferVisitor.requestId);
      // After the read, data() of the streambuf covers only the bytes not yet consumed.
      EXPECT_EQ(tail, std::string(static_cast<const char *>(buffer.data().data()), buffer.size()));
   }
   // A failed read consumes what the parser took, and no more.
   boost::asio::streambuf buffer;
   std::ostream(&buffer) << "[1,2] rest";
   RecordingVisitor visitor;
   std::shared_ptr<const ErrorValue> error;
   // An array at the top level is not a request, so the read fails. Only the array's bytes are
   // consumed.
   EXPECT_FALSE(JsonApiRequestDeserializer().Deserialize(buffer, visitor, error));
   EXPECT_EQ(" rest", std::string(static_cast<const char *>(buffer.data().data()), buffer.size()));
}

TEST(BufferRangeStream, WalksBuffersSkippingEmptyOnesAndStopsAtTheEnd)
{
   const char *a = "ab";
   const char *c = "c";
   // The buffers are pointer and size pairs. The empty ones at the front, in the middle and at the
   // end must be passed over.
   const BufferRangeStream::Buffer buffers[] = {{a, 0}, {a, 2}, {c, 0}, {c, 1}, {a, 0}};
   BufferRangeStream stream(std::begin(buffers), std::end(buffers));
   std::string taken;
   // Peek gives '\0' once every buffer is used up.
   while (stream.Peek() != '\0') {
      taken += stream.Take();
   }
   EXPECT_EQ("abc", taken);
   EXPECT_EQ(3u, stream.Tell());
   // At the end, Take returns '\n' and Tell does not move from 3.
   EXPECT_EQ('\n', stream.Take());
   EXPECT_EQ(3u, stream.Tell());

   // A range holding only an empty buffer is at the end from the start.
   BufferRangeStream empty(std::begin(buffers), std::begin(buffers) + 1);
   EXPECT_EQ('\0', empty.Peek());
}

// Malformed JSON of every kind the syntax rules name: each is a parse error,
// never a crash, and messages collected before the fault are kept.
TEST(RequestDeserializer, MalformedJsonIsAParseError)
{
   // This valid request is also the source of every prefix tested below.
   const std::string valid = Request("{\"STRUCTURE\":{\"s\":{\"a\":[1,2.5,\"x\"]}}}");
   // Each body below fails before it completes a single value. The faults include stray or missing
   // punctuation, unquoted or single-quoted keys, bare words, malformed or overflowing numbers,
   // unescaped control characters, bad escapes, lone surrogates, comments, and bytes before the
   // value.
   const char *const bodies[] = {
       "{",
       "}",
       "]",
       "[",
       "{\"id\"",
       "{\"id\":",
       "{\"id\":\"r1\"",
       "{\"id\":\"r1\",}",
       "{\"id\" \"r1\"}",
       "{id:\"r1\"}",
       "{'id':'r1'}",
       "[1,]",
       "[,1]",
       "[1 2]",
       "{\"a\":1,,\"b\":2}",
       "nul",
       "tru",
       "NaN",
       "Infinity",
       "-Infinity",
       "+1",
       "1.",
       ".5",
       "1e",
       "1e+",
       "-",
       "1e400",
       "-1e400",
       "\"abc",
       "\"a\x01z\"",
       "\"tab\there\"",
       "\"\\x41\"",
       "\"\\u12\"",
       "\"\\uZZZZ\"",
       "\"\\ud800\"",
       "\"\\ud800\\u0041\"",
       "/* comment */ {}",
       "\x01",
       "\xef\xbb\xbf{}",
   };
   for (const char *body : bodies) {
      auto outcome = Read(body);
      ASSERT_FALSE(outcome.accepted) << body;
      EXPECT_EQ(-32700, outcome.Code()) << body;
      // A parse failure carries no request id, not even when part of an id member was seen.
      EXPECT_FALSE(outcome.HasRequestId()) << body;
   }
   // The reader stops at the end of the first value: what follows is not
   // examined, so these are a complete value and then no request.
   for (const char *body : {"falsey", "01", "{} // comment", "[]]"}) {
      // For example, "falsey" reads as false and "01" reads as 0. Neither is an object, so the
      // result is -32600 rather than a parse error.
      auto outcome = Read(body);
      EXPECT_EQ(-32600, outcome.Code()) << body;
   }
   // A fault after an invalid member keeps the messages read so far.
   auto late = Read("{\"bad\":1,");
   // The field message and the token of the value 1 are kept. No "Incomplete request" summary
   // follows the parse fault.
   EXPECT_EQ(-32700, late.Code());
   EXPECT_EQ(Concat({"Invalid request field: bad"}, Tokens({"long"})), late.Messages());

   // Every proper prefix of a valid request is cut off, hence malformed.
   for (size_t length = 0; length < valid.size(); ++length) {
      // Length 0 is included, which is the empty body case.
      auto outcome = Read(valid.substr(0, length));
      ASSERT_FALSE(outcome.accepted) << length;
      EXPECT_EQ(-32700, outcome.Code()) << valid.substr(0, length);
   }
   // The whole text is accepted, so each failure above comes only from cutting it short.
   EXPECT_TRUE(Read(valid).accepted);
}

// Random corruption of a valid request: every outcome is an acceptance or a
// protocol error with one of the five codes.
TEST(RequestDeserializer, CorruptedRequestsGiveAProtocolErrorOrACall)
{
   // The request has every wrapper kind, negative and fractional numbers, and both security entry
   // shapes, so edits can hit many paths.
   const std::string valid =
       Request("[{\"OPTIONAL\":{\"STRUCTURE\":{\"s\":{\"b\":{\"BINARY\":\"AQI=\"},\"e\":{\"ERROR\":"
               "{\"e\":{}}}}}},{\"SECRET\":\"x\"},-1,2.5E3,true,null]",
               "{\"appCtx\":{\"a\":\"b\"},\"securityCtx\":{\"k\":\"v\",\"m\":{\"x\":\"y\"}}}");
   // The alphabet has JSON punctuation, digits, letters used in literals and escapes, one control
   // byte and one high byte.
   const std::string alphabet = "{}[]:,\"\\ 0123456789.eE+-abntrufl\x01\xff";
   // The fixed seed makes the 3000 rounds repeat the same edits on every run.
   std::mt19937 random(20240611);
   for (int round = 0; round < 3000; ++round) {
      std::string body = valid;
      // Each round makes one to four edits.
      int edits = 1 + static_cast<int>(random() % 4);
      for (int e = 0; e < edits; ++e) {
         size_t at = random() % body.size();
         switch (random() % 3) {
         case 0:
            body[at] = alphabet[random() % alphabet.size()];
            break;
         case 1:
            // This erases 1 to 3 characters. erase clamps the count at the end of the string.
            body.erase(at, 1 + random() % 3);
            break;
         default:
            body.insert(at, 1, alphabet[random() % alphabet.size()]);
            break;
         }
         // The body must not become empty, because the next position is taken modulo body.size().
         if (body.empty()) {
            body = "{";
         }
      }
      // Read also checks that the error is null exactly when the request is accepted.
      auto outcome = Read(body);
      if (!outcome.accepted) {
         int64_t code = outcome.Code();
         EXPECT_TRUE(code == -32700 || code == -32600 || code == -32601 || code == -32602) << body;
      }
   }
}

TEST(RequestDeserializer, DeepNestingCostsNoMachineStack)
{
   const size_t depth = 200000;
   // Balanced: read into a value as deep as the text.
   auto deep = Read(Request(std::string(depth, '[') + std::string(depth, ']')));
   ASSERT_TRUE(deep.accepted);
   size_t levels = 0;
   // The walk follows the first element down and stops at the empty innermost list, so it counts
   // depth - 1 levels.
   for (auto value = deep.visitor.input; value && !static_cast<const ListValue &>(*value).empty();
        value = static_cast<const ListValue &>(*value).front()) {
      ++levels;
   }
   EXPECT_EQ(depth - 1, levels);

   // Unbalanced: a parse error.
   EXPECT_EQ(-32700, Read(Request(std::string(depth, '['))).Code());

   // Deep optionals and structures, and deep nesting after an error.
   std::string optionals;
   // Each round opens four objects: the OPTIONAL wrapper, the STRUCTURE wrapper, the structure "n"
   // and its field "f". Each round of the closing loop shuts all four.
   for (size_t i = 0; i < 100000; ++i) {
      optionals += "{\"OPTIONAL\":{\"STRUCTURE\":{\"n\":{\"f\":";
   }
   optionals += "1";
   for (size_t i = 0; i < 100000; ++i) {
      optionals += "}}}}";
   }
   EXPECT_TRUE(Read(Request(optionals)).accepted);
   // ctx is written before input, so the unknown member x fails first. The reader then skips the
   // 200000-level input token by token and still ends with -32602.
   auto afterError = Read(Request(std::string(depth, '[') + std::string(depth, ']'), "{\"x\":1}"));
   EXPECT_EQ(-32602, afterError.Code());
}

TEST(RequestDeserializer, InvalidTokensAfterTheFirstProblemAreRecordedUpToALimit)
{
   std::string elements;
   // This builds 50000 comma-separated zeros.
   for (int i = 0; i < 50000; ++i) {
      elements += i ? ",0" : "0";
   }
   // The unknown ctx member x is the first problem. Each token after it would be recorded, the
   // 50000 elements included.
   auto outcome = Read(Request("[" + elements + "]", "{\"x\":1}"));
   ASSERT_FALSE(outcome.accepted);
   EXPECT_EQ(-32602, outcome.Code());
   auto messages = outcome.Messages();
   // At most MaxReadMessages messages are kept from the first problem on. The "Invalid parameters"
   // summary is added beyond that cap, so the list is one longer.
   ASSERT_EQ(RequestReader::MaxReadMessages + 1, messages.size());
   EXPECT_EQ("Invalid request field: x", messages.front());
   EXPECT_EQ("Invalid token: long", messages[1]);
   EXPECT_EQ("Invalid token: long", messages[RequestReader::MaxReadMessages - 1]);
   EXPECT_EQ("Invalid parameters", messages.back());
}

// What the standard writer writes, the reader reads back to a value the
// writer writes the same way: every kind, nested in every container. (Lists
// come back with kind 0, which the standard form does not show.)
TEST(RequestDeserializer, StandardFormRoundTripsEveryKindNested)
{
   // This builds one value of every kind at awkward edges: INT64_MIN, a negative exponent, a 255
   // byte, and a string with a quote, a backslash, a control byte and a multibyte UTF-8 character.
   auto inner = StructValue::Create("inner");
   inner->SetField("void", VoidValue::Create());
   inner->SetField("int", IntegerValue::Create(INT64_MIN));
   inner->SetField("double", DoubleValue::Create(-2.5e-4));
   inner->SetField("bool", BooleanValue::Create(true));
   inner->SetField("blob", BlobValue::Create({0, 1, 2, 255}));
   inner->SetField("string", StringValue::Create("q\"\\\x01\xe2\x82\xac"));
   inner->SetField("secret", SecretValue::Create("pw"));
   inner->SetField("unset", OptionalValue::Create());
   auto error = ErrorValue::Create("com.x.failed");
   error->SetField("inner", inner);
   // The kinds 3 and 1 are not written in the standard form. The lists read back with kind 0, but
   // the text still compares equal.
   auto list = ListValue::CreateWithKind(3);
   auto entry = StructValue::Create("map-entry");
   entry->SetField("key", StringValue::Create("k"));
   entry->SetField("value", OptionalValue::CreateWithValue(error));
   list->push_back(entry);
   list->push_back(ListValue::CreateWithKind(1));
   // This is an optional holding an optional, so each wrapper level must survive the round trip.
   list->push_back(OptionalValue::CreateWithValue(OptionalValue::CreateWithValue(inner)));
   auto outer = StructValue::Create("outer");
   outer->SetField("list", list);
   outer->SetField("error", error);

   // The round trip is checked only through text equality, from the top-level struct down to a
   // bare double and a bare void.
   for (DataValuePtr value : std::initializer_list<DataValuePtr>{
            outer, list, error, inner, DoubleValue::Create(123456.789), VoidValue::Create()}) {
      const std::string text = StandardText(value);
      auto outcome = Read(Request(text));
      ASSERT_TRUE(outcome.accepted) << text;
      EXPECT_EQ(text, StandardText(outcome.visitor.input));
   }
}
