// Native errors to error values with localized messages.
#include "data/NativeError.h"
#include "data/tests/ValueProbe.h"

#include <gtest/gtest.h>

namespace Cadu
{
namespace Data
{
namespace
{

using namespace Probe;

// Builds a fresh error on each call, with one template message and an extra "data" field, so a
// test can check that the extra field is carried over and that the template it started from is
// left untouched.
std::shared_ptr<const ErrorValue> Template()
{
   auto error = ErrorValue::CreateWithMessages("test.errors.broken",
                                               {MakeMessage("cadu.data.invalid.type")});
   error->SetField("data", StringValue::Create("kept"));
   return error;
}

TEST(NativeError, WithoutMessagesTheTemplateIsReturnedItself)
{
   // The two empty braces are the plain and the typed message lists. With both empty, each path
   // has to hand back the very template pointer.
   NativeError native{Template(), {}, {}};
   std::shared_ptr<const ErrorValue> result;
   EXPECT_TRUE(NativeErrorToValue(native, L10n::GetDefaultLocalizationContext(), result));
   EXPECT_EQ(native.error, result);
   // ToErrorValue with a null given value falls back to the native error and gives the same
   // pointer as NativeErrorToValue.
   EXPECT_EQ(native.error, ToErrorValue(nullptr, native, L10n::GetDefaultLocalizationContext()));
}

TEST(NativeError, PlainMessagesAreLocalizedInOrderAndReplaceTheTemplates)
{
   // Two plain messages. The first one's only argument contains braces, so the test can see
   // whether the argument's text is expanded a second time.
   NativeError native{Template(),
                      {MakeMessage("cadu.data.bad.cast1", std::string("{json}")),
                       MakeMessage("cadu.data.unset.non.optional.field", std::string("f"))},
                      {}};
   std::shared_ptr<const ErrorValue> result;
   EXPECT_TRUE(NativeErrorToValue(native, L10n::GetDefaultLocalizationContext(), result));
   ASSERT_TRUE(result);
   // A new error value is built for the localized messages, so the pointers differ while the name
   // and the extra field carry over from the template.
   EXPECT_NE(native.error, result);
   EXPECT_EQ("test.errors.broken", result->GetName());
   EXPECT_EQ("kept", Text(Field(result, "data")));

   // The messages field is a list of kind 1 holding one structure per plain message, in the order
   // they were given.
   auto messages = Elements(Field(result, "messages"), 1);
   ASSERT_EQ(2u, messages.size());
   EXPECT_EQ("cadu.data.bad.cast1", Text(Field(messages[0], "id")));
   // The filled-in text comes back as it was, braces of the argument included.
   EXPECT_EQ("Bad cast: {json}", Text(Field(messages[0], "default_message")));
   EXPECT_EQ("Bad cast: {json}", Text(Content(Field(messages[0], "localized"))));
   // The arguments are kept as their own list of strings beside the filled-in text.
   auto args = Elements(Field(messages[0], "args"), 1);
   ASSERT_EQ(1u, args.size());
   EXPECT_EQ("{json}", Text(args[0]));
   // The second message keeps its place, so the order of the plain list is the order of the
   // output.
   EXPECT_EQ("cadu.data.unset.non.optional.field", Text(Field(messages[1], "id")));
   // The template keeps its own messages.
   EXPECT_EQ(1u, Elements(Field(native.error, "messages"), 1).size());
}

TEST(NativeError, TypedMessagesAreUsedWhenThereAreNoPlainOnes)
{
   NativeError native{Template(), {}, {}};
   native.localizableMessages.push_back(NamedMessageBuilder("test.count", "{n} services")
                                            .AddParam("n", L10n::MessageParam::FromInteger(3)));
   // The plain list is empty here, so the typed list is the one that gets localized.
   auto result = ToErrorValue(nullptr, native, L10n::GetDefaultLocalizationContext());
   ASSERT_TRUE(result);
   auto messages = Elements(Field(result, "messages"), 1);
   ASSERT_EQ(1u, messages.size());
   EXPECT_EQ("test.count", Text(Field(messages[0], "id")));
   EXPECT_EQ("3 services", Text(Content(Field(messages[0], "localized"))));
}

TEST(NativeError, ALocalizationFailureIsReportedButTheErrorIsStillReturned)
{
   // Without an English text the default localizer has no template to use.
   NativeError native{Template(), {}, {NamedMessageBuilder("test.no.text", "")}};
   std::shared_ptr<const ErrorValue> result;
   // False reports that localization failed, yet result is still written, and it carries one
   // message entry.
   EXPECT_FALSE(NativeErrorToValue(native, L10n::GetDefaultLocalizationContext(), result));
   ASSERT_TRUE(result);
   EXPECT_EQ(1u, Elements(Field(result, "messages"), 1).size());
   // ToErrorValue has no failure flag, and it still returns the error value in this case.
   EXPECT_TRUE(ToErrorValue(nullptr, native, L10n::GetDefaultLocalizationContext()));
}

TEST(NativeError, ToErrorValuePrefersTheResultsErrorValue)
{
   auto given = ErrorValue::Create("test.given");
   auto context = L10n::GetDefaultLocalizationContext();
   // A non-null given value wins even when a usable native error is also supplied.
   EXPECT_EQ(given, ToErrorValue(given, NativeError{Template(), {}, {}}, context));
   // With no given value and no native error, there is nothing to convert and the result is null.
   EXPECT_EQ(nullptr, ToErrorValue(nullptr, boost::none, context));
   // A native error with nothing to start from gives no error value.
   EXPECT_EQ(nullptr, ToErrorValue(nullptr, NativeError{nullptr, {MakeMessage("x")}, {}}, context));
}

} // namespace
} // namespace Data
} // namespace Cadu
