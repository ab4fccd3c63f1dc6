// The authentication, command-line and metamodel metadata types: every type's
// definition, conversions and validation, the recursive type description, and
// the union cases and enumerations they carry.
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "data/DataValidator.h"
#include "metadata/Authentication.h"
#include "metadata/Cli.h"
#include "metadata/Metamodel.h"

namespace
{

using namespace Cadu::Data;
namespace Auth = Com::Korvel::Cadu::Metadata::Authentication;
namespace Cli = Com::Korvel::Cadu::Metadata::Cli;
namespace Meta = Com::Korvel::Cadu::Metadata::Metamodel;

// Builds a mutable record, lets fill set its members, and returns it as shared const, the form
// nested records take. The samples below are initialised in file order, so each may use only
// samples defined above it.
template <class T> std::shared_ptr<const T> Make(std::function<void(T &)> fill)
{
   auto record = std::make_shared<T>();
   fill(*record);
   return record;
}

// Builds the whole definition tree from T's definition function. Build messages are dropped.
template <class T> DataDefinitionPtr Definition()
{
   DataDefinitionPtr definition;
   MessageList messages;
   BuildNativeTypeDefinition(&T::GetDefinition, &definition, messages);
   return definition;
}

// Converts a native record to its data value. When the adapter refuses, the current test fails
// with the first message, and whatever value the adapter left is still returned.
template <class T> DataValuePtr ToValue(const T &record)
{
   DataValuePtr value;
   MessageList messages;
   EXPECT_TRUE(NativeToValueAdapter::Adapt(record, &value, messages))
       << (messages.empty() ? "" : messages.front().defaultMessage);
   return value;
}

// The first message of a strict validation, empty when the value is valid.
template <class T> std::string Check(const T &record)
{
   // The validation result itself is ignored. Only the messages decide the answer, and only the
   // first id is kept so tests can compare stable ids such as isSet below.
   MessageList messages;
   DataValidatorHelper::Validate<StrictMatch>(Definition<T>(), ToValue(record), messages);
   return messages.empty() ? "" : messages.front().id;
}

// Samples: every union case and optional set somewhere, maps with several keys.

std::shared_ptr<const Auth::AuthenticationInfo> Scheme(const std::string &scheme, bool session)
{
   // session_manager is set only for session-aware schemes. Its union case accepts SESSION_AWARE
   // alone, so a sessionless sample is valid only with it unset.
   return Make<Auth::AuthenticationInfo>([&](auto &info) {
      info.scheme = scheme;
      info.scheme_type = session ? Auth::AuthenticationInfoEnumerations::SchemeType::SESSION_AWARE
                                 : Auth::AuthenticationInfoEnumerations::SchemeType::SESSIONLESS;
      if (session) {
         info.session_manager = "com.korvel.session";
      }
   });
}
// One scheme of each type, so both branches of the session_manager union case are written inside
// one list.
auto authOperation = Make<Auth::OperationInfo>([](auto &info) {
   info.schemes = {Scheme("basic", false), Scheme("saml", true)};
});
auto authService = Make<Auth::ServiceInfo>([](auto &info) {
   info.schemes = {Scheme("basic", false)};
   // The "list" entry is an operation with every member left default, which gives an empty schemes
   // list next to a filled one.
   info.operations = {{"get", authOperation}, {"list", Make<Auth::OperationInfo>([](auto &) {})}};
});
auto authPackage = Make<Auth::PackageInfo>([](auto &info) {
   info.schemes = {Scheme("token", true)};
   info.services = {{"com.korvel.pevo.service", authService}};
});
auto authComponent = Make<Auth::ComponentInfo>([](auto &info) {
   // One package record under two keys. The map holds two entries that share a pointer.
   info.packages = {{"com.korvel.pevo", authPackage}, {"com.korvel.cadu", authPackage}};
});
auto authData = Make<Auth::ComponentData>([](auto &data) {
   data.info = authComponent;
   data.fingerprint = "1a2b3c4d";
});

// path and name are both plain strings here.
auto commandIdentity = Make<Cli::CommandSvc::Identity>([](auto &identity) {
   identity.path = "com.korvel.pevo.service";
   identity.name = "start";
});
auto outputField = Make<Cli::CommandSvc::OutputFieldInfo>([](auto &field) {
   field.field_name = "state";
   field.display_name = "State";
});
auto output = Make<Cli::CommandSvc::OutputInfo>([](auto &info) {
   info.structure_id = "com.korvel.pevo.service.info";
   // The same field record twice. Lists keep duplicates and compare element by element.
   info.output_fields = {outputField, outputField};
});
auto option = Make<Cli::CommandSvc::OptionInfo>([](auto &info) {
   info.long_option = "name";
   // short_option is optional, hence the explicit std::string. The definition test expects its
   // field to be OPTIONAL.
   info.short_option = std::string("n");
   info.field_name = "name";
   info.description = "The service";
   info.type = "string";
   // generic is an enumeration whose definition is a plain string, not an is-one-of set.
   info.generic = Cli::CommandSvc::OptionInfoEnumerations::GenericType::OPTIONAL_LIST;
});
auto command = Make<Cli::CommandSvc::Info>([](auto &info) {
   info.identity = commandIdentity;
   info.description = "Starts a service";
   info.service_id = "com.korvel.pevo.service";
   info.operation_id = "start";
   // A fully set option next to one left entirely at defaults.
   info.options = {option, Make<Cli::CommandSvc::OptionInfo>([](auto &) {})};
   info.formatter = Cli::CommandSvc::InfoEnumerations::FormatterType::TABLE;
   // formatter is set here. The "without formatter" case in the list below leaves it default.
   info.output_field_list = {output};
});
auto namespaceIdentity = Make<Cli::Namespace_Svc::Identity>([](auto &identity) {
   identity.path = "com.korvel";
   identity.name = "pevo";
});
auto namespaceInfo = Make<Cli::Namespace_Svc::Info>([](auto &info) {
   info.identity = namespaceIdentity;
   info.description = "Pevo";
   // children holds the namespace's own identity. It is a list of identity records, not a nesting
   // of Info.
   info.children = {namespaceIdentity};
});

using Category = Meta::TypeEnumerations::Category;
using GenericType = Meta::GenericInstantiationEnumerations::GenericType;

// Category BUILTIN requires builtin_type, its union case, to be set and every other case to be
// unset. The raw enum value is wrapped in the enumeration type.
std::shared_ptr<const Meta::Type> Builtin(Meta::TypeEnumerations::BuiltinType::Value builtin)
{
   return Make<Meta::Type>([&](auto &type) {
      type.category = Category::BUILTIN;
      type.builtin_type = Meta::TypeEnumerations::BuiltinType(builtin);
   });
}
// USER_DEFINED sets only user_defined_type. Its resource_type is one of the two strings the
// is-one-of set allows.
auto userType = Make<Meta::Type>([](auto &type) {
   type.category = Category::USER_DEFINED;
   type.user_defined_type =
       std::shared_ptr<const Meta::UserDefinedType>(Make<Meta::UserDefinedType>([](auto &user) {
          user.resource_type = "com.korvel.cadu.structure";
          user.resource_id = "com.korvel.pevo.service.info";
       }));
});
// GENERIC sets only generic_instantiation, filled by the caller. The instantiation's own cases
// then depend on its generic_type.
std::shared_ptr<const Meta::Type> Generic(std::function<void(Meta::GenericInstantiation &)> fill)
{
   return Make<Meta::Type>([&](auto &type) {
      type.category = Category::GENERIC;
      type.generic_instantiation =
          std::shared_ptr<const Meta::GenericInstantiation>(Make<Meta::GenericInstantiation>(fill));
   });
}
// A map from strings to lists of user-defined structures.
auto mapType = Generic([](auto &generic) {
   // MAP must carry map_key_type and map_value_type and must leave element_type unset. The
   // union-case test below fails a map that breaks either rule.
   generic.generic_type = GenericType::MAP;
   generic.map_key_type = Builtin(Meta::TypeEnumerations::BuiltinType::STRING);
   // The nested LIST carries element_type only, which makes the map value type two levels of Type
   // below the root.
   generic.map_value_type = Generic([](auto &list) {
      list.generic_type = GenericType::LIST;
      list.element_type = userType;
   });
});

// Sets exactly the value member that matches type. The default branch covers STRING, the remaining
// member of the four-value table. Each sample therefore satisfies every union case of
// PrimitiveValue.
std::shared_ptr<const Meta::PrimitiveValue>
Primitive(Meta::PrimitiveValueEnumerations::Type::Value type)
{
   return Make<Meta::PrimitiveValue>([&](auto &value) {
      value.type = type;
      switch (type) {
      case Meta::PrimitiveValueEnumerations::Type::BOOLEAN:
         value.boolean_value = true;
         break;
      case Meta::PrimitiveValueEnumerations::Type::DOUBLE:
         value.double_value = 2.5;
         break;
      case Meta::PrimitiveValueEnumerations::Type::LONG:
         value.long_value = -7;
         break;
      default:
         value.string_value = std::string("text");
         break;
      }
   });
}
// Category PRIMITIVE requires primitive_value to be set and list_value to be unset.
auto primitiveConstant = Make<Meta::ConstantValue>([](auto &value) {
   value.category = Meta::ConstantValueEnumerations::Category::PRIMITIVE;
   value.primitive_value = std::shared_ptr<const Meta::PrimitiveValue>(
       Primitive(Meta::PrimitiveValueEnumerations::Type::DOUBLE));
});
// Category LIST requires list_value. Three primitives of different types go through one list.
auto listConstant = Make<Meta::ConstantValue>([](auto &value) {
   value.category = Meta::ConstantValueEnumerations::Category::LIST;
   value.list_value =
       RecordList<Meta::PrimitiveValue>{Primitive(Meta::PrimitiveValueEnumerations::Type::BOOLEAN),
                                        Primitive(Meta::PrimitiveValueEnumerations::Type::LONG),
                                        Primitive(Meta::PrimitiveValueEnumerations::Type::STRING)};
});

using ElementType = Meta::ElementValueEnumerations::Type;
// Sets only the member matching type. The default branch covers STRUCTURE_REFERENCE_LIST, the
// fifth value of the table.
std::shared_ptr<const Meta::ElementValue> Element(ElementType::Value type)
{
   return Make<Meta::ElementValue>([&](auto &element) {
      element.type = type;
      switch (type) {
      case ElementType::LONG:
         // 1LL << 40 is 1099511627776. This is above the 32-bit range, so the round trip checks
         // that the value stays a full long long.
         element.long_value = 1LL << 40;
         break;
      case ElementType::STRING:
         element.string_value = std::string("value");
         break;
      case ElementType::STRING_LIST:
         element.list_value = std::vector<std::string>{"a", "b"};
         break;
      case ElementType::STRUCTURE_REFERENCE:
         element.structure_id = std::string("s");
         break;
      default:
         element.structure_ids = std::vector<std::string>{"s", "t"};
         break;
      }
   });
}
// One entry per element type, so a single map covers all five union-case branches.
auto elements = Make<Meta::ElementMap>([](auto &map) {
   map.elements = {{"min", Element(ElementType::LONG)},
                   {"unit", Element(ElementType::STRING)},
                   {"tags", Element(ElementType::STRING_LIST)},
                   {"ref", Element(ElementType::STRUCTURE_REFERENCE)},
                   {"refs", Element(ElementType::STRUCTURE_REFERENCE_LIST)}};
});
// The same element map under two keys. It is returned by value, so each caller gets its own map
// over shared element pointers.
Meta::MetadataMap Annotated()
{
   return {{"Range", elements}, {"Unit", elements}};
}

// A DOUBLE builtin paired with the DOUBLE primitive. documentation is set here and left empty in
// listConstantInfo.
auto constant = Make<Meta::ConstantInfo>([](auto &info) {
   info.type = Builtin(Meta::TypeEnumerations::BuiltinType::DOUBLE);
   info.value = primitiveConstant;
   info.documentation = "A ratio.";
});
auto listConstantInfo = Make<Meta::ConstantInfo>([](auto &info) {
   // A list of LONG values typed as a GENERIC LIST. Its constant value is the three-primitive list
   // above.
   info.type = Generic([](auto &generic) {
      generic.generic_type = GenericType::LIST;
      generic.element_type = Builtin(Meta::TypeEnumerations::BuiltinType::LONG);
   });
   info.value = listConstant;
});
// Typed by mapType, so the field's definition pulls in the recursive Type description.
auto field = Make<Meta::FieldInfo>([](auto &info) {
   info.name = "limits";
   info.type = mapType;
   info.metadata = Annotated();
   info.documentation = "Limits by name.";
});
// Two enumeration values below share this one record.
auto enumValue = Make<Meta::EnumerationValueInfo>([](auto &info) {
   info.value = "RUNNING";
   info.metadata = Annotated();
});
auto enumeration = Make<Meta::EnumerationInfo>([](auto &info) {
   info.name = "State";
   info.values = {enumValue, enumValue};
   info.metadata = Annotated();
   info.documentation = "States.";
});
auto structure = Make<Meta::StructureInfo>([](auto &info) {
   info.name = "Info";
   // Type ERROR, one of the two StructureInfo types.
   info.type = Meta::StructureInfoEnumerations::Type::ERROR;
   info.enumerations = {{"state", enumeration}};
   info.constants = {{"RATIO", constant}, {"PRIMES", listConstantInfo}};
   // The same field twice, so the list's element-by-element comparison sees repeated pointers.
   info.fields = {field, field};
   info.metadata = Annotated();
});
auto errorInfo = Make<Meta::ErrorInfo>([](auto &info) {
   info.structure_id = "com.korvel.cadu.std.errors.not_found";
   info.documentation = "No such service.";
});
auto result = Make<Meta::OperationResultInfo>([](auto &info) {
   info.type = userType;
   info.metadata = Annotated();
});
// params reuses field, so the operation repeats the recursive type through its parameters as well
// as its result.
auto operation = Make<Meta::OperationInfo>([](auto &info) {
   info.name = "get";
   info.params = {field};
   info.output = result;
   info.errors = {errorInfo};
   info.metadata = Annotated();
});
// A service that repeats structure, enumeration and constant under its own maps.
auto service = Make<Meta::ServiceInfo>([](auto &info) {
   info.name = "Service";
   info.operations = {{"get", operation}};
   info.structures = {{"info", structure}};
   info.enumerations = {{"state", enumeration}};
   info.constants = {{"RATIO", constant}};
   info.metadata = Annotated();
});
auto package = Make<Meta::PackageInfo>([](auto &info) {
   info.name = "pevo";
   info.structures = {{"info", structure}};
   info.enumerations = {{"state", enumeration}};
   info.services = {{"service", service}};
});
// Required records are set all the way down. Leaving info empty is the failing case tested further
// below.
auto component = Make<Meta::ComponentInfo>([](auto &info) {
   info.name = "pevo";
   info.packages = {{"com.korvel.pevo", package}};
   info.metadata = Annotated();
});
auto componentData = Make<Meta::ComponentData>([](auto &data) {
   data.info = component;
   data.fingerprint = "ffff";
});

// name labels every assertion that check makes.
struct TypeCase {
   std::string name;
   std::function<void(const std::string &)> check;
};

// Definition built under the expected name, value valid against it, and the
// value read back into an equal record.
template <class T> TypeCase Case(const std::string &name, std::shared_ptr<const T> sample)
{
   // The sample is captured by shared pointer, so the record outlives the factory call. The steps
   // run in order: the definition must be a structure with the canonical name, conversion must
   // give a structure value of that name, strict validation must pass, and the read must give back
   // an equal record.
   return {name, [sample](const std::string &label) {
              auto definition = std::dynamic_pointer_cast<const StructDefinition>(Definition<T>());
              ASSERT_TRUE(definition) << label;
              EXPECT_EQ(T::GetCanonicalName(), definition->GetName().value_or("")) << label;
              DataValuePtr value = ToValue(*sample);
              ASSERT_TRUE(CastToStructValue(value)) << label;
              EXPECT_EQ(T::GetCanonicalName(), CastToStructValue(value)->GetName()) << label;
              MessageList messages;
              EXPECT_TRUE(DataValidatorHelper::Validate<StrictMatch>(definition, value, messages))
                  << label << ": " << (messages.empty() ? "" : messages.front().defaultMessage);
              T back;
              EXPECT_TRUE(ValueToNativeAdapter::Adapt<T>(value, &T::FromValue, &back, messages))
                  << label;
              // Record equality follows pointers, so a read-back record built entirely from new
              // nested objects still compares equal.
              EXPECT_TRUE(back == *sample) << label;
              // A written field that the read side does not declare would come back here as an
              // unknown field.
              EXPECT_FALSE(back.unknownFields) << label;
           }};
}

TEST(MetadataTypesTest, EveryTypeDefinesConvertsAndValidatesItsSample)
{
   // Each union case appears from both sides somewhere in the list, for example sessionless and
   // session-aware schemes, and options or commands left at defaults.
   const std::vector<TypeCase> cases = {
       Case("authentication_info sessionless", Scheme("basic", false)),
       Case("authentication_info session aware", Scheme("saml", true)),
       Case("authentication operation_info", authOperation),
       Case("authentication service_info", authService),
       Case("authentication package_info", authPackage),
       Case("authentication component_info", authComponent),
       Case("authentication component_data", authData),
       Case("command identity", commandIdentity),
       Case("command output_field_info", outputField),
       Case("command output_info", output),
       Case("command option_info", option),
       Case("command option_info defaults", Make<Cli::CommandSvc::OptionInfo>([](auto &) {})),
       Case("command info", command),
       Case("command info without formatter",
            Make<Cli::CommandSvc::Info>([](auto &info) { info.identity = commandIdentity; })),
       Case("namespace identity", namespaceIdentity),
       Case("namespace info", namespaceInfo),
       Case("builtin type", Builtin(Meta::TypeEnumerations::BuiltinType::ANY_ERROR)),
       Case("user defined type", userType),
       Case("generic map type", mapType),
       Case("user_defined_type", userType->user_defined_type),
       Case("generic_instantiation", mapType->generic_instantiation),
       Case("primitive boolean", Primitive(Meta::PrimitiveValueEnumerations::Type::BOOLEAN)),
       Case("primitive double", Primitive(Meta::PrimitiveValueEnumerations::Type::DOUBLE)),
       Case("primitive long", Primitive(Meta::PrimitiveValueEnumerations::Type::LONG)),
       Case("primitive string", Primitive(Meta::PrimitiveValueEnumerations::Type::STRING)),
       Case("constant_value primitive", primitiveConstant),
       Case("constant_value list", listConstant),
       Case("element_value long", Element(ElementType::LONG)),
       Case("element_value string list", Element(ElementType::STRING_LIST)),
       Case("element_value reference list", Element(ElementType::STRUCTURE_REFERENCE_LIST)),
       Case("element_map", elements),
       Case("constant_info", constant),
       Case("field_info", field),
       Case("enumeration_value_info", enumValue),
       Case("enumeration_info", enumeration),
       Case("structure_info", structure),
       Case("error_info", errorInfo),
       Case("operation_result_info", result),
       Case("operation_info", operation),
       Case("service_info", service),
       Case("package_info", package),
       Case("component_info", component),
       Case("component_data", componentData),
   };
   // Each check runs with its own label, so a failure names the sample.
   for (const TypeCase &c : cases) {
      c.check(c.name);
   }
}

TEST(MetadataTypesTest, EqualityLooksThroughPointersIntoNestedRecords)
{
   // Copy constructors are shallow, so each copy below shares its remaining pointers with the
   // original. Only the path down to the "tags" element is copied.
   auto changed = Make<Meta::ComponentData>([](auto &data) {
      auto info = std::make_shared<Meta::ComponentInfo>(*component);
      auto deep = std::make_shared<Meta::ElementMap>(*elements);
      auto element = std::make_shared<Meta::ElementValue>(*deep->elements.at("tags"));
      // Appending "c" to the copied element leaves the shared original untouched. The difference
      // sits below info, metadata["Range"], elements["tags"] and list_value.
      element->list_value->push_back("c");
      deep->elements["tags"] = element;
      info->metadata["Range"] = deep;
      data.info = info;
      data.fingerprint = "ffff";
   });
   // Unequal only because equality looks through every pointer on that path down to the list.
   EXPECT_FALSE(*changed == *componentData);
   auto copy = std::make_shared<Meta::ComponentData>(*componentData);
   // New info pointer, same content. Equality does not require the pointers to be the same.
   copy->info = std::make_shared<Meta::ComponentInfo>(*component);
   EXPECT_TRUE(*copy == *componentData);
   Meta::ComponentData empty;
   // The empty record's info is null and the sample's is not, so the shared_ptr comparison fails
   // at the first field.
   EXPECT_FALSE(empty == *componentData);
}

} // namespace

