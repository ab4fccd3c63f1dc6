// The service API's interface over a fake implementation: calls through the
// local provider reach the implementation and come back converted or as the
// implementation's errors; the method filters refuse what they cannot read.
#include "pevo/ServiceInterface.h"

#include <gtest/gtest.h>

#include "DataValues.h"

#include "provider/AsyncLocalProvider.h"
#include "provider/StandardErrors.h"
#include "provider/tests/ProviderTesting.h"
#include "std/Errors.h"

namespace Com::Korvel::Appliance::Pevo::ServiceSvc
{
namespace
{

using ::Cadu::Provider::Testing::Delivery;
using ::Cadu::Provider::Testing::IdsOf;
using ::Cadu::Provider::Testing::MessagesOf;
using ::Cadu::Provider::Testing::Recorder;
using Data::DataValuePtr;
using PevoTest::FieldOf;
using PevoTest::Struct;
using PevoTest::Text;
using PevoTest::TextOf;
namespace Errors = ::Com::Korvel::Cadu::Std::Errors;
namespace Provider = ::Cadu::Provider;

// The namespace prefix of every Names string, so expected message arguments can be written as the
// short record or operation name.
const char Prefix[] = "::Com::Korvel::Appliance::Pevo::ServiceSvc::";

// Builds the operation-input structure that every method reads; the default with no fields is what
// list_details takes.
DataValuePtr Input(std::map<std::string, DataValuePtr> fields = {})
{
   return Struct("operation-input", std::move(fields));
}

// Named by UpdateSpec's canonical name so that the update input's nested spec is read as that
// record.
DataValuePtr Spec(std::map<std::string, DataValuePtr> fields = {})
{
   return Struct(UpdateSpec::GetCanonicalName(), std::move(fields));
}

// Sets health and health_messages only for STARTED, to match the union case of the definition;
// tests that break that rule copy the result and alter it.
std::shared_ptr<const Info> MakeInfo(State state, StartupType startupType)
{
   auto info = std::make_shared<Info>();
   info->name_key = "cron.name";
   info->description_key = "cron.description";
   info->startup_type = startupType;
   info->state = state;
   if (state.value == State::STARTED) {
      info->health = HealthState(HealthState::HEALTHY);
      info->health_messages = MessagePtrList{};
   }
   return info;
}

// Records each call and answers it at once: with `error` when set, else with
// the prepared result.
class FakeService : public AsyncServiceInterface
{
public:
   // spec stays null for every operation except Update.
   struct Call {
      std::string operation;
      std::string service;
      std::shared_ptr<const UpdateSpec> spec;
      Activation activation;
   };

   void Start(const std::string &service, const Activation &activation,
              const VoidResult &result) override
   {
      AnswerVoid({"Start", service, nullptr, activation}, result);
   }
   void Stop(const std::string &service, const Activation &activation,
             const VoidResult &result) override
   {
      AnswerVoid({"Stop", service, nullptr, activation}, result);
   }
   void Restart(const std::string &service, const Activation &activation,
                const VoidResult &result) override
   {
      AnswerVoid({"Restart", service, nullptr, activation}, result);
   }
   void Get(const std::string &service, const Activation &activation,
            const InfoResult &result) override
   {
      calls.push_back({"Get", service, nullptr, activation});
      // A set error wins over the prepared info, which may itself be null to test the output
      // check.
      error ? result.SetError(error) : result.SetResult(info);
   }
   void Update(const std::string &service, const std::shared_ptr<const UpdateSpec> &spec,
               const Activation &activation, const VoidResult &result) override
   {
      AnswerVoid({"Update", service, spec, activation}, result);
   }
   void ListDetails(const Activation &activation, const InfoMapResult &result) override
   {
      calls.push_back({"ListDetails", "", nullptr, activation});
      error ? result.SetError(error) : result.SetResult(map);
   }

   std::vector<Call> calls;
   // Null means every call succeeds.
   std::shared_ptr<const Data::ErrorValue> error;
   // Returned by Get; STOPPED, so it carries no health fields.
   std::shared_ptr<const Info> info = MakeInfo(State(State::STOPPED), StartupType());
   // Returned by ListDetails; empty until a test fills it.
   Info::Map map;

private:
   // Records the call before answering, so calls counts it whether the answer is a result or an
   // error.
   void AnswerVoid(Call call, const VoidResult &result)
   {
      calls.push_back(std::move(call));
      error ? result.SetError(error) : result.SetResult();
   }
};

struct Fixture {
   Fixture()
   {
      // The executor runs each call at once on the calling thread, so with this fake the delivery
      // already exists when Invoke returns.
      provider = Provider::AsyncLocalProvider<::Cadu::DummyMutex>::Create(
          [](std::function<void()> call) { call(); }, {interface});
   }

