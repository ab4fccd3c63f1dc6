// The canonical request text that a signature check rebuilds from a call.
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "protocol/json/JsonApiRequestDeserializer.h"
#include "protocol/json/JsonApiRequestSerializer.h"

using namespace Cadu;
using namespace Cadu::Core;
using namespace Cadu::Data;
using namespace Cadu::Protocol::Json;

namespace
{

// This writes a call with id "r1", interface "svc" and method "op", and checks that it succeeds
// without an error. The default void input is written as null, as Canonical's default shows.
std::string Serialize(const std::shared_ptr<const ExecutionContext> &context,
                      const DataValuePtr &input = VoidValue::Create())
{
   std::stringbuf buffer;
   std::shared_ptr<const ErrorValue> error;
   auto method = MethodIdentifier::Create(InterfaceIdentifier::Create("svc"), "op");
   EXPECT_TRUE(
       JsonApiRequestSerializer<Secure>().Serialize("r1", method, input, context, buffer, error));
   EXPECT_FALSE(error);
   return buffer.str();
}

std::string Canonical(const std::string &ctx, const std::string &input = "null")
{
   // The members follow the same order as the serializer's output: id, jsonrpc, method and params,
   // then ctx, input, operationId and serviceId.
   return "{\"id\":\"r1\",\"jsonrpc\":\"2.0\",\"method\":\"invoke\",\"params\":{\"ctx\":" + ctx +
          ",\"input\":" + input + ",\"operationId\":\"op\",\"serviceId\":\"svc\"}}";
}

// A string security entry has kind 1 and its text.
SecurityContextValue Text(const std::string &text)
{
   SecurityContextValue value;
   value.text = text;
   value.kind = 1;
   return value;
}

// A map security entry has kind 2 and its fields.
SecurityContextValue Map(std::map<std::string, std::string> fields)
{
   SecurityContextValue value;
   value.fields = std::move(fields);
   value.kind = 2;
   return value;
}

// Capture records the read call and answers success, so its fields can be fed straight back into
// the serializer.
struct Capture : ApiRequestVisitor {
   std::error_code Visit(const std::string &id, const std::shared_ptr<MethodIdentifier> &m,
                         const DataValuePtr &in,
                         const std::shared_ptr<ExecutionContext> &ctx) override
   {
      requestId = id;
      method = m;
      input = in;
      context = ctx;
      return {};
   }
   std::string requestId;
   std::shared_ptr<MethodIdentifier> method;
   DataValuePtr input;
   std::shared_ptr<ExecutionContext> context;
};

} // namespace

TEST(RequestSerializer, ContextEntries)
{
   auto empty = std::make_shared<ExecutionContext>();
   auto app = std::make_shared<ExecutionContext>();
   app->applicationContext["z"].primary = "last";
   app->applicationContext["headerOnly"].override = std::string("h");
   app->applicationContext["emptyBody"].primary = "";
   // The override replaces the primary value in the text, so the entry is written as "header".
   app->applicationContext["overridden"] = {"body", std::string("header")};
   auto security = std::make_shared<ExecutionContext>();
   security->securityContext["userName"].primary = Text("u");
   security->securityContext["m"].primary = Map({{"b", "2"}, {"a", "1"}});
   security->securityContext["sessionId"].override = Text("s"); // header only
   security->securityContext["replaced"] = {Text("body"), Text("header")};
   // operator[] adds an entry with default values. Like headerOnly and sessionId, it does not show
   // up in the expected text.
   security->securityContext["unset"];
   const struct {
      const char *what;
      std::shared_ptr<const ExecutionContext> context;
      std::string text;
   } cases[] = {
       {"empty context", empty, Canonical("{\"appCtx\":{}}")},
       {"application entries", app,
        Canonical("{\"appCtx\":{\"emptyBody\":\"\",\"overridden\":\"header\",\"z\":\"last\"}}")},
       {"security entries", security,
        Canonical("{\"appCtx\":{},\"securityCtx\":{\"m\":{\"a\":\"1\",\"b\":\"2\"},\"replaced\":"
                  "\"header\",\"userName\":\"u\"}}")},
   };
   for (const auto &c : cases) {
      EXPECT_EQ(c.text, Serialize(c.context)) << c.what;
   }
}

TEST(RequestSerializer, SameCallTwiceGivesTheSameBytes)
{
   auto context = std::make_shared<ExecutionContext>();
   context->applicationContext["a"].primary = "1";
   auto input = StructValue::Create("s");
   // A double such as 0.1 is included, so the number formatting is checked for being repeatable
   // too.
   input->SetField("x", DoubleValue::Create(0.1));
   EXPECT_EQ(Serialize(context, input), Serialize(context, input));
}

TEST(RequestSerializer, CanonicalTextReadAndWrittenBackIsUnchanged)
{
   // The escaped quote in "x\"y", the sorted keys and every wrapper kind must all be rewritten
   // byte for byte.
   const std::string texts[] = {
       Canonical("{\"appCtx\":{}}"),
       Canonical("{\"appCtx\":{\"a\":\"\",\"b\":\"x\\\"y\"},\"securityCtx\":{\"k\":\"v\",\"m\":"
                 "{\"p\":\"1\",\"q\":\"2\"}}}",
                 "{\"STRUCTURE\":{\"s\":{\"b\":{\"BINARY\":\"AAE=\"},\"e\":{\"ERROR\":{\"e\":{}}},"
                 "\"l\":[1,-2,\"t\",null,true],\"o\":{\"OPTIONAL\":{\"SECRET\":\"pw\"}}}}}"),
   };
   for (const auto &text : texts) {
      std::istringstream in(text);
      Capture call;
      std::shared_ptr<const ErrorValue> error;
      ASSERT_TRUE(JsonApiRequestDeserializer().Deserialize(in, call, error)) << text;
      std::stringbuf buffer;
      ASSERT_TRUE(JsonApiRequestSerializer<Secure>().Serialize(
          call.requestId, call.method, call.input, call.context, buffer, error));
      // The rebuilt text must equal the input exactly. Any change of member order, escaping or
      // number form would show here.
      EXPECT_EQ(text, buffer.str());
   }
}
