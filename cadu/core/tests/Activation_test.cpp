// Execution contexts, activations, method results and result functions.
#include <gtest/gtest.h>

#include "core/AsyncActivation.h"
#include "core/ExecutionContext.h"
#include "core/MethodResult.h"
#include "core/RequestId.h"

namespace
{

using namespace Cadu;
using namespace Cadu::Core;
using namespace Cadu::Data;

// Each entry pairs a body value with an optional header override. The cases show that the override
// wins whenever it is present, even when empty. An entry counts as header-only only when its body
// value is empty and an override exists.
TEST(ExecutionContextTest, ReadersSeeTheHeaderValueAndWhichEntriesOnlyHeadersCreated)
{
   ExecutionContext context;
   context.applicationContext["opId"] = {"body-op", std::string("header-op")};
   context.applicationContext["fromHeader"] = {"", std::string("h")};
   context.applicationContext["bodyOnly"] = {"b", boost::none};
   context.applicationContext["emptyBody"] = {"", boost::none};
   // An empty override still replaces "b", so the effective value is empty rather than a fallback.
   context.applicationContext["emptyHeader"] = {"b", std::string()};

   struct Case {
      const char *key;
      const char *effective;
      bool headerOnly;
   };
   const Case cases[] = {
       {"opId", "header-op", false}, {"fromHeader", "h", true},  {"bodyOnly", "b", false},
       {"emptyBody", "", false},     {"emptyHeader", "", false},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.key);
      const ApplicationContextEntry &entry = context.applicationContext.at(c.key);
      EXPECT_EQ(EffectiveValue(entry), c.effective);
      EXPECT_EQ(IsHeaderOnly(entry), c.headerOnly);
   }
}

// A security entry default-constructed through the map has kind 0 and no override. AssignString
// turns the primary into a kind-1 string, drops its fields and leaves any override as it was.
TEST(ExecutionContextTest, AssigningAStringReplacesThePrimaryValueAndKeepsTheOverride)
{
   ExecutionContext context;
   SecurityContextWrappedEntry &fresh = context.securityContext["schemeId"];
   EXPECT_EQ(fresh.primary.kind, 0);
   EXPECT_FALSE(fresh.override);

   SecurityContextWrappedEntry entry;
   entry.primary.kind = 2;
   entry.primary.fields["a"] = "b";
   entry.override = SecurityContextValue{"session", {}, 1};
   entry.AssignString("user");
   EXPECT_EQ(entry.primary.kind, 1);
   EXPECT_EQ(entry.primary.text, "user");
   EXPECT_TRUE(entry.primary.fields.empty());
   ASSERT_TRUE(entry.override);
   EXPECT_EQ(entry.override->text, "session");
}

// Completion is false only for an output result; error and empty results both mark the call
// complete.
TEST(MethodResultTest, OnlyAnOutputResultLeavesTheCallIncomplete)
{
   auto error = ErrorValue::Create("com.korvel.cadu.std.errors.not_found");
   auto output = StringValue::Create("x");
   struct Case {
      const char *name;
      std::shared_ptr<const MethodResult> result;
      DataValuePtr output;
      std::shared_ptr<const ErrorValue> error;
      bool completion;
   };
   const Case cases[] = {
       {"error", MethodResult::MakeError(error), nullptr, error, true},
       {"empty", MethodResult::MakeEmpty(), nullptr, nullptr, true},
       {"output", MethodResult::MakeOutput(output), output, nullptr, false},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      ASSERT_TRUE(c.result);
      EXPECT_EQ(c.result->output, c.output);
      EXPECT_EQ(c.result->error, c.error);
      EXPECT_EQ(c.result->completion, c.completion);
   }
}

// The fields are min, max and current, as the checks on FinalProgress confirm. The cases fit
// completion once current reaches max: {0,1,1} and {0,0,0} are complete and {5,10,7} is not, so an
// empty range is complete at once.
TEST(ProgressTest, AProgressIsCompleteWhenCurrentReachesMax)
{
   const struct {
      Progress progress;
      bool complete;
   } cases[] = {
       {{0, 1, 1}, true},   {{0, 1, 0}, false},    {{0, 0, 0}, true},
       {{5, 10, 7}, false}, {FinalProgress, true},
   };
   for (const auto &c : cases) {
      EXPECT_EQ(c.progress.IsComplete(), c.complete)
          << c.progress.min << " " << c.progress.max << " " << c.progress.current;
   }
   EXPECT_EQ(FinalProgress.min, 0);
   EXPECT_EQ(FinalProgress.max, 1);
   EXPECT_EQ(FinalProgress.current, 1);
}

