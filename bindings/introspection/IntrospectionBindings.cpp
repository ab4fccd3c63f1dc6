/*
 * Binds three introspection services (operation, provider and service) to named async API
 * interfaces. Each namespace gives its interface name and the field layout of its Info record and
 * method inputs, with matching write or read functions. Each method is built by BindMethod from a
 * method name, its possible error definitions, a member pointer into the service and a default
 * localizer. CreateAsyncApiInterface then groups the built methods under the interface name with
 * BindInterface. Both DefineFields and ReadFields or WriteFields refer to fields by string, so the
 * names in each pair must match exactly.
 */
#include "introspection/IntrospectionBindings.h"

#include "l10n/Localizer.h"
#include "std/Errors.h"

namespace Cadu
{
namespace Provider
{
namespace Introspection
{
namespace Bindings
{
namespace
{

using NotFound = Com::Korvel::Cadu::Std::Errors::NotFound;

// Every operation that looks an interface up may not find it.
std::list<Data::DefinitionFunction> NotFoundErrors()
{
   // Returns a new list on each call, so each bound method gets its own error list.
   return {NotFound::DefinitionFn()};
}

} // namespace

namespace OperationSvc
{

const char *GetInterfaceName()
{
   // The Info canonical name below is this interface name with ".info" added.
   return "com.korvel.cadu.std.introspection.operation";
}

std::string Info::GetCanonicalName()
{
   return "com.korvel.cadu.std.introspection.operation.info";
}
void Info::DefineFields(Data::StructDefinitionBuilder &fields)
{
   // The record describes types rather than values: one definition each for input and output, and
   // a vector for the errors an operation may report.
   fields.AddFieldDefinition<Data::DataDefinitionPtr>("input_definition");
   fields.AddFieldDefinition<Data::DataDefinitionPtr>("output_definition");
   fields.AddFieldDefinition<std::vector<Data::DataDefinitionPtr>>("error_definitions");
}
void Info::WriteFields(Data::StructWriter &writer, const Info &record)
{
   // Passes pointers to the record's members under the same names declared in DefineFields; a name
   // that differs would not match the declared field.
   writer.SetField("input_definition", &record.input_definition);
   writer.SetField("output_definition", &record.output_definition);
   writer.SetField("error_definitions", &record.error_definitions);
}

void ListMethod::Input::DefineFields(Data::StructDefinitionBuilder &fields)
{
   fields.AddStringFieldDefinition("service_id");
}
void ListMethod::Input::ReadFields(Data::StructReader &reader, Input &record)
{
   // Copies the incoming "service_id" string into the record.
   reader.ReadStringField("service_id", &record.service_id);
}

void GetMethod::Input::DefineFields(Data::StructDefinitionBuilder &fields)
{
   fields.AddStringFieldDefinition("service_id");
   fields.AddStringFieldDefinition("operation_id");
}
void GetMethod::Input::ReadFields(Data::StructReader &reader, Input &record)
{
   reader.ReadStringField("service_id", &record.service_id);
   reader.ReadStringField("operation_id", &record.operation_id);
}

std::shared_ptr<AsyncApiMethod>
AsyncServiceBinderHelper::ListMethodBuilder(decltype(&AsyncServiceInterface::List) operation,
                                            const std::shared_ptr<AsyncServiceInterface> &service)
{
   // Only a service_id is given, and that service may not exist, so NotFound is declared as a
   // possible error.
   return BindMethod<ListMethod::Input>("list", NotFoundErrors(), operation, service,
                                        L10n::CreateDefaultLocalizer());
}
std::shared_ptr<AsyncApiMethod>
AsyncServiceBinderHelper::GetMethodBuilder(decltype(&AsyncServiceInterface::Get) operation,
                                           const std::shared_ptr<AsyncServiceInterface> &service)
{
   // Both the service and the operation inside it are looked up, and either lookup may fail, so
   // NotFound is declared here too.
   return BindMethod<GetMethod::Input>("get", NotFoundErrors(), operation, service,
                                       L10n::CreateDefaultLocalizer());
}

std::shared_ptr<AsyncApiInterface>
CreateAsyncApiInterface(const std::shared_ptr<AsyncServiceInterface> &service)
{
   // The interface exposes two methods, "list" and "get", both calling into the same service
   // instance.
   return BindInterface(
       GetInterfaceName(),
       {AsyncServiceBinderHelper::ListMethodBuilder(&AsyncServiceInterface::List, service),
        AsyncServiceBinderHelper::GetMethodBuilder(&AsyncServiceInterface::Get, service)});
}

} // namespace OperationSvc

namespace ProviderSvc
{

const char *GetInterfaceName()
{
   return "com.korvel.cadu.std.introspection.provider";
}

std::string Info::GetCanonicalName()
{
   return "com.korvel.cadu.std.introspection.provider.info";
}
void Info::DefineFields(Data::StructDefinitionBuilder &fields)
{
   // Both fields are plain strings, so the string-specific builder call is used rather than the
   // templated AddFieldDefinition.
   fields.AddStringFieldDefinition("id");
   fields.AddStringFieldDefinition("checksum");
}
void Info::WriteFields(Data::StructWriter &writer, const Info &record)
{
   // Uses the string setter to match the string field definitions above.
   writer.SetStringField("id", &record.id);
   writer.SetStringField("checksum", &record.checksum);
}

std::shared_ptr<AsyncApiMethod>
AsyncServiceBinderHelper::GetMethodBuilder(decltype(&AsyncServiceInterface::Get) operation,
                                           const std::shared_ptr<AsyncServiceInterface> &service)
{
   // An empty list means this "get" declares no errors, unlike the NotFound-reporting methods in
   // the other namespaces.
   return BindMethod<GetMethod::Input>("get", {}, operation, service,
                                       L10n::CreateDefaultLocalizer());
}

std::shared_ptr<AsyncApiInterface>
CreateAsyncApiInterface(const std::shared_ptr<AsyncServiceInterface> &service)
{
   // The provider interface exposes only "get".
   return BindInterface(GetInterfaceName(), {AsyncServiceBinderHelper::GetMethodBuilder(
                                                &AsyncServiceInterface::Get, service)});
}

} // namespace ProviderSvc

namespace ServiceSvc
{

const char *GetInterfaceName()
{
   return "com.korvel.cadu.std.introspection.service";
}

std::string Info::GetCanonicalName()
{
   return "com.korvel.cadu.std.introspection.service.info";
}
void Info::DefineFields(Data::StructDefinitionBuilder &fields)
{
   // Operation names are stored as a StringSet, which is a templated field type rather than a
   // plain string.
   fields.AddFieldDefinition<StringSet>("operations");
}
void Info::WriteFields(Data::StructWriter &writer, const Info &record)
{
   writer.SetField("operations", &record.operations);
}

void GetMethod::Input::DefineFields(Data::StructDefinitionBuilder &fields)
{
   fields.AddStringFieldDefinition("id");
}
void GetMethod::Input::ReadFields(Data::StructReader &reader, Input &record)
{
   // This input's key is named "id", not "service_id" as in OperationSvc, so callers must send the
   // field under that name.
   reader.ReadStringField("id", &record.id);
}

std::shared_ptr<AsyncApiMethod>
AsyncServiceBinderHelper::ListMethodBuilder(decltype(&AsyncServiceInterface::List) operation,
                                            const std::shared_ptr<AsyncServiceInterface> &service)
{
   // The service listing declares no errors.
   return BindMethod<ListMethod::Input>("list", {}, operation, service,
                                        L10n::CreateDefaultLocalizer());
}
std::shared_ptr<AsyncApiMethod>
AsyncServiceBinderHelper::GetMethodBuilder(decltype(&AsyncServiceInterface::Get) operation,
                                           const std::shared_ptr<AsyncServiceInterface> &service)
{
   // Looking up a single service by id may fail, so NotFound is declared.
   return BindMethod<GetMethod::Input>("get", NotFoundErrors(), operation, service,
                                       L10n::CreateDefaultLocalizer());
}

std::shared_ptr<AsyncApiInterface>
CreateAsyncApiInterface(const std::shared_ptr<AsyncServiceInterface> &service)
{
   return BindInterface(
       GetInterfaceName(),
       {AsyncServiceBinderHelper::ListMethodBuilder(&AsyncServiceInterface::List, service),
        AsyncServiceBinderHelper::GetMethodBuilder(&AsyncServiceInterface::Get, service)});
}

} // namespace ServiceSvc

} // namespace Bindings
} // namespace Introspection
} // namespace Provider
} // namespace Cadu
