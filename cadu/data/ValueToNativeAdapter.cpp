// The non-template parts of the value-to-native adapter: the deque run, the
// string, boolean and scalar entries and the structure reader.
#include "data/ValueToNativeAdapter.h"

namespace Cadu
{
namespace Data
{

// Runs the newest entry first. A converter may queue more entries, which run before older ones, or
// clear the deque, which ends the loop at once.
void ValueToNativeAdapter::RunQueued()
{
   while (!deque.Empty()) {
      // The entry is taken off the deque before its handler runs, so a handler that pushes or
      // clears cannot touch the entry it is running.
      Entry entry = deque.PopBack();
      entry.handler(entry.source, entry.destination, *this, *messages);
   }
}

void ValueToNativeAdapter::ConvertString(const DataValuePtr &value, std::string *target,
                                         ValueToNativeAdapter &adapter, MessageList &messages)
{
   if (!DataValueHelper::ToNativeString(value, *target, messages)) {
      // A failed string conversion drops every pending entry, so nothing more of this input is
      // converted.
      adapter.Clear();
   }
}

void ValueToNativeAdapter::EnqueueString(const DataValuePtr &value, std::string *target,
                                         ValueToNativeAdapter &adapter)
{
   // Queues the conversion instead of running it now. This function takes no message list, so it
   // does not fit FromValueFn and cannot itself be an entry.
   adapter.Enqueue<std::string, &ValueToNativeAdapter::ConvertString>(value, target);
}

void ValueToNativeAdapter::ConvertBoolean(const DataValuePtr &value, bool *target,
                                          ValueToNativeAdapter &adapter, MessageList &messages)
{
   // Booleans have no text form on input: only a boolean value converts.
   if (!DataValueHelper::ToNative<DataValueHelper::Strict>(value, *target, messages)) {
      adapter.Clear();
   }
}

template <typename T>
void ValueToNativeAdapter::ConvertScalar(const DataValuePtr &value, T *target,
                                         ValueToNativeAdapter &adapter, MessageList &messages)
{
   // Limits T to the three types instantiated below.
   static_assert(std::is_same_v<T, long long> || std::is_same_v<T, double> ||
                 std::is_same_v<T, DateTime>);
   // Numbers may arrive as text (query strings, CLI input); only a STRING
   // value is parsed, every other kind must match exactly.
   bool converted =
       value && value->GetType() == STRING
           ? DataValueHelper::ToNative<DataValueHelper::Loose>(value, *target, messages)
           : DataValueHelper::ToNative<DataValueHelper::Strict>(value, *target, messages);
   if (!converted) {
      adapter.Clear();
   }
}

// The template is defined only in this file, so these instantiations are the only ConvertScalar
// versions that the header's FromValueConverter can link against.
template void ValueToNativeAdapter::ConvertScalar<long long>(const DataValuePtr &, long long *,
                                                             ValueToNativeAdapter &, MessageList &);
template void ValueToNativeAdapter::ConvertScalar<double>(const DataValuePtr &, double *,
                                                          ValueToNativeAdapter &, MessageList &);
template void ValueToNativeAdapter::ConvertScalar<DateTime>(const DataValuePtr &, DateTime *,
                                                            ValueToNativeAdapter &, MessageList &);

ValueToNativeAdapter::StructReader::StructReader(const DataValuePtr &input,
                                                 ValueToNativeAdapter &adapter,
                                                 MessageList &messages)
    : adapter(&adapter), messages(&messages), messageCount(messages.size())
{
   if (auto text = CastToStringValue(input)) {
      // The empty string is how an absent structure travels: the record keeps
      // its defaults.
      if (text->GetValue().empty()) {
         // structure stays null, so Lookup fails for every field. ReadStructField passes this
         // string on, so nested records keep their defaults too.
         emptyString = text;
      } else {
         // The added message makes HasErrors true, so the destructor drops the deque.
         messages.push_back(MakeMessage("cadu.data.bad.cast1", text->GetValue()));
      }
      return;
   }
   structure = CastToCompoundValue(input);
   if (!structure) {
      messages.push_back(MakeMessage("cadu.data.invalid.type"));
   }
}

ValueToNativeAdapter::StructReader::~StructReader()
{
   // This counts any message added while the reader lived, including missing-field reports from
   // Lookup.
   if (HasErrors()) {
      adapter->Clear();
   }
}

bool ValueToNativeAdapter::StructReader::Lookup(const std::string &fieldName, DataValuePtr &value,
                                                MessageList &lookupMessages) const
{
   // After the first message, no more fields are looked up, so this structure adds no further
   // messages.
   if (HasErrors() || !structure) {
      return false;
   }
   return structure->GetField(fieldName, value, lookupMessages);
}

void ValueToNativeAdapter::StructReader::ReadStringField(const std::string &fieldName,
                                                         std::string *member)
{
   DataValuePtr value;
   if (Lookup(fieldName, value, *messages)) {
      EnqueueString(value, member, *adapter);
   }
}

void ValueToNativeAdapter::StructReader::ReadOptionalStringField(
    const std::string &fieldName, boost::optional<std::string> *member)
{
   // A missing-field report goes here instead of to the adapter's list, so it never counts toward
   // HasErrors.
   MessageList ignored;
   DataValuePtr value;
   if (Lookup(fieldName, value, ignored)) {
      adapter->Enqueue<boost::optional<std::string>,
                       FromValueConverter<boost::optional<std::string>>::convert>(value, member);
   }
}

} // namespace Data
} // namespace Cadu
