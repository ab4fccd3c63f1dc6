// Small records written the way the generator writes the metadata types: an
// enumeration, a union case on it, a record that contains itself, a map, and
// an operation input with a nested identity.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "metadata/Conversions.h"
#include "metadata/Enumeration.h"
#include "metadata/InputValidation.h"
#include "metadata/StructDefinitions.h"

namespace Example
{

using namespace Cadu::Data;

// Enumeration table. Each enum value indexes names, _UNKNOWN comes last and names ends with
// nullptr. So Value n is spelled names[n]: LIST is 0, SET is 3 and _UNKNOWN is 4.
struct KindTable {
   enum Value { LIST, MAP, OPTIONAL, SET, _UNKNOWN };
   static constexpr const char *names[] = {"LIST", "MAP", "OPTIONAL", "SET", "_UNKNOWN", nullptr};
};
using Kind = Cadu::Enumeration<KindTable>;

// The element is required under LIST, OPTIONAL and SET.
struct ElementUnionCases {
   // Union-case set. names lists the discriminator values under which element must be set. MAP is
   // absent, so under MAP element must be unset. discriminator gives the tag field, kind.
   enum Value { LIST, OPTIONAL, SET, _UNKNOWN };
   static constexpr const char *names[] = {"LIST", "OPTIONAL", "SET", "_UNKNOWN", nullptr};
   static constexpr const char *discriminator[] = {"kind", "_UNKNOWN", nullptr};
};

// The only strings resource_type may hold. The native member stays a plain std::string; only the
// definition restricts it.
struct ResourceTypeValues {
   enum Value { STRUCTURE, ENUMERATION, _UNKNOWN };
   static constexpr const char *names[] = {"com.korvel.cadu.structure",
                                           "com.korvel.cadu.enumeration", "_UNKNOWN", nullptr};
};

// Written by hand the way Record<T> would derive it. DefineFields and WriteFields list the same
// five fields in the same order and must be changed together. element and members both nest Shape,
// so building Shape's definition reaches Shape again.
struct Shape : BaseNative {
   Kind kind;
   Cadu::OptionalPtr<const Shape> element;
   std::string resource_type;
   std::map<std::string, std::shared_ptr<const Shape>> members;
   boost::optional<long long> size;

   static std::string GetCanonicalName() { return "com.korvel.cadu.example.shape"; }
   static void GetDefinition(const DefinitionEntry &, DataDefinitionPtr *destination,
                             DefinitionBuilder &builder)
   {
      // Reuses, references or builds the definition. The recursive element and members entries
      // come back through here while Shape is still being built and are referred to rather than
      // rebuilt.
      DefineStructure<Shape>(destination, builder);
   }
   static void DefineFields(StructDefinitionBuilder &fields)
   {
      fields.AddFieldDefinition<Kind>("kind");
      // The element type given is the pointer, not the OptionalPtr member, because the union-case
      // wrapper takes the place of the optional wrapper in the definition.
      AddUnionCaseFieldDefinition<ElementUnionCases, std::shared_ptr<const Shape>>(fields,
                                                                                  "element");
      // resource_type is restricted in the definition only, which is why WriteFields writes it
      // with SetStringField like any string.
      AddIsOneOfFieldDefinition<ResourceTypeValues>(fields, "resource_type");
      fields.AddFieldDefinition<std::map<std::string, std::shared_ptr<const Shape>>>("members");
      fields.AddFieldDefinition<boost::optional<long long>>("size");
   }
   static void ToValue(const Shape *source, DataValuePtr *destination,
                       NativeToValueAdapter &adapter, MessageList &)
   {
      WriteStructure(source, destination, adapter);
   }
   static void WriteFields(StructWriter &writer, const Shape &record)
   {
      writer.SetField("kind", &record.kind);
      writer.SetField("element", &record.element);
      writer.SetStringField("resource_type", &record.resource_type);
      writer.SetField("members", &record.members);
      writer.SetField("size", &record.size);
      // Appends fields kept on the record from an earlier read, so names the declared list does
      // not cover survive a round trip.
      NativeToValueAdapter::StructWriter::WriteUnknownFields(record, writer);
   }
};

// Read-only record: it has no definition or writer. name is required and path may be absent.
struct Identity : BaseNative {
   std::string name;
   boost::optional<std::string> path;

   static std::string GetCanonicalName() { return "com.korvel.cadu.example.identity"; }
   static void FromValue(const DataValuePtr &value, Identity *target,
                         ValueToNativeAdapter &adapter, MessageList &messages)
   {
      ReadStructure(value, target, adapter, messages);
   }
   static void ReadFields(StructReader &reader, Identity &record)
   {
      reader.ReadStringField("name", &record.name);
      reader.ReadOptionalStringField("path", &record.path);
      // Must name exactly the fields read above. Any other field in the value is kept on the
      // record as unknown, which Validate then refuses.
      static const char *const names[] = {"name", "path"};
      CollectUnknownFields(names, reader.GetValue(), record);
   }
   static bool Validate(const Identity &record, int mode, MessageList &messages)
   {
      // The class text is what the refusal message reports for this record.
      return ValidateNoUnknownFields(record, mode, "::Example::Identity", messages);
   }
};

// Has no GetCanonicalName of its own. identity is a required nested record read through
// ReadStructField.
struct GetInput : BaseNative {
   std::string service_id;
   std::string operation_id;
   std::shared_ptr<const Identity> identity;

   static void FromValue(const DataValuePtr &value, GetInput *target,
                         ValueToNativeAdapter &adapter, MessageList &messages)
   {
      ReadStructure(value, target, adapter, messages);
   }
   static void ReadFields(StructReader &reader, GetInput &record)
   {
      reader.ReadStringField("service_id", &record.service_id);
      reader.ReadStringField("operation_id", &record.operation_id);
      reader.ReadStructField("identity", &record.identity);
      static const char *const names[] = {"service_id", "operation_id", "identity"};
      // Only the three top-level names count here. Extra fields inside identity are collected by
      // Identity::ReadFields instead.
      CollectUnknownFields(names, reader.GetValue(), record);
   }
   static bool Validate(const GetInput &record, int mode, MessageList &messages)
   {
      // Checks the kept fields of the input and of the nested identity. The operation text and
      // class text are what a refusal reports.
      return ValidateInputWithNested(record, mode, "::Example::Svc::GetMethod::Input",
                                     "::Example::Svc::Get", record.identity, messages);
   }
};

} // namespace Example
