// The value-to-native adapter driven the way generated bindings drive it: small
// records and an enumeration below are written like generated from-value code.
#include "data/ValueToNativeAdapter.h"
#include "data/NativeToValueAdapter.h"

#include <gtest/gtest.h>

#include <boost/optional/optional_io.hpp>

#include <cmath>
#include <functional>
#include <vector>

namespace Cadu
{
namespace Data
{
namespace
{

using Adapter = ValueToNativeAdapter;

// --- Native types as the generator writes them -------------------------------

struct Color {
   // _UNKNOWN doubles as the count of known names, which bounds the loop in FromString.
   enum Value : unsigned { RED, GREEN, _UNKNOWN };
   // Indexed by Value; the null entry ends the array.
   static constexpr const char *names[] = {"RED", "GREEN", "_UNKNOWN", nullptr};

   Value value = _UNKNOWN;
   std::string unknownText;

   // Searches only the known names, case-sensitively. A match sets value. Otherwise value stays
   // _UNKNOWN and the text is kept, unless the text is "_UNKNOWN" itself. For example, "green"
   // gives _UNKNOWN with unknownText "green".
   static Color FromString(const std::string &text)
   {
      Color color;
      for (unsigned i = 0; i < _UNKNOWN; ++i) {
         if (text == names[i]) {
            color.value = static_cast<Value>(i);
            return color;
         }
      }
      if (text != "_UNKNOWN") {
         color.unknownText = text;
      }
      return color;
   }
};

struct Param {
   // Receives the fields of the input that the reads below do not declare; stays null when there
   // are none.
   std::shared_ptr<StructValue> unknownFields;
   std::string name;
   Color color;
   boost::optional<std::string> note;

   // Fields are read only when the reader reports no error at construction. Otherwise the target
   // is left as it was.
   static void FromValue(const DataValuePtr &value, Param *target, Adapter &adapter,
                         MessageList &messages)
   {
      Adapter::StructReader reader(value, adapter, messages);
      if (!reader.HasErrors()) {
         reader.ReadStringField("name", &target->name);
         reader.ReadField("color", &target->color);
         reader.ReadOptionalStringField("note", &target->note);
         // The names must match the fields read above, since any other field of the input is
         // copied into unknownFields.
         CollectUnknownFields({"name", "color", "note"}, reader.GetValue(), *target);
      }
   }
};

using ParamMap = std::map<std::string, std::shared_ptr<const Param>>;

// A record with a member of every kind the runtime reads.
struct Record {
   std::shared_ptr<StructValue> unknownFields;
   std::string id;
   long long count = 0;
   double ratio = 0;
   bool flag = false;
   DateTime when;
   boost::optional<long long> limit;
   boost::optional<Color> startup;
   ParamMap params;
   boost::optional<ParamMap> extra;
   std::shared_ptr<const Param> nested; // optional record: empty means absent
   std::shared_ptr<Param> origin;       // required record