namespace
{

// Null when the definition is not a structure.
std::shared_ptr<const StructDefinition> AsStruct(const DataDefinitionPtr &definition)
{
   return std::dynamic_pointer_cast<const StructDefinition>(definition);
}

// What a definition tree holds, each shared node counted once: the structure
// definitions and references by name.
struct TreeCount {
   std::multiset<std::string> structures;
   std::vector<std::shared_ptr<const StructRefDefinition>> references;
};

// Walks the tree iteratively with an explicit stack. seen is keyed by node address, so shared
// subtrees are counted once. References are recorded but never followed, so a reference back to
// the root does not loop. Maps are reached through the list branch, because a map is defined as a
// list of map-entry structures.
TreeCount Count(const DataDefinitionPtr &root)
{
   TreeCount count;
   std::set<const DataDefinition *> seen;
   std::vector<DataDefinitionPtr> pending{root};
   while (!pending.empty()) {
      DataDefinitionPtr node = pending.back();
      pending.pop_back();
      // Skips null children and nodes whose address is already in seen.
      if (!node || !seen.insert(node.get()).second) {
         continue;
      }
      if (auto structure = AsStruct(node)) {
         count.structures.insert(structure->GetName().value_or(""));
         for (const auto &field : *structure->GetFields()) {
            pending.push_back(field.second);
         }
      } else if (auto reference = std::dynamic_pointer_cast<const StructRefDefinition>(node)) {
         // Recorded but not followed. GetResolved points back into the tree being walked.
         count.references.push_back(reference);
      } else if (auto list = std::dynamic_pointer_cast<const ListDefinition>(node)) {
         pending.push_back(list->GetElement());
      } else if (auto optional = std::dynamic_pointer_cast<const OptionalDefinition>(node)) {
         pending.push_back(optional->GetElement());
      } else if (auto unionCase = std::dynamic_pointer_cast<const UnionCaseDefinition>(node)) {
         pending.push_back(unionCase->GetElement());
      }
   }
   return count;
}

const std::string typeName = "com.korvel.cadu.metadata.metamodel.type";

TEST(MetamodelDefinitionTest, TheTypeDescriptionRefersBackToItsRootThreeTimes)
{
   auto root = AsStruct(Definition<Meta::Type>());
   ASSERT_TRUE(root);
   // generic_instantiation is a union case keyed by the category field.
   auto generic = std::dynamic_pointer_cast<const UnionCaseDefinition>(
       root->GetFields()->at("generic_instantiation"));
   ASSERT_TRUE(generic);
   EXPECT_EQ("category", generic->GetTagFieldName());
   auto instantiation = AsStruct(generic->GetElement());
   ASSERT_TRUE(instantiation);
   std::set<const DataDefinition *> distinct;
   // All three type fields of the instantiation are reached while Type is still being built, so
   // each wraps a reference instead of a second copy of the structure.
   for (const char *name : {"element_type", "map_key_type", "map_value_type"}) {
      auto unionCase = std::dynamic_pointer_cast<const UnionCaseDefinition>(
          instantiation->GetFields()->at(name));
      ASSERT_TRUE(unionCase) << name;
      EXPECT_EQ("generic_type", unionCase->GetTagFieldName());
      auto reference =
          std::dynamic_pointer_cast<const StructRefDefinition>(unionCase->GetElement());
      ASSERT_TRUE(reference) << name;
      EXPECT_EQ(typeName, reference->GetName().value_or(""));
      // Each reference resolves to the very root object, not to an equal copy of it.
      EXPECT_EQ(root, reference->GetResolved()) << name;
      distinct.insert(reference.get());
   }
   // Three distinct reference objects, one per field.
   EXPECT_EQ(3u, distinct.size());

   auto builtin =
       std::dynamic_pointer_cast<const UnionCaseDefinition>(root->GetFields()->at("builtin_type"));
   ASSERT_TRUE(builtin);
   // Enumerations are defined as strings, so the builtin_type case wraps a STRING definition.
   EXPECT_EQ(DataType::STRING, builtin->GetElement()->GetType());
}

// In every large type, Type and element_map each appear as a single structure node by address, and
// the only references are the three inside Type. Every other use of Type shares the one built
// definition.
TEST(MetamodelDefinitionTest, LargeTypesHoldOneTypeDefinitionAndThreeReferences)
{
   const std::vector<std::pair<std::string, DataDefinitionPtr>> roots = {
       {"operation_info", Definition<Meta::OperationInfo>()},
       {"structure_info", Definition<Meta::StructureInfo>()},
       {"service_info", Definition<Meta::ServiceInfo>()},
       {"package_info", Definition<Meta::PackageInfo>()},
       {"component_data", Definition<Meta::ComponentData>()},
   };
   for (const auto &root : roots) {
      TreeCount count = Count(root.second);
      EXPECT_EQ(1u, count.structures.count(typeName)) << root.first;
      EXPECT_EQ(1u, count.structures.count("com.korvel.cadu.metadata.metamodel.element_map"))
          << root.first;
      // ASSERT_EQ returns from the test, so a count mismatch also stops checking the remaining
      // roots.
      ASSERT_EQ(3u, count.references.size()) << root.first;
      for (const auto &reference : count.references) {
         ASSERT_TRUE(reference->GetResolved()) << root.first;
         EXPECT_EQ(typeName, reference->GetResolved()->GetName().value_or(""));
      }
   }
}

TEST(MetamodelDefinitionTest, AuthenticationAndCommandTypesHaveNoReferences)
{
   // None of these types nests itself, so their trees hold no references at all.
   for (const DataDefinitionPtr &root :
        {Definition<Auth::ComponentData>(), Definition<Cli::CommandSvc::Info>(),
         Definition<Cli::Namespace_Svc::Info>()}) {
      EXPECT_TRUE(Count(root).references.empty());
   }
   // The schemes of packages, services and operations share one definition.
   EXPECT_EQ(1u,
             Count(Definition<Auth::ComponentInfo>())
                 .structures.count("com.korvel.cadu.metadata.authentication.authentication_info"));
}

TEST(MetamodelDefinitionTest, FieldKindsFollowTheNativeMembers)
{
   auto scheme = AsStruct(Definition<Auth::AuthenticationInfo>());
   std::vector<std::string> names;
   for (const auto &field : *scheme->GetFields()) {
      names.push_back(field.first);
   }
   // The expected order is both the declaration order and the alphabetical order, so this check
   // cannot tell the two apart.
   EXPECT_EQ((std::vector<std::string>{"scheme", "scheme_type", "session_manager"}), names);

   auto option = AsStruct(Definition<Cli::CommandSvc::OptionInfo>());
   // An enumeration field is a plain string definition. Only is-one-of sets get their own
   // definition kind.
   EXPECT_TRUE(
       std::dynamic_pointer_cast<const StringDefinition>(option->GetFields()->at("generic")));
   EXPECT_EQ(DataType::OPTIONAL, option->GetFields()->at("short_option")->GetType());

   // Operation inputs share the structure name "operation-input". This one has a single field, the
   // optional path.
   auto list = AsStruct(Definition<Cli::CommandSvc::ListMethod::Input>());
   EXPECT_EQ("operation-input", list->GetName().value_or(""));
   ASSERT_EQ(1u, list->GetFields()->size());
   EXPECT_EQ(DataType::OPTIONAL, list->GetFields()->at("path")->GetType());

   // A string-keyed map field is defined as a list whose element is a "map-entry" structure with
   // two fields, one of them "value".
   auto packages = std::dynamic_pointer_cast<const ListDefinition>(
       AsStruct(Definition<Auth::ComponentInfo>())->GetFields()->at("packages"));
   ASSERT_TRUE(packages);
   auto entry = AsStruct(packages->GetElement());
   ASSERT_TRUE(entry);
   EXPECT_EQ("map-entry", entry->GetName().value_or(""));
   EXPECT_EQ(2u, entry->GetFields()->size());
   auto package = AsStruct(entry->GetFields()->at("value"));
   ASSERT_TRUE(package);
   EXPECT_TRUE(
       std::dynamic_pointer_cast<const ListDefinition>(package->GetFields()->at("services")));

   // resource_type gets an is-one-of definition even though the native member is a plain string.
   auto user = AsStruct(Definition<Meta::UserDefinedType>());
   EXPECT_TRUE(
       std::dynamic_pointer_cast<const IsOneOfDefinition>(user->GetFields()->at("resource_type")));
   // long_value is a union case whose element is a LONG definition.
   auto integer = std::dynamic_pointer_cast<const UnionCaseDefinition>(
       AsStruct(Definition<Meta::ElementValue>())->GetFields()->at("long_value"));
   ASSERT_TRUE(integer);
   EXPECT_EQ(DataType::LONG, integer->GetElement()->GetType());
}

} // namespace

