// Validators: kind compatibility, each definition class against matching and
// mismatching values, field walks, the extra-field rule, union cases, the order
// of messages, and a value too deep for a recursive walk.
#include "data/DataValidator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace Cadu::Data;
using Cadu::BaseMessage;
using DataValidatorHelper::MessageList;
using DataValidatorHelper::Validate;

namespace
{

using ValuePtr = std::shared_ptr<const DataValue>;

// A definition of a kind that has no class of its own; it reaches the visitor
// operation of that kind, as the checksum and introspection code would see it.
class KindOnlyDefinition : public DataDefinition,
                           public std::enable_shared_from_this<KindOnlyDefinition>
{
public:
   // The constructor is private, so Create calls new directly; ownership must go to a shared_ptr
   // for shared_from_this in Accept to work.
   static DataDefinitionPtr Create(DataType type)
   {
      return std::shared_ptr<KindOnlyDefinition>(new KindOnlyDefinition(type));
   }
   // OPAQUE, ANY_ERROR and BINARY reach their own operations; every other kind goes to
   // VisitSecret, and SECRET is the only other kind the tests use.
   void Accept(DefinitionVisitor &visitor) const override
   {
      switch (GetType()) {
      case OPAQUE:
         visitor.VisitOpaque(shared_from_this());
         break;
      case ANY_ERROR:
         visitor.VisitAnyError(shared_from_this());
         break;
      case BINARY:
         visitor.VisitBinary(shared_from_this());
         break;
      default:
         visitor.VisitSecret(shared_from_this());
         break;
      }
   }
   // Mismatch messages show this text, so a binary definition appears as "BINARY" in them.
   std::string ToString() const override { return GetDataTypeName(GetType()); }
   std::shared_ptr<const DataDefinition> GetShared() const override { return shared_from_this(); }
   std::shared_ptr<DataDefinition> GetShared() override { return shared_from_this(); }

private:
   explicit KindOnlyDefinition(DataType type) : DataDefinition(type) {}
};

DataDefinitionPtr Int()
{
   return IntegerDefinition::Create();
}
DataDefinitionPtr Str()
{
   return StringDefinition::Create();
}
DataDefinitionPtr Opt(DataDefinitionPtr element)
{
   return OptionalDefinition::Create(std::move(element));
}
DataDefinitionPtr ListOf(DataDefinitionPtr element)
{
   return ListDefinition::Create(std::move(element));
}
DataDefinitionPtr Struct(const std::string &name, const DefinitionFieldMap &fields)
{
   return StructDefinition::Create(name, fields);
}

// Short builders keep the case tables readable; each call makes a new value.
ValuePtr I(long long v)
{
   return IntegerValue::Create(v);
}
ValuePtr S(const std::string &v)
{
   return StringValue::Create(v);
}
// Unset gives an optional with no content, while Set wraps a value in a set optional; these differ
// from a field that is simply absent.
ValuePtr Unset()
{
   return OptionalValue::Create();
}
ValuePtr Set(ValuePtr v)
{
   return OptionalValue::CreateWithValue(v);
}
// Fields are set in the listed order; a null value is stored as given, which the null-field cases
// need.
ValuePtr StructV(const std::string &name, const std::vector<std::pair<std::string, ValuePtr>> &f)
{
   auto value = StructValue::Create(name);
   for (const auto &field : f) {
      value->SetField(field.first, field.second);
   }
   return value;
}
ValuePtr ErrorV(const std::string &name, const std::vector<std::pair<std::string, ValuePtr>> &f)
{
   auto value = ErrorValue::Create(name);
   for (const auto &field : f) {
      value->SetField(field.first, field.second);
   }
   return value;
}
// Elements are appended in order, and a nullptr element is kept as is.
ValuePtr ListV(const std::vector<ValuePtr> &elements)
{
   auto value = ListValue::Create();
   for (const auto &element : elements) {
      value->push_back(element);
   }
   return value;
}

// Both runs a case once strict and once loose, with the same expectations for each.
enum class Mode { Strict, Loose, Both };

struct ValidationCase {
   const char *label;
   std::function<DataDefinitionPtr()> definition;
   std::function<ValuePtr()> value;
   Mode mode;
   std::vector<std::string> ids;            // expected message ids, in order
   std::vector<std::string> firstArgs = {}; // leading arguments of the first message
};

// Only message ids are compared in order; their texts and arguments are checked separately.
std::vector<std::string> Ids(const MessageList &messages)
{
   std::vector<std::string> ids;
   for (const auto &message : messages) {
      ids.push_back(message.id);
   }
   return ids;
}

// Copies the argument list into a vector so it can be compared and indexed.
std::vector<std::string> Args(const BaseMessage &message)
{
   return std::vector<std::string>(message.args.begin(), message.args.end());
}

// Any mode other than Loose runs strict; Check expands Both before calling, so Both never reaches
// here.
bool RunIn(Mode mode, const DataDefinitionPtr &definition, const ValuePtr &value,
           MessageList &messages)
{
   return mode == Mode::Loose ? Validate<LooseMatch>(definition, value, messages)
                              : Validate<StrictMatch>(definition, value, messages);
}

// The result must be true exactly when no message ids are expected. The first message's arguments
// are cut to the expected length and compared as a prefix: expected {"INTEGER", "x"} matches an
// actual list that starts with those two, while a shorter actual list stays shorter and fails.
void Check(const ValidationCase &c)
{
   std::vector<Mode> modes;
   if (c.mode == Mode::Both) {
      modes = {Mode::Strict, Mode::Loose};
   } else {
      modes = {c.mode};
   }
   for (Mode mode : modes) {
      SCOPED_TRACE(std::string(c.label) + (mode == Mode::Strict ? " (strict)" : " (loose)"));
      MessageList messages;
      // The definition and value are rebuilt for each mode, so the two runs share no objects.
      bool ok = RunIn(mode, c.definition(), c.value(), messages);
      EXPECT_EQ(c.ids.empty(), ok);
      EXPECT_EQ(c.ids, Ids(messages));
      if (!c.firstArgs.empty() && !messages.empty()) {
         std::vector<std::string> args = Args(messages.front());
         args.resize(std::min(args.size(), c.firstArgs.size()));
         EXPECT_EQ(c.firstArgs, args);
      }
   }
}

// Text of the two-field point definition; missing- and extra-field messages carry it as their
// second argument.
const std::string pointText = "{sd{ point : { x : INTEGER, y : INTEGER, } }} ";

// NONE gives 0, SOME gives 1 and any other tag 2; in the union tests 0 forbids a set payload, 1
// requires one and 2 accepts either state.
int StateFromTag(const std::string &tag)
{
   if (tag == "NONE") {
      return 0;
   }
   if (tag == "SOME") {
      return 1;
   }
   return 2;
}

// A structure whose field "payload" exists only for some values of "kind".
DataDefinitionPtr Tagged(DataDefinitionPtr kind)
{
   // The union case names "kind" as its tag field, which must be the sibling field of the same
   // structure.
   return Struct("tagged", {{"kind", std::move(kind)},
                            {"payload", UnionCaseDefinition::Create(Int(), "kind", StateFromTag)}});
}

} // namespace

