// Interfaces, the interface container with its checksum, the local provider
// and the authentication filters in front of it, driven end to end through a
// small interface of the tests' own.

#include "provider/AsyncLocalProvider.h"

#include <gtest/gtest.h>

#include "provider/AsyncApiMethodSignal.h"
#include "authn/AsyncAuthnFilter.h"
#include "provider/StandardErrors.h"
#include "provider/tests/ProviderTesting.h"
#include "util/Md5.h"

using namespace Cadu;
using namespace Cadu::Provider;
using namespace Cadu::Provider::Testing;
using Cadu::Data::DataValuePtr;

namespace
{

// The identifier the default test interface is registered under; the not-found messages below
// quote it in full.
const char ServiceName[] = "com.korvel.appliance.pevo.service";

using InterfaceList = std::list<std::shared_ptr<const AsyncApiInterface>>;
using LocalProvider = AsyncLocalProvider<DummyMutex>;

// Calls posted by the provider, run when the test says so.
struct QueueExecutor {
   // Every executor handed out appends to the same shared queue instead of running the call.
   LocalProvider::Executor Fn()
   {
      return [posted = posted](std::function<void()> call) { posted->push_back(std::move(call)); };
   }
   // Runs queued calls in posting order until the queue is empty, including calls posted while
   // running.
   void RunAll()
   {
      while (!posted->empty()) {
         // The call is moved out and erased before it runs, since running it may post more calls
         // and grow the vector.
         auto call = std::move(posted->front());
         posted->erase(posted->begin());
         call();
      }
   }
   // Shared, so the executors from Fn and the test see one queue, and the queue outlives this
   // object if an executor does.
   std::shared_ptr<std::vector<std::function<void()>>> posted =
       std::make_shared<std::vector<std::function<void()>>>();
};

// "greet": input "greet_in" {name: STRING}, output STRING, declares
// "com.korvel.test.unknown_user". The implementation answers at once:
// "hello <name>", the declared error for "nobody", an undeclared not_found for
// "ghost" and a LONG (a bad output) for "number".
std::shared_ptr<AsyncApiMethodSignal> MakeGreet(const std::string &prefix = "hello ")
{
   auto signal = AsyncApiMethodSignal::Create(
       "greet",
       Data::StructDefinition::Create("greet_in", {{"name", Data::StringDefinition::Create()}}),
       Data::StringDefinition::Create(),
       {Data::ErrorDefinition::Create("com.korvel.test.unknown_user", {})},
       L10n::CreateDefaultLocalizer());
   // The prefix is captured by value, so two signals built with different prefixes answer
   // differently, which shows which one a call reached.
   signal->slot = [prefix](const DataValuePtr &input,
                           const std::shared_ptr<Core::AsyncActivation> &,
                           const AsyncApiMethodResultFn &resultFn) {
      // Wrapped in ResultCb, which lets go of the held function after a final call.
      AsyncApiMethodResultFn fn = AsyncApiMethod::ResultCb(resultFn);
      DataValuePtr field;
      Data::MessageList ignored;
      // The static casts rely on the signal having checked the input against greet_in before the
      // slot runs; the field lookup's result and messages are ignored.
      static_cast<const Data::StructValue &>(*input).GetField("name", field, ignored);
      const std::string name = static_cast<const Data::StringValue &>(*field).GetValue();
      if (name == "nobody") {
         fn(boost::none, Data::ErrorValue::Create("com.korvel.test.unknown_user"), FinalProgress,
            nullptr);
      } else if (name == "ghost") {
         fn(boost::none, Data::ErrorValue::Create("com.korvel.cadu.std.errors.not_found"),
            FinalProgress, nullptr);
      } else if (name == "number") {
         // A LONG where STRING is declared, to drive the output check.
         fn(DataValuePtr(Data::IntegerValue::Create(1)), nullptr, FinalProgress, nullptr);
      } else {
         fn(DataValuePtr(Data::StringValue::Create(prefix + name)), nullptr, FinalProgress,
            nullptr);
      }
   };
   return signal;
}

std::shared_ptr<const AsyncApiInterface>
MakeService(const std::string &name = ServiceName,
            std::list<std::shared_ptr<AsyncApiMethod>> methods = {})
{
   // With no methods given, the interface gets one default greet operation.
   if (methods.empty()) {
      methods.push_back(MakeGreet());
   }
   return LockFreeAsyncApiInterface::Create(Core::InterfaceIdentifier::Create(name), methods);
}

DataValuePtr GreetInput(const std::string &name)
{
   auto input = Data::StructValue::Create("greet_in");
   input->SetField("name", Data::StringValue::Create(name));
   return input;
}

// One call through `provider`, its posted work run to the end.
Recorder Call(const std::shared_ptr<Core::AsyncApiProvider> &provider, QueueExecutor &executor,
              const std::string &interface, const std::string &method, const DataValuePtr &input,
              std::shared_ptr<Core::AsyncActivation> activation = nullptr)
{
   Recorder recorder;
   // Tests that need to inspect the activation afterwards pass their own.
   if (!activation) {
      activation = std::make_shared<Core::AsyncActivation>();
   }
   // Invoke only posts the work. Running the queue afterwards is what makes the recorder complete
   // on return, since the implementations here answer at once.
   provider->Invoke(
       Core::MethodIdentifier::Create(Core::InterfaceIdentifier::Create(interface), method), input,
       activation, recorder.Fn());
   executor.RunAll();
   return recorder;
}

std::string Md5Of(const std::string &text)
{
   Md5 md5;
   md5.Update(text);
   return md5.HexDigest();
}

// A throwaway container built from the list, so the sum is that of exactly these interfaces.
std::string ChecksumOf(const InterfaceList &interfaces)
{
   return AsyncApiInterfaceConcurrentContainer<DummyMutex>(interfaces).GetChecksum();
}

// An operation with no slot and no localizer, used only for its definitions.
std::shared_ptr<AsyncApiMethodSignal> Operation(const std::string &name,
                                                Data::DataDefinitionPtr input,
                                                Data::DataDefinitionPtr output,
                                                std::list<Data::DataDefinitionPtr> errors = {})
{
   return AsyncApiMethodSignal::Create(name, std::move(input), std::move(output), std::move(errors),
                                       nullptr);
}

} // namespace

