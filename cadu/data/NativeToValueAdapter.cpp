// The native-to-value runtime: the loop over the work deque and the converters
// that are not templates.
#include "data/NativeToValueAdapter.h"

namespace Cadu
{
namespace Data
{

// Pops the newest entry each time, so parts a converter just queued run before any older entry;
// converters may queue more or empty the deque through Fail, and the loop ends when none is
// pending.
void NativeToValueAdapter::RunEntries(MessageList &messages)
{
   while (!mEntries.Empty()) {
      Entry entry = mEntries.PopBack();
      entry.handler(entry.source, entry.destination, *this, messages);
   }
}

void NativeToValueAdapter::Fail(BaseMessage message, MessageList &messages)
{
   // Appending before clearing lets Adapt see the grown message count and report failure; the
   // current converter still runs to its end.
   messages.push_back(std::move(message));
   mEntries.Clear();
}

void NativeToValueAdapter::ConvertString(const std::string *source, DataValuePtr *destination,
                                         NativeToValueAdapter &, MessageList &)
{
   *destination = StringValue::Create(*source);
}

void NativeToValueAdapter::ConvertSecret(const std::string *source, DataValuePtr *destination,
                                         NativeToValueAdapter &, MessageList &)
{
   *destination = SecretValue::Create(*source);
}

void NativeToValueAdapter::ConvertMessageList(const std::list<BaseMessage> *source,
                                              DataValuePtr *destination,
                                              NativeToValueAdapter &adapter, MessageList &messages)
{
   // The list converter gives a kind-1 list with one empty slot per message, each filled later by
   // the BaseMessage converter.
   NativeConverter<std::list<BaseMessage>>::Convert(source, destination, adapter, messages);
}

void NativeConverter<BaseMessage>::Convert(const BaseMessage *source, DataValuePtr *destination,
                                           NativeToValueAdapter &adapter, MessageList &)
{
   // The structure sits in the destination before its fields exist; since entries run newest
   // first, "args" is converted before "default_message" and "id".
   NativeToValueAdapter::CompoundHelper<StructValue> message(LocalizableMessageName, destination,
                                                             adapter);
   message.SetStringField("id", &source->id);
   message.SetStringField("default_message", &source->defaultMessage);
   message.SetField("args", &source->args);
}

DataValuePtr NativeToValueAdapter::ToIntegerValue(long long value)
{
   // These scalar helpers build a new value directly, without a deque or adapter, so they serve
   // outside a conversion too.
   return IntegerValue::Create(value);
}

DataValuePtr NativeToValueAdapter::ToDoubleValue(double value)
{
   return DoubleValue::Create(value);
}

DataValuePtr NativeToValueAdapter::ToBooleanValue(bool value)
{
   return BooleanValue::Create(value);
}

DataValuePtr NativeToValueAdapter::ToBlobValue(const std::vector<uint8_t> &value)
{
   return BlobValue::Create(value);
}

DataValuePtr NativeToValueAdapter::ToStringValue(const std::string &value)
{
   return StringValue::Create(value);
}

DataValuePtr NativeToValueAdapter::ToSecretValue(const std::string &secret)
{
   return SecretValue::Create(secret);
}

DataValuePtr NativeToValueAdapter::ToVoidValue()
{
   return VoidValue::Create();
}

} // namespace Data
} // namespace Cadu
