/*
 * Reads the "metamodel" object of a parsed JSON document into shared metamodel records. The
 * records form a component that holds packages; packages hold enumerations, structures and
 * services, and services hold operations whose fields and results carry type trees. A private
 * Reader walks the document top-down. Each read method creates a record, fills it through the
 * member helpers, and returns null at the first problem, after one message naming the member has
 * been appended. Resource types are announced through the callbacks while the walk is still
 * running, so they can reach the caller even when a later member ends the read, but addComponent
 * is called only once the whole component has been read. ReadMetamodel hands ReadSourceDocument a
 * callback that builds a Reader over the document and message list it is given.
 */
#include "sources/MetamodelReader.h"

#include <boost/algorithm/string/case_conv.hpp>

#include "metadata/SourceFile.h"

namespace Cadu
{
namespace Provider
{
namespace Metadata
{
namespace Metamodel
{

namespace
{

using rapidjson::Value;

// Message ids. Each Fail pairs one of them with a single argument, which is the member name, or
// "ElementValue" for a bad annotation element.
constexpr const char *missingField = "cadu.metadata.json.missing.field";
constexpr const char *invalidField = "cadu.metadata.json.invalid.field";
constexpr const char *invalidEnum = "cadu.metadata.json.invalid.enum.value";

// A second name the file may use for a value of the table.
struct Alias {
   // The upper-case text to match. Null means no alias, as in Enumerated's default.
   const char *name;
   // The table value the alias stands for. It is cast to the table's Value type when the alias
   // matches.
   int value;
};

// One read: the callbacks and the message list, and the member readers. Every
// reader returns false after recording why, and its caller passes that up.
class Reader
{
public:
   // Keeps only references. Both callbacks and messages must outlive the Reader, which holds
   // because ReadMetamodel builds it as a temporary for one ReadRoot call.
   Reader(const JsonReaderCallbacks &callbacks, Data::MessageList &messages)
       : callbacks(callbacks), messages(messages)
   {
   }

   // Checks that the root is an object, then reads metamodel.component. A missing or mistyped
   // metamodel or component has already been reported by Object, so false is returned without a
   // second message. Members are read as name, documentation, metadata, then packages, and the
   // first failure skips the rest.
   bool ReadRoot(const Value &root)
   {
      if (!root.IsObject()) {
         return Fail(invalidField, "metamodel");
      }
      const Value *metamodel = Object(root, "metamodel");
      const Value *component = metamodel ? Object(*metamodel, "component") : nullptr;
      if (!component) {
         return false;
      }
      auto info = std::make_shared<Model::ComponentInfo>();
      if (!Text(*component, "name", info->name) ||
          !Text(*component, "documentation", info->documentation) ||
          !ReadMetadata(*component, info->metadata) ||
          !Keyed(*component, "packages", info->packages, &Reader::ReadPackage)) {
         return false;
      }
      // Reached only when every member was read. An empty callback is skipped, not called.
      if (callbacks.addComponent) {
         callbacks.addComponent(info);
      }
      return true;
   }

private:
   using MetadataMap = Model::MetadataMap;
   using TypePtr = std::shared_ptr<const Model::Type>;

   // Records the message and returns false, so that callers can write return Fail(...) in one
   // step.
   bool Fail(const char *id, const char *argument)
   {
      messages.push_back(MakeMessage(id, argument));
      return false;
   }

   // The first member of that name, as every lookup of the format takes.
   const Value *Member(const Value &object, const char *name)
   {
      auto member = object.FindMember(name);
      // A missing member becomes missing.field with the member name as its argument. For example,
      // an element with no "name" gives missing.field(name).
      if (member == object.MemberEnd()) {
         Fail(missingField, name);
         return nullptr;
      }
      return &member->value;
   }

   // An absent member has already been reported by Member as missing.field; a present non-object
   // is reported as invalid.field. Null is returned in both cases, so callers must not add a
   // message of their own.
   const Value *Object(const Value &object, const char *name)
   {
      const Value *member = Member(object, name);
      if (member && !member->IsObject()) {
         Fail(invalidField, name);
         return nullptr;
      }
      return member;
   }