// Compatibility is one-way: a binary or secret definition accepts a string value but not the
// reverse, an error definition accepts a structure but not the reverse, and a list definition
// accepts a structure but not an error.
TEST(DataValidatorTest, CompatibleKinds)
{
   struct {
      DataType definition;
      DataType value;
      bool compatible;
   } cases[] = {
       {LONG, LONG, true},
       {LONG, DOUBLE, false},
       {LONG, STRING, false},
       {BINARY, STRING, true},
       {SECRET, STRING, true},
       {BINARY, SECRET, false},
       {ERROR, STRUCTURE, true},
       {ERROR, ERROR, true},
       {LIST, STRUCTURE, true},
       {STRUCTURE, ERROR, false},
       {STRUCTURE, STRUCTURE, true},
       {OPTIONAL, LONG, true},
       {OPTIONAL, STRUCTURE, true},
       {STRING, BINARY, false},
       {DOUBLE, LONG, false},
       {VOID, VOID, true},
       {DYNAMIC_STRUCTURE, STRUCTURE, false},
       {LIST, ERROR, false},
   };
   for (const auto &c : cases) {
      EXPECT_EQ(c.compatible, IsCompatibleType(c.definition, c.value))
          << GetDataTypeName(c.definition) << " / " << GetDataTypeName(c.value);
   }
}

// Both null passes; exactly one null fails; in no case is a message added.
TEST(DataValidatorTest, MissingDefinitionOrValue)
{
   for (Mode mode : {Mode::Strict, Mode::Loose}) {
      MessageList messages;
      EXPECT_TRUE(RunIn(mode, nullptr, nullptr, messages));
      EXPECT_FALSE(RunIn(mode, Int(), nullptr, messages));
      EXPECT_FALSE(RunIn(mode, nullptr, I(1), messages));
      EXPECT_TRUE(messages.empty());
   }
}

