// Errors as operation implementations report them natively: a template error
// value and messages still to be localized for the caller. They become the
// ErrorValue that leaves the provider, with every message localized.
#pragma once

#include <list>
#include <memory>
#include <system_error>

#include <boost/optional.hpp>

#include "core/Message.h"
#include "data/DataValue.h"
#include "l10n/Localizer.h"

namespace Cadu
{
namespace Data
{

// At most one of the two lists is used: the plain messages when there are any,
// else the messages with typed localization parameters.
struct NativeError {
   std::shared_ptr<const ErrorValue> error;
   std::list<BaseMessage> messages;
   std::list<NamedMessageBuilder> localizableMessages;
};

// The error value with its "messages" replaced by the localized messages, or
// the template itself when there are none. True when the localizer reported no
// error; the result is usable either way. A native error without a template
// gives null.
bool NativeErrorToValue(const NativeError &native, const L10n::LocalizationContext &context,
                        std::shared_ptr<const ErrorValue> &result);

// The error of a method result: the error value when there is one, else the
// native error converted, else null.
std::shared_ptr<const ErrorValue> ToErrorValue(const std::shared_ptr<const ErrorValue> &error,
                                               const boost::optional<NativeError> &native,
                                               const L10n::LocalizationContext &context);

} // namespace Data
} // namespace Cadu
