// The method result filter between an implementation's AsyncResult and the
// operation's checks: errors, native errors, conversions, progress reports and
// stream continuations.

#include "provider/AsyncResult.h"

#include <sys/resource.h>

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "provider/AsyncApiMethodSignal.h"
#include "provider/tests/ProviderTesting.h"

using namespace Cadu;
using namespace Cadu::Provider;
using namespace Cadu::Provider::Testing;
using Cadu::Data::DataValuePtr;

namespace
{

// A generated record as the bindings make them.
struct Info {
   // The signal's result definition in the last test declares this same name, and the first test
   // checks that a converted record carries it.
   static const char *GetCanonicalName() { return "com.korvel.test.info"; }
   // Writes only the name field into a struct value through the adapter's compound helper, and
   // adds no messages of its own to the list.
   static void ToValue(const Info *source, DataValuePtr *destination,
                       Data::NativeToValueAdapter &adapter, Data::MessageList &)
   {
      Data::NativeToValueAdapter::CompoundHelper<Data::StructValue> helper(GetCanonicalName(),
                                                                           destination, adapter);
      helper.SetStringField("name", &source->name);
   }
   std::string name;
};
using InfoPtr = std::shared_ptr<const Info>;

// One recorded call of the method-level result function. It holds the output and error as the
// filter passed them, the progress, and the continuation, which the tests expect to be empty
// unless a stream follows.
struct Downstream {
   boost::optional<DataValuePtr> output;
   std::shared_ptr<const Data::ErrorValue> error;
   Progress progress;
   AsyncApiMethodNextFn next;
};

// The method-level function the filter answers through, recording each call.
struct MethodRecorder {
   AsyncApiMethodResultFn Fn() const
   {
      // The lambda copies the shared pointer, so every function handed out by Fn, and every copy
      // the filter keeps, appends to the one vector the test reads afterwards.
      return [calls = calls](const boost::optional<DataValuePtr> &output,
                             const std::shared_ptr<const Data::ErrorValue> &error,
                             const Progress &progress, AsyncApiMethodNextFn &&next) {
         calls->push_back(Downstream{output, error, progress, std::move(next)});
      };
   }
   std::shared_ptr<std::vector<Downstream>> calls = std::make_shared<std::vector<Downstream>>();
};

// Only the localizer is set. Every other field of the activation keeps its default.
std::shared_ptr<Core::AsyncActivation> Activation()
{
   auto activation = std::make_shared<Core::AsyncActivation>();
   activation->localizer = L10n::CreateDefaultLocalizer();
   return activation;
}

template <class T> AsyncApiMethodResultFilter<T> Filter(const MethodRecorder &recorder)
{
   return AsyncApiMethodResultFilter<T>(recorder.Fn(), Activation());
}

} // namespace

// Each case feeds one final outcome, then a second call with an error, and exactly one downstream
// call must appear. A given error value beats both a null record and a native error. A native
// error alone surfaces its own name. A null record with no error becomes InternalServerError. A
// real record converts to a struct.
TEST(ResultFilterTest, FinalOutcomesPassOnceAndErrorsWinOverResults)
{
   auto given = Data::ErrorValue::Create("com.korvel.test.busy");
   Data::NativeError native;
   native.error = Data::ErrorValue::Create("com.korvel.test.native");
   struct Case {
      const char *what;
      boost::optional<InfoPtr> result;
      std::shared_ptr<const Data::ErrorValue> error;
      boost::optional<Data::NativeError> nativeError;
      const char *expectedError; // null: an output
   } cases[] = {
       {"error and a result that would not convert", InfoPtr(), given, boost::none,
        "com.korvel.test.busy"},
       {"error value and native error", boost::none, given, native, "com.korvel.test.busy"},
       {"native error alone", boost::none, nullptr, native, "com.korvel.test.native"},
       {"null record", InfoPtr(), nullptr, boost::none, InternalServerError},
       {"record", InfoPtr(std::make_shared<Info>(Info{"x"})), nullptr, boost::none, nullptr},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.what);
      MethodRecorder recorder;
      auto filter = Filter<InfoPtr>(recorder);
      // Progress is min 0, max 1, current 1. The null stream callback means no continuation is
      // expected downstream.
      filter(c.result, c.error, c.nativeError, Progress{0, 1, 1}, nullptr);
      // The same filter called again: the spent callback swallows it.
      filter(c.result, given, boost::none, Progress{0, 1, 1}, nullptr);
      ASSERT_EQ(recorder.calls->size(), 1u);
      const Downstream &d = recorder.calls->front();
      EXPECT_FALSE(d.next);
      if (!c.expectedError) {
         EXPECT_FALSE(d.error);
         ASSERT_TRUE(d.output);
         auto structure = Data::CastToStructValue(*d.output);
         ASSERT_TRUE(structure);
         EXPECT_EQ(structure->GetName(), "com.korvel.test.info");
         continue;
      }
      EXPECT_FALSE(d.output);
      ASSERT_TRUE(d.error);
      EXPECT_EQ(d.error->GetName(), c.expectedError);
      // Only this case checks the fields: the internal error stands alone, with neither messages
      // nor any other field.
      if (std::string(c.expectedError) == InternalServerError) {
         EXPECT_TRUE(d.error->GetFields().empty()); // no messages, no other field
      }
   }
}

