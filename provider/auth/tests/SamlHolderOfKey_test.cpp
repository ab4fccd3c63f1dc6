// Holder-of-key callers end to end: real SAML tokens signed at run time, the
// request text signed with the key of the token's confirmation certificate,
// the request-signature filter in front of the authentication chain.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "SamlHokHandler.h"
#include "SamlVerificationKeyExtractor.h"
#include "UserPassHandler.h"
#include "authn/AsyncAuthnFilter.h"
#include "core/RequestId.h"
#include "log/tests/LogCapture.h"
#include "protocol/json/JsonApiRequestSerializer.h"
#include "saml/tests/TokenHelpers.h"
#include "security/AsyncSamlVerifierFilter.h"
#include "security/CryptoVerifier.h"
#include "util/Base64.h"

namespace
{

using namespace Cadu;
using SamlTest::AssertionSpec;
using SamlTest::AttributeXml;
using SamlTest::SignedAssertion;
using SamlTest::TimeAt;

// Scheme id the holder-of-key handler answers to. The silent-cases test shows that the same id
// with a trailing space already counts as another scheme.
const char Scheme[] = "com.korvel.cadu.std.security.saml_hok_token";

// The one certificate every extractor, handler and filter in these tests trusts. Tokens made with
// signer 0 verify against it, and tokens signed by key 1 are refused. Each call builds a new
// shared vector.
SigningCertList Trusted()
{
   return {std::make_shared<const std::vector<unsigned char>>(SamlTest::SignerCert())};
}

// The group attribute under the identity key the handler reads. An empty list gives the "no
// groups" case, which the handler treats as not an administrator.
std::string Groups(const std::vector<std::string> &groups)
{
   return AttributeXml(Saml::kGroupIdentityAttribute, groups);
}

// Only the attributes of the default spec change. The times and the confirmation certificate stay
// the helper's defaults, and the extractor test shows that default certificate carries the public
// key of Key(2).
std::string Token(const std::vector<std::string> &groups, int signer = 0)
{
   AssertionSpec spec;
   spec.attributes = Groups(groups);
   return SignedAssertion(spec, signer);
}

// Made on first use and kept in a function-local static. Every test that compares a property with
// AdminToken() therefore compares the same string.
const std::string &AdminToken()
{
   static const std::string token = Token({"example.com\\SystemConfiguration.Administrators"});
   return token;
}

// The log lines written while fn ran, each without its time.
std::vector<std::string> Logged(const std::function<void()> &fn)
{
   // The capture is live only while fn runs, so lines logged by other tests or by setup are not
   // counted.
   LogCapture capture;
   fn();
   std::vector<std::string> lines;
   for (const std::string &line : capture.Lines()) {
      // Keeps what follows the first space found at or after index 12. If there is no such space,
      // npos + 1 wraps to 0 and the whole line is kept.
      lines.push_back(line.substr(line.find(' ', 12) + 1));
   }
   return lines;
}

// Base64 of raw bytes, the form the extractor returns keys in and the form Send puts signature
// values in.
std::string Base64(const std::vector<unsigned char> &bytes)
{
   return Base64Encode(std::string(bytes.begin(), bytes.end()));
}

TEST(SamlVerificationKeyExtractorTest, GivesTheConfirmationKeyOfATrustedToken)
{
   AssertionSpec bearer;
   // A trusted signature and default times, but a bearer confirmation, so the token has no
   // confirmation certificate to take a key from.
   bearer.confirmation = SamlTest::BearerConfirmation(bearer.notOnOrAfter);
   // Only this prefix is fixed. The exception text that follows varies, so the cases compare just
   // the leading characters.
   const std::string exception = "error pevoapi Caught exception while verifying saml token : ";
   struct Case {
      const char *name;
      std::string token;
      std::string key;
      std::string logged; // the start of the one line logged, "" for none
   } cases[] = {
       {"holder-of-key token", AdminToken(), Base64(SamlTest::Key(2).publicDer), ""},
       {"bearer token", SignedAssertion(bearer), "",
        "error pevoapi Confirmation certificate in saml token is null"},
       {"signed by an untrusted key", Token({}, 1), "", exception},
       {"not XML", "<saml:Assertion", "", exception},
   };
   // One extractor serves every case, so a rejected token must not change what the next case gets.
   PevoApi::SamlVerificationKeyExtractor extractor(Trusted());
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      std::string key;
      // A rejected token gives an empty key rather than an exception. Its only other trace is the
      // single log line.
      std::vector<std::string> log = Logged([&] { key = extractor(c.token); });
      EXPECT_EQ(c.key, key);
      if (c.logged.empty()) {
         EXPECT_TRUE(log.empty());
      } else {
         ASSERT_EQ(1u, log.size());
         EXPECT_EQ(c.logged, log[0].substr(0, c.logged.size()));
      }
   }
}