   static void FromValue(const DataValuePtr &value, Record *target, Adapter &adapter,
                         MessageList &messages)
   {
      Adapter::StructReader reader(value, adapter, messages);
      if (!reader.HasErrors()) {
         reader.ReadStringField("id", &target->id);
         reader.ReadField("count", &target->count);
         reader.ReadField("ratio", &target->ratio);
         reader.ReadField("flag", &target->flag);
         reader.ReadField("when", &target->when);
         reader.ReadField("limit", &target->limit);
         reader.ReadField("startup", &target->startup);
         reader.ReadField("params", &target->params);
         reader.ReadField("extra", &target->extra);
         // The converter is named explicitly so that the shared pointer is read as an optional
         // record: an unset optional leaves it empty. By contrast, origin is read below as a
         // required record.
         reader.ReadField<std::shared_ptr<const Param>,
                          &Adapter::ConvertOptional<
                              Adapter::OptionalVisitor<const Param, std::shared_ptr<const Param>>>>(
             "nested", &target->nested);
         reader.ReadStructField("origin", &target->origin);
         // All eleven declared names, matching the reads above.
         CollectUnknownFields({"id", "count", "ratio", "flag", "when", "limit", "startup", "params",
                               "extra", "nested", "origin"},
                              reader.GetValue(), *target);
      }
   }
};

// --- Value builders -----------------------------------------------------------

DataValuePtr Str(const std::string &text)
{
   return StringValue::Create(text);
}
DataValuePtr Int(long long value)
{
   return IntegerValue::Create(value);
}
DataValuePtr Set(DataValuePtr value)
{
   return OptionalValue::CreateWithValue(std::move(value));
}
DataValuePtr Unset()
{
   return OptionalValue::Create();
}
// Fields are set in vector order onto a new structure; a repeated name is set again.
std::shared_ptr<StructValue> Struct(const std::string &name,
                                    std::vector<std::pair<std::string, DataValuePtr>> fields)
{
   auto value = StructValue::Create(name);
   for (auto &field : fields) {
      value->SetField(field.first, field.second);
   }
   return value;
}
// A map entry as the map tests read it: a "map-entry" structure with "key" and "value".
DataValuePtr Entry(DataValuePtr key, DataValuePtr value)
{
   return Struct("map-entry", {{"key", std::move(key)}, {"value", std::move(value)}});
}
DataValuePtr MapList(std::vector<DataValuePtr> entries)
{
   // Lists built here use kind 3, the kind every map input below is given.
   auto list = ListValue::CreateWithKind(3);
   for (auto &entry : entries) {
      list->push_back(entry);
   }
   return list;
}
// No "note" field, so an optional string that is missing is tested through this value.
DataValuePtr ParamValue(const std::string &name, const std::string &color = "RED")
{
   return Struct("p", {{"name", Str(name)}, {"color", Str(color)}});
}
// Every field that Record reads, with minimal values: optionals unset, an empty map and the
// required origin record. Tests change or erase single fields from this.
std::shared_ptr<StructValue> FullRecord()
{
   return Struct("r", {{"id", Str("i")},
                       {"count", Int(3)},
                       {"ratio", DoubleValue::Create(0.5)},
                       {"flag", BooleanValue::Create(true)},
                       {"when", Str("1970-01-01T00:00:00.000Z")},
                       {"limit", Unset()},
                       {"startup", Unset()},
                       {"params", MapList({})},
                       {"extra", Unset()},
                       {"nested", Unset()},
                       {"origin", ParamValue("o")}});
}

template <typename T> bool Convert(const DataValuePtr &value, T &target, MessageList &messages)
{
   // Drives a full conversion with T's converter from FromValueConverter and returns whether it
   // succeeded.
   return Adapter::Adapt<T>(value, FromValueConverter<T>::convert, &target, messages);
}

std::vector<std::string> Ids(const MessageList &messages)
{
   std::vector<std::string> ids;
   for (const auto &message : messages) {
      ids.push_back(message.id);
   }
   return ids;
}

std::vector<std::string> Args(const MessageList &messages)
{
   // Arguments of the last message only, or an empty vector when there are none.
   return messages.empty()
              ? std::vector<std::string>()
              : std::vector<std::string>(messages.back().args.begin(), messages.back().args.end());
}

// --- Scalars, strings, enumerations ------------------------------------------

TEST(ValueToNativeAdapterTest, ScalarsAreParsedFromTextAndTakenStrictlyOtherwise)
{
   struct Case {
      DataValuePtr value;
      bool ok;
      long long expected;
      std::vector<std::string> args; // of the one message on failure
   } cases[] = {
       {Int(5), true, 5, {}},
       {Str("12"), true, 12, {}},
       {Str("-9223372036854775808"), true, INT64_MIN, {}},
       {Str("abc"), false, 0, {"String", "Long"}},
       {Str(""), false, 0, {"String", "Long"}},
       {DoubleValue::Create(1.0), false, 0, {"Double", "Long"}},
       {VoidValue::Create(), false, 0, {"Void", "Long"}},
       {Set(Int(1)), false, 0, {"OPTIONAL", "Long"}},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.value->ToString());
      long long target = 0;
      MessageList messages;
      EXPECT_EQ(Convert(c.value, target, messages), c.ok);
      // On failure the target is still 0 in each row.
      EXPECT_EQ(target, c.expected);
      EXPECT_EQ(Ids(messages), c.ok ? std::vector<std::string>()
                                    : std::vector<std::string>{"cadu.data.bad.cast2"});
      EXPECT_EQ(Args(messages), c.args);
   }

