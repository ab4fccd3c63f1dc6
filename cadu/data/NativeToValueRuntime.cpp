// The native-to-value runtime: the loop over the work deque and the converters
// that are not templates.
#include "data/NativeToValueRuntime.h"

namespace Cadu
{
namespace Data
{

namespace
{
const char *const localizableMessageName = "com.korvel.cadu.std.localizable_message";
}

// Entries are popped from the back, so an entry queued by a handler runs before older ones.
// Handlers may queue more entries, and the loop ends only when none is left, which includes the
// moment Fail clears the deque.
void NativeToValueRuntime::RunEntries(MessageList &messages)
{
   while (!mEntries.Empty()) {
      Entry entry = mEntries.PopBack();
      entry.handler(entry.source, entry.destination, *this, messages);
   }
}

// Clearing the deque stops RunEntries once the failing handler returns, so no later entry writes
// into its destination. The message stays on the list for the caller.
void NativeToValueRuntime::Fail(BaseMessage message, MessageList &messages)
{
   messages.push_back(std::move(message));
   mEntries.Clear();
}

void NativeToValueRuntime::ConvertString(const std::string *source, DataValuePtr *destination,
                                         NativeToValueRuntime &, MessageList &)
{
   *destination = StringValue::Create(*source);
}

void NativeToValueRuntime::ConvertSecret(const std::string *source, DataValuePtr *destination,
                                         NativeToValueRuntime &, MessageList &)
{
   *destination = SecretValue::Create(*source);
}

void NativeToValueRuntime::ConvertMessageList(const std::list<BaseMessage> *source,
                                              DataValuePtr *destination,
                                              NativeToValueRuntime &adapter, MessageList &messages)
{
   // The message list is handed to the std::list converter, so it converts the same way as any
   // other list of messages.
   NativeConverter<std::list<BaseMessage>>::Convert(source, destination, adapter, messages);
}

void NativeConverter<BaseMessage>::Convert(const BaseMessage *source, DataValuePtr *destination,
                                           NativeToValueRuntime &adapter, MessageList &)
{
   // The struct value is created under the fixed name above and bound to the destination and the
   // adapter. Two fields take the string path and the args field takes the generic SetField path.
   NativeToValueRuntime::CompoundHelper<StructValue> message(localizableMessageName, destination,
                                                             adapter);
   message.SetStringField("id", &source->id);
   message.SetStringField("default_message", &source->defaultMessage);
   message.SetField("args", &source->args);
}

} // namespace Data
} // namespace Cadu