// An activation with properties only and no execution context. The handler takes scheme, token and
// algorithm from these properties.
std::shared_ptr<Core::AsyncActivation> HokProperties(std::map<std::string, std::string> properties)
{
   auto activation = std::make_shared<Core::AsyncActivation>();
   activation->properties = std::move(properties);
   return activation;
}

TEST(SamlHokHandlerTest, TheAdministratorsGroupOfAnyDomainMakesAnAdministrator)
{
   AssertionSpec expired;
   // Signed by the trusted key, but valid only from two hours ago until one hour ago, so only the
   // time check can refuse it.
   expired.notBefore = TimeAt(-7200);
   expired.notOnOrAfter = TimeAt(-3600);
   const std::string admitted = "info pevoapi Successfully authenticated using SAML Hok Token";
   const std::string notAdmin =
       "warn pevoapi Activation params do not contain group SystemConfiguration.Administrators";
   const std::string refused = "error pevoapi Received exception while creating saml token: ";
   // The cases fix the group rule. The exact name after the backslash counts in any domain. Other
   // letter case does not count, and neither does the name used as the domain.
   struct Case {
      const char *name;
      std::string token;
      int administrator; // -1: no result
      std::string logged;
   } cases[] = {
       {"administrator", AdminToken(), 1, admitted},
       {"administrator of another domain",
        Token({"example.com\\Users", "other.org\\SystemConfiguration.Administrators"}), 1,
        admitted},
       {"group name in other letter case",
        Token({"example.com\\systemconfiguration.administrators"}), 0, notAdmin},
       {"no groups", Token({}), 0, notAdmin},
       {"domain named like the group", Token({"SystemConfiguration.Administrators\\Users"}), 0,
        notAdmin},
       {"signed by an untrusted key", Token({"x\\SystemConfiguration.Administrators"}, 1), -1,
        refused},
       {"expired token", SignedAssertion(expired), -1, refused},
       {"not a token", "plain text", -1, refused},
   };
   PevoApi::SamlHokHandler handler(Trusted());
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      // All three properties are needed. The silent-cases test drops or alters each one in turn.
      auto activation = HokProperties(
          {{"schemeId", Scheme}, {"samlHokToken", c.token}, {"samlHokTokenAlgorithm", "RS256"}});
      // Counting calls shows the continuation runs exactly once, for refusals too.
      int calls = 0;
      Data::DataValuePtr result;
      std::vector<std::string> log = Logged([&] {
         handler.Authenticate(activation, [&](const Data::DataValuePtr &answer) {
            ++calls;
            result = answer;
         });
      });
      EXPECT_EQ(1, calls);
      // Each case logs exactly one line, so admission, the not-administrator warning and refusal
      // are told apart by it.
      ASSERT_EQ(1u, log.size());
      EXPECT_EQ(c.logged, log[0].substr(0, c.logged.size()));
      if (c.administrator < 0) {
         // A refusal answers with a null value, not with a struct whose flag is false.
         EXPECT_FALSE(result);
         continue;
      }
      auto structure = Data::CastToStructValue(result);
      ASSERT_TRUE(structure);
      EXPECT_EQ("SamlHokTokenAuthentication", structure->GetName());
      // The struct carries only the administrator flag, no user name.
      ASSERT_EQ(1u, structure->GetFields().size());
      auto flag = std::dynamic_pointer_cast<const Data::BooleanValue>(
          structure->GetFields().at("isAdministrator"));
      ASSERT_TRUE(flag);
      EXPECT_EQ(c.administrator == 1, flag->GetValue());
   }
}

TEST(SamlHokHandlerTest, CallsWithoutTheVerifiedTokenAreAnsweredEmptySilently)
{
   // Each map leaves out or alters one thing: everything, the scheme, a different scheme, the
   // scheme with a trailing space, the token, the algorithm.
   const std::map<std::string, std::string> cases[] = {
       {},
       {{"samlHokToken", AdminToken()}, {"samlHokTokenAlgorithm", "RS256"}},
       {{"schemeId", "com.korvel.cadu.std.security.user_pass"},
        {"samlHokToken", AdminToken()},
        {"samlHokTokenAlgorithm", "RS256"}},
       {{"schemeId", std::string(Scheme) + " "},
        {"samlHokToken", AdminToken()},
        {"samlHokTokenAlgorithm", "RS256"}},
       {{"schemeId", Scheme}, {"samlHokTokenAlgorithm", "RS256"}},
       {{"schemeId", Scheme}, {"samlHokToken", AdminToken()}},
   };
   PevoApi::SamlHokHandler handler(Trusted());
   for (const auto &properties : cases) {
      // The trace is only the map size, and several cases share one, so a failing case is found by
      // its size and position.
      SCOPED_TRACE(properties.size());
      int calls = 0;
      // Starts non-null, so the later check proves the handler assigned null rather than leaving
      // the value untouched.
      Data::DataValuePtr result = Data::VoidValue::Create();
      std::vector<std::string> log = Logged([&] {
         handler.Authenticate(HokProperties(properties), [&](const Data::DataValuePtr &answer) {
            ++calls;
            result = answer;
         });
      });
      EXPECT_EQ(1, calls);
      EXPECT_FALSE(result);
      // Silence separates "not this handler's call" from the refusals above, which always log.
      EXPECT_TRUE(log.empty());
   }
}