TEST(LocalProviderTest, ACallIsPostedThenCheckedAnsweredAndMapped)
{
   QueueExecutor executor;
   auto provider = LocalProvider::Create(executor.Fn(), {MakeService()});
   EXPECT_EQ(provider->GetName(), "AsyncLocalProvider");

   struct Case {
      const char *name;
      const char *output;    // expected text output, or null
      const char *errorName; // expected error, or null
      const char *firstMessageId;
   } cases[] = {
       {"ann", "hello ann", nullptr, nullptr},
       {"nobody", nullptr, "com.korvel.test.unknown_user", nullptr},
       {"ghost", nullptr, InternalServerError, "cadu.bindings.method.impl.unexpected"},
       {"number", nullptr, InternalServerError, "cadu.invoke.invalid.output"},
   };
   // The declared error for "nobody" reaches the caller as is. The undeclared one and the bad
   // output both become internal_server_error and are told apart by their first message.
   for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      Recorder recorder = Call(provider, executor, ServiceName, "greet", GreetInput(c.name));
      const Delivery &delivery = recorder.Only();
      ASSERT_TRUE(delivery.result);
      if (c.output) {
         ASSERT_FALSE(delivery.result->error);
         auto text = Data::CastToStringValue(delivery.result->output);
         ASSERT_TRUE(text);
         EXPECT_EQ(text->GetValue(), c.output);
         continue;
      }
      ASSERT_TRUE(delivery.result->error);
      EXPECT_EQ(delivery.result->error->GetName(), c.errorName);
      if (c.firstMessageId) {
         ASSERT_FALSE(IdsOf(delivery.result->error).empty());
         EXPECT_EQ(IdsOf(delivery.result->error).front(), c.firstMessageId);
      }
   }

   // The input is checked before the implementation runs.
   auto extra = std::const_pointer_cast<Data::StructValue>(
       std::static_pointer_cast<const Data::StructValue>(GreetInput("ann")));
   extra->SetField("age", Data::IntegerValue::Create(3));
   Recorder badInput = Call(provider, executor, ServiceName, "greet", extra);
   EXPECT_EQ(badInput.Only().result->error->GetName(), UnexpectedInputError);
   // A string where the structure is expected is a type mismatch, hence invalid_argument.
   Recorder wrongKind =
       Call(provider, executor, ServiceName, "greet", Data::StringValue::Create("ann"));
   EXPECT_EQ(wrongKind.Only().result->error->GetName(), InvalidArgumentError);
}

