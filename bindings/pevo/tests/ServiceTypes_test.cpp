// The service API's records and enumerations: names outside the tables, the
// optional startup type of an update, the health fields that exist only for a
// started service, and the results that cannot be written.
#include "pevo/ServiceTypes.h"

#include <gtest/gtest.h>

#include "DataValues.h"

#include "data/DataValidator.h"
#include "metadata/InputValidation.h"

namespace Com::Korvel::Appliance::Pevo::ServiceSvc
{
namespace
{

using Data::DataValuePtr;
using Data::MessageList;
using Data::NativeToValueAdapter;
using Data::ValueToNativeAdapter;
using PevoTest::FieldOf;
using PevoTest::Struct;
using PevoTest::Text;
using PevoTest::TextOf;

// Copies a message's arguments into a vector of strings, so that a whole argument list can be
// compared in one EXPECT_EQ instead of one argument at a time.
std::vector<std::string> ArgsOf(const ::Cadu::BaseMessage &message)
{
   return std::vector<std::string>(message.args.begin(), message.args.end());
}

// The content of a set optional, or null when the value is an unset optional.
DataValuePtr Content(const DataValuePtr &value)
{
   auto optional = Data::CastToOptionalValue(value);
   // If the value is not an optional at all, this check fails and prints the value's text, or
   // "null". The function still returns null in that case, so a caller's EXPECT_FALSE on the
   // result would pass on its own; only this check reports the wrong shape.
   EXPECT_TRUE(optional) << (value ? value->ToString() : "null");
   return optional && optional->IsSet() ? optional->GetValue() : nullptr;
}

// Reading is case-sensitive. "manual" becomes _UNKNOWN but keeps its own text, so it is written
// back as "manual", not "MANUAL". "BOOT", a name outside the table, behaves the same way. The
// literal "_UNKNOWN" also reads as _UNKNOWN, but with empty kept text, and is written as
// "_UNKNOWN".
TEST(ServiceEnumerationTest, NamesReadAndWriteBackUnchangedOutsideTheTableToo)
{
   struct Case {
      std::string text;
      StartupType::Value value;
      // The text the read value must keep: empty whenever the input matched a table name or was
      // "_UNKNOWN".
      std::string kept;
      // The text expected after converting the read value back. This is what shows that unknown
      // names round-trip unchanged.
      std::string written;
   } cases[] = {
       {"MANUAL", StartupType::MANUAL, "", "MANUAL"},
       {"AUTOMATIC", StartupType::AUTOMATIC, "", "AUTOMATIC"},
       {"DISABLED", StartupType::DISABLED, "", "DISABLED"},
       {"manual", StartupType::_UNKNOWN, "manual", "manual"},
       {"_UNKNOWN", StartupType::_UNKNOWN, "", "_UNKNOWN"},
       {"BOOT", StartupType::_UNKNOWN, "BOOT", "BOOT"},
   };
   for (const Case &c : cases) {
      // All cases run inside one test, so the trace labels each failure with the input text.
      SCOPED_TRACE(c.text);
      StartupType read;
      MessageList messages;
      // Reading is expected to succeed for every string in the table, including names it cannot
      // map. An unknown name changes the result, not the success.
      ASSERT_TRUE(ValueToNativeAdapter::Adapt<StartupType>(Text(c.text), StartupType::FromValueFn(),
                                                           &read, messages));
      EXPECT_EQ(read.value, c.value);
      EXPECT_EQ(read.text, c.kept);
      DataValuePtr written;
      ASSERT_TRUE(NativeToValueAdapter::Adapt<StartupType>(read, StartupType::ToValueFn(), &written,
                                                           messages));
      EXPECT_EQ(TextOf(written), c.written);
   }
}

TEST(ServiceEnumerationTest, OutputEnumerationsWriteTheirTableNames)
{
   // A default-constructed State writes "_UNKNOWN". FromString("PAUSED") keeps the name outside
   // the table and writes it back unchanged, matching what reading does for StartupType.
   const std::vector<std::pair<State, std::string>> states = {
       {State(State::STARTING), "STARTING"},
       {State(State::STOPPING), "STOPPING"},
       {State(State::STARTED), "STARTED"},
       {State(State::STOPPED), "STOPPED"},
       {State(), "_UNKNOWN"},
       {State::FromString("PAUSED"), "PAUSED"}};
   for (const auto &c : states) {
      DataValuePtr written;
      MessageList messages;
      ASSERT_TRUE(
          NativeToValueAdapter::Adapt<State>(c.first, State::ToValueFn(), &written, messages));
      EXPECT_EQ(TextOf(written), c.second);
   }
   // For HealthState only the table values and the default are checked. The default writes
   // "_UNKNOWN".
   const std::vector<std::pair<HealthState, std::string>> healths = {
       {HealthState(HealthState::DEGRADED), "DEGRADED"},
       {HealthState(HealthState::HEALTHY), "HEALTHY"},
       {HealthState(HealthState::HEALTHY_WITH_WARNINGS), "HEALTHY_WITH_WARNINGS"},
       {HealthState(), "_UNKNOWN"}};
   for (const auto &c : healths) {
      DataValuePtr written;
      MessageList messages;
      ASSERT_TRUE(NativeToValueAdapter::Adapt<HealthState>(c.first, HealthState::ToValueFn(),
                                                           &written, messages));
      EXPECT_EQ(TextOf(written), c.second);
   }
}

TEST(ServiceEnumerationTest, AnEnumerationIsAPlainStringToTheValidator)
{
   // The enumeration's definition is a plain STRING. Strict validation therefore accepts any text,
   // such as "anything". Names outside the table are handled only by the adapters, which map them
   // to _UNKNOWN, and never by the validator.
   auto definition = Data::BuildDefinition(StartupType::DefinitionFn());
   ASSERT_TRUE(definition);
   EXPECT_EQ(definition->GetType(), Data::STRING);
   MessageList messages;
   EXPECT_TRUE(Data::DataValidatorHelper::Validate<Data::StrictMatch>(definition, Text("anything"),
                                                                      messages));
}

// An absent field, an empty text and an unset optional all leave startup_type unset. Plain text
// and a set optional holding text are both read, so the field accepts either form. Lowercase
// "manual" counts as given: startup_type is set, holds _UNKNOWN and keeps "manual".
TEST(UpdateSpecTest, StartupTypeIsReadWhenGivenAndLeftUnsetOtherwise)
{
   struct Case {
      const char *label;
      DataValuePtr field; // null: no field
      bool set;
      StartupType::Value value;
      std::string kept;
   } cases[] = {
       {"absent", nullptr, false, StartupType::_UNKNOWN, ""},
       {"empty text", Text(""), false, StartupType::_UNKNOWN, ""},
       {"unset optional", Data::OptionalValue::Create(), false, StartupType::_UNKNOWN, ""},
       {"text", Text("AUTOMATIC"), true, StartupType::AUTOMATIC, ""},
       {"set optional", Data::OptionalValue::CreateWithValue(Text("DISABLED")), true,
        StartupType::DISABLED, ""},
       {"other case", Text("manual"), true, StartupType::_UNKNOWN, "manual"},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.label);
      std::map<std::string, DataValuePtr> fields;
      // The key is only inserted when the case supplies a value. The "absent" case therefore
      // builds a struct with no startup_type key at all, which is a different input from the
      // "unset optional" case.
      if (c.field) {
         fields["startup_type"] = c.field;
      }
      // A fresh spec for each case, so one case's read value cannot satisfy the next case's
      // expectations.
      auto spec = UpdateSpec::Create();
      MessageList messages;
      ASSERT_TRUE(
          ValueToNativeAdapter::Adapt<UpdateSpec>(Struct(UpdateSpec::GetCanonicalName(), fields),
                                                  UpdateSpec::FromValueFn(), spec.get(), messages));
      // None of these inputs adds a message, not even the lowercase name that maps to _UNKNOWN.
      EXPECT_TRUE(messages.empty());
      ASSERT_EQ(bool(spec->startup_type), c.set);
      if (c.set) {
         EXPECT_EQ(spec->startup_type->value, c.value);
         EXPECT_EQ(spec->startup_type->text, c.kept);
      }
      // No undeclared fields were given, so unknownFields stays null and strict validation passes.
      EXPECT_FALSE(spec->unknownFields);
      EXPECT_TRUE(UpdateSpec::Validate(*spec, Data::ValidateStrict, messages));
   }
}

// Each refusal yields exactly one message, and the id depends on where the wrong type sits. A
// wrong-typed startup_type inside a correct struct gives cadu.data.bad.cast2. Text where the
// struct belongs gives cadu.data.bad.cast1. An integer where the struct belongs gives
// cadu.data.invalid.type.
TEST(UpdateSpecTest, ValuesThatAreNoSpecOrNoNameAreRefused)
{
   struct Case {
      const char *label;
      DataValuePtr value;
      const char *messageId;
   } cases[] = {
       {"integer startup type",
        Struct(UpdateSpec::GetCanonicalName(), {{"startup_type", Data::IntegerValue::Create(1)}}),
        "cadu.data.bad.cast2"},
       {"list startup type",
        Struct(UpdateSpec::GetCanonicalName(), {{"startup_type", Data::ListValue::Create()}}),
        "cadu.data.bad.cast2"},
       {"integer spec", Data::IntegerValue::Create(2), "cadu.data.invalid.type"},
       {"text spec", Text("AUTOMATIC"), "cadu.data.bad.cast1"},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.label);
      UpdateSpec spec;
      MessageList messages;
      EXPECT_FALSE(ValueToNativeAdapter::Adapt<UpdateSpec>(c.value, UpdateSpec::FromValueFn(),
                                                           &spec, messages));
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages.front().id, c.messageId);
   }
}