// The innermost provider behind the filters. It counts calls, copies the authentication result and
// the properties the filters left on the activation, and answers at once so the filter's callback
// runs.
class Recorder : public Core::AsyncApiProvider
{
public:
   std::string GetName() const override { return "Recorder"; }
   void Invoke(const std::shared_ptr<const Core::MethodIdentifier> &, const Data::DataValuePtr &,
               const std::shared_ptr<Core::AsyncActivation> &activation,
               const Core::AsyncApiResultFn &resultFn) override
   {
      ++calls;
      authnResult = activation->authnResult;
      properties = activation->properties;
      resultFn(Core::MethodResult::MakeEmpty(), FinalProgress, nullptr);
   }

   int calls = 0;
   std::shared_ptr<const Data::DataValue> authnResult;
   std::map<std::string, std::string> properties;
};

// A caller's request and how it signs it.
struct Request {
   // The defaults describe a valid call: administrator token, created 5 s ago, expiring in 300 s,
   // signed with Key(2). Each refusal case changes one field.
   std::string token = AdminToken();
   std::string created = TimeAt(-5);
   std::string expires = TimeAt(300);
   std::string algorithm = "RS256";
   int signer = 2;                  // the key of the token's confirmation certificate
   std::string sentInput = "start"; // what goes out after signing
};

// Rebuilds the text the caller signs: request id, method, input "start", and a security context
// with scheme, algorithm and timestamp but no signature. The input is always "start", so changing
// sentInput makes the signed text differ from what is sent.
std::string Canonical(const Request &request,
                      const std::shared_ptr<const Core::MethodIdentifier> &method)
{
   auto context = std::make_shared<Core::ExecutionContext>();
   // Must match the opId and security fields Send sets. Any difference changes the serialized text
   // and breaks the signature.
   context->applicationContext["opId"] = {"op-1", boost::none};
   context->securityContext["schemeId"].AssignString(Scheme);
   context->securityContext["signatureAlgorithm"].AssignString(request.algorithm);
   auto &timestamp = context->securityContext["timestamp"].primary;
   timestamp.kind = 2;
   timestamp.fields = {{"created", request.created}, {"expires", request.expires}};
   std::stringbuf text;
   std::shared_ptr<const Data::ErrorValue> error;
   Protocol::Json::JsonApiRequestSerializer<Protocol::Json::Secure>().Serialize(
       "req-9", method, Data::StringValue::Create("start"), context, text, error);
   return text.str();
}

class HolderOfKeyChainTest : public testing::Test
{
protected:
   // Sends the request through the filter and the two authentication filters.
   void Send(const Request &request)
   {
      // Builds the context as a caller would: the fields Canonical serializes, plus a signature
      // entry holding the token and the Base64 RSA-SHA256 signature of Canonical's text made with
      // Key(request.signer).
      auto context = std::make_shared<Core::ExecutionContext>();
      context->applicationContext["opId"] = {"op-1", boost::none};
      auto &security = context->securityContext;
      security["schemeId"].AssignString(Scheme);
      security["signatureAlgorithm"].AssignString(request.algorithm);
      security["timestamp"].primary.kind = 2;
      security["timestamp"].primary.fields = {{"created", request.created},
                                              {"expires", request.expires}};
      security["signature"].primary.kind = 2;
      security["signature"].primary.fields = {
          {"samlToken", request.token},
          {"value", Base64(SamlTest::RsaSign(Canonical(request, method),
                                             SamlTest::Key(request.signer), EVP_sha256()))}};
      auto activation = std::make_shared<Core::AsyncActivation>(context);
      // Same request id Canonical serialized with.
      Core::SetRequestId(activation->properties, "req-9");

      // The handler and the extractor share one list, so the filter and the chain trust the same
      // issuer.
      const SigningCertList certificates = Trusted();
      // The user/password handler comes first and passes on this scheme, so the holder-of-key
      // handler decides.
      auto chain = Authn::Filter::AsyncAuthnFilter::Create(
          next, {std::make_shared<PevoApi::UserPassHandler>(),
                 std::make_shared<PevoApi::SamlHokHandler>(certificates)});
      // The filter checks the request signature with the key the extractor takes from the token
      // before the chain runs.
      auto filter = Security::Filters::createAsyncSamlVerifierFilter(
          chain, std::make_shared<Security::Openssl::Dsig::CryptoVerifierFactory>(),
          PevoApi::SamlVerificationKeyExtractor(certificates), nullptr, 600);
      // The tests read result right after Send returns, so they rely on the filter, the chain and
      // Recorder answering within this call.
      filter->Invoke(method, Data::StringValue::Create(request.sentInput), activation,
                     [this](const std::shared_ptr<const Core::MethodResult> &r, const Progress &,
                            Core::AsyncApiNextResultFn &&) { result = r; });
   }

