// Definitions described as data_definition structures.
#include "data/DataDefinitionAdapter.h"
#include "data/tests/ValueProbe.h"

#include <gtest/gtest.h>

#include <string>

namespace Cadu
{
namespace Data
{
namespace
{

using namespace Probe;
using Adapter = NativeToValueAdapter;

// Struct name every described definition must carry, at each nesting level; the unset-field
// message checked at the end of this file is built from it too.
const char *const dataDefinition = "com.korvel.cadu.std.introspection.operation.data_definition";

// Runs the adapter with the data_definition builder and records, without stopping the test, any
// failure or message, so a caller goes on to inspect whatever the adapter left in out.
DataValuePtr Describe(const DataDefinitionPtr &definition)
{
   DataValuePtr out;
   MessageList messages;
   EXPECT_TRUE(
       Adapter::Adapt(definition, DataDefinitionAdapter::GetValueBuilder(), &out, messages));
   EXPECT_TRUE(messages.empty());
   return out;
}

TEST(DataDefinitionAdapter, Names)
{
   EXPECT_EQ(dataDefinition, DataDefinitionAdapter::GetStructName());
}

// Kinds with no element and no fields: the value always has exactly four fields and only "type" is
// set. The type is the kind's name, not the class's, so IntegerDefinition gives "LONG" and an
// IsOneOf definition gives "STRING".
TEST(DataDefinitionAdapter, KindsWithoutPartsHaveOnlyTheirType)
{
   struct Case {
      DataDefinitionPtr definition;
      const char *type;
   } cases[] = {
       {VoidDefinition::Create(), "VOID"},
       {IntegerDefinition::Create(), "LONG"},
       {DoubleDefinition::Create(), "DOUBLE"},
       {BooleanDefinition::Create(), "BOOLEAN"},
       {StringDefinition::Create(), "STRING"},
       {DynamicStructureDefinition::Create(), "DYNAMIC_STRUCTURE"},
       {IsOneOfDefinition::Create([](const std::string &) { return true; }), "STRING"},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.type);
      auto value = Describe(c.definition);
      EXPECT_EQ(dataDefinition, Name(value));
      // Four counts every field the struct holds, set or not: type, name, element_definition and
      // fields.
      EXPECT_EQ(4u, CastToCompoundValue(value)->GetFields().size());
      EXPECT_EQ(c.type, Text(Field(value, "type")));
      EXPECT_TRUE(IsUnsetOptional(Field(value, "name")));
      EXPECT_TRUE(IsUnsetOptional(Field(value, "element_definition")));
      EXPECT_TRUE(IsUnsetOptional(Field(value, "fields")));
   }
}

// A union case is described by its kind, OPTIONAL, like an ordinary optional; its element is
// described recursively as a full data_definition of its own.
TEST(DataDefinitionAdapter, ElementKindsDescribeTheirElement)
{
   auto structure = StructDefinition::Create("S", {});
   struct Case {
      DataDefinitionPtr definition;
      const char *type;
   } cases[] = {
       {OptionalDefinition::Create(structure), "OPTIONAL"},
       {ListDefinition::Create(structure), "LIST"},
       {UnionCaseDefinition::Create(structure, "tag", [](const std::string &) { return 1; }),
        "OPTIONAL"},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.definition->ToString());
      auto value = Describe(c.definition);
      EXPECT_EQ(c.type, Text(Field(value, "type")));
      EXPECT_TRUE(IsUnsetOptional(Field(value, "name")));
      EXPECT_TRUE(IsUnsetOptional(Field(value, "fields")));
      // Content unwraps the set optional, so the element is itself a data_definition struct whose
      // "name" is again an optional.
      auto element = Content(Field(value, "element_definition"));
      EXPECT_EQ(dataDefinition, Name(element));
      EXPECT_EQ("STRUCTURE", Text(Field(element, "type")));
      EXPECT_EQ("S", Text(Content(Field(element, "name"))));
   }
}

// A null element is not an error here: "element_definition" stays unset and the adapter reports
// nothing, unlike a null definition where a definition is required.
TEST(DataDefinitionAdapter, AMissingElementLeavesTheElementUnset)
{
   auto value = Describe(OptionalDefinition::Create(nullptr));
   EXPECT_EQ("OPTIONAL", Text(Field(value, "type")));
   EXPECT_TRUE(IsUnsetOptional(Field(value, "element_definition")));
}

// Entries come out in ascending key order: "alpha" before "zeta", although "zeta" is listed first
// in the initialiser.
TEST(DataDefinitionAdapter, StructuresAndErrorsListTheirFieldsInNameOrder)
{
   DefinitionFieldMap fields{{"zeta", StringDefinition::Create()},
                             {"alpha", OptionalDefinition::Create(IntegerDefinition::Create())}};
   struct Case {
      DataDefinitionPtr definition;
      const char *type;
   } cases[] = {
       {StructDefinition::Create("test.point", fields), "STRUCTURE"},
       {ErrorDefinition::Create("test.point", fields), "ERROR"},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.type);
      auto value = Describe(c.definition);
      EXPECT_EQ(c.type, Text(Field(value, "type")));
      EXPECT_EQ("test.point", Text(Content(Field(value, "name"))));
      EXPECT_TRUE(IsUnsetOptional(Field(value, "element_definition")));
      auto entries = Elements(Content(Field(value, "fields")), 3);
      ASSERT_EQ(2u, entries.size());
      EXPECT_EQ("map-entry", Name(entries[0]));
      EXPECT_EQ("alpha", Text(Field(entries[0], "key")));
      // The entry value is a full data_definition, so alpha's OPTIONAL type and its LONG element
      // are both described.
      auto alpha = Field(entries[0], "value");
      EXPECT_EQ("OPTIONAL", Text(Field(alpha, "type")));
      EXPECT_EQ("LONG", Text(Field(Content(Field(alpha, "element_definition")), "type")));
      EXPECT_EQ("zeta", Text(Field(entries[1], "key")));
      EXPECT_EQ("STRING", Text(Field(Field(entries[1], "value"), "type")));
   }
}

