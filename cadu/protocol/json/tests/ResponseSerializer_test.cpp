// Whole answers of both response writers: results, progress reports and
// protocol errors.
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "protocol/json/JsonApiResponseSerializer.h"

using namespace Cadu;
using namespace Cadu::Core;
using namespace Cadu::Data;
using namespace Cadu::Protocol::Json;

namespace
{

// Both writers under test. The expected texts show the standard one wrapping compound and special
// values in tags such as STRUCTURE, ERROR and SECRET, and the direct one writing bare JSON values.
struct Writers {
   JsonApiResponseSerializer<Secure> standard;
   JsonApiDirectResponseSerializer<Secure> direct;
};

// Serializes one result into a fresh buffer and returns its text. A false return fails the test
// through EXPECT_TRUE but does not stop it, so the text is still compared.
std::string Result(ApiResponseSerializer &serializer, const std::string *id,
                   const std::shared_ptr<const MethodResult> &result, bool stream)
{
   std::stringbuf buffer;
   ORange out(buffer);
   EXPECT_TRUE(serializer.SerializeResult(id, result, out, stream));
   return buffer.str();
}

// Shared error with an empty message list, so both forms print "messages":[]. Only the standard
// form also prints the error's name.
std::shared_ptr<const ErrorValue> NotFound()
{
   auto error = ErrorValue::Create("com.korvel.cadu.std.errors.not_found");
   error->SetField("messages", ListValue::CreateWithKind(1));
   return error;
}

} // namespace

TEST(ResponseSerializer, ResultsInBothForms)
{
   const std::string id = "req-1";
   // Fields go in as zeta, alpha, mid and must come out as alpha, mid, zeta. The unset optional
   // becomes {"OPTIONAL":null} or plain null, and the secret prints as readable text in both
   // forms.
   auto fields = StructValue::Create("info");
   fields->SetField("zeta", IntegerValue::Create(1));
   fields->SetField("alpha", OptionalValue::Create());
   fields->SetField("mid", SecretValue::Create("s"));
   // Each case has a result, the stream flag and one expected text per writer. A result holding
   // both an output and an error prints only the error. With stream set, an empty result prints
   // "result":{}, while a stream element still prints its output, e.g. 5 gives {"output":5}.
   const struct {
      const char *what;
      std::shared_ptr<const MethodResult> result;
      bool stream;
      const char *standard;
      const char *direct;
   } cases[] = {
       {"void output", MethodResult::MakeOutput(VoidValue::Create()), false,
        "{\"jsonrpc\":\"2.0\",\"id\":\"req-1\",\"result\":{\"output\":null}}",
        "{\"jsonrpc\":\"2.0\",\"id\":\"req-1\",\"result\":{\"output\":null}}"},
       {"structure output with fields in name order", MethodResult::MakeOutput(fields), false,
        "{\"jsonrpc\":\"2.0\",\"id\":\"req-1\",\"result\":{\"output\":{\"STRUCTURE\":{\"info\":"
        "{\"alpha\":{\"OPTIONAL\":null},\"mid\":{\"SECRET\":\"s\"},\"zeta\":1}}}}}",
        "{\"jsonrpc\":\"2.0\",\"id\":\"req-1\",\"result\":{\"output\":"
        "{\"alpha\":null,\"mid\":\"s\",\"zeta\":1}}}"},
       {"error and output: only the error",
        std::make_shared<const MethodResult>(StringValue::Create("lost"), NotFound(), false), false,
        "{\"jsonrpc\":\"2.0\",\"id\":\"req-1\",\"result\":{\"error\":{\"ERROR\":"
        "{\"com.korvel.cadu.std.errors.not_found\":{\"messages\":[]}}}}}",
        "{\"jsonrpc\":\"2.0\",\"id\":\"req-1\",\"result\":{\"error\":{\"messages\":[]}}}"},
       {"error result", MethodResult::MakeError(NotFound()), true,
        "{\"jsonrpc\":\"2.0\",\"id\":\"req-1\",\"result\":{\"error\":{\"ERROR\":"
        "{\"com.korvel.cadu.std.errors.not_found\":{\"messages\":[]}}}}}",
        "{\"jsonrpc\":\"2.0\",\"id\":\"req-1\",\"result\":{\"error\":{\"messages\":[]}}}"},
       {"end of a stream", MethodResult::MakeEmpty(), true,
        "{\"jsonrpc\":\"2.0\",\"id\":\"req-1\",\"result\":{}}",
        "{\"jsonrpc\":\"2.0\",\"id\":\"req-1\",\"result\":{}}"},
       {"streamed output not yet complete", MethodResult::MakeOutput(IntegerValue::Create(5)), true,
        "{\"jsonrpc\":\"2.0\",\"id\":\"req-1\",\"result\":{\"output\":5}}",
        "{\"jsonrpc\":\"2.0\",\"id\":\"req-1\",\"result\":{\"output\":5}}"},
   };
   Writers writers;
   for (const auto &c : cases) {
      // The streamed text of c.what names the failing case in the test output.
      EXPECT_EQ(c.standard, Result(writers.standard, &id, c.result, c.stream)) << c.what;
      EXPECT_EQ(c.direct, Result(writers.direct, &id, c.result, c.stream)) << c.what;
   }
}

