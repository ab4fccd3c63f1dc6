// Chains of authentication filters built from a list of handlers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authn/AsyncAuthnFilter.h"

namespace
{

using namespace Cadu;
using Authn::Filter::AsyncAuthnFilter;

// The innermost provider: records the authentication outcome each call reached it with.
struct RecordingProvider : Core::AsyncApiProvider {
   std::string GetName() const override { return "recorder"; }
   void Invoke(const std::shared_ptr<const Core::MethodIdentifier> &, const Data::DataValuePtr &,
               const std::shared_ptr<Core::AsyncActivation> &activation,
               const Core::AsyncApiResultFn &) override
   {
      // Never calls the result function, so tests may pass a null one; each arrival adds exactly
      // one entry.
      reached.push_back(activation->authnResult);
   }
   std::vector<Data::DataValuePtr> reached;
};

// Answers with a fixed outcome and notes its name in the shared log.
struct NamedHandler : Authn::AuthnHandler {
   NamedHandler(std::string name, Data::DataValuePtr outcome, std::vector<std::string> &asked)
       : name(std::move(name)), outcome(std::move(outcome)), asked(asked)
   {
   }
   void Authenticate(const std::shared_ptr<Core::AsyncActivation> &,
                     const Continuation &done) override
   {
      asked.push_back(name);
      // Answers synchronously, so a whole chain runs inside Invoke and the test can assert right
      // after it.
      done(outcome);
   }
   std::string name;
   Data::DataValuePtr outcome;
   // A reference to the test's local log, so a handler must not outlive the loop iteration that
   // made it.
   std::vector<std::string> &asked;
};

Data::DataValuePtr Accepted(const std::string &user)
{
   auto accepted = Data::StructValue::Create("UserPassAuthentication");
   accepted->SetField("userName", Data::StringValue::Create(user));
   return accepted;
}

TEST(AsyncAuthnFilterCreateTest, AnEmptyListGivesTheNextProviderItself)
{
   auto next = std::make_shared<RecordingProvider>();
   // Create hands back next itself, so pointer equality holds.
   EXPECT_EQ(AsyncAuthnFilter::Create(next, {}), next);
}

TEST(AsyncAuthnFilterCreateTest, HandlersAreAskedInListOrderUntilOneAccepts)
{
   auto accepted = Accepted("root");
   // Each case gives one outcome per handler, the names expected to be asked, and whether the
   // provider sees the accepted structure; a null outcome stands for no credentials of that kind.
   struct Case {
      const char *what;
      std::vector<Data::DataValuePtr> outcomes;
      std::vector<std::string> asked;
      bool authenticated;
   } cases[] = {
       {"none accepts", {nullptr, nullptr, nullptr}, {"first", "second", "third"}, false},
       {"the second accepts", {nullptr, accepted, nullptr}, {"first", "second"}, true},
       {"the first accepts", {accepted, nullptr, nullptr}, {"first"}, true},
       {"only one handler", {accepted}, {"first"}, true},
   };
   // Handlers are named by position, so a case may hold at most three outcomes.
   const char *names[] = {"first", "second", "third"};
   for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      std::vector<std::string> asked;
      std::list<std::shared_ptr<Authn::AuthnHandler>> handlers;
      for (size_t i = 0; i < c.outcomes.size(); ++i) {
         handlers.push_back(std::make_shared<NamedHandler>(names[i], c.outcomes[i], asked));
      }
      auto next = std::make_shared<RecordingProvider>();
      auto chain = AsyncAuthnFilter::Create(next, handlers);
      EXPECT_EQ(chain->GetName(), "AsyncAuthnFilter");

      auto activation = std::make_shared<Core::AsyncActivation>();
      // A null method, input and result function suffice: the filters only pass them along and the
      // recorder ignores them.
      chain->Invoke(nullptr, nullptr, activation, nullptr);
      // Asking stops at the first acceptance because the inner filters find the activation's
      // outcome already set.
      EXPECT_EQ(asked, c.asked);
      ASSERT_EQ(next->reached.size(), 1u);
      // Compared by pointer: the accepting handler's structure reaches the provider as the same
      // object, and when none accepts the outcome stays null.
      EXPECT_EQ(next->reached.front(), c.authenticated ? accepted : nullptr);
   }
}

} // namespace