   // One call through the local provider.
   Delivery Call(const std::string &method, const DataValuePtr &input)
   {
      Recorder recorder;
      provider->Invoke(::Cadu::Core::MethodIdentifier::Create(
                           ::Cadu::Core::InterfaceIdentifier::Create(GetInterfaceName()), method),
                       input, activation, recorder.Fn());
      // Each call must answer exactly once; an empty Delivery is returned when none came, so later
      // ASSERTs fail instead of reading past the end.
      EXPECT_EQ(recorder.deliveries->size(), 1u) << method;
      return recorder.deliveries->empty() ? Delivery{} : recorder.deliveries->back();
   }

   // One call of the operation's method filter itself, as the signal calls it
   // once the input has passed the runtime's own check.
   std::shared_ptr<const Data::ErrorValue> Filter(const std::string &method,
                                                  const DataValuePtr &input)
   {
      // Takes the method straight from the interface and calls its slot, skipping the provider;
      // at() throws for an unknown method name.
      auto signal = std::dynamic_pointer_cast<Provider::AsyncApiMethodSignal>(
          interface->GetMethods().at(method));
      std::shared_ptr<const Data::ErrorValue> answered;
      int answers = 0;
      // The callback checks that output and error exclude each other, that no next step follows
      // and that progress is complete.
      signal->slot(input, activation,
                   [&](const boost::optional<DataValuePtr> &output,
                       const std::shared_ptr<const Data::ErrorValue> &error,
                       const ::Cadu::Progress &progress, Provider::AsyncApiMethodNextFn &&next) {
                      ++answers;
                      answered = error;
                      EXPECT_EQ(bool(output), !error);
                      EXPECT_FALSE(next);
                      EXPECT_TRUE(progress.IsComplete());
                   });
      EXPECT_EQ(answers, 1);
      return answered;
   }

   // Declared before interface because the default initializer of interface reads it, and members
   // initialize in declaration order.
   std::shared_ptr<FakeService> implementation = std::make_shared<FakeService>();
   std::shared_ptr<Provider::AsyncApiInterface> interface = CreateAsyncApiInterface(implementation);
   std::shared_ptr<Provider::AsyncLocalProvider<::Cadu::DummyMutex>> provider;
   // One activation for all calls, so the tests can check that it reaches the implementation as
   // the same pointer.
   Activation activation = std::make_shared<::Cadu::Core::AsyncActivation>();
};

// Names each error definition; anything that is not an error definition, or has no name, shows as
// a placeholder so the comparison fails visibly.
std::vector<std::string> NamesOf(const std::list<Data::DataDefinitionPtr> &definitions)
{
   std::vector<std::string> names;
   for (const auto &definition : definitions) {
      auto error = std::dynamic_pointer_cast<const Data::ErrorDefinition>(definition);
      names.push_back(error && error->GetName() ? *error->GetName() : "<no error definition>");
   }
   return names;
}

TEST(ServiceInterfaceTest, ListsTheSixOperationsWithTheirDeclaredErrorsInOrder)
{
   Fixture fixture;
   EXPECT_EQ(fixture.interface->GetIdentifier()->name, "com.korvel.appliance.pevo.service");
   const std::string notFound = "com.korvel.cadu.std.errors.not_found";
   const std::string state = "com.korvel.cadu.std.errors.not_allowed_in_current_state";
   const std::string timedOut = "com.korvel.cadu.std.errors.timed_out";
   const std::string error = "com.korvel.cadu.std.errors.error";
   // Update's list equals stop's because it reuses StopMethod::GetErrorDefinitions; each list is
   // compared in order.
   const std::map<std::string, std::vector<std::string>> expected = {
       {"start", {notFound, state, timedOut, error}},
       {"stop", {notFound, error, state}},
       {"restart", {notFound, timedOut, state, error}},
       {"get", {notFound, error}},
       {"update", {notFound, error, state}},
       {"list_details", {error}},
   };
   ASSERT_EQ(fixture.interface->GetMethods().size(), expected.size());
   for (const auto &method : fixture.interface->GetMethods()) {
      SCOPED_TRACE(method.first);
      ASSERT_EQ(expected.count(method.first), 1u);
      EXPECT_EQ(method.second->GetName(), method.first);
      EXPECT_EQ(NamesOf(method.second->ErrorDefinitions()), expected.at(method.first));
   }
}

TEST(ServiceInterfaceTest, ValidCallsReachTheImplementationAndTheirResultsAreWritten)
{
   Fixture fixture;
   const DataValuePtr cron = Input({{"service", Text("cron")}});
   // These three share the service-name input and a void output.
   for (const char *method : {"start", "stop", "restart"}) {
      SCOPED_TRACE(method);
      Delivery delivery = fixture.Call(method, cron);
      ASSERT_TRUE(delivery.result);
      EXPECT_FALSE(delivery.result->error);
      ASSERT_TRUE(delivery.result->output);
      EXPECT_EQ(delivery.result->output->GetType(), Data::VOID);
   }
   ASSERT_EQ(fixture.implementation->calls.size(), 3u);
   const char *const operations[] = {"Start", "Stop", "Restart"};
   for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(fixture.implementation->calls[i].operation, operations[i]);
      EXPECT_EQ(fixture.implementation->calls[i].service, "cron");
      EXPECT_EQ(fixture.implementation->calls[i].activation, fixture.activation);
   }

