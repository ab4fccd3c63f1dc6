// Messages as API values: the structure "com.korvel.cadu.std.localizable_message"
// written from and read into a Cadu::BaseMessage, and written with localized
// text from the localization forms (named or positional parameters).
#pragma once

#include <memory>
#include <system_error>

#include "core/Message.h"
#include "data/DataValue.h"
#include "l10n/Localizer.h"

namespace Cadu
{
namespace L10n
{

// "id", "default_message" and "args"; no "params", no "localized".
std::shared_ptr<Data::StructValue> BaseMessageToValue(const BaseMessage &message);

// The reverse. "args" may also be a single string ("" for no argument). True
// when no message was appended; on failure the target may be half filled.
bool ValueToBaseMessage(const Data::DataValuePtr &value, BaseMessage &message,
                        Data::MessageList &messages);

// The message in English as "default_message", in the caller's language as
// "localized" (only while the shared error code stays clear), the positional
// parameters' texts as "args" and the named parameters as "params".
std::shared_ptr<Data::StructValue> LocalizeMessageToValue(const NamedMessageBuilder &message,
                                                          const LocalizationContext &context,
                                                          std::error_code &error);
std::shared_ptr<Data::StructValue> LocalizeMessageToValue(const PositionalMessage &message,
                                                          const LocalizationContext &context,
                                                          std::error_code &error);

// A parameter as "com.korvel.cadu.std.localization_param": the field of its
// kind set, the other optionals unset. Nested named messages are written
// whole, however deep.
std::shared_ptr<Data::StructValue> MessageParamToValue(const MessageParam &param);

} // namespace L10n
} // namespace Cadu