// Reading accepts the two undeclared fields and keeps them in unknownFields. Only Validate with
// ValidateStrict refuses them afterwards, with one message per extra field.
TEST(UpdateSpecTest, UndeclaredFieldsAreKeptThenRefusedByTheCheck)
{
   UpdateSpec spec;
   MessageList messages;
   ASSERT_TRUE(ValueToNativeAdapter::Adapt<UpdateSpec>(
       Struct(UpdateSpec::GetCanonicalName(),
              {{"startup_type", Text("MANUAL")}, {"zeta", Text("z")}, {"alpha", Text("a")}}),
       UpdateSpec::FromValueFn(), &spec, messages));
   ASSERT_TRUE(spec.unknownFields);
   EXPECT_EQ(spec.unknownFields->GetFields().size(), 2u);

   EXPECT_FALSE(UpdateSpec::Validate(spec, Data::ValidateStrict, messages));
   ASSERT_EQ(messages.size(), 2u);
   // The expected order is alphabetical, "alpha" before "zeta", even though the input lists "zeta"
   // first.
   const char *const order[] = {"alpha", "zeta"};
   int position = 0;
   for (const auto &message : messages) {
      EXPECT_EQ(message.id, "cadu.data.compound.field.extra");
      // Each message carries three arguments: the structure's fully qualified C++ name, the extra
      // field's name, and an empty string.
      EXPECT_EQ(ArgsOf(message),
                (std::vector<std::string>{"::Com::Korvel::Appliance::Pevo::ServiceSvc::UpdateSpec",
                                          order[position++], ""}));
   }
}