   // Reads the flag the handler left in authnResult. If no holder-of-key struct arrived, it
   // records a failure, so a missing result cannot pass as "not an administrator".
   bool Administrator() const
   {
      auto structure = Data::CastToStructValue(next->authnResult);
      if (!structure || structure->GetName() != "SamlHokTokenAuthentication") {
         ADD_FAILURE() << "no holder-of-key authentication";
         return false;
      }
      auto flag = std::dynamic_pointer_cast<const Data::BooleanValue>(
          structure->GetFields().at("isAdministrator"));
      return flag && flag->GetValue();
   }

   std::shared_ptr<const Core::MethodIdentifier> method =
       Core::MethodIdentifier::Create(Core::InterfaceIdentifier::Create("svc"), "start");
   std::shared_ptr<Recorder> next = std::make_shared<Recorder>();
   std::shared_ptr<const Core::MethodResult> result;
};

TEST_F(HolderOfKeyChainTest, AnAdministratorsSignedCallIsAuthenticated)
{
   Send(Request());
   ASSERT_EQ(1, next->calls);
   EXPECT_TRUE(Administrator());
   // Send put the token only in the signature entry, yet it reaches the provider as the
   // samlHokToken property.
   EXPECT_EQ(AdminToken(), next->properties.at("samlHokToken"));
   ASSERT_TRUE(result);
   EXPECT_FALSE(result->error);
}

TEST_F(HolderOfKeyChainTest, AnotherCallersSignedCallIsAuthenticatedAsNoAdministrator)
{
   Request request;
   // Trusted issuer and a valid Key(2) signature, but only a Users group.
   request.token = Token({"example.com\\Users"});
   Send(request);
   ASSERT_EQ(1, next->calls);
   EXPECT_FALSE(Administrator());
}

TEST_F(HolderOfKeyChainTest, UnprovenOrUntrustedCallersAreRefused)
{
   struct Case {
      const char *name;
      std::function<void(Request &)> change;
   } cases[] = {
       {"signed with another key than the token's", [](Request &r) { r.signer = 1; }},
       {"signed with the token issuer's key", [](Request &r) { r.signer = 0; }},
       {"input changed after signing", [](Request &r) { r.sentInput = "stop"; }},
       {"token of an untrusted issuer",
        [](Request &r) { r.token = Token({"x\\SystemConfiguration.Administrators"}, 1); }},
       {"not a token", [](Request &r) { r.token = "<saml:Assertion/>"; }},
       {"request expired", [](Request &r) { r.created = TimeAt(-1300), r.expires = TimeAt(-700); }},
       {"request created in the future",
        [](Request &r) { r.created = TimeAt(700), r.expires = TimeAt(900); }},
       {"unknown signature algorithm", [](Request &r) { r.algorithm = "PS256"; }},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      // A fresh Recorder and a cleared result for each case, so nothing from an earlier case
      // counts.
      next = std::make_shared<Recorder>();
      result = nullptr;
      Request request;
      c.change(request);
      // The log lines are captured only to keep them out of the output. Their text is not checked
      // here.
      Logged([&] { Send(request); });
      // Every refusal stops before the provider and returns the same unauthenticated error with a
      // single message.
      EXPECT_EQ(0, next->calls);
      ASSERT_TRUE(result && result->error);
      EXPECT_EQ("com.korvel.cadu.std.errors.unauthenticated", result->error->GetName());
      auto messages = result->error->GetMessages();
      ASSERT_TRUE(messages && messages->size() == 1);
      EXPECT_EQ(
          "cadu.security.authentication.required",
          Data::CastToStringValue(Data::CastToStructValue(messages->front())->GetFields().at("id"))
              ->GetValue());
   }
}

} // namespace