namespace
{

// Every name of the table reads back as its own value; names outside it are
// kept and written back unchanged.
template <class E> void CheckEnumeration(int count)
{
   // count is the number of named table values. _UNKNOWN follows them, so its value equals count.
   EXPECT_EQ(count, static_cast<int>(E::_UNKNOWN));
   for (int value = 0; value < count; ++value) {
      E record = E::FromString(E::names[value]);
      EXPECT_EQ(value, static_cast<int>(record.value)) << E::names[value];
      // text is empty for names in the table. It holds only names outside it.
      EXPECT_TRUE(record.text.empty());
      EXPECT_EQ(E::names[value], E::ToString(record));
   }
   // Wrong case and a leading space are enough to fall outside the table. The value becomes
   // _UNKNOWN, and writing back gives the original text.
   for (const std::string outside : {"unknown", "Bogus_Value", " LIST"}) {
      E record = E::FromString(outside);
      EXPECT_EQ(E::_UNKNOWN, record.value);
      EXPECT_EQ(outside, CastToStringValue(ToValue(record))->GetValue());
   }
   EXPECT_EQ("_UNKNOWN", E::ToString(E::FromString("_UNKNOWN")));
   // An empty name leaves no text, so writing back falls back to the name _UNKNOWN.
   EXPECT_EQ("_UNKNOWN", E::ToString(E::FromString("")));
}

TEST(MetadataEnumerationTest, TablesHoldTheirValuesInOrderAndKeepOtherNames)
{
   // Each count is the number of values before _UNKNOWN in that table. For example, SchemeType
   // holds SESSIONLESS and SESSION_AWARE.
   CheckEnumeration<Auth::AuthenticationInfoEnumerations::SchemeType>(2);
   CheckEnumeration<Cli::CommandSvc::OptionInfoEnumerations::GenericType>(5);
   CheckEnumeration<Cli::CommandSvc::InfoEnumerations::FormatterType>(6);
   CheckEnumeration<Meta::TypeEnumerations::BuiltinType>(13);
   CheckEnumeration<Meta::TypeEnumerations::Category>(3);
   CheckEnumeration<Meta::StructureInfoEnumerations::Type>(2);
   CheckEnumeration<Meta::PrimitiveValueEnumerations::Type>(4);
   CheckEnumeration<Meta::GenericInstantiationEnumerations::GenericType>(4);
   CheckEnumeration<Meta::ElementValueEnumerations::Type>(5);
   CheckEnumeration<Meta::ConstantValueEnumerations::Category>(2);

   EXPECT_EQ(Auth::AuthenticationInfoEnumerations::SchemeType::SESSION_AWARE,
             Auth::AuthenticationInfoEnumerations::SchemeType::FromString("SESSION_AWARE").value);
   // Matching is case sensitive. The lower-case name is outside the table and is kept verbatim in
   // text.
   auto lower = Auth::AuthenticationInfoEnumerations::SchemeType::FromString("session_aware");
   EXPECT_EQ("session_aware", lower.text);
   EXPECT_EQ("ANY_ERROR", Meta::TypeEnumerations::BuiltinType::ToString(
                              Meta::TypeEnumerations::BuiltinType::ANY_ERROR));
}

TEST(MetadataEnumerationTest, ARecordKeepsNamesOutsideTheTableThroughAReadAndAWrite)
{
   // Starts from the fields of a valid BUILTIN LONG type and then replaces two of them with names
   // outside their tables.
   auto value = CastToStructValue(ToValue(*Builtin(Meta::TypeEnumerations::BuiltinType::LONG)));
   auto copy = StructValue::Create(value->GetName());
   for (const auto &field : value->GetFields()) {
      copy->SetField(field.first, field.second);
   }
   copy->SetField("category", StringValue::Create("QUANTUM"));
   // builtin_type is optional, so its raw value must be wrapped in an OptionalValue.
   auto optional = OptionalValue::Create();
   optional->SetValue(StringValue::Create("INT128"));
   copy->SetField("builtin_type", optional);

   Meta::Type type;
   MessageList messages;
   // Names outside a table do not fail conversion. They read as _UNKNOWN with the text kept.
   ASSERT_TRUE(
       ValueToNativeAdapter::Adapt<Meta::Type>(copy, &Meta::Type::FromValue, &type, messages));
   EXPECT_EQ(Category::_UNKNOWN, type.category.value);
   EXPECT_EQ("QUANTUM", type.category.text);
   ASSERT_TRUE(type.builtin_type);
   EXPECT_EQ("INT128", type.builtin_type->text);
   // Writing uses the kept text, so both outside names come back unchanged.
   auto written = CastToStructValue(ToValue(type));
   EXPECT_EQ("QUANTUM", CastToStringValue(written->GetFields().at("category"))->GetValue());
   auto builtin = CastToOptionalValue(written->GetFields().at("builtin_type"));
   ASSERT_TRUE(builtin && builtin->IsSet());
   EXPECT_EQ("INT128", CastToStringValue(builtin->GetValue())->GetValue());
}

TEST(MetadataUnionCaseTest, PredicatesRequireTheirFieldsExactlyForTheirValues)
{
   struct Case {
      std::function<bool(const std::string &)> predicate;
      std::string yes;
      std::vector<std::string> no;
   };
   using Generic = Meta::GenericInstantiationAnnotations;
   // For each case, yes must be accepted and every no rejected. element_type accepts LIST,
   // OPTIONAL and SET; both map fields accept MAP alone. Matching is case sensitive, and _UNKNOWN
   // or an empty name is never accepted.
   const Case cases[] = {
       {UnionCaseAnyEnumValue<Generic::ElementTypeUnionCases>(),
        "LIST",
        {"MAP", "list", "_UNKNOWN", ""}},
       {UnionCaseAnyEnumValue<Generic::ElementTypeUnionCases>(), "OPTIONAL", {}},
       {UnionCaseAnyEnumValue<Generic::ElementTypeUnionCases>(), "SET", {}},
       {UnionCaseAnyEnumValue<Generic::MapKeyTypeUnionCases>(),
        "MAP",
        {"LIST", "OPTIONAL", "SET", "_UNKNOWN"}},
       {UnionCaseAnyEnumValue<Generic::MapValueTypeUnionCases>(),
        "MAP",
        {"LIST", "OPTIONAL", "SET"}},
       {UnionCaseAnyEnumValue<Auth::AuthenticationInfoAnnotations::SessionManagerUnionCases>(),
        "SESSION_AWARE",
        {"SESSIONLESS", "_UNKNOWN"}},
       {UnionCaseAnyEnumValue<Meta::ElementValueAnnotations::StructureIdsUnionCases>(),
        "STRUCTURE_REFERENCE_LIST",
        {"STRUCTURE_REFERENCE", "STRING_LIST"}},
       {UnionCaseAnyEnumValue<Meta::ConstantValueAnnotations::ListValueUnionCases>(),
        "LIST",
        {"PRIMITIVE"}},
       {Cadu::IsAnyEnumValue<Meta::UserDefinedTypeAnnotations::ResourceTypeIsOneOfValues>(),
        "com.korvel.cadu.enumeration",
        {"com.korvel.cadu.resource", "_UNKNOWN"}},
   };
   for (const Case &c : cases) {
      EXPECT_TRUE(c.predicate(c.yes)) << c.yes;
      for (const std::string &no : c.no) {
         EXPECT_FALSE(c.predicate(no)) << c.yes << " / " << no;
      }
   }
}

// Id for a field that is set although its case forbids it. isNotSet is the reverse: a field
// missing although its case requires it.
const std::string isSet = "cadu.data.union.invalid.case.state.isset";
const std::string isNotSet = "cadu.data.union.invalid.case.state.isnotset";

TEST(MetadataUnionCaseTest, TheValidatorHoldsEachUnionCaseToItsDiscriminator)
{
   using Builtin_ = Meta::TypeEnumerations::BuiltinType;
   // One builtin string type shared by the cases below.
   const std::shared_ptr<const Meta::Type> string = Builtin(Builtin_::STRING);
   struct Case {
      std::string name;
      std::function<std::string()> check;
   };
   const Case cases[] = {
       {"sessionless with a session manager",
        [] {
           // Sessionless with session_manager set: isSet.
           auto info = *Scheme("basic", false);
           info.session_manager = std::string("m");
           return Check(info);
        }},
       {"session aware without a session manager",
        [] {
           auto info = *Scheme("saml", true);
           info.session_manager.reset();
           return Check(info);
        }},
       {"builtin without builtin_type",
        [] {
           // A default Type with only category set to BUILTIN leaves builtin_type missing:
           // isNotSet.
           Meta::Type type;
           type.category = Category::BUILTIN;
           return Check(type);
        }},
       {"generic with builtin_type",
        [string] {
           Meta::Type type = *Generic([&](auto &generic) {
              generic.generic_type = GenericType::SET;
              generic.element_type = string;
           });
           // A GENERIC type carrying builtin_type breaks that field's case: isSet.
           type.builtin_type = Builtin_(Builtin_::LONG);
           return Check(type);
        }},
       {"long primitive also carrying a string",
        [] {
           auto value = *Primitive(Meta::PrimitiveValueEnumerations::Type::LONG);
           value.string_value = std::string("x");
           return Check(value);
        }},
       {"map without a value type",
        [string] {
           // MAP without map_value_type: isNotSet.
           Meta::GenericInstantiation generic;
           generic.generic_type = GenericType::MAP;
           generic.map_key_type = string;
           return Check(generic);
        }},
       {"map with an element type",
        [string] {
           Meta::GenericInstantiation generic;
           generic.generic_type = GenericType::MAP;
           generic.map_key_type = string;
           generic.map_value_type = string;
           generic.element_type = string;
           return Check(generic);
        }},
       {"optional with a key type",
        [string] {
           // map_key_type is allowed only under MAP, so OPTIONAL with a key type gives isSet.
           Meta::GenericInstantiation generic;
           generic.generic_type = GenericType::OPTIONAL;
           generic.element_type = string;
           generic.map_key_type = string;
           return Check(generic);
        }},
       {"list without an element type",
        [] {
           Meta::GenericInstantiation generic;
           generic.generic_type = GenericType::LIST;
           return Check(generic);
        }},
       {"primitive constant without its value",
        [] {
           Meta::ConstantValue value;
           value.category = Meta::ConstantValueEnumerations::Category::PRIMITIVE;
           return Check(value);
        }},
       {"reference element with a list",
        [] {
           auto element = *Element(ElementType::STRUCTURE_REFERENCE);
           // Even an empty vector counts as set, because the optional member holds a value. So a
           // STRUCTURE_REFERENCE element carrying it gives isSet.
           element.list_value = std::vector<std::string>{};
           return Check(element);
        }},
   };
   // Matches cases one for one, in order.
   const std::string expected[] = {isSet, isNotSet, isNotSet, isSet,    isSet, isNotSet,
                                   isSet, isSet,    isNotSet, isNotSet, isSet};
   // Stops early if the two arrays drift apart in length.
   ASSERT_EQ(std::size(cases), std::size(expected));
   for (std::size_t i = 0; i < std::size(cases); ++i) {
      EXPECT_EQ(expected[i], cases[i].check()) << cases[i].name;
   }
}

TEST(MetadataUnionCaseTest, ResourceTypesAreLimitedToStructuresAndEnumerations)
{
   for (const char *allowed : {"com.korvel.cadu.structure", "com.korvel.cadu.enumeration"}) {
      Meta::UserDefinedType user;
      user.resource_type = allowed;
      EXPECT_EQ("", Check(user)) << allowed;
   }
   Meta::UserDefinedType user;
   user.resource_type = "com.korvel.cadu.resource";
   // A string outside the is-one-of set fails with the unknown-value id, not a union-case id.
   EXPECT_EQ("cadu.data.value.unknown", Check(user));
}

TEST(MetadataConversionTest, AnEmptyRequiredRecordStopsWithItsTypeName)
{
   // info, a required record, is left null.
   Meta::ComponentData data;
   data.fingerprint = "f";
   DataValuePtr value;
   MessageList messages;
   // Conversion fails with one message whose argument is the missing record's type name. The
   // partial value still carries fingerprint, so the writer goes on past the failing field.
   EXPECT_FALSE(NativeToValueAdapter::Adapt(data, &value, messages));
   ASSERT_EQ(1u, messages.size());
   EXPECT_EQ("cadu.data.unset.non.optional.field", messages.front().id);
   EXPECT_EQ(std::list<std::string>{"com.korvel.cadu.metadata.metamodel.component_info"},
             messages.front().args);
   auto fingerprint = CastToStructValue(value)->GetFields().at("fingerprint");
   ASSERT_TRUE(fingerprint);
   EXPECT_EQ("f", CastToStringValue(fingerprint)->GetValue());
}

} // namespace