   // Same contract as Object, for arrays. EachObject relies on it for every record list.
   const Value *Array(const Value &object, const char *name)
   {
      const Value *member = Member(object, name);
      if (member && !member->IsArray()) {
         Fail(invalidField, name);
         return nullptr;
      }
      return member;
   }

   // Copies using the explicit length, so a text with embedded NUL characters is kept whole. On
   // failure the output text is left untouched.
   bool Text(const Value &object, const char *name, std::string &text)
   {
      const Value *member = Member(object, name);
      if (!member) {
         return false;
      }
      if (!member->IsString()) {
         return Fail(invalidField, name);
      }
      text.assign(member->GetString(), member->GetStringLength());
      return true;
   }

   // Matched in upper case; "_UNKNOWN" is refused like any unknown name.
   template <class Table>
   bool Enumerated(const Value &object, const char *name, ::Cadu::Enumeration<Table> &value,
                   Alias alias = {nullptr, 0})
   {
      std::string text;
      if (!Text(object, name, text)) {
         return false;
      }
      // For example, category "primitive" becomes "PRIMITIVE", which equals ReadType's alias and
      // yields BUILTIN.
      boost::algorithm::to_upper(text);
      if (alias.name && text == alias.name) {
         // The alias is tried before the table is searched, so it can map a name the table lacks
         // onto an existing value.
         value = static_cast<typename Table::Value>(alias.value);
         return true;
      }
      // The check refuses any position at or past _UNKNOWN, which includes the position of
      // "_UNKNOWN" itself.
      int position = FindEnumName(Table::names, text);
      if (position >= static_cast<int>(Table::_UNKNOWN)) {
         return Fail(invalidEnum, name);
      }
      value = static_cast<typename Table::Value>(position);
      return true;
   }

   // Each element of an array of objects read by read; keyed by "name", the
   // first of a name staying.
   template <class Info>
   bool Keyed(const Value &object, const char *name, Data::RecordMap<Info> &records,
              std::shared_ptr<Info> (Reader::*read)(const Value &))
   {
      // Stores each record under its element's "name". emplace leaves an existing key untouched,
      // so of two elements both named "A" only the first record is kept.
      return EachObject(object, name, read,
                        [&records](const Value &element, std::shared_ptr<Info> record) {
                           // A record read has its "name" text.
                           const Value &key = element.FindMember("name")->value;
                           records.emplace(std::string(key.GetString(), key.GetStringLength()),
                                           std::move(record));
                        });
   }

   // Keeps every record in array order, duplicates included. It is used for params, errors, fields
   // and enumeration values.
   template <class Info>
   bool Listed(const Value &object, const char *name, Data::RecordList<Info> &records,
               std::shared_ptr<Info> (Reader::*read)(const Value &))
   {
      return EachObject(object, name, read,
                        [&records](const Value &, std::shared_ptr<Info> record) {
                           records.push_back(std::move(record));
                        });
   }

   template <class Info, class Store>
   bool EachObject(const Value &object, const char *name,
                   std::shared_ptr<Info> (Reader::*read)(const Value &), Store store)
   {
      // The member must be an array and each element an object. The first non-object element or
      // failed read stops the loop; records stored before that stay in the target, while the read
      // as a whole returns false.
      const Value *array = Array(object, name);
      if (!array) {
         return false;
      }
      for (const Value &element : array->GetArray()) {
         if (!element.IsObject()) {
            return Fail(invalidField, name);
         }
         // Calls the chosen read method on this Reader through the member pointer.
         std::shared_ptr<Info> record = (this->*read)(element);
         if (!record) {
            return false;
         }
         store(element, std::move(record));
      }
      return true;
   }