TEST(DataDefinitionAdapter, AnEmptyFieldMapIsAnEmptyListAndNoFieldMapIsUnset)
{
   // A present but empty field map gives a set "fields" holding an empty list, not an unset
   // optional.
   auto value = Describe(StructDefinition::Create("test.empty", {}));
   EXPECT_TRUE(Elements(Content(Field(value, "fields")), 3).empty());

   // Definitions always carry a field map; the "fields" converter itself
   // leaves an absent one unset.
   DataValuePtr out;
   MessageList messages;
   // The field-map converter is called directly with an empty std::optional: it succeeds and its
   // output is an unset optional.
   ASSERT_TRUE(Adapter::Adapt(std::optional<DefinitionFieldMap>(), &out, messages));
   EXPECT_TRUE(IsUnsetOptional(out));
}

// A resolved reference is described by name only: the target's fields are not expanded into
// "fields", and "element_definition" stays unset.
TEST(DataDefinitionAdapter, AReferenceCarriesTheReferencedName)
{
   auto target = StructDefinition::Create("test.target", {});
   auto reference = StructRefDefinition::Create("test.target");
   reference->SetResolved(std::dynamic_pointer_cast<const StructDefinition>(target));
   auto value = Describe(reference);
   EXPECT_EQ("STRUCTURE_REF", Text(Field(value, "type")));
   EXPECT_EQ("test.target", Text(Content(Field(value, "name"))));
   EXPECT_TRUE(IsUnsetOptional(Field(value, "element_definition")));
   EXPECT_TRUE(IsUnsetOptional(Field(value, "fields")));
}

// A null definition at any depth, whether top level, a structure field or a field of an error
// inside a list, fails the whole Adapt call with exactly one message.
TEST(DataDefinitionAdapter, AMissingDefinitionFailsTheWholeConversion)
{
   const std::string unset = std::string("Unset required field: ") + dataDefinition;
   struct Case {
      const char *name;
      DataDefinitionPtr definition;
   } cases[] = {
       {"no definition", nullptr},
       {"a field without definition",
        StructDefinition::Create("test.holey",
                                 {{"a", StringDefinition::Create()}, {"b", nullptr}})},
       {"nested", ListDefinition::Create(ErrorDefinition::Create("test.e", {{"x", nullptr}}))},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      DataValuePtr out;
      MessageList messages;
      EXPECT_FALSE(
          Adapter::Adapt(c.definition, DataDefinitionAdapter::GetValueBuilder(), &out, messages));
      ASSERT_EQ(1u, messages.size());
      EXPECT_EQ("cadu.data.unset.non.optional.field", messages.front().id);
      // The message names the data_definition struct, not the field path that held the null.
      EXPECT_EQ(unset, messages.front().defaultMessage);
   }
}

} // namespace
} // namespace Data
} // namespace Cadu
