// The user/password handler over a database of the test's own, alone and in
// a chain of authentication filters.
#include <gtest/gtest.h>

#include "FakeAccounts.h"
#include "UserPassHandler.h"
#include "authn/AsyncAuthnFilter.h"
#include "log/tests/LogCapture.h"

namespace
{

using namespace Cadu;

// The user/password scheme id. The test for other schemes shows that a trailing space makes it a
// different scheme.
const char Scheme[] = "com.korvel.cadu.std.security.user_pass";
// Root's stored hash is made from this password. Bob's hash is made from another one, so Right
// fails for bob.
const char Right[] = "s3cret!";

// A value for the header slot. Activation stores it as an override rather than through
// AssignString.
Core::SecurityContextValue Text(const std::string &text)
{
   Core::SecurityContextValue value;
   value.kind = 1;
   value.text = text;
   return value;
}

// Body entries go in as plain strings. Header entries go into each key's override, and the cases
// show the handler reads the override first.
struct Entries {
   std::map<std::string, std::string> body;
   std::map<std::string, std::string> headers; // overrides
};

std::shared_ptr<Core::AsyncActivation> Activation(const Entries &entries)
{
   auto context = std::make_shared<Core::ExecutionContext>();
   for (const auto &entry : entries.body) {
      context->securityContext[entry.first].AssignString(entry.second);
   }
   for (const auto &entry : entries.headers) {
      context->securityContext[entry.first].override = Text(entry.second);
   }
   return std::make_shared<Core::AsyncActivation>(context);
}

class UserPassHandlerTest : public testing::Test
{
protected:
   // Resetting before and after each test keeps both the accounts and the lookup counter from
   // leaking into other tests.
   void SetUp() override
   {
      FakeAccounts::Reset();
      FakeAccounts::accounts = {{"root", {"x", true, FakeAccounts::Hash(Right, "$6$")}},
                                {"bob", {"x", true, FakeAccounts::Hash("other", "$6$")}}};
   }
   void TearDown() override { FakeAccounts::Reset(); }