   // Annotations and elements: a later name replaces an earlier one.
   bool ReadMetadata(const Value &object, MetadataMap &metadata)
   {
      // "metadata" must be an object whose members are objects, each becoming an ElementMap. For
      // example, {"Resource": {"value": ["a", "b"]}} yields key Resource with one STRING_LIST
      // element.
      const Value *annotations = Object(object, "metadata");
      if (!annotations) {
         return false;
      }
      for (const auto &annotation : annotations->GetObject()) {
         if (!annotation.value.IsObject()) {
            return Fail(invalidField, "metadata");
         }
         // A fresh map per annotation, put into metadata only after all its elements were read, so
         // a failed element leaves no partial annotation behind.
         auto elements = std::make_shared<Model::ElementMap>();
         for (const auto &element : annotation.value.GetObject()) {
            auto value = ReadElementValue(element.value);
            if (!value) {
               return false;
            }
            elements
                ->elements[std::string(element.name.GetString(), element.name.GetStringLength())] =
                std::move(value);
         }
         std::string key(annotation.name.GetString(), annotation.name.GetStringLength());
         metadata[key] = elements;
         // Announced as soon as this annotation is read, before the enclosing record is finished,
         // so addResource can fire for a component whose read fails later.
         if (key == "Resource") {
            AnnounceResources(*elements);
         }
      }
      return true;
   }

   // A JSON string becomes STRING and an array of strings STRING_LIST. Numbers, booleans, null,
   // objects, and arrays holding any non-string are invalid, with "ElementValue" as the argument.
   std::shared_ptr<const Model::ElementValue> ReadElementValue(const Value &json)
   {
      using Type = Model::ElementValueEnumerations::Type;
      auto value = std::make_shared<Model::ElementValue>();
      if (json.IsString()) {
         value->type = Type::STRING;
         value->string_value = std::string(json.GetString(), json.GetStringLength());
         return value;
      }
      if (json.IsArray()) {
         value->type = Type::STRING_LIST;
         // Engaged even before the loop, so an empty array [] gives a present but empty
         // STRING_LIST.
         value->list_value.emplace();
         for (const Value &entry : json.GetArray()) {
            if (!entry.IsString()) {
               Fail(invalidField, "ElementValue");
               return nullptr;
            }
            value->list_value->emplace_back(entry.GetString(), entry.GetStringLength());
         }
         return value;
      }
      Fail(invalidField, "ElementValue");
      return nullptr;
   }

   void AnnounceResources(const Model::ElementMap &resource)
   {
      using Type = Model::ElementValueEnumerations::Type;
      // Only the "value" element counts: a text announces one type, and a list announces each
      // entry in order. Any other value type announces nothing, as does a missing callback.
      auto value = resource.elements.find("value");
      if (value == resource.elements.end() || !callbacks.addResource) {
         return;
      }
      if (value->second->type.value == Type::STRING) {
         callbacks.addResource(*value->second->string_value);
      } else if (value->second->type.value == Type::STRING_LIST) {
         for (const std::string &type : *value->second->list_value) {
            callbacks.addResource(type);
         }
      }
   }

   // Members are read in a fixed order. A failure in any of them drops the package, and its Keyed
   // caller stops at it.
   std::shared_ptr<Model::PackageInfo> ReadPackage(const Value &json)
   {
      auto info = std::make_shared<Model::PackageInfo>();
      if (!Text(json, "name", info->name) || !Text(json, "documentation", info->documentation) ||
          !ReadMetadata(json, info->metadata) ||
          !Keyed(json, "enumerations", info->enumerations, &Reader::ReadEnumeration) ||
          !Keyed(json, "structures", info->structures, &Reader::ReadStructure) ||
          !Keyed(json, "services", info->services, &Reader::ReadService)) {
         return nullptr;
      }
      return info;
   }

   // Like a package, but with constants and operations in place of services.
   std::shared_ptr<Model::ServiceInfo> ReadService(const Value &json)
   {
      auto info = std::make_shared<Model::ServiceInfo>();
      if (!Text(json, "name", info->name) || !Text(json, "documentation", info->documentation) ||
          !ReadMetadata(json, info->metadata) ||
          !Keyed(json, "enumerations", info->enumerations, &Reader::ReadEnumeration) ||
          !Keyed(json, "structures", info->structures, &Reader::ReadStructure) ||
          !Keyed(json, "constants", info->constants, &Reader::ReadConstant) ||
          !Keyed(json, "operations", info->operations, &Reader::ReadOperation)) {
         return nullptr;
      }
      return info;
   }

