// The method signal: the input check before the implementation runs, and the
// checks of every result, error and progress report on the way back.

#include "provider/AsyncApiMethodSignal.h"

#include <gtest/gtest.h>

#include "provider/StandardErrors.h"
#include "provider/tests/ProviderTesting.h"

using namespace Cadu;
using namespace Cadu::Provider;
using namespace Cadu::Provider::Testing;
using Cadu::Data::DataValuePtr;

namespace
{

// A name that the operation built by MakeSignal does not declare and that is not one of the four
// standard errors, so the error check treats it as undeclared.
const char NotFoundError[] = "com.korvel.cadu.std.errors.not_found";

// "in" {count: LONG, label: STRING}
Data::DataDefinitionPtr InputDefinition()
{
   // Both fields take part in the input check. Dropping one gives a missing-field fault, adding
   // another gives an extra-field fault, and a STRING where count expects a LONG gives a type
   // mismatch.
   return Data::StructDefinition::Create("in", {{"count", Data::IntegerDefinition::Create()},
                                                {"label", Data::StringDefinition::Create()}});
}

// A null argument leaves that field unset, which is how the cases below build an input with a
// field missing.
std::shared_ptr<Data::StructValue> Input(DataValuePtr count, DataValuePtr label)
{
   auto input = Data::StructValue::Create("in");
   if (count) {
      input->SetField("count", count);
   }
   if (label) {
      input->SetField("label", label);
   }
   return input;
}

// Matches InputDefinition exactly, so it passes the input check and the call reaches the slot.
std::shared_ptr<Data::StructValue> GoodInput()
{
   return Input(Data::IntegerValue::Create(3), Data::StringValue::Create("x"));
}

// Returns a const pointer, so tests that must add fields to the error cast the constness away
// first.
std::shared_ptr<const Data::ErrorValue> Error(const std::string &name,
                                              const std::list<BaseMessage> &messages = {})
{
   return Data::ErrorValue::CreateWithMessages(name, messages);
}

// The implementation side of a connected signal: the wrapper function the slot
// received, kept for the test to deliver through.
struct Slot {
   // Counts how often the slot ran; it stays 0 when the signal rejects the input itself.
   int calls = 0;
   // The function the signal handed to the slot. Calling it plays the implementation answering,
   // possibly long after Invoke has returned.
   AsyncApiMethodResultFn wrapper;
   std::shared_ptr<Core::AsyncActivation> activation;
};

// Operation "op": input "in", output STRING, declares invalid_argument with a
// required "reason" and a plain "com.korvel.test.busy".
std::shared_ptr<AsyncApiMethodSignal>
MakeSignal(const std::shared_ptr<Slot> &state, std::shared_ptr<L10n::Localizer> localizer = nullptr)
{
   // The declared invalid_argument requires "reason", so a bare invalid_argument from the
   // implementation fails the error check, while a standard name the operation does not declare
   // still passes.
   auto signal = AsyncApiMethodSignal::Create(
       "op", InputDefinition(), Data::StringDefinition::Create(),
       {Data::ErrorDefinition::Create(InvalidArgumentError,
                                      {{"reason", Data::StringDefinition::Create()}}),
        Data::ErrorDefinition::Create("com.korvel.test.busy", {})},
       std::move(localizer));
   // With no state the slot stays unset, which is how the tests get an unconnected signal.
   if (state) {
      // Held weakly: the kept wrapper holds the signal, which holds the slot.
      signal->slot = [weak = std::weak_ptr<Slot>(state)](
                         const DataValuePtr &, const std::shared_ptr<Core::AsyncActivation> &a,
                         const AsyncApiMethodResultFn &fn) {
         auto state = weak.lock();
         ++state->calls;
         // Stores both, so the test can answer later through the wrapper and check which
         // activation arrived.
         state->wrapper = fn;
         state->activation = a;
      };
   }
   return signal;
}

// Invokes `signal` with `input` and returns the recorder.
Recorder Invoke(const std::shared_ptr<AsyncApiMethodSignal> &signal, const DataValuePtr &input)
{
   Recorder recorder;
   // Held in a named variable because Invoke may move the function out of it, as the
   // unconnected-signal test shows.
   Core::AsyncApiResultFn fn = recorder.Fn();
   signal->Invoke(input, std::make_shared<Core::AsyncActivation>(), fn);
   return recorder;
}

// The progress that every final answer built by the signal itself carries: range 0 to 1, at 1.
void ExpectFinalProgress(const Progress &progress)
{
   EXPECT_EQ(progress.min, 0);
   EXPECT_EQ(progress.max, 1);
   EXPECT_EQ(progress.current, 1);
}

} // namespace

