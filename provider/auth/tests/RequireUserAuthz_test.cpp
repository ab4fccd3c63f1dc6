// The authorization filter between a queue standing in for the event loop and
// a next provider that records what reaches it; users come from a table of
// the test's own.
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "RequireUserAuthz.h"
#include "log/tests/LogCapture.h"
#include "provider/tests/ProviderTesting.h"

namespace
{

using namespace Cadu;
using Cadu::Provider::Testing::Recorder;

// The protected interface of every filter built in these tests.
const char ServiceApi[] = "com.korvel.appliance.pevo.service";

// name -> user id; looked up through a getpwnam of the test's own.
std::map<std::string, uid_t> users;
// Every name handed to LookupUser, in order, so tests can see which calls consulted the user
// table.
std::vector<std::string> lookedUp;

// Like getpwnam, returns a static entry that each call overwrites. Only pw_name and pw_uid are
// filled in.
struct passwd *LookupUser(const char *name)
{
   static struct passwd entry;
   static std::string storedName;
   lookedUp.push_back(name);
   auto found = users.find(name);
   if (found == users.end()) {
      return nullptr;
   }
   storedName = found->first;
   entry = {};
   entry.pw_name = &storedName[0];
   entry.pw_uid = found->second;
   return &entry;
}

// Keeps the count and the last call's arguments. It never calls resultFn, so an admitted call sees
// no delivery.
struct Next : Core::AsyncApiProvider {
   std::string GetName() const override { return "next"; }
   void Invoke(const std::shared_ptr<const Core::MethodIdentifier> &methodIdentifier,
               const Data::DataValuePtr &input,
               const std::shared_ptr<Core::AsyncActivation> &activation,
               const Core::AsyncApiResultFn &resultFn) override
   {
      ++calls;
      reachedMethod = methodIdentifier;
      reachedInput = input;
      reachedActivation = activation;
      reachedResultFn = bool(resultFn);
   }
   int calls = 0;
   std::shared_ptr<const Core::MethodIdentifier> reachedMethod;
   Data::DataValuePtr reachedInput;
   std::shared_ptr<Core::AsyncActivation> reachedActivation;
   bool reachedResultFn = false;
};

// A null userName leaves the field out, for the missing-field cases.
std::shared_ptr<const Data::DataValue> UserPass(Data::DataValuePtr userName)
{
   auto result = Data::StructValue::Create("UserPassAuthentication");
   if (userName) {
      result->SetField("userName", userName);
   }
   return result;
}

// A null flag leaves "isAdministrator" out.
std::shared_ptr<const Data::DataValue> Saml(Data::DataValuePtr isAdministrator)
{
   auto result = Data::StructValue::Create("SamlHokTokenAuthentication");
   if (isAdministrator) {
      result->SetField("isAdministrator", isAdministrator);
   }
   return result;
}

enum Outcome { Admitted, Unauthenticated, Unauthorized };

class RequireUserAuthzTest : public testing::Test
{
protected:
   void SetUp() override
   {
      // Two id-0 accounts under different names, and one ordinary account.
      users = {{"root", 0}, {"toor", 0}, {"bob", 1000}};
      lookedUp.clear();
   }

   struct Call {
      Outcome outcome;
      std::shared_ptr<const Data::ErrorValue> error;
      std::vector<std::string> log; // without the debug lines
      // Deliveries seen before the posted tasks run. Every case expects 0.
      int deliveredDuringInvoke = 0;
   };