   // Names outside the tables travel through unchanged.
   fixture.implementation->info =
       MakeInfo(State::FromString("PAUSED"), StartupType::FromString("BOOT"));
   Delivery got = fixture.Call("get", cron);
   ASSERT_TRUE(got.result && got.result->output);
   EXPECT_EQ(TextOf(FieldOf(got.result->output, "state")), "PAUSED");
   EXPECT_EQ(TextOf(FieldOf(got.result->output, "startup_type")), "BOOT");
   EXPECT_EQ(TextOf(FieldOf(got.result->output, "name_key")), "cron.name");

   // The map orders by key, so the written list has cron first and sshd, the STARTED one, last.
   fixture.implementation->map = {
       {"sshd", MakeInfo(State(State::STARTED), StartupType(StartupType::AUTOMATIC))},
       {"cron", MakeInfo(State(State::STOPPED), StartupType(StartupType::MANUAL))}};
   Delivery listed = fixture.Call("list_details", Input());
   ASSERT_TRUE(listed.result && listed.result->output);
   auto list = std::dynamic_pointer_cast<const Data::ListValue>(listed.result->output);
   ASSERT_TRUE(list);
   ASSERT_EQ(list->size(), 2u);
   EXPECT_EQ(TextOf(FieldOf(list->front(), "key")), "cron");
   EXPECT_EQ(TextOf(FieldOf(FieldOf(list->back(), "value"), "state")), "STARTED");
   EXPECT_EQ(fixture.implementation->calls.back().operation, "ListDetails");
}

TEST(ServiceInterfaceTest, UpdateHandsTheSpecOverWithItsStartupTypeOrNone)
{
   // kept is the text the enumeration keeps, checked only when set is true.
   struct Case {
      const char *label;
      DataValuePtr spec;
      bool set;
      StartupType::Value value;
      std::string kept;
   } cases[] = {
       {"disabled", Spec({{"startup_type", Text("DISABLED")}}), true, StartupType::DISABLED, ""},
       {"other case", Spec({{"startup_type", Text("disabled")}}), true, StartupType::_UNKNOWN,
        "disabled"},
       {"none", Spec(), false, StartupType::_UNKNOWN, ""},
       {"empty text", Spec({{"startup_type", Text("")}}), false, StartupType::_UNKNOWN, ""},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.label);
      // A fresh fixture per case, so calls counts from zero.
      Fixture fixture;
      Delivery delivery =
          fixture.Call("update", Input({{"service", Text("cron")}, {"spec", c.spec}}));
      ASSERT_TRUE(delivery.result);
      EXPECT_FALSE(delivery.result->error);
      ASSERT_EQ(fixture.implementation->calls.size(), 1u);
      const auto &call = fixture.implementation->calls.front();
      EXPECT_EQ(call.operation, "Update");
      EXPECT_EQ(call.service, "cron");
      ASSERT_TRUE(call.spec);
      ASSERT_EQ(bool(call.spec->startup_type), c.set);
      if (c.set) {
         EXPECT_EQ(call.spec->startup_type->value, c.value);
         EXPECT_EQ(call.spec->startup_type->text, c.kept);
      }
   }
}

