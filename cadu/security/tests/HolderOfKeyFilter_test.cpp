// The holder-of-key request-signature filter over calls signed here, as a
// caller signs them, with the real verifier and a clock of the test's own.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/conversion.hpp>

#include "RecordingLogger.h"
#include "core/RequestId.h"
#include "security/AsyncSamlVerifierFilter.h"
#include "security/CryptoVerifier.h"
#include "security/tests/TestKeys.h"
#include "util/DateTime.h"

namespace
{

using namespace Cadu;
using namespace Cadu::Security::Filters;
using namespace SecurityTest;

// The only scheme id that makes the filter check a call. Other ids, including this one with a
// trailing blank, pass through.
const char Scheme[] = "com.korvel.cadu.std.security.saml_hok_token";
// The one token the fixture's extractor maps to a key, the RSA key's public text. Any other token
// gives an empty key.
const char Token[] = "<saml:Assertion>holder</saml:Assertion>";
// Now is what the filter's clock returns. Tolerance, in seconds as At counts them, is the slack
// allowed around Now for created and expires.
const int64_t Now = 1700000000;
const int64_t Tolerance = 600;

// Gives the text form of Now plus offset seconds, as a caller writes created and expires. At(-10)
// is ten seconds before the filter's clock.
std::string At(int64_t offset)
{
   DateTime time;
   DateTime::SetTime(boost::posix_time::from_time_t(Now + offset), time);
   return time.GetText();
}

const KeyPtr &OtherKey()
{
   // A second RSA key, made once and kept for the whole run. Signatures made with it do not match
   // the key the extractor gives.
   static const KeyPtr key = Generate("RSA");
   return key;
}

// Kind 1 is paired with text and kind 2 with a field map, as in the context-copy tests.
Core::SecurityContextValue Text(const std::string &text)
{
   Core::SecurityContextValue value;
   value.kind = 1;
   value.text = text;
   return value;
}

Core::SecurityContextValue Fields(std::map<std::string, std::string> fields)
{
   Core::SecurityContextValue value;
   value.kind = 2;
   value.fields = std::move(fields);
   return value;
}

// What a caller sends, and how it signed it.
struct Call {
   // The defaults give a call the filter accepts: created 10 seconds before Now and expires 300
   // seconds after, both inside the tolerance. The call is signed RS256 with the RSA key whose
   // public text the extractor hands out.
   std::string requestId = "r1";
   std::string input = "start me";
   std::string created = At(-10);
   std::string expires = At(300);
   std::string algorithm = "RS256";
   std::string token = Token;
   const KeyPtr *signer = &RsaKey();
   const EVP_MD *digest = EVP_sha256();
};

// The request text a caller signs: the JSON-RPC request in the serializer's
// canonical layout, with the "signature" entry left out.
std::string SignedText(const Call &call)
{
   // Keys appear in sorted order at each level. Values are spliced in without escaping, so test
   // values must hold no quote or backslash. The request id, the input, opId and every security
   // entry but the signature are part of the text, which is why changing any of them after signing
   // gives a mismatch.
   return "{\"id\":\"" + call.requestId +
          "\",\"jsonrpc\":\"2.0\",\"method\":\"invoke\",\"params\":{\"ctx\":{\"appCtx\":{\"opId\":"
          "\"op-7\"},\"securityCtx\":{\"schemeId\":\"" +
          Scheme + "\",\"signatureAlgorithm\":\"" + call.algorithm +
          "\",\"timestamp\":{\"created\":\"" + call.created + "\",\"expires\":\"" + call.expires +
          "\"}}},\"input\":\"" + call.input + "\",\"operationId\":\"op\",\"serviceId\":\"svc\"}}";
}

// The provider behind the filter. It counts calls, keeps the input and activation it got, and
// answers at once with an empty final result.
class Recorder : public Core::AsyncApiProvider
{
public:
   std::string GetName() const override { return "Recorder"; }
   void Invoke(const std::shared_ptr<const Core::MethodIdentifier> &methodIdentifier,
               const Data::DataValuePtr &input,
               const std::shared_ptr<Core::AsyncActivation> &activation,
               const Core::AsyncApiResultFn &resultFn) override
   {
      ++calls;
      this->input = input;
      this->activation = activation;
      resultFn(Core::MethodResult::MakeEmpty(), FinalProgress, nullptr);
   }

