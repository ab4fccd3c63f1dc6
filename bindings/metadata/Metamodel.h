// The metamodel metadata: the description of an API (components, packages,
// services, operations, structures, enumerations, constants, the type of
// every value, and free-form metadata elements) as the metamodel services
// return it, and the inputs of those services' operations. Type and
// GenericInstantiation contain each other: the only recursion here.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "metadata/Enumeration.h"
#include "metadata/Inputs.h"
#include "metadata/Methods.h"
#include "metadata/Record.h"

namespace Com
{
namespace Korvel
{
namespace Cadu
{
namespace Metadata
{
namespace Metamodel
{

namespace Data = ::Cadu::Data;
// The alias lets the Fields lists below write UnionCase<Set>{"name"}. The wrapped field belongs to
// a union whose case set names, in discriminator, the sibling field that selects it, and, in
// names, that field's values for which it is present.
template <class Cases> using UnionCase = Data::UnionCase<Cases>;

// Enumeration tables, value sets and union-case sets.

struct TypeEnumerations {
   // Each table pairs an enum with a names array in the same order, so a value's number indexes
   // its name: DATE_TIME is 7 and names[7] is "DATE_TIME". _UNKNOWN stays last and nullptr closes
   // the array, so a new value goes into both at the same position, before _UNKNOWN.
   struct BuiltinTypeTable {
      enum Value {
         VOID,
         BOOLEAN,
         LONG,
         DOUBLE,
         STRING,
         BINARY,
         SECRET,
         DATE_TIME,
         ID,
         URI,
         ANY_ERROR,
         DYNAMIC_STRUCTURE,
         OPAQUE,
         _UNKNOWN
      };
      static constexpr const char *names[] = {
          "VOID",   "BOOLEAN",   "LONG", "DOUBLE", "STRING",    "BINARY",
          "SECRET", "DATE_TIME", "ID",   "URI",    "ANY_ERROR", "DYNAMIC_STRUCTURE",
          "OPAQUE", "_UNKNOWN",  nullptr};
   };
   using BuiltinType = ::Cadu::Enumeration<BuiltinTypeTable>;
   struct CategoryTable {
      // Category says which one of Type's three optional fields is set: BUILTIN with builtin_type,
      // USER_DEFINED with user_defined_type, GENERIC with generic_instantiation, as the case sets
      // below record.
      enum Value { BUILTIN, USER_DEFINED, GENERIC, _UNKNOWN };
      static constexpr const char *names[] = {"BUILTIN", "USER_DEFINED", "GENERIC", "_UNKNOWN",
                                              nullptr};
   };
   using Category = ::Cadu::Enumeration<CategoryTable>;
};

struct TypeAnnotations {
   // Each of these case sets holds one case, so its field is present only when category has that
   // one value; _UNKNOWN and nullptr close both arrays as in the tables.
   struct BuiltinTypeUnionCases {
      enum Value { BUILTIN, _UNKNOWN };
      static constexpr const char *names[] = {"BUILTIN", "_UNKNOWN", nullptr};
      // The first discriminator entry is a field name, not an enum value; it names the field
      // Type::Fields visits as "category".
      static constexpr const char *discriminator[] = {"category", "_UNKNOWN", nullptr};
   };
   struct UserDefinedTypeUnionCases {
      enum Value { USER_DEFINED, _UNKNOWN };
      static constexpr const char *names[] = {"USER_DEFINED", "_UNKNOWN", nullptr};
      static constexpr const char *discriminator[] = {"category", "_UNKNOWN", nullptr};
   };
   struct GenericInstantiationUnionCases {
      enum Value { GENERIC, _UNKNOWN };
      static constexpr const char *names[] = {"GENERIC", "_UNKNOWN", nullptr};
      static constexpr const char *discriminator[] = {"category", "_UNKNOWN", nullptr};
   };
};

struct StructureInfoEnumerations {
   struct TypeTable {
      // The kind of a StructureInfo: an ordinary structure or an error structure.
      enum Value { STRUCTURE, ERROR, _UNKNOWN };
      static constexpr const char *names[] = {"STRUCTURE", "ERROR", "_UNKNOWN", nullptr};
   };
   using Type = ::Cadu::Enumeration<TypeTable>;
};

struct PrimitiveValueEnumerations {
   struct TypeTable {
      // The numbers differ from BuiltinTypeTable: here DOUBLE is 1 and LONG 2, there LONG is 2 and
      // DOUBLE 3. Values of the two enumerations therefore cannot be converted into each other by
      // number.
      enum Value { BOOLEAN, DOUBLE, LONG, STRING, _UNKNOWN };
      static constexpr const char *names[] = {"BOOLEAN", "DOUBLE",   "LONG",
                                              "STRING",  "_UNKNOWN", nullptr};
   };
   using Type = ::Cadu::Enumeration<TypeTable>;
};

struct PrimitiveValueAnnotations {
   struct BooleanValueUnionCases {
      enum Value { BOOLEAN, _UNKNOWN };
      static constexpr const char *names[] = {"BOOLEAN", "_UNKNOWN", nullptr};
      static constexpr const char *discriminator[] = {"type", "_UNKNOWN", nullptr};
   };
   struct DoubleValueUnionCases {
      enum Value { DOUBLE, _UNKNOWN };
      static constexpr const char *names[] = {"DOUBLE", "_UNKNOWN", nullptr};
      static constexpr const char *discriminator[] = {"type", "_UNKNOWN", nullptr};
   };
   struct LongValueUnionCases {
      enum Value { LONG, _UNKNOWN };
      static constexpr const char *names[] = {"LONG", "_UNKNOWN", nullptr};
      static constexpr const char *discriminator[] = {"type", "_UNKNOWN", nullptr};
   };
   struct StringValueUnionCases {
      enum Value { STRING, _UNKNOWN };
      static constexpr const char *names[] = {"STRING", "_UNKNOWN", nullptr};
      static constexpr const char *discriminator[] = {"type", "_UNKNOWN", nullptr};
   };
};

struct GenericInstantiationEnumerations {
   struct GenericTypeTable {
      // LIST, OPTIONAL and SET take one element type; MAP takes a key type and a value type, as
      // the case sets below divide them.
      enum Value { LIST, MAP, OPTIONAL, SET, _UNKNOWN };
      static constexpr const char *names[] = {"LIST", "MAP",      "OPTIONAL",
                                              "SET",  "_UNKNOWN", nullptr};
   };
   using GenericType = ::Cadu::Enumeration<GenericTypeTable>;
};

struct GenericInstantiationAnnotations {
   struct ElementTypeUnionCases {
      // This set holds three cases, so element_type is present for a list, an optional or a set
      // and absent for a map.
      enum Value { LIST, OPTIONAL, SET, _UNKNOWN };
      static constexpr const char *names[] = {"LIST", "OPTIONAL", "SET", "_UNKNOWN", nullptr};
      static constexpr const char *discriminator[] = {"generic_type", "_UNKNOWN", nullptr};
   };
   struct MapKeyTypeUnionCases {
      enum Value { MAP, _UNKNOWN };
      // The key set and the value set each hold MAP alone, so a map instantiation carries both of
      // these fields and no element_type.
      static constexpr const char *names[] = {"MAP", "_UNKNOWN", nullptr};
      static constexpr const char *discriminator[] = {"generic_type", "_UNKNOWN", nullptr};
   };
   struct MapValueTypeUnionCases {
      enum Value { MAP, _UNKNOWN };
      static constexpr const char *names[] = {"MAP", "_UNKNOWN", nullptr};
      static constexpr const char *discriminator[] = {"generic_type", "_UNKNOWN", nullptr};
   };
};

struct ElementValueEnumerations {
   struct TypeTable {
      // The order matches ElementValue's fields: LONG, STRING, STRING_LIST, STRUCTURE_REFERENCE
      // and STRUCTURE_REFERENCE_LIST select long_value, string_value, list_value, structure_id and
      // structure_ids.
      enum Value {
         LONG,
         STRING,
         STRING_LIST,
         STRUCTURE_REFERENCE,
         STRUCTURE_REFERENCE_LIST,
         _UNKNOWN
      };
      static constexpr const char *names[] = {
          "LONG",     "STRING", "STRING_LIST", "STRUCTURE_REFERENCE", "STRUCTURE_REFERENCE_LIST",
          "_UNKNOWN", nullptr};
   };
   using Type = ::Cadu::Enumeration<TypeTable>;
};

struct ElementValueAnnotations {
   struct LongValueUnionCases {
      enum Value { LONG, _UNKNOWN };
      static constexpr const char *names[] = {"LONG", "_UNKNOWN", nullptr};
      static constexpr const char *discriminator[] = {"type", "_UNKNOWN", nullptr};
   };
   struct StringValueUnionCases {
      enum Value { STRING, _UNKNOWN };
      static constexpr const char *names[] = {"STRING", "_UNKNOWN", nullptr};
      static constexpr const char *discriminator[] = {"type", "_UNKNOWN", nullptr};
   };
   struct ListValueUnionCases {
      // Case names are values of the discriminator, not field names: the field list_value is
      // present when type is STRING_LIST.
      enum Value { STRING_LIST, _UNKNOWN };
      static constexpr const char *names[] = {"STRING_LIST", "_UNKNOWN", nullptr};
      static constexpr const char *discriminator[] = {"type", "_UNKNOWN", nullptr};
   };
   struct StructureIdUnionCases {
      // Each set holds only its own case, so for any type other than _UNKNOWN exactly one of
      // ElementValue's five value fields belongs to the record.
      enum Value { STRUCTURE_REFERENCE, _UNKNOWN };
      static constexpr const char *names[] = {"STRUCTURE_REFERENCE", "_UNKNOWN", nullptr};
      static constexpr const char *discriminator[] = {"type", "_UNKNOWN", nullptr};
   };
   struct StructureIdsUnionCases {
      enum Value { STRUCTURE_REFERENCE_LIST, _UNKNOWN };
      static constexpr const char *names[] = {"STRUCTURE_REFERENCE_LIST", "_UNKNOWN", nullptr};
      static constexpr const char *discriminator[] = {"type", "_UNKNOWN", nullptr};
   };
};

struct ConstantValueEnumerations {
   struct CategoryTable {
      // PRIMITIVE selects ConstantValue::primitive_value and LIST selects list_value.
      enum Value { PRIMITIVE, LIST, _UNKNOWN };
      static constexpr const char *names[] = {"PRIMITIVE", "LIST", "_UNKNOWN", nullptr};
   };
   using Category = ::Cadu::Enumeration<CategoryTable>;
};

struct ConstantValueAnnotations {
   struct PrimitiveValueUnionCases {
      enum Value { PRIMITIVE, _UNKNOWN };
      static constexpr const char *names[] = {"PRIMITIVE", "_UNKNOWN", nullptr};
      static constexpr const char *discriminator[] = {"category", "_UNKNOWN", nullptr};
   };
   struct ListValueUnionCases {
      enum Value { LIST, _UNKNOWN };
      static constexpr const char *names[] = {"LIST", "_UNKNOWN", nullptr};
      static constexpr const char *discriminator[] = {"category", "_UNKNOWN", nullptr};
   };
};

struct UserDefinedTypeAnnotations {
   // Unlike the tables above, these names are not the enum's spellings but the resource-type texts
   // a UserDefinedType may hold. STRUCTURE is 0, and names[0] is the structure text.
   struct ResourceTypeIsOneOfValues {
      enum Value { STRUCTURE, ENUMERATION, _UNKNOWN };
      static constexpr const char *names[] = {"com.korvel.cadu.structure",
                                              "com.korvel.cadu.enumeration", "_UNKNOWN", nullptr};
   };
};

// Types of values.

struct UserDefinedType : Data::Record<UserDefinedType> {
   // The member is a plain string. Fields visits it through IsOneOf with
   // ResourceTypeIsOneOfValues, whose names list the two resource-type texts it may hold.
   std::string resource_type;
   // The identifier of the structure or enumeration that resource_type names.
   std::string resource_id;