TEST(DataValidatorTest, KindChecks)
{
   // Mismatch arguments are the definition's text and the value's text: a double prints with six
   // decimals ("2.500000") and a secret prints as "<secret>".
   const ValidationCase cases[] = {
       {"integer takes a long", Int, [] { return I(3); }, Mode::Both, {}},
       {"integer refuses a double",
        Int,
        [] { return DoubleValue::Create(2.5); },
        Mode::Both,
        {"cadu.data.type.mismatch"},
        {"INTEGER", "2.500000"}},
       {"integer refuses a numeric string",
        Int,
        [] { return S("5"); },
        Mode::Both,
        {"cadu.data.type.mismatch"},
        {"INTEGER", "5"}},
       {"double takes a double",
        [] { return DoubleDefinition::Create(); },
        [] { return DoubleValue::Create(1); },
        Mode::Both,
        {}},
       {"boolean refuses a long",
        [] { return BooleanDefinition::Create(); },
        [] { return I(1); },
        Mode::Both,
        {"cadu.data.type.mismatch"},
        {"BOOLEAN", "1"}},
       {"void takes void",
        [] { return VoidDefinition::Create(); },
        [] { return VoidValue::Create(); },
        Mode::Both,
        {}},
       {"string refuses a secret",
        Str,
        [] { return SecretValue::Create("pw"); },
        Mode::Both,
        {"cadu.data.type.mismatch"},
        {"STRING", "<secret>"}},
       {"secret takes a string",
        [] { return KindOnlyDefinition::Create(SECRET); },
        [] { return S("pw"); },
        Mode::Both,
        {}},
       {"binary takes a string",
        [] { return KindOnlyDefinition::Create(BINARY); },
        [] { return S("AAE="); },
        Mode::Both,
        {}},
       {"binary refuses a long",
        [] { return KindOnlyDefinition::Create(BINARY); },
        [] { return I(1); },
        Mode::Both,
        {"cadu.data.type.mismatch"},
        {"BINARY", "1"}},
       {"opaque takes anything",
        [] { return KindOnlyDefinition::Create(OPAQUE); },
        [] { return ErrorV("e", {}); },
        Mode::Both,
        {}},
       {"any-error takes an error",
        [] { return KindOnlyDefinition::Create(ANY_ERROR); },
        [] { return ErrorV("e", {}); },
        Mode::Both,
        {}},
       {"any-error takes a structure",
        [] { return KindOnlyDefinition::Create(ANY_ERROR); },
        [] { return StructV("s", {}); },
        Mode::Both,
        {}},
       {"any-error refuses a string by kind name",
        [] { return KindOnlyDefinition::Create(ANY_ERROR); },
        [] { return S("x"); },
        Mode::Both,
        {"cadu.data.type.mismatch"},
        {"ERROR", "STRING"}},
       {"structure refuses an error",
        [] { return Struct("s", {}); },
        [] { return ErrorV("s", {}); },
        Mode::Both,
        {"cadu.data.type.mismatch"}},
   };
   for (const auto &c : cases) {
      Check(c);
   }
}

TEST(DataValidatorTest, OptionalsAndLists)
{
   // An optional definition accepts its element bare, unset or set, and checks set content against
   // the element.
   const ValidationCase cases[] = {
       {"optional takes a bare element",
        [] { return Opt(Int()); },
        [] { return I(4); },
        Mode::Both,
        {}},
       {"optional takes an unset optional", [] { return Opt(Int()); }, Unset, Mode::Both, {}},
       {"optional takes a set optional of the element",
        [] { return Opt(Int()); },
        [] { return Set(I(4)); },
        Mode::Both,
        {}},
       {"optional checks the content of a set optional",
        [] { return Opt(Int()); },
        [] { return Set(S("four")); },
        Mode::Both,
        {"cadu.data.type.mismatch"},
        {"INTEGER", "four"}},
       {"optional checks a bare value against the element",
        [] { return Opt(Int()); },
        [] { return S("four"); },
        Mode::Both,
        {"cadu.data.type.mismatch"},
        {"INTEGER", "four"}},
       {"list checks every element, last first",
        [] { return ListOf(Int()); },
        [] {
           // Elements are checked from last to first: "b" is reported before "a" and the valid
           // middle element adds nothing.
           return ListV({S("a"), I(1), S("b")});
        },
        Mode::Both,
        {"cadu.data.type.mismatch", "cadu.data.type.mismatch"},
        {"INTEGER", "b"}},
       {"empty list", [] { return ListOf(Int()); }, [] { return ListV({}); }, Mode::Both, {}},
       {"list refuses a string",
        [] { return ListOf(Int()); },
        [] { return S("1"); },
        Mode::Both,
        {"cadu.data.type.mismatch"},
        {"LIST[INTEGER]", "1"}},
       {"list of structures takes a structure without looking into it",
        [] {
           // A list definition accepts a structure value as compatible and does not check its
           // fields against the element structure.
           return ListOf(Struct("point", {{"x", Int()}, {"y", Int()}}));
        },
        [] {
           return StructV("m", {{"k", S("not a point")}});
        },
        Mode::Both,
        {}},
       {"list of strings checks a structure against the element",
        [] { return ListOf(Str()); },
        [] {
           // A list of strings checks the structure value against its element, so the message
           // shows "STRING" against the structure's text.
           return StructV("m", {{"k", S("v")}});
        },
        Mode::Both,
        {"cadu.data.type.mismatch"},
        {"STRING", "{{ m : { k : v, } }} "}},
       {"list of optional integers takes set and unset elements",
        [] { return ListOf(Opt(Int())); },
        [] {
           // Unset, set and bare elements all pass against an optional element.
           return ListV({Unset(), Set(I(1)), I(2)});
        },
        Mode::Both,
        {}},
       {"null list element is refused",
        [] { return ListOf(Int()); },
        [] { return ListV({nullptr}); },
        Mode::Both,
        {"cadu.data.type.mismatch"},
        {"INTEGER", "<unset>"}},
   };
   for (const auto &c : cases) {
      Check(c);
   }
}

