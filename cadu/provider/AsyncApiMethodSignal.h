// The provider-side object of one operation: its definitions, the localizer of
// its messages and the slot through which the generated binding reaches the
// implementation. Invoking it checks the input, calls the slot and checks
// every result against the output definition or the operation's errors before
// it travels back. Checks never throw: each failure is an error value.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <string>

#include "l10n/Localizer.h"
#include "provider/AsyncApiMethod.h"

namespace Cadu
{
namespace Provider
{

using AsyncApiMethodSlot = std::function<void(
    const Data::DataValuePtr &input, const std::shared_ptr<Core::AsyncActivation> &activation,
    const AsyncApiMethodResultFn &resultFn)>;

class AsyncApiMethodSignal : public AsyncApiMethod,
                             public std::enable_shared_from_this<AsyncApiMethodSignal>
{
   struct CreateKey {
      explicit CreateKey() = default;
   };

public:
   // Validates the results of one invocation; holds the signal so that it
   // outlives every call still running, and the caller's result function until
   // a final result has been delivered.
   struct ValidateResultWrapper {
      void operator()(const boost::optional<Data::DataValuePtr> &output,
                      const std::shared_ptr<const Data::ErrorValue> &error,
                      const Progress &progress, AsyncApiMethodNextFn &&next);

      std::shared_ptr<AsyncApiMethodSignal> signal;
      Core::AsyncApiResultFn resultFn;
   };

   AsyncApiMethodSignal(CreateKey, std::string name, Data::DataDefinitionPtr inputDefinition,
                        Data::DataDefinitionPtr outputDefinition,
                        std::list<Data::DataDefinitionPtr> errorDefinitions,
                        std::shared_ptr<L10n::Localizer> localizer);

   // Not connected: the generated builder stores the operation's method filter
   // into `slot` right after.
   static std::shared_ptr<AsyncApiMethodSignal>
   Create(std::string name, Data::DataDefinitionPtr inputDefinition,
          Data::DataDefinitionPtr outputDefinition,
          std::list<Data::DataDefinitionPtr> errorDefinitions,
          std::shared_ptr<L10n::Localizer> localizer);

   const std::string &GetName() const override { return name; }
   std::shared_ptr<const Core::MethodDefinition>
   GetDefinition(const std::shared_ptr<const Core::InterfaceIdentifier> &interface) const override;
   Data::DataDefinitionPtr GetInputDefinition() const override { return inputDefinition; }
   Data::DataDefinitionPtr GetOutputDefinition() const override { return outputDefinition; }
   std::list<Data::DataDefinitionPtr> GetErrorDefinitions() const override
   {
      return errorDefinitions;
   }
   const std::list<Data::DataDefinitionPtr> &ErrorDefinitions() const override
   {
      return errorDefinitions;
   }
   // On a failure before the slot runs, resultFn is answered and emptied; on
   // success the slot's wrapper holds a copy of it.
   void Invoke(const Data::DataValuePtr &input,
               const std::shared_ptr<Core::AsyncActivation> &activation,
               Core::AsyncApiResultFn &resultFn) override;

   std::string name;
   Data::DataDefinitionPtr inputDefinition;
   Data::DataDefinitionPtr outputDefinition;
   std::list<Data::DataDefinitionPtr> errorDefinitions; // each of kind ERROR
   AsyncApiMethodSlot slot;                             // empty: not connected
   std::shared_ptr<L10n::Localizer> localizer;
};

// Strict check of an operation's input. False with `result` set to the error
// to answer: unexpected_input when the first fault is a missing or extra
// structure field, else invalid_argument.
bool CheckMethodInput(const std::string &name, const Data::DataDefinitionPtr &definition,
                      const Data::DataValuePtr &value,
                      std::shared_ptr<const Core::MethodResult> &result);

// Loose check of an output: the output result, or internal_server_error.
std::shared_ptr<const Core::MethodResult>
CheckMethodOutput(const std::string &name, const Data::DataDefinitionPtr &definition,
                  const Data::DataValuePtr &value);

// An error passes unchanged when it matches the first declared or standard
// definition of its name; otherwise it becomes internal_server_error that
// carries the error's own messages after the reason.
std::shared_ptr<const Core::MethodResult>
CheckMethodError(const std::string &name, const std::list<Data::DataDefinitionPtr> &declared,
                 const std::shared_ptr<const Data::ErrorValue> &error);

// Appends the messages of an error's "messages" field, all or none: a list
// that does not convert whole contributes nothing.
void AppendErrorMessages(const std::shared_ptr<const Data::ListValue> &errorMessages,
                         std::list<BaseMessage> &messages);

} // namespace Provider
} // namespace Cadu