TEST(LocalProviderTest, InvokeReturnsBeforeTheCallRunsAndTheCallKeepsTheProviderAlive)
{
   QueueExecutor executor;
   auto provider = LocalProvider::Create(executor.Fn(), {MakeService()});
   std::weak_ptr<LocalProvider> watch = provider;
   Recorder recorder;
   provider->Invoke(
       Core::MethodIdentifier::Create(Core::InterfaceIdentifier::Create(ServiceName), "greet"),
       GreetInput("bo"), std::make_shared<Core::AsyncActivation>(), recorder.Fn());
   // Invoke has returned, yet nothing is delivered: the call only sits in the queue.
   EXPECT_TRUE(recorder.deliveries->empty());
   EXPECT_EQ(executor.posted->size(), 1u);
   // The posted call holds the provider, so dropping the test's reference does not destroy it.
   provider.reset();
   EXPECT_FALSE(watch.expired());
   executor.RunAll();
   // Once the posted call has run and been released, the provider goes too.
   EXPECT_TRUE(watch.expired());
   EXPECT_EQ(Data::CastToStringValue(recorder.Only().result->output)->GetValue(), "hello bo");
}

TEST(LocalProviderTest, AnEmptyExecutorThrowsToTheCaller)
{
   // A null executor is an empty std::function, so posting throws out of Invoke before any
   // delivery.
   auto provider = LocalProvider::Create(nullptr, {MakeService()});
   Recorder recorder;
   EXPECT_THROW(
       provider->Invoke(
           Core::MethodIdentifier::Create(Core::InterfaceIdentifier::Create(ServiceName), "greet"),
           GreetInput("x"), std::make_shared<Core::AsyncActivation>(), recorder.Fn()),
       std::bad_function_call);
   EXPECT_TRUE(recorder.deliveries->empty());
}

TEST(LocalProviderTest, UnknownInterfacesAndOperationsAreNotFound)
{
   QueueExecutor executor;
   auto greet = MakeGreet();
   int reached = 0;
   // The original slot is kept so the wrapper can count calls and still answer through it.
   auto inner = greet->slot;
   greet->slot = [&reached, inner](const DataValuePtr &input,
                                   const std::shared_ptr<Core::AsyncActivation> &activation,
                                   const AsyncApiMethodResultFn &fn) {
      ++reached;
      inner(input, activation, fn);
   };
   auto provider = LocalProvider::Create(executor.Fn(), {MakeService(ServiceName, {greet})});
   struct Case {
      const char *interface;
      const char *method;
      BaseMessage message;
   } cases[] = {
       {ServiceName, "restart",
        BaseMessage("cadu.async.api.interface.missing.method",
                    "Interface missing method: com.korvel.appliance.pevo.service[restart]",
                    {ServiceName, "restart"})},
       {"com.korvel.never", "greet",
        BaseMessage("cadu.provider.interface.unknown", "Unknown interface: com.korvel.never",
                    {"com.korvel.never"})},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.method);
      Recorder recorder = Call(provider, executor, c.interface, c.method, GreetInput("ann"));
      const Delivery &delivery = recorder.Only();
      ASSERT_TRUE(delivery.result && delivery.result->error);
      EXPECT_TRUE(delivery.result->completion);
      // A missing operation and a missing interface both map to operation_not_found with a single
      // message, as a final answer at progress 1 of 1.
      EXPECT_EQ(delivery.result->error->GetName(), OperationNotFoundError);
      EXPECT_EQ(delivery.progress.current, 1);
      EXPECT_EQ(delivery.progress.max, 1);
      EXPECT_EQ(MessagesOf(delivery.result->error), std::vector<BaseMessage>{c.message});
   }
   // Neither lookup failure reaches the implementation.
   EXPECT_EQ(reached, 0);
}

