// The metamodel reader over documents in memory: what it builds, what it
// announces and in which order, and the messages it refuses bad members with.
#include <gtest/gtest.h>

#include <boost/optional/optional_io.hpp>

#include "MetamodelJson.h"
#include "metadata/MetadataMessages.h"
#include "sources/MetamodelReader.h"

namespace Cadu
{
// Failures print enumerations by name.
template <class Table> std::ostream &operator<<(std::ostream &out, const Enumeration<Table> &value)
{
   // Lets gtest show an enumeration by its name when a comparison fails. It is declared in
   // namespace Cadu so that argument-dependent lookup finds it.
   return out << Enumeration<Table>::ToString(value);
}
} // namespace Cadu

namespace
{

using namespace MetamodelJson;
using Cadu::BaseMessage;
using Cadu::Provider::Metadata::MakeMessage;
using Cadu::Provider::Metadata::Metamodel::JsonReaderCallbacks;
using Cadu::Provider::Metadata::Metamodel::MaxTypeNesting;
using Cadu::Provider::Metadata::Metamodel::ReadMetamodel;
namespace Model = Com::Korvel::Cadu::Metadata::Metamodel;
using Category = Model::TypeEnumerations::Category;
using BuiltinType = Model::TypeEnumerations::BuiltinType;
using GenericType = Model::GenericInstantiationEnumerations::GenericType;

// One read, with every callback written down as text in call order.
struct Read {
   // The text is read even when parsing fails, so the reader's own parse error reaches messages.
   // Each callback appends one event in call order. The component callback also keeps the record,
   // which the failure tests expect to stay null.
   explicit Read(const std::string &json)
   {
      rapidjson::Document document;
      document.Parse(json.c_str());
      JsonReaderCallbacks callbacks{
          [this](const std::shared_ptr<const Model::ComponentInfo> &info) {
             component = info;
             events.push_back("component " + info->name);
          },
          [this](const std::string &type) { events.push_back("resource " + type); },
          [this](const std::string &type, const std::string &structure) {
             events.push_back("model " + type + " " + structure);
          }};
      // ok holds ReadMetamodel's result, and messages keep everything it reports, including
      // warnings from reads that succeed.
      ok = ReadMetamodel(document, callbacks, messages);
   }