// Builds a message whose default text is derived from its id; for example, "first" gets "text of
// first".
std::shared_ptr<LocalizableMessage> Message(const std::string &id)
{
   auto message = std::make_shared<LocalizableMessage>();
   message->id = id;
   message->default_message = "text of " + id;
   return message;
}

// A stopped service sets only the four fields that are always written. Its health and
// health_messages stay unset.
Info StoppedInfo()
{
   Info info;
   info.name_key = "svc.name";
   info.description_key = "svc.description";
   info.startup_type = StartupType(StartupType::AUTOMATIC);
   info.state = State(State::STOPPED);
   return info;
}

Info StartedInfo()
{
   // Starts from the stopped record and changes the state to STARTED, adding health and a message
   // list as well.
   Info info = StoppedInfo();
   info.state = State(State::STARTED);
   info.health = HealthState(HealthState::HEALTHY);
   // Assigning an empty list makes the optional set, which is different from leaving it unset.
   // This lets tests push_back through -> and lets the union rule see the field as present.
   info.health_messages = MessagePtrList{};
   return info;
}

TEST(InfoTest, AStoppedServiceIsWrittenWithUnsetHealthFields)
{
   DataValuePtr value;
   MessageList messages;
   ASSERT_TRUE(
       NativeToValueAdapter::Adapt<Info>(StoppedInfo(), Info::ToValueFn(), &value, messages));
   auto structure = Data::CastToStructValue(value);
   ASSERT_TRUE(structure);
   EXPECT_EQ(structure->GetName(), "com.korvel.appliance.pevo.service.info");
   // Six fields: the four that are always written, plus health and health_messages. Both are
   // written as unset optionals rather than left out.
   EXPECT_EQ(structure->GetFields().size(), 6u);
   EXPECT_EQ(TextOf(FieldOf(value, "name_key")), "svc.name");
   EXPECT_EQ(TextOf(FieldOf(value, "description_key")), "svc.description");
   EXPECT_EQ(TextOf(FieldOf(value, "startup_type")), "AUTOMATIC");
   EXPECT_EQ(TextOf(FieldOf(value, "state")), "STOPPED");
   EXPECT_FALSE(Content(FieldOf(value, "health")));
   EXPECT_FALSE(Content(FieldOf(value, "health_messages")));
}