TEST(LocalProviderTest, OfTwoOperationsWithOneNameOnlyTheFirstIsCallable)
{
   QueueExecutor executor;
   // Two operations named greet in one interface; the later one is dropped, as the size check and
   // the "hello" answer show.
   auto service = MakeService(ServiceName, {MakeGreet("hello "), MakeGreet("bye ")});
   EXPECT_EQ(service->GetMethods().size(), 1u);
   ASSERT_EQ(service->GetDefinition()->methods.size(), 1u);
   EXPECT_EQ((*service->GetDefinition()->methods.begin())->GetFullName(),
             std::string(ServiceName) + ".greet");
   EXPECT_EQ(service->GetDefinition()->identifier, service->GetIdentifier());
   auto provider = LocalProvider::Create(executor.Fn(), {service});
   Recorder recorder = Call(provider, executor, ServiceName, "greet", GreetInput("al"));
   EXPECT_EQ(Data::CastToStringValue(recorder.Only().result->output)->GetValue(), "hello al");
}

TEST(LocalProviderTest, RegisteringAnIdentifierTwiceKeepsTheFirstAndTheChecksum)
{
   QueueExecutor executor;
   auto first = MakeService(ServiceName, {MakeGreet("hello ")});
   auto second =
       MakeService(ServiceName, {MakeGreet("bye "), Operation("other", nullptr, nullptr)});
   // The list itself holds the identifier twice. The provider keeps the first, and its checksum
   // equals that of the first interface alone.
   auto provider = LocalProvider::Create(executor.Fn(), {first, second}); // duplicate in the list
   const std::string checksum = provider->GetContainer()->GetChecksum();
   EXPECT_EQ(checksum, ChecksumOf({first}));
   // Adding through the provider only reports failure with false; the container's AddInterface
   // also says why in the message list.
   EXPECT_FALSE(provider->AddInterface(second));
   EXPECT_EQ(provider->GetContainer()->GetChecksum(), checksum);

   std::list<BaseMessage> messages;
   EXPECT_FALSE(provider->GetContainer()->AddInterface(second, messages));
   EXPECT_EQ(messages,
             std::list<BaseMessage>{BaseMessage(
                 "cadu.provider.interface.already.registered",
                 std::string("Interface already registered: ") + ServiceName, {ServiceName})});
   // The call still reaches the first interface's "hello" implementation.
   Recorder recorder = Call(provider, executor, ServiceName, "greet", GreetInput("al"));
   EXPECT_EQ(Data::CastToStringValue(recorder.Only().result->output)->GetValue(), "hello al");

   // A new identifier is accepted and changes the checksum.
   EXPECT_TRUE(provider->AddInterface(MakeService("com.korvel.added")));
   EXPECT_NE(provider->GetContainer()->GetChecksum(), checksum);
   std::vector<std::string> names;
   provider->GetContainer()->ForEachInterface(
       [&names](const std::shared_ptr<const AsyncApiInterface> &interface) {
          names.push_back(interface->GetIdentifier()->name);
       });
   // The later-added interface is visited first, so the visit order is not registration order.
   EXPECT_EQ(names, (std::vector<std::string>{"com.korvel.added", ServiceName}));
}