   bool ok = false;
   Cadu::Data::MessageList messages;
   std::vector<std::string> events;
   std::shared_ptr<const Model::ComponentInfo> component;
};

// Copies the list into a vector so that EXPECT_EQ can compare it and print it.
std::vector<BaseMessage> Messages(const Cadu::Data::MessageList &list)
{
   return std::vector<BaseMessage>(list.begin(), list.end());
}

// Missing, Invalid and InvalidEnum build the three refusals the reader reports; each carries the
// member name as its only argument.
BaseMessage Missing(const char *member)
{
   return MakeMessage("cadu.metadata.json.missing.field", member);
}
BaseMessage Invalid(const char *member)
{
   return MakeMessage("cadu.metadata.json.invalid.field", member);
}
BaseMessage InvalidEnum(const char *member)
{
   return MakeMessage("cadu.metadata.json.invalid.enum.value", member);
}

// Unlike the container tests' helper, the value is raw JSON, so callers can pass either a quoted
// text or a list.
std::string Resource(const std::string &value)
{
   return R"("Resource":{"value":)" + value + "}";
}

// Builds a type that is levels type objects deep: each loop pass wraps one more LIST around it.
// For example, Nested(1) is a plain string, and Nested(3) is a LIST of a LIST of a string.
std::string Nested(int levels)
{
   std::string type = Builtin();
   for (int level = 1; level < levels; ++level) {
      type = Generic("LIST", type);
   }
   return type;
}

// The one field's type of the one structure of package "p".
std::shared_ptr<const Model::Type> FieldType(const Read &read)
{
   // Calls at and dereferences the component, so it only suits reads that succeeded and hold
   // structure "s" in package "p".
   return read.component->packages.at("p")->structures.at("s")->fields.at(0)->type;
}

TEST(MetamodelReaderTest, AComponentIsReadWithEveryLevelAndAnnouncedLast)
{
   const std::string model =
       Structure("com.x.vm",
                 Field("id", Builtin("ID"), R"("Resource":{"value":"com.x.VM"},"ModelKey":{})") +
                     "," + Field("name"),
                 R"("Model":{})", Enumeration("power", Field("ON") + "," + Field("OFF")));
   const std::string service = Service(
       "com.x.vms",
       Operation("get", Field("vm", UserDefined("Structure", "com.x.vm")),
                 Map(Builtin(), UserDefined("structure", "com.x.vm")), Error("com.x.not_found")),
       "", Enumeration("mode"), Constant("limit", "PRIMITIVE", "STRING", R"("ten")"));
   // The package annotation names two resource types by a list, and com.x.vm is also a model of
   // one of them.
   Read read(Document(Package("p", service, model, "", Resource(R"(["com.x.VM","com.x.Host"])"))));

   ASSERT_TRUE(read.ok) << read.messages.size();
   // The package's resource list is announced first. Then com.x.VM is announced again from the
   // model's key field, followed by its model, so a repeated type is not dropped. The component
   // comes last, after everything under it has been read.
   EXPECT_EQ(read.events, (std::vector<std::string>{"resource com.x.VM", "resource com.x.Host",
                                                    "resource com.x.VM", "model com.x.VM com.x.vm",
                                                    "component c"}));
   ASSERT_TRUE(read.component);
   EXPECT_EQ(read.component->documentation, "doc of c");
   const auto &package = *read.component->packages.at("p");
   EXPECT_EQ(package.metadata.at("Resource")
                 ->elements.at("value")
                 ->list_value.value_or(std::vector<std::string>{}),
             (std::vector<std::string>{"com.x.VM", "com.x.Host"}));
   const auto &structure = *package.structures.at("com.x.vm");
   EXPECT_EQ(structure.type, Model::StructureInfoEnumerations::Type::STRUCTURE);
   ASSERT_EQ(structure.fields.size(), 2u);
   EXPECT_EQ(structure.fields[0]->type->builtin_type, BuiltinType(BuiltinType::ID));
   EXPECT_EQ(structure.enumerations.at("power")->values.size(), 2u);
   EXPECT_EQ(structure.enumerations.at("power")->values[1]->value, "OFF");

   const auto &operation = *package.services.at("com.x.vms")->operations.at("get");
   // The kind "Structure" is replaced by the canonical structure resource type, while the id keeps
   // the structure's own name.
   EXPECT_EQ(operation.params.at(0)->type->user_defined_type->resource_type,
             "com.korvel.cadu.structure");
   EXPECT_EQ(operation.params.at(0)->type->user_defined_type->resource_id, "com.x.vm");
   const auto &result = *operation.output->type->generic_instantiation;
   EXPECT_EQ(result.generic_type, GenericType(GenericType::MAP));
   EXPECT_EQ(result.map_key_type->builtin_type, BuiltinType(BuiltinType::STRING));
   // Only the exact words are replaced by the canonical resource types.
   EXPECT_EQ(result.map_value_type->user_defined_type->resource_type, "structure");
   EXPECT_EQ(operation.errors.at(0)->structure_id, "com.x.not_found");
   const auto &constant = *package.services.at("com.x.vms")->constants.at("limit");
   // The constant's text value is stored without its JSON quotes.
   EXPECT_EQ(constant.value->primitive_value->string_value, std::string("ten"));
   EXPECT_TRUE(package.services.at("com.x.vms")->enumerations.count("mode"));
}

TEST(MetamodelReaderTest, EnumeratedTextsAreMatchedInUpperCaseWithTheirSecondNames)
{
   // Category and type texts are upper-cased before matching, and some have a second name:
   // "primitive" reads as BUILTIN and "exception" as ANY_ERROR. A user-defined type has no builtin
   // type.
   struct Case {
      std::string type;
      Category category;
      boost::optional<BuiltinType> builtin;
   } cases[] = {
       {R"({"category":"primitive","primitive_type":"exception"})", Category::BUILTIN,
        BuiltinType(BuiltinType::ANY_ERROR)},
       {R"({"category":"Builtin","primitive_type":"Date_Time"})", Category::BUILTIN,
        BuiltinType(BuiltinType::DATE_TIME)},
       {UserDefined("Enumeration", "e"), Category::USER_DEFINED, boost::none},
   };
   for (const Case &test : cases) {
      Read read(Document(Package("p", "", Structure("s", Field("f", test.type)))));
      ASSERT_TRUE(read.ok) << test.type;
      auto type = FieldType(read);
      EXPECT_EQ(type->category, test.category) << test.type;
      EXPECT_EQ(type->builtin_type, test.builtin) << test.type;
   }
   Read user(
       Document(Package("p", "", Structure("s", Field("f", UserDefined("Enumeration", "e"))))));
   // The kind "Enumeration" becomes the canonical enumeration resource type.
   EXPECT_EQ(FieldType(user)->user_defined_type->resource_type, "com.korvel.cadu.enumeration");
}

TEST(MetamodelReaderTest, TypesNestToTheLimitAndNoDeeper)
{
   // Lower-case "list" and "long" are accepted inside nested types too. The type is three levels
   // deep: a LIST of an OPTIONAL of a MAP from LONG to STRING.
   Read nested(Document(Package(
       "p", "",
       Structure("s", Field("f", Generic("list",
                                         Generic("OPTIONAL", Map(Builtin("long"), Builtin()))))))));
   ASSERT_TRUE(nested.ok);
   // The outer LIST's element is the OPTIONAL, and the OPTIONAL's element is the MAP.
   auto optional = FieldType(nested)->generic_instantiation->element_type;
   EXPECT_EQ(optional->generic_instantiation->generic_type, GenericType(GenericType::OPTIONAL));
   auto map = optional->generic_instantiation->element_type->generic_instantiation;
   EXPECT_EQ(map->map_key_type->builtin_type, BuiltinType(BuiltinType::LONG));

   // Nested(MaxTypeNesting) holds exactly MaxTypeNesting type objects and is read. One more level
   // fails the read, and the failure is reported on the element_type member.
   Read deepest(Document(Package("p", "", Structure("s", Field("f", Nested(MaxTypeNesting))))));
   EXPECT_TRUE(deepest.ok);
   Read tooDeep(Document(Package("p", "", Structure("s", Field("f", Nested(MaxTypeNesting + 1))))));
   EXPECT_FALSE(tooDeep.ok);
   EXPECT_EQ(Messages(tooDeep.messages), std::vector<BaseMessage>{Invalid("element_type")});
}

TEST(MetamodelReaderTest, BadMembersFailTheReadWithTheirMessage)
{
   // Each case must fail with exactly these messages and leave no component. Only the refused
   // member's message appears, plus any warnings gathered before it.
   struct Case {
      const char *name;
      std::string json;
      std::vector<BaseMessage> messages;
   } cases[] = {
       {"no metamodel", R"({"cli":{}})", {Missing("metamodel")}},
       {"metamodel not an object", R"({"metamodel":[]})", {Invalid("metamodel")}},
       {"root not an object", R"([1])", {Invalid("metamodel")}},
       {"no component", R"({"metamodel":{}})", {Missing("component")}},
       {"no packages",
        R"({"metamodel":{"component":{)" + Named("c") + "}}}",
        {Missing("packages")}},
       {"name not a text", Document(R"({"name":1})"), {Invalid("name")}},
       {"package not an object", Document("1"), {Invalid("packages")}},
       {"no documentation", Document(R"({"name":"p","metadata":{}})"), {Missing("documentation")}},
       {"structure kind unknown",
        Document(Package("p", "", Structure("s", "", "", "", "", "record"))),
        {InvalidEnum("type")}},
       {"category _UNKNOWN",
        Document(Package("p", "", Structure("s", Field("f", R"({"category":"_UNKNOWN"})")))),
        {InvalidEnum("category")}},
       {"constant of EXCEPTION",
        Document(
            Package("p", Service("v", "", "", "", Constant("k", "PRIMITIVE", "EXCEPTION", "1")))),
        {InvalidEnum("type")}},
       {"constant without value",
        Document(Package(
            "p",
            Service(
                "v", "", "", "",
                R"({"name":"k","documentation":"","type":{"category":"PRIMITIVE","type":"LONG"}})"))),
        {Missing("value")}},
       {"generic without element",
        Document(Package(
            "p", "", Structure("s", Field("f", R"({"category":"GENERIC","generic_type":"SET"})")))),
        {Missing("element_type")}},
       {"map value not an object",
        Document(Package(
            "p", "",
            Structure("s",
                      Field("f", R"({"category":"GENERIC","generic_type":"MAP","map_key_type":)" +
                                     Builtin() + R"(,"map_value_type":"x"})")))),
        {Invalid("map_value_type")}},
       {"no result",
        Document(Package(
            "p",
            Service("v",
                    R"({"name":"o","documentation":"","metadata":{},"params":[],"errors":[]})"))),
        {Missing("result")}},
       {"metadata not an object",
        Document(R"({"name":"p","documentation":"","metadata":[]})"),
        {Invalid("metadata")}},
       {"annotation not an object",
        Document(Package("p", "", "", "", R"("a":"b")")),
        {Invalid("metadata")}},
       {"element value a number",
        Document(Package("p", "", "", "", R"("a":{"b":1})")),
        {Invalid("ElementValue")}},
       {"element list with a number",
        Document(Package("p", "", "", "", R"("a":{"b":["x",2]})")),
        {Invalid("ElementValue")}},
       {"accepted constant before a failure",
        Document(Package(
            "p", Service("v", R"({"name":1})", "", "", Constant("k", "PRIMITIVE", "STRING", "1")))),
        {Invalid("value"), Invalid("name")}},
       {"not parsed",
        "  ",
        {{"cadu.metadata.metamodel.parse.error",
          "Metamodel source file parse error : 1 at 2",
          {"1", "2"}}}},
   };
   // A root that is not an object is reported against "metamodel". A constant of EXCEPTION is
   // refused, although "exception" is accepted as a field type. In the case with an accepted
   // constant, the constant is read before the operations, so its warning comes ahead of the
   // operation's refused name. Text made only of whitespace fails the JSON parse, and the
   // parse-error message carries two arguments.
   for (const Case &test : cases) {
      Read read(test.json);
      EXPECT_FALSE(read.ok) << test.name;
      EXPECT_EQ(Messages(read.messages), test.messages) << test.name;
      EXPECT_FALSE(read.component) << test.name;
   }
}

TEST(MetamodelReaderTest, ConstantsKeepOnlyTheValuesTheyCanHold)
{
   using ConstantCategory = Model::ConstantValueEnumerations::Category;
   // Each constant is read inside service "v". A value that does not fit its type is either
   // dropped or kept without text, and in every case the read still succeeds.
   struct Case {
      const char *name;
      std::string constant;
      bool hasValue;
      std::vector<std::string> strings; // the texts held, primitive or listed
      std::vector<BaseMessage> messages;
   } cases[] = {
       {"string", Constant("k", "primitive", "string", R"("a")"), true, {"a"}, {}},
       {"string of a number",
        Constant("k", "PRIMITIVE", "STRING", "1"),
        true,
        {},
        {Invalid("value")}},
       {"long of a text", Constant("k", "PRIMITIVE", "LONG", R"("a")"), true, {}, {}},
       {"list of strings", Constant("k", "LIST", "STRING", R"(["a","b"])"), true, {"a", "b"}, {}},
       {"empty list of longs", Constant("k", "LIST", "LONG", "[]"), true, {}, {}},
       {"list of longs", Constant("k", "LIST", "LONG", "[1]"), false, {}, {}},
       {"list not an array",
        Constant("k", "LIST", "STRING", R"("a")"),
        false,
        {},
        {Invalid("value")}},
       {"list with a number",
        Constant("k", "LIST", "STRING", R"(["a",1])"),
        false,
        {},
        {Invalid("value")}},
   };
   // A number in a STRING constant keeps a value with no text and warns about "value", while a
   // text in a LONG constant keeps a value silently. A LONG list holding [1] loses its value
   // without any message, but an empty one keeps an empty list. A STRING list that is not an
   // array, or that holds a number, loses its value with a warning.
   for (const Case &test : cases) {
      Read read(Document(Package("p", Service("v", "", "", "", test.constant))));
      ASSERT_TRUE(read.ok) << test.name;
      // The messages of a successful read are the caller's to drop.
      EXPECT_EQ(Messages(read.messages), test.messages) << test.name;
      const auto &constant = *read.component->packages.at("p")->services.at("v")->constants.at("k");
      // Whether a value was kept is checked first; cases without one have nothing more to compare.
      ASSERT_EQ(bool(constant.value), test.hasValue) << test.name;
      if (!constant.value) {
         continue;
      }
      std::vector<std::string> strings;
      // A list constant's type is a generic whose element is builtin, while a primitive constant's
      // type is builtin itself. Texts come from the list items or from the primitive part, so a
      // value without a primitive part adds nothing.
      if (constant.value->category.value == ConstantCategory::LIST) {
         EXPECT_EQ(constant.type->generic_instantiation->element_type->category,
                   Category(Category::BUILTIN));
         for (const auto &value : *constant.value->list_value) {
            strings.push_back(*value->string_value);
         }
      } else if (constant.value->primitive_value) {
         EXPECT_EQ(constant.type->category, Category(Category::BUILTIN));
         strings.push_back(*constant.value->primitive_value->string_value);
      }
      EXPECT_EQ(strings, test.strings) << test.name;
   }
}

TEST(MetamodelReaderTest, DuplicateNamesKeepTheFirstElementAndTheLastAnnotation)
{
   // The second package "p" is dropped whole, so its service "second" is never kept. Package q's
   // annotation "a" appears twice in the same JSON object.
   Read read(Document(Package("p", Service("first")) + "," + Package("p", Service("second")) + "," +
                      Package("q", "", "", "", R"("a":{"v":"1","v":"2"},"a":{"w":"3"})")));
   ASSERT_TRUE(read.ok);
   EXPECT_EQ(read.component->packages.size(), 2u);
   EXPECT_TRUE(read.component->packages.at("p")->services.count("first"));
   const auto &annotation = *read.component->packages.at("q")->metadata.at("a");
   EXPECT_EQ(annotation.elements.size(), 1u);
   // Only the last "a" survives, and its elements replace the first one's rather than merging with
   // them, so "v" is gone.
   EXPECT_EQ(annotation.elements.at("w")->string_value, std::string("3"));
}

TEST(MetamodelReaderTest, ModelFieldsAreWalkedUntilOneNamesItsResourceByAList)
{
   const std::string key = R"("ModelKey":{})";
   struct Case {
      const char *name;
      std::string fields;
      std::string metadata;
      std::vector<std::string> models;
   } cases[] = {
       {"text then list then text",
        Field("a", Builtin(), Resource(R"("A")") + "," + key) + "," +
            Field("b", Builtin(), Resource(R"(["B"])") + "," + key) + "," +
            Field("c", Builtin(), Resource(R"("C")") + "," + key),
        R"("Model":{})",
        {"model A s"}},
       {"passed over without a key or a value",
        Field("a", Builtin(), Resource(R"("A")")) + "," +
            Field("b", Builtin(), R"("Resource":{},)" + key) + "," +
            Field("c", Builtin(), Resource(R"("C")") + "," + key),
        R"("Model":{})",
        {"model C s"}},
       {"not a model", Field("a", Builtin(), Resource(R"("A")") + "," + key), "", {}},
   };
   for (const Case &test : cases) {
      Read read(Document(Package("p", "", Structure("s", test.fields, test.metadata))));
      ASSERT_TRUE(read.ok) << test.name;
      std::vector<std::string> models;
      for (const std::string &event : read.events) {
         // An rfind from position 0 is a prefix test; it keeps model events and drops the resource
         // and component ones.
         if (event.rfind("model ", 0) == 0) {
            models.push_back(event);
         }
      }
      EXPECT_EQ(models, test.models) << test.name;
   }
}

} // namespace