TEST(MethodSignalTest, InputFaultsChooseTheErrorByTheirFirstMessage)
{
   auto extra = GoodInput();
   extra->SetField("zzz", Data::IntegerValue::Create(1));
   struct Case {
      const char *what;
      DataValuePtr input;
      const char *errorName;
      const char *validatorId; // second message; null when the check adds none
   } cases[] = {
       {"extra field", extra, UnexpectedInputError, "cadu.data.compound.field.extra"},
       {"missing field", Input(Data::IntegerValue::Create(1), nullptr), UnexpectedInputError,
        "cadu.data.compound.field.missing"},
       {"wrong value type", Input(Data::StringValue::Create("3"), Data::StringValue::Create("x")),
        InvalidArgumentError, "cadu.data.type.mismatch"},
       {"wrong input kind", Data::IntegerValue::Create(1), InvalidArgumentError,
        "cadu.data.type.mismatch"},
       {"no input at all", nullptr, InvalidArgumentError, nullptr},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.what);
      auto state = std::make_shared<Slot>();
      Recorder recorder = Invoke(MakeSignal(state), c.input);
      // The implementation never runs for a rejected input.
      EXPECT_EQ(state->calls, 0);
      const Delivery &delivery = recorder.Only();
      ASSERT_TRUE(delivery.result && delivery.result->error);
      EXPECT_TRUE(delivery.result->completion);
      EXPECT_EQ(delivery.result->error->GetName(), c.errorName);
      ExpectFinalProgress(delivery.progress);
      EXPECT_FALSE(delivery.next);
      auto messages = MessagesOf(delivery.result->error);
      ASSERT_FALSE(messages.empty());
      // The first message is the same invalid-input message in every case, with the operation name
      // as its one argument. Only the second, the validator's own, differs between cases: field
      // faults come with unexpected_input and type mismatches with invalid_argument.
      EXPECT_EQ(messages.front(),
                BaseMessage("cadu.invoke.invalid.input", "Invalid input for method: op", {"op"}));
      // A null input adds no validator message, so only the invalid-input one remains.
      if (c.validatorId) {
         ASSERT_GE(messages.size(), 2u);
         EXPECT_EQ(std::next(messages.begin())->id, c.validatorId);
      } else {
         EXPECT_EQ(messages.size(), 1u);
      }
   }
}

TEST(MethodSignalTest, AnUnconnectedSignalAnswersAtOnceWithoutCheckingTheInput)
{
   // No slot is set, so the signal has nothing to call.
   auto signal = MakeSignal(nullptr);
   Recorder recorder;
   Core::AsyncApiResultFn fn = recorder.Fn();
   // An integer is the wrong input kind, yet the answer is internal_server_error rather than
   // invalid_argument, because the connection is tested before the input.
   signal->Invoke(Data::IntegerValue::Create(1), std::make_shared<Core::AsyncActivation>(), fn);
   EXPECT_FALSE(fn); // delivered through and emptied
   const Delivery &delivery = recorder.Only();
   ASSERT_TRUE(delivery.result && delivery.result->error);
   EXPECT_EQ(delivery.result->error->GetName(), InternalServerError);
   ExpectFinalProgress(delivery.progress);
   auto messages = MessagesOf(delivery.result->error);
   ASSERT_EQ(messages.size(), 1u);
   EXPECT_EQ(messages.front(), BaseMessage("cadu.provider.method.signal.not.connected",
                                           "Method signal not connected.", {}));
}

