// A request's way from its decoded head to the provider, and the pieces of
// its answer that the handler decides.
#include "transport/http/AsyncTransactionProtocolHandler.h"

#include <sstream>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "provider/StandardErrors.h"
#include "transport/http/tests/TestHeaders.h"

using namespace Cadu;
using namespace Cadu::Transport::Http;
using Cadu::Transport::Http::Testing::TestHeaders;

namespace
{

// The stream only supplies the executor of the test's io_context, so whatever the handler posts
// runs when the test runs that context.
struct FakeStream {
   boost::asio::io_context::executor_type get_executor() { return context->get_executor(); }
   boost::asio::io_context *context;
};

// Gives the handler its stream and the request header range held by TestHeaders.
struct FakeTransaction {
   std::shared_ptr<FakeStream> GetStream() { return stream; }
   std::shared_ptr<Transport::HeaderRange> GetHeaders() { return headers.range; }

   std::shared_ptr<FakeStream> stream;
   TestHeaders headers;
};

struct FakeSteps;
using Handler = AsyncTransactionProtocolHandler<FakeTransaction, FakeSteps>;
using Wrapper = Handler::ResponseWrapper<EmptyOutStrm>;

// What the request and response sides of the transport were asked to do.
struct StepLog {
   std::string body; // what the body reader "reads"
   // Counts OnRequestHead calls: Run expects 0 while Handle is still running and 1 after the
   // context has run.
   int heads = 0;
   // The negotiated spec is kept so tests can check that the result wrapper carries this same
   // object.
   std::shared_ptr<RequestSpecExtractor> requestSpec;
   std::vector<std::shared_ptr<const Data::ErrorValue>> deserializerErrors;
   // One entry per SendResult call, matched by index with results.
   std::vector<Wrapper> wrappers;
   std::vector<std::shared_ptr<const Core::MethodResult>> results;
};
// Global because FakeSteps has only static functions and no instance to hold state; SetUp clears
// it before each test.
StepLog steps;

struct FakeSteps {
   // Stands in for reading the request. It extracts the spec from the transaction's headers,
   // writes the canned body into the handler's body buffer, and passes on to the real
   // DeserializeBody, so the rest of the path is the handler's own.
   static void OnRequestHead(const std::shared_ptr<Handler> &handler,
                             Handler::RequestReceivedCb received, Handler::CompletionCb completion)
   {
      ++steps.heads;
      steps.requestSpec = RequestSpecExtractor::Extract(*handler->transaction->GetHeaders());
      std::ostream(handler->bodyBuffer.get()) << steps.body;
      handler->DeserializeBody(received, std::move(completion), steps.requestSpec);
   }
   // Only records the error: no reply is written and the completion callback is dropped without
   // being called.
   static void SendDeserializerError(const std::shared_ptr<Handler> &,
                                     const std::shared_ptr<RequestSpecExtractor> &,
                                     const std::shared_ptr<const Data::ErrorValue> &error,
                                     Handler::CompletionCb)
   {
      steps.deserializerErrors.push_back(error);
   }
   // Records what would be serialized; the next-result function is dropped, so no further result
   // is asked for.
   static void SendResult(const Wrapper &wrapper,
                          const std::shared_ptr<const Core::MethodResult> &result,
                          Core::AsyncApiNextResultFn &&)
   {
      steps.wrappers.push_back(wrapper);
      steps.results.push_back(result);
   }
};

// Records every call and answers with its own input as the output, after first sending a
// progress-only report that has no result.
struct FakeProvider : Core::AsyncApiProvider {
   std::string GetName() const override { return "fake"; }
   void Invoke(const std::shared_ptr<const Core::MethodIdentifier> &method,
               const Data::DataValuePtr &input,
               const std::shared_ptr<Core::AsyncActivation> &activation,
               const Core::AsyncApiResultFn &resultFn) override
   {
      methods.push_back(method->GetFullName());
      inputs.push_back(input);
      activations.push_back(activation);
      // A progress report is not answered; the result is.
      resultFn(nullptr, Progress{0, 2, 1}, nullptr);
      // The wrapper count of 1 checked in the first test shows that only this report, the one with
      // a result, went on to SendResult.
      resultFn(Core::MethodResult::MakeOutput(input), Progress{0, 1, 1}, nullptr);
   }
   std::vector<std::string> methods;
   std::vector<Data::DataValuePtr> inputs;
   std::vector<std::shared_ptr<Core::AsyncActivation>> activations;
};

// A JSON-RPC invoke with id r7 whose params name service svc, operation op and input 5; the
// provider is expected to see it as method svc.op.
const std::string callBody = "{\"id\":\"r7\",\"jsonrpc\":\"2.0\",\"method\":\"invoke\",\"params\":"
                             "{\"ctx\":{\"appCtx\":{}},\"input\":5,"
                             "\"operationId\":\"op\",\"serviceId\":\"svc\"}}";

class ProtocolHandlerTest : public ::testing::Test
{
protected:
   void SetUp() override { steps = StepLog(); }

