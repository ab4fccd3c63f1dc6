// The check an operation input passes after its conversion: the conversion
// keeps fields the input type does not declare, and here they are refused,
// one message per field, led by the operation's invalid-input message.
#pragma once

#include <memory>
#include <string>

#include "data/DataValue.h"
#include "data/NativeRecord.h"

namespace Cadu
{
namespace Data
{

// The mode in which undeclared fields are refused.
inline constexpr int ValidateStrict = 1;

// True when the record has no undeclared fields or the mode is not strict;
// otherwise appends "cadu.data.compound.field.extra" (class text, field name,
// empty text) per field in name order and returns false.
bool ValidateNoUnknownFields(const BaseNative &record, int mode, const std::string &classText,
                             MessageList &messages);

// The operation's text of an input class text: the input "::S::GetMethod::Input"
// belongs to the operation "::S::Get".
std::string InputOperationText(const std::string &classText);

// Where an interface's generated checks put "cadu.invoke.invalid.input":
// before the field messages (the runtime's own interfaces) or after them (the
// appliance's services).
enum class RejectPlacement { First, Last };

// Adds "cadu.invoke.invalid.input" for the operation to the messages.
void RejectInput(const std::string &operationText, MessageList &messages,
                 RejectPlacement placement = RejectPlacement::First);

// Validate of an input without nested records.
bool ValidateInput(const BaseNative &record, int mode, const std::string &classText,
                   const std::string &operationText, MessageList &messages,
                   RejectPlacement placement = RejectPlacement::First);

// Validate of an input whose one nested record is checked too, in strict mode
// whatever the mode, and only when the input itself is clean. An empty nested
// pointer is refused with the operation's message alone.
template <class Nested>
bool ValidateInputWithNested(const BaseNative &record, int mode, const std::string &classText,
                             const std::string &operationText,
                             const std::shared_ptr<const Nested> &nested, MessageList &messages,
                             RejectPlacement placement = RejectPlacement::First)
{
   if (!ValidateNoUnknownFields(record, mode, classText, messages)) {
      RejectInput(operationText, messages, placement);
      return false;
   }
   if (nested && Nested::Validate(*nested, ValidateStrict, messages)) {
      return true;
   }
   RejectInput(operationText, messages, placement);
   return false;
}

} // namespace Data
} // namespace Cadu