TEST(MethodSignalTest, AValidInputReachesTheSlotWithTheOperationsLocalizer)
{
   auto localizer = L10n::CreateDefaultLocalizer();
   auto state = std::make_shared<Slot>();
   // The operation gets its own localizer so the test can tell it apart from the activation's.
   auto signal = MakeSignal(state, localizer);
   auto activation = std::make_shared<Core::AsyncActivation>();
   activation->localizer = std::make_shared<L10n::Localizer>();
   Recorder recorder;
   Core::AsyncApiResultFn fn = recorder.Fn();
   signal->Invoke(GoodInput(), activation, fn);
   EXPECT_EQ(state->calls, 1);
   EXPECT_EQ(state->activation, activation);
   // Before the slot runs, the activation's localizer is swapped for the operation's.
   EXPECT_EQ(activation->localizer, localizer);
   EXPECT_TRUE(fn); // the wrapper holds a copy; the caller's stays
   EXPECT_TRUE(recorder.deliveries->empty());
}

TEST(MethodSignalTest, ResultsAreCheckedBeforeTheyTravelBack)
{
   // One message of the implementation's own, used to see whether a check keeps or drops such
   // messages.
   const std::list<BaseMessage> own = {MakeMessage("cadu.provider.interface.unknown", "x")};
   auto busyWithField = Error("com.korvel.test.busy", own);
   // The busy definition has no fields, yet the case below expects this error to arrive unchanged,
   // so a field the definition lacks does not fail the error check.
   std::const_pointer_cast<Data::ErrorValue>(busyWithField)
       ->SetField("extra", Data::IntegerValue::Create(1));
   auto argumentWithReason = Error(InvalidArgumentError);
   std::const_pointer_cast<Data::ErrorValue>(argumentWithReason)
       ->SetField("reason", Data::StringValue::Create("because"));

   struct Case {
      const char *what;
      boost::optional<DataValuePtr> output;
      std::shared_ptr<const Data::ErrorValue> error;
      // expectations: the error delivered (null for an output) and its messages
      const char *errorName;
      std::vector<std::string> ids;
      bool unchanged; // the implementation's error object itself reaches the caller
   } cases[] = {
       {"valid output", DataValuePtr(Data::StringValue::Create("ok")), nullptr, nullptr, {}, false},
       {"output of the wrong kind",
        DataValuePtr(Data::IntegerValue::Create(1)),
        nullptr,
        InternalServerError,
        {"cadu.invoke.invalid.output", "cadu.data.type.mismatch"},
        false},
       {"output and error together",
        DataValuePtr(Data::StringValue::Create("ok")),
        Error(InternalServerError, own),
        InternalServerError,
        {"cadu.provider.interface.unknown"},
        true},
       {"declared error",
        boost::none,
        busyWithField,
        "com.korvel.test.busy",
        {"cadu.provider.interface.unknown"},
        true},
       {"standard error",
        boost::none,
        Error(OperationNotFoundError, own),
        OperationNotFoundError,
        {"cadu.provider.interface.unknown"},
        true},
       {"declared standard name with its field",
        boost::none,
        argumentWithReason,
        InvalidArgumentError,
        {},
        true},
       {"declared standard name without its field",
        boost::none,
        Error(InvalidArgumentError, own),
        InternalServerError,
        {"cadu.invoke.invalid.error", "cadu.data.compound.field.missing",
         "cadu.provider.interface.unknown"},
        false},
       {"undeclared error",
        boost::none,
        Error(NotFoundError, own),
        InternalServerError,
        {"cadu.bindings.method.impl.unexpected", "cadu.provider.interface.unknown"},
        false},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.what);
      auto state = std::make_shared<Slot>();
      // A fresh signal per case; the valid input makes the slot store its wrapper.
      Recorder recorder = Invoke(MakeSignal(state), GoodInput());
      ASSERT_TRUE(state->wrapper);
      // Answers once with progress 0 to 1 at 1 and no next function, so each case yields a single
      // delivery.
      state->wrapper(c.output, c.error, Progress{0, 1, 1}, nullptr);
      const Delivery &delivery = recorder.Only();
      ASSERT_TRUE(delivery.result);
      EXPECT_FALSE(delivery.next);
      // An accepted output reaches the caller as the very object given, with no error and without
      // the completion flag; every error result here carries that flag.
      if (!c.errorName) {
         EXPECT_FALSE(delivery.result->error);
         EXPECT_EQ(delivery.result->output, *c.output);
         EXPECT_FALSE(delivery.result->completion);
         continue;
      }
      // The output is dropped whenever an error is delivered, even when the implementation sent
      // one along with its error.
      EXPECT_FALSE(delivery.result->output);
      EXPECT_TRUE(delivery.result->completion);
      ASSERT_TRUE(delivery.result->error);
      EXPECT_EQ(delivery.result->error->GetName(), c.errorName);
      // Replacement errors list the check's messages first and then the implementation's own, e.g.
      // invalid.error, field.missing, then the own interface.unknown when invalid_argument lacks
      // "reason".
      EXPECT_EQ(IdsOf(delivery.result->error), c.ids);
      // Pointer equality tells the implementation's own error, passed through, apart from a new
      // error built by the check.
      EXPECT_EQ(delivery.result->error == c.error, c.unchanged);
   }
}

