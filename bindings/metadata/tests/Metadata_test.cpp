// The shared machinery of the generated bindings, driven through the example
// records of Example.h.
#include "metadata/tests/Example.h"

#include <gtest/gtest.h>

#include "data/DataValidator.h"

namespace Example
{
namespace
{

// Builds a StructValue named name and sets each entry of fields on it; since fields is a std::map,
// entries are set in ascending key order, and a null pointer is set as given.
std::shared_ptr<StructValue> Struct(const std::string &name,
                                    std::map<std::string, DataValuePtr> fields)
{
   auto value = StructValue::Create(name);
   for (auto &field : fields) {
      value->SetField(field.first, field.second);
   }
   return value;
}
DataValuePtr Text(const std::string &text) { return StringValue::Create(text); }

TEST(EnumerationTest, NamesConvertBothWaysAndUnknownNamesSurvive)
{
   // Each case gives a name, the enumerator FromString should pick, the text kept for an
   // unrecognized name, and the string written back on conversion to a value. "map" differs only
   // in case, so it becomes _UNKNOWN, keeps "map" and writes "map" again. "_UNKNOWN" and "" also
   // become _UNKNOWN but keep no text, so they write "_UNKNOWN". "MAP " is not trimmed and is kept
   // whole.
   struct Case {
      std::string name;
      Kind::Value value;
      std::string kept;
      std::string written;
   } cases[] = {
       {"MAP", Kind::MAP, "", "MAP"},
       {"SET", Kind::SET, "", "SET"},
       {"map", Kind::_UNKNOWN, "map", "map"},
       {"_UNKNOWN", Kind::_UNKNOWN, "", "_UNKNOWN"},
       {"", Kind::_UNKNOWN, "", "_UNKNOWN"},
       {"MAP ", Kind::_UNKNOWN, "MAP ", "MAP "},
   };
   for (const Case &c : cases) {
      Kind kind = Kind::FromString(c.name);
      EXPECT_EQ(c.value, kind.value) << c.name;
      EXPECT_EQ(c.kept, kind.text) << c.name;
      DataValuePtr value;
      MessageList messages;
      // ASSERT rather than EXPECT, because the next line casts and dereferences value.
      ASSERT_TRUE(NativeToValueAdapter::Adapt(kind, &value, messages));
      EXPECT_EQ(c.written, CastToStringValue(value)->GetValue()) << c.name;
   }
}

TEST(EnumerationTest, ReadingANonStringStopsTheConversion)
{
   Kind kind = Kind::MAP;
   MessageList messages;
   // An IntegerValue where a string is expected makes the adapter return false with exactly one
   // message, cadu.data.bad.cast2.
   EXPECT_FALSE(ValueToNativeAdapter::Adapt<Kind>(IntegerValue::Create(1), &Kind::FromValue,
                                                  &kind, messages));
   ASSERT_EQ(1u, messages.size());
   EXPECT_EQ("cadu.data.bad.cast2", messages.front().id);

   // Clearing first lets the second call be judged on its own messages. A string naming no
   // enumerator is still read successfully: the value becomes _UNKNOWN and the text is kept, so
   // unknown names never fail the read.
   messages.clear();
   EXPECT_TRUE(ValueToNativeAdapter::Adapt<Kind>(Text("tree"), &Kind::FromValue, &kind, messages));
   EXPECT_EQ(Kind::_UNKNOWN, kind.value);
   EXPECT_EQ("tree", kind.text);
}

TEST(EnumerationTest, PredicatesAcceptExactlyTheirValues)
{
   // The union-case predicate takes exact, case-sensitive names. Only LIST, OPTIONAL and SET pass,
   // while MAP, lowercase "list", _UNKNOWN and the empty string are refused.
   Cadu::Data::UnionCaseAnyEnumValue<ElementUnionCases> element;
   for (const char *yes : {"LIST", "OPTIONAL", "SET"}) {
      EXPECT_TRUE(element(yes)) << yes;
   }
   for (const char *no : {"MAP", "list", "_UNKNOWN", ""}) {
      EXPECT_FALSE(element(no)) << no;
   }
   // Of the two resource names tried, only the structure one is accepted, and _UNKNOWN is never a
   // member.
   Cadu::IsAnyEnumValue<ResourceTypeValues> resource;
   EXPECT_TRUE(resource("com.korvel.cadu.structure"));
   EXPECT_FALSE(resource("com.korvel.cadu.resource"));
   EXPECT_FALSE(resource("_UNKNOWN"));
}

DataDefinitionPtr ShapeDefinition()
{
   // Builds a fresh definition tree through Shape::GetDefinition. Any build message fails the
   // calling test through EXPECT_TRUE, yet the definition is still returned.
   DataDefinitionPtr definition;
   MessageList messages;
   BuildNativeTypeDefinition(&Shape::GetDefinition, &definition, messages);
   EXPECT_TRUE(messages.empty());
   return definition;
}

TEST(StructDefinitionTest, ARecursiveTypeRefersToItsOwnRoot)
{
   DataDefinitionPtr root = ShapeDefinition();
   auto shape = std::dynamic_pointer_cast<const StructDefinition>(root);
   ASSERT_TRUE(shape);
   EXPECT_EQ("com.korvel.cadu.example.shape", shape->GetName().value_or(""));
   // The expected names are in alphabetical order, which is the order GetFields yields, whatever
   // order the fields were added in.
   const auto &fields = *shape->GetFields();
   std::vector<std::string> names;
   for (const auto &field : fields) {
      names.push_back(field.first);
   }
   EXPECT_EQ((std::vector<std::string>{"element", "kind", "members", "resource_type", "size"}),
             names);
   // kind is a plain STRING definition, resource_type is an IsOneOfDefinition limited to a set of
   // names, and size is OPTIONAL.
   EXPECT_EQ(DataType::STRING, fields.at("kind")->GetType());
   EXPECT_TRUE(std::dynamic_pointer_cast<const IsOneOfDefinition>(fields.at("resource_type")));
   EXPECT_EQ(DataType::OPTIONAL, fields.at("size")->GetType());

   // element is a union case keyed on the kind field. Its element is a StructRefDefinition naming
   // the shape, and GetResolved returns the very root pointer, so the recursion is closed by
   // reference and not by expanding the tree.
   auto element = std::dynamic_pointer_cast<const UnionCaseDefinition>(fields.at("element"));
   ASSERT_TRUE(element);
   EXPECT_EQ("kind", element->GetTagFieldName());
   auto reference = std::dynamic_pointer_cast<const StructRefDefinition>(element->GetElement());
   ASSERT_TRUE(reference);
   EXPECT_EQ("com.korvel.cadu.example.shape", reference->GetName().value_or(""));
   EXPECT_EQ(shape, reference->GetResolved());

   // The map's values refer to the root too, through a "map-entry" of its own.
   auto members = std::dynamic_pointer_cast<const ListDefinition>(fields.at("members"));
   ASSERT_TRUE(members);
   // A map field is represented as a list whose elements are "map-entry" structures with key and
   // value fields.
   auto entry = std::dynamic_pointer_cast<const StructDefinition>(members->GetElement());
   ASSERT_TRUE(entry);
   EXPECT_EQ("map-entry", entry->GetName().value_or(""));
   auto value = std::dynamic_pointer_cast<const StructRefDefinition>(entry->GetFields()->at("value"));
   ASSERT_TRUE(value);
   EXPECT_EQ(shape, value->GetResolved());
   // The two references are separate objects, even though both resolve to the same root.
   EXPECT_NE(reference, value);
}

TEST(StructDefinitionTest, TwoBuildsGiveDistinctTrees)
{
   // Comparing shared_ptrs compares identity, so each build must allocate a new tree rather than
   // hand back a cached one.
   EXPECT_NE(ShapeDefinition(), ShapeDefinition());
}

TEST(StructDefinitionTest, StringListRootIsAListOfStrings)
{
   DataDefinitionPtr definition;
   MessageList messages;
   // A root built from StoreStringListDefinition is a ListDefinition whose element type is STRING.
   BuildNativeTypeDefinition(&StoreStringListDefinition, &definition, messages);
   auto list = std::dynamic_pointer_cast<const ListDefinition>(definition);
   ASSERT_TRUE(list);
   EXPECT_EQ(DataType::STRING, list->GetElement()->GetType());
}

// What the validator says of a shape value against the shape definition.
std::string Check(const std::string &kind, bool elementSet, const std::string &resource)
{
   // When elementSet is true, the optional holds a nested MAP shape with its own element unset,
   // which is valid by itself, so only the outer kind decides the outcome.
   auto element = OptionalValue::Create();
   if (elementSet) {
      element->SetValue(Struct("x", {{"kind", Text("MAP")},
                                     {"element", OptionalValue::Create()},
                                     {"resource_type", Text("com.korvel.cadu.structure")},
                                     {"members", ListValue::Create()},
                                     {"size", OptionalValue::Create()}}));
   }
   // The struct name "x" differs from the definition's name, yet the valid cases below produce no
   // message.
   auto value = Struct("x", {{"kind", Text(kind)},
                             {"element", element},
                             {"resource_type", Text(resource)},
                             {"members", ListValue::Create()},
                             {"size", OptionalValue::Create()}});
   MessageList messages;
   DataValidatorHelper::Validate<StrictMatch>(ShapeDefinition(), value, messages);
   // Only the first message id is reported, and an empty string means the value passed.
   return messages.empty() ? "" : messages.front().id;
}

TEST(StructDefinitionTest, UnionCasesAndIsOneOfFieldsAreValidated)
{
   const std::string structure = "com.korvel.cadu.structure";
   // LIST is a union case, so its element must be set. MAP is not, so its element must stay unset.
   // Each mismatch gives its own id, and a resource name outside the allowed set gives
   // cadu.data.value.unknown.
   EXPECT_EQ("", Check("LIST", true, structure));
   EXPECT_EQ("", Check("MAP", false, structure));
   EXPECT_EQ("cadu.data.union.invalid.case.state.isnotset", Check("LIST", false, structure));
   EXPECT_EQ("cadu.data.union.invalid.case.state.isset", Check("MAP", true, structure));
   EXPECT_EQ("cadu.data.value.unknown", Check("MAP", false, "com.korvel.cadu.resource"));
}

TEST(ConversionTest, RecordsBecomeStructuresWithMapsInKeyOrder)
{
   auto leaf = std::make_shared<Shape>();
   leaf->kind = Kind::MAP;
   Shape shape;
   shape.kind = Kind::LIST;
   // The same leaf object is used as the element and under two map keys, so shared records are
   // converted once per place they appear.
   shape.element = std::shared_ptr<const Shape>(leaf);
   // "b" is inserted before "a", yet the entries come out as "a", "b" below, which shows map
   // entries follow key order rather than insertion order.
   shape.members["b"] = leaf;
   shape.members["a"] = leaf;
   shape.size = 3;

   DataValuePtr value;
   MessageList messages;
   ASSERT_TRUE(NativeToValueAdapter::Adapt(shape, &value, messages));
   auto root = CastToStructValue(value);
   ASSERT_TRUE(root);
   EXPECT_EQ("com.korvel.cadu.example.shape", root->GetName());
   EXPECT_EQ("LIST", CastToStringValue(root->GetFields().at("kind"))->GetValue());
   auto element = CastToOptionalValue(root->GetFields().at("element"));
   ASSERT_TRUE(element && element->IsSet());
   EXPECT_EQ("com.korvel.cadu.example.shape", CastToStructValue(element->GetValue())->GetName());
   auto members = std::dynamic_pointer_cast<const ListValue>(root->GetFields().at("members"));
   ASSERT_TRUE(members);
   EXPECT_EQ(3, members->GetKind());
   std::vector<std::string> keys;
   for (const DataValuePtr &entry : *members) {
      auto pair = CastToStructValue(entry);
      EXPECT_EQ("map-entry", pair->GetName());
      // Each map entry carries exactly two fields, key and value.
      EXPECT_EQ(2u, pair->GetFields().size());
      keys.push_back(CastToStringValue(pair->GetFields().at("key"))->GetValue());
   }
   EXPECT_EQ((std::vector<std::string>{"a", "b"}), keys);
}

TEST(ConversionTest, AnEmptyRequiredRecordStopsWithTheTypeName)
{
   Shape shape;
   // A null record pointer as a map value counts as an unset required field. The conversion fails
   // with one message whose only argument is the record's canonical type name.
   shape.members["a"] = nullptr;
   DataValuePtr value;
   MessageList messages;
   EXPECT_FALSE(NativeToValueAdapter::Adapt(shape, &value, messages));
   ASSERT_EQ(1u, messages.size());
   EXPECT_EQ("cadu.data.unset.non.optional.field", messages.front().id);
   EXPECT_EQ(std::list<std::string>{"com.korvel.cadu.example.shape"}, messages.front().args);
}

TEST(ConversionTest, AbsentOptionalsAndEmptyMapsConvertWithoutMessages)
{
   Shape shape;
   DataValuePtr value;
   MessageList messages;
   // A default Shape converts with no message: an absent element and size become unset
   // OptionalValues, and the empty members map becomes an empty ListValue.
   ASSERT_TRUE(NativeToValueAdapter::Adapt(shape, &value, messages));
   auto root = CastToStructValue(value);
   EXPECT_FALSE(CastToOptionalValue(root->GetFields().at("element"))->IsSet());
   EXPECT_FALSE(CastToOptionalValue(root->GetFields().at("size"))->IsSet());
   EXPECT_TRUE(std::dynamic_pointer_cast<const ListValue>(root->GetFields().at("members"))->empty());
}

DataValuePtr Input(std::map<std::string, DataValuePtr> identity,
                   std::map<std::string, DataValuePtr> extra = {})
{
   // service_id "s" and operation_id "o" are always present, and identity is a struct named "any".
   // std::map::insert skips keys already present, so extra can add fields but cannot replace these
   // three.
   std::map<std::string, DataValuePtr> fields = {{"service_id", Text("s")},
                                                 {"operation_id", Text("o")},
                                                 {"identity", Struct("any", identity)}};
   fields.insert(extra.begin(), extra.end());
   return Struct("operation-input", fields);
}

TEST(ConversionTest, InputsKeepUndeclaredFieldsAndReadNestedRecords)
{
   GetInput input;
   MessageList messages;
   // Reading never refuses extra fields. "x" lands in a struct named "unknownFields" on the outer
   // record, the nested identity reads name, and its path and unknownFields stay empty because it
   // had nothing else.
   ASSERT_TRUE(ValueToNativeAdapter::Adapt<GetInput>(
       Input({{"name", Text("n")}}, {{"x", Text("1")}}), &GetInput::FromValue, &input, messages));
   EXPECT_EQ("s", input.service_id);
   EXPECT_EQ("o", input.operation_id);
   ASSERT_TRUE(input.identity);
   EXPECT_EQ("n", input.identity->name);
   EXPECT_FALSE(input.identity->path);
   EXPECT_FALSE(input.identity->unknownFields);
   ASSERT_TRUE(input.unknownFields);
   EXPECT_EQ("unknownFields", input.unknownFields->GetName());
   EXPECT_EQ(1u, input.unknownFields->GetFields().count("x"));
   EXPECT_EQ(1u, input.unknownFields->GetFields().size());
}

TEST(ConversionTest, BadInputsFailWithTheirFirstMessage)
{
   struct Case {
      DataValuePtr value;
      std::string id;
      std::list<std::string> args;
   } cases[] = {
       {Struct("x", {{"operation_id", Text("o")}}), "cadu.data.error.getfield.unknown",
        {"service_id"}},
       {Struct("x", {}), "cadu.data.error.getfield.unknown", {"service_id"}},
       {Text("text"), "cadu.data.bad.cast1", {"text"}},
       {IntegerValue::Create(4), "cadu.data.invalid.type", {}},
   };
   for (const Case &c : cases) {
      GetInput input;
      MessageList messages;
      EXPECT_FALSE(
          ValueToNativeAdapter::Adapt<GetInput>(c.value, &GetInput::FromValue, &input, messages));
      ASSERT_EQ(1u, messages.size()) << c.id;
      EXPECT_EQ(c.id, messages.front().id);
      EXPECT_EQ(c.args, messages.front().args);
   }
}

TEST(ConversionTest, AnEmptyStringIsARecordOfDefaults)
{
   GetInput input;
   MessageList messages;
   ASSERT_TRUE(
       ValueToNativeAdapter::Adapt<GetInput>(Text(""), &GetInput::FromValue, &input, messages));
   ASSERT_TRUE(input.identity);
   EXPECT_EQ("", input.identity->name);
   EXPECT_FALSE(input.unknownFields);
}

MessageList CheckInput(const DataValuePtr &value, int mode = ValidateStrict)
{
   GetInput input;
   MessageList messages;
   // Reading must succeed here, so these tests exercise Validate alone. The following check ties
   // Validate's return value to whether it added any message.
   EXPECT_TRUE(ValueToNativeAdapter::Adapt<GetInput>(value, &GetInput::FromValue, &input, messages));
   bool valid = GetInput::Validate(input, mode, messages);
   EXPECT_EQ(valid, messages.empty());
   return messages;
}

TEST(InputValidationTest, UndeclaredFieldsAreRefusedInNameOrder)
{
   // Three messages in all: the operation-level invalid.input, then the extras "a" and "b" in name
   // order. The nested extra "z" is not reported while the outer input has faults of its own.
   MessageList messages = CheckInput(Input({{"name", Text("n")}, {"z", Text("")}},
                                         {{"b", Text("")}, {"a", Text("")}}));
   ASSERT_EQ(3u, messages.size());
   auto message = messages.begin();
   EXPECT_EQ("cadu.invoke.invalid.input", message->id);
   EXPECT_EQ("Invalid input for method: ::Example::Svc::Get", message->defaultMessage);
   EXPECT_EQ(std::list<std::string>{"::Example::Svc::Get"}, message->args);
   ++message;
   EXPECT_EQ("cadu.data.compound.field.extra", message->id);
   // The default message joins the input type name, the field name and an empty third argument,
   // matching the args on the next line.
   EXPECT_EQ("Extra field in compound: [::Example::Svc::GetMethod::Input] a: ",
             message->defaultMessage);
   EXPECT_EQ((std::list<std::string>{"::Example::Svc::GetMethod::Input", "a", ""}), message->args);
   ++message;
   EXPECT_EQ(std::list<std::string>({"::Example::Svc::GetMethod::Input", "b", ""}), message->args);
}

TEST(InputValidationTest, NestedRecordsAreCheckedWhenTheInputIsClean)
{
   // With the outer input clean, the nested identity is checked. Its extra "z" is reported under
   // ::Example::Identity, after the operation-level message.
   EXPECT_TRUE(CheckInput(Input({{"name", Text("n")}})).empty());
   MessageList messages = CheckInput(Input({{"name", Text("n")}, {"z", Text("")}}));
   ASSERT_EQ(2u, messages.size());
   EXPECT_EQ("cadu.invoke.invalid.input", messages.front().id);
   EXPECT_EQ((std::list<std::string>{"::Example::Identity", "z", ""}), messages.back().args);
   // Any mode checks the nested record strictly; the input itself is let pass.
   EXPECT_EQ(2u, CheckInput(Input({{"name", Text("n")}, {"z", Text("")}}), 0).size());
   EXPECT_TRUE(CheckInput(Input({{"name", Text("n")}}, {{"a", Text("")}}), 0).empty());
}

TEST(InputValidationTest, AnEmptyNestedRecordIsRefusedWithTheOperationMessageAlone)
{
   GetInput input;
   MessageList messages;
   // A GetInput that was never read has an empty identity. Validation refuses it with the
   // operation-level message only, with no nested detail.
   EXPECT_FALSE(GetInput::Validate(input, ValidateStrict, messages));
   ASSERT_EQ(1u, messages.size());
   EXPECT_EQ("cadu.invoke.invalid.input", messages.front().id);
}

} // namespace
} // namespace Example