   // Invokes the filter once, then runs what it posted, as the event loop would.
   Call Run(const std::string &interface, std::shared_ptr<const Data::DataValue> authnResult)
   {
      // Stands for the event loop. The executor lambda captures it by reference, and the filter
      // does not outlive this function.
      std::deque<std::function<void()>> posted;
      auto next = std::make_shared<Next>();
      auto filter = PevoApi::RequireUserAuthz::Create(
          [&posted](std::function<void()> task) { posted.push_back(std::move(task)); },
          ServiceApi, next, &LookupUser);
      auto method = Core::MethodIdentifier::Create(Core::InterfaceIdentifier::Create(interface),
                                                   "start");
      auto input = Data::StructValue::Create("input");
      auto activation = std::make_shared<Core::AsyncActivation>();
      activation->authnResult = authnResult;
      Recorder recorder;

      Call call;
      LogCapture capture;
      filter->Invoke(method, input, activation, recorder.Fn());
      // Counted before draining, so any delivery made inside Invoke shows up here.
      call.deliveredDuringInvoke = int(recorder.deliveries->size());
      // Runs tasks in posting order; a task that posts another would also be run.
      while (!posted.empty()) {
         posted.front()();
         posted.pop_front();
      }
      for (const std::string &line : capture.Lines()) {
         // Drops the line prefix up to the first space at or after index 12, leaving "level
         // component message", such as "warn pevoapi Field not found for key userName".
         std::string text = line.substr(line.find(' ', 12) + 1);
         if (text.compare(0, 6, "debug ") != 0) {
            call.log.push_back(text);
         }
      }

      // Forwarding must pass the very same method, input and activation objects, and a non-empty
      // resultFn.
      if (next->calls == 1) {
         EXPECT_TRUE(recorder.deliveries->empty());
         EXPECT_EQ(next->reachedMethod, method);
         EXPECT_EQ(next->reachedInput, input);
         EXPECT_EQ(next->reachedActivation, activation);
         EXPECT_TRUE(next->reachedResultFn);
         call.outcome = Admitted;
         return call;
      }
      // A refused call never reaches the next provider.
      EXPECT_EQ(next->calls, 0);
      // A refusal is exactly one final delivery, with max progress 1, no continuation and no
      // output.
      const auto &delivery = recorder.Only();
      EXPECT_TRUE(delivery.progress.IsComplete());
      EXPECT_EQ(delivery.progress.max, 1);
      EXPECT_FALSE(delivery.next);
      EXPECT_FALSE(delivery.result->output);
      EXPECT_TRUE(delivery.result->completion);
      call.error = delivery.result->error;
      if (!call.error) {
         ADD_FAILURE() << "a refusal without an error";
         return call;
      }
      // Any error other than unauthenticated is counted as Unauthorized.
      call.outcome = call.error->GetName() == "com.korvel.cadu.std.errors.unauthenticated"
                         ? Unauthenticated
                         : Unauthorized;
      return call;
   }
};

TEST_F(RequireUserAuthzTest, EveryCaseOfTheDecisionTable)
{
   using Data::BooleanValue;
   using Data::IntegerValue;
   using Data::StringValue;
   // Prefixes of the two read warnings; the key is appended per case.
   const std::string warnMissing = "warn pevoapi Field not found for key ";
   const std::string warnKind = "warn pevoapi Cannot retrieve value from authData for key ";
   struct Case {
      const char *name;
      std::string interface;
      std::shared_ptr<const Data::DataValue> authnResult;
      Outcome outcome;
      std::vector<std::string> log;
   } cases[] = {
       {"other interface, no caller", "com.korvel.cadu.metadata.authentication.service", nullptr,
        Admitted, {}},
       {"introspection, ordinary user", "com.korvel.cadu.std.introspection.operation",
        UserPass(StringValue::Create("bob")), Admitted, {}},
       {"name only begins with the protected one", std::string(ServiceApi) + "x", nullptr,
        Admitted, {}},
       {"name is a prefix of the protected one", "com.korvel.appliance.pevo", nullptr, Admitted,
        {}},
       {"no caller", ServiceApi, nullptr, Unauthenticated, {}},
       {"root", ServiceApi, UserPass(StringValue::Create("root")), Admitted, {}},
       {"another account of id 0", ServiceApi, UserPass(StringValue::Create("toor")), Admitted, {}},
       {"ordinary account", ServiceApi, UserPass(StringValue::Create("bob")), Unauthorized,
        {"error pevoapi User bob is not a root user"}},
       {"unknown account", ServiceApi, UserPass(StringValue::Create("ghost")), Unauthorized,
        {"error pevoapi User ghost is not a root user"}},
       {"user name missing", ServiceApi, UserPass(nullptr), Unauthorized,
        {warnMissing + "userName", "error pevoapi User  is not a root user"}},
       {"user name not a string", ServiceApi, UserPass(IntegerValue::Create(0)), Unauthorized,
        {warnKind + "userName", "error pevoapi User  is not a root user"}},
       {"NUL cuts the name to root's", ServiceApi,
        UserPass(StringValue::Create(std::string("root\0bob", 8))), Unauthorized,
        {"error pevoapi User root\\x00bob is not a root user"}},
       {"administrator", ServiceApi, Saml(BooleanValue::Create(true)), Admitted, {}},
       {"token without the administrators group", ServiceApi, Saml(BooleanValue::Create(false)),
        Unauthorized, {}},
       {"token flag missing", ServiceApi, Saml(nullptr), Unauthorized,
        {warnMissing + "isAdministrator"}},
       {"token flag not a boolean", ServiceApi, Saml(StringValue::Create("true")), Unauthorized,
        {warnKind + "isAdministrator"}},
       {"another scheme", ServiceApi, Data::StructValue::Create("OAuthAuthentication"),
        Unauthorized, {}},
       {"a result that is no structure", ServiceApi, StringValue::Create("root"), Unauthorized,
        {}},
   };
   // The NUL case shows both the escaped "\x00" in the log and a refusal without any lookup. The
   // missing-name cases show the empty name between two spaces.
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      Call call = Run(c.interface, c.authnResult);
      EXPECT_EQ(call.outcome, c.outcome);
      EXPECT_EQ(call.log, c.log);
      EXPECT_EQ(call.deliveredDuringInvoke, 0);
   }
}