TEST(InfoTest, AStartedServiceCarriesItsHealthAndMessagesInOrder)
{
   Info info = StartedInfo();
   info.health_messages->push_back(Message("first"));
   info.health_messages->push_back(Message("second"));
   // A field held in unknownFields is written as a top-level field of the output struct, here
   // "extra", beside the declared fields. The name passed to Create does not appear in the output.
   info.unknownFields = Data::StructValue::Create("unknownFields");
   info.unknownFields->SetField("extra", Text("kept"));

   DataValuePtr value;
   MessageList messages;
   ASSERT_TRUE(NativeToValueAdapter::Adapt<Info>(info, Info::ToValueFn(), &value, messages));
   EXPECT_EQ(TextOf(Content(FieldOf(value, "health"))), "HEALTHY");
   auto list =
       std::dynamic_pointer_cast<const Data::ListValue>(Content(FieldOf(value, "health_messages")));
   ASSERT_TRUE(list);
   EXPECT_EQ(list->GetKind(), 1);
   ASSERT_EQ(list->size(), 2u);
   EXPECT_EQ(TextOf(FieldOf(list->front(), "id")), "first");
   EXPECT_EQ(TextOf(FieldOf(list->back(), "id")), "second");
   EXPECT_EQ(TextOf(FieldOf(value, "extra")), "kept");

   // After clearing the list, the same output pointer is reused. An empty list is still written as
   // a set optional holding an empty list, not as an unset optional.
   info.health_messages->clear();
   ASSERT_TRUE(NativeToValueAdapter::Adapt<Info>(info, Info::ToValueFn(), &value, messages));
   list =
       std::dynamic_pointer_cast<const Data::ListValue>(Content(FieldOf(value, "health_messages")));
   ASSERT_TRUE(list);
   EXPECT_TRUE(list->empty());
}