TEST(ServiceInterfaceTest, ErrorsOfTheImplementationPassThroughUnchanged)
{
   // IdsOf later finds this message id on the delivered error, showing that the implementation's
   // messages pass through.
   const ::Cadu::BaseMessage reason("pevo.service.unknown", "Unknown service: cron", {"cron"});
   struct Case {
      const char *method;
      std::shared_ptr<const Data::ErrorValue> error;
   } cases[] = {
       {"start", Errors::NotFound::MakeErrorValue({reason})},
       {"stop", Errors::NotAllowedInCurrentState::MakeErrorValue({reason})},
       {"restart", Errors::TimedOut::MakeErrorValue({reason})},
       {"get", Errors::NotFound::MakeErrorValue({reason})},
       {"update", Errors::Error::MakeErrorValue({reason})},
       {"list_details", Errors::Error::MakeErrorValue({reason})},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.method);
      Fixture fixture;
      fixture.implementation->error = c.error;
      const std::string method = c.method;
      DataValuePtr input = Input({{"service", Text("cron")}});
      // Each method gets an input it accepts, so the error can only come from the implementation.
      if (method == "update") {
         input = Input({{"service", Text("cron")}, {"spec", Spec()}});
      } else if (method == "list_details") {
         input = Input();
      }
      Delivery delivery = fixture.Call(method, input);
      ASSERT_TRUE(delivery.result && delivery.result->error);
      EXPECT_FALSE(delivery.result->output);
      EXPECT_EQ(delivery.result->error->GetName(), c.error->GetName());
      EXPECT_EQ(IdsOf(delivery.result->error), std::vector<std::string>{"pevo.service.unknown"});
      EXPECT_EQ(fixture.implementation->calls.size(), 1u);
   }
}

TEST(ServiceInterfaceTest, ResultsThatCannotBeWrittenBecomeInternalServerErrorWithoutMessages)
{
   // A copy of a STARTED Info, whose health_messages list exists, so a null message can be
   // appended to it.
   auto withNullMessage =
       std::make_shared<Info>(*MakeInfo(State(State::STARTED), StartupType(StartupType::MANUAL)));
   withNullMessage->health_messages->push_back(nullptr);
   struct Case {
      const char *label;
      const char *method;
      std::shared_ptr<const Info> info;
      Info::Map map;
   } cases[] = {
       {"null info", "get", nullptr, {}},
       {"null message", "get", withNullMessage, {}},
       {"null map entry",
        "list_details",
        nullptr,
        {{"cron", MakeInfo(State(State::STOPPED), StartupType())}, {"sshd", nullptr}}},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.label);
      Fixture fixture;
      fixture.implementation->info = c.info;
      fixture.implementation->map = c.map;
      const std::string method = c.method;
      Delivery delivery =
          fixture.Call(method, method == "get" ? Input({{"service", Text("cron")}}) : Input());
      ASSERT_TRUE(delivery.result && delivery.result->error);
      // Failures to write the output are reported as InternalServerError with their messages
      // dropped.
      EXPECT_EQ(delivery.result->error->GetName(), Provider::InternalServerError);
      EXPECT_TRUE(MessagesOf(delivery.result->error).empty());
   }
}

// The runtime checks every output against the definition, whose health fields
// are a union case of the state: an implementation that disagrees fails there.
TEST(ServiceInterfaceTest, HealthFieldsThatDisagreeWithTheStateFailTheCall)
{
   // Keeps health_messages but drops health, breaking the union case in one of its two fields.
   auto startedWithoutHealth =
       std::make_shared<Info>(*MakeInfo(State(State::STARTED), StartupType(StartupType::MANUAL)));
   startedWithoutHealth->health.reset();
   auto stoppedWithHealth =
       std::make_shared<Info>(*MakeInfo(State(State::STOPPED), StartupType(StartupType::MANUAL)));
   // STOPPED with health set, so the field is present outside its union case.
   stoppedWithHealth->health = HealthState(HealthState::DEGRADED);
   for (const auto &info : {startedWithoutHealth, stoppedWithHealth}) {
      Fixture fixture;
      fixture.implementation->info = info;
      Delivery delivery = fixture.Call("get", Input({{"service", Text("cron")}}));
      ASSERT_TRUE(delivery.result && delivery.result->error);
      EXPECT_FALSE(delivery.result->output);
      EXPECT_EQ(delivery.result->error->GetName(), Provider::InternalServerError);
   }
}