TEST(ResponseSerializer, AbsentRequestIdIsWrittenAsNull)
{
   Writers writers;
   auto result = MethodResult::MakeOutput(BooleanValue::Create(true));
   // A null id pointer prints "id":null, never an empty string.
   EXPECT_EQ("{\"jsonrpc\":\"2.0\",\"id\":null,\"result\":{\"output\":true}}",
             Result(writers.standard, nullptr, result, false));
   EXPECT_EQ("{\"jsonrpc\":\"2.0\",\"id\":null,\"result\":{\"output\":true}}",
             Result(writers.direct, nullptr, result, false));
}

TEST(ResponseSerializer, ProgressReports)
{
   // The id holds a double quote, so the expected texts carry it escaped as \" inside the id
   // string.
   const std::string id = "p\"1";
   const struct {
      const std::string *id;
      // Progress values are given as min, max and current, matching the key order in the expected
      // texts; the second case uses negative values and the largest and smallest 32-bit values.
      Progress progress;
      const char *standard;
      const char *direct;
   } cases[] = {
       {nullptr,
        {0, 100, 42},
        "{\"jsonrpc\":\"2.0\",\"id\":null,\"result\":{\"progress\":{\"STRUCTURE\":"
        "{\"com.korvel.cadu.std.progress\":{\"min\":0,\"max\":100,\"current\":42}}}}}",
        "{\"jsonrpc\":\"2.0\",\"id\":null,\"result\":{\"progress\":"
        "{\"min\":0,\"max\":100,\"current\":42}}}"},
       {&id,
        {-5, 2147483647, -2147483648},
        "{\"jsonrpc\":\"2.0\",\"id\":\"p\\\"1\",\"result\":{\"progress\":{\"STRUCTURE\":"
        "{\"com.korvel.cadu.std.progress\":{\"min\":-5,\"max\":2147483647,\"current\":-2147483648}}"
        "}}}",
        "{\"jsonrpc\":\"2.0\",\"id\":\"p\\\"1\",\"result\":{\"progress\":"
        "{\"min\":-5,\"max\":2147483647,\"current\":-2147483648}}}"},
   };
   Writers writers;
   for (const auto &c : cases) {
      // Each case writes into its own pair of buffers, so text from an earlier case cannot leak
      // into the comparison.
      std::stringbuf standard, direct;
      ORange standardOut(standard), directOut(direct);
      EXPECT_TRUE(writers.standard.SerializeProgress(c.id, c.progress, standardOut));
      EXPECT_TRUE(writers.direct.SerializeProgress(c.id, c.progress, directOut));
      EXPECT_EQ(c.standard, standard.str());
      EXPECT_EQ(c.direct, direct.str());
   }
}

TEST(ResponseSerializer, ProtocolErrorsCarryOnlyCodeMessageAndTheRequestId)
{
   const std::string id = "abc";
   // Messages passed to MakeProtocolError never reach the written text: cases with and without
   // them print only code and message.
   MessageList messages{MakeJsonMessage("cadu.protocol.json.incomplete.request")};
   const struct {
      std::shared_ptr<const ErrorValue> error;
      const char *text;
   } cases[] = {
       {MakeProtocolError(ParseError, {}, nullptr),
        "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32700,\"message\":\"Parse "
        "error.\"}}"},
       {MakeProtocolError(InvalidRequest, messages, nullptr),
        "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32600,\"message\":"
        "\"Invalid Request.\"}}"},
       {MakeProtocolError(MethodNotFound, messages, &id),
        "{\"jsonrpc\":\"2.0\",\"id\":\"abc\",\"error\":{\"code\":-32601,\"message\":"
        "\"Method not found.\"}}"},
       {MakeProtocolError(MismatchingOperation, {}, &id),
        "{\"jsonrpc\":\"2.0\",\"id\":\"abc\",\"error\":{\"code\":-31001,\"message\":"
        "\"Mismatching operation identifier in HTTP header and payload.\"}}"},
   };
   Writers writers;
   for (const auto &c : cases) {
      // Both writers are driven through the base interface and checked against one expected text,
      // since a protocol error has a single form.
      for (ApiResponseSerializer *serializer :
           {static_cast<ApiResponseSerializer *>(&writers.standard),
            static_cast<ApiResponseSerializer *>(&writers.direct)}) {
         std::stringbuf buffer;
         ORange out(buffer);
         EXPECT_TRUE(serializer->SerializeResponse(c.error, out));
         EXPECT_EQ(c.text, buffer.str());
      }
   }
}
