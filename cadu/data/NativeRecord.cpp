/*
 * Converts a dynamic structure to and from values by sharing the structure itself in both
 * directions; neither converter queues work, so its fields are never walked.
 */
#include "data/NativeRecord.h"

namespace Cadu
{
namespace Data
{

void DynamicStructure::ToValue(const DynamicStructure *source, DataValuePtr *destination,
                               NativeToValueAdapter &adapter, MessageList &messages)
{
   // Only a null pointer fails; the default empty structure converts like any other.
   if (!source->value) {
      adapter.Fail(MakeMessage("cadu.data.unset.field", "DynamicStructure"), messages);
      return;
   }
   *destination = source->value;
}

void DynamicStructure::FromValue(const DataValuePtr &value, DynamicStructure *target,
                                 ValueToNativeAdapter &adapter, MessageList &messages)
{
   auto structure = CastToStructValue(value);
   if (!structure) {
      messages.push_back(MakeMessage("cadu.data.invalid.type"));
      adapter.Clear();
      return;
   }
   target->value = structure;
}

} // namespace Data
} // namespace Cadu