   std::shared_ptr<Model::OperationInfo> ReadOperation(const Value &json)
   {
      auto info = std::make_shared<Model::OperationInfo>();
      const Value *result = nullptr;
      // result is kept in a local so that its object can be handed to ReadResult within the same
      // short-circuit chain. The chain reads params, then result, then errors.
      if (!Text(json, "name", info->name) || !Text(json, "documentation", info->documentation) ||
          !ReadMetadata(json, info->metadata) ||
          !Listed(json, "params", info->params, &Reader::ReadField) ||
          !(result = Object(json, "result")) || !(info->output = ReadResult(*result)) ||
          !Listed(json, "errors", info->errors, &Reader::ReadError)) {
         return nullptr;
      }
      return info;
   }

   std::shared_ptr<Model::OperationResultInfo> ReadResult(const Value &json)
   {
      // A result has no name of its own. Its type starts the nesting count at level 1.
      auto info = std::make_shared<Model::OperationResultInfo>();
      if (!Text(json, "documentation", info->documentation) ||
          !ReadMetadata(json, info->metadata) || !(info->type = TypeMember(json, "type", 1))) {
         return nullptr;
      }
      return info;
   }

   std::shared_ptr<Model::ErrorInfo> ReadError(const Value &json)
   {
      auto info = std::make_shared<Model::ErrorInfo>();
      // Only the referenced type name and documentation are read. The name is stored as the
      // structure id, and the structure it refers to is not looked up here.
      if (!Text(json, "user_defined_type_name", info->structure_id) ||
          !Text(json, "documentation", info->documentation)) {
         return nullptr;
      }
      return info;
   }

   std::shared_ptr<Model::StructureInfo> ReadStructure(const Value &json)
   {
      auto info = std::make_shared<Model::StructureInfo>();
      // "type" must name a value of the structure's type table, compared in upper case.
      if (!Text(json, "name", info->name) || !Enumerated(json, "type", info->type) ||
          !Text(json, "documentation", info->documentation) ||
          !ReadMetadata(json, info->metadata) ||
          !Keyed(json, "enumerations", info->enumerations, &Reader::ReadEnumeration) ||
          !Keyed(json, "constants", info->constants, &Reader::ReadConstant) ||
          !Listed(json, "fields", info->fields, &Reader::ReadField)) {
         return nullptr;
      }
      // Models are announced only for structures with a "Model" annotation, and only after all
      // fields were read, so a failing member announces nothing.
      if (info->metadata.count("Model") != 0) {
         AnnounceModels(*info);
      }
      return info;
   }

   // The fields that carry both "Resource" and "ModelKey" name the resource
   // types the structure models, until one names them otherwise than by one text.
   void AnnounceModels(const Model::StructureInfo &structure)
   {
      using Type = Model::ElementValueEnumerations::Type;
      for (const auto &field : structure.fields) {
         auto resource = field->metadata.find("Resource");
         if (resource == field->metadata.end() || field->metadata.count("ModelKey") == 0) {
            continue;
         }
         auto value = resource->second->elements.find("value");
         if (value == resource->second->elements.end()) {
            continue;
         }
         // For example, a Resource value of ["a", "b"] returns at once. Fields after it announce
         // nothing, while fields before it have already been announced.
         if (value->second->type.value != Type::STRING) {
            return;
         }
         if (callbacks.addResourceModel) {
            callbacks.addResourceModel(*value->second->string_value, structure.name);
         }
      }
   }

   std::shared_ptr<Model::FieldInfo> ReadField(const Value &json)
   {
      auto info = std::make_shared<Model::FieldInfo>();
      // The type is read last and at level 1. A missing, mistyped or too-deep type makes the whole
      // field fail.
      if (!Text(json, "name", info->name) || !Text(json, "documentation", info->documentation) ||
          !ReadMetadata(json, info->metadata) || !(info->type = TypeMember(json, "type", 1))) {
         return nullptr;
      }
      return info;
   }

   std::shared_ptr<Model::EnumerationInfo> ReadEnumeration(const Value &json)
   {
      auto info = std::make_shared<Model::EnumerationInfo>();
      if (!Text(json, "name", info->name) || !Text(json, "documentation", info->documentation) ||
          !ReadMetadata(json, info->metadata) ||
          !Listed(json, "values", info->values, &Reader::ReadEnumerationValue)) {
         return nullptr;
      }
      return info;
   }

