// The service side of the API interface "com.korvel.appliance.pevo.service":
// the abstract interface the provider implements, and per operation its input
// record, definitions, declared errors and method builder. The interface built
// by CreateAsyncApiInterface holds the implementation for as long as it lives.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "core/AsyncActivation.h"
#include "core/OperationInput.h"
#include "l10n/Localizer.h"
#include "metadata/InputValidation.h"
#include "pevo/ServiceTypes.h"
#include "provider/AsyncApiInterface.h"
#include "provider/AsyncApiMethodSignal.h"
#include "provider/AsyncResult.h"

namespace Com::Korvel::Appliance::Pevo::ServiceSvc
{

using Activation = std::shared_ptr<::Cadu::Core::AsyncActivation>;
using VoidResult = ::Cadu::AsyncResult<::Cadu::Void, ::Cadu::AsyncResultTerminateCbPolicy>;
using InfoResult = ::Cadu::AsyncResult<std::shared_ptr<const Info>>;
using InfoMapResult = ::Cadu::AsyncResult<Info::Map>;

// Each operation completes by calling its result once, with a result or an error.
class AsyncServiceInterface
{
public:
   // service is the text of the input's service field. activation is the one the caller invoked
   // with, passed through as given; the tests compare it by pointer.
   virtual void Start(const std::string &service, const Activation &activation,
                      const VoidResult &result) = 0;
   virtual void Stop(const std::string &service, const Activation &activation,
                     const VoidResult &result) = 0;
   virtual void Restart(const std::string &service, const Activation &activation,
                        const VoidResult &result) = 0;
   // A null Info, a null message in its health_messages, or health fields that disagree with the
   // state make the call fail with InternalServerError instead of reaching the caller.
   virtual void Get(const std::string &service, const Activation &activation,
                    const InfoResult &result) = 0;
   // Spec is set on every call that gets here, since an input without spec is refused before the
   // implementation runs.
   virtual void Update(const std::string &service, const std::shared_ptr<const UpdateSpec> &spec,
                       const Activation &activation, const VoidResult &result) = 0;
   // A null entry in the map fails the call with InternalServerError; an empty map is a valid
   // answer.
   virtual void ListDetails(const Activation &activation, const InfoMapResult &result) = 0;
   virtual ~AsyncServiceInterface() = default;
};

std::string GetInterfaceName();

// The input of the operations that take one service name. Names gives the
// texts of the input's check.
template <class Names> struct ServiceNameInput : Data::BaseNative {
   std::string service;

   // The same structure name serves every operation's input; only the fields and the method
   // addressed tell start, stop, restart and get apart.
   static std::string GetCanonicalName() { return ::Cadu::OperationInput::GetCanonicalName(); }
   static Data::DefinitionFunction DefinitionFn() { return &GetDefinition; }
   static Data::FromValueFn<ServiceNameInput> FromValueFn() { return &FromValue; }
   static void GetDefinition(const Data::DefinitionEntry &, Data::DataDefinitionPtr *destination,
                             Data::DefinitionBuilder &builder)
   {
      Data::DefineStructure<ServiceNameInput>(destination, builder);
   }
   static void AddFieldDefinitions(Data::StructDefinitionBuilder &fields)
   {
      // Keep in step with the names array in ReadFields, which decides which fields of an incoming
      // value count as unknown.
      fields.AddStringFieldDefinition("service");
   }
   static void FromValue(const Data::DataValuePtr &value, ServiceNameInput *target,
                         Data::ValueToNativeAdapter &adapter, Data::MessageList &messages)
   {
      Data::ReadStructure(value, target, adapter, messages);
   }
   static void ReadFields(Data::StructReader &reader, ServiceNameInput &record)
   {
      // A missing service gives cadu.data.error.getfield.unknown with the field name, and a number
      // gives cadu.data.bad.cast2 with Long and String, per the filter tests.
      reader.ReadStringField("service", &record.service);
      // Static, so the array is built once; any other field in the value is kept as unknown and
      // refused by Validate.
      static const char *const names[] = {"service"};
      Data::CollectUnknownFields(names, reader.GetValue(), record);
   }
   static bool Validate(const ServiceNameInput &record, int mode, Data::MessageList &messages)
   {
      // Names::input names the record in each extra-field message, and Names::operation names the
      // closing invalid-input message. For example, restart given fields b and a yields messages
      // for a, then b, then one naming Restart.
      return Data::ValidateInput(record, mode, Names::input, Names::operation, messages,
                                 Data::RejectPlacement::Last);
   }
   // Ties the record's fields by reference for the binding to pass on; for these inputs that is
   // the service name alone.
   auto Arguments() const { return std::tie(service); }
};

namespace StartMethod
{
// These strings appear verbatim as message arguments, so renaming one here changes what callers
// see when their input is refused.
struct Names {
   static constexpr const char *input =
       "::Com::Korvel::Appliance::Pevo::ServiceSvc::StartMethod::Input";
   static constexpr const char *operation = "::Com::Korvel::Appliance::Pevo::ServiceSvc::Start";
};
using Input = ServiceNameInput<Names>;
std::string GetName();
Data::DataDefinitionPtr GetInputDefinition();
Data::DataDefinitionPtr GetOutputDefinition();
std::list<Data::DataDefinitionPtr> GetErrorDefinitions();
} // namespace StartMethod

namespace StopMethod
{
struct Names {
   static constexpr const char *input =
       "::Com::Korvel::Appliance::Pevo::ServiceSvc::StopMethod::Input";
   static constexpr const char *operation = "::Com::Korvel::Appliance::Pevo::ServiceSvc::Stop";
};
using Input = ServiceNameInput<Names>;
std::string GetName();
Data::DataDefinitionPtr GetInputDefinition();
Data::DataDefinitionPtr GetOutputDefinition();
std::list<Data::DataDefinitionPtr> GetErrorDefinitions();
} // namespace StopMethod

namespace RestartMethod
{
struct Names {
   static constexpr const char *input =
       "::Com::Korvel::Appliance::Pevo::ServiceSvc::RestartMethod::Input";
   static constexpr const char *operation = "::Com::Korvel::Appliance::Pevo::ServiceSvc::Restart";
};
using Input = ServiceNameInput<Names>;
std::string GetName();
Data::DataDefinitionPtr GetInputDefinition();
Data::DataDefinitionPtr GetOutputDefinition();
std::list<Data::DataDefinitionPtr> GetErrorDefinitions();
} // namespace RestartMethod

namespace GetMethod
{
struct Names {
   static constexpr const char *input =
       "::Com::Korvel::Appliance::Pevo::ServiceSvc::GetMethod::Input";
   static constexpr const char *operation = "::Com::Korvel::Appliance::Pevo::ServiceSvc::Get";
};
using Input = ServiceNameInput<Names>;
std::string GetName();
Data::DataDefinitionPtr GetInputDefinition();
Data::DataDefinitionPtr GetOutputDefinition();
std::list<Data::DataDefinitionPtr> GetErrorDefinitions();
} // namespace GetMethod

namespace UpdateMethod
{
// A record of its own rather than a ServiceNameInput, because it adds the spec structure and a
// nested check of it.
struct Input : Data::BaseNative {
   std::string service;
   std::shared_ptr<const UpdateSpec> spec;