// A null pointer fails the conversion with cadu.data.unset.non.optional.field, and the only
// argument names the structure whose record is missing. A null message inside health_messages
// names the localizable message structure. A null shared_ptr to Info names the info structure.
TEST(InfoTest, MissingRecordsFailTheConversionNamingTheirStructure)
{
   Info withNullMessage = StartedInfo();
   withNullMessage.health_messages->push_back(nullptr);
   DataValuePtr value;
   MessageList messages;
   EXPECT_FALSE(
       NativeToValueAdapter::Adapt<Info>(withNullMessage, Info::ToValueFn(), &value, messages));
   ASSERT_EQ(messages.size(), 1u);
   EXPECT_EQ(messages.front().id, "cadu.data.unset.non.optional.field");
   EXPECT_EQ(ArgsOf(messages.front()),
             std::vector<std::string>{"com.korvel.cadu.std.localizable_message"});

   messages.clear();
   const std::shared_ptr<const Info> none;
   EXPECT_FALSE(NativeToValueAdapter::Adapt<std::shared_ptr<const Info>>(
       none, &Info::SharedPtrToValue, &value, messages));
   ASSERT_EQ(messages.size(), 1u);
   EXPECT_EQ(ArgsOf(messages.front()),
             std::vector<std::string>{"com.korvel.appliance.pevo.service.info"});

   messages.clear();
   // One valid entry and one null entry: the whole conversion fails, and exactly one message is
   // reported, for the null entry.
   const Info::Map map = {{"a", std::make_shared<Info>(StoppedInfo())}, {"b", nullptr}};
   EXPECT_FALSE(NativeToValueAdapter::Adapt<Info::Map>(map, &Info::MapToValue, &value, messages));
   ASSERT_EQ(messages.size(), 1u);
   EXPECT_EQ(messages.front().id, "cadu.data.unset.non.optional.field");
}

// A map is written as a list of structs named "map-entry", each holding "key" and "value" fields.
// The entries come out sorted by key, so "cron" comes before "zsh-sessions" even though it was
// given second; each entry's value is its own service record.
TEST(InfoTest, AMapIsAListOfEntriesInNameOrder)
{
   Info::Map map = {{"zsh-sessions", std::make_shared<Info>(StoppedInfo())},
                    {"cron", std::make_shared<Info>(StartedInfo())}};
   DataValuePtr value;
   MessageList messages;
   ASSERT_TRUE(NativeToValueAdapter::Adapt<Info::Map>(map, &Info::MapToValue, &value, messages));
   auto list = std::dynamic_pointer_cast<const Data::ListValue>(value);
   ASSERT_TRUE(list);
   EXPECT_EQ(list->GetKind(), 3);
   ASSERT_EQ(list->size(), 2u);
   const char *const names[] = {"cron", "zsh-sessions"};
   const char *const states[] = {"STARTED", "STOPPED"};
   std::size_t i = 0;
   for (const DataValuePtr &entry : *list) {
      EXPECT_EQ(Data::CastToStructValue(entry)->GetName(), "map-entry");
      EXPECT_EQ(TextOf(FieldOf(entry, "key")), names[i]);
      EXPECT_EQ(TextOf(FieldOf(FieldOf(entry, "value"), "state")), states[i]);
      ++i;
   }

   // An empty map succeeds and yields an empty list, not null.
   map.clear();
   ASSERT_TRUE(NativeToValueAdapter::Adapt<Info::Map>(map, &Info::MapToValue, &value, messages));
   EXPECT_TRUE(std::dynamic_pointer_cast<const Data::ListValue>(value)->empty());
}