   int calls = 0;
   Data::DataValuePtr input;
   std::shared_ptr<Core::AsyncActivation> activation;
};

class HolderOfKeyFilterTest : public testing::Test
{
protected:
   HolderOfKeyFilterTest()
   {
      // The extractions counter counts every lookup, so a test can show that calls of other
      // schemes never reach the extractor.
      extractor = [this](const std::string &token) {
         ++extractions;
         return token == Token ? PublicKeyText(RsaKey()) : std::string();
      };
   }

   // Builds the context a caller sends: opId, the scheme, the algorithm name, the timestamp
   // fields, and a signature entry holding the token and the Base64 signature over
   // SignedText(call). The signature is fixed here, so anything a test changes on the activation
   // afterwards is sent but was not signed.
   std::shared_ptr<Core::AsyncActivation> Activation(const Call &call)
   {
      auto context = std::make_shared<Core::ExecutionContext>();
      context->applicationContext["opId"] = {"op-7", boost::none};
      auto &security = context->securityContext;
      security["schemeId"].AssignString(Scheme);
      security["signatureAlgorithm"].AssignString(call.algorithm);
      security["timestamp"].primary =
          Fields({{"created", call.created}, {"expires", call.expires}});
      security["signature"].primary =
          Fields({{"samlToken", call.token},
                  {"value", Sign(*call.signer, call.digest, SignedText(call))}});
      auto activation = std::make_shared<Core::AsyncActivation>(context);
      // The request id goes into the properties. SignedText puts the same id into the signed text.
      Core::SetRequestId(activation->properties, call.requestId);
      return activation;
   }

   // Sends the call through a filter in front of the recorder; the result the
   // caller got is kept in result.
   void Invoke(const std::shared_ptr<Core::AsyncActivation> &activation,
               const std::string &input = Call().input,
               const std::shared_ptr<Log::Logger> &log = nullptr)
   {
      // Builds a new filter per call, with the real verifier factory, the fixture's extractor, the
      // given logger or else the fixture's, and a clock fixed at Now. A null logger falls back to
      // the fixture's logger, so a test that needs no logger builds its own filter.
      auto filter = createAsyncSamlVerifierFilter(
          next, std::make_shared<Security::Openssl::Dsig::CryptoVerifierFactory>(), extractor,
          log ? log : logger, Tolerance, [] { return Now; });
      EXPECT_EQ("AsyncSamlVerifierFilter", filter->GetName());
      filter->Invoke(method, Data::StringValue::Create(input), activation,
                     [this](const std::shared_ptr<const Core::MethodResult> &r, const Progress &p,
                            Core::AsyncApiNextResultFn &&) {
                        ++results;
                        result = r;
                        progress = p;
                     });
   }

   // Checks the refusal every rejected call gets. Next is never called, and exactly one completed
   // result arrives. It carries no output and an unauthenticated error with the single
   // "Authentication required" message.
   void ExpectAuthenticationRequired()
   {
      EXPECT_EQ(0, next->calls);
      ASSERT_EQ(1, results);
      ASSERT_TRUE(result && result->error);
      EXPECT_TRUE(result->completion);
      EXPECT_FALSE(result->output);
      EXPECT_TRUE(progress.IsComplete());
      EXPECT_EQ("com.korvel.cadu.std.errors.unauthenticated", result->error->GetName());
      auto messages = result->error->GetMessages();
      ASSERT_TRUE(messages);
      ASSERT_EQ(1u, messages->size());
      auto message = Data::CastToStructValue(messages->front());
      ASSERT_TRUE(message);
      EXPECT_EQ("cadu.security.authentication.required",
                Data::CastToStringValue(message->GetFields().at("id"))->GetValue());
      EXPECT_EQ("Authentication required",
                Data::CastToStringValue(message->GetFields().at("default_message"))->GetValue());
   }

