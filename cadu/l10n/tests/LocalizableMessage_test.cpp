/*
 * Checks how messages become structured data values and back. BaseMessageToValue and
 * ValueToBaseMessage convert between a BaseMessage and a localizable_message structure holding id,
 * default_message and args, and the reader reports problems as message ids in a MessageList while
 * returning false. LocalizeMessageToValue renders a named or positional message under a
 * LocalizationContext and adds optional localized and params fields, the latter a list of map
 * entries whose values are localization_param structures. The helpers at the top read fields,
 * string lists, optional contents and scalars out of those values, yielding null or placeholder
 * text instead of failing, so a wrong shape shows up as a mismatched expectation.
 */
#include "l10n/LocalizableMessage.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "core/ErrorCategories.h"

namespace
{

using namespace Cadu::L10n;
using namespace Cadu::Data;
using Cadu::BaseMessage;
using Cadu::NamedMessageBuilder;

std::string Text(const DataValuePtr &value)
{
   return ValueText(value);
}

DataValuePtr Field(const std::shared_ptr<const StructValue> &value, const std::string &name)
{
   // The structure must not be null; an absent name gives null rather than an exception, so a test
   // sees a failed expectation instead of aborting.
   auto found = value->GetFields().find(name);
   return found == value->GetFields().end() ? nullptr : found->second;
}

std::vector<std::string> Strings(const DataValuePtr &value)
{
   // Any value that is not a list gives an empty vector; the cast's own messages go into a local
   // list that is dropped, since only the elements matter here.
   std::vector<std::string> texts;
   MessageList messages;
   auto list = CastToListValue(value, messages);
   if (list) {
      for (const auto &element : *list) {
         auto text = CastToStringValue(element);
         // A non-string element becomes a marker instead of being skipped, so the count stays
         // right and the wrong type shows in the failure output.
         texts.push_back(text ? text->GetValue() : "<not a string>");
      }
   }
   return texts;
}

// The content of a set optional, or null when it is unset or no optional.
DataValuePtr Content(const DataValuePtr &value)
{
   auto optional = CastToOptionalValue(value);
   return optional && optional->IsSet() ? optional->GetValue() : nullptr;
}

// Strings as they are, integers in decimal, doubles as "%g" writes them.
std::string ScalarText(const DataValuePtr &value)
{
   if (auto text = CastToStringValue(value)) {
      return text->GetValue();
   }
   // The type tag is checked before each static_pointer_cast, which does no checking of its own.
   if (value && value->GetType() == LONG) {
      return std::to_string(std::static_pointer_cast<const IntegerValue>(value)->GetValue());
   }
   if (value && value->GetType() == DOUBLE) {
      // 32 bytes hold any %g result, which has six significant digits and a short exponent; 1.25
      // gives "1.25" and 2.0 would give "2".
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%g",
                    std::static_pointer_cast<const DoubleValue>(value)->GetValue());
      return buffer;
   }
   // Any other kind, including null, gives a marker that none of the expected texts below equal,
   // so it fails the comparison.
   return "<other>";
}

bool IsUnset(const DataValuePtr &value)
{
   // Only an optional that exists and is unset counts; if the cast yields null the result is
   // false, so an absent field fails the check instead of passing as unset.
   auto optional = CastToOptionalValue(value);
   return optional && !optional->IsSet();
}

TEST(BaseMessageValueTest, AMessageBecomesIdTextAndArguments)
{
   // Round trip: the message is written as the localizable_message structure with exactly three
   // fields, then read back and must come out equal.
   BaseMessage message("cadu.provider.interface.unknown", "Unknown interface: x", {"x"});
   auto value = BaseMessageToValue(message);
   EXPECT_EQ(value->GetName(), "com.korvel.cadu.std.localizable_message");
   EXPECT_EQ(value->GetFields().size(), 3u);
   EXPECT_EQ(Text(Field(value, "id")), "cadu.provider.interface.unknown");
   EXPECT_EQ(Text(Field(value, "default_message")), "Unknown interface: x");
   EXPECT_EQ(Strings(Field(value, "args")), std::vector<std::string>{"x"});

   // Starting from empty values shows the reader sets id, default text and args rather than
   // keeping them.
   BaseMessage back("", "", {});
   MessageList messages;
   EXPECT_TRUE(ValueToBaseMessage(value, back, messages));
   EXPECT_TRUE(messages.empty());
   EXPECT_EQ(back, message);
}