   static std::string GetCanonicalName()
   {
      return "com.korvel.cadu.metadata.metamodel.user_defined_type";
   }
   template <class Visit> static void Fields(Visit &&visit)
   {
      visit(Data::IsOneOf<UserDefinedTypeAnnotations::ResourceTypeIsOneOfValues>{"resource_type"},
            &UserDefinedType::resource_type);
      visit("resource_id", &UserDefinedType::resource_id);
   }
};

// Declared ahead because GenericInstantiation refers to Type before Type is complete. Each of the
// two records holds the other only through ::Cadu::OptionalPtr, which accepts the incomplete type
// here.
struct Type;

struct GenericInstantiation : Data::Record<GenericInstantiation> {
   // The discriminator of the three type fields below.
   GenericInstantiationEnumerations::GenericType generic_type;
   ::Cadu::OptionalPtr<const Type> element_type;
   ::Cadu::OptionalPtr<const Type> map_key_type;
   ::Cadu::OptionalPtr<const Type> map_value_type;

   static std::string GetCanonicalName()
   {
      return "com.korvel.cadu.metadata.metamodel.generic_instantiation";
   }
   template <class Visit> static void Fields(Visit &&visit)
   {
      using Cases = GenericInstantiationAnnotations;
      visit("generic_type", &GenericInstantiation::generic_type);
      // A list of strings is generic_type LIST with element_type a Type of category BUILTIN and
      // builtin_type STRING; both map fields stay empty.
      visit(UnionCase<Cases::ElementTypeUnionCases>{"element_type"},
            &GenericInstantiation::element_type);
      // A map from strings to longs is generic_type MAP, with map_key_type a builtin STRING Type
      // and map_value_type a builtin LONG Type; element_type stays empty.
      visit(UnionCase<Cases::MapKeyTypeUnionCases>{"map_key_type"},
            &GenericInstantiation::map_key_type);
      visit(UnionCase<Cases::MapValueTypeUnionCases>{"map_value_type"},
            &GenericInstantiation::map_value_type);
   }
};

// The type of any value in the model. Category picks which one of the three fields below describes
// it, and a generic one recurses into further Types.
struct Type : Data::Record<Type> {
   TypeEnumerations::Category category;
   // The builtin case is an enumeration held by value in boost::optional; the user-defined and
   // generic cases are records held by pointer.
   boost::optional<TypeEnumerations::BuiltinType> builtin_type;
   ::Cadu::OptionalPtr<const UserDefinedType> user_defined_type;
   ::Cadu::OptionalPtr<const GenericInstantiation> generic_instantiation;