// The health fields are required exactly when the state is STARTED, by name.
TEST(InfoTest, TheHealthFieldsAreAUnionCaseOfTheState)
{
   // Both health fields are defined as union cases tagged by the "state" field. GetCaseState
   // returns 1 only for the exact text "STARTED". It returns 0 for every other name tried,
   // including the lowercase spelling, "_UNKNOWN" and the empty string.
   auto definition = Data::BuildDefinition(Info::DefinitionFn());
   auto structure = std::dynamic_pointer_cast<const Data::StructDefinition>(definition);
   ASSERT_TRUE(structure);
   EXPECT_EQ(structure->GetName(),
             std::optional<std::string>("com.korvel.appliance.pevo.service.info"));
   ASSERT_TRUE(structure->GetFields());
   for (const char *field : {"health", "health_messages"}) {
      SCOPED_TRACE(field);
      auto union_ = std::dynamic_pointer_cast<const Data::UnionCaseDefinition>(
          structure->GetFields()->at(field));
      ASSERT_TRUE(union_);
      EXPECT_EQ(union_->GetTagFieldName(), "state");
      EXPECT_EQ(union_->GetCaseState("STARTED"), 1);
      for (const char *other : {"STOPPED", "STARTING", "started", "_UNKNOWN", ""}) {
         EXPECT_EQ(union_->GetCaseState(other), 0) << other;
      }
   }

   struct Case {
      const char *label;
      Info info;
      const char *messageId; // null: valid
   };
   // Started but with health reset: the required field is missing, so validation reports
   // "isnotset".
   Info startedWithoutHealth = StartedInfo();
   startedWithoutHealth.health.reset();
   // Stopped but carrying an empty, set message list. Even an empty list counts as set, so
   // validation reports "isset".
   Info stoppedWithMessages = StoppedInfo();
   stoppedWithMessages.health_messages = MessagePtrList{};
   const Case cases[] = {
       {"stopped", StoppedInfo(), nullptr},
       {"started", StartedInfo(), nullptr},
       {"started without health", startedWithoutHealth,
        "cadu.data.union.invalid.case.state.isnotset"},
       {"stopped with messages", stoppedWithMessages, "cadu.data.union.invalid.case.state.isset"},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.label);
      DataValuePtr value;
      MessageList messages;
      // Writing succeeds in every case, including the two that break the union rule. The adapter
      // does not enforce that rule; only the validator does.
      ASSERT_TRUE(NativeToValueAdapter::Adapt<Info>(c.info, Info::ToValueFn(), &value, messages));
      const bool valid =
          Data::DataValidatorHelper::Validate<Data::LooseMatch>(definition, value, messages);
      EXPECT_EQ(valid, c.messageId == nullptr);
      if (c.messageId) {
         // Only the first message's id is checked, since validation may report more than one
         // message.
         ASSERT_FALSE(messages.empty());
         EXPECT_EQ(messages.front().id, c.messageId);
      }
   }
}

// Reading a list replaces the target's contents. An empty text reads as an empty list and clears
// the target. Non-empty text fails with cadu.data.bad.cast1, and an integer fails with
// cadu.data.invalid.type; both failures leave the single original message in place.
TEST(LocalizableMessageListTest, ReadsListsAndEmptyTextRefusesOtherValues)
{
   auto message = Struct(Data::LocalizableMessageName, {{"id", Text("m.one")},
                                                        {"default_message", Text("one")},
                                                        {"args", Data::ListValue::Create()}});
   auto list = Data::ListValue::Create();
   // The same message value is added twice, so every read entry must be non-null and carry id
   // "m.one".
   list->push_back(message);
   list->push_back(message);

   struct Case {
      const char *label;
      DataValuePtr value;
      const char *messageId; // null: read
      std::size_t size;      // of the list afterwards, which held one message
   } cases[] = {
       {"list", list, nullptr, 2},
       {"empty text", Text(""), nullptr, 0},
       {"text", Text("m.one"), "cadu.data.bad.cast1", 1},
       {"integer", Data::IntegerValue::Create(1), "cadu.data.invalid.type", 1},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.label);
      // The target starts with one message. Its size afterwards shows whether the read replaced it
      // (2), cleared it (0) or left it untouched (1).
      MessagePtrList target = {Message("before")};
      MessageList messages;
      EXPECT_EQ(ValueToNativeAdapter::Adapt<MessagePtrList>(
                    c.value, &LocalizableMessage::ListFromValue, &target, messages),
                c.messageId == nullptr);
      EXPECT_EQ(target.size(), c.size);
      if (c.messageId) {
         ASSERT_EQ(messages.size(), 1u);
         EXPECT_EQ(messages.front().id, c.messageId);
      } else {
         for (const auto &read : target) {
            ASSERT_TRUE(read);
            EXPECT_EQ(read->id, "m.one");
         }
      }
   }
}

} // namespace
} // namespace Com::Korvel::Appliance::Pevo::ServiceSvc
