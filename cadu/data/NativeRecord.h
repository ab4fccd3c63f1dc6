// The bases of generated native records: the fields a read found beyond the
// type's own, records that name their own converters (the standard errors, so
// that any error can be written through a pointer to its base), and the
// dynamic structure a record may carry whole.
#pragma once

#include <memory>

#include "data/DataValue.h"
#include "data/NativeToValueAdapter.h"
#include "data/ValueToNativeAdapter.h"

namespace Cadu
{
namespace Data
{

struct BaseNative {
   // Owned here; a "unknownFields" structure created by the first undeclared
   // field of a read, written back by the record's next ToValue.
   std::shared_ptr<StructValue> unknownFields;
};

class Specializable : public BaseNative
{
public:
   using ToValueFunction = NativeToValueAdapter::Converter;
   using FromValueFunction = ValueToNativeAdapter::ErasedFn;

   // The converters of the dynamic type, taking the record as void pointers.
   virtual ToValueFunction GetToValueConverter() const = 0;
   virtual FromValueFunction GetFromValueConverter() const = 0;
   virtual ~Specializable() = default;
};

// A structure of any name carried as it is.
struct DynamicStructure {
   std::shared_ptr<const StructValue> value = StructValue::Create("emptyDynStr");

   // The held structure itself, shared; holding none fails with
   // "cadu.data.unset.field".
   static void ToValue(const DynamicStructure *source, DataValuePtr *destination,
                       NativeToValueAdapter &adapter, MessageList &messages);
   // Keeps the value itself. A value that is no structure cannot be held and
   // fails with "cadu.data.invalid.type".
   static void FromValue(const DataValuePtr &value, DynamicStructure *target,
                         ValueToNativeAdapter &adapter, MessageList &messages);
};

} // namespace Data
} // namespace Cadu