   static std::string GetCanonicalName() { return "com.korvel.cadu.metadata.metamodel.type"; }
   template <class Visit> static void Fields(Visit &&visit)
   {
      // Category is visited before the three union fields it selects, in the same order as the
      // members.
      visit("category", &Type::category);
      visit(UnionCase<TypeAnnotations::BuiltinTypeUnionCases>{"builtin_type"}, &Type::builtin_type);
      visit(UnionCase<TypeAnnotations::UserDefinedTypeUnionCases>{"user_defined_type"},
            &Type::user_defined_type);
      visit(UnionCase<TypeAnnotations::GenericInstantiationUnionCases>{"generic_instantiation"},
            &Type::generic_instantiation);
   }
};

// Values.

struct PrimitiveValue : Data::Record<PrimitiveValue> {
   // Type selects which one of the four optional values is set. A long constant 42 has type LONG
   // and long_value 42, with the other three empty.
   PrimitiveValueEnumerations::Type type;
   boost::optional<bool> boolean_value;
   boost::optional<double> double_value;
   // LONG values are held as long long, the same width ElementValue uses for its long_value.
   boost::optional<long long> long_value;
   boost::optional<std::string> string_value;

   static std::string GetCanonicalName()
   {
      return "com.korvel.cadu.metadata.metamodel.primitive_value";
   }
   template <class Visit> static void Fields(Visit &&visit)
   {
      using Cases = PrimitiveValueAnnotations;
      visit("type", &PrimitiveValue::type);
      visit(UnionCase<Cases::BooleanValueUnionCases>{"boolean_value"},
            &PrimitiveValue::boolean_value);
      visit(UnionCase<Cases::DoubleValueUnionCases>{"double_value"}, &PrimitiveValue::double_value);
      visit(UnionCase<Cases::LongValueUnionCases>{"long_value"}, &PrimitiveValue::long_value);
      visit(UnionCase<Cases::StringValueUnionCases>{"string_value"}, &PrimitiveValue::string_value);
   }
};

struct ConstantValue : Data::Record<ConstantValue> {
   ConstantValueEnumerations::Category category;
   ::Cadu::OptionalPtr<const PrimitiveValue> primitive_value;
   // A LIST constant holds its items as a RecordList of PrimitiveValue, so each item carries its
   // own type. The optional stays empty for a PRIMITIVE constant, whose value is in
   // primitive_value instead.
   boost::optional<Data::RecordList<PrimitiveValue>> list_value;