   static std::string GetCanonicalName();
   static Data::DefinitionFunction DefinitionFn() { return &GetDefinition; }
   static Data::FromValueFn<Input> FromValueFn() { return &FromValue; }
   static void GetDefinition(const Data::DefinitionEntry &, Data::DataDefinitionPtr *destination,
                             Data::DefinitionBuilder &builder);
   static void AddFieldDefinitions(Data::StructDefinitionBuilder &fields);
   static void FromValue(const Data::DataValuePtr &value, Input *target,
                         Data::ValueToNativeAdapter &adapter, Data::MessageList &messages);
   static void ReadFields(Data::StructReader &reader, Input &record);
   // Refuses undeclared fields of the input, then a missing spec, then
   // undeclared fields of the spec.
   static bool Validate(const Input &record, int mode, Data::MessageList &messages);
   // Service then spec, the order of Update's first two parameters; swapping them here would not
   // match the member pointer's parameter types.
   auto Arguments() const { return std::tie(service, spec); }
};
// Update keeps no error list of its own: the using below takes StopMethod's list, which is
// NotFound, Error and NotAllowedInCurrentState in that order.
std::string GetName();
Data::DataDefinitionPtr GetInputDefinition();
Data::DataDefinitionPtr GetOutputDefinition();
using StopMethod::GetErrorDefinitions;
} // namespace UpdateMethod

namespace ListDetailsMethod
{
using Input = ::Cadu::OperationInput;
// The input is the plain operation input with no fields, matching ListDetails, which takes no
// service.
std::string GetName();
Data::DataDefinitionPtr GetInputDefinition();
Data::DataDefinitionPtr GetOutputDefinition();
std::list<Data::DataDefinitionPtr> GetErrorDefinitions();
} // namespace ListDetailsMethod

// Groups the member-pointer types with one builder per operation; each builder's operator()
// accepts only the member-pointer type of its own operation.
struct AsyncServiceBinderHelper {
   using Implementation = std::shared_ptr<AsyncServiceInterface>;
   using Localizer = std::shared_ptr<::Cadu::L10n::Localizer>;
   using Method = std::shared_ptr<::Cadu::Provider::AsyncApiMethodSignal>;
   using ServiceOperation = void (AsyncServiceInterface::*)(const std::string &, const Activation &,
                                                            const VoidResult &);
   using GetOperation = void (AsyncServiceInterface::*)(const std::string &, const Activation &,
                                                        const InfoResult &);
   using UpdateOperation = void (AsyncServiceInterface::*)(
       const std::string &, const std::shared_ptr<const UpdateSpec> &, const Activation &,
       const VoidResult &);
   using ListDetailsOperation = void (AsyncServiceInterface::*)(const Activation &,
                                                                const InfoMapResult &);

   // The Start, Stop and Restart builders all accept ServiceOperation, so the type alone does not
   // tie a builder to its member.
   struct StartMethodBuilder {
      Method operator()(ServiceOperation, const Implementation &, const Localizer &) const;
   };
   struct StopMethodBuilder {
      Method operator()(ServiceOperation, const Implementation &, const Localizer &) const;
   };
   struct RestartMethodBuilder {
      Method operator()(ServiceOperation, const Implementation &, const Localizer &) const;
   };
   struct GetMethodBuilder {
      Method operator()(GetOperation, const Implementation &, const Localizer &) const;
   };
   struct UpdateMethodBuilder {
      Method operator()(UpdateOperation, const Implementation &, const Localizer &) const;
   };
   struct ListDetailsMethodBuilder {
      Method operator()(ListDetailsOperation, const Implementation &, const Localizer &) const;
   };
};

// The six operations over the implementation, with a new default localizer
// or the one given.
std::shared_ptr<::Cadu::Provider::AsyncApiInterface>
CreateAsyncApiInterface(const std::shared_ptr<AsyncServiceInterface> &implementation);
std::shared_ptr<::Cadu::Provider::AsyncApiInterface>
CreateAsyncApiInterface(const std::shared_ptr<AsyncServiceInterface> &implementation,
                        const std::shared_ptr<::Cadu::L10n::Localizer> &localizer);

} // namespace Com::Korvel::Appliance::Pevo::ServiceSvc