TEST(BaseMessageValueTest, ArgumentsAreReadFromAListOrASingleString)
{
   // Each case builds a structure with fixed id and default text and varies only the args field;
   // an empty expectedMessageIds means the read must succeed.
   struct Case {
      const char *name;
      DataValuePtr args; // null: field absent
      std::vector<std::string> expectedArgs;
      std::vector<std::string> expectedMessageIds;
   };
   auto list = ListValue::Create();
   list->push_back(StringValue::Create("a"));
   list->push_back(StringValue::Create("b"));
   auto badList = ListValue::Create();
   badList->push_back(StringValue::Create("a"));
   badList->push_back(IntegerValue::Create(5));
   // A single string stands for a one-element list unless it is empty, which gives no arguments
   // just as an empty list does; an integer is rejected as the wrong type.
   const Case cases[] = {
       {"string", StringValue::Create("c"), {"c"}, {}},
       {"empty string", StringValue::Create(""), {}, {}},
       {"list", list, {"a", "b"}, {}},
       {"empty list", ListValue::Create(), {}, {}},
       {"integer", IntegerValue::Create(3), {}, {"cadu.data.invalid.type"}},
       // The last element is converted first; its failure drops the rest.
       {"list with a number", badList, {"", ""}, {"cadu.data.bad.cast2"}},
       {"absent", nullptr, {}, {"cadu.data.error.getfield.unknown"}},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      auto value = StructValue::Create("com.korvel.cadu.std.localizable_message");
      value->SetField("id", StringValue::Create("i"));
      value->SetField("default_message", StringValue::Create("t"));
      if (c.args) {
         value->SetField("args", c.args);
      }
      // The message starts with "old" values so the test can see which fields the reader
      // overwrote.
      BaseMessage message("old", "old", {"old"});
      MessageList messages;
      // The reader's result must be true exactly when it reported nothing.
      EXPECT_EQ(ValueToBaseMessage(value, message, messages), c.expectedMessageIds.empty());
      std::vector<std::string> ids;
      for (const auto &m : messages) {
         ids.push_back(m.id);
      }
      EXPECT_EQ(ids, c.expectedMessageIds);
      // Args are compared even on failure: the "old" entry is gone in every case, while id keeps
      // "old" whenever any message was reported; for the list holding a number the args end as one
      // empty string per element.
      EXPECT_EQ(std::vector<std::string>(message.args.begin(), message.args.end()), c.expectedArgs);
      // A failure found before the conversions run leaves the fields unread.
      bool fieldsRead = c.expectedMessageIds.empty();
      EXPECT_EQ(message.id, fieldsRead ? "i" : "old");
   }
}

TEST(BaseMessageValueTest, ValuesThatAreNoStructureAreReportedAsAStructureReaderDoes)
{
   struct Case {
      DataValuePtr value;
      const char *messageId; // null: accepted, nothing read
   };
   // An empty string is the only non-structure accepted; other text fails a cast, a number or null
   // fails the type check, and a structure with no fields fails on an absent field.
   const Case cases[] = {
       {StringValue::Create(""), nullptr},
       {StringValue::Create("text"), "cadu.data.bad.cast1"},
       {IntegerValue::Create(1), "cadu.data.invalid.type"},
       {nullptr, "cadu.data.invalid.type"},
       {StructValue::Create("x"), "cadu.data.error.getfield.unknown"},
   };
   for (const Case &c : cases) {
      BaseMessage message("old", "old", {});
      MessageList messages;
      EXPECT_EQ(ValueToBaseMessage(c.value, message, messages), c.messageId == nullptr);
      // ASSERT stops the case before front() could be read from an empty list.
      ASSERT_EQ(messages.size(), c.messageId ? 1u : 0u);
      if (c.messageId) {
         EXPECT_EQ(messages.front().id, c.messageId);
      }
      // In every case, including the accepted empty string, id keeps "old".
      EXPECT_EQ(message.id, "old");
   }
}

TEST(LocalizeMessageToValueTest, NamedAndPositionalFormsUnderTheDefaultLocalizer)
{
   // Under the default context the localized text matches the rendered default text for both
   // message forms.
   auto context = GetDefaultLocalizationContext();

   NamedMessageBuilder plain("n.id", "Nothing to fill");
   std::error_code error;
   auto named = LocalizeMessageToValue(plain, context, error);
   EXPECT_FALSE(error);
   EXPECT_EQ(named->GetName(), "com.korvel.cadu.std.localizable_message");
   EXPECT_EQ(Text(Field(named, "id")), "n.id");
   EXPECT_EQ(Text(Field(named, "default_message")), "Nothing to fill");
   EXPECT_TRUE(Strings(Field(named, "args")).empty());
   // A message without parameters writes params as an unset optional rather than an empty map, and
   // args as an empty list.
   EXPECT_TRUE(IsUnset(Field(named, "params")));
   EXPECT_EQ(Text(Content(Field(named, "localized"))), "Nothing to fill");

   // For a positional message args holds each parameter rendered as text and default_message is
   // the filled template: "{1} is {2}" with 7 and "x" gives "7 is x"; params stays unset.
   PositionalMessage message("p.id", "{1} is {2}",
                             {MessageParam::FromInteger(7), MessageParam::FromString("x")});
   auto positional = LocalizeMessageToValue(message, context, error);
   EXPECT_FALSE(error);
   EXPECT_EQ(Strings(Field(positional, "args")), (std::vector<std::string>{"7", "x"}));
   EXPECT_EQ(Text(Field(positional, "default_message")), "7 is x");
   EXPECT_EQ(Text(Content(Field(positional, "localized"))), "7 is x");
   EXPECT_TRUE(IsUnset(Field(positional, "params")));
}