   static std::string GetCanonicalName()
   {
      return "com.korvel.cadu.metadata.metamodel.constant_value";
   }
   template <class Visit> static void Fields(Visit &&visit)
   {
      using Cases = ConstantValueAnnotations;
      visit("category", &ConstantValue::category);
      visit(UnionCase<Cases::PrimitiveValueUnionCases>{"primitive_value"},
            &ConstantValue::primitive_value);
      visit(UnionCase<Cases::ListValueUnionCases>{"list_value"}, &ConstantValue::list_value);
   }
};

struct ElementValue : Data::Record<ElementValue> {
   ElementValueEnumerations::Type type;
   boost::optional<long long> long_value;
   boost::optional<std::string> string_value;
   // A string list is a plain vector of strings, not a RecordList, because its items are not
   // records.
   boost::optional<std::vector<std::string>> list_value;
   boost::optional<std::string> structure_id;
   // The structure ids of a STRUCTURE_REFERENCE_LIST value, in the order given.
   boost::optional<std::vector<std::string>> structure_ids;

   static std::string GetCanonicalName()
   {
      return "com.korvel.cadu.metadata.metamodel.element_value";
   }
   template <class Visit> static void Fields(Visit &&visit)
   {
      using Cases = ElementValueAnnotations;
      visit("type", &ElementValue::type);
      visit(UnionCase<Cases::LongValueUnionCases>{"long_value"}, &ElementValue::long_value);
      visit(UnionCase<Cases::StringValueUnionCases>{"string_value"}, &ElementValue::string_value);
      visit(UnionCase<Cases::ListValueUnionCases>{"list_value"}, &ElementValue::list_value);
      visit(UnionCase<Cases::StructureIdUnionCases>{"structure_id"}, &ElementValue::structure_id);
      visit(UnionCase<Cases::StructureIdsUnionCases>{"structure_ids"},
            &ElementValue::structure_ids);
   }
};

struct ElementMap : Data::Record<ElementMap> {
   // MetadataMap below is a RecordMap of these, so each API element's metadata is a map of element
   // maps, and each of those is a map of ElementValues.
   Data::RecordMap<ElementValue> elements;