TEST(DataValidatorTest, StructureFields)
{
   // Two required integer fields; most cases below reuse it.
   auto point = [] { return Struct("point", {{"x", Int()}, {"y", Int()}}); };
   const ValidationCase cases[] = {
       {"complete structure",
        point,
        [] {
           return StructV("point", {{"x", I(1)}, {"y", I(2)}});
        },
        Mode::Both,
        {}},
       {"the missing required field is named with both texts",
        point,
        [] {
           // The missing-field arguments are the field name, the definition text and the value
           // text.
           return StructV("point", {{"y", I(2)}});
        },
        Mode::Both,
        {"cadu.data.compound.field.missing"},
        {"x", pointText, "{{ point : { y : 2, } }} "}},
       {"of two missing fields only the greater name is reported",
        point,
        [] { return StructV("point", {}); },
        Mode::Both,
        {"cadu.data.compound.field.missing"},
        {"y"}},
       // c is checked (greater name), b is missing, a is never examined.
       {"the walk stops at a missing field",
        [] {
           return Struct("s", {{"a", Str()}, {"b", Int()}, {"c", Int()}});
        },
        [] {
           // Trace: "c" is checked and mismatches, "b" is missing and stops the walk, so "a" with
           // its wrong integer is never examined.
           return StructV("s", {{"a", I(5)}, {"c", S("x")}});
        },
        Mode::Both,
        {"cadu.data.type.mismatch", "cadu.data.compound.field.missing"},
        {"INTEGER", "x"}},
       {"two bad fields yield two messages, greater name first",
        point,
        [] {
           // Mismatches do not stop the walk: both fields are reported, "y" (value "2") first.
           return StructV("point", {{"x", S("1")}, {"y", S("2")}});
        },
        Mode::Both,
        {"cadu.data.type.mismatch", "cadu.data.type.mismatch"},
        {"INTEGER", "2"}},
       {"an absent optional field is fine",
        [] {
           return Struct("s", {{"o", Opt(Int())}});
        },
        [] { return StructV("s", {}); },
        Mode::Both,
        {}},
       {"a null field value is refused",
        point,
        [] {
           // A present field holding null is a mismatch, not a missing field.
           return StructV("point", {{"x", I(1)}, {"y", nullptr}});
        },
        Mode::Both,
        {"cadu.data.type.mismatch"},
        {"INTEGER", "<unset>"}},
       {"an undeclared string field is extra in strict mode",
        point,
        [] {
           // An undeclared set field is reported as extra only in strict mode, with the same three
           // arguments as a missing field.
           return StructV("point", {{"x", I(1)}, {"y", I(2)}, {"z", S("3")}});
        },
        Mode::Strict,
        {"cadu.data.compound.field.extra"},
        {"z", pointText, "{{ point : { x : 1, y : 2, z : 3, } }} "}},
       {"an undeclared field passes loose mode",
        point,
        [] {
           return StructV("point", {{"x", I(1)}, {"y", I(2)}, {"z", S("3")}});
        },
        Mode::Loose,
        {}},
       {"only the first of several extra fields is reported",
        point,
        [] {
           // With "w" and "z" both extra, only "w" is reported.
           return StructV("point", {{"x", I(1)}, {"y", I(2)}, {"w", S("3")}, {"z", S("4")}});
        },
        Mode::Strict,
        {"cadu.data.compound.field.extra"},
        {"w"}},
       {"an undeclared field standing in for an absent optional one passes",
        [] {
           return Struct("s", {{"a", Int()}, {"o", Opt(Int())}});
        },
        [] {
           // In strict mode the undeclared "z" passes when the declared optional "o" is absent.
           return StructV("s", {{"a", I(1)}, {"z", S("undeclared")}});
        },
        Mode::Strict,
        {}},
       {"an undeclared unset optional is tolerated",
        point,
        [] {
           // An undeclared field holding an unset optional is not reported, while a set one (next
           // case) is.
           return StructV("point", {{"x", I(1)}, {"y", I(2)}, {"z", Unset()}});
        },
        Mode::Strict,
        {}},
       {"an undeclared set optional is extra",
        point,
        [] {
           return StructV("point", {{"x", I(1)}, {"y", I(2)}, {"z", Set(I(3))}});
        },
        Mode::Strict,
        {"cadu.data.compound.field.extra"},
        {"z"}},
       {"the extra-field check also follows a missing field",
        point,
        [] {
           // The missing "y" is reported first and an extra field follows it: the extra check
           // still runs after the walk stops.
           return StructV("point", {{"x", I(1)}, {"v", S("a")}, {"w", S("b")}});
        },
        Mode::Strict,
        {"cadu.data.compound.field.missing", "cadu.data.compound.field.extra"},
        {"y"}},
       {"nested structures are checked in the same mode",
        [] {
           return Struct("outer", {{"in", Struct("point", {{"x", Int()}, {"y", Int()}})}});
        },
        [] {
           // The inner structure is checked in the outer call's mode, so its "z" is extra in
           // strict mode and ignored in loose mode.
           return StructV("outer",
                          {{"in", StructV("point", {{"x", I(1)}, {"y", I(2)}, {"z", I(3)}})}});
        },
        Mode::Strict,
        {"cadu.data.compound.field.extra"},
        {"z"}},
       {"nested structures in loose mode ignore undeclared fields",
        [] {
           return Struct("outer", {{"in", Struct("point", {{"x", Int()}, {"y", Int()}})}});
        },
        [] {
           return StructV("outer",
                          {{"in", StructV("point", {{"x", I(1)}, {"y", I(2)}, {"z", I(3)}})}});
        },
        Mode::Loose,
        {}},
   };
   for (const auto &c : cases) {
      Check(c);
   }
}

