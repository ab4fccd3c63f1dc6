// Localizable messages as values: what is kept through a read and a write,
// the forms a parameter map may take, and when the localizer fills the texts.
#include "std/LocalizableMessage.h"

#include <gtest/gtest.h>

#include "l10n/Localizer.h"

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
namespace L10n = ::Cadu::L10n;

// A message struct with id "svc.count", default "2 services" and args ["2"]. Extras are set last,
// so they can add fields or replace these.
std::shared_ptr<StructValue> MessageValue(std::map<std::string, DataValuePtr> extra = {})
{
   auto value = StructValue::Create("com.korvel.cadu.std.localizable_message");
   value->SetField("id", StringValue::Create("svc.count"));
   value->SetField("default_message", StringValue::Create("2 services"));
   auto args = ListValue::Create();
   args->push_back(StringValue::Create("2"));
   value->SetField("args", args);
   for (auto &field : extra) {
      value->SetField(field.first, field.second);
   }
   return value;
}

// Returns whether the read succeeded; any failure is appended to messages.
bool Read(const DataValuePtr &value, LocalizableMessage &message, MessageList &messages)
{
   return ValueToNativeAdapter::Adapt<LocalizableMessage>(value, LocalizableMessage::FromValueFn(),
                                                          &message, messages);
}

std::shared_ptr<const StructValue> Write(const LocalizableMessage &message,
                                         const L10n::LocalizationContext *context = nullptr)
{
   DataValuePtr value;
   MessageList messages;
   EXPECT_TRUE(NativeToValueAdapter::Adapt(message, LocalizableMessage::ToValueFn(), &value,
                                           messages, context));
   return CastToStructValue(value);
}

// "hint" is not a declared field but must still be written back. "localized" is read into the
// native optional, and params, absent from the input, stays unset.
TEST(LocalizableMessageTest, UndeclaredFieldsSurviveAReadAndAWrite)
{
   LocalizableMessage message;
   MessageList messages;
   ASSERT_TRUE(Read(MessageValue({{"hint", StringValue::Create("h")},
                                  {"localized", OptionalValue::CreateWithValue(
                                                    StringValue::Create("2 Dienste"))}}),
                    message, messages));
   EXPECT_EQ("svc.count", message.id);
   EXPECT_EQ(std::vector<std::string>{"2"}, message.args);
   EXPECT_EQ("2 Dienste", message.localized.value_or(""));
   EXPECT_FALSE(message.params);
   auto written = Write(message);
   ASSERT_TRUE(written);
   // The undeclared field must appear exactly once after the write.
   ASSERT_EQ(1u, written->GetFields().count("hint"));
   EXPECT_EQ("h", CastToStringValue(written->GetFields().at("hint"))->GetValue());
}

TEST(LocalizableMessageTest, ParameterMapsReadFromEachForm)
{
   // A parameter map is written as a list of "map-entry" structs, each with a key and a value.
   // Here the value is a localization_param with i = 7 and format LONG_DATE.
   auto entry = StructValue::Create("map-entry");
   entry->SetField("key", StringValue::Create("when"));
   auto param = StructValue::Create("com.korvel.cadu.std.localization_param");
   param->SetField("i", OptionalValue::CreateWithValue(IntegerValue::Create(7)));
   param->SetField("format", StringValue::Create("LONG_DATE"));
   entry->SetField("value", param);
   auto map = ListValue::Create();
   map->push_back(entry);

   // A bare empty string leaves params unset. An optional wrapping an empty string gives a present
   // map with no entries. The list gives one entry.
   struct Case {
      DataValuePtr params;
      bool present;
      std::size_t size;
   } cases[] = {
       {StringValue::Create(""), false, 0},
       {OptionalValue::CreateWithValue(StringValue::Create("")), true, 0},
       {map, true, 1},
   };
   for (const Case &c : cases) {
      LocalizableMessage message;
      MessageList messages;
      ASSERT_TRUE(Read(MessageValue({{"params", c.params}}), message, messages));
      EXPECT_EQ(c.present, bool(message.params));
      if (message.params) {
         EXPECT_EQ(c.size, message.params->size());
      }
   }
   LocalizableMessage message;
   MessageList messages;
   ASSERT_TRUE(Read(MessageValue({{"params", map}}), message, messages));
   // The "when" entry keeps its integer 7 and its format, while its unset s stays unset.
   const LocalizationParam &when = *message.params->at("when");
   EXPECT_EQ(7, when.i.value_or(0));
   ASSERT_TRUE(when.format);
   EXPECT_EQ(LocalizationParamEnumerations::DateTimeFormat::LONG_DATE, when.format->value);
   EXPECT_FALSE(when.s);

   // Messages are cleared so that only this read's failure is counted. Unlike the empty string
   // above, "p" is rejected with bad.cast1 and the text "p" as its argument.
   messages.clear();
   EXPECT_FALSE(Read(MessageValue({{"params", StringValue::Create("p")}}), message, messages));
   ASSERT_EQ(1u, messages.size());
   EXPECT_EQ("cadu.data.bad.cast1", messages.front().id);
   EXPECT_EQ(std::list<std::string>{"p"}, messages.front().args);
}

