// How a generated binding turns one operation of a service implementation into
// a method signal of the provider: the binder that calls the implementation
// with the input's parameters, the filter in the signal's slot that converts
// and checks the input value, and the builder that makes the signal with its
// definitions. Every generated service (introspection, metadata, the service
// API) is written against these.
//
// A native input Input either is Cadu::OperationInput (no parameters) or has
//    static void GetDefinition(const DefinitionEntry &, DataDefinitionPtr *, DefinitionBuilder &);
//    static void FromValue(const DataValuePtr &, Input *, ValueToNativeAdapter &, MessageList &);
//    auto Arguments() const;   // std::tie of the parameters, in declaration order
// and optionally
//    static bool Validate(const Input &, int mode, MessageList &);
// which is run in strict mode after a successful conversion.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/OperationInput.h"
#include "data/NativeTypeDefinition.h"
#include "metadata/Conversions.h"
#include "metadata/InputValidation.h"
#include "metadata/StructDefinitions.h"
#include "provider/AsyncApiInterface.h"
#include "provider/AsyncApiMethodSignal.h"
#include "provider/AsyncResult.h"
#include "provider/StandardErrors.h"

namespace Cadu
{
namespace Provider
{

// The filter hands the converted input straight to its binder.
struct DirectFilterBinder {
};

template <class Input, class = void> struct InputCheck {
   static bool Check(const Input &, Data::MessageList &) { return true; }
};
template <class Input> struct InputCheck<Input, std::void_t<decltype(&Input::Validate)>> {
   static bool Check(const Input &input, Data::MessageList &messages)
   {
      return Input::Validate(input, Data::ValidateStrict, messages);
   }
};

// How a native input is defined, read from a value and taken apart into the
// operation's arguments.
template <class Input> struct InputBinding {
   static Data::DataDefinitionPtr Definition()
   {
      return Data::BuildDefinition(&Input::GetDefinition);
   }
   // True when the value converts and the converted record passes its check;
   // otherwise the messages say why.
   static bool Read(const Data::DataValuePtr &value, Input &input, Data::MessageList &messages)
   {
      return Data::ValueToNativeAdapter::Adapt<Input>(value, &Input::FromValue, &input, messages) &&
             InputCheck<Input>::Check(input, messages);
   }
   static auto Arguments(const Input &input) { return input.Arguments(); }
};

// An operation without parameters takes a structure without fields. Its reader
// clears the record's validity flag on a field, and the field is refused
// without a message of its own: through the signal such an input never gets
// here, as the signal's strict check has refused it already.
template <> struct InputBinding<OperationInput> {
   static Data::DataDefinitionPtr Definition() { return OperationInput::GetDefinition(); }
   static bool Read(const Data::DataValuePtr &value, OperationInput &input,
                    Data::MessageList &messages)
   {
      input.valid = true;
      return OperationInput::FromValue(value, input, messages) && input.valid;
   }
   static std::tuple<> Arguments(const OperationInput &) { return {}; }
};

// The native result type of an operation, from its AsyncResult parameter.
template <class Operation> struct OperationResult;
template <class Service, class... Parameters>
struct OperationResult<void (Service::*)(Parameters...)> {
   using Handle =
       std::decay_t<std::tuple_element_t<sizeof...(Parameters) - 1, std::tuple<Parameters...>>>;
   template <class H> struct Of;
   template <class T, class Policy> struct Of<AsyncResult<T, Policy>> {
      using Type = T;
   };
   using Type = typename Of<Handle>::Type;
};

// Calls one operation of the implementation with the input's parameters in
// declaration order, the activation and the AsyncResult. It shares ownership
// of the implementation, so the method keeps its service alive.
template <class Service, class Operation> struct ServiceBinder {
   template <class Input, class Result, class Policy>
   void operator()(const Input &input, const std::shared_ptr<Core::AsyncActivation> &activation,
                   const AsyncResult<Result, Policy> &result) const
   {
      std::apply(
          [&](const auto &...arguments) {
             ((*service).*operation)(arguments..., activation, result);
          },
          InputBinding<Input>::Arguments(input));
   }

   Operation operation;
   std::shared_ptr<Service> service;
};

template <class Binder, class Result, class Input, class Policy = DirectFilterBinder>
class AsyncApiMethodFilter;

// The callable in a bound signal's slot. Bad input is answered with
// invalid_argument carrying the conversion's (or the check's) messages, and the
// implementation is not called; good input reaches the implementation with an
// AsyncResult whose completion runs the result filter.
template <class Binder, class Result, class Input>
class AsyncApiMethodFilter<Binder, Result, Input, DirectFilterBinder>
{
public:
   explicit AsyncApiMethodFilter(Binder binder) : binder(std::move(binder)) {}

   void operator()(const Data::DataValuePtr &value,
                   const std::shared_ptr<Core::AsyncActivation> &activation,
                   const AsyncApiMethodResultFn &resultFn) const
   {
      Data::MessageList messages;
      Input input;
      if (!InputBinding<Input>::Read(value, input, messages)) {
         resultFn(boost::none, Data::ErrorValue::CreateWithMessages(InvalidArgumentError, messages),
                  FinalProgress, nullptr);
         return;
      }
      binder(input, activation,
             AsyncApiMethodResultFilter<Result>::MakeAsyncResult(resultFn, activation));
   }

private:
   Binder binder;
};

// A method signal of one operation over the given definitions, connected to
// its implementation.
template <class Input, class Service, class Operation>
std::shared_ptr<AsyncApiMethodSignal>
BindMethod(const std::string &name, Data::DataDefinitionPtr input, Data::DataDefinitionPtr output,
           std::list<Data::DataDefinitionPtr> errors, Operation operation,
           const std::shared_ptr<Service> &service,
           const std::shared_ptr<L10n::Localizer> &localizer)
{
   using Result = typename OperationResult<Operation>::Type;
   using Binder = ServiceBinder<Service, Operation>;
   auto signal = AsyncApiMethodSignal::Create(name, std::move(input), std::move(output),
                                              std::move(errors), localizer);
   signal->slot = AsyncApiMethodFilter<Binder, Result, Input>(Binder{operation, service});
   return signal;
}

// The same with the definitions of the native input and result; the declared
// errors are given by their definition functions, in order.
template <class Input, class Service, class Operation>
std::shared_ptr<AsyncApiMethodSignal>
BindMethod(const std::string &name, const std::list<Data::DefinitionFunction> &declaredErrors,
           Operation operation, const std::shared_ptr<Service> &service,
           const std::shared_ptr<L10n::Localizer> &localizer)
{
   using Result = typename OperationResult<Operation>::Type;
   std::list<Data::DataDefinitionPtr> errors;
   for (Data::DefinitionFunction error : declaredErrors) {
      errors.push_back(Data::BuildDefinition(error));
   }
   return BindMethod<Input>(name, InputBinding<Input>::Definition(),
                            Data::BuildDefinition(&Data::DefineNativeType<Result>),
                            std::move(errors), operation, service, localizer);
}

// The interface of one service from its bound methods, in slot order.
inline std::shared_ptr<AsyncApiInterface>
BindInterface(const std::string &identifier,
              const std::list<std::shared_ptr<AsyncApiMethod>> &methods)
{
   return LockFreeAsyncApiInterface::Create(Core::InterfaceIdentifier::Create(identifier), methods);
}

} // namespace Provider
} // namespace Cadu
