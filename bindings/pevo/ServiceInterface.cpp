/*
 * Builds the provider-side interface "com.korvel.appliance.pevo.service" from an
 * AsyncServiceInterface implementation. For each of the six operations a namespace gives its wire
 * name, its input and output definitions and its declared error list; UpdateMethod also reads and
 * checks its own two-field input. Each builder in AsyncServiceBinderHelper hands those pieces to
 * BindMethod, together with a member pointer of the implementation and a localizer.
 * CreateAsyncApiInterface then gathers the six resulting methods under one interface identifier.
 * Nothing in this file keeps state of its own between calls.
 */
#include "pevo/ServiceInterface.h"

#include "metadata/InputValidation.h"
#include "metadata/MethodBinding.h"
#include "std/Errors.h"

namespace Com::Korvel::Appliance::Pevo::ServiceSvc
{

using ::Cadu::Provider::BindMethod;
using Data::DataDefinitionPtr;
namespace Errors = ::Com::Korvel::Cadu::Std::Errors;

namespace
{

// Shared by the output definitions of start, stop, restart and update, whose results carry no
// data; the tests see their output as a value of type VOID.
DataDefinitionPtr VoidDefinition()
{
   return Data::BuildDefinition(&Data::StoreVoidDefinition);
}

} // namespace

// CreateAsyncApiInterface registers the six methods under this identifier, and callers address a
// method by this name plus the method's GetName, so changing it moves every method.
std::string GetInterfaceName()
{
   return "com.korvel.appliance.pevo.service";
}

namespace StartMethod
{
std::string GetName()
{
   return "start";
}
DataDefinitionPtr GetInputDefinition()
{
   return Data::BuildDefinition(Input::DefinitionFn());
}
DataDefinitionPtr GetOutputDefinition()
{
   return VoidDefinition();
}
// The order of this list is part of what the interface reports: the interface test compares it
// entry by entry, so reordering it fails that test even when the errors stay the same.
std::list<DataDefinitionPtr> GetErrorDefinitions()
{
   return {Errors::NotFound::BuildDefinition(), Errors::NotAllowedInCurrentState::BuildDefinition(),
           Errors::TimedOut::BuildDefinition(), Errors::Error::BuildDefinition()};
}
} // namespace StartMethod

namespace StopMethod
{
std::string GetName()
{
   return "stop";
}
DataDefinitionPtr GetInputDefinition()
{
   return Data::BuildDefinition(Input::DefinitionFn());
}
DataDefinitionPtr GetOutputDefinition()
{
   return VoidDefinition();
}
std::list<DataDefinitionPtr> GetErrorDefinitions()
{
   // Update takes this same list through the header's using of StopMethod::GetErrorDefinitions, so
   // any change here changes what update declares too.
   return {Errors::NotFound::BuildDefinition(), Errors::Error::BuildDefinition(),
           Errors::NotAllowedInCurrentState::BuildDefinition()};
}
} // namespace StopMethod

namespace RestartMethod
{
std::string GetName()
{
   return "restart";
}
DataDefinitionPtr GetInputDefinition()
{
   return Data::BuildDefinition(Input::DefinitionFn());
}
DataDefinitionPtr GetOutputDefinition()
{
   return VoidDefinition();
}
std::list<DataDefinitionPtr> GetErrorDefinitions()
{
   return {Errors::NotFound::BuildDefinition(), Errors::TimedOut::BuildDefinition(),
           Errors::NotAllowedInCurrentState::BuildDefinition(), Errors::Error::BuildDefinition()};
}
} // namespace RestartMethod

namespace GetMethod
{
std::string GetName()
{
   return "get";
}
DataDefinitionPtr GetInputDefinition()
{
   return Data::BuildDefinition(Input::DefinitionFn());
}
DataDefinitionPtr GetOutputDefinition()
{
   return Data::BuildDefinition(Info::DefinitionFn());
}
std::list<DataDefinitionPtr> GetErrorDefinitions()
{
   return {Errors::NotFound::BuildDefinition(), Errors::Error::BuildDefinition()};
}
} // namespace GetMethod

namespace UpdateMethod
{
// Shares the canonical name of the plain operation input, so an update request is the same
// structure type as the other operations' inputs and differs only in its fields.
std::string Input::GetCanonicalName()
{
   return ::Cadu::OperationInput::GetCanonicalName();
}

void Input::GetDefinition(const Data::DefinitionEntry &, DataDefinitionPtr *destination,
                          Data::DefinitionBuilder &builder)
{
   Data::DefineStructure<Input>(destination, builder);
}

void Input::AddFieldDefinitions(Data::StructDefinitionBuilder &fields)
{
   // Keep these field names in step with ReadFields, which reads the same two names and treats any
   // other field of the value as unknown.
   fields.AddStringFieldDefinition("service");
   fields.AddFieldDefinition<std::shared_ptr<const UpdateSpec>>("spec");
}

void Input::FromValue(const Data::DataValuePtr &value, Input *target,
                      Data::ValueToNativeAdapter &adapter, Data::MessageList &messages)
{
   Data::ReadStructure(value, target, adapter, messages);
}

void Input::ReadFields(Data::StructReader &reader, Input &record)
{
   reader.ReadStringField("service", &record.service);
   // A missing service already fails the input; one message says so.
   if (!reader.HasErrors()) {
      // Spec is read only after a successful service read; without spec the read fails with
      // cadu.data.error.getfield.unknown naming spec, as the filter test shows.
      reader.ReadStructField("spec", &record.spec);
   }
   // Runs whether or not the reads above failed: every field of the incoming value not named here
   // is kept on the record as unknown, and Validate then refuses the input.
   static const char *const names[] = {"service", "spec"};
   Data::CollectUnknownFields(names, reader.GetValue(), record);
}

bool Input::Validate(const Input &record, int mode, Data::MessageList &messages)
{
   // Because record.spec is passed as the nested record, the spec's own undeclared fields are
   // refused here too. With RejectPlacement::Last the operation's cadu.invoke.invalid.input
   // message follows the field messages. Example from the tests: a spec with field z yields the
   // extra-field message for UpdateSpec and z, then the invalid-input message naming Update.
   return Data::ValidateInputWithNested(
       record, mode, "::Com::Korvel::Appliance::Pevo::ServiceSvc::UpdateMethod::Input",
       "::Com::Korvel::Appliance::Pevo::ServiceSvc::Update", record.spec, messages,
       Data::RejectPlacement::Last);
}

std::string GetName()
{
   return "update";
}
DataDefinitionPtr GetInputDefinition()
{
   return Data::BuildDefinition(Input::DefinitionFn());
}
DataDefinitionPtr GetOutputDefinition()
{
   return VoidDefinition();
}
} // namespace UpdateMethod

namespace ListDetailsMethod
{
std::string GetName()
{
   return "list_details";
}
// ListDetails takes the bare operation input with no fields. The filter tests show an input
// carrying a service field refused with InvalidArgument and no messages, and plain text refused
// with cadu.data.bad.cast1.
DataDefinitionPtr GetInputDefinition()
{
   return Input::DefinitionFn()();
}
DataDefinitionPtr GetOutputDefinition()
{
   // The map from service name to Info is written through Info::MapToValue; in the tests a map
   // holding sshd and cron comes out as two entries with cron first.
   return Data::BuildDefinition(&Data::DefineNativeType<Info::Map>);
}
std::list<DataDefinitionPtr> GetErrorDefinitions()
{
   return {Errors::Error::BuildDefinition()};
}
} // namespace ListDetailsMethod

using Helper = AsyncServiceBinderHelper;

// The template argument picks the input record that reads and checks the request; its Arguments()
// members, here the service name alone, line up with the leading parameters of the member pointer.
Helper::Method Helper::StartMethodBuilder::operator()(ServiceOperation operation,
                                                      const Implementation &implementation,
                                                      const Localizer &localizer) const
{
   return BindMethod<StartMethod::Input>(StartMethod::GetName(), StartMethod::GetInputDefinition(),
                                         StartMethod::GetOutputDefinition(),
                                         StartMethod::GetErrorDefinitions(), operation,
                                         implementation, localizer);
}

Helper::Method Helper::StopMethodBuilder::operator()(ServiceOperation operation,
                                                     const Implementation &implementation,
                                                     const Localizer &localizer) const
{
   return BindMethod<StopMethod::Input>(
       StopMethod::GetName(), StopMethod::GetInputDefinition(), StopMethod::GetOutputDefinition(),
       StopMethod::GetErrorDefinitions(), operation, implementation, localizer);
}

Helper::Method Helper::RestartMethodBuilder::operator()(ServiceOperation operation,
                                                        const Implementation &implementation,
                                                        const Localizer &localizer) const
{
   return BindMethod<RestartMethod::Input>(
       RestartMethod::GetName(), RestartMethod::GetInputDefinition(),
       RestartMethod::GetOutputDefinition(), RestartMethod::GetErrorDefinitions(), operation,
       implementation, localizer);
}

Helper::Method Helper::GetMethodBuilder::operator()(GetOperation operation,
                                                    const Implementation &implementation,
                                                    const Localizer &localizer) const
{
   return BindMethod<GetMethod::Input>(
       GetMethod::GetName(), GetMethod::GetInputDefinition(), GetMethod::GetOutputDefinition(),
       GetMethod::GetErrorDefinitions(), operation, implementation, localizer);
}

Helper::Method Helper::UpdateMethodBuilder::operator()(UpdateOperation operation,
                                                       const Implementation &implementation,
                                                       const Localizer &localizer) const
{
   // UpdateMethod::Input's Arguments() gives service then spec, the order of Update's first two
   // parameters.
   return BindMethod<UpdateMethod::Input>(
       UpdateMethod::GetName(), UpdateMethod::GetInputDefinition(),
       UpdateMethod::GetOutputDefinition(), UpdateMethod::GetErrorDefinitions(), operation,
       implementation, localizer);
}

// ListDetailsOperation takes no service, only the activation and the result, matching an input
// that has no fields.
Helper::Method Helper::ListDetailsMethodBuilder::operator()(ListDetailsOperation operation,
                                                            const Implementation &implementation,
                                                            const Localizer &localizer) const
{
   return BindMethod<ListDetailsMethod::Input>(
       ListDetailsMethod::GetName(), ListDetailsMethod::GetInputDefinition(),
       ListDetailsMethod::GetOutputDefinition(), ListDetailsMethod::GetErrorDefinitions(),
       operation, implementation, localizer);
}

std::shared_ptr<::Cadu::Provider::AsyncApiInterface>
CreateAsyncApiInterface(const std::shared_ptr<AsyncServiceInterface> &implementation)
{
   // Each call makes its own default localizer, so interfaces built through this overload share
   // none.
   return CreateAsyncApiInterface(implementation, std::make_shared<::Cadu::L10n::Localizer>());
}

std::shared_ptr<::Cadu::Provider::AsyncApiInterface>
CreateAsyncApiInterface(const std::shared_ptr<AsyncServiceInterface> &implementation,
                        const std::shared_ptr<::Cadu::L10n::Localizer> &localizer)
{
   // Start, Stop and Restart share one member-pointer type, so passing the wrong one of the three
   // to a builder still compiles; only the operation names recorded by the tests would catch it.
   const std::list<std::shared_ptr<::Cadu::Provider::AsyncApiMethod>> methods = {
       Helper::StartMethodBuilder()(&AsyncServiceInterface::Start, implementation, localizer),
       Helper::StopMethodBuilder()(&AsyncServiceInterface::Stop, implementation, localizer),
       Helper::RestartMethodBuilder()(&AsyncServiceInterface::Restart, implementation, localizer),
       Helper::GetMethodBuilder()(&AsyncServiceInterface::Get, implementation, localizer),
       Helper::UpdateMethodBuilder()(&AsyncServiceInterface::Update, implementation, localizer),
       Helper::ListDetailsMethodBuilder()(&AsyncServiceInterface::ListDetails, implementation,
                                          localizer),
   };
   // The tests expect exactly six methods under this identifier.
   return ::Cadu::Provider::LockFreeAsyncApiInterface::Create(
       ::Cadu::Core::InterfaceIdentifier::Create(GetInterfaceName()), methods);
}

} // namespace Com::Korvel::Appliance::Pevo::ServiceSvc
