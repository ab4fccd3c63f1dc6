/*
 * Defines how the service records meet the data runtime. Info is declared and written out field by
 * field, as a required shared pointer and as a name-keyed map. UpdateSpec is declared, read in and
 * checked. The field names given in AddFieldDefinitions recur in WriteFields or ReadFields and in
 * the list used to find unknown fields, and must match in every place.
 */
#include "pevo/ServiceTypes.h"

#include "metadata/InputValidation.h"

namespace Com::Korvel::Appliance::Pevo::ServiceSvc
{

using Data::DataValuePtr;
using Data::MessageList;
using Data::NativeToValueAdapter;
using Data::ValueToNativeAdapter;

std::string Info::GetCanonicalName()
{
   return "com.korvel.appliance.pevo.service.info";
}

void Info::GetDefinition(const Data::DefinitionEntry &, Data::DataDefinitionPtr *destination,
                         Data::DefinitionBuilder &builder)
{
   Data::DefineStructure<Info>(destination, builder);
}

void Info::AddFieldDefinitions(Data::StructDefinitionBuilder &fields)
{
   fields.AddStringFieldDefinition("name_key");
   fields.AddStringFieldDefinition("description_key");
   fields.AddFieldDefinition<StartupType>("startup_type");
   fields.AddFieldDefinition<State>("state");
   // Health is a union case of the state field, present only for STARTED; the tests show a STARTED
   // Info without health, or a STOPPED one with it, failing the call with InternalServerError.
   Data::AddUnionCaseFieldDefinition<InfoAnnotations::HealthUnionCases, HealthState>(fields,
                                                                                     "health");
   Data::AddUnionCaseFieldDefinition<InfoAnnotations::HealthMessagesUnionCases, MessagePtrList>(
       fields, "health_messages");
}

void Info::ToValue(const Info *source, DataValuePtr *destination, NativeToValueAdapter &adapter,
                   MessageList &)
{
   Data::WriteStructure(source, destination, adapter);
}

void Info::WriteFields(Data::StructWriter &writer, const Info &record)
{
   writer.SetStringField("name_key", &record.name_key);
   writer.SetStringField("description_key", &record.description_key);
   writer.SetField("startup_type", &record.startup_type);
   writer.SetField("state", &record.state);
   writer.SetField("health", &record.health);
   writer.SetField("health_messages", &record.health_messages);
   // Writes any unknown fields the record carries after the declared ones.
   NativeToValueAdapter::StructWriter::WriteUnknownFields(record, writer);
}

void Info::SharedPtrToValue(const std::shared_ptr<const Info> *source, DataValuePtr *destination,
                            NativeToValueAdapter &adapter, MessageList &messages)
{
   Data::RequiredStructToValue(source, destination, adapter, messages);
}

void Info::MapToValue(const Map *source, DataValuePtr *destination, NativeToValueAdapter &adapter,
                      MessageList &messages)
{
   Data::NativeConverter<Map>::Convert(source, destination, adapter, messages);
}

void Info::MapEntryToValue(const Map::value_type *source, DataValuePtr *destination,
                           NativeToValueAdapter &adapter, MessageList &messages)
{
   Data::NativeConverter<Map>::ConvertEntry(source, destination, adapter, messages);
}

std::string UpdateSpec::GetCanonicalName()
{
   return "com.korvel.appliance.pevo.service.update_spec";
}

// Returns a new spec with startup_type unset, which asks for no change.
std::shared_ptr<UpdateSpec> UpdateSpec::Create()
{
   return std::make_shared<UpdateSpec>();
}

void UpdateSpec::GetDefinition(const Data::DefinitionEntry &, Data::DataDefinitionPtr *destination,
                               Data::DefinitionBuilder &builder)
{
   Data::DefineStructure<UpdateSpec>(destination, builder);
}

void UpdateSpec::AddFieldDefinitions(Data::StructDefinitionBuilder &fields)
{
   fields.AddFieldDefinition<boost::optional<StartupType>>("startup_type");
}

void UpdateSpec::FromValue(const DataValuePtr &value, UpdateSpec *target,
                           ValueToNativeAdapter &adapter, MessageList &messages)
{
   Data::ReadStructure(value, target, adapter, messages);
}

void UpdateSpec::ReadFields(Data::StructReader &reader, UpdateSpec &record)
{
   // OptionalFromValue maps a name to its enumeration value. Per the tests, DISABLED sets
   // DISABLED, while disabled sets _UNKNOWN and keeps the text disabled, and a number fails with
   // cadu.data.bad.cast2.
   reader.ReadOptionalField<boost::optional<StartupType>, &StartupType::OptionalFromValue>(
       "startup_type", &record.startup_type);
   // Any other field of the spec is kept as unknown, and Validate then refuses it, as with field z
   // in the tests.
   static const char *const names[] = {"startup_type"};
   Data::CollectUnknownFields(names, reader.GetValue(), record);
}

bool UpdateSpec::Validate(const UpdateSpec &record, int mode, MessageList &messages)
{
   return Data::ValidateNoUnknownFields(
       record, mode, "::Com::Korvel::Appliance::Pevo::ServiceSvc::UpdateSpec", messages);
}

} // namespace Com::Korvel::Appliance::Pevo::ServiceSvc