   // Runs one request through a new handler; gives the number of
   // request-received notices.
   int Run(const std::vector<std::pair<std::string, std::string>> &headers, const std::string &body,
           ProtocolHandlerSpec spec)
   {
      steps.body = body;
      auto transaction = std::make_shared<FakeTransaction>(FakeTransaction{
          std::make_shared<FakeStream>(FakeStream{&context}), TestHeaders(headers)});
      // Each run builds a fresh handler over a fresh transaction that holds the given headers.
      auto handler = std::make_shared<Handler>(transaction, std::move(spec));
      int received = 0;
      // Handle only queues the work; the head step runs later on the context, which the next check
      // confirms.
      handler->Handle([&received] { ++received; },
                      [](const std::shared_ptr<const Data::ErrorValue> &) {});
      EXPECT_EQ(0, steps.heads) << "the request ran inside Handle";
      // The test drops its own reference before running the context, so the handler has to keep
      // itself alive through the work it posted.
      handler.reset();
      context.run();
      // restart lets the same context run again in a later call of Run within the same test.
      context.restart();
      EXPECT_EQ(1, steps.heads);
      return received;
   }

   boost::asio::io_context context;
};

TEST_F(ProtocolHandlerTest, ADecodedCallReachesTheProviderWithItsActivation)
{
   auto provider = std::make_shared<FakeProvider>();
   ProtocolHandlerSpec spec;
   spec.provider = provider;
   auto localizer = std::make_shared<L10n::Localizer>();
   spec.localizer = localizer;

   EXPECT_EQ(1, Run({{"content-type", "application/json"},
                     {"accept", "application/vnd.korvel.cadu.cleanjson"}},
                    callBody, spec));

   ASSERT_EQ(1u, provider->methods.size());
   EXPECT_EQ("svc.op", provider->methods[0]);
   EXPECT_EQ("5", provider->inputs[0]->ToString());
   // The activation carries the call context, the JSON-RPC id as the request_id property, the
   // spec's localizer and a locale spec.
   const auto &activation = *provider->activations[0];
   ASSERT_TRUE(activation.context);
   EXPECT_EQ("r7", activation.properties.at("request_id"));
   EXPECT_EQ(localizer, activation.localizer);
   ASSERT_TRUE(activation.localeSpec);
   // No locale headers: the default settings.
   EXPECT_EQ(L10n::LocaleSpec().languages, activation.localeSpec->languages);
   EXPECT_EQ(L10n::LocaleSpec().timeZone, activation.localeSpec->timeZone);

   // Exactly one wrapper shows that the progress-only report never reached SendResult.
   ASSERT_EQ(1u, steps.wrappers.size()) << "the progress report was answered";
   EXPECT_EQ("r7", steps.wrappers[0].requestId);
   EXPECT_EQ(steps.requestSpec, steps.wrappers[0].requestSpec);
   EXPECT_EQ(CleanJson, steps.wrappers[0].requestSpec->responseType);
   // With EmptyOutStrm the wrapper holds no out stream.
   EXPECT_FALSE(steps.wrappers[0].outStream);
   EXPECT_EQ(provider->inputs[0], steps.results[0]->output);
   EXPECT_TRUE(steps.deserializerErrors.empty());
}

// The headers name operation other while the body names op, so deserialization fails with
// invalid_request before the provider is called.
TEST_F(ProtocolHandlerTest, HeadersThatContradictTheBodyNeverReachTheProvider)
{
   auto provider = std::make_shared<FakeProvider>();
   ProtocolHandlerSpec spec;
   spec.provider = provider;
   EXPECT_EQ(1, Run({{"cadu-operation", "other"},
                     {"cadu-service", "svc"},
                     {"content-type", "application/json"}},
                    callBody, spec));
   EXPECT_TRUE(provider->methods.empty());
   EXPECT_TRUE(steps.wrappers.empty());
   ASSERT_EQ(1u, steps.deserializerErrors.size());
   ASSERT_TRUE(steps.deserializerErrors[0]);
   EXPECT_EQ("invalid_request", steps.deserializerErrors[0]->GetName());
}

TEST_F(ProtocolHandlerTest, ABodyThatIsNotJsonGetsTheDeserializerErrorReply)
{
   auto provider = std::make_shared<FakeProvider>();
   ProtocolHandlerSpec spec;
   spec.provider = provider;
   EXPECT_EQ(1, Run({{"content-type", "application/json"}}, "not json", spec));
   EXPECT_TRUE(provider->methods.empty());
   ASSERT_EQ(1u, steps.deserializerErrors.size());
   EXPECT_EQ("invalid_request", steps.deserializerErrors[0]->GetName());
}

// A default spec has no provider; the call is still answered, with a result whose error is the
// standard internal server error.
TEST_F(ProtocolHandlerTest, WithoutAProviderTheCallIsAnsweredWithInternalServerError)
{
   EXPECT_EQ(1, Run({{"content-type", "application/json"}}, callBody, ProtocolHandlerSpec()));
   ASSERT_EQ(1u, steps.results.size());
   ASSERT_TRUE(steps.results[0]->error);
   EXPECT_EQ(Provider::InternalServerError, steps.results[0]->error->GetName());
}

// Walks a range from Reset to its end as "name: value" lines, so a whole header list can be
// compared as one string.
std::string Walk(Transport::HeaderRange &range)
{
   std::string text;
   for (range.Reset(); !range.AtEnd(); range.Next()) {
      text +=
          std::string(range.Current().Name()) + ": " + std::string(range.Current().Value()) + "\n";
   }
   return text;
}

// The default errToHeaders always gives status 200 OK and the content type of the media type.
// Connection is Keep-Alive or close depending on keepAlive. When there is an error, a cadu-error
// header with the error's name comes last.
TEST(ProtocolHandlerSpecTest, DefaultHeadersOfAnAnswer)
{
   struct {
      bool error;
      MediaType type;
      bool keepAlive;
      const char *headers;
   } cases[] = {
       {false, Json, true,
        ":status: 200\n:reason: OK\nContent-Type: application/json\nConnection: Keep-Alive\n"},
       {false, StreamJson, false,
        ":status: 200\n:reason: OK\nContent-Type: application/vnd.korvel.cadu.stream.json\n"
        "Connection: close\n"},
       {true, CleanJson, true,
        ":status: 200\n:reason: OK\nContent-Type: application/vnd.korvel.cadu.cleanjson\n"
        "Connection: Keep-Alive\ncadu-error: com.korvel.cadu.std.errors.not_found\n"},
   };
   for (const auto &c : cases) {
      auto error =
          c.error ? Data::ErrorValue::Create("com.korvel.cadu.std.errors.not_found") : nullptr;
      auto range = ProtocolHandlerSpec().errToHeaders(error, {c.type, c.keepAlive});
      // The range alone keeps the error's name alive.
      error.reset();
      EXPECT_EQ(c.headers, Walk(*range));
   }
}

// Default spec: no provider, a localizer, no logger, and a body limit of 2500000 bytes.
// DescribeExtractors reports either that no extractors are set or how many there are.
TEST(ProtocolHandlerSpecTest, DefaultsAndTheDescriptionOfExtractors)
{
   ProtocolHandlerSpec spec;
   EXPECT_FALSE(spec.provider);
   EXPECT_TRUE(spec.localizer);
   EXPECT_FALSE(spec.logger);
   EXPECT_EQ(2500000u, spec.httpBodySizeLimitInBytes);
   EXPECT_EQ("ProtocolHandlerSpec::extractors not set", DescribeExtractors(spec));
   spec.extractors.resize(2);
   EXPECT_EQ("ProtocolHandlerSpec::extractors count:2", DescribeExtractors(spec));
}

// SerializeAnswer on an empty result names internal_server_error unless the answer is streamed;
// either way the request id appears. MakeAnswerHeaders with keepAlive false and no error writes
// Connection: close.
TEST(ProtocolHandlerSpecTest, ACompleteResultWithoutErrorIsAnInternalErrorUnlessStreamed)
{
   for (bool stream : {false, true}) {
      RequestSpecExtractor requestSpec;
      requestSpec.serializer = MakeResponseSerializer(Json);
      requestSpec.stream = stream;
      std::stringbuf text;
      ASSERT_TRUE(SerializeAnswer(requestSpec, "r1", Core::MethodResult::MakeEmpty(), text));
      EXPECT_EQ(!stream, text.str().find("internal_server_error") != std::string::npos)
          << text.str();
      EXPECT_NE(std::string::npos, text.str().find("r1")) << text.str();
   }
   RequestSpecExtractor requestSpec;
   requestSpec.serializer = MakeResponseSerializer(Json);
   requestSpec.keepAlive = false;
   auto range = MakeAnswerHeaders(ProtocolHandlerSpec(), requestSpec, nullptr);
   EXPECT_NE(std::string::npos, Walk(*range).find("Connection: close\n"));
}

} // namespace