// Only the protected user/password call consults the table: SAML results and unprotected
// interfaces never do, and the name is passed unchanged.
TEST_F(RequireUserAuthzTest, OnlyTheUserPassNameIsLookedUpUnchanged)
{
   Run(ServiceApi, UserPass(Data::StringValue::Create("bob")));
   Run(ServiceApi, Saml(Data::BooleanValue::Create(true)));
   Run("com.korvel.cadu.std.introspection.operation",
       UserPass(Data::StringValue::Create("root")));
   EXPECT_EQ(lookedUp, std::vector<std::string>{"bob"});
}

// Each refusal carries the standard error, an empty message list and an "error_type" optional
// field holding the type as a string.
TEST_F(RequireUserAuthzTest, RefusalsCarryTheirStandardErrorWithAnEmptyMessageList)
{
   struct Case {
      std::shared_ptr<const Data::DataValue> authnResult;
      const char *name;
      const char *type;
   } cases[] = {
       {nullptr, "com.korvel.cadu.std.errors.unauthenticated", "UNAUTHENTICATED"},
       {UserPass(Data::StringValue::Create("bob")), "com.korvel.cadu.std.errors.unauthorized",
        "UNAUTHORIZED"},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      Call call = Run(ServiceApi, c.authnResult);
      ASSERT_TRUE(call.error);
      EXPECT_EQ(call.error->GetName(), c.name);
      auto messages = call.error->GetMessages();
      ASSERT_TRUE(messages);
      EXPECT_TRUE(messages->empty());
      auto type = Data::CastToOptionalValue(call.error->GetFields().at("error_type"));
      ASSERT_TRUE(type && type->IsSet());
      auto text = Data::CastToStringValue(type->GetValue());
      ASSERT_TRUE(text);
      EXPECT_EQ(text->GetValue(), c.type);
   }
}

// The executor drops every task, so the Unauthenticated refusal here is never delivered or logged.
// The debug line is then the only output.
TEST_F(RequireUserAuthzTest, EveryCallIsLoggedAtDebugWithTheMethodsFullName)
{
   auto next = std::make_shared<Next>();
   auto filter = PevoApi::RequireUserAuthz::Create([](std::function<void()>) {}, ServiceApi, next,
                                                   &LookupUser);
   EXPECT_EQ(filter->GetName(), "AsyncAuthzFilter");
   LogCapture capture;
   // Level 0 lets debug lines through, so the captured line can be checked.
   setLogLevel(0);
   filter->Invoke(Core::MethodIdentifier::Create(Core::InterfaceIdentifier::Create(ServiceApi),
                                                 "list_details"),
                  nullptr, std::make_shared<Core::AsyncActivation>(), Recorder().Fn());
   ASSERT_EQ(capture.Lines().size(), 1u);
   const std::string line = capture.Lines()[0];
   EXPECT_EQ(line.substr(line.find(' ', 12) + 1),
             "debug pevoapi Authz::Invoke method : com.korvel.appliance.pevo.service.list_details");
}

} // namespace