namespace
{

struct InputCase {
   std::string operation;
   std::function<void()> check;
};

// A clean input is read, valid against its definition and accepted; the same
// input with an undeclared field is read but refused with the operation's
// and the class's texts.
template <class Input>
InputCase CaseOf(const std::string &operation, const std::string &classText,
                 std::map<std::string, DataValuePtr> fields)
{
   // Captures everything by copy, so the check can run after CaseOf returns.
   return {operation, [=] {
              auto definition = AsStruct(Definition<Input>());
              ASSERT_TRUE(definition) << operation;
              EXPECT_EQ("operation-input", definition->GetName().value_or(""));
              auto value = StructValue::Create("operation-input");
              for (const auto &field : fields) {
                 value->SetField(field.first, field.second);
              }
              MessageList messages;
              EXPECT_TRUE(DataValidatorHelper::Validate<StrictMatch>(definition, value, messages))
                  << operation;
              Input input;
              ASSERT_TRUE(
                  ValueToNativeAdapter::Adapt<Input>(value, &Input::FromValue, &input, messages))
                  << operation;
              EXPECT_TRUE(Input::Validate(input, ValidateStrict, messages)) << operation;
              // No step of a clean read, validation or acceptance adds a message.
              EXPECT_TRUE(messages.empty());

              // Adds a field that no input declares.
              value->SetField("zz", StringValue::Create("extra"));
              Input extra;
              ASSERT_TRUE(
                  ValueToNativeAdapter::Adapt<Input>(value, &Input::FromValue, &extra, messages));
              // Equality ignores kept fields, so the refused record still equals the clean one.
              EXPECT_TRUE(extra == input) << operation;
              EXPECT_FALSE(Input::Validate(extra, ValidateStrict, messages));
              // Two messages. The first carries the operation text; the second carries the class
              // text, the undeclared name and an empty third argument.
              ASSERT_EQ(2u, messages.size()) << operation;
              EXPECT_EQ("cadu.invoke.invalid.input", messages.front().id);
              EXPECT_EQ(std::list<std::string>{operation}, messages.front().args);
              EXPECT_EQ((std::list<std::string>{classText, "zz", ""}), messages.back().args);
           }};
}

DataValuePtr Text(const std::string &text)
{
   return StringValue::Create(text);
}

// Common prefix of every operation and class text below.
const std::string meta = "::Com::Korvel::Cadu::Metadata::";

TEST(MetadataInputTest, EveryInputIsReadValidatedAndRefusesUndeclaredFields)
{
   auto identity = StructValue::Create("com.korvel.cadu.metadata.cli.command.identity");
   identity->SetField("path", Text("a.b"));
   identity->SetField("name", Text("c"));
   // ListMethod's path is optional, so it must arrive wrapped in an OptionalValue.
   auto path = OptionalValue::Create();
   path->SetValue(Text("a.b"));
   // One identifier value reused by every field that takes an id.
   const DataValuePtr id = Text("com.korvel.x");
   // CommandSvc's ListMethod appears twice, with and without path, so an absent optional field is
   // accepted too.
   const InputCase cases[] = {
       CaseOf<Auth::ComponentSvc::GetMethod::Input>(
           meta + "Authentication::ComponentSvc::Get",
           meta + "Authentication::ComponentSvc::GetMethod::Input", {{"component_id", id}}),
       CaseOf<Auth::ComponentSvc::FingerprintMethod::Input>(
           meta + "Authentication::ComponentSvc::Fingerprint",
           meta + "Authentication::ComponentSvc::FingerprintMethod::Input", {{"component_id", id}}),
       CaseOf<Auth::PackageSvc::GetMethod::Input>(
           meta + "Authentication::PackageSvc::Get",
           meta + "Authentication::PackageSvc::GetMethod::Input", {{"package_id", id}}),
       CaseOf<Auth::ServiceSvc::GetMethod::Input>(
           meta + "Authentication::ServiceSvc::Get",
           meta + "Authentication::ServiceSvc::GetMethod::Input", {{"service_id", id}}),
       CaseOf<Auth::Service::OperationSvc::ListMethod::Input>(
           meta + "Authentication::Service::OperationSvc::List",
           meta + "Authentication::Service::OperationSvc::ListMethod::Input", {{"service_id", id}}),
       CaseOf<Auth::Service::OperationSvc::GetMethod::Input>(
           meta + "Authentication::Service::OperationSvc::Get",
           meta + "Authentication::Service::OperationSvc::GetMethod::Input",
           {{"service_id", id}, {"operation_id", id}}),
       CaseOf<Cli::CommandSvc::ListMethod::Input>(meta + "Cli::CommandSvc::List",
                                                  meta + "Cli::CommandSvc::ListMethod::Input",
                                                  {{"path", path}}),
       CaseOf<Cli::CommandSvc::ListMethod::Input>(meta + "Cli::CommandSvc::List",
                                                  meta + "Cli::CommandSvc::ListMethod::Input", {}),
       CaseOf<Cli::CommandSvc::GetMethod::Input>(meta + "Cli::CommandSvc::Get",
                                                 meta + "Cli::CommandSvc::GetMethod::Input",
                                                 {{"identity", identity}}),
       CaseOf<Cli::Namespace_Svc::GetMethod::Input>(meta + "Cli::Namespace_Svc::Get",
                                                    meta + "Cli::Namespace_Svc::GetMethod::Input",
                                                    {{"identity", identity}}),
       CaseOf<Meta::ComponentSvc::GetMethod::Input>(
           meta + "Metamodel::ComponentSvc::Get",
           meta + "Metamodel::ComponentSvc::GetMethod::Input", {{"component_id", id}}),
       CaseOf<Meta::ComponentSvc::FingerprintMethod::Input>(
           meta + "Metamodel::ComponentSvc::Fingerprint",
           meta + "Metamodel::ComponentSvc::FingerprintMethod::Input", {{"component_id", id}}),
       CaseOf<Meta::EnumerationSvc::GetMethod::Input>(
           meta + "Metamodel::EnumerationSvc::Get",
           meta + "Metamodel::EnumerationSvc::GetMethod::Input", {{"enumeration_id", id}}),
       CaseOf<Meta::PackageSvc::GetMethod::Input>(meta + "Metamodel::PackageSvc::Get",
                                                  meta + "Metamodel::PackageSvc::GetMethod::Input",
                                                  {{"package_id", id}}),
       CaseOf<Meta::ServiceSvc::GetMethod::Input>(meta + "Metamodel::ServiceSvc::Get",
                                                  meta + "Metamodel::ServiceSvc::GetMethod::Input",
                                                  {{"service_id", id}}),
       CaseOf<Meta::StructureSvc::GetMethod::Input>(
           meta + "Metamodel::StructureSvc::Get",
           meta + "Metamodel::StructureSvc::GetMethod::Input", {{"structure_id", id}}),
       CaseOf<Meta::Resource::ModelSvc::ListMethod::Input>(
           meta + "Metamodel::Resource::ModelSvc::List",
           meta + "Metamodel::Resource::ModelSvc::ListMethod::Input", {{"resource_id", id}}),
       CaseOf<Meta::Service::OperationSvc::ListMethod::Input>(
           meta + "Metamodel::Service::OperationSvc::List",
           meta + "Metamodel::Service::OperationSvc::ListMethod::Input", {{"service_id", id}}),
       CaseOf<Meta::Service::OperationSvc::GetMethod::Input>(
           meta + "Metamodel::Service::OperationSvc::Get",
           meta + "Metamodel::Service::OperationSvc::GetMethod::Input",
           {{"service_id", id}, {"operation_id", id}}),
   };
   for (const InputCase &c : cases) {
      c.check();
   }
}

TEST(MetadataInputTest, AnUndeclaredFieldOfTheNestedIdentityIsRefused)
{
   // The nested identity carries an undeclared "depth". Its structure name "x" does not stop the
   // read.
   auto identity = StructValue::Create("x");
   identity->SetField("path", Text("a"));
   identity->SetField("name", Text("b"));
   identity->SetField("depth", Text("1"));
   auto value = StructValue::Create("operation-input");
   value->SetField("identity", identity);
   Cli::Namespace_Svc::GetMethod::Input input;
   MessageList messages;
   ASSERT_TRUE(ValueToNativeAdapter::Adapt<Cli::Namespace_Svc::GetMethod::Input>(
       value, &Cli::Namespace_Svc::GetMethod::Input::FromValue, &input, messages));
   EXPECT_FALSE(Cli::Namespace_Svc::GetMethod::Input::Validate(input, ValidateStrict, messages));
   ASSERT_EQ(2u, messages.size());
   EXPECT_EQ(std::list<std::string>{meta + "Cli::Namespace_Svc::Get"}, messages.front().args);
   // The refusal names the nested Identity class, not the input class.
   EXPECT_EQ((std::list<std::string>{meta + "Cli::Namespace_Svc::Identity", "depth", ""}),
             messages.back().args);
}

TEST(MetadataInputTest, MissingFieldsAreReportedInDeclarationOrder)
{
   struct Case {
      std::function<bool(MessageList &)> read;
      std::string field;
   } cases[] = {
       {[](MessageList &messages) {
           Meta::ComponentSvc::GetMethod::Input input;
           return ValueToNativeAdapter::Adapt<Meta::ComponentSvc::GetMethod::Input>(
               StructValue::Create("operation-input"),
               &Meta::ComponentSvc::GetMethod::Input::FromValue, &input, messages);
        },
        "component_id"},
       {[](MessageList &messages) {
           Auth::Service::OperationSvc::GetMethod::Input input;
           return ValueToNativeAdapter::Adapt<Auth::Service::OperationSvc::GetMethod::Input>(
               StructValue::Create("operation-input"),
               &Auth::Service::OperationSvc::GetMethod::Input::FromValue, &input, messages);
        },
        "service_id"},
   };
   // Only one message comes back, naming the first declared required field. The two-field input
   // reports service_id alone.
   for (const Case &c : cases) {
      MessageList messages;
      EXPECT_FALSE(c.read(messages));
      ASSERT_EQ(1u, messages.size());
      EXPECT_EQ("cadu.data.error.getfield.unknown", messages.front().id);
      EXPECT_EQ(std::list<std::string>{c.field}, messages.front().args);
   }
}

TEST(MetadataNamesTest, ServicesAndOperationsHaveTheirCanonicalNames)
{
   // Services have dotted canonical names. Method classes share the plain getters, so the same
   // method name comes back under any service.
   const std::pair<std::string, std::string> names[] = {
       {Auth::ComponentSvc::GetCanonicalName(),
        "com.korvel.cadu.metadata.authentication.component"},
       {Auth::Service::OperationSvc::GetCanonicalName(),
        "com.korvel.cadu.metadata.authentication.service.operation"},
       {Cli::Namespace_Svc::GetCanonicalName(), "com.korvel.cadu.metadata.cli.namespace"},
       {Meta::Resource::ModelSvc::GetCanonicalName(),
        "com.korvel.cadu.metadata.metamodel.resource.model"},
       {Meta::Service::HiddenSvc::GetCanonicalName(),
        "com.korvel.cadu.metadata.metamodel.service.hidden"},
       {Meta::ResourceSvc::ListMethod::GetCanonicalName(), "list"},
       {Cli::CommandSvc::GetMethod::GetCanonicalName(), "get"},
       {Cli::CommandSvc::FingerprintMethod::GetCanonicalName(), "fingerprint"},
   };
   for (const auto &name : names) {
      EXPECT_EQ(name.second, name.first);
   }
}

} // namespace
