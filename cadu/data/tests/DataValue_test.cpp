// Value kinds: tags, text forms, fields, casts, dispatch and error values.
#include "data/DataValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Cadu;
using namespace Cadu::Data;

namespace
{

// Each of the eleven kinds must report its own tag. The tag's name is streamed on failure so a
// mismatch is readable.
TEST(DataValueTest, EveryKindReportsItsTag)
{
   struct {
      DataValuePtr value;
      DataType tag;
   } cases[] = {
       {VoidValue::Create(), VOID},        {IntegerValue::Create(1), LONG},
       {DoubleValue::Create(1), DOUBLE},   {BooleanValue::Create(true), BOOLEAN},
       {BlobValue::Create({1}), BINARY},   {StringValue::Create("s"), STRING},
       {ErrorValue::Create("e"), ERROR},   {OptionalValue::Create(), OPTIONAL},
       {ListValue::Create(), LIST},        {StructValue::Create("s"), STRUCTURE},
       {SecretValue::Create("p"), SECRET},
   };
   for (const auto &c : cases) {
      EXPECT_EQ(c.tag, c.value->GetType()) << GetDataTypeName(c.tag);
   }
   // Pins the numeric value of the secret tag, so reordering the DataType enum would break this.
   EXPECT_EQ(11, SecretValue::Create("p")->GetType());
}

// Lists print "[ ", then each element followed by ", ", then "] ". Structures print their fields
// in name order, so b, a, c set in that order print as a, b, c. Null members print as "<unset>"
// and an empty optional prints as "Optional< >".
TEST(DataValueTest, TextForms)
{
   auto optionalOfNull = OptionalValue::CreateWithValue(nullptr);
   auto listWithNull = ListValue::Create();
   listWithNull->push_back(nullptr);
   // The list holds both a Long and a String, showing that push_back accepts elements of any kind
   // here.
   auto mixedList = ListValue::CreateWithKind(1);
   mixedList->push_back(IntegerValue::Create(1));
   mixedList->push_back(StringValue::Create("two"));
   auto structure = StructValue::Create("S");
   structure->SetField("b", IntegerValue::Create(2));
   structure->SetField("a", IntegerValue::Create(1));
   // A null field still counts as a field and is printed, not dropped.
   structure->SetField("c", nullptr);
   auto nested = StructValue::Create("outer");
   nested->SetField("in", OptionalValue::CreateWithValue(mixedList));

   struct {
      DataValuePtr value;
      std::string text;
   } cases[] = {
       {VoidValue::Create(), "NULL"},
       {SecretValue::Create("hunter2"), "<secret>"},
       {SecretValue::Create(""), "<secret>"},
       {IntegerValue::Create(-7), "-7"},
       {IntegerValue::Create(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
       {DoubleValue::Create(2.5), "2.500000"},
       {DoubleValue::Create(-0.0), "-0.000000"},
       {DoubleValue::Create(std::nan("")), "nan"},
       {DoubleValue::Create(std::numeric_limits<double>::infinity()), "inf"},
       {BooleanValue::Create(true), "1"},
       {BooleanValue::Create(false), "0"},
       {StringValue::Create("a {1} text"), "a {1} text"},
       {StringValue::Create(""), ""},
       {BlobValue::Create({'h', 'i', 0, 0xff}), std::string("hi\0\xff", 4)},
       {OptionalValue::Create(), "Optional< >"},
       {OptionalValue::CreateWithValue(IntegerValue::Create(3)), "Optional< 3>"},
       {optionalOfNull, "Optional< <unset>>"},
       {ListValue::Create(), "[ ] "},
       {listWithNull, "[ <unset>, ] "},
       {mixedList, "[ 1, two, ] "},
       {StructValue::Create("empty"), "{{ empty : { } }} "},
       {structure, "{{ S : { a : 1, b : 2, c : <unset>, } }} "},
       {nested, "{{ outer : { in : Optional< [ 1, two, ] >, } }} "},
   };
   for (const auto &c : cases) {
      EXPECT_EQ(c.text, c.value->ToString());
   }
}

// A second SetField on the same name replaces the value, so the structure still holds one field.
TEST(DataValueTest, SettingAFieldTwiceKeepsTheSecondValue)
{
   auto structure = StructValue::Create("S");
   structure->SetField("f", IntegerValue::Create(1));
   structure->SetField("f", StringValue::Create("second"));
   ASSERT_EQ(1u, structure->GetFields().size());
   MessageList messages;
   DataValuePtr value;
   ASSERT_TRUE(structure->GetField("f", value, messages));
   EXPECT_EQ("second", value->ToString());
   EXPECT_TRUE(messages.empty());
}

// Structures and error values are driven through the shared CompoundValue interface, and both must
// behave the same on a missing field.
TEST(DataValueTest, MissingFieldAddsOneMessageNamingIt)
{
   for (std::shared_ptr<CompoundValue> compound :
        {std::shared_ptr<CompoundValue>(StructValue::Create("S")),
         std::shared_ptr<CompoundValue>(ErrorValue::Create("E"))}) {
      compound->SetField("present", VoidValue::Create());
      MessageList messages;
      // A message already in the list shows that GetField appends its message and leaves earlier
      // ones in place.
      messages.push_back(MakeMessage("earlier"));
      DataValuePtr value = VoidValue::Create();
      EXPECT_FALSE(compound->GetField("absent", value, messages));
      ASSERT_EQ(2u, messages.size());
      EXPECT_EQ(BaseMessage("cadu.data.error.getfield.unknown", "GetField unknown field: absent",
                            {"absent"}),
                messages.back());
      // The out value starts non-null and must stay so: a failed lookup does not clear it.
      EXPECT_NE(nullptr, value) << "the out value is left alone";
   }
}

// SetValue(nullptr) marks the optional as set and returns a pointer to its inner slot. Writing
// through that pointer afterwards changes what the optional holds and prints.
TEST(DataValueTest, OptionalSlotCanBeFilledLater)
{
   auto optional = OptionalValue::Create();
   EXPECT_FALSE(optional->IsSet());
   DataValuePtr *slot = optional->SetValue(nullptr);
   EXPECT_TRUE(optional->IsSet());
   *slot = StringValue::Create("late");
   EXPECT_EQ("Optional< late>", optional->ToString());
}

// CastToListValue returns the same pointer for a list. For a string or a null pointer it returns
// null and adds one "Invalid type" message with no args.
TEST(DataValueTest, ListCastReportsWrongKinds)
{
   MessageList messages;
   auto list = ListValue::CreateWithKind(2);
   EXPECT_EQ(list, CastToListValue(list, messages));
   EXPECT_TRUE(messages.empty());

   for (DataValuePtr wrong : {DataValuePtr(StringValue::Create("[]")), DataValuePtr()}) {
      MessageList errors;
      EXPECT_EQ(nullptr, CastToListValue(wrong, errors));
      ASSERT_EQ(1u, errors.size());
      EXPECT_EQ(BaseMessage("cadu.data.invalid.type", "Invalid type", {}), errors.front());
   }
}

// These casts take no message list. Each row in expected matches the value at the same index. A
// structure also counts as compound, and an error value counts as compound and as an error.
TEST(DataValueTest, SilentCastsMatchTheirKindsOnly)
{
   DataValuePtr values[] = {StringValue::Create("s"), OptionalValue::Create(),
                            StructValue::Create("s"), ErrorValue::Create("e"),
                            IntegerValue::Create(1),  nullptr};
   // string, optional, structure, compound, error (by reference)
   const bool expected[][5] = {
       {true, false, false, false, false},  {false, true, false, false, false},
       {false, false, true, true, false},   {false, false, false, true, true},
       {false, false, false, false, false}, {false, false, false, false, false},
   };
   for (size_t i = 0; i < std::size(values); ++i) {
      const DataValuePtr &v = values[i];
      EXPECT_EQ(expected[i][0], CastToStringValue(v) != nullptr) << i;
      EXPECT_EQ(expected[i][1], CastToOptionalValue(v) != nullptr) << i;
      EXPECT_EQ(expected[i][2], CastToStructValue(v) != nullptr) << i;
      EXPECT_EQ(expected[i][3], CastToCompoundValue(v) != nullptr) << i;
      // CastToErrorValue takes a reference, so the null entry is skipped to avoid dereferencing
      // it.
      if (v) {
         EXPECT_EQ(expected[i][4], CastToErrorValue(*v) != nullptr) << i;
      }
   }
}

// Records which operation a value reached.
class RecordingVisitor : public ValueVisitor
{
public:
   // Name of the last Visit overload that ran. Each call overwrites it, so only the final dispatch
   // is kept.
   std::string seen;
   // Object the last overload was handed, used to check that dispatch passes the very value Accept
   // was called on.
   const DataValue *address = nullptr;
   void Visit(const std::shared_ptr<const VoidValue> &v) override { Seen("void", v.get()); }
   void Visit(const std::shared_ptr<const IntegerValue> &v) override { Seen("integer", v.get()); }
   void Visit(const std::shared_ptr<const DoubleValue> &v) override { Seen("double", v.get()); }
   void Visit(const std::shared_ptr<const BooleanValue> &v) override { Seen("boolean", v.get()); }
   void Visit(const std::shared_ptr<const BlobValue> &v) override { Seen("blob", v.get()); }
   void Visit(const std::shared_ptr<const StringValue> &v) override { Seen("string", v.get()); }
   void Visit(const std::shared_ptr<const SecretValue> &v) override { Seen("secret", v.get()); }
   void Visit(const std::shared_ptr<const ErrorValue> &v) override { Seen("error", v.get()); }
   void Visit(const std::shared_ptr<const OptionalValue> &v) override { Seen("optional", v.get()); }
   void Visit(const std::shared_ptr<const ListValue> &v) override { Seen("list", v.get()); }
   void Visit(const std::shared_ptr<const StructValue> &v) override { Seen("structure", v.get()); }

private:
   void Seen(const char *what, const DataValue *value)
   {
      seen = what;
      address = value;
   }
};

// Accept called through a non-const and through a const reference must both reach the overload for
// the value's dynamic class. The const path must also hand over the same object, not a copy.
TEST(DataValueTest, AcceptReachesTheOperationOfTheValuesOwnClass)
{
   struct {
      std::shared_ptr<DataValue> value;
      const char *operation;
   } cases[] = {
       {VoidValue::Create(), "void"},           {IntegerValue::Create(1), "integer"},
       {DoubleValue::Create(1), "double"},      {BooleanValue::Create(true), "boolean"},
       {BlobValue::Create({}), "blob"},         {StringValue::Create(""), "string"},
       {SecretValue::Create(""), "secret"},     {ErrorValue::Create("e"), "error"},
       {OptionalValue::Create(), "optional"},   {ListValue::Create(), "list"},
       {StructValue::Create("s"), "structure"},
   };
   for (const auto &c : cases) {
      RecordingVisitor mutableVisit, constVisit;
      c.value->Accept(mutableVisit);
      static_cast<const DataValue &>(*c.value).Accept(constVisit);
      EXPECT_EQ(c.operation, mutableVisit.seen);
      EXPECT_EQ(c.operation, constVisit.seen);
      EXPECT_EQ(c.value.get(), constVisit.address);
   }
}

// No messages field, a messages field holding a string, and an empty message list all print the
// same three lines. GetMessages returns null when the field is not a list.
TEST(ErrorValueTest, ErrorWithoutMessagesPrintsThreeLines)
{
   EXPECT_EQ("Error:\n   com.korvel.cadu.std.errors.not_found\nNo messages!\n",
             ErrorValue::Create("com.korvel.cadu.std.errors.not_found")->ToString());
   auto notAList = ErrorValue::Create("e");
   notAList->SetField("messages", StringValue::Create("oops"));
   EXPECT_EQ(nullptr, notAList->GetMessages());
   EXPECT_EQ("Error:\n   e\nNo messages!\n", notAList->ToString());
   EXPECT_EQ("Error:\n   e\nNo messages!\n", ErrorValue::CreateWithMessages("e", {})->ToString());
}

// Even an empty input creates a list-valued messages field of kind 1, so GetMessages is non-null.
TEST(ErrorValueTest, CreateWithAnEmptyListStillSetsMessages)
{
   auto error = ErrorValue::CreateWithMessages("e", {});
   auto messages = error->GetMessages();
   ASSERT_NE(nullptr, messages);
   EXPECT_TRUE(messages->empty());
   EXPECT_EQ(1, messages->GetKind());
}

// Each message becomes a localizable-message structure with fields args, default_message and id,
// kept in input order. The error's text prints one "id<default_message>" line per message.
TEST(ErrorValueTest, CreateWithMessagesKeepsOrderAndEveryPart)
{
   MessageList messages = {
       MakeMessage("cadu.provider.interface.unknown", "x.y"),
       MakeMessage("cadu.data.bad.cast2", std::string("Long"), std::string("Double")),
       MakeMessage("cadu.provider.method.signal.not.connected"),
   };
   auto error = ErrorValue::CreateWithMessages("com.korvel.cadu.std.errors.error", messages);
   EXPECT_EQ("com.korvel.cadu.std.errors.error", error->GetName());
   auto list = error->GetMessages();
   ASSERT_NE(nullptr, list);
   EXPECT_EQ(1, list->GetKind());
   ASSERT_EQ(3u, list->size());
   auto second = CastToStructValue(*std::next(list->begin()));
   ASSERT_NE(nullptr, second);
   EXPECT_EQ("{{ com.korvel.cadu.std.localizable_message : { args : [ Long, Double, ] , "
             "default_message : Bad cast: Long -> Double, id : cadu.data.bad.cast2, } }} ",
             second->ToString());
   // The args list inside each message is also created with kind 1.
   EXPECT_EQ(1, CastToListValue(second->GetFields().at("args"), messages)->GetKind());
   EXPECT_EQ("Error:\n"
             "   com.korvel.cadu.std.errors.error\n"
             "Messages:\n"
             "   cadu.provider.interface.unknown<Unknown interface: x.y>\n"
             "   cadu.data.bad.cast2<Bad cast: Long -> Double>\n"
             "   cadu.provider.method.signal.not.connected<Method signal not connected.>\n",
             error->ToString());
}

// Four malformed entries are printed as diagnostics instead of being skipped: a structure missing
// default_message, an id that is not a string, a non-structure entry, and a null entry.
TEST(ErrorValueTest, MalformedMessagesAreStillPrinted)
{
   auto noDefault = StructValue::Create("msg");
   noDefault->SetField("id", StringValue::Create("the.id"));
   auto wrongKind = StructValue::Create("msg");
   wrongKind->SetField("id", IntegerValue::Create(5));
   wrongKind->SetField("default_message", nullptr);
   auto list = ListValue::Create();
   list->push_back(noDefault);
   list->push_back(wrongKind);
   list->push_back(IntegerValue::Create(9));
   list->push_back(nullptr);
   auto error = ErrorValue::Create("e");
   error->SetField("messages", list);
   EXPECT_EQ("Error:\n"
             "   e\n"
             "Messages:\n"
             "   the.id<default_message not found for -> msg\n>\n"
             "   id not valid -> 5\n<default_message not valid -> <unset>\n>\n"
             "   Not a message -> 9\n"
             "   Not a message -> <unset>\n",
             error->ToString());
}

// Casting from a plain reference must return a pointer equal to the existing shared owner, not a
// new owner.
TEST(ErrorValueTest, CastFromAReferenceNeedsASharedOwner)
{
   auto error = ErrorValue::Create("e");
   const DataValue &reference = *error;
   EXPECT_EQ(error, CastToErrorValue(reference));
}

} // namespace