   static std::string GetCanonicalName()
   {
      return "com.korvel.cadu.metadata.metamodel.element_map";
   }
   template <class Visit> static void Fields(Visit &&visit)
   {
      visit("elements", &ElementMap::elements);
   }
};

// Every element of the API model carries metadata and documentation.
using MetadataMap = Data::RecordMap<ElementMap>;

// The elements of an API.

struct ConstantInfo : Data::Record<ConstantInfo> {
   // The type and value of a constant. A constant whose type is a list of longs would carry a
   // ConstantValue of category LIST whose list_value items each have type LONG.
   std::shared_ptr<const Type> type;
   std::shared_ptr<const ConstantValue> value;
   std::string documentation;

   static std::string GetCanonicalName()
   {
      return "com.korvel.cadu.metadata.metamodel.constant_info";
   }
   template <class Visit> static void Fields(Visit &&visit)
   {
      visit("type", &ConstantInfo::type);
      visit("value", &ConstantInfo::value);
      visit("documentation", &ConstantInfo::documentation);
   }
};

struct FieldInfo : Data::Record<FieldInfo> {
   // FieldInfo describes a structure field and, through OperationInfo::params, an operation
   // parameter as well.
   std::string name;
   std::shared_ptr<const Type> type;
   MetadataMap metadata;
   std::string documentation;

   static std::string GetCanonicalName() { return "com.korvel.cadu.metadata.metamodel.field_info"; }
   template <class Visit> static void Fields(Visit &&visit)
   {
      visit("name", &FieldInfo::name);
      visit("type", &FieldInfo::type);
      visit("metadata", &FieldInfo::metadata);
      visit("documentation", &FieldInfo::documentation);
   }
};

struct EnumerationValueInfo : Data::Record<EnumerationValueInfo> {
   // The value's name, one entry of EnumerationInfo::values.
   std::string value;
   MetadataMap metadata;
   std::string documentation;