// A call with neither output nor error is passed on as a progress report (current 3 of max 10) and
// does not spend the callback. The same filter still answers the final string afterwards.
TEST(ResultFilterTest, AProgressReportKeepsTheDownstreamForTheFinalCall)
{
   MethodRecorder recorder;
   auto filter = Filter<std::string>(recorder);
   filter(boost::none, nullptr, boost::none, Progress{0, 10, 3}, nullptr);
   filter(std::string("done"), nullptr, boost::none, Progress{0, 10, 10}, nullptr);
   ASSERT_EQ(recorder.calls->size(), 2u);
   const Downstream &report = (*recorder.calls)[0];
   EXPECT_FALSE(report.output);
   EXPECT_FALSE(report.error);
   EXPECT_EQ(report.progress.current, 3);
   // No stream callback was given, so the report carries no continuation.
   EXPECT_FALSE(report.next);
   const Downstream &final = (*recorder.calls)[1];
   ASSERT_TRUE(final.output);
   EXPECT_EQ(Data::CastToStringValue(*final.output)->GetValue(), "done");
   EXPECT_EQ(final.progress.current, 10);
}

// Three filters share one recorder, so the calls arrive in order: set, map, void.
TEST(ResultFilterTest, CollectionsBecomeListsOfTheirKind)
{
   MethodRecorder recorder;
   Filter<std::set<std::string>>(recorder)(std::set<std::string>{"b", "a"}, nullptr, boost::none,
                                           Progress{0, 1, 1}, nullptr);
   Filter<std::map<std::string, std::string>>(recorder)(
       std::map<std::string, std::string>{{"k", "v"}}, nullptr, boost::none, Progress{0, 1, 1},
       nullptr);
   Filter<Void>(recorder)(Void(), nullptr, boost::none, Progress{0, 1, 1}, nullptr);
   ASSERT_EQ(recorder.calls->size(), 3u);
   Data::MessageList ignored;
   auto set = Data::CastToListValue(*(*recorder.calls)[0].output, ignored);
   ASSERT_TRUE(set);
   // The set of two strings and the map of one pair both become list values, told apart by their
   // kind numbers. The set keeps both of its elements.
   EXPECT_EQ(set->GetKind(), 2);
   EXPECT_EQ(set->size(), 2u);
   auto map = Data::CastToListValue(*(*recorder.calls)[1].output, ignored);
   ASSERT_TRUE(map);
   EXPECT_EQ(map->GetKind(), 3);
   // Void converts to a VOID value rather than to an absent output.
   EXPECT_EQ((*(*recorder.calls)[2].output)->GetType(), Data::VOID);
}

// A stream callback given with the first element makes the filter pass a continuation downstream.
// Calling that continuation with a result callback makes the producer receive an AsyncStreamResult
// bound to it. Calling it with null still reaches the producer, but with an empty pointer.
TEST(ResultFilterTest, AStreamHandsOutAContinuationPerRequestedElement)
{
   MethodRecorder recorder;
   auto filter = Filter<std::string>(recorder);
   std::vector<OptionalPtr<AsyncStreamResult<std::string>>> handed;
   AsyncStreamCallback<std::string> producer =
       [&handed](OptionalPtr<AsyncStreamResult<std::string>> more) {
          handed.push_back(std::move(more));
       };
   filter(std::string("first"), nullptr, boost::none, Progress{0, 2, 1},
          AsyncStreamCallback<std::string>(producer));
   ASSERT_EQ(recorder.calls->size(), 1u);
   AsyncApiMethodNextFn next = (*recorder.calls)[0].next;
   ASSERT_TRUE(next);

   MethodRecorder consumer;
   next(std::make_shared<AsyncApiMethod::ResultCb>(consumer.Fn()));
   ASSERT_EQ(handed.size(), 1u);
   ASSERT_TRUE(handed[0]);
   // Progress 2 of 2 with no further callback delivers the element to the consumer with no
   // continuation.
   handed[0]->Deliver(std::string("second"), nullptr, Progress{0, 2, 2}, nullptr);
   ASSERT_EQ(consumer.calls->size(), 1u);
   EXPECT_EQ(Data::CastToStringValue(*(*consumer.calls)[0].output)->GetValue(), "second");
   EXPECT_FALSE((*consumer.calls)[0].next);

   next(nullptr);
   ASSERT_EQ(handed.size(), 2u);
   EXPECT_FALSE(handed[1]);
}