TEST(MethodSignalTest, CheckMessagesNameTheOperationAndTheError)
{
   auto state = std::make_shared<Slot>();
   Recorder recorder = Invoke(MakeSignal(state), GoodInput());
   state->wrapper(boost::none, Error(NotFoundError), Progress{0, 1, 1}, nullptr);
   auto messages = MessagesOf(recorder.Only().result->error);
   ASSERT_EQ(messages.size(), 1u);
   // The text joins the operation and error names with " -> " and carries both as arguments.
   EXPECT_EQ(messages.front(),
             BaseMessage("cadu.bindings.method.impl.unexpected",
                         std::string("Unexpected error for method: op -> ") + NotFoundError,
                         {"op", NotFoundError}));

   auto check = CheckMethodError("op", {}, Data::ErrorValue::Create(InvalidArgumentError));
   // A standard error passes against its name-only definition.
   EXPECT_EQ(check->error->GetName(), InvalidArgumentError);
   // Definition "e" requires a LONG field "f" that the value lacks, so the check fails and its
   // message names both the operation and the error.
   auto invalid = CheckMethodError(
       "op", {Data::ErrorDefinition::Create("e", {{"f", Data::IntegerDefinition::Create()}})},
       Data::ErrorValue::Create("e"));
   ASSERT_FALSE(MessagesOf(invalid->error).empty());
   EXPECT_EQ(
       MessagesOf(invalid->error).front(),
       BaseMessage("cadu.invoke.invalid.error", "Invalid error for method: op -> e", {"op", "e"}));
   // A null output against a STRING definition fails; the output message has only the operation as
   // its argument.
   auto output = CheckMethodOutput("op", Data::StringDefinition::Create(), nullptr);
   EXPECT_EQ(MessagesOf(output->error).front(),
             BaseMessage("cadu.invoke.invalid.output", "Invalid output for method: op", {"op"}));
}

