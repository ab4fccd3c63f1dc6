// The converters generated records are written against. A generated type T has
//    static void ToValue(const T *, DataValuePtr *, NativeToValueAdapter &, MessageList &);
//    static void WriteFields(NativeToValueAdapter::CompoundHelper<StructValue> &, const T &);
//    static void FromValue(const DataValuePtr &, T *, ValueToNativeAdapter &, MessageList &);
//    static void ReadFields(ValueToNativeAdapter::StructReader &, T &);
// written with WriteStructure and ReadStructure below. Members convert by their
// native type: records nested by std::shared_ptr<const T> are required (an
// empty pointer fails the conversion, data/NativeToValueAdapter.h), by
// OptionalPtr<const T> optional.
#pragma once

#include <memory>
#include <string>
#include <type_traits>

#include "data/NativeRecord.h"
#include "data/NativeToValueAdapter.h"
#include "data/ValueToNativeAdapter.h"
#include "metadata/StructDefinitions.h"

namespace Cadu
{
namespace Data
{

using StructWriter = NativeToValueAdapter::CompoundHelper<StructValue>;
using ErrorWriter = NativeToValueAdapter::CompoundHelper<ErrorValue>;
using StructReader = ValueToNativeAdapter::StructReader;

// The body of a generated ToValue: the structure named by T's canonical name
// is in the slot before any field is converted, then T writes its fields.
template <class T, class Writer = StructWriter>
void WriteStructure(const T *source, DataValuePtr *destination, NativeToValueAdapter &adapter)
{
   Writer writer(T::GetCanonicalName(), destination, adapter);
   T::WriteFields(writer, *source);
}

// The body of a generated FromValue: fields are read only from a value the
// reader accepts; a reader that met an error drops the whole conversion when
// it goes.
template <class T>
void ReadStructure(const DataValuePtr &value, T *target, ValueToNativeAdapter &adapter,
                   MessageList &messages)
{
   StructReader reader(value, adapter, messages);
   if (!reader.HasErrors()) {
      T::ReadFields(reader, *target);
   }
}

// An optional record: an unset optional at once, set with the record's
// structure when the pointer holds one.
template <class T> struct NativeConverter<OptionalPtr<const T>> {
   static void Convert(const OptionalPtr<const T> *source, DataValuePtr *destination,
                       NativeToValueAdapter &adapter, MessageList &)
   {
      auto optional = OptionalValue::Create();
      *destination = optional;
      if (*source) {
         adapter.Enqueue<T>(source->get(), optional->SetValue(nullptr));
      }
   }
};

template <class T> struct OptionalHolder<OptionalPtr<const T>> {
   static T *Engage(OptionalPtr<const T> &holder)
   {
      auto element = std::make_shared<T>();
      holder = OptionalPtr<const T>(std::shared_ptr<const T>(element));
      return element.get();
   }
};
template <class T> struct FromValueConverter<OptionalPtr<const T>> {
   static constexpr FromValueFn<OptionalPtr<const T>> convert =
       &ValueToNativeAdapter::ConvertOptional<
           ValueToNativeAdapter::OptionalVisitor<T, OptionalPtr<const T>>>;
};

// The converters of a Specializable record type as void-pointer entries.
template <class T>
void ErasedToValue(const void *source, DataValuePtr *destination, NativeToValueAdapter &adapter,
                   MessageList &messages)
{
   T::ToValue(static_cast<const T *>(source), destination, adapter, messages);
}
template <class T>
void ErasedFromValue(const DataValuePtr &value, void *target, ValueToNativeAdapter &adapter,
                     MessageList &messages)
{
   T::FromValue(value, static_cast<T *>(target), adapter, messages);
}

} // namespace Data
} // namespace Cadu