   double ratio = 0;
   MessageList messages;
   // A double also parses text in exponent form, here 1e3 = 1000, but refuses a Long value.
   EXPECT_TRUE(Convert(Str("1e3"), ratio, messages));
   EXPECT_EQ(ratio, 1000.0);
   EXPECT_TRUE(Convert(DataValuePtr(DoubleValue::Create(2.5)), ratio, messages));
   EXPECT_EQ(ratio, 2.5);
   EXPECT_FALSE(Convert(Int(2), ratio, messages));
   EXPECT_EQ(Args(messages), (std::vector<std::string>{"Long", "Double"}));

   DateTime when;
   messages.clear();
   EXPECT_TRUE(Convert(Str("1970-01-01T00:00:00.000Z"), when, messages));
   EXPECT_FALSE(Convert(Str("yesterday"), when, messages));
   // A DateTime that does not parse gets a three-argument message that ends with the rejected
   // text.
   EXPECT_EQ(Ids(messages), std::vector<std::string>{"cadu.data.bad.cast3"});
   EXPECT_EQ(Args(messages), (std::vector<std::string>{"String", "DateTime", "yesterday"}));

   bool flag = false;
   messages.clear();
   EXPECT_TRUE(Convert(DataValuePtr(BooleanValue::Create(true)), flag, messages));
   EXPECT_TRUE(flag);
   // Booleans come only from Boolean values; the text "true" is refused.
   EXPECT_FALSE(Convert(Str("true"), flag, messages));
   EXPECT_EQ(Args(messages), (std::vector<std::string>{"String", "Boolean"}));
}

TEST(ValueToNativeAdapterTest, StringsAndEnumerationsTakeOnlyText)
{
   std::string text;
   MessageList messages;
   EXPECT_TRUE(Convert(Str("abc"), text, messages));
   EXPECT_EQ(text, "abc");
   // A secret is refused for a plain string, and the target keeps its earlier "abc".
   EXPECT_FALSE(Convert(DataValuePtr(SecretValue::Create("pw")), text, messages));
   EXPECT_EQ(Args(messages), (std::vector<std::string>{"SecretString", "String"}));
   EXPECT_EQ(text, "abc");

   struct Case {
      DataValuePtr value;
      bool ok;
      Color::Value value_;
      std::string unknownText;
   } cases[] = {
       {Str("GREEN"), true, Color::GREEN, ""},
       {Str("green"), true, Color::_UNKNOWN, "green"},
       {Str("_UNKNOWN"), true, Color::_UNKNOWN, ""},
       {Str(""), true, Color::_UNKNOWN, ""},
       {Int(1), false, Color::RED, ""},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.value->ToString());
      // Every case starts from RED, so a row that expects RED shows the target left untouched on
      // failure.
      Color color = Color::FromString("RED");
      messages.clear();
      EXPECT_EQ(Convert(c.value, color, messages), c.ok);
      EXPECT_EQ(color.value, c.value_);
      EXPECT_EQ(color.unknownText, c.unknownText);
   }
   // Messages are cleared per case, so these are the arguments of the last row, the integer.
   EXPECT_EQ(Args(messages), (std::vector<std::string>{"Long", "String"}));
}

// A root converter that queues a string conversion and then an integer one:
// the failing string entry (newest) must stop the integer entry from running.
struct Pair {
   std::string text;
   long long number = -1;
   static void FromValue(const DataValuePtr &value, Pair *target, Adapter &adapter, MessageList &)
   {
      // The integer entry is queued first and the string entry second. The string, being newest,
      // runs first.
      adapter.Enqueue<long long, &Adapter::ConvertScalar<long long>>(Int(8), &target->number);
      Adapter::EnqueueString(value, &target->text, adapter);
   }
};

TEST(ValueToNativeAdapterTest, FailingStringEntryDropsOlderEntries)
{
   Pair pair;
   MessageList messages;
   EXPECT_TRUE(Convert(Str("ok"), pair, messages));
   EXPECT_EQ(pair.text, "ok");
   EXPECT_EQ(pair.number, 8);

   Pair failed;
   EXPECT_FALSE(Convert(DataValuePtr(SecretValue::Create("s")), failed, messages));
   // -1 shows that the integer entry never ran after the string entry failed, and only the
   // string's message was added.
   EXPECT_EQ(failed.number, -1);
   EXPECT_EQ(Ids(messages), std::vector<std::string>{"cadu.data.bad.cast2"});
}

// Element targets must stay where they were queued while the vector fills.
TEST(ValueToNativeAdapterTest, AListOfManyElementsIsReadInOrder)
{
   auto list = ListValue::Create();
   std::vector<std::string> expected;
   for (int i = 0; i < 40; ++i) {
      expected.push_back("element " + std::to_string(i));
      list->push_back(Str(expected.back()));
   }
   // The single "stale" element must be replaced, not added to, by the list conversion.
   std::vector<std::string> target{"stale"};
   MessageList messages;
   ASSERT_TRUE(ValueToNativeAdapter::Adapt<std::vector<std::string>>(
       list, &ValueToNativeAdapter::ConvertList<std::vector<std::string>>, &target, messages));
   EXPECT_EQ(expected, target);
}

// --- Optionals -----------------------------------------------------------------

TEST(ValueToNativeAdapterTest, OptionalLongTable)
{
   struct Case {
      const char *name;
      DataValuePtr value;
      bool ok;
      boost::optional<long long> expected;
      std::vector<std::string> args;
   } cases[] = {
       {"unset optional", Unset(), true, boost::none, {}},
       {"set optional 7", Set(Int(7)), true, 7LL, {}},
       {"bare 7", Int(7), true, 7LL, {}},
       {"empty text", Str(""), true, boost::none, {}},
       {"text 12", Str("12"), true, 12LL, {}},
       {"set optional text 12", Set(Str("12")), true, 12LL, {}},
       {"text abc", Str("abc"), false, 0LL, {"String", "Long"}},
       // The element converter sees the void value: engaged, then failed.
       {"void", VoidValue::Create(), false, 0LL, {"Void", "Long"}},
       {"set optional of nothing", Set(nullptr), false, 0LL, {"<unset>", "Long"}},
       {"structure", Struct("s", {}), false, 0LL, {"STRUCTURE", "Long"}},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      boost::optional<long long> target;
      MessageList messages;
      EXPECT_EQ(Convert(c.value, target, messages), c.ok);
      // In failed rows the target is engaged with 0, as the void comment says: engaged first, then
      // the element fails.
      EXPECT_EQ(target, c.expected);
      EXPECT_EQ(Ids(messages), c.ok ? std::vector<std::string>()
                                    : std::vector<std::string>{"cadu.data.bad.cast2"});
      EXPECT_EQ(Args(messages), c.args);
   }
}

TEST(ValueToNativeAdapterTest, OptionalStringAndEnumerationTreatEmptyTextAsAbsent)
{
   MessageList messages;
   boost::optional<std::string> text;
   // Only bare empty text reads as absent; a set optional holding "" stays engaged with the empty
   // string.
   EXPECT_TRUE(Convert(Str(""), text, messages));
   EXPECT_FALSE(text);
   EXPECT_TRUE(Convert(Set(Str("")), text, messages));
   ASSERT_TRUE(text);
   EXPECT_EQ(*text, "");
   text = boost::none;
   EXPECT_TRUE(Convert(Str("x"), text, messages));
   EXPECT_EQ(text, std::string("x"));

   boost::optional<Color> color;
   EXPECT_TRUE(Convert(Str(""), color, messages));
   EXPECT_FALSE(color);
   EXPECT_TRUE(Convert(Set(Str("GREEN")), color, messages));
   ASSERT_TRUE(color);
   EXPECT_EQ(color->value, Color::GREEN);
   EXPECT_TRUE(messages.empty());

   boost::optional<Color> failed;
   EXPECT_FALSE(Convert(Int(0), failed, messages));
   ASSERT_TRUE(failed); // engaged as _UNKNOWN before the element failed
   EXPECT_EQ(failed->value, Color::_UNKNOWN);
}

TEST(ValueToNativeAdapterTest, OptionalRecordHeldBySharedPointer)
{
   using Visitor = Adapter::OptionalVisitor<const Param, std::shared_ptr<const Param>>;
   auto run = [](const DataValuePtr &value, std::shared_ptr<const Param> &target,
                 MessageList &messages) {
      // Same explicit converter as Record::nested: a pointer to a const Param read as an optional
      // record.
      return Adapter::Adapt<std::shared_ptr<const Param>>(value, &Adapter::ConvertOptional<Visitor>,
                                                          &target, messages);
   };
   MessageList messages;
   std::shared_ptr<const Param> param;
   EXPECT_TRUE(run(Unset(), param, messages));
   EXPECT_FALSE(param);
   EXPECT_TRUE(run(Set(ParamValue("n", "GREEN")), param, messages));
   ASSERT_TRUE(param);
   EXPECT_EQ(param->name, "n");
   EXPECT_EQ(param->color.value, Color::GREEN);

   std::shared_ptr<const Param> failed;
   // Plain text is refused with a one-argument message holding the text.
   EXPECT_FALSE(run(Str("x"), failed, messages));
   EXPECT_TRUE(failed); // a new default record, left for the caller to drop
   EXPECT_EQ(Ids(messages), std::vector<std::string>{"cadu.data.bad.cast1"});
   EXPECT_EQ(Args(messages), std::vector<std::string>{"x"});
}

// --- Structure reader ------------------------------------------------------------

TEST(ValueToNativeAdapterTest, ReadsEveryMemberKind)
{
   auto value = FullRecord();
   // limit comes from a set optional holding text, startup from bare text, and extra from a
   // structure whose field names become the map's keys.
   value->SetField("limit", Set(Str("40")));
   value->SetField("startup", Str("GREEN"));
   value->SetField("params", MapList({Entry(Str("k"), ParamValue("v"))}));
   value->SetField("extra", Set(Struct("m", {{"z", ParamValue("zz")}})));
   value->SetField("nested", Set(ParamValue("inner")));
   Record record;
   MessageList messages;
   // On failure the first message's default text is printed.
   ASSERT_TRUE(Convert(DataValuePtr(value), record, messages)) << messages.front().defaultMessage;
   EXPECT_EQ(record.id, "i");
   EXPECT_EQ(record.count, 3);
   EXPECT_EQ(record.ratio, 0.5);
   EXPECT_TRUE(record.flag);
   DateTime epoch;
   ASSERT_TRUE(DateTime::Parse("1970-01-01T00:00:00.000Z", epoch));
   EXPECT_TRUE(record.when == epoch);
   EXPECT_EQ(record.limit, 40LL);
   ASSERT_TRUE(record.startup);
   EXPECT_EQ(record.startup->value, Color::GREEN);
   ASSERT_EQ(record.params.size(), 1u);
   EXPECT_EQ(record.params.at("k")->name, "v");
   ASSERT_TRUE(record.extra);
   EXPECT_EQ(record.extra->at("z")->name, "zz");
   ASSERT_TRUE(record.nested);
   EXPECT_EQ(record.nested->name, "inner");
   ASSERT_TRUE(record.origin);
   EXPECT_EQ(record.origin->name, "o");
   // Every field is declared, so no unknown-fields structure is created.
   EXPECT_FALSE(record.unknownFields);
}

TEST(ValueToNativeAdapterTest, StructureInputsThatAreNotStructures)
{
   struct Case {
      const char *name;
      DataValuePtr value;
      std::vector<std::string> ids;
      std::vector<std::string> args;
   } cases[] = {
       {"empty text", Str(""), {}, {}},
       {"text x", Str("x"), {"cadu.data.bad.cast1"}, {"x"}},
       {"integer", Int(1), {"cadu.data.invalid.type"}, {}},
       {"optional", Set(FullRecord()), {"cadu.data.invalid.type"}, {}},
       {"nothing", nullptr, {"cadu.data.invalid.type"}, {}},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      Record record;
      // The 9 marks whether any scalar member was written. It survives every row, including the
      // empty text that succeeds.
      record.count = 9;
      MessageList messages;
      EXPECT_EQ(Convert(c.value, record, messages), c.ids.empty());
      EXPECT_EQ(Ids(messages), c.ids);
      EXPECT_EQ(Args(messages), c.args);
      EXPECT_EQ(record.count, 9);
      EXPECT_EQ(record.id, "");
   }

   // The empty string still gives a required nested record, with defaults.
   Record record;
   MessageList messages;
   EXPECT_TRUE(Convert(Str(""), record, messages));
   ASSERT_TRUE(record.origin);
   EXPECT_EQ(record.origin->name, "");

   // An error value is read like a structure.
   auto error = ErrorValue::Create("e");
   // The error value is given all of FullRecord's fields, and the reused record now takes them.
   auto full = FullRecord();
   for (const auto &field : full->GetFields()) {
      error->SetField(field.first, field.second);
   }
   EXPECT_TRUE(Convert(DataValuePtr(error), record, messages));
   EXPECT_EQ(record.id, "i");
}

TEST(ValueToNativeAdapterTest, MissingFields)
{
   // Required: one message naming it, nothing of the record is converted.
   auto value = FullRecord();
   // Without "ratio" the read fails with one message naming it. Even "id" and "count" stay at
   // their defaults, so nothing is converted.
   value->GetFields().erase("ratio");
   Record record;
   MessageList messages;
   EXPECT_FALSE(Convert(DataValuePtr(value), record, messages));
   EXPECT_EQ(Ids(messages), std::vector<std::string>{"cadu.data.error.getfield.unknown"});
   EXPECT_EQ(Args(messages), std::vector<std::string>{"ratio"});
   EXPECT_EQ(record.id, "");
   EXPECT_EQ(record.count, 0);
   EXPECT_FALSE(record.origin);

   // Optional string: no message, the member stays disengaged.
   Param param;
   messages.clear();
   // "note" is absent from ParamValue, yet this is no error.
   EXPECT_TRUE(Convert(ParamValue("n"), param, messages));
   EXPECT_FALSE(param.note);
   EXPECT_EQ(param.name, "n");
}

TEST(ValueToNativeAdapterTest, FirstFailingFieldStopsTheWholeInput)
{
   // Fields run from the last read to the first: "origin" runs before
   // "count", and its failure must leave "count" and "id" unconverted.
   auto value = FullRecord();
   // origin's "name" is an integer, so its string conversion fails. count, id and flag all stay at
   // their defaults.
   value->SetField("origin", Struct("p", {{"name", Int(1)}, {"color", Str("RED")}}));
   Record record;
   MessageList messages;
   EXPECT_FALSE(Convert(DataValuePtr(value), record, messages));
   EXPECT_EQ(Ids(messages), std::vector<std::string>{"cadu.data.bad.cast2"});
   EXPECT_EQ(record.count, 0);
   EXPECT_EQ(record.id, "");
   EXPECT_FALSE(record.flag);
}

// Shared record of the string values TraceString has seen; tests clear it first.
std::vector<std::string> trace;

void TraceString(const DataValuePtr &value, std::string *target, Adapter &adapter,
                 MessageList &messages)
{
   // Records the value before converting it, so the trace shows the order in which the entries
   // run.
   trace.push_back(value->ToString());
   Adapter::ConvertString(value, target, adapter, messages);
}

struct Abc {
   std::string a, b, c;
   std::shared_ptr<Abc> inner;
   static void FromValue(const DataValuePtr &value, Abc *target, Adapter &adapter,
                         MessageList &messages)
   {
      Adapter::StructReader reader(value, adapter, messages);
      // Queued order: a, b, inner, c.
      reader.ReadField<std::string, &TraceString>("a", &target->a);
      reader.ReadField<std::string, &TraceString>("b", &target->b);
      reader.ReadField<
          std::shared_ptr<Abc>,
          &Adapter::ConvertOptional<Adapter::OptionalVisitor<Abc, std::shared_ptr<Abc>>>>(
          "inner", &target->inner);
      reader.ReadField<std::string, &TraceString>("c", &target->c);
   }
};

TEST(ValueToNativeAdapterTest, FieldsRunNewestFirstAndNestedEntriesBeforeOlderFields)
{
   auto inner =
       Struct("abc", {{"a", Str("ia")}, {"b", Str("ib")}, {"c", Str("ic")}, {"inner", Unset()}});
   auto outer =
       Struct("abc", {{"a", Str("a")}, {"b", Str("b")}, {"c", Str("c")}, {"inner", Set(inner)}});
   Abc abc;
   MessageList messages;
   trace.clear();
   ASSERT_TRUE(Convert(DataValuePtr(outer), abc, messages));
   // c, the newest, runs first. The inner record's entries then run, newest first, before the
   // outer's older b and a. The inner record's own inner is unset and adds nothing.
   EXPECT_EQ(trace, (std::vector<std::string>{"c", "ic", "ib", "ia", "b", "a"}));
   EXPECT_EQ(abc.inner->b, "ib");
}

// --- Maps ---------------------------------------------------------------------------

TEST(ValueToNativeAdapterTest, MapTable)
{
   struct Case {
      const char *name;
      DataValuePtr value;
      std::map<std::string, std::string> expected; // key -> record name
      std::vector<std::string> ids;
      std::vector<std::string> args;
   } cases[] = {
       {"repeated key keeps the first",
        MapList({Entry(Str("k"), ParamValue("first")), Entry(Str("j"), ParamValue("j")),
                 Entry(Str("k"), ParamValue("second"))}),
        {{"j", "j"}, {"k", "first"}},
        {},
        {}},
       {"structure fields are keys",
        Struct("m", {{"b", ParamValue("vb")}, {"a", ParamValue("va")}}),
        {{"a", "va"}, {"b", "vb"}},
        {},
        {}},
       {"empty text", Str(""), {}, {}, {}},
       {"empty list", MapList({}), {}, {}, {}},
       {"text", Str("x"), {}, {"cadu.data.bad.cast1"}, {"x"}},
       {"element not a structure", MapList({Str("k")}), {}, {"cadu.data.invalid.type"}, {}},
       {"entry without value",
        MapList({Struct("map-entry", {{"key", Str("k")}})}),
        {},
        {"cadu.data.error.getfield.unknown"},
        {"value"}},
       {"entry without key",
        MapList({Struct("map-entry", {{"value", ParamValue("v")}})}),
        {},
        {"cadu.data.error.getfield.unknown"},
        {"key"}},
       {"key not text",
        MapList({Entry(Int(1), ParamValue("v"))}),
        {},
        {"cadu.data.bad.cast2"},
        {"Long", "String"}},
       {"value not a structure",
        MapList({Entry(Str("k"), Int(1))}),
        {{"k", ""}},
        {"cadu.data.invalid.type"},
        {}},
       // Nothing else reads as a map; it must not pass as success.
       {"integer", Int(1), {}, {"cadu.data.invalid.type"}, {}},
       {"optional", Set(MapList({})), {}, {"cadu.data.invalid.type"}, {}},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      ParamMap map;
      MessageList messages;
      EXPECT_EQ(Convert(c.value, map, messages), c.ids.empty());
      EXPECT_EQ(Ids(messages), c.ids);
      EXPECT_EQ(Args(messages), c.args);
      std::map<std::string, std::string> names;
      for (const auto &entry : map) {
         // A null record would show as "<null>".
         names[entry.first] = entry.second ? entry.second->name : "<null>";
      }
      EXPECT_EQ(names, c.expected);
   }
}

TEST(ValueToNativeAdapterTest, MapReplacesWhatTheTargetHeld)
{
   MessageList messages;
   ParamMap map{{"old", std::make_shared<Param>()}};
   // Success replaces the earlier content: "old" is gone.
   EXPECT_TRUE(Convert(MapList({Entry(Str("new"), ParamValue("n"))}), map, messages));
   EXPECT_EQ(map.count("old"), 0u);
   map = ParamMap{{"old", std::make_shared<Param>()}};
   // Empty text also clears the map.
   EXPECT_TRUE(Convert(Str(""), map, messages));
   EXPECT_TRUE(map.empty());
}

// --- Unknown fields -----------------------------------------------------------------

TEST(ValueToNativeAdapterTest, UndeclaredFieldsAreKeptSharedInUnknownFields)
{
   auto zz = Str("last");
   // "a", "col", "nam" and "zz" are undeclared. Even names that are prefixes of declared ones are
   // kept as unknown.
   auto value = Struct("p", {{"name", Str("n")},
                             {"color", Str("RED")},
                             {"a", Int(1)},
                             {"col", Int(2)},
                             {"nam", Int(3)},
                             {"zz", zz}});
   Param param;
   MessageList messages;
   ASSERT_TRUE(Convert(DataValuePtr(value), param, messages));
   ASSERT_TRUE(param.unknownFields);
   EXPECT_EQ(param.unknownFields->GetName(), "unknownFields");
   std::vector<std::string> names;
   for (const auto &field : param.unknownFields->GetFields()) {
      names.push_back(field.first);
   }
   // Kept in name order, in a structure named "unknownFields".
   EXPECT_EQ(names, (std::vector<std::string>{"a", "col", "nam", "zz"}));
   // A pointer comparison: the unknown field holds the very value from the input.
   EXPECT_EQ(param.unknownFields->GetFields().at("zz"), zz);

   // Inputs whose fields are all declared, and empty text, leave unknownFields null.
   Param known;
   ASSERT_TRUE(Convert(ParamValue("n"), known, messages));
   EXPECT_FALSE(known.unknownFields);
   ASSERT_TRUE(Convert(Str(""), known, messages));
   EXPECT_FALSE(known.unknownFields);
}

// What a read keeps must come back out when the record is written again.
void ParamToValue(const Param *source, DataValuePtr *destination, NativeToValueAdapter &adapter,
                  MessageList &)
{
   // Writes only "name" and the unknown fields; color is not written back.
   NativeToValueAdapter::CompoundHelper<StructValue> helper("p", destination, adapter);
   helper.SetStringField("name", &source->name);
   NativeToValueAdapter::StructWriter::WriteUnknownFields(*source, helper);
}

TEST(ValueToNativeAdapterTest, UnknownFieldsSurviveReadingAndWritingBack)
{
   auto extra = Set(Int(4));
   auto value = Struct("p", {{"name", Str("n")}, {"color", Str("RED")}, {"extra", extra}});
   Param param;
   MessageList messages;
   ASSERT_TRUE(Convert(DataValuePtr(value), param, messages));
   DataValuePtr written;
   ASSERT_TRUE(NativeToValueAdapter::Adapt<Param>(param, &ParamToValue, &written, messages));
   auto structure = CastToStructValue(written);
   ASSERT_TRUE(structure);
   // The same "extra" value object reaches the written structure, and "name" is written again from
   // the native member.
   EXPECT_EQ(structure->GetFields().at("extra"), extra);
   EXPECT_EQ(structure->GetFields().at("name")->ToString(), Str("n")->ToString());
}

// --- Depth ----------------------------------------------------------------------------

// Each level is a map whose only entry holds the next level, so the walk goes
// through the map visitor, the structure reader and an optional per level.
struct Node {
   boost::optional<long long> level;
   std::map<std::string, std::shared_ptr<Node>> children;
   static void FromValue(const DataValuePtr &value, Node *target, Adapter &adapter,
                         MessageList &messages)
   {
      Adapter::StructReader reader(value, adapter, messages);
      reader.ReadField("level", &target->level);
      reader.ReadField("children", &target->children);
   }
};

TEST(ValueToNativeAdapterTest, DeepNestingUsesTheHeapNotTheStack)
{
   // Deep enough that one stack frame per level would overflow under ASan.
   const long long depth = 100000;
   // Keeps every node structure so that its fields can be cleared one by one at the end.
   std::vector<std::shared_ptr<StructValue>> levels;
   DataValuePtr below = MapList({});
   // Built from the deepest level up. Each node's children is a one-entry map list "next" over the
   // node below, and the deepest node has an empty map list. levels.back() is therefore level 0.
   for (long long i = depth - 1; i >= 0; --i) {
      auto node = Struct("node", {{"level", Set(Int(i))}, {"children", below}});
      levels.push_back(node);
      below = MapList({Entry(Str("next"), node)});
   }
   Node root;
   MessageList messages;
   EXPECT_TRUE(Convert(DataValuePtr(levels.back()), root, messages));

   // Walk down, then dismantle level by level: the default destructors of
   // such a chain would recurse as deep as the data.
   std::vector<std::shared_ptr<Node>> nodes;
   // count starts at 1 because the root's level 0 is checked separately. The walk stops at the
   // deepest node, level depth - 1, leaving count equal to depth.
   long long count = 1;
   Node *node = &root;
   EXPECT_EQ(root.level, 0LL);
   while (!node->children.empty()) {
      nodes.push_back(node->children.at("next"));
      node = nodes.back().get();
      EXPECT_EQ(node->level, count);
      if (node->level != count) {
         break;
      }
      ++count;
   }
   EXPECT_EQ(count, depth);
   // Each node is still held by the vector when its children are cleared, so every clear frees
   // only the map. root is cleared last.
   for (auto &kept : nodes) {
      kept->children.clear();
   }
   root.children.clear();
   for (auto &level : levels) {
      // Clearing each value structure's fields while the vector still holds every level lets each
      // level be freed on its own.
      level->GetFields().clear();
   }
}

} // namespace
} // namespace Data
} // namespace Cadu
