// The service side of one generated operation: the method filter that reads
// and checks the input value, calls the implementation's member operation with
// an AsyncResult over the operation's result filter, and answers input faults
// itself with invalid_argument; and the builder that connects it to a method
// signal. Generic over the input record, the result type and the interface.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "core/OperationInput.h"
#include "metadata/InputValidation.h"
#include "provider/AsyncApiMethodSignal.h"
#include "provider/AsyncResult.h"
#include "provider/StandardErrors.h"

namespace Cadu
{
namespace Provider
{

// A generated input record: read, then checked in strict mode. An operation
// without parameters: read, and refused when the input carried any field.
template <class Input>
bool ReadMethodInput(const Data::DataValuePtr &value, Input &record, Data::MessageList &messages)
{
   return Data::ValueToNativeAdapter::Adapt<Input>(value, Input::FromValueFn(), &record,
                                                   messages) &&
          Input::Validate(record, Data::ValidateStrict, messages);
}
inline bool ReadMethodInput(const Data::DataValuePtr &value, OperationInput &record,
                            Data::MessageList &messages)
{
   return OperationInput::FromValueFn()(value, record, messages) && record.valid;
}

// The members of an input the member operation takes, in its parameter order.
template <class Input> auto MethodArguments(const Input &record)
{
   return record.Arguments();
}
inline std::tuple<> MethodArguments(const OperationInput &)
{
   return {};
}

// Operation is a pointer to the member operation of Impl, which takes the
// input's arguments, the activation and an AsyncResult over Result.
template <class Input, class Result, class Impl, class Operation> class AsyncApiMethodFilter
{
public:
   AsyncApiMethodFilter(Operation operation, std::shared_ptr<Impl> impl)
       : operation(operation), impl(std::move(impl))
   {
   }

   void operator()(const Data::DataValuePtr &value,
                   const std::shared_ptr<Core::AsyncActivation> &activation,
                   const AsyncApiMethodResultFn &resultFn) const
   {
      Input record;
      Data::MessageList messages;
      if (!ReadMethodInput(value, record, messages)) {
         resultFn(boost::none, Data::ErrorValue::CreateWithMessages(InvalidArgumentError, messages),
                  FinalProgress, nullptr);
         return;
      }
      const AsyncResult<Result> result =
          AsyncApiMethodResultFilter<Result>::MakeAsyncResult(resultFn, activation);
      std::apply(
          [&](const auto &...arguments) { ((*impl).*operation)(arguments..., activation, result); },
          MethodArguments(record));
   }

private:
   Operation operation;
   std::shared_ptr<Impl> impl; // lives as long as the interface's methods
};

// A method signal whose slot is the operation's method filter.
template <class Input, class Result, class Impl, class Operation>
std::shared_ptr<AsyncApiMethodSignal> BuildAsyncApiMethod(
    std::string name, Data::DataDefinitionPtr inputDefinition,
    Data::DataDefinitionPtr outputDefinition, std::list<Data::DataDefinitionPtr> errorDefinitions,
    std::shared_ptr<L10n::Localizer> localizer, Operation operation, std::shared_ptr<Impl> impl)
{
   auto signal = AsyncApiMethodSignal::Create(std::move(name), std::move(inputDefinition),
                                              std::move(outputDefinition),
                                              std::move(errorDefinitions), std::move(localizer));
   signal->slot = AsyncApiMethodFilter<Input, Result, Impl, Operation>(operation, std::move(impl));
   return signal;
}

} // namespace Provider
} // namespace Cadu
