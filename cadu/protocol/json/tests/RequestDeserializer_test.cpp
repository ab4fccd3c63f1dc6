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
   auto outcome = Read(Request("{\"STRUCTURE\":{\"args\":{\"n\":1}}}",
                               "{\"appCtx\":{\"a\":\"1\",\"b\":\"\"},\"securityCtx\":"
                               "{\"userName\":\"u\",\"m\":{\"x\":\"1\",\"y\":\"2\"}}}"));
   ASSERT_TRUE(outcome.accepted);
   const auto &v = outcome.visitor;
   EXPECT_EQ(1, v.calls);
   EXPECT_EQ("r1", v.requestId);
   EXPECT_EQ("svc", v.method->interface->name);
   EXPECT_EQ("op", v.method->name);
   EXPECT_EQ("{\"STRUCTURE\":{\"args\":{\"n\":1}}}", StandardText(v.input));
   ASSERT_EQ(2u, v.context->applicationContext.size());
   EXPECT_EQ("1", v.context->applicationContext.at("a").primary);
   EXPECT_FALSE(v.context->applicationContext.at("a").override);
   EXPECT_EQ("", v.context->applicationContext.at("b").primary);
   const auto &user = v.context->securityContext.at("userName").primary;
   EXPECT_EQ(1, user.kind);
   EXPECT_EQ("u", user.text);
   const auto &map = v.context->securityContext.at("m").primary;
   EXPECT_EQ(2, map.kind);
   EXPECT_EQ((std::map<std::string, std::string>{{"x", "1"}, {"y", "2"}}), map.fields);
}

TEST(RequestDeserializer, MembersInAnyOrderWhitespaceAndAnyVersionText)
{
   auto outcome = Read(" \t\r\n{ \"params\" : { \"serviceId\":\"s\", \"input\" : [ ] , "
                       "\"operationId\":\"o\",\"ctx\":{}},\n\"method\":\"invoke\",\"jsonrpc\":"
                       "\"1.0\",\"id\":\"7\" } ");
   ASSERT_TRUE(outcome.accepted);
   EXPECT_EQ("7", outcome.visitor.requestId);
   EXPECT_TRUE(outcome.visitor.context->applicationContext.empty());
   EXPECT_TRUE(outcome.visitor.context->securityContext.empty());
   EXPECT_EQ(0, static_cast<const ListValue &>(*outcome.visitor.input).GetKind());
}

TEST(RequestDeserializer, InputValues)
{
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
   auto list = Read(Request("[1,\"a\",null]"));
   const auto &elements = static_cast<const ListValue &>(*list.visitor.input);
   EXPECT_EQ(0, elements.GetKind());
   std::vector<DataType> kinds;
   for (const auto &element : elements) {
      kinds.push_back(element->GetType());
   }
   EXPECT_EQ((std::vector<DataType>{LONG, STRING, VOID}), kinds);
   auto optional = Read(Request("{\"OPTIONAL\":null}"));
   EXPECT_FALSE(static_cast<const OptionalValue &>(*optional.visitor.input).IsSet());
}

TEST(RequestDeserializer, ProtocolErrors)
{
   const std::string afterId5 = "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"invoke\",\"params\":"
                                "{\"ctx\":{},\"input\":null,\"operationId\":\"o\","
                                "\"serviceId\":\"s\"}}";
   const std::string badBase64 = Request("{\"BINARY\":\"!!\"}");
   const struct {
      const char *what;
      std::string body;
      int64_t code;
      bool requestId;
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
      EXPECT_EQ(0, outcome.visitor.calls) << c.what;
      EXPECT_EQ(c.code, outcome.Code()) << c.what;
      std::string id;
      EXPECT_EQ(c.requestId, outcome.HasRequestId(&id)) << c.what;
      if (c.requestId) {
         EXPECT_EQ("r1", id) << c.what;
      }
      EXPECT_EQ(c.messages, outcome.Messages()) << c.what;
   }
}