   static std::string GetCanonicalName()
   {
      return "com.korvel.cadu.metadata.metamodel.enumeration_value_info";
   }
   template <class Visit> static void Fields(Visit &&visit)
   {
      visit("value", &EnumerationValueInfo::value);
      visit("metadata", &EnumerationValueInfo::metadata);
      visit("documentation", &EnumerationValueInfo::documentation);
   }
};

struct EnumerationInfo : Data::Record<EnumerationInfo> {
   std::string name;
   // A list rather than a map, so the values keep the order they are given in.
   Data::RecordList<EnumerationValueInfo> values;
   MetadataMap metadata;
   std::string documentation;

   static std::string GetCanonicalName()
   {
      return "com.korvel.cadu.metadata.metamodel.enumeration_info";
   }
   template <class Visit> static void Fields(Visit &&visit)
   {
      visit("name", &EnumerationInfo::name);
      visit("values", &EnumerationInfo::values);
      visit("metadata", &EnumerationInfo::metadata);
      visit("documentation", &EnumerationInfo::documentation);
   }
};

struct StructureInfo : Data::Record<StructureInfo> {
   std::string name;
   // STRUCTURE or ERROR, from StructureInfoEnumerations.
   StructureInfoEnumerations::Type type;
   // A structure can declare its own enumerations and constants in keyed maps, unlike its fields,
   // which are a list and keep their order.
   Data::RecordMap<EnumerationInfo> enumerations;
   Data::RecordMap<ConstantInfo> constants;
   Data::RecordList<FieldInfo> fields;
   MetadataMap metadata;
   std::string documentation;

   static std::string GetCanonicalName()
   {
      return "com.korvel.cadu.metadata.metamodel.structure_info";
   }
   template <class Visit> static void Fields(Visit &&visit)
   {
      visit("name", &StructureInfo::name);
      visit("type", &StructureInfo::type);
      visit("enumerations", &StructureInfo::enumerations);
      visit("constants", &StructureInfo::constants);
      visit("fields", &StructureInfo::fields);
      visit("metadata", &StructureInfo::metadata);
      visit("documentation", &StructureInfo::documentation);
   }
};

struct ErrorInfo : Data::Record<ErrorInfo> {
   // The id of the structure that describes the error an operation can report.
   std::string structure_id;
   std::string documentation;

   static std::string GetCanonicalName() { return "com.korvel.cadu.metadata.metamodel.error_info"; }
   template <class Visit> static void Fields(Visit &&visit)
   {
      visit("structure_id", &ErrorInfo::structure_id);
      visit("documentation", &ErrorInfo::documentation);
   }
};

struct OperationResultInfo : Data::Record<OperationResultInfo> {
   // The type of the operation's result; OperationInfo holds this record through output.
   std::shared_ptr<const Type> type;
   MetadataMap metadata;
   std::string documentation;

   static std::string GetCanonicalName()
   {
      return "com.korvel.cadu.metadata.metamodel.operation_result_info";
   }
   template <class Visit> static void Fields(Visit &&visit)
   {
      visit("type", &OperationResultInfo::type);
      visit("metadata", &OperationResultInfo::metadata);
      visit("documentation", &OperationResultInfo::documentation);
   }
};

struct OperationInfo : Data::Record<OperationInfo> {
   std::string name;
   // The parameters reuse FieldInfo and, as a list, keep the order they are given in.
   Data::RecordList<FieldInfo> params;
   std::shared_ptr<const OperationResultInfo> output;
   // The errors the operation declares, each naming its structure by id.
   Data::RecordList<ErrorInfo> errors;
   MetadataMap metadata;
   std::string documentation;

   static std::string GetCanonicalName()
   {
      return "com.korvel.cadu.metadata.metamodel.operation_info";
   }
   template <class Visit> static void Fields(Visit &&visit)
   {
      visit("name", &OperationInfo::name);
      visit("params", &OperationInfo::params);
      visit("output", &OperationInfo::output);
      visit("errors", &OperationInfo::errors);
      visit("metadata", &OperationInfo::metadata);
      visit("documentation", &OperationInfo::documentation);
   }
};

struct ServiceInfo : Data::Record<ServiceInfo> {
   std::string name;
   // A service holds its operations, structures, enumerations and constants in keyed maps. A
   // package holds structures, enumerations and services, and a component holds packages, so the
   // nesting runs component, package, service, operation.
   Data::RecordMap<OperationInfo> operations;
   Data::RecordMap<StructureInfo> structures;
   Data::RecordMap<EnumerationInfo> enumerations;
   Data::RecordMap<ConstantInfo> constants;
   MetadataMap metadata;
   std::string documentation;