TEST(ServiceInterfaceTest, MethodFiltersRefuseInputsTheyCannotReadWithInvalidArgument)
{
   struct Expected {
      std::string id;
      std::vector<std::string> args;
   };
   // Extra-field message arguments: the record's full name, the field, and an empty third.
   auto extra = [](const std::string &input, const std::string &field) {
      return Expected{"cadu.data.compound.field.extra", {Prefix + input, field, ""}};
   };
   // The closing message names the operation whose input was refused.
   auto invalid = [](const std::string &operation) {
      return Expected{"cadu.invoke.invalid.input", {Prefix + operation}};
   };
   const DataValuePtr cron = Text("cron");
   // Cases whose read fails carry only the read message, without the closing invalid-input
   // message; only undeclared fields bring that message. Two extra fields b and a are expected in
   // the order a, b. Update without service or spec reports service alone, and list_details with a
   // field expects no messages at all.
   struct Case {
      const char *label;
      const char *method;
      DataValuePtr input;
      std::vector<Expected> messages;
   } cases[] = {
       {"start without service",
        "start",
        Input(),
        {{"cadu.data.error.getfield.unknown", {"service"}}}},
       {"start with an extra field",
        "start",
        Input({{"service", cron}, {"force", Text("yes")}}),
        {extra("StartMethod::Input", "force"), invalid("Start")}},
       {"stop with an extra field",
        "stop",
        Input({{"service", cron}, {"now", cron}}),
        {extra("StopMethod::Input", "now"), invalid("Stop")}},
       {"restart with two extra fields",
        "restart",
        Input({{"service", cron}, {"b", cron}, {"a", cron}}),
        {extra("RestartMethod::Input", "a"), extra("RestartMethod::Input", "b"),
         invalid("Restart")}},
       {"get with an extra field",
        "get",
        Input({{"service", cron}, {"x", cron}}),
        {extra("GetMethod::Input", "x"), invalid("Get")}},
       {"get with a numeric service",
        "get",
        Input({{"service", Data::IntegerValue::Create(7)}}),
        {{"cadu.data.bad.cast2", {"Long", "String"}}}},
       {"start given no structure",
        "start",
        Data::IntegerValue::Create(7),
        {{"cadu.data.invalid.type", {}}}},
       {"update without spec",
        "update",
        Input({{"service", cron}}),
        {{"cadu.data.error.getfield.unknown", {"spec"}}}},
       {"update without service or spec",
        "update",
        Input(),
        {{"cadu.data.error.getfield.unknown", {"service"}}}},
       {"update with an extra field",
        "update",
        Input({{"service", cron}, {"spec", Spec()}, {"y", cron}}),
        {extra("UpdateMethod::Input", "y"), invalid("Update")}},
       {"update with an extra spec field",
        "update",
        Input({{"service", cron}, {"spec", Spec({{"z", cron}})}}),
        {extra("UpdateSpec", "z"), invalid("Update")}},
       {"update with a numeric startup type",
        "update",
        Input(
            {{"service", cron}, {"spec", Spec({{"startup_type", Data::IntegerValue::Create(1)}})}}),
        {{"cadu.data.bad.cast2", {"Long", "String"}}}},
       {"list_details with a field", "list_details", Input({{"service", cron}}), {}},
       {"list_details given text", "list_details", Text("all"), {{"cadu.data.bad.cast1", {"all"}}}},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.label);
      Fixture fixture;
      // Calls the slot directly, so only the method's own reading and checking is exercised.
      auto error = fixture.Filter(c.method, c.input);
      ASSERT_TRUE(error);
      EXPECT_EQ(error->GetName(), Provider::InvalidArgumentError);
      const auto messages = MessagesOf(error);
      ASSERT_EQ(messages.size(), c.messages.size());
      std::size_t i = 0;
      for (const auto &message : messages) {
         EXPECT_EQ(message.id, c.messages[i].id);
         EXPECT_EQ(std::vector<std::string>(message.args.begin(), message.args.end()),
                   c.messages[i].args);
         ++i;
      }
      // A refused input never reaches the implementation.
      EXPECT_TRUE(fixture.implementation->calls.empty());
   }
}

TEST(ServiceInterfaceTest, ListDetailsWithAnEmptyInputReachesTheImplementation)
{
   Fixture fixture;
   // A null error means the empty input passed and the implementation answered with its empty map.
   EXPECT_FALSE(fixture.Filter("list_details", Input()));
   ASSERT_EQ(fixture.implementation->calls.size(), 1u);
   EXPECT_EQ(fixture.implementation->calls.front().operation, "ListDetails");
}

} // namespace
} // namespace Com::Korvel::Appliance::Pevo::ServiceSvc
