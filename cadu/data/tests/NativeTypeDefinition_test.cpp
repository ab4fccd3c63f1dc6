// Definitions of native types: the types here give definition functions the way
// generated bindings do, recursive and mutually recursive ones included.
#include "data/DataDefinitionAdapter.h"
#include "data/NativeTypeDefinition.h"
#include "data/DataValidator.h"
#include "data/tests/ValueProbe.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace Cadu
{
namespace Data
{
namespace
{

using Adapter = NativeToValueAdapter;
using StructHelper = Adapter::CompoundHelper<StructValue>;

struct Leaf {
   std::string text;

   // The shape of a definition function. The DefinitionEntry argument is unused by every type in
   // this file.
   static void BuildTypeDefinition(const DefinitionEntry &, DataDefinitionPtr *destination,
                                   DefinitionBuilder &builder)
   {
      // When this returns false, the body is not built here. The tests below show that a type met
      // again gives the same definition, and that a type met inside its own build gives a
      // reference, so returning early keeps recursive types from looping.
      if (!EnterStructDefinition(builder, "test.leaf", &BuildTypeDefinition, destination)) {
         return;
      }
      StructDefinitionBuilder fields(builder);
      // Begins the structure with the same name and function that were passed to
      // EnterStructDefinition. Fields are added only after this call.
      fields.BeginStructDefinition("test.leaf", &BuildTypeDefinition, destination);
      fields.AddStringFieldDefinition("text");
   }
};

// Two fields of one type.
struct Pair {
   static void BuildTypeDefinition(const DefinitionEntry &, DataDefinitionPtr *destination,
                                   DefinitionBuilder &builder)
   {
      if (!EnterStructDefinition(builder, "test.pair", &BuildTypeDefinition, destination)) {
         return;
      }
      StructDefinitionBuilder fields(builder);
      fields.BeginStructDefinition("test.pair", &BuildTypeDefinition, destination);
      fields.AddFieldDefinition<Leaf>("left");
      fields.AddFieldDefinition<Leaf>("right");
      fields.AddFieldDefinition<std::vector<Leaf>>("more");
   }
};

// A record that contains itself in every way a native record can.
struct Node {
   std::string label;
   long long weight = 0;
   boost::optional<std::string> note;
   std::vector<Node> children;
   std::map<std::string, Node> byName;

   // The field names written here must match those in BuildTypeDefinition, since ExpectConforms
   // compares the value's fields with the definition's by name and count.
   static void ToValue(const Node *source, DataValuePtr *destination, Adapter &adapter,
                       MessageList &)
   {
      StructHelper helper("test.node", destination, adapter);
      helper.SetStringField("label", &source->label);
      helper.SetField("weight", &source->weight);
      helper.SetOptionalStringField("note", &source->note);
      helper.SetField("children", &source->children);
      helper.SetField("by_name", &source->byName);
   }

   static void BuildTypeDefinition(const DefinitionEntry &, DataDefinitionPtr *destination,
                                   DefinitionBuilder &builder)
   {
      if (!EnterStructDefinition(builder, "test.node", &BuildTypeDefinition, destination)) {
         return;
      }
      StructDefinitionBuilder fields(builder);
      fields.BeginStructDefinition("test.node", &BuildTypeDefinition, destination);
      fields.AddStringFieldDefinition("label");
      fields.AddFieldDefinition<long long>("weight");
      // The optional string is described as OPTIONAL<STRING>.
      fields.AddFieldDefinition<boost::optional<std::string>>("note");
      // Inside Node's own build, the element is a reference back to test.node, not a second
      // structure.
      fields.AddFieldDefinition<std::vector<Node>>("children");
      fields.AddFieldDefinition<std::map<std::string, Node>>("by_name");
   }
};

// A definition-only type with a field of its own type itself.
struct Direct {
   static void BuildTypeDefinition(const DefinitionEntry &, DataDefinitionPtr *destination,
                                   DefinitionBuilder &builder)
   {
      if (!EnterStructDefinition(builder, "test.direct", &BuildTypeDefinition, destination)) {
         return;
      }
      StructDefinitionBuilder fields(builder);
      fields.BeginStructDefinition("test.direct", &BuildTypeDefinition, destination);
      // A field of Direct's own type, built while Direct is being built, so it becomes a reference
      // resolved to the outer definition.
      fields.AddFieldDefinition<Direct>("self");
   }
};

// Two types that contain each other.
struct Even;
// Odd is declared here so that Even can name it. Its body is defined after Even.
struct Odd {
   static void BuildTypeDefinition(const DefinitionEntry &, DataDefinitionPtr *destination,
                                   DefinitionBuilder &builder);
};
struct Even {
   static void BuildTypeDefinition(const DefinitionEntry &, DataDefinitionPtr *destination,
                                   DefinitionBuilder &builder)
   {
      if (!EnterStructDefinition(builder, "test.even", &BuildTypeDefinition, destination)) {
         return;
      }
      StructDefinitionBuilder fields(builder);
      fields.BeginStructDefinition("test.even", &BuildTypeDefinition, destination);
      fields.AddFieldDefinition<boost::optional<Odd>>("next");
   }
};
void Odd::BuildTypeDefinition(const DefinitionEntry &, DataDefinitionPtr *destination,
                              DefinitionBuilder &builder)
{
   if (!EnterStructDefinition(builder, "test.odd", &BuildTypeDefinition, destination)) {
      return;
   }
   StructDefinitionBuilder fields(builder);
   fields.BeginStructDefinition("test.odd", &BuildTypeDefinition, destination);
   fields.AddFieldDefinition<Even>("next");
}

// Runs one complete build and records a failure if the builder reported any message.
DataDefinitionPtr Build(DefinitionFunction function)
{
   DataDefinitionPtr definition;
   MessageList messages;
   BuildNativeTypeDefinition(function, &definition, messages);
   EXPECT_TRUE(messages.empty());
   return definition;
}

// Records a failure that prints the definition, or "<null>", when the cast does not match. It
// returns null then, so callers can assert on the result.
template <class T> std::shared_ptr<const T> As(const DataDefinitionPtr &definition)
{
   auto cast = std::dynamic_pointer_cast<const T>(definition);
   EXPECT_TRUE(cast) << (definition ? definition->ToString() : "<null>");
   return cast;
}

// Gives null for a definition that is not a structure. It records a failure and gives null when
// the field name is missing.
DataDefinitionPtr FieldOf(const DataDefinitionPtr &structure, const std::string &name)
{
   auto definition = As<StructDefinition>(structure);
   if (!definition) {
      return nullptr;
   }
   auto found = definition->GetFields()->find(name);
   EXPECT_NE(definition->GetFields()->end(), found) << name;
   return found == definition->GetFields()->end() ? nullptr : found->second;
}

// The element of an optional or a list.
DataDefinitionPtr ElementOf(const DataDefinitionPtr &definition)
{
   // The optional is tried first with a plain cast, so no failure is recorded for it. If the
   // definition is neither an optional nor a list, As records a failure.
   if (auto optional = std::dynamic_pointer_cast<const OptionalDefinition>(definition)) {
      return optional->GetElement();
   }
   return As<ListDefinition>(definition) ? As<ListDefinition>(definition)->GetElement() : nullptr;
}

TEST(NativeTypeDefinition, FieldTypesHaveTheirDefinitions)
{
   auto node = Build(&Node::BuildTypeDefinition);
   // Fields print in name order. References print only as StructRefDefinition, and long long is
   // described as INTEGER.
   EXPECT_EQ("{sd{ test.node : { by_name : LIST[{sd{ map-entry : { key : STRING, value : "
             "StructRefDefinition, } }} ], children : LIST[StructRefDefinition], label : "
             "STRING, note : OPTIONAL<STRING>, weight : INTEGER, } }} ",
             node->ToString());
}

TEST(NativeTypeDefinition, AFieldOfTheOwnTypeIsAResolvedReference)
{
   auto direct = Build(&Direct::BuildTypeDefinition);
   auto self = As<StructRefDefinition>(FieldOf(direct, "self"));
   ASSERT_TRUE(self);
   EXPECT_EQ("test.direct", *self->GetName());
   // The reference resolves to the same pointer as the outer definition.
   EXPECT_EQ(direct, self->GetResolved());

   auto node = Build(&Node::BuildTypeDefinition);
   auto child = As<StructRefDefinition>(ElementOf(FieldOf(node, "children")));
   ASSERT_TRUE(child);
   EXPECT_EQ(node, child->GetResolved());
   auto entry = ElementOf(FieldOf(node, "by_name"));
   auto value = As<StructRefDefinition>(FieldOf(entry, "value"));
   ASSERT_TRUE(value);
   EXPECT_EQ(node, value->GetResolved());

   // The references do not own their target: the tree is released whole.
   std::weak_ptr<const DataDefinition> released = node;
   node.reset();
   child.reset();
   value.reset();
   entry.reset();
   EXPECT_TRUE(released.expired());
}

TEST(NativeTypeDefinition, MutuallyRecursiveTypesReferToTheOuterOne)
{
   auto even = Build(&Even::BuildTypeDefinition);
   auto odd = As<StructDefinition>(ElementOf(FieldOf(even, "next")));
   ASSERT_TRUE(odd);
   EXPECT_EQ("test.odd", *odd->GetName());
   auto back = As<StructRefDefinition>(FieldOf(odd, "next"));
   ASSERT_TRUE(back);
   EXPECT_EQ(even, back->GetResolved());
}

TEST(NativeTypeDefinition, ATypeUsedTwiceIsBuiltOnce)
{
   auto pair = Build(&Pair::BuildTypeDefinition);
   auto left = FieldOf(pair, "left");
   ASSERT_TRUE(As<StructDefinition>(left));
   EXPECT_EQ(left, FieldOf(pair, "right"));
   EXPECT_EQ(left, ElementOf(FieldOf(pair, "more")));
   // Separate runs build separate definitions.
   EXPECT_NE(left, FieldOf(Build(&Pair::BuildTypeDefinition), "left"));
}

TEST(NativeTypeDefinition, AMapIsAListOfMapEntries)
{
   auto byName = FieldOf(Build(&Node::BuildTypeDefinition), "by_name");
   ASSERT_EQ(LIST, byName->GetType());
   auto entry = As<StructDefinition>(ElementOf(byName));
   ASSERT_TRUE(entry);
   EXPECT_EQ("map-entry", *entry->GetName());
   // A map-entry has exactly two fields, key and value.
   EXPECT_EQ(2u, entry->GetFields()->size());
   EXPECT_EQ(STRING, FieldOf(entry, "key")->GetType());
}

TEST(NativeTypeDefinition, TheDataDefinitionStructureDescribesItself)
{
   // GetDefinitionBuilder supplies the definition function for the data_definition structure
   // itself.
   auto definition = Build(DataDefinitionAdapter::GetDefinitionBuilder());
   auto structure = As<StructDefinition>(definition);
   ASSERT_TRUE(structure);
   EXPECT_EQ(DataDefinitionAdapter::GetStructName(), *structure->GetName());
   // Four fields: type, name, element_definition and fields.
   EXPECT_EQ(4u, structure->GetFields()->size());
   EXPECT_EQ(STRING, FieldOf(definition, "type")->GetType());
   EXPECT_EQ("OPTIONAL<STRING>", FieldOf(definition, "name")->ToString());

   // The element of element_definition is a reference back to data_definition itself.
   auto element = As<StructRefDefinition>(ElementOf(FieldOf(definition, "element_definition")));
   ASSERT_TRUE(element);
   EXPECT_EQ(DataDefinitionAdapter::GetStructName(), *element->GetName());
   EXPECT_EQ(definition, element->GetResolved());

   // fields is an optional list of map-entry structures whose value refers back to
   // data_definition.
   auto fields = FieldOf(definition, "fields");
   ASSERT_EQ(OPTIONAL, fields->GetType());
   auto entries = ElementOf(fields);
   ASSERT_EQ(LIST, entries->GetType());
   auto entry = ElementOf(entries);
   EXPECT_EQ("map-entry", *As<StructDefinition>(entry)->GetName());
   EXPECT_EQ(STRING, FieldOf(entry, "key")->GetType());
   auto value = As<StructRefDefinition>(FieldOf(entry, "value"));
   ASSERT_TRUE(value);
   EXPECT_EQ(definition, value->GetResolved());
}

// A small conformance check of a value against a definition, enough to show
// that what the builder describes is what the converters produce.
void ExpectConforms(const DataValuePtr &value, const DataDefinitionPtr &definition,
                    const std::string &where)
{
   ASSERT_TRUE(value) << where;
   ASSERT_TRUE(definition) << where;
   // Walks the definition and the value together. The where string names the path for failure
   // output, for example "node.children[].label".
   switch (definition->GetType()) {
   case STRUCTURE_REF:
      // A reference is checked against the definition it resolves to.
      ExpectConforms(value, As<StructRefDefinition>(definition)->GetResolved(), where);
      return;
   case OPTIONAL: {
      auto optional = CastToOptionalValue(value);
      ASSERT_TRUE(optional) << where;
      // An unset optional conforms whatever its element definition is.
      if (optional->IsSet()) {
         ExpectConforms(optional->GetValue(), ElementOf(definition), where + "?");
      }
      return;
   }
   case LIST: {
      MessageList messages;
      auto list = CastToListValue(value, messages);
      ASSERT_TRUE(list) << where;
      for (const DataValuePtr &element : *list) {
         ExpectConforms(element, ElementOf(definition), where + "[]");
      }
      return;
   }
   case STRUCTURE: {
      auto structure = CastToStructValue(value);
      ASSERT_TRUE(structure) << where;
      // The value needs both the definition's name and exactly its number of fields, so an extra
      // field in the value fails as well.
      auto fields = *As<StructDefinition>(definition)->GetFields();
      EXPECT_EQ(*As<StructDefinition>(definition)->GetName(), structure->GetName()) << where;
      EXPECT_EQ(fields.size(), structure->GetFields().size()) << where;
      for (const auto &field : fields) {
         auto found = structure->GetFields().find(field.first);
         ASSERT_NE(structure->GetFields().end(), found) << where << "." << field.first;
         ExpectConforms(found->second, field.second, where + "." + field.first);
      }
      return;
   }
   default:
      // Any other kind is compared by type alone. The contents are not checked.
      EXPECT_EQ(definition->GetType(), value->GetType()) << where;
   }
}

TEST(NativeTypeDefinition, ASelfReferentialTypeRoundTrips)
{
   // The tree uses the list and the map at two levels each: a grandchild under the second child,
   // and a map entry nested in another.
   Node root;
   root.label = "root";
   root.children.resize(2);
   root.children[1].note = std::string("second");
   root.children[1].children.resize(1);
   root.byName["x"].weight = 3;
   root.byName["x"].byName["y"].label = "deeper";

   DataValuePtr value;
   MessageList messages;
   // The value is converted first, then checked against a separately built definition of the same
   // type.
   ASSERT_TRUE(Adapter::Adapt(root, &value, messages));
   auto definition = Build(&Node::BuildTypeDefinition);
   ExpectConforms(value, definition, "node");

   // The type's description, and the description of the description, both
   // conform to the data_definition structure's own definition.
   auto described = Build(DataDefinitionAdapter::GetDefinitionBuilder());
   DataValuePtr nodeDescription;
   // Adapt on a definition pointer gives its description as a value.
   ASSERT_TRUE(Adapter::Adapt(definition, &nodeDescription, messages));
   ExpectConforms(nodeDescription, described, "node description");
   DataValuePtr selfDescription;
   ASSERT_TRUE(Adapter::Adapt(described, &selfDescription, messages));
   // The description of data_definition has to conform to the definition it describes.
   ExpectConforms(selfDescription, described, "self description");
   EXPECT_TRUE(messages.empty());

   // The validators agree, references and all.
   EXPECT_TRUE(DataValidatorHelper::Validate<StrictMatch>(definition, value, messages));
   EXPECT_TRUE(DataValidatorHelper::Validate<StrictMatch>(described, nodeDescription, messages));
   EXPECT_TRUE(DataValidatorHelper::Validate<StrictMatch>(described, selfDescription, messages));
   EXPECT_TRUE(messages.empty()) << messages.front().defaultMessage;
}

} // namespace
} // namespace Data
} // namespace Cadu