   static std::string GetCanonicalName()
   {
      return "com.korvel.cadu.metadata.metamodel.service_info";
   }
   template <class Visit> static void Fields(Visit &&visit)
   {
      visit("name", &ServiceInfo::name);
      visit("operations", &ServiceInfo::operations);
      visit("structures", &ServiceInfo::structures);
      visit("enumerations", &ServiceInfo::enumerations);
      visit("constants", &ServiceInfo::constants);
      visit("metadata", &ServiceInfo::metadata);
      visit("documentation", &ServiceInfo::documentation);
   }
};

struct PackageInfo : Data::Record<PackageInfo> {
   std::string name;
   Data::RecordMap<StructureInfo> structures;
   Data::RecordMap<EnumerationInfo> enumerations;
   Data::RecordMap<ServiceInfo> services;
   MetadataMap metadata;
   std::string documentation;

   static std::string GetCanonicalName()
   {
      return "com.korvel.cadu.metadata.metamodel.package_info";
   }
   template <class Visit> static void Fields(Visit &&visit)
   {
      visit("name", &PackageInfo::name);
      visit("structures", &PackageInfo::structures);
      visit("enumerations", &PackageInfo::enumerations);
      visit("services", &PackageInfo::services);
      visit("metadata", &PackageInfo::metadata);
      visit("documentation", &PackageInfo::documentation);
   }
};

struct ComponentInfo : Data::Record<ComponentInfo> {
   std::string name;
   Data::RecordMap<PackageInfo> packages;
   MetadataMap metadata;
   std::string documentation;

   static std::string GetCanonicalName()
   {
      return "com.korvel.cadu.metadata.metamodel.component_info";
   }
   template <class Visit> static void Fields(Visit &&visit)
   {
      visit("name", &ComponentInfo::name);
      visit("packages", &ComponentInfo::packages);
      visit("metadata", &ComponentInfo::metadata);
      visit("documentation", &ComponentInfo::documentation);
   }
};

struct ComponentData : Data::Record<ComponentData> {
   // The component's full description together with a fingerprint string.
   std::shared_ptr<const ComponentInfo> info;
   std::string fingerprint;

   static std::string GetCanonicalName()
   {
      return "com.korvel.cadu.metadata.metamodel.component_data";
   }
   template <class Visit> static void Fields(Visit &&visit)
   {
      visit("info", &ComponentData::info);
      visit("fingerprint", &ComponentData::fingerprint);
   }
};

// Services and the inputs of their operations.

struct ComponentSvc {
   // Each Svc struct pairs a service's canonical name with its method types. ListMethod is taken
   // from Metadata as it is, while GetMethod and FingerprintMethod derive from the shared method
   // types and add their own Input.
   static std::string GetCanonicalName() { return "com.korvel.cadu.metadata.metamodel.component"; }
   using ListMethod = Metadata::ListMethod;
   struct GetMethod : Metadata::GetMethod {
      // The class text is a static constexpr char array, an inline variable with static storage,
      // so it can be ComponentIdInput's template argument. By the InputOperationText convention
      // this text belongs to the operation whose text ends in "ComponentSvc::Get".
      static constexpr char inputText[] =
          "::Com::Korvel::Cadu::Metadata::Metamodel::ComponentSvc::GetMethod::Input";
      using Input = ComponentIdInput<inputText>;
   };
   // Same field as GetMethod's input, but the different class text makes it a different
   // ComponentIdInput instance with its own text.
   struct FingerprintMethod : Metadata::FingerprintMethod {
      static constexpr char inputText[] =
          "::Com::Korvel::Cadu::Metadata::Metamodel::ComponentSvc::FingerprintMethod::Input";
      using Input = ComponentIdInput<inputText>;
   };
};

struct EnumerationSvc {
   static std::string GetCanonicalName()
   {
      return "com.korvel.cadu.metadata.metamodel.enumeration";
   }
   using ListMethod = Metadata::ListMethod;
   struct GetMethod : Metadata::GetMethod {
      // None of the shared inputs has an enumeration_id field, so the input is written out in
      // place. Its classText points to a literal, which, unlike the char arrays above, could not
      // serve as a template argument.
      struct Input : Data::InputRecord<Input> {
         std::string enumeration_id;