   std::shared_ptr<const Core::MethodIdentifier> method =
       Core::MethodIdentifier::Create(Core::InterfaceIdentifier::Create("svc"), "op");
   std::shared_ptr<Recorder> next = std::make_shared<Recorder>();
   std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
   KeyExtractor extractor;
   int extractions = 0;
   int results = 0;
   std::shared_ptr<const Core::MethodResult> result;
   Progress progress;
};

// Accepted calls reach next with the same activation and nothing logged. The signature entry is
// removed from the security context, and the token, its algorithm and the scheme are added to the
// properties. The expected algorithm property is "RS256" in every case, whatever name the call
// used.
TEST_F(HolderOfKeyFilterTest, ASignedCallReachesNextWithTheTokenInTheProperties)
{
   struct Case {
      const char *name;
      std::function<void(Call &)> change;
   } cases[] = {
       {"RS256", [](Call &) {}},
       {"RS384", [](Call &c) { c.algorithm = "RS384", c.digest = EVP_sha384(); }},
       {"RS512", [](Call &c) { c.algorithm = "RS512", c.digest = EVP_sha512(); }},
       // The name selects the digest only; the key decides the scheme.
       {"ES384 over an RSA key", [](Call &c) { c.algorithm = "ES384", c.digest = EVP_sha384(); }},
       {"created at the tolerance ahead",
        [](Call &c) {
           // A created time exactly Tolerance ahead, and in the next case an expires time exactly
           // Tolerance behind, are still accepted, so both bounds are inclusive.
           c.created = At(Tolerance);
           c.expires = At(Tolerance + 60);
        }},
       {"expired at the tolerance behind",
        [](Call &c) {
           c.created = At(-Tolerance - 60);
           c.expires = At(-Tolerance);
        }},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      // The fixture members are shared by all cases, so the recorder, the logger and the result
      // count start fresh for each one.
      next = std::make_shared<Recorder>();
      logger = std::make_shared<RecordingLogger>();
      results = 0;
      Call call;
      c.change(call);
      auto activation = Activation(call);
      Invoke(activation);

      ASSERT_EQ(1, next->calls);
      EXPECT_EQ(activation, next->activation);
      EXPECT_EQ(1, results);
      EXPECT_FALSE(result->error);
      EXPECT_TRUE(logger->lines.empty());
      const std::map<std::string, std::string> properties = {{"request_id", "r1"},
                                                             {"samlHokToken", Token},
                                                             {"samlHokTokenAlgorithm", "RS256"},
                                                             {"schemeId", Scheme}};
      // The properties hold exactly these four entries, so nothing else was added.
      EXPECT_EQ(properties, activation->properties);
      const auto &security = activation->context->securityContext;
      EXPECT_EQ(0u, security.count("signature"));
      EXPECT_EQ(call.algorithm, security.at("signatureAlgorithm").primary.text);
      EXPECT_EQ(Scheme, security.at("schemeId").primary.text);
      EXPECT_EQ(call.created, security.at("timestamp").primary.fields.at("created"));
   }
}

// Each case either changes what was signed (signedCall) or changes the activation after signing
// (sent), and names how its log line starts. Missing entries, a malformed timestamp, a bad
// signature entry, and an algorithm or key that cannot give a verifier each have their own log
// text. A signature made with another key, a signature that is not Base64, and any change after
// signing all log "Signature mismatch". A call without a request id is refused with nothing
// logged.
TEST_F(HolderOfKeyFilterTest, RefusedCallsAreAnsweredUnauthenticatedAndNeverReachNext)
{
   auto security = [](Core::AsyncActivation & a) -> auto &
   {
      return a.context->securityContext;
   };
   const std::string key = PublicKeyText(RsaKey());
   // The created time must lie strictly before expires. Created must be no later than Now plus
   // Tolerance, and expires no earlier than Now minus Tolerance. One second beyond either bound is
   // refused.
   struct Case {
      const char *name;
      std::function<void(Call &)> signedCall;            // what the caller signed
      std::function<void(Core::AsyncActivation &)> sent; // what it sent besides
      std::string log;                                   // "" when nothing is logged
   } cases[] = {
       {"no request id", nullptr, [&](Core::AsyncActivation &a) { a.properties.clear(); }, ""},
       {"no signature", nullptr, [&](Core::AsyncActivation &a) { security(a).erase("signature"); },
        "Invalid security context. RequestId: "},
       {"no timestamp", nullptr, [&](Core::AsyncActivation &a) { security(a).erase("timestamp"); },
        "Invalid security context. RequestId: "},
       {"no algorithm", nullptr,
        [&](Core::AsyncActivation &a) { security(a).erase("signatureAlgorithm"); },
        "Invalid security context. RequestId: "},
       {"timestamp as a string", nullptr,
        [&](Core::AsyncActivation &a) { security(a)["timestamp"].AssignString(At(0)); },
        "Invalid timestamp. RequestId: "},
       {"timestamp without created", nullptr,
        [&](Core::AsyncActivation &a) { security(a)["timestamp"].primary.fields.erase("created"); },
        "Invalid timestamp. RequestId: "},
       {"expires not a date", [](Call &c) { c.expires = "tomorrow"; }, nullptr,
        "Invalid timestamp. RequestId: "},
       {"created equal to expires", [](Call &c) { c.created = c.expires = At(0); }, nullptr,
        "Invalid timestamp. RequestId: "},
       {"created after expires", [](Call &c) { c.created = At(20), c.expires = At(10); }, nullptr,
        "Invalid timestamp. RequestId: "},
       {"created beyond the tolerance ahead",
        [](Call &c) { c.created = At(Tolerance + 1), c.expires = At(Tolerance + 60); }, nullptr,
        "Invalid timestamp. RequestId: "},
       {"expired beyond the tolerance behind",
        [](Call &c) { c.created = At(-Tolerance - 60), c.expires = At(-Tolerance - 1); }, nullptr,
        "Invalid timestamp. RequestId: "},
       // The order is that of the texts: "." sorts before "Z".
       {"the same second written with and without a fraction",
        [](Call &c) { c.created = "2023-11-14T22:13:20Z", c.expires = "2023-11-14T22:13:20.500Z"; },
        nullptr, "Invalid timestamp. RequestId: "},
       {"signature as a string", nullptr,
        [&](Core::AsyncActivation &a) { security(a)["signature"].AssignString("AAAA"); },
        "Invalid Signature entry. RequestId: "},
       {"signature without its value", nullptr,
        [&](Core::AsyncActivation &a) { security(a)["signature"].primary.fields.erase("value"); },
        "Invalid Signature entry. RequestId: "},
       {"signature without its token", nullptr,
        [&](Core::AsyncActivation &a) {
           security(a)["signature"].primary.fields.erase("samlToken");
        },
        "Invalid Signature entry. RequestId: "},
       {"algorithm of another case", [](Call &c) { c.algorithm = "rs256"; }, nullptr,
        "Invalid algorithm/key. Algorithm: [rs256] Key: [" + key + "]. RequestId: "},
       // The caller chose the name: it cannot start a line of its own.
       {"algorithm with a line break", [](Call &c) { c.algorithm = "RS256\nforged"; }, nullptr,
        "Invalid algorithm/key. Algorithm: [RS256\\x0aforged] Key: [" + key + "]. RequestId: "},
       {"unknown algorithm", [](Call &c) { c.algorithm = "HS256"; }, nullptr,
        "Invalid algorithm/key. Algorithm: [HS256] Key: [" + key + "]. RequestId: "},
       {"token without a key", [](Call &c) { c.token = "<not trusted/>"; }, nullptr,
        "Invalid algorithm/key. Algorithm: [RS256] Key: []. RequestId: "},
       {"signed with another key", [](Call &c) { c.signer = &OtherKey(); }, nullptr,
        "Signature mismatch. RequestId: "},
       {"signed with another digest", [](Call &c) { c.digest = EVP_sha512(); }, nullptr,
        "Signature mismatch. RequestId: "},
       {"signature not Base64", nullptr,
        [&](Core::AsyncActivation &a) {
           // A value the decoder rejects is logged as a mismatch, not as a bad signature entry.
           // The entry has the right shape, and only the check fails.
           security(a)["signature"].primary.fields["value"] = "not base64!";
        },
        "Signature mismatch. RequestId: "},
       {"application entry changed after signing", nullptr,
        [&](Core::AsyncActivation &a) { a.context->applicationContext["opId"].primary = "op-8"; },
        "Signature mismatch. RequestId: "},
       {"security entry added after signing", nullptr,
        [&](Core::AsyncActivation &a) { security(a)["extra"].AssignString("1"); },
        "Signature mismatch. RequestId: "},
       {"timestamp changed after signing", nullptr,
        [&](Core::AsyncActivation &a) {
           // Being one second later than signed is enough, since the timestamp is part of the
           // signed text.
           security(a)["timestamp"].primary.fields["expires"] = At(301);
        },
        "Signature mismatch. RequestId: "},
       {"another request id", nullptr,
        [&](Core::AsyncActivation &a) { a.properties["request_id"] = "r2"; },
        "Signature mismatch. RequestId: "},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      logger = std::make_shared<RecordingLogger>();
      results = 0;
      Call call;
      if (c.signedCall) {
         c.signedCall(call);
      }
      auto activation = Activation(call);
      if (c.sent) {
         c.sent(*activation);
      }
      // The id is read after sent has run, so the expected log line carries the id the filter
      // sees, such as "r2", or nothing when the id was removed.
      std::string requestId;
      Core::GetRequestId(activation->properties, requestId);
      Invoke(activation);

      ExpectAuthenticationRequired();
      EXPECT_EQ(0u, activation->properties.count("samlHokToken"));
      if (c.log.empty()) {
         EXPECT_TRUE(logger->lines.empty());
         continue;
      }
      ASSERT_FALSE(logger->lines.empty());
      // The first line holds the filter's name in brackets, the case's text, the request id, and
      // the method as service.operation, at Error severity.
      EXPECT_EQ("[AsyncSamlVerifierFilter] " + c.log + requestId + " Method:svc.op",
                logger->lines.front());
      EXPECT_EQ(Log::Error, logger->severities.front());
   }
}

// The call is signed over "start me" but sent with "stop me". The second line, at Debug, is the
// text the filter rebuilt from what it got, so it equals the signed text with the new input.
TEST_F(HolderOfKeyFilterTest, AMismatchLogsTheTextItCheckedAtTheLowestSeverity)
{
   Call call;
   auto activation = Activation(call);
   Invoke(activation, "stop me");

   ExpectAuthenticationRequired();
   Call changed = call;
   changed.input = "stop me";
   ASSERT_EQ(2u, logger->lines.size());
   EXPECT_EQ((std::vector<int>{Log::Error, Log::Debug}), logger->severities);
   EXPECT_EQ("[AsyncSamlVerifierFilter] Cannonical Message: " + SignedText(changed),
             logger->lines[1]);
}

// Entries that exist only as an override, with no body value, are left out of the rebuilt text, so
// the call still verifies as signed.
TEST_F(HolderOfKeyFilterTest, EntriesOnlyAHeaderCreatedAreNotPartOfTheSignedText)
{
   Call call;
   auto activation = Activation(call);
   activation->context->securityContext["fromHeader"].override = Text("header");
   activation->context->applicationContext["alsoFromHeader"] = {"", std::string("header")};
   Invoke(activation);

   EXPECT_EQ(1, next->calls);
   // Exactly one result arrives, and it carries no error.
   EXPECT_EQ(0, results - 1);
   EXPECT_FALSE(result->error);
}

// Some calls go to next unchanged: those without a context, without a security context, or with
// another scheme id, including the right one with a trailing blank. No properties are set on them,
// their entries stay as they were, the extractor is never asked and nothing is logged.
TEST_F(HolderOfKeyFilterTest, CallsOfOtherSchemesPassUntouched)
{
   struct Case {
      const char *name;
      std::shared_ptr<Core::ExecutionContext> context;
   } cases[] = {
       {"no context", nullptr},
       {"no security context", std::make_shared<Core::ExecutionContext>()},
       {"user/password", std::make_shared<Core::ExecutionContext>()},
       {"holder-of-key scheme with a trailing blank", std::make_shared<Core::ExecutionContext>()},
   };
   cases[2].context->securityContext["schemeId"].AssignString(
       "com.korvel.cadu.std.security.user_pass");
   cases[2].context->securityContext["signature"].AssignString("kept");
   cases[3].context->securityContext["schemeId"].AssignString(std::string(Scheme) + " ");
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      next = std::make_shared<Recorder>();
      // A copy of the entries before the call, or an empty map for the call with no context, to
      // compare against afterwards.
      auto before = c.context ? c.context->securityContext
                              : std::map<std::string, Core::SecurityContextWrappedEntry>();
      auto activation = std::make_shared<Core::AsyncActivation>(c.context);
      // No request id either: nothing of the call is looked at.
      Invoke(activation);
      EXPECT_EQ(1, next->calls);
      EXPECT_EQ(activation, next->activation);
      EXPECT_TRUE(activation->properties.empty());
      if (c.context) {
         EXPECT_EQ(before.size(), c.context->securityContext.size());
         for (const auto &entry : before) {
            EXPECT_EQ(entry.second.primary.text,
                      c.context->securityContext.at(entry.first).primary.text);
         }
      }
   }
   EXPECT_EQ(0, extractions);
   EXPECT_TRUE(logger->lines.empty());
}