TEST(MethodSignalTest, AnErrorWhoseMessagesDoNotAllConvertKeepsOnlyTheChecksMessages)
{
   auto error = Data::ErrorValue::CreateWithMessages(
       NotFoundError, {MakeMessage("cadu.provider.interface.unknown", "x")});
   // The message list is reached through a const pointer; casting lets the test append to the
   // error's own list.
   auto list = std::const_pointer_cast<Data::ListValue>(error->GetMessages());
   list->push_back(Data::IntegerValue::Create(7)); // not a message structure
   auto result = CheckMethodError("op", {}, error);
   // One element that is not a message drops all of the error's own messages, the convertible one
   // too, leaving only the check's impl.unexpected.
   EXPECT_EQ(IdsOf(result->error),
             std::vector<std::string>{"cadu.bindings.method.impl.unexpected"});

   std::list<BaseMessage> messages{MakeMessage("cadu.invoke.invalid.input", "op")};
   // A null list and an empty list both leave the messages untouched, so the size stays 1.
   AppendErrorMessages(nullptr, messages);
   AppendErrorMessages(Data::ListValue::Create(), messages);
   EXPECT_EQ(messages.size(), 1u);
}

TEST(MethodSignalTest, ProgressReportsKeepTheWrapperAndACompletionWithoutOutputIsEmpty)
{
   auto state = std::make_shared<Slot>();
   Recorder recorder = Invoke(MakeSignal(state), GoodInput());
   // Below its max and with neither output nor error, the answer is delivered as a progress report
   // with no result, and the wrapper stays usable.
   state->wrapper(boost::none, nullptr, Progress{0, 10, 3}, nullptr);
   // At its max with neither output nor error, the answer becomes an empty completion.
   state->wrapper(boost::none, nullptr, Progress{0, 10, 10}, nullptr);
   ASSERT_EQ(recorder.deliveries->size(), 2u);
   const Delivery &report = (*recorder.deliveries)[0];
   EXPECT_FALSE(report.result);
   EXPECT_EQ(report.progress.current, 3);
   EXPECT_EQ(report.progress.max, 10);
   EXPECT_FALSE(report.next);
   const Delivery &done = (*recorder.deliveries)[1];
   ASSERT_TRUE(done.result);
   EXPECT_TRUE(done.result->completion);
   EXPECT_FALSE(done.result->output);
   EXPECT_FALSE(done.result->error);
   EXPECT_EQ(done.progress.current, 10);
   // The caller's function was moved out with the final result.
   EXPECT_THROW(state->wrapper(boost::none, nullptr, Progress{0, 1, 1}, nullptr),
                std::bad_function_call);
}

TEST(MethodSignalTest, EveryElementOfAStreamIsCheckedLikeTheFirst)
{
   auto state = std::make_shared<Slot>();
   Recorder recorder = Invoke(MakeSignal(state), GoodInput());
   // Each time a consumer asks for the next element, the signal passes the producer a callback,
   // recorded here in order.
   std::vector<std::shared_ptr<AsyncApiMethod::ResultCb>> asked;
   AsyncApiMethodNextFn producer = [&asked](std::shared_ptr<AsyncApiMethod::ResultCb> cb) {
      asked.push_back(std::move(cb));
   };
   // A valid first element, progress 1 of 2, with the producer as the next function.
   state->wrapper(DataValuePtr(Data::StringValue::Create("a")), nullptr, Progress{0, 2, 1},
                  AsyncApiMethodNextFn(producer));
   const Delivery &first = recorder.Only();
   ASSERT_TRUE(first.next);

   Recorder second;
   // The consumer asks for the next element with its own callback. The producer receives a
   // callback that checks the element before handing it on, as the wrong element below shows.
   first.next(std::make_shared<Core::AsyncApiResultCb>(second.Fn()));
   ASSERT_EQ(asked.size(), 1u);
   ASSERT_TRUE(asked[0]);
   // The element after the first is wrong: the consumer gets the output check's error.
   AsyncApiMethodResultFn element = *asked[0];
   // A LONG against the STRING output, so the second consumer receives internal_server_error.
   element(DataValuePtr(Data::IntegerValue::Create(2)), nullptr, Progress{0, 2, 2}, nullptr);
   ASSERT_TRUE(second.Only().result && second.Only().result->error);
   EXPECT_EQ(second.Only().result->error->GetName(), InternalServerError);
   // After that error the element callback has let go of its function, so a further call throws.
   EXPECT_THROW(element(boost::none, Error(NotFoundError), Progress{0, 1, 1}, nullptr),
                std::bad_function_call);

   // A consumer that wants no more tells the producer with an empty pointer.
   first.next(nullptr);
   ASSERT_EQ(asked.size(), 2u);
   EXPECT_FALSE(asked[1]);
}