TEST(LocalizeMessageToValueTest, AnErrorInTheSharedCodeSuppressesTheLocalizedText)
{
   struct Case {
      const char *name;
      NamedMessageBuilder message;
      LanguagePreference languages;
      const char *defaultMessage;
      std::error_code error;
   };
   // Each case fails in the shared rendering: a placeholder with no parameter gives a format error
   // and keeps the raw template as default text, an empty template gives L10n code 4, and a
   // language the default localizer does not support gives L10n code 1; in each, localized stays
   // unset while default_message is still written.
   const Case cases[] = {
       {"placeholder without parameter",
        NamedMessageBuilder("m", "Value {1}"),
        {"en_us"},
        "Value {1}",
        std::error_code(1, Cadu::GetFormatCategory())},
       {"no default text",
        NamedMessageBuilder("m", ""),
        {"en_us"},
        "",
        std::error_code(4, GetL10nCategory())},
       {"unsupported language",
        NamedMessageBuilder("m", "Text"),
        {"fr"},
        "Text",
        std::error_code(1, GetL10nCategory())},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      // A fresh context per case pairs the default localizer with the case's languages, format
      // locale "c" and UTC.
      LocalizationContext context{
          CreateDefaultLocalizer(),
          std::make_shared<LocaleSpec>(c.languages, LanguagePreference{"c"}, "Etc/UTC")};
      std::error_code error;
      auto value = LocalizeMessageToValue(c.message, context, error);
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(Text(Field(value, "default_message")), c.defaultMessage);
      EXPECT_TRUE(IsUnset(Field(value, "localized")));
   }
}