// The filter is built here because Invoke would put the fixture's logger in place of null. A
// refused call must still be answered when there is no logger at all.
TEST_F(HolderOfKeyFilterTest, WithoutALoggerRefusalsAreStillAnswered)
{
   Call call;
   call.signer = &OtherKey();
   auto activation = Activation(call);
   auto filter = createAsyncSamlVerifierFilter(
       next, std::make_shared<Security::Openssl::Dsig::CryptoVerifierFactory>(), extractor, nullptr,
       Tolerance, [] { return Now; });
   filter->Invoke(method, Data::StringValue::Create(call.input), activation,
                  [this](const std::shared_ptr<const Core::MethodResult> &r, const Progress &p,
                         Core::AsyncApiNextResultFn &&) {
                     ++results;
                     result = r;
                     progress = p;
                  });
   ExpectAuthenticationRequired();
}

// Keeps each piece it is given as its own string and never verifies.
class RecordingVerifier : public Security::Dsig::Verifier
{
public:
   void Update(const void *data, size_t length) override
   {
      pieces.emplace_back(static_cast<const char *>(data), length);
   }
   bool Verify(const std::string &, Data::MessageList &) override { return false; }

   std::vector<std::string> pieces;
};

// Four pieces, one per insertion, show that the buffer passes each write on as it comes instead of
// gathering them for the flush.
TEST(VerifierStreambufTest, EveryByteReachesTheVerifierInOrderAndNoneIsKept)
{
   auto verifier = std::make_shared<RecordingVerifier>();
   VerifierStreambuf buffer(verifier);
   std::ostream out(&buffer);
   out << "{\"id\":" << '7' << std::string(3, 'x');
   out.put('}');
   out.flush();
   EXPECT_TRUE(out.good());
   EXPECT_EQ((std::vector<std::string>{"{\"id\":", "7", "xxx", "}"}), verifier->pieces);
}

// The security catalog matches ids exactly: a change of case or an empty id gets the fallback
// text.
TEST(SecurityMessageCatalogTest, IdsGiveTheirDefaultTexts)
{
   const std::pair<const char *, const char *> rows[] = {
       {"cadu.security.saml.token.missing", "Missing SAML token"},
       {"cadu.security.saml.private.key.missing", "Missing private key"},
       {"cadu.security.authentication.required", "Authentication required"},
       {"cadu.security.saml.token.missing.parameter", "Missing parameter: {1}"},
       {"cadu.security.authentication.Required", "Unknown message."},
       {"", "Unknown message."},
   };
   for (const auto &row : rows) {
      EXPECT_STREQ(row.second, GetSecurityMessage(row.first)) << row.first;
   }
}

} // namespace