   // The handler's one answer and the log lines it wrote (their text after the level).
   struct Answer {
      int calls = 0;
      Data::DataValuePtr result;
      std::vector<std::string> log;
   };
   // A new handler over FakeAccounts::Db for each call. The answer is read right after
   // Authenticate returns, so the handler must call back within it.
   Answer Authenticate(const std::shared_ptr<Core::AsyncActivation> &activation)
   {
      Answer answer;
      LogCapture capture;
      PevoApi::UserPassHandler handler(&FakeAccounts::Db);
      handler.Authenticate(activation, [&](const Data::DataValuePtr &result) {
         ++answer.calls;
         answer.result = result;
      });
      for (const std::string &line : capture.Lines()) {
         // Keeps what follows the first space found at or after index 12. If there is none, npos +
         // 1 wraps to 0 and the whole line is kept.
         answer.log.push_back(line.substr(line.find(' ', 12) + 1));
      }
      return answer;
   }
};

TEST_F(UserPassHandlerTest, RightCredentialsGiveTheUserNameAsTheCallerWroteIt)
{
   Answer answer = Authenticate(
       Activation({{{"schemeId", Scheme}, {"userName", "root"}, {"password", Right}}}));
   EXPECT_EQ(answer.calls, 1);
   auto result = Data::CastToStructValue(answer.result);
   ASSERT_TRUE(result);
   // The result struct has one field, the user name exactly as sent.
   EXPECT_EQ(result->GetName(), "UserPassAuthentication");
   ASSERT_EQ(result->GetFields().size(), 1u);
   auto user = Data::CastToStringValue(result->GetFields().at("userName"));
   ASSERT_TRUE(user);
   EXPECT_EQ(user->GetValue(), "root");
   EXPECT_EQ(answer.log,
             std::vector<std::string>{"info pevoapi Authentication passed for user root"});
}

TEST_F(UserPassHandlerTest, CallsOfOtherSchemesOrWithoutBothKeysAreIgnoredSilently)
{
   // In order: nothing, no scheme, a different scheme, the scheme with a trailing space, no
   // password, no user name, and a header scheme that overrides a correct body scheme.
   const Entries cases[] = {
       {{}, {}},
       {{{"userName", "root"}, {"password", Right}}, {}},
       {{{"schemeId", "com.korvel.cadu.std.security.oauth"},
         {"userName", "root"},
         {"password", Right}},
        {}},
       {{{"schemeId", "com.korvel.cadu.std.security.user_pass "},
         {"userName", "root"},
         {"password", Right}},
        {}},
       {{{"schemeId", Scheme}, {"userName", "root"}}, {}},
       {{{"schemeId", Scheme}, {"password", Right}}, {}},
       // A header's scheme is the one that counts.
       {{{"schemeId", Scheme}, {"userName", "root"}, {"password", Right}},
        {{"schemeId", "com.korvel.cadu.std.security.saml_hok_token"}}},
   };
   for (const Entries &c : cases) {
      // The trace is only the body size, which several cases share.
      SCOPED_TRACE(c.body.size());
      Answer answer = Authenticate(Activation(c));
      EXPECT_EQ(answer.calls, 1);
      EXPECT_FALSE(answer.result);
      EXPECT_TRUE(answer.log.empty());
   }
   // Zero lookups shows the scheme and both keys are checked before the database is asked.
   EXPECT_EQ(FakeAccounts::lookups, 0);

   // An activation with no execution context is still answered exactly once, with an empty result.
   Answer noContext = Authenticate(std::make_shared<Core::AsyncActivation>());
   EXPECT_EQ(noContext.calls, 1);
   EXPECT_FALSE(noContext.result);
}

TEST_F(UserPassHandlerTest, WrongCredentialsAreLoggedAndAnsweredEmpty)
{
   struct Case {
      Entries entries;
      const char *logged;
   } cases[] = {
       {{{{"schemeId", Scheme}, {"userName", "root"}, {"password", "wrong"}}, {}},
        "error pevoapi Authentication failed for user root"},
       {{{{"schemeId", Scheme}, {"userName", "bob"}, {"password", Right}}, {}},
        "error pevoapi Authentication failed for user bob"},
       {{{{"schemeId", Scheme}, {"userName", "nobody"}, {"password", Right}}, {}},
        "error pevoapi Authentication failed for user nobody"},
       // The header's value replaces the body's.
       {{{{"schemeId", Scheme}, {"userName", "root"}, {"password", Right}},
         {{"password", "wrong"}}},
        "error pevoapi Authentication failed for user root"},
       // A name cannot forge a log line, nor a NUL cut the name or the password short.
       {{{{"schemeId", Scheme}, {"userName", "root\nfake line"}, {"password", Right}}, {}},
        "error pevoapi Authentication failed for user root\\x0afake line"},
       {{{{"schemeId", Scheme}, {"userName", std::string("root\0x", 6)}, {"password", Right}}, {}},
        "error pevoapi Authentication failed for user root\\x00x"},
       {{{{"schemeId", Scheme},
          {"userName", "root"},
          {"password", std::string(Right) + std::string("\0tail", 5)}},
         {}},
        "error pevoapi Authentication failed for user root"},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.logged);
      Answer answer = Authenticate(Activation(c.entries));
      EXPECT_EQ(answer.calls, 1);
      EXPECT_FALSE(answer.result);
      EXPECT_EQ(answer.log, std::vector<std::string>{c.logged});
   }
}

TEST_F(UserPassHandlerTest, InAChainTheFirstAcceptingHandlerDecides)
{
   // Always declines with null and counts how often the chain consulted it.
   struct CountingHandler : Authn::AuthnHandler {
      void Authenticate(const std::shared_ptr<Core::AsyncActivation> &,
                        const Continuation &done) override
      {
         ++calls;
         done(nullptr);
      }
      int calls = 0;
   };
   // Never calls its result function, which is why the chain can be invoked with a null one.
   struct Innermost : Core::AsyncApiProvider {
      std::string GetName() const override { return "inner"; }
      void Invoke(const std::shared_ptr<const Core::MethodIdentifier> &, const Data::DataValuePtr &,
                  const std::shared_ptr<Core::AsyncActivation> &activation,
                  const Core::AsyncApiResultFn &) override
      {
         reached = activation->authnResult;
         ++calls;
      }
      Data::DataValuePtr reached;
      int calls = 0;
   };
   for (const char *password : {Right, "wrong"}) {
      SCOPED_TRACE(password);
      auto next = std::make_shared<Innermost>();
      auto saml = std::make_shared<CountingHandler>();
      auto chain = Authn::Filter::AsyncAuthnFilter::Create(
          next, {std::make_shared<PevoApi::UserPassHandler>(&FakeAccounts::Db), saml});
      LogCapture capture;
      // Method, input and result function are null. This path reads only the activation.
      chain->Invoke(
          nullptr, nullptr,
          Activation({{{"schemeId", Scheme}, {"userName", "root"}, {"password", password}}}),
          nullptr);
      bool right = password == std::string(Right);
      EXPECT_EQ(next->calls, 1);
      EXPECT_EQ(bool(next->reached), right);
      // The second handler is asked only when the first declines. A wrong password still reaches
      // the provider, but with no authentication result.
      EXPECT_EQ(saml->calls, right ? 0 : 1);
   }
}

} // namespace