TEST(MethodSignalTest, TheWrapperKeepsTheSignalAliveUntilItAnswers)
{
   auto state = std::make_shared<Slot>();
   auto signal = MakeSignal(state);
   std::weak_ptr<AsyncApiMethodSignal> watch = signal;
   Recorder recorder = Invoke(signal, GoodInput());
   // Drops the test's only strong reference. The wrapper stored in the Slot still holds the
   // signal, and the slot holds the Slot only weakly, so there is no cycle.
   signal.reset();
   ASSERT_FALSE(watch.expired());
   state->wrapper(DataValuePtr(Data::StringValue::Create("late")), nullptr, Progress{0, 1, 1},
                  nullptr);
   EXPECT_FALSE(recorder.Only().result->error);
   state->wrapper = nullptr;
   EXPECT_TRUE(watch.expired());
}

TEST(MethodSignalTest, DefinitionsAndStandardErrors)
{
   auto signal = MakeSignal(nullptr);
   // The full name is the interface name, a dot, and the operation name.
   auto definition = signal->GetDefinition(Core::InterfaceIdentifier::Create("com.korvel.test"));
   EXPECT_EQ(definition->identifier->GetFullName(), "com.korvel.test.op");
   EXPECT_EQ(definition->input, signal->GetInputDefinition());
   EXPECT_EQ(definition->output, signal->GetOutputDefinition());
   // Only the two declared definitions; the standard errors are not among them.
   EXPECT_EQ(signal->GetErrorDefinitions().size(), 2u);

   // invalid_argument appears twice in the expected names: the declared one with its "reason"
   // field first, and the name-only standard one last.
   auto all = AddStandardErrorDefinitions(signal->ErrorDefinitions());
   std::vector<std::string> names;
   for (const auto &error : all) {
      ASSERT_EQ(error->GetType(), Data::ERROR);
      names.push_back(*std::static_pointer_cast<const Data::ErrorDefinition>(error)->GetName());
   }
   EXPECT_EQ(names, (std::vector<std::string>{InvalidArgumentError, "com.korvel.test.busy",
                                              UnexpectedInputError, OperationNotFoundError,
                                              InternalServerError, InvalidArgumentError}));
}

TEST(MethodResultCbTest, AResultCbStoredAsAFunctionLetsGoAfterAFinalCall)
{
   int calls = 0;
   auto held = std::make_shared<int>(0);
   // The ResultCb is converted into an AsyncApiMethodResultFn and kept only as that function.
   AsyncApiMethodResultFn fn = AsyncApiMethod::ResultCb(
       [&calls, held](const boost::optional<DataValuePtr> &,
                      const std::shared_ptr<const Data::ErrorValue> &, const Progress &,
                      AsyncApiMethodNextFn &&) { ++calls; });
   held.reset();
   fn(boost::none, nullptr, Progress{0, 2, 1}, nullptr);
   // An output with progress at its max is final; after it the held function is gone.
   fn(DataValuePtr(Data::VoidValue::Create()), nullptr, Progress{0, 1, 1}, nullptr);
   EXPECT_EQ(calls, 2);
   // A third call finds the function emptied and throws, and the count stays at 2.
   EXPECT_THROW(fn(boost::none, Error(NotFoundError), Progress{0, 1, 1}, nullptr),
                std::bad_function_call);
}