TEST(LocalizableMessageTest, TheLocalizerFillsOnlyWhatIsMissing)
{
   // The template callback returns "{1} services" for any id. With args {"3"}, both
   // default_message and localized are filled as "3 services".
   auto localizer = std::make_shared<L10n::Localizer>();
   localizer->messageTemplateCb = [](const std::string &id, std::string_view,
                                     std::error_code &) -> std::string { return "{1} services"; };
   L10n::LocalizationContext context{localizer, std::make_shared<L10n::LocaleSpec>()};

   LocalizableMessage message;
   message.id = "svc.count";
   message.args = {"3"};
   auto written = Write(message, &context);
   EXPECT_EQ("3 services", CastToStringValue(written->GetFields().at("default_message"))->GetValue());
   auto localized = CastToOptionalValue(written->GetFields().at("localized"));
   ASSERT_TRUE(localized && localized->IsSet());
   EXPECT_EQ("3 services", CastToStringValue(localized->GetValue())->GetValue());

   // When both texts are already set, the localizer overwrites neither.
   message.default_message = "kept";
   message.localized = "behalten";
   written = Write(message, &context);
   EXPECT_EQ("kept", CastToStringValue(written->GetFields().at("default_message"))->GetValue());
   EXPECT_EQ("behalten", CastToStringValue(CastToOptionalValue(written->GetFields().at("localized"))
                                               ->GetValue())
                             ->GetValue());

   // The default localizer has no templates: nothing is filled in.
   LocalizableMessage bare;
   bare.id = "svc.count";
   // Written with no context: default_message comes out as the empty string and localized stays
   // unset.
   written = Write(bare);
   EXPECT_EQ("", CastToStringValue(written->GetFields().at("default_message"))->GetValue());
   EXPECT_FALSE(CastToOptionalValue(written->GetFields().at("localized"))->IsSet());
}

TEST(LocalizableMessageTest, TheNestedParameterMapRefersToTheParameterDefinition)
{
   // params is an optional list of map-entry structs whose value is localization_param. That
   // param's field "l" is an optional struct with its own params. Its value is a
   // StructRefDefinition that points back to the same param, which stops the definition from
   // nesting forever.
   DataDefinitionPtr root;
   MessageList messages;
   BuildNativeTypeDefinition(LocalizableMessage::DefinitionFn(), &root, messages);
   auto message = std::dynamic_pointer_cast<const StructDefinition>(root);
   ASSERT_TRUE(message);
   // params: optional list of map-entry {key, value: localization_param}
   auto entryOf = [](const DataDefinitionPtr &optionalMap) {
      auto optional = std::dynamic_pointer_cast<const OptionalDefinition>(optionalMap);
      auto list = std::dynamic_pointer_cast<const ListDefinition>(optional->GetElement());
      return std::dynamic_pointer_cast<const StructDefinition>(list->GetElement());
   };
   auto param = std::dynamic_pointer_cast<const StructDefinition>(
       entryOf(message->GetFields()->at("params"))->GetFields()->at("value"));
   ASSERT_TRUE(param);
   EXPECT_EQ("com.korvel.cadu.std.localization_param", param->GetName().value_or(""));
   auto nested = std::dynamic_pointer_cast<const StructDefinition>(
       std::dynamic_pointer_cast<const OptionalDefinition>(param->GetFields()->at("l"))
           ->GetElement());
   ASSERT_TRUE(nested);
   auto reference = std::dynamic_pointer_cast<const StructRefDefinition>(
       entryOf(nested->GetFields()->at("params"))->GetFields()->at("value"));
   ASSERT_TRUE(reference);
   EXPECT_EQ("com.korvel.cadu.std.localization_param", reference->GetName().value_or(""));
   // The reference must resolve to the very same definition object as the outer param, not to an
   // equal copy.
   EXPECT_EQ(param, reference->GetResolved());
}

TEST(LocalizableMessageTest, ListsOfMessagesWriteOnlyTheirThreeFields)
{
   // Each BaseMessage becomes a struct with exactly three fields, the same args, default_message
   // and id that the error builders write.
   auto list = LocalizableMessage::ListToValue({::Cadu::BaseMessage("a", "A", {"x"})});
   ASSERT_TRUE(list);
   EXPECT_EQ(1, list->GetKind());
   ASSERT_EQ(1u, list->size());
   EXPECT_EQ(3u, CastToStructValue(list->front())->GetFields().size());
}

} // namespace
} // namespace Std
} // namespace Cadu
} // namespace Korvel
} // namespace Com