TEST(DataValidatorTest, ErrorsAndDynamicStructures)
{
   // The definition's name differs from most value names below; the name plays no part in these
   // checks.
   auto notFound = [] {
      return ErrorDefinition::Create("com.korvel.cadu.std.errors.not_found",
                                     {{"messages", ListOf(Str())}});
   };
   const ValidationCase cases[] = {
       {"error definition takes an error value",
        notFound,
        [] {
           return ErrorV("com.korvel.cadu.std.errors.not_found", {{"messages", ListV({})}});
        },
        Mode::Both,
        {}},
       {"error definition takes a structure value",
        notFound,
        [] {
           // A structure value passes an error definition when its fields match.
           return StructV("x", {{"messages", ListV({S("m")})}});
        },
        Mode::Both,
        {}},
       {"error value missing its field",
        notFound,
        [] { return ErrorV("e", {}); },
        Mode::Both,
        {"cadu.data.compound.field.missing"},
        {"messages"}},
       {"error value with an extra field in strict mode",
        notFound,
        [] {
           return ErrorV("e", {{"messages", ListV({})}, {"x", I(1)}});
        },
        Mode::Strict,
        {"cadu.data.compound.field.extra"},
        {"x"}},
       {"error-as-structure with an extra field in strict mode",
        notFound,
        [] {
           // Extra fields are reported for structure values checked against an error definition,
           // as for error values.
           return StructV("e", {{"messages", ListV({})}, {"x", I(1)}});
        },
        Mode::Strict,
        {"cadu.data.compound.field.extra"},
        {"x"}},
       {"error definition refuses a string",
        notFound,
        [] { return S("e"); },
        Mode::Both,
        {"cadu.data.type.mismatch"}},
       {"dynamic structure takes any structure",
        [] { return DynamicStructureDefinition::Create(); },
        [] {
           // A dynamic structure accepts any fields, in either mode.
           return StructV("any", {{"a", I(1)}, {"b", ListV({S("x")})}});
        },
        Mode::Both,
        {}},
       {"dynamic structure takes an empty structure",
        [] { return DynamicStructureDefinition::Create(); },
        [] { return StructV("any", {}); },
        Mode::Strict,
        {}},
       {"dynamic structure refuses an error by kind name",
        [] { return DynamicStructureDefinition::Create(); },
        [] { return ErrorV("e", {}); },
        Mode::Both,
        {"cadu.data.type.mismatch"},
        {"STRUCTURE", "ERROR"}},
   };
   for (const auto &c : cases) {
      Check(c);
   }
}

