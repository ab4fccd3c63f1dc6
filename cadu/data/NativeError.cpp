// Native errors to error values, localizing their messages on the
// native-to-value work deque.
#include "data/NativeError.h"

#include "data/NativeToValueAdapter.h"
#include "l10n/LocalizableMessage.h"

#include <string>

namespace Cadu
{
namespace Data
{

namespace
{

// What the message converters share through the adapter's context; the
// localizer's report is collected in the caller's error code.
struct Localization {
   const L10n::LocalizationContext *context;
   std::error_code *error;
};

// A plain message's text is already filled in: its braces are escaped so that
// the localizer gives it back as it is, and its arguments go along as string
// parameters so that they are still reported.
L10n::PositionalMessage ToPositional(const BaseMessage &message)
{
   L10n::PositionalMessage positional;
   positional.id = message.id;
   for (char c : message.defaultMessage) {
      positional.defaultMessage += c;
      if (c == '{' || c == '}') {
         positional.defaultMessage += c;
      }
   }
   for (const std::string &arg : message.args) {
      positional.params.push_back(L10n::MessageParam::FromString(arg));
   }
   return positional;
}

template <class Message>
void LocalizeMessage(const Message *source, DataValuePtr *destination,
                     NativeToValueAdapter &adapter, MessageList &)
{
   const auto *localization = static_cast<const Localization *>(adapter.GetContext());
   if constexpr (std::is_same_v<Message, BaseMessage>) {
      *destination = L10n::LocalizeMessageToValue(ToPositional(*source), *localization->context,
                                                  *localization->error);
   } else {
      *destination =
          L10n::LocalizeMessageToValue(*source, *localization->context, *localization->error);
   }
}

template <class Message>
void LocalizeMessages(const std::list<Message> *source, DataValuePtr *destination,
                      NativeToValueAdapter &adapter, MessageList &)
{
   auto list = ListValue::CreateWithKind(1);
   *destination = list;
   for (const Message &message : *source) {
      list->push_back(nullptr);
      adapter.Enqueue<Message, &LocalizeMessage<Message>>(&message, &list->back());
   }
}

} // namespace

bool NativeErrorToValue(const NativeError &native, const L10n::LocalizationContext &context,
                        std::shared_ptr<const ErrorValue> &result)
{
   if (!native.error || (native.messages.empty() && native.localizableMessages.empty())) {
      result = native.error;
      return true;
   }
   auto error = ErrorValue::Create(native.error->GetName());
   for (const auto &field : native.error->GetFields()) {
      error->SetField(field.first, field.second);
   }
   DataValuePtr &slot = error->GetFields()["messages"];
   slot = nullptr;

   std::error_code localizationError;
   const Localization localization{&context, &localizationError};
   MessageList messages;
   if (!native.messages.empty()) {
      NativeToValueAdapter::Adapt(native.messages, &LocalizeMessages<BaseMessage>, &slot, messages,
                                  &localization);
   } else {
      NativeToValueAdapter::Adapt(native.localizableMessages,
                                  &LocalizeMessages<NamedMessageBuilder>, &slot, messages,
                                  &localization);
   }
   result = error;
   return !localizationError;
}

std::shared_ptr<const ErrorValue> ToErrorValue(const std::shared_ptr<const ErrorValue> &error,
                                               const boost::optional<NativeError> &native,
                                               const L10n::LocalizationContext &context)
{
   if (error) {
      return error;
   }
   if (!native) {
      return nullptr;
   }
   std::shared_ptr<const ErrorValue> converted;
   NativeErrorToValue(*native, context, converted);
   if (!converted || converted->GetType() != ERROR) {
      return nullptr;
   }
   return converted;
}

} // namespace Data
} // namespace Cadu