TEST(LocalizeMessageToValueTest, NamedParametersAreWrittenAsLocalizationParams)
{
   Cadu::DateTime time;
   ASSERT_TRUE(Cadu::DateTime::Parse("2021-03-07T09:05:31Z", time));
   // Both nested builders carry default texts that are never checked; only ids and parameters are
   // compared.
   auto inner = std::make_shared<NamedMessageBuilder>("inner.id", "ignored");
   auto nested = std::make_shared<NamedMessageBuilder>("nested.id", "ignored");
   nested->AddParam("deep", MessageParam::FromNamedMessage(inner));
   NamedMessageBuilder message("m", "{s}");
   // Parameters are added in the order s, i, d, t, u, l, p, yet the written map must list them
   // sorted by name.
   message.AddParam("s", MessageParam::FromString("text"))
       .AddParam("i", MessageParam::FromInteger(-4))
       .AddParam("d", MessageParam::FromDouble(1.25))
       .AddParam("t", MessageParam::FromDateTime(time))
       .AddParam("u", MessageParam::FromDateTime(time, {12, "WEEKDAY"}))
       .AddParam("l", MessageParam::FromNamedMessage(nested))
       .AddParam("p", MessageParam::FromPositionalMessage(
                          std::make_shared<PositionalMessage>("p.id", "x")));

   std::error_code error;
   auto value = LocalizeMessageToValue(message, GetDefaultLocalizationContext(), error);
   EXPECT_FALSE(error);
   MessageList messages;
   auto map = CastToListValue(Content(Field(value, "params")), messages);
   ASSERT_NE(map, nullptr);
   // The params content is a list of the kind the test expects as 3; each element is a map-entry
   // structure with key and value.
   EXPECT_EQ(map->GetKind(), 3);

   // Expected set fields of each parameter, as text; every other field unset.
   const std::map<std::string, std::map<std::string, std::string>> expected = {
       {"d", {{"d", "1.25"}, {"precision", "2"}}},
       {"i", {{"i", "-4"}}},
       {"l", {{"l", ""}}},
       {"p", {}},
       {"s", {{"s", "text"}}},
       {"t", {{"dt", "2021-03-07T09:05:31Z"}, {"format", "FULL_DATE_TIME"}}},
       {"u", {{"dt", "2021-03-07T09:05:31Z"}, {"format", "WEEKDAY"}}},
   };
   // Keys are gathered so their order can be checked after the loop.
   std::vector<std::string> keys;
   for (const auto &element : *map) {
      auto entry = CastToStructValue(element);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->GetName(), "map-entry");
      std::string key = Text(Field(entry, "key"));
      keys.push_back(key);
      SCOPED_TRACE(key);
      auto param = CastToStructValue(Field(entry, "value"));
      ASSERT_NE(param, nullptr);
      EXPECT_EQ(param->GetName(), "com.korvel.cadu.std.localization_param");
      // Every parameter structure has all seven fields; only those of its own kind are set, with
      // precision 2 as the double default and FULL_DATE_TIME as the date-time default, and the
      // positional parameter sets none.
      EXPECT_EQ(param->GetFields().size(), 7u);
      const auto &set = expected.at(key);
      for (const auto &field : param->GetFields()) {
         auto found = set.find(field.first);
         if (found == set.end()) {
            EXPECT_TRUE(IsUnset(field.second)) << field.first;
         } else if (field.first != "l") {
            auto content = Content(field.second);
            ASSERT_NE(content, nullptr) << field.first;
            EXPECT_EQ(ScalarText(content), found->second) << field.first;
         }
      }
   }
   EXPECT_EQ(keys, (std::vector<std::string>{"d", "i", "l", "p", "s", "t", "u"}));

   // The nested message keeps its id and its own parameters, however deep.
   auto l = CastToStructValue(Content(Field(
       CastToStructValue(Field(CastToStructValue(*std::next(map->begin(), 2)), "value")), "l")));
   // Element 2 of the sorted map is the l entry, after d and i; its l field must hold a
   // nested_localizable_message structure.
   ASSERT_NE(l, nullptr);
   EXPECT_EQ(l->GetName(), "com.korvel.cadu.std.nested_localizable_message");
   EXPECT_EQ(Text(Field(l, "id")), "nested.id");
   // The nested message's own parameters are written the same way, one map entry per name.
   auto deepMap = CastToListValue(Content(Field(l, "params")), messages);
   ASSERT_NE(deepMap, nullptr);
   ASSERT_EQ(deepMap->size(), 1u);
   auto deepEntry = CastToStructValue(deepMap->front());
   EXPECT_EQ(Text(Field(deepEntry, "key")), "deep");
   auto innerValue =
       CastToStructValue(Content(Field(CastToStructValue(Field(deepEntry, "value")), "l")));
   ASSERT_NE(innerValue, nullptr);
   EXPECT_EQ(Text(Field(innerValue, "id")), "inner.id");
   // The innermost message has no parameters, so its params is unset as at the top level.
   EXPECT_TRUE(IsUnset(Field(innerValue, "params")));
}

TEST(LocalizeMessageToValueTest, NestedParametersAreWrittenAtEveryDepth)
{
   // Deep enough to show each level is written; the values themselves are
   // released recursively, which bounds what a test can build here.
   const int depth = 1000;
   // Builds a chain of named messages, level0 innermost, each outer one holding the previous under
   // the name n.
   auto message = std::make_shared<NamedMessageBuilder>("level0", "");
   for (int i = 1; i < depth; ++i) {
      auto outer = std::make_shared<NamedMessageBuilder>("level" + std::to_string(i), "");
      outer->AddParam("n", MessageParam::FromNamedMessage(message));
      message = outer;
   }
   // MessageParamToValue converts a single parameter, so the walk starts at a localization_param
   // structure rather than a whole message.
   auto value = MessageParamToValue(MessageParam::FromNamedMessage(message));
   std::shared_ptr<const StructValue> param = value;
   MessageList messages;
   // Walks from the outermost level 999 down to level 0 through the single map entry at each
   // level; ASSERT ends the walk at the first level not written.
   for (int level = depth - 1; level >= 0; --level) {
      auto nested = CastToStructValue(Content(Field(param, "l")));
      ASSERT_NE(nested, nullptr) << level;
      ASSERT_EQ(Text(Field(nested, "id")), "level" + std::to_string(level));
      if (level == 0) {
         EXPECT_TRUE(IsUnset(Field(nested, "params")));
         break;
      }
      auto map = CastToListValue(Content(Field(nested, "params")), messages);
      ASSERT_NE(map, nullptr);
      ASSERT_EQ(map->size(), 1u);
      param = CastToStructValue(Field(CastToStructValue(map->front()), "value"));
   }
}

} // namespace