TEST(DataValidatorTest, IsOneOfAndReferences)
{
   // Allows "RED" only.
   auto colour = [] {
      return IsOneOfDefinition::Create([](const std::string &s) { return s == "RED"; });
   };
   const ValidationCase cases[] = {
       {"allowed string", colour, [] { return S("RED"); }, Mode::Both, {}},
       {"string outside the set",
        colour,
        [] { return S("BLUE"); },
        Mode::Both,
        {"cadu.data.value.unknown"},
        {"BLUE"}},
       {"a long gives only the conversion's message",
        colour,
        [] { return I(1); },
        Mode::Both,
        {"cadu.data.bad.cast2"},
        {"Long", "String"}},
       {"an optional is not unwrapped",
        colour,
        [] { return Set(S("RED")); },
        Mode::Both,
        {"cadu.data.bad.cast2"},
        {"OPTIONAL", "String"}},
       {"optional is-one-of unwraps a set optional",
        [colour] { return Opt(colour()); },
        [] { return Set(S("RED")); },
        Mode::Both,
        {}},
   };
   for (const auto &c : cases) {
      Check(c);
   }
}

// A failed IsOneOf conversion keeps the deque, so work queued before it still
// runs; every other failure drops it.
TEST(DataValidatorTest, OnlyAFailedIsOneOfConversionKeepsPendingWork)
{
   // "b" is walked first and queues its structure item; then "a" fails.
   auto colour = IsOneOfDefinition::Create([](const std::string &s) { return s == "RED"; });
   // Trace: "b" is walked first and queues its structure; "a" holds a long and fails its
   // conversion, yet the queued structure still runs and reports its missing "x" second.
   auto definition = Struct("s", {{"a", colour}, {"b", Struct("point", {{"x", Int()}})}});
   MessageList messages;
   EXPECT_FALSE(Validate<StrictMatch>(
       definition, StructV("s", {{"a", I(1)}, {"b", StructV("p", {})}}), messages));
   EXPECT_EQ((std::vector<std::string>{"cadu.data.bad.cast2", "cadu.data.compound.field.missing"}),
             Ids(messages));

   messages.clear();
   // With "BLUE" the failure is value.unknown, and the structure queued for "b" never runs, so one
   // message remains.
   EXPECT_FALSE(Validate<StrictMatch>(
       definition, StructV("s", {{"a", S("BLUE")}, {"b", StructV("p", {})}}), messages));
   EXPECT_EQ((std::vector<std::string>{"cadu.data.value.unknown"}), Ids(messages));
}

// Two bad structures in a list: the first element's item runs first (newest)
// and its failure drops the other's item.
TEST(DataValidatorTest, AFailureDropsTheWorkQueuedBeforeIt)
{
   // Both elements lack "x", yet only one missing message appears.
   auto definition = ListOf(Struct("point", {{"x", Int()}}));
   MessageList messages;
   EXPECT_FALSE(Validate<LooseMatch>(
       definition, ListV({StructV("p", {{"y", I(1)}}), StructV("p", {{"z", I(2)}})}), messages));
   ASSERT_EQ(1u, messages.size());
   EXPECT_EQ("cadu.data.compound.field.missing", messages.front().id);
   // The value text in that message shows the reported element is the first one, { y : 1 }.
   EXPECT_EQ("{{ p : { y : 1, } }} ", Args(messages.front()).back());
}

TEST(DataValidatorTest, StructureReferences)
{
   // tree = { value: INTEGER, child: OPTIONAL<ref tree> }
   auto reference = StructRefDefinition::Create("tree");
   auto tree = std::static_pointer_cast<const StructDefinition>(
       Struct("tree", {{"value", Int()}, {"child", Opt(reference)}}));
   // The reference points back at the tree it sits in, so "child" is checked against the same
   // definition at each level.
   reference->SetResolved(tree);

   auto leaf = StructV("tree", {{"value", I(2)}});
   MessageList messages;
   EXPECT_TRUE(
       Validate<StrictMatch>(tree, StructV("tree", {{"value", I(1)}, {"child", leaf}}), messages));
   EXPECT_FALSE(Validate<StrictMatch>(
       tree, StructV("tree", {{"value", I(1)}, {"child", Set(StructV("tree", {}))}}), messages));
   EXPECT_EQ((std::vector<std::string>{"cadu.data.compound.field.missing"}), Ids(messages));

   // An unresolved reference vouches for nothing.
   messages.clear();
   // A reference never resolved fails with a mismatch whose first argument is its text,
   // "StructRefDefinition".
   EXPECT_FALSE(Validate<LooseMatch>(StructRefDefinition::Create("gone"), leaf, messages));
   EXPECT_EQ((std::vector<std::string>{"cadu.data.type.mismatch"}), Ids(messages));
   EXPECT_EQ("StructRefDefinition", Args(messages.front()).front());
}