TEST(ResultFunctionTest, ProgressReportsKeepTheFunctionAndAResultEmptiesIt)
{
   struct Call {
      bool hadResult;
      Progress progress;
      bool hadNext;
   };
   std::vector<Call> calls;
   // Once the reset below runs, the lambda holds the only owner of this counter, so the weak
   // pointer expires exactly when the function object is destroyed.
   auto captured = std::make_shared<int>(0);
   std::weak_ptr<int> watch = captured;
   AsyncApiResultFn fn = [&calls, captured](const std::shared_ptr<const MethodResult> &result,
                                            const Progress &progress, AsyncApiNextResultFn &&next) {
      calls.push_back({result != nullptr, progress, next != nullptr});
   };
   captured.reset();

   // A null result is a progress report: the function is called but kept, whether or not a
   // next-result function is passed.
   InvokeTerminatingResultCb(fn, nullptr, Progress{0, 10, 3}, nullptr);
   ASSERT_TRUE(fn);
   InvokeTerminatingResultCb(fn, nullptr, Progress{0, 10, 6},
                             [](std::shared_ptr<AsyncApiResultCb>) {});
   ASSERT_TRUE(fn);
   EXPECT_FALSE(watch.expired());

   // Delivering a result empties fn, which destroys the lambda and its captures.
   InvokeTerminatingResultCb(fn, MethodResult::MakeEmpty(), FinalProgress, nullptr);
   EXPECT_FALSE(fn);
   // What the function held goes with it.
   EXPECT_TRUE(watch.expired());

   ASSERT_EQ(calls.size(), 3u);
   EXPECT_FALSE(calls[0].hadResult);
   EXPECT_EQ(calls[0].progress.current, 3);
   EXPECT_FALSE(calls[0].hadNext);
   EXPECT_FALSE(calls[1].hadResult);
   EXPECT_EQ(calls[1].progress.current, 6);
   EXPECT_TRUE(calls[1].hadNext);
   EXPECT_TRUE(calls[2].hadResult);
   EXPECT_EQ(calls[2].progress.current, 1);

   // Once emptied, fn throws std::bad_function_call on any further invocation, with or without a
   // result.
   EXPECT_THROW(InvokeTerminatingResultCb(fn, MethodResult::MakeEmpty(), FinalProgress, nullptr),
                std::bad_function_call);
   EXPECT_THROW(InvokeTerminatingResultCb(fn, nullptr, FinalProgress, nullptr),
                std::bad_function_call);
}

TEST(ResultFunctionTest, AStreamReceiverAsksForTheNextResultWithAFreshCallback)
{
   // A producer of two results: the first offers a next-result function, the
   // second ends the stream.
   std::vector<std::string> received;
   // Declared before assignment so that the lambda can capture itself by reference and recurse for
   // the second result.
   std::function<void(std::shared_ptr<AsyncApiResultCb>, int)> produce;
   produce = [&produce](std::shared_ptr<AsyncApiResultCb> cb, int index) {
      if (!cb) {
         return;
      }
      AsyncApiNextResultFn next;
      // Only the first result offers a next-result function; the second passes an empty one, which
      // ends the stream.
      if (index == 0) {
         next = [&produce](std::shared_ptr<AsyncApiResultCb> nextCb) { produce(nextCb, 1); };
      }
      InvokeTerminatingResultCb(cb->fn, MethodResult::MakeOutput(IntegerValue::Create(index)),
                                Progress{0, 2, index + 1}, std::move(next));
      // fn is already empty here because a result was delivered, so each step needs a new
      // callback.
      EXPECT_FALSE(cb->fn);
   };

   // Each call builds a fresh result function, since the one just used has been emptied. It asks
   // for the next result by handing the producer a new callback.
   std::function<AsyncApiResultFn()> receiver = [&]() -> AsyncApiResultFn {
      return [&](const std::shared_ptr<const MethodResult> &result, const Progress &progress,
                 AsyncApiNextResultFn &&next) {
         received.push_back(result->output->ToString() + "@" + std::to_string(progress.current));
         if (next) {
            next(std::make_shared<AsyncApiResultCb>(receiver()));
         }
      };
   };
   produce(std::make_shared<AsyncApiResultCb>(receiver()), 0);
   EXPECT_EQ(received.size(), 2u);
   // The progress currents are 1 and 2, so the last entry ends in "@2". Only the suffix is
   // checked, not the integer's text.
   EXPECT_EQ(received.back().substr(received.back().size() - 2), "@2");

   // Declining: the producer is handed an empty callback and stops.
   received.clear();
   AsyncApiResultFn declining = [&](const std::shared_ptr<const MethodResult> &, const Progress &,
                                    AsyncApiNextResultFn &&next) {
      received.push_back("first");
      // Passing null declines; produce returns at its null check, so only "first" is recorded.
      next(nullptr);
   };
   produce(std::make_shared<AsyncApiResultCb>(declining), 0);
   EXPECT_EQ(received, std::vector<std::string>{"first"});
}

