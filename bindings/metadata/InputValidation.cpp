/*
 * Checks input records for fields their type does not declare and turns a failed check into an
 * invalid-input message for the operation; ValidateInput runs the field check, then adds the
 * rejection.
 */
#include "metadata/InputValidation.h"

namespace Cadu
{
namespace Data
{

bool ValidateNoUnknownFields(const BaseNative &record, int mode, const std::string &classText,
                             MessageList &messages)
{
   // Non-strict modes, or a record with no unknown-field holder, pass with no message.
   if (mode != ValidateStrict || !record.unknownFields) {
      return true;
   }
   // The template is fetched once, before the loop, and reused for every extra field.
   const std::string templ = GetDefaultMessage("cadu.data.compound.field.extra");
   // The field map is ordered by name, so the messages come in name order.
   for (const auto &field : record.unknownFields->GetFields()) {
      messages.push_back(MakeMessageFromTemplate("cadu.data.compound.field.extra", templ,
                                                 classText, field.first, std::string()));
   }
   return false;
}

std::string InputOperationText(const std::string &classText)
{
   // Example: "...CommandSvc::GetMethod::Input" becomes "...CommandSvc::Get"; text without the
   // suffix, or shorter than it, is returned as given.
   static const std::string suffix = "Method::Input";
   if (classText.size() >= suffix.size() &&
       classText.compare(classText.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return classText.substr(0, classText.size() - suffix.size());
   }
   return classText;
}

void RejectInput(const std::string &operationText, MessageList &messages,
                 RejectPlacement placement)
{
   BaseMessage message = MakeMessage("cadu.invoke.invalid.input", operationText);
   // First puts the rejection ahead of any field messages already in the list; otherwise it
   // follows them.
   if (placement == RejectPlacement::First) {
      messages.push_front(std::move(message));
   } else {
      messages.push_back(std::move(message));
   }
}

bool ValidateInput(const BaseNative &record, int mode, const std::string &classText,
                   const std::string &operationText, MessageList &messages,
                   RejectPlacement placement)
{
   // A pass adds no rejection; a failure keeps the field messages and adds one invalid-input
   // message.
   if (ValidateNoUnknownFields(record, mode, classText, messages)) {
      return true;
   }
   RejectInput(operationText, messages, placement);
   return false;
}

} // namespace Data
} // namespace Cadu