   std::shared_ptr<Model::EnumerationValueInfo> ReadEnumerationValue(const Value &json)
   {
      auto info = std::make_shared<Model::EnumerationValueInfo>();
      // The value's "name" text is stored in the value member, not in a name member.
      if (!Text(json, "name", info->value) || !Text(json, "documentation", info->documentation) ||
          !ReadMetadata(json, info->metadata)) {
         return nullptr;
      }
      return info;
   }

   // A fresh Type with only category and builtin type set. Constants use it because their types
   // are not read as type trees.
   static TypePtr MakeBuiltinType(Model::TypeEnumerations::BuiltinType builtin)
   {
      auto type = std::make_shared<Model::Type>();
      type->category = Model::TypeEnumerations::Category::BUILTIN;
      type->builtin_type = builtin;
      return type;
   }

   std::shared_ptr<Model::ConstantInfo> ReadConstant(const Value &json)
   {
      using ConstantCategory = Model::ConstantValueEnumerations::Category;
      using Builtin = Model::TypeEnumerations::BuiltinType;
      // The constant's type is rebuilt from type.category and type.type: PRIMITIVE gives the
      // builtin itself, and any other category gives a LIST of it. The name is read into a local
      // and not stored; Keyed takes the key from the element instead.
      auto info = std::make_shared<Model::ConstantInfo>();
      std::string name;
      const Value *typeJson = nullptr;
      ConstantCategory category;
      Builtin builtin;
      if (!Text(json, "name", name) || !Text(json, "documentation", info->documentation) ||
          !(typeJson = Object(json, "type")) || !Enumerated(*typeJson, "category", category) ||
          !Enumerated(*typeJson, "type", builtin)) {
         return nullptr;
      }
      // "value" is required for every constant, even when it will not be kept.
      const Value *value = Member(json, "value");
      if (!value) {
         return nullptr;
      }
      // Only texts are kept as values; a STRING constant is the one kind whose
      // value is checked.
      const bool isString = builtin.value == Builtin::STRING;
      if (category.value == ConstantCategory::PRIMITIVE) {
         info->type = MakeBuiltinType(builtin);
         auto constant = std::make_shared<Model::ConstantValue>();
         constant->category = ConstantCategory::PRIMITIVE;
         // A STRING constant with a non-text value, such as 5, gets a message but keeps its
         // constant without a primitive value, and the read goes on. A non-STRING constant keeps
         // no value and gets no message.
         if (isString && value->IsString()) {
            constant->primitive_value = StringValue(*value);
         } else if (isString) {
            messages.push_back(MakeMessage(invalidField, "value"));
         }
         info->value = constant;
      } else {
         auto generic = std::make_shared<Model::GenericInstantiation>();
         generic->generic_type = Model::GenericInstantiationEnumerations::GenericType::LIST;
         generic->element_type = MakeBuiltinType(builtin);
         auto type = std::make_shared<Model::Type>();
         type->category = Model::TypeEnumerations::Category::GENERIC;
         type->generic_instantiation = std::shared_ptr<const Model::GenericInstantiation>(generic);
         info->type = type;
         // A null list leaves the constant without a value but does not fail the read.
         info->value = ListConstant(*value, isString);
      }
      return info;
   }

   // Callers check that text is a string before calling.
   static std::shared_ptr<const Model::PrimitiveValue> StringValue(const Value &text)
   {
      auto primitive = std::make_shared<Model::PrimitiveValue>();
      primitive->type = Model::PrimitiveValueEnumerations::Type::STRING;
      primitive->string_value = std::string(text.GetString(), text.GetStringLength());
      return primitive;
   }

   // Empty when the list cannot be kept; the constant stays.
   std::shared_ptr<const Model::ConstantValue> ListConstant(const Value &value, bool isString)
   {
      // Examples: [] gives an empty LIST for any element type. ["a", "b"] with STRING gives two
      // STRING primitives. A non-empty list of another builtin gives no value and no message. A
      // non-array, or a non-text entry in a STRING list, gives a message and no value.
      if (!value.IsArray()) {
         messages.push_back(MakeMessage(invalidField, "value"));
         return nullptr;
      }
      auto constant = std::make_shared<Model::ConstantValue>();
      constant->category = Model::ConstantValueEnumerations::Category::LIST;
      constant->list_value.emplace();
      if (value.Empty()) {
         return constant;
      }
      if (!isString) {
         return nullptr;
      }
      for (const Value &entry : value.GetArray()) {
         if (!entry.IsString()) {
            messages.push_back(MakeMessage(invalidField, "value"));
            return nullptr;
         }
         constant->list_value->push_back(StringValue(entry));
      }
      return constant;
   }