TEST(DataValidatorTest, UnionCases)
{
   auto plainTag = [] { return Tagged(Str()); };
   auto optionalTag = [] { return Tagged(Opt(Str())); };
   const ValidationCase cases[] = {
       {"set while the tag allows it",
        plainTag,
        [] {
           // SOME requires the payload and it is set, so the case passes.
           return StructV("t", {{"kind", S("SOME")}, {"payload", I(1)}});
        },
        Mode::Both,
        {}},
       {"set while the tag forbids it",
        plainTag,
        [] {
           return StructV("t", {{"kind", S("NONE")}, {"payload", I(1)}});
        },
        Mode::Both,
        {"cadu.data.union.invalid.case.state.isset"},
        {"tagged", "kind", "NONE", "payload"}},
       {"set optional while the tag forbids it",
        plainTag,
        [] {
           // A set optional payload counts as set, just like a bare value.
           return StructV("t", {{"kind", S("NONE")}, {"payload", Set(I(1))}});
        },
        Mode::Both,
        {"cadu.data.union.invalid.case.state.isset"},
        {"tagged", "kind", "NONE", "payload"}},
       {"unset optional while the tag requires it",
        plainTag,
        [] {
           return StructV("t", {{"kind", S("SOME")}, {"payload", Unset()}});
        },
        Mode::Both,
        {"cadu.data.union.invalid.case.state.isnotset"},
        {"tagged", "kind", "SOME", "payload"}},
       {"unset optional while the tag forbids it",
        plainTag,
        [] {
           return StructV("t", {{"kind", S("NONE")}, {"payload", Unset()}});
        },
        Mode::Both,
        {}},
       {"any state for other tags",
        plainTag,
        [] {
           // For "EITHER" the state is 2, which accepts the payload set or not.
           return StructV("t", {{"kind", S("EITHER")}, {"payload", I(1)}});
        },
        Mode::Both,
        {}},
       {"an absent field is never checked against its tag",
        plainTag,
        [] {
           // The payload is absent, so no union check runs even though SOME would require it.
           return StructV("t", {{"kind", S("SOME")}});
        },
        Mode::Both,
        {}},
       {"the content is checked against the element",
        plainTag,
        [] {
           return StructV("t", {{"kind", S("SOME")}, {"payload", Set(S("x"))}});
        },
        Mode::Both,
        {"cadu.data.type.mismatch"},
        {"INTEGER", "x"}},
       {"a bare wrong value is checked before its tag",
        plainTag,
        [] {
           // The type mismatch is the only message: the union check against "NONE" does not run on
           // a value that already failed its type.
           return StructV("t", {{"kind", S("NONE")}, {"payload", S("x")}});
        },
        Mode::Both,
        {"cadu.data.type.mismatch"}},
       {"tag field missing",
        optionalTag,
        [] {
           return StructV("t", {{"payload", I(5)}});
        },
        Mode::Both,
        {"cadu.data.compound.field.missing"},
        {"kind", "OPTIONAL", "5"}},
       {"tag unset while the field is set",
        optionalTag,
        [] {
           return StructV("t", {{"kind", Unset()}, {"payload", I(1)}});
        },
        Mode::Both,
        {"cadu.data.union.invalid.case.state.notag"},
        {"tagged", "kind", "payload"}},
       {"tag unset and the field unset",
        optionalTag,
        [] {
           // With the tag unset, an unset payload passes while a set one gives notag.
           return StructV("t", {{"kind", Unset()}, {"payload", Unset()}});
        },
        Mode::Both,
        {}},
       {"set optional tag is unwrapped",
        optionalTag,
        [] {
           // A set optional tag is unwrapped to "NONE" before the predicate sees it.
           return StructV("t", {{"kind", Set(S("NONE"))}, {"payload", I(1)}});
        },
        Mode::Both,
        {"cadu.data.union.invalid.case.state.isset"},
        {"tagged", "kind", "NONE", "payload"}},
       {"a tag that is not a string fails its conversion",
        [] { return Tagged(Int()); },
        [] {
           return StructV("t", {{"kind", I(3)}, {"payload", I(1)}});
        },
        Mode::Both,
        {"cadu.data.bad.cast2"},
        {"Long", "String"}},
       {"a union case outside a structure behaves as its element",
        [] { return ListOf(UnionCaseDefinition::Create(Int(), "kind", StateFromTag)); },
        [] {
           // In a list there is no sibling tag field, so each element is checked as an optional of
           // its element.
           return ListV({I(1), Unset(), Set(I(2))});
        },
        Mode::Both,
        {}},
   };
   for (const auto &c : cases) {
      Check(c);
   }
}

