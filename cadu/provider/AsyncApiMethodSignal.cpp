/*
 * Runs one operation through a connected slot, checking the input before the call and every answer
 * after it. Invoke answers with an error at once when no slot is connected or the input fails
 * strict validation. Otherwise it hands the slot a ValidateResultWrapper. The wrapper checks
 * errors against the declared and standard error definitions and outputs against the output
 * definition, turning failed checks into InternalServerError results. For streams it wraps every
 * further element the same way. It gives up the result function on any final answer and keeps it
 * only for progress reports.
 */
#include "provider/AsyncApiMethodSignal.h"

#include <cstring>

#include "data/DataValidator.h"
#include "l10n/LocalizableMessage.h"
#include "provider/StandardErrors.h"

namespace Cadu
{
namespace Provider
{

namespace
{

using MessageList = std::list<BaseMessage>;

// The messages become the error value's messages, and that error is the whole result.
std::shared_ptr<const Core::MethodResult> MakeErrorResult(const std::string &errorName,
                                                          const MessageList &messages)
{
   return Core::MethodResult::MakeError(Data::ErrorValue::CreateWithMessages(errorName, messages));
}

// The fault class of the strict check's first message: a structure field that
// is missing or not declared means the caller sent the wrong shape of input.
bool IsStructureFieldFault(const MessageList &messages)
{
   // sizeof prefix - 1 leaves out the terminating NUL, so compare looks at the prefix bytes only
   // and any id that begins with them matches; an empty list never matches.
   static const char prefix[] = "cadu.data.compound.field";
   return !messages.empty() && messages.front().id.compare(0, sizeof prefix - 1, prefix) == 0;
}

// The returned pointer points into the definition's own name and lives as long as the definition;
// it is null for a definition that is not an error definition or has no name.
const std::string *ErrorDefinitionName(const Data::DataDefinitionPtr &definition)
{
   auto error = std::dynamic_pointer_cast<const Data::ErrorDefinition>(definition);
   if (!error || !error->GetName()) {
      return nullptr;
   }
   return &*error->GetName();
}

} // namespace

AsyncApiMethodSignal::AsyncApiMethodSignal(CreateKey, std::string name,
                                           Data::DataDefinitionPtr inputDefinition,
                                           Data::DataDefinitionPtr outputDefinition,
                                           std::list<Data::DataDefinitionPtr> errorDefinitions,
                                           std::shared_ptr<L10n::Localizer> localizer)
    : name(std::move(name)), inputDefinition(std::move(inputDefinition)),
      outputDefinition(std::move(outputDefinition)), errorDefinitions(std::move(errorDefinitions)),
      localizer(std::move(localizer))
{
}

std::shared_ptr<AsyncApiMethodSignal>
AsyncApiMethodSignal::Create(std::string name, Data::DataDefinitionPtr inputDefinition,
                             Data::DataDefinitionPtr outputDefinition,
                             std::list<Data::DataDefinitionPtr> errorDefinitions,
                             std::shared_ptr<L10n::Localizer> localizer)
{
   return std::make_shared<AsyncApiMethodSignal>(
       CreateKey(), std::move(name), std::move(inputDefinition), std::move(outputDefinition),
       std::move(errorDefinitions), std::move(localizer));
}

std::shared_ptr<const Core::MethodDefinition> AsyncApiMethodSignal::GetDefinition(
    const std::shared_ptr<const Core::InterfaceIdentifier> &interface) const
{
   auto definition = std::make_shared<Core::MethodDefinition>();
   definition->identifier = Core::MethodIdentifier::Create(interface, name);
   definition->input = inputDefinition;
   definition->output = outputDefinition;
   return definition;
}

void AsyncApiMethodSignal::Invoke(const Data::DataValuePtr &input,
                                  const std::shared_ptr<Core::AsyncActivation> &activation,
                                  Core::AsyncApiResultFn &resultFn)
{
   // With no slot connected the input is not checked; the caller gets InternalServerError with
   // final progress and no continuation.
   if (!slot) {
      MessageList messages{MakeMessage("cadu.provider.method.signal.not.connected")};
      InvokeTerminatingResultCb(resultFn, MakeErrorResult(InternalServerError, messages),
                                FinalProgress, nullptr);
      return;
   }
   std::shared_ptr<const Core::MethodResult> failure;
   // On failure the error result is already built in failure and goes back unchanged.
   if (!CheckMethodInput(name, inputDefinition, input, failure)) {
      InvokeTerminatingResultCb(resultFn, failure, FinalProgress, nullptr);
      return;
   }
   // The implementation's messages are the operation's, whatever the
   // transport chose for the request.
   activation->localizer = localizer;
   // Throws std::bad_weak_ptr for a signal not owned by a shared pointer.
   std::shared_ptr<AsyncApiMethodSignal> self(weak_from_this());
   // The wrapper holds a shared pointer to the signal, so the signal stays alive while the
   // implementation still holds the wrapper.
   AsyncApiMethodResultFn wrapper = ValidateResultWrapper{std::move(self), resultFn};
   slot(input, activation, wrapper);
}

void AsyncApiMethodSignal::ValidateResultWrapper::operator()(
    const boost::optional<Data::DataValuePtr> &output,
    const std::shared_ptr<const Data::ErrorValue> &error, const Progress &progress,
    AsyncApiMethodNextFn &&next)
{
   if (error) {
      // An output delivered together with an error is dropped.
      auto result = CheckMethodError(signal->name, signal->ErrorDefinitions(), error);
      // The member is cleared before the call, so once the error is answered this wrapper no
      // longer holds the result function or what it captured.
      Core::AsyncApiResultFn fn = std::move(resultFn);
      resultFn = nullptr;
      InvokeTerminatingResultCb(fn, result, progress, nullptr);
      return;
   }
   if (output) {
      auto result = CheckMethodOutput(signal->name, signal->GetOutputDefinition(), *output);
      Core::AsyncApiNextResultFn more;
      // A set next means the implementation streams; the continuation passed on lets the consumer
      // ask for the next element.
      if (next) {
         // Each further element of a stream is checked like the first.
         more = [signal = signal,
                 producer = std::move(next)](std::shared_ptr<Core::AsyncApiResultCb> consumer) {
            // This guards a producer that is already empty; such a continuation does nothing.
            if (!producer) {
               return;
            }
            // An empty consumer means the consumer stops; the producer is told so with an empty
            // pointer.
            if (!consumer) {
               producer(nullptr);
               return;
            }
            // Every element gets a fresh wrapper around the consumer's function, so each one is
            // checked and gives up its function on its own answer.
            auto wrapper = std::make_shared<AsyncApiMethod::ResultCb>(
                ValidateResultWrapper{signal, consumer->fn});
            producer(std::move(wrapper));
         };
      }
      Core::AsyncApiResultFn fn = std::move(resultFn);
      resultFn = nullptr;
      InvokeTerminatingResultCb(fn, result, progress, std::move(more));
      return;
   }
   if (!progress.IsComplete()) {
      // A progress report: the result function stays for the calls to come.
      InvokeTerminatingResultCb(resultFn, nullptr, progress, nullptr);
      return;
   }
   // Neither output nor error, but progress complete, ends the call with an empty result; the
   // response writers print that as "result":{}.
   Core::AsyncApiResultFn fn = std::move(resultFn);
   resultFn = nullptr;
   InvokeTerminatingResultCb(fn, Core::MethodResult::MakeEmpty(), progress, nullptr);
}

bool CheckMethodInput(const std::string &name, const Data::DataDefinitionPtr &definition,
                      const Data::DataValuePtr &value,
                      std::shared_ptr<const Core::MethodResult> &result)
{
   MessageList messages;
   // Input uses StrictMatch; outputs and errors below use LooseMatch.
   if (Data::DataValidatorHelper::Validate<Data::StrictMatch>(definition, value, messages)) {
      return true;
   }
   // A missing input fails without a message; nothing says the shape was
   // wrong, so it is answered as a bad argument.
   const char *errorName =
       IsStructureFieldFault(messages) ? UnexpectedInputError : InvalidArgumentError;
   // The operation-level message goes in front of the validator's messages, so a reader sees which
   // operation failed before the details.
   messages.push_front(MakeMessage("cadu.invoke.invalid.input", name));
   result = MakeErrorResult(errorName, messages);
   return false;
}

std::shared_ptr<const Core::MethodResult>
CheckMethodOutput(const std::string &name, const Data::DataDefinitionPtr &definition,
                  const Data::DataValuePtr &value)
{
   MessageList messages;
   if (Data::DataValidatorHelper::Validate<Data::LooseMatch>(definition, value, messages)) {
      // A valid output is passed on unchanged as the call's output.
      return Core::MethodResult::MakeOutput(value);
   }
   messages.push_front(MakeMessage("cadu.invoke.invalid.output", name));
   return MakeErrorResult(InternalServerError, messages);
}

std::shared_ptr<const Core::MethodResult>
CheckMethodError(const std::string &name, const std::list<Data::DataDefinitionPtr> &declared,
                 const std::shared_ptr<const Data::ErrorValue> &error)
{
   const std::string &errorName = error->GetName();
   Data::DataDefinitionPtr match;
   // The first definition whose name equals the error's name is taken; unnamed or non-error
   // definitions are skipped.
   for (const auto &definition : AddStandardErrorDefinitions(declared)) {
      const std::string *definitionName = ErrorDefinitionName(definition);
      if (definitionName && *definitionName == errorName) {
         match = definition;
         break;
      }
   }
   MessageList messages;
   if (!match) {
      // An error name the operation does not declare is hidden behind InternalServerError: first
      // this message with the operation and error names, then the implementation's own messages.
      messages.push_back(MakeMessage("cadu.bindings.method.impl.unexpected", name, errorName));
      AppendErrorMessages(error->GetMessages(), messages);
      return MakeErrorResult(InternalServerError, messages);
   }
   if (Data::DataValidatorHelper::Validate<Data::LooseMatch>(match, error, messages)) {
      return Core::MethodResult::MakeError(error);
   }
   // Resulting order: the invalid-error message, then the validator's messages, then the error's
   // own messages.
   messages.push_front(MakeMessage("cadu.invoke.invalid.error", name, errorName));
   AppendErrorMessages(error->GetMessages(), messages);
   return MakeErrorResult(InternalServerError, messages);
}

// Appends all messages or none: if any element fails to convert, the converted ones are dropped. A
// null or empty list adds nothing.
void AppendErrorMessages(const std::shared_ptr<const Data::ListValue> &errorMessages,
                         std::list<BaseMessage> &messages)
{
   if (!errorMessages || errorMessages->empty()) {
      return;
   }
   MessageList converted;
   MessageList failures;
   for (const Data::DataValuePtr &element : *errorMessages) {
      // An empty message that ValueToBaseMessage fills in; failures go to the separate list.
      BaseMessage message("", "", {});
      L10n::ValueToBaseMessage(element, message, failures);
      converted.push_back(std::move(message));
   }
   if (failures.empty()) {
      // splice moves the list nodes to the end of messages without copying them, keeping their
      // order.
      messages.splice(messages.end(), converted);
   }
}

} // namespace Provider
} // namespace Cadu
