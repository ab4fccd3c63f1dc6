// The standard errors and messages as values: the builders, the round trips
// and what is kept or dropped on the way.
#include "std/Errors.h"

#include <gtest/gtest.h>

namespace Com
{
namespace Korvel
{
namespace Cadu
{
namespace Std
{
namespace
{

using namespace Data;
using namespace Errors;

// Keeps the order in which GetFields yields the fields. Every expected list in these tests is
// alphabetical, so the checks depend on that iteration order.
std::vector<std::string> FieldNames(const CompoundValue &value)
{
   std::vector<std::string> names;
   for (const auto &field : value.GetFields()) {
      names.push_back(field.first);
   }
   return names;
}

// Returns the marker "<no string>" when the value is not a string value. A wrong shape then shows
// up as a failed comparison instead of a null dereference.
std::string Text(const DataValuePtr &value)
{
   auto text = CastToStringValue(value);
   return text ? text->GetValue() : "<no string>";
}

// Gives "<unset>" both for a value that is not an optional and for an unset optional. The result
// cannot tell those two cases apart.
std::string SetText(const DataValuePtr &value)
{
   auto optional = CastToOptionalValue(value);
   if (!optional || !optional->IsSet()) {
      return "<unset>";
   }
   return Text(optional->GetValue());
}

// Builds E from one message and checks the name, the field set, an unset data field, the
// error_type text and the shape of the single written message. Only Unauthenticated overrides the
// default three field names.
template <class E>
void ExpectBuilt(const std::string &name, const std::string &type,
                 std::vector<std::string> fields = {"data", "error_type", "messages"})
{
   // SCOPED_TRACE puts the error's name into every failure below, so a mismatch can be traced to
   // the builder that caused it.
   SCOPED_TRACE(name);
   ::Cadu::BaseMessage message("m.id", "text A", {"A"});
   auto error = E::MakeErrorValue({message});
   ASSERT_TRUE(error);
   EXPECT_EQ(name, error->GetName());
   EXPECT_EQ(fields, FieldNames(*error));
   // MakeErrorValue leaves data unset and fills error_type with the kind's text, for example
   // "NOT_FOUND".
   EXPECT_EQ("<unset>", SetText(error->GetFields().at("data")));
   EXPECT_EQ(type, SetText(error->GetFields().at("error_type")));
   auto messages = error->GetMessages();
   ASSERT_TRUE(messages);
   EXPECT_EQ(1, messages->GetKind());
   ASSERT_EQ(1u, messages->size());
   auto first = CastToStructValue(messages->front());
   // Each message becomes a localizable_message struct with exactly the fields args,
   // default_message and id. The message's args ("A") are checked in the next test, not here.
   EXPECT_EQ("com.korvel.cadu.std.localizable_message", first->GetName());
   EXPECT_EQ((std::vector<std::string>{"args", "default_message", "id"}), FieldNames(*first));
   EXPECT_EQ("m.id", Text(first->GetFields().at("id")));
   EXPECT_EQ("text A", Text(first->GetFields().at("default_message")));
}

TEST(StandardErrorsTest, EveryBuilderWritesItsNameAndKind)
{
   // Nine builders are checked. Each must write its own full name and its upper-case kind text.
   ExpectBuilt<Error>("com.korvel.cadu.std.errors.error", "ERROR");
   ExpectBuilt<AlreadyExists>("com.korvel.cadu.std.errors.already_exists", "ALREADY_EXISTS");
   ExpectBuilt<InvalidArgument>("com.korvel.cadu.std.errors.invalid_argument",
                                "INVALID_ARGUMENT");
   ExpectBuilt<NotAllowedInCurrentState>(
       "com.korvel.cadu.std.errors.not_allowed_in_current_state", "NOT_ALLOWED_IN_CURRENT_STATE");
   ExpectBuilt<NotFound>("com.korvel.cadu.std.errors.not_found", "NOT_FOUND");
   ExpectBuilt<TimedOut>("com.korvel.cadu.std.errors.timed_out", "TIMED_OUT");
   // Unauthenticated is the only builder here whose value carries a fourth field, challenge.
   ExpectBuilt<Unauthenticated>("com.korvel.cadu.std.errors.unauthenticated", "UNAUTHENTICATED",
                                {"challenge", "data", "error_type", "messages"});
   ExpectBuilt<Unauthorized>("com.korvel.cadu.std.errors.unauthorized", "UNAUTHORIZED");
   ExpectBuilt<Unsupported>("com.korvel.cadu.std.errors.unsupported", "UNSUPPORTED");
}

TEST(StandardErrorsTest, MessagesKeepTheirOrderAndAnEmptyListStaysEmpty)
{
   // An empty message list is still written as a present list, just with no elements.
   auto empty = Error::MakeErrorValue({});
   ASSERT_TRUE(empty && empty->GetMessages());
   EXPECT_TRUE(empty->GetMessages()->empty());

   // The two messages must come out in the order given, and the first message's args "1", "2" keep
   // their order as a list of string values.
   auto two = NotFound::MakeErrorValue(
       {::Cadu::BaseMessage("a", "A", {"1", "2"}), ::Cadu::BaseMessage("b", "B", {})});
   auto messages = two->GetMessages();
   ASSERT_EQ(2u, messages->size());
   EXPECT_EQ("a", Text(CastToStructValue(messages->front())->GetFields().at("id")));
   EXPECT_EQ("b", Text(CastToStructValue(messages->back())->GetFields().at("id")));
   auto args = std::dynamic_pointer_cast<const ListValue>(
       CastToStructValue(messages->front())->GetFields().at("args"));
   ASSERT_EQ(2u, args->size());
   EXPECT_EQ("1", Text(args->front()));
   EXPECT_EQ("2", Text(args->back()));
}

TEST(StandardErrorsTest, UnwritableErrorsGiveNoValue)
{
   // One null message pointer is enough for ToErrorValue to return no value at all.
   NotFound withEmptyMessage;
   withEmptyMessage.messages.push_back(nullptr);
   EXPECT_FALSE(NotFound::ToErrorValue(withEmptyMessage));

   // Data that is present but holds a null value also makes the write fail.
   NotFound withEmptyData;
   withEmptyData.data = DynamicStructure();
   withEmptyData.data->value = nullptr;
   EXPECT_FALSE(NotFound::ToErrorValue(withEmptyData));

   // A default DynamicStructure is writable. It comes out as a set data field holding a struct
   // named "emptyDynStr".
   NotFound withDefaultData;
   withDefaultData.data = DynamicStructure();
   auto value = NotFound::ToErrorValue(withDefaultData);
   ASSERT_TRUE(value);
   auto data = CastToOptionalValue(value->GetFields().at("data"));
   ASSERT_TRUE(data && data->IsSet());
   EXPECT_EQ("emptyDynStr", CastToStructValue(data->GetValue())->GetName());
}

// Reads the value into E through its base's converters and writes it back.
template <class E> std::shared_ptr<const ErrorValue> RoundTrip(const DataValuePtr &value, E &error)
{
   // Reading goes through the Specializable base's converter. Adapt<void> writes straight into the
   // object passed as the target.
   const Specializable &base = error;
   MessageList messages;
   EXPECT_TRUE(ValueToNativeAdapter::Adapt<void>(value, base.GetFromValueConverter(), &error,
                                                 messages));
   // A successful read must add no messages.
   EXPECT_TRUE(messages.empty());
   return E::ToErrorValue(error);
}

// Makes a minimal error value: an empty message list and an optional string error_type. The extras
// are set afterwards, so an extra "error_type" replaces the one set here; the bad-cast2 case
// relies on this.
std::shared_ptr<ErrorValue> ErrorWith(const std::string &type,
                                      std::map<std::string, DataValuePtr> extra = {})
{
   auto value = ErrorValue::Create("any.name");
   value->SetField("messages", ListValue::Create());
   value->SetField("error_type", OptionalValue::CreateWithValue(StringValue::Create(type)));
   for (auto &field : extra) {
      value->SetField(field.first, field.second);
   }
   return value;
}

TEST(StandardErrorsTest, UnknownKindsSurviveAndExtraFieldsAreDropped)
{
   // The kind text read in and the text written out can differ from the enum value. For example,
   // "GONE" reads as _UNKNOWN yet is written back as "GONE", so the raw text travels alongside the
   // value.
   struct Case {
      std::string type;
      ErrorEnumerations::Type::Value value;
      std::string written;
   } cases[] = {
       {"NOT_FOUND", ErrorEnumerations::Type::NOT_FOUND, "NOT_FOUND"},
       {"GONE", ErrorEnumerations::Type::_UNKNOWN, "GONE"},
       {"_UNKNOWN", ErrorEnumerations::Type::_UNKNOWN, "_UNKNOWN"},
   };
   for (const Case &c : cases) {
      Error error;
      // Both "extra" and "challenge" are supplied, but a plain Error writes back only its three
      // fields. Both are therefore dropped on the way.
      auto written =
          RoundTrip(ErrorWith(c.type, {{"extra", StringValue::Create("x")},
                                       {"challenge", OptionalValue::CreateWithValue(
                                                         StringValue::Create("c"))}}),
                    error);
      ASSERT_TRUE(error.error_type);
      EXPECT_EQ(c.value, error.error_type->value);
      ASSERT_TRUE(written);
      EXPECT_EQ("com.korvel.cadu.std.errors.error", written->GetName());
      EXPECT_EQ(c.written, SetText(written->GetFields().at("error_type")));
      EXPECT_EQ((std::vector<std::string>{"data", "error_type", "messages"}),
                FieldNames(*written));
   }
}

// For Unauthenticated, the challenge "Basic" lands in the native field and is written back
// unchanged.
TEST(StandardErrorsTest, UnauthenticatedCarriesItsChallenge)
{
   Unauthenticated error;
   auto written = RoundTrip(
       ErrorWith("UNAUTHENTICATED",
                 {{"challenge", OptionalValue::CreateWithValue(StringValue::Create("Basic"))}}),
       error);
   EXPECT_EQ("Basic", error.challenge.value_or(""));
   ASSERT_TRUE(written);
   EXPECT_EQ("Basic", SetText(written->GetFields().at("challenge")));
}

TEST(StandardErrorsTest, BadErrorValuesFailWithOneMessage)
{
   // A value with no fields at all fails on the first missing field it looks up, with id
   // cadu.data.error.getfield.unknown.
   auto noMessages = ErrorValue::Create("x");
   struct Case {
      DataValuePtr value;
      std::string id;
   } cases[] = {
       {noMessages, "cadu.data.error.getfield.unknown"},
       {StringValue::Create("oops"), "cadu.data.bad.cast1"},
       {IntegerValue::Create(1), "cadu.data.invalid.type"},
       {ErrorWith("X", {{"error_type", IntegerValue::Create(3)}}), "cadu.data.bad.cast2"},
   };
   // Each bad value must fail with exactly one message whose id matches. A plain string gives
   // bad.cast1, an integer gives invalid.type, and an integer in place of the optional error_type
   // gives bad.cast2.
   for (const Case &c : cases) {
      Error error;
      MessageList messages;
      EXPECT_FALSE(ValueToNativeAdapter::Adapt<Error>(c.value, &Error::FromValue, &error, messages));
      ASSERT_EQ(1u, messages.size()) << c.id;
      EXPECT_EQ(c.id, messages.front().id);
   }
}

TEST(StandardErrorsTest, FourErrorsHaveErrorDefinitionsWithTheirFields)
{
   // All four definition functions must build an ErrorDefinition with the same three fields.
   for (DefinitionFunction function : {Error::DefinitionFn(), NotFound::DefinitionFn(),
                                       TimedOut::DefinitionFn(),
                                       NotAllowedInCurrentState::DefinitionFn()}) {
      DataDefinitionPtr definition;
      MessageList messages;
      BuildNativeTypeDefinition(function, &definition, messages);
      auto error = std::dynamic_pointer_cast<const ErrorDefinition>(definition);
      ASSERT_TRUE(error);
      std::vector<std::string> names;
      for (const auto &field : *error->GetFields()) {
         names.push_back(field.first);
      }
      EXPECT_EQ((std::vector<std::string>{"data", "error_type", "messages"}), names);
   }
   DataDefinitionPtr definition;
   MessageList messages;
   // The built definition carries the full name of NotFound.
   BuildNativeTypeDefinition(NotFound::DefinitionFn(), &definition, messages);
   EXPECT_EQ("com.korvel.cadu.std.errors.not_found",
             std::dynamic_pointer_cast<const ErrorDefinition>(definition)->GetName().value_or(""));
}

} // namespace
} // namespace Std
} // namespace Cadu
} // namespace Korvel
} // namespace Com