TEST(DataValidatorTest, MessagesCarryTheirFilledTemplates)
{
   MessageList messages;
   EXPECT_FALSE(Validate<StrictMatch>(Int(), S("x"), messages));
   ASSERT_EQ(1u, messages.size());
   EXPECT_EQ("Type mismatch: INTEGER != x", messages.front().defaultMessage);

   messages.clear();
   EXPECT_FALSE(Validate<StrictMatch>(
       Tagged(Str()), StructV("t", {{"kind", S("NONE")}, {"payload", I(1)}}), messages));
   ASSERT_EQ(1u, messages.size());
   // The default text fills in the structure name, the tag field and its value, and the payload
   // field.
   EXPECT_EQ("In the structure 'tagged', the field 'kind' is set to 'NONE'. Therefore, the field "
             "'payload' must not be set, but it is.",
             messages.front().defaultMessage);
}

// Earlier messages in the caller's list do not count against the result.
TEST(DataValidatorTest, ResultCountsOnlyNewMessages)
{
   MessageList messages;
   messages.emplace_back("earlier", "earlier", std::list<std::string>());
   // The earlier message stays in the list and does not make a valid value fail; only messages
   // added by this call decide the result.
   EXPECT_TRUE(Validate<StrictMatch>(Int(), I(1), messages));
   EXPECT_EQ(1u, messages.size());
   EXPECT_FALSE(Validate<StrictMatch>(Int(), S("1"), messages));
   EXPECT_EQ(2u, messages.size());
}

TEST(DataValidatorTest, EmptyPredicatesThrow)
{
   MessageList messages;
   // A null predicate is stored empty and throws when the value is checked; the validator does not
   // catch it.
   EXPECT_THROW(Validate<StrictMatch>(IsOneOfDefinition::Create(nullptr), S("x"), messages),
                std::bad_function_call);
   auto definition = Struct(
       "s", {{"kind", Str()}, {"payload", UnionCaseDefinition::Create(Int(), "kind", nullptr)}});
   // The union case's empty predicate throws once the tag "A" is read and passed to it.
   EXPECT_THROW(Validate<StrictMatch>(
                    definition, StructV("s", {{"kind", S("A")}, {"payload", I(1)}}), messages),
                std::bad_function_call);
}

// The walk must not recurse with the value's depth: 100000 nested lists, and
// as many nested optional structures, validate on the normal machine stack.
TEST(DataValidatorTest, DeepValuesDoNotGrowTheStack)
{
   // Deep enough that a walk recursing once per level would be expected to exhaust a normal thread
   // stack.
   const int depth = 100000;
   DataDefinitionPtr definition = Int();
   ValuePtr value = I(7);
   // The definition and value grow in lockstep, one list level each, so the integer 7 ends up
   // 100000 levels down on both sides.
   for (int i = 0; i < depth; ++i) {
      definition = ListOf(definition);
      value = ListV({value});
   }
   MessageList messages;
   EXPECT_TRUE(Validate<StrictMatch>(definition, value, messages));
   EXPECT_TRUE(messages.empty());

   // The same through a self-referring structure.
   auto reference = StructRefDefinition::Create("node");
   auto node =
       std::static_pointer_cast<const StructDefinition>(Struct("node", {{"next", Opt(reference)}}));
   // One node definition serves every level through the reference, while the value chain is 100000
   // links deep.
   reference->SetResolved(node);
   ValuePtr chain = StructV("node", {});
   for (int i = 0; i < depth; ++i) {
      chain = StructV("node", {{"next", Set(chain)}});
   }
   EXPECT_TRUE(Validate<LooseMatch>(node, chain, messages));
   EXPECT_TRUE(messages.empty());

   // Releasing such values must not recurse either; that belongs to the values
   // themselves, so hand them back one level at a time here.
   while (value && value->GetType() == LIST) {
      auto list = std::static_pointer_cast<const ListValue>(value);
      // An empty list ends the loop with null.
      ValuePtr inner = list->empty() ? nullptr : list->front();
      value = std::move(inner);
   }
   while (chain) {
      auto structure = std::static_pointer_cast<const StructValue>(chain);
      auto next = structure->GetFields().find("next");
      ValuePtr inner;
      // The innermost node has no "next" field, so inner stays null and the loop ends.
      if (next != structure->GetFields().end()) {
         // The cast relies on every "next" in this chain having been built with Set.
         inner = static_cast<const OptionalValue &>(*next->second).GetValue();
      }
      chain = std::move(inner);
   }
   while (definition && definition->GetType() == LIST) {
      // Definitions are released level by level the same way, holding the element before replacing
      // the list.
      DataDefinitionPtr inner = static_cast<const ListDefinition &>(*definition).GetElement();
      definition = std::move(inner);
   }
}