// SetResult on a const copy still reaches the function the original was made with. A plain
// delivery carries progress min 0, max 1, current 1 and no continuation.
TEST(AsyncResultTest, ADeliveryIsFinalAndGoesThroughTheFilledSlot)
{
   MethodRecorder recorder;
   auto result = AsyncApiMethodResultFilter<Void>::MakeAsyncResult(recorder.Fn(), Activation());
   const AsyncResult<Void> copy = result; // what an implementation keeps
   copy.SetResult();
   ASSERT_EQ(recorder.calls->size(), 1u);
   const Downstream &d = recorder.calls->front();
   ASSERT_TRUE(d.output);
   EXPECT_EQ((*d.output)->GetType(), Data::VOID);
   EXPECT_FALSE(d.next);
   EXPECT_EQ(d.progress.min, 0);
   EXPECT_EQ(d.progress.max, 1);
   EXPECT_EQ(d.progress.current, 1);

   // Delivering through an AsyncResult built on an empty ResultCb throws std::bad_function_call,
   // the standard error for calling an empty std::function.
   AsyncResult<std::string> empty{AsyncResult<std::string>::ResultCb()};
   EXPECT_THROW(empty.SetResult("x"), std::bad_function_call);
}

namespace
{
// Runs in the death test's child process. Setting RLIMIT_CORE to zero stops the expected abort
// from writing a core file, and then a second delivery follows the first on one AsyncResult.
void DeliverTwice()
{
   rlimit none{0, 0};
   setrlimit(RLIMIT_CORE, &none);
   MethodRecorder recorder;
   auto result =
       AsyncApiMethodResultFilter<std::string>::MakeAsyncResult(recorder.Fn(), Activation());
   result.SetResult("once");
   result.SetError(Data::ErrorValue::Create("com.korvel.test.late"));
}
} // namespace

TEST(AsyncResultDeathTest, ASecondDeliveryEndsTheProcess)
{
   // The pattern matches the runtime's message when std::terminate ends the process.
   EXPECT_DEATH(DeliverTwice(), "terminate called");
}

TEST(AsyncResultTest, AnImplementationBehindASignalIsAnsweredThroughTheChecks)
{
   // What a generated method filter does: the signal's wrapper held by a
   // ResultCb, a filter over it, and the AsyncResult handed to the code.
   auto signal = AsyncApiMethodSignal::Create(
       "get", Data::VoidDefinition::Create(),
       Data::StructDefinition::Create("com.korvel.test.info",
                                      {{"name", Data::StringDefinition::Create()}}),
       {}, L10n::CreateDefaultLocalizer());
   std::function<void(const AsyncResult<InfoPtr> &)> implementation;
   // The slot wraps the method-level function in a ResultCb, builds the filter's AsyncResult over
   // it with the call's activation, and hands that to the body the current case installed.
   signal->slot = [&implementation](const DataValuePtr &,
                                    const std::shared_ptr<Core::AsyncActivation> &activation,
                                    const AsyncApiMethodResultFn &resultFn) {
      implementation(AsyncApiMethodResultFilter<InfoPtr>::MakeAsyncResult(
          AsyncApiMethod::ResultCb(resultFn), activation));
   };
   struct Case {
      const char *what;
      std::function<void(const AsyncResult<InfoPtr> &)> body;
      const char *errorName;
   } cases[] = {
       {"record", [](const auto &r) { r.SetResult(std::make_shared<Info>(Info{"n"})); }, nullptr},
       {"null record", [](const auto &r) { r.SetResult(InfoPtr()); }, InternalServerError},
       {"undeclared error",
        [](const auto &r) { r.SetError(Data::ErrorValue::Create("com.korvel.test.busy")); },
        InternalServerError},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.what);
      // implementation is captured by reference, so this assignment changes what the next Invoke
      // runs.
      implementation = c.body;
      Recorder recorder;
      Core::AsyncApiResultFn fn = recorder.Fn();
      // Every answer passes the signal's checks. The signal was created with an empty error list,
      // so the busy error is undeclared and, like the null record, comes out as
      // InternalServerError.
      signal->Invoke(Data::VoidValue::Create(), Activation(), fn);
      const Delivery &d = recorder.Only();
      ASSERT_TRUE(d.result);
      if (!c.errorName) {
         EXPECT_FALSE(d.result->error);
         EXPECT_TRUE(d.result->output);
      } else {
         ASSERT_TRUE(d.result->error);
         EXPECT_EQ(d.result->error->GetName(), c.errorName);
      }
   }
}