TEST(InterfaceChecksumTest, TheChecksumCoversTheRawTextOfEveryDefinition)
{
   // Fields are declared b then a, but the expected text lists a first, so fields enter the sum in
   // name order, unlike errors, which keep list order. The input reads STRUCTURE, its name, "<",
   // each field name followed by its type text, then ">"; a structure without fields has no
   // brackets.
   auto in = Data::StructDefinition::Create(
       "in", {{"b", Data::ListDefinition::Create(Data::IntegerDefinition::Create())},
              {"a", Data::StructRefDefinition::Create("t")}});
   struct Case {
      const char *what;
      std::shared_ptr<AsyncApiMethod> operation;
      std::string raw; // the operation's text after its name
   } cases[] = {
       {"nested fields", Operation("op", in, Data::VoidDefinition::Create()),
        "STRUCTUREin<aSTRUCTURE_REFtbLISTLONG>VOID"},
       {"structure without fields",
        Operation("op", Data::StructDefinition::Create("empty", {}),
                  Data::VoidDefinition::Create()),
        "STRUCTUREemptyVOID"},
       {"dynamic structure without named fields",
        Operation("op", Data::DynamicStructureDefinition::Create(),
                  Data::StringDefinition::Create()),
        "DYNAMIC_STRUCTURESTRING"},
       {"errors in list order",
        Operation("op", Data::VoidDefinition::Create(), Data::VoidDefinition::Create(),
                  {Data::ErrorDefinition::Create("z", {}),
                   Data::ErrorDefinition::Create("a", {{"f", Data::StringDefinition::Create()}})}),
        "VOIDVOIDERRORzERRORa<fSTRING>"},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.what);
      // The hashed text starts with the interface name followed directly by the operation name, so
      // "t" and "op" run together as "top"; the input, output and error text follow.
      EXPECT_EQ(ChecksumOf({MakeService("com.korvel.t", {c.operation})}),
                Md5Of("com.korvel.top" + c.raw));
   }
   // A container with no interfaces hashes empty text.
   EXPECT_EQ(ChecksumOf({}), Md5Of(""));
}

TEST(InterfaceChecksumTest, TheChecksumFollowsChangesButNotTheRegistrationOrder)
{
   // One interface "b" whose only operation varies by input type and errors, to see which changes
   // move the sum.
   auto base = [](Data::DataDefinitionPtr input, std::list<Data::DataDefinitionPtr> errors) {
      return MakeService(
          "com.korvel.b",
          {Operation("op", std::move(input), Data::VoidDefinition::Create(), std::move(errors))});
   };
   auto other = MakeService("com.korvel.a");
   const std::string reference = ChecksumOf({base(Data::StringDefinition::Create(), {}), other});
   // The same interfaces listed in the other order give the same sum.
   EXPECT_EQ(ChecksumOf({other, base(Data::StringDefinition::Create(), {})}), reference);
   EXPECT_NE(ChecksumOf({base(Data::IntegerDefinition::Create(), {}), other}), reference);
   EXPECT_NE(
       ChecksumOf({base(Data::StringDefinition::Create(), {Data::ErrorDefinition::Create("e", {})}),
                   other}),
       reference);
   // Leaving out the other interface changes the sum too.
   EXPECT_NE(ChecksumOf({base(Data::StringDefinition::Create(), {})}), reference);

   // Added one by one, in either order, the container ends with the same sum.
   AsyncApiInterfaceConcurrentContainer<DummyMutex> container;
   std::list<BaseMessage> messages;
   EXPECT_TRUE(container.AddInterface(other, messages));
   EXPECT_TRUE(container.AddInterface(base(Data::StringDefinition::Create(), {}), messages));
   EXPECT_EQ(container.GetChecksum(), reference);
   EXPECT_TRUE(messages.empty());
}

namespace
{

// An authentication handler that answers with a fixed outcome and counts its calls.
struct FixedHandler : Authn::AuthnHandler {
   // Answers synchronously with a fixed outcome: null for finding nothing, an error value to
   // refuse, or a UserPassAuthentication structure to accept.
   explicit FixedHandler(DataValuePtr outcome) : outcome(std::move(outcome)) {}
   void Authenticate(const std::shared_ptr<Core::AsyncActivation> &,
                     const Continuation &done) override
   {
      ++calls;
      done(outcome);
   }
   DataValuePtr outcome;
   int calls = 0;
};

DataValuePtr Accepted(const std::string &user)
{
   auto accepted = Data::StructValue::Create("UserPassAuthentication");
   accepted->SetField("userName", Data::StringValue::Create(user));
   return accepted;
}

} // namespace