   TypePtr TypeMember(const Value &object, const char *name, int level)
   {
      // The depth check follows the lookup, so a missing type reports missing.field rather than
      // depth. For example, a field typed list of list of string reaches level 3, and the 65th
      // nested type object is refused.
      const Value *json = Object(object, name);
      if (!json) {
         return nullptr;
      }
      if (level > MaxTypeNesting) {
         Fail(invalidField, name);
         return nullptr;
      }
      return ReadType(*json, level);
   }

   TypePtr ReadType(const Value &json, int level)
   {
      using Category = Model::TypeEnumerations::Category;
      using Builtin = Model::TypeEnumerations::BuiltinType;
      auto type = std::make_shared<Model::Type>();
      // Besides the table names, "primitive" is accepted as BUILTIN, and below, "exception" is
      // accepted as ANY_ERROR.
      if (!Enumerated(json, "category", type->category, {"PRIMITIVE", Category::BUILTIN})) {
         return nullptr;
      }
      switch (type->category.value) {
      case Category::BUILTIN: {
         Builtin builtin;
         if (!Enumerated(json, "primitive_type", builtin, {"EXCEPTION", Builtin::ANY_ERROR})) {
            return nullptr;
         }
         type->builtin_type = builtin;
         break;
      }
      case Category::USER_DEFINED: {
         auto user = std::make_shared<Model::UserDefinedType>();
         // user_defined_type gives the kind of the referenced type, and user_defined_type_name its
         // id.
         if (!Text(json, "user_defined_type", user->resource_type) ||
             !Text(json, "user_defined_type_name", user->resource_id)) {
            return nullptr;
         }
         // The short kinds "Structure" and "Enumeration", compared exactly and case included, are
         // widened to full resource type ids. Any other text is kept as given.
         if (user->resource_type == "Structure") {
            user->resource_type = "com.korvel.cadu.structure";
         } else if (user->resource_type == "Enumeration") {
            user->resource_type = "com.korvel.cadu.enumeration";
         }
         type->user_defined_type = std::shared_ptr<const Model::UserDefinedType>(user);
         break;
      }
      default:
         // Every other accepted category is read as a generic instantiation one level deeper.
         if (!(type->generic_instantiation = ReadGeneric(json, level))) {
            return nullptr;
         }
         break;
      }
      return type;
   }

   std::shared_ptr<const Model::GenericInstantiation> ReadGeneric(const Value &json, int level)
   {
      using GenericType = Model::GenericInstantiationEnumerations::GenericType;
      auto generic = std::make_shared<Model::GenericInstantiation>();
      if (!Enumerated(json, "generic_type", generic->generic_type)) {
         return nullptr;
      }
      // A MAP reads its key type, then its value type; every other generic type reads one element
      // type. All of them are read at level + 1.
      if (generic->generic_type.value != GenericType::MAP) {
         generic->element_type = TypeMember(json, "element_type", level + 1);
         return generic->element_type ? generic : nullptr;
      }
      if (!(generic->map_key_type = TypeMember(json, "map_key_type", level + 1)) ||
          !(generic->map_value_type = TypeMember(json, "map_value_type", level + 1))) {
         return nullptr;
      }
      return generic;
   }

   const JsonReaderCallbacks &callbacks;
   Data::MessageList &messages;
};

} // namespace

bool ReadMetamodel(const rapidjson::Document &document, const JsonReaderCallbacks &callbacks,
                   Data::MessageList &messages)
{
   return ReadSourceDocument(
       document, MetamodelSourceMessages,
       [&callbacks](const rapidjson::Document &parsed, Data::MessageList &found) {
          // The Reader is a temporary, so it cannot outlive the callbacks or the list it writes
          // to.
          return Reader(callbacks, found).ReadRoot(parsed);
       },
       messages);
}

} // namespace Metamodel
} // namespace Metadata
} // namespace Provider
} // namespace Cadu