         static constexpr const char *classText =
             "::Com::Korvel::Cadu::Metadata::Metamodel::EnumerationSvc::GetMethod::Input";
         template <class Visit> static void Fields(Visit &&visit)
         {
            visit("enumeration_id", &Input::enumeration_id);
         }
      };
   };
};

struct PackageSvc {
   static std::string GetCanonicalName() { return "com.korvel.cadu.metadata.metamodel.package"; }
   using ListMethod = Metadata::ListMethod;
   struct GetMethod : Metadata::GetMethod {
      static constexpr char inputText[] =
          "::Com::Korvel::Cadu::Metadata::Metamodel::PackageSvc::GetMethod::Input";
      using Input = PackageIdInput<inputText>;
   };
};

// ResourceSvc exposes only the shared ListMethod and has no GetMethod.
struct ResourceSvc {
   static std::string GetCanonicalName() { return "com.korvel.cadu.metadata.metamodel.resource"; }
   using ListMethod = Metadata::ListMethod;
};

struct ServiceSvc {
   static std::string GetCanonicalName() { return "com.korvel.cadu.metadata.metamodel.service"; }
   using ListMethod = Metadata::ListMethod;
   struct GetMethod : Metadata::GetMethod {
      static constexpr char inputText[] =
          "::Com::Korvel::Cadu::Metadata::Metamodel::ServiceSvc::GetMethod::Input";
      using Input = ServiceIdInput<inputText>;
   };
};

struct StructureSvc {
   static std::string GetCanonicalName() { return "com.korvel.cadu.metadata.metamodel.structure"; }
   using ListMethod = Metadata::ListMethod;
   struct GetMethod : Metadata::GetMethod {
      // Written out in place like EnumerationSvc's input, with structure_id as its one field.
      struct Input : Data::InputRecord<Input> {
         std::string structure_id;

         static constexpr const char *classText =
             "::Com::Korvel::Cadu::Metadata::Metamodel::StructureSvc::GetMethod::Input";
         template <class Visit> static void Fields(Visit &&visit)
         {
            visit("structure_id", &Input::structure_id);
         }
      };
   };
};

namespace Resource
{

struct ModelSvc {
   static std::string GetCanonicalName()
   {
      return "com.korvel.cadu.metadata.metamodel.resource.model";
   }
   // Unlike the services above, this ListMethod derives from the shared one to add an input, so
   // listing models takes a resource_id.
   struct ListMethod : Metadata::ListMethod {
      struct Input : Data::InputRecord<Input> {
         std::string resource_id;

         static constexpr const char *classText =
             "::Com::Korvel::Cadu::Metadata::Metamodel::Resource::ModelSvc::ListMethod::Input";
         template <class Visit> static void Fields(Visit &&visit)
         {
            visit("resource_id", &Input::resource_id);
         }
      };
   };
};

} // namespace Resource

namespace Service
{

// Another list-only service, like ResourceSvc.
struct HiddenSvc {
   static std::string GetCanonicalName()
   {
      return "com.korvel.cadu.metadata.metamodel.service.hidden";
   }
   using ListMethod = Metadata::ListMethod;
};

struct OperationSvc {
   static std::string GetCanonicalName()
   {
      return "com.korvel.cadu.metadata.metamodel.service.operation";
   }
   struct ListMethod : Metadata::ListMethod {
      // Reuses ServiceIdInput under a different text from ServiceSvc::GetMethod::Input, so the two
      // share fields but stay distinct types.
      static constexpr char inputText[] =
          "::Com::Korvel::Cadu::Metadata::Metamodel::Service::OperationSvc::ListMethod::Input";
      using Input = ServiceIdInput<inputText>;
   };
   struct GetMethod : Metadata::GetMethod {
      // Takes two fields, which OperationIdInput's Arguments gives as service_id then
      // operation_id.
      static constexpr char inputText[] =
          "::Com::Korvel::Cadu::Metadata::Metamodel::Service::OperationSvc::GetMethod::Input";
      using Input = OperationIdInput<inputText>;
   };
};

} // namespace Service

} // namespace Metamodel
} // namespace Metadata
} // namespace Cadu
} // namespace Korvel
} // namespace Com