TEST(AuthnFilterTest, EachFilterAsksItsHandlerUntilOneHasDecided)
{
   auto refused = Data::ErrorValue::Create("com.korvel.cadu.std.errors.unauthenticated");
   struct Case {
      const char *what;
      DataValuePtr outer, inner;
      bool preset; // an accepted outcome is already in the activation
      int outerCalls, innerCalls;
      bool reachesService;
      const char *errorName;
   } cases[] = {
       {"outer finds nothing, inner accepts", nullptr, Accepted("ann"), false, 1, 1, true, nullptr},
       {"outer accepts, inner is not asked", Accepted("ann"), Accepted("bob"), false, 1, 0, true,
        nullptr},
       {"both find nothing", nullptr, nullptr, false, 1, 1, true, nullptr},
       {"outer refuses", refused, Accepted("bob"), false, 1, 0, false,
        "com.korvel.cadu.std.errors.unauthenticated"},
       {"already accepted", refused, refused, true, 0, 0, true, nullptr},
   };
   // A null outcome lets the next filter ask, an acceptance stops the asking further in, and a
   // refusal ends the call before it reaches the service.
   for (const auto &c : cases) {
      SCOPED_TRACE(c.what);
      QueueExecutor executor;
      auto local = LocalProvider::Create(executor.Fn(), {MakeService()});
      auto outerHandler = std::make_shared<FixedHandler>(c.outer);
      auto innerHandler = std::make_shared<FixedHandler>(c.inner);
      // The outer filter, asked first, wraps an inner filter that wraps the local provider.
      auto chain = std::make_shared<Authn::Filter::AsyncAuthnFilter>(
          std::make_shared<Authn::Filter::AsyncAuthnFilter>(local, innerHandler), outerHandler);
      EXPECT_EQ(chain->GetName(), "AsyncAuthnFilter");
      auto activation = std::make_shared<Core::AsyncActivation>();
      // An accepted outcome already in the activation means neither handler is asked, so the
      // refusals they hold never take effect.
      if (c.preset) {
         activation->authnResult = Accepted("pre");
      }
      Recorder recorder = Call(chain, executor, ServiceName, "greet", GreetInput("x"), activation);
      EXPECT_EQ(outerHandler->calls, c.outerCalls);
      EXPECT_EQ(innerHandler->calls, c.innerCalls);
      const Delivery &delivery = recorder.Only();
      ASSERT_TRUE(delivery.result);
      if (c.reachesService) {
         EXPECT_FALSE(delivery.result->error);
         EXPECT_TRUE(delivery.result->output);
      } else {
         ASSERT_TRUE(delivery.result->error);
         EXPECT_EQ(delivery.result->error->GetName(), c.errorName);
         // The refusal reaches the caller as the handler's own error object, at progress 1.
         EXPECT_EQ(delivery.result->error, c.outer);
         EXPECT_EQ(delivery.progress.current, 1);
      }
   }
}

TEST(AuthnFilterTest, TheAcceptedOutcomeIsStoredInTheActivation)
{
   QueueExecutor executor;
   auto local = LocalProvider::Create(executor.Fn(), {MakeService()});
   auto accepted = Accepted("ann");
   auto chain = std::make_shared<Authn::Filter::AsyncAuthnFilter>(
       std::make_shared<Authn::Filter::AsyncAuthnFilter>(local,
                                                         std::make_shared<FixedHandler>(accepted)),
       std::make_shared<FixedHandler>(nullptr));
   auto activation = std::make_shared<Core::AsyncActivation>();
   Call(chain, executor, ServiceName, "greet", GreetInput("x"), activation);
   // The outer handler found nothing and the inner one accepted; the accepted outcome itself, not
   // a copy, ends up in the activation.
   EXPECT_EQ(activation->authnResult, accepted);
}