TEST(RequestIdTest, TheFirstStoredIdStaysAndAbsenceLeavesTheOutputAlone)
{
   AsyncActivation activation(std::make_shared<ExecutionContext>());
   std::string id = "unchanged";
   EXPECT_FALSE(GetRequestId(activation.properties, id));
   EXPECT_EQ(id, "unchanged");

   SetRequestId(activation.properties, "first");
   // Ignored: emplace keeps the id already under the key, so the map still holds one entry.
   SetRequestId(activation.properties, "second");
   EXPECT_TRUE(GetRequestId(activation.properties, id));
   EXPECT_EQ(id, "first");
   EXPECT_EQ(activation.properties.size(), 1u);

   // An empty id is an id.
   std::map<std::string, std::string> properties;
   // An empty string is stored and read back like any other id, and it overwrites the caller's
   // "x".
   SetRequestId(properties, "");
   id = "x";
   EXPECT_TRUE(GetRequestId(properties, id));
   EXPECT_EQ(id, "");
}

// Only a string field yields the id. An integer field or no field returns false and keeps the
// output's previous text.
TEST(RequestIdTest, AFieldMapYieldsTheIdOnlyFromAStringField)
{
   struct Case {
      DataValuePtr field; // null: no field
      bool found;
      const char *id;
   };
   const Case cases[] = {
       {StringValue::Create("7"), true, "7"},
       {IntegerValue::Create(7), false, "unchanged"},
       {nullptr, false, "unchanged"},
   };
   for (const Case &c : cases) {
      auto error = ErrorValue::Create("e");
      if (c.field) {
         error->SetField("request_id", c.field);
      }
      std::string id = "unchanged";
      EXPECT_EQ(GetRequestId(error->GetFields(), id), c.found);
      EXPECT_EQ(id, c.id);
   }
}

// A new activation holds only the given context. The authentication result, localizer and locale
// settings start null, and the property map starts empty.
TEST(ActivationTest, ANewActivationHoldsOnlyItsContext)
{
   auto context = std::make_shared<ExecutionContext>();
   auto activation = std::make_shared<AsyncActivation>(context);
   EXPECT_EQ(activation->context, context);
   EXPECT_FALSE(activation->authnResult);
   EXPECT_TRUE(activation->properties.empty());
   EXPECT_FALSE(activation->localizer);
   EXPECT_FALSE(activation->localeSpec);
}

TEST(ActivationTest, TheStoredLocalizationPairIsUsedOnlyWhenComplete)
{
   auto spec = std::make_shared<const L10n::LocaleSpec>(
       L10n::LanguagePreference{"de"}, L10n::LanguagePreference{"de_DE"}, "Europe/Berlin");
   auto complete = [] {
      auto localizer = L10n::CreateDefaultLocalizer();
      localizer->supportedLocales = {"de_DE", "en_US"};
      return localizer;
   };
   struct Case {
      const char *name;
      std::shared_ptr<L10n::Localizer> localizer;
      std::shared_ptr<const L10n::LocaleSpec> localeSpec;
      bool stored;
   };
   // The cases from the fourth on start from a complete localizer and are each stripped of one
   // part below, so each isolates a single missing piece.
   std::vector<Case> cases = {
       {"complete", complete(), spec, true},
       {"no localizer", nullptr, spec, false},
       {"no settings", complete(), nullptr, false},
       {"no supported locale", complete(), spec, false},
       {"no message templates", complete(), spec, false},
       {"no integer formatter", complete(), spec, false},
       {"no double formatter", complete(), spec, false},
       {"no date-time formatter", complete(), spec, false},
   };
   cases[3].localizer->supportedLocales.clear();
   cases[4].localizer->messageTemplateCb = nullptr;
   cases[5].localizer->integerFormatter = nullptr;
   cases[6].localizer->doubleFormatter = nullptr;
   cases[7].localizer->dateTimeFormatter = nullptr;

   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      AsyncActivation activation(std::make_shared<ExecutionContext>());
      activation.localizer = c.localizer;
      activation.localeSpec = c.localeSpec;
      // The stored pair comes back only when both halves exist and the localizer has every part.
      // Otherwise the result is a separate localizer supporting only en_US, with default languages
      // and format locale and the time zone Etc/UTC.
      L10n::LocalizationContext chosen = activation.GetLocalizationContextOrDefault();
      ASSERT_TRUE(chosen.localizer);
      ASSERT_TRUE(chosen.localeSpec);
      if (c.stored) {
         EXPECT_EQ(chosen.localizer, c.localizer);
         EXPECT_EQ(chosen.localeSpec, c.localeSpec);
      } else {
         EXPECT_NE(chosen.localizer, c.localizer);
         EXPECT_EQ(chosen.localizer->supportedLocales, std::vector<std::string>{"en_US"});
         EXPECT_FALSE(chosen.localizer->IsIncomplete());
         const L10n::LocaleSpec defaults;
         EXPECT_EQ(chosen.localeSpec->languages, defaults.languages);
         EXPECT_EQ(chosen.localeSpec->formatLocale, defaults.formatLocale);
         EXPECT_EQ(chosen.localeSpec->timeZone, "Etc/UTC");
      }
      // The plain getter gives what is stored, usable or not.
      L10n::LocalizationContext stored = activation.GetLocalizationContext();
      EXPECT_EQ(stored.localizer, c.localizer);
      EXPECT_EQ(stored.localeSpec, c.localeSpec);
   }
}

} // namespace
