// The adapter that turns native records (operation results, errors, their nested
// records) into value trees without recursion. Each piece of a conversion is a
// work entry of three pointers on a deque: the native source, the converter and
// the slot that receives the value. Entries run newest first, so every nested
// part is finished before the next older entry runs and the machine stack stays
// flat whatever the depth of the data. Sources belong to the caller and must
// outlive the conversion; the values built belong to the slots that hold them.
//
// Native structures take part through a static member
//    static void ToValue(const T *source, DataValuePtr *destination,
//                        NativeToValueAdapter &adapter, MessageList &messages);
// which creates a CompoundHelper with the structure's name and calls one setter
// per member.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>
#include <list>

#include <boost/optional.hpp>

#include "core/Message.h"
#include "data/DataDefinition.h"
#include "data/DataValue.h"
#include "data/Deque.h"
#include "util/DateTime.h"

namespace Cadu
{
namespace Data
{

class NativeToValueAdapter;

template <class T> struct NativeConverter;

class NativeToValueAdapter
{
public:
   // A converter writes the value of its source into the destination slot at
   // once and queues the conversions of the source's parts.
   template <class T>
   using ConverterOf = void (*)(const T *source, DataValuePtr *destination,
                                NativeToValueAdapter &adapter, MessageList &messages);
   using Converter = ConverterOf<void>;
   using Entry = BasicAdaptEntry<const void *, Converter, DataValuePtr *>;

   template <class Compound> class CompoundHelper;
   class StructWriter;

   // Native scalars as values, each a new value owned by a shared pointer.
   static DataValuePtr ToIntegerValue(long long value);
   static DataValuePtr ToDoubleValue(double value);
   static DataValuePtr ToBooleanValue(bool value);
   static DataValuePtr ToBlobValue(const std::vector<uint8_t> &value);
   static DataValuePtr ToStringValue(const std::string &value);
   static DataValuePtr ToSecretValue(const std::string &secret);
   // The result of an operation that returns no data.
   static DataValuePtr ToVoidValue();

   // Runs a whole conversion of the source into the destination; true when no
   // message was added. On failure the tree built so far stays in the
   // destination, with null or unset slots where conversions were dropped.
   // The context is handed to every converter (the localizer when messages are
   // localized).
   template <class T>
   static bool Adapt(const T &source, ConverterOf<T> root, DataValuePtr *destination,
                     MessageList &messages, const void *context = nullptr)
   {
      const std::size_t before = messages.size();
      NativeToValueAdapter adapter(context);
      root(&source, destination, adapter, messages);
      adapter.RunEntries(messages);
      return messages.size() == before;
   }
   // The same with the converter of the source's native type.
   template <class T>
   static bool Adapt(const T &source, DataValuePtr *destination, MessageList &messages,
                     const void *context = nullptr)
   {
      return Adapt<T>(source, &NativeConverter<T>::Convert, destination, messages, context);
   }

   // Queues the conversion of the source by the converter into the destination.
   template <class T, ConverterOf<T> convert>
   void Enqueue(const T *source, DataValuePtr *destination)
   {
      mEntries.PushBack(Entry{source, &Run<T, convert>, destination});
   }
   // The same with the converter of the source's native type.
   template <class T> void Enqueue(const T *source, DataValuePtr *destination)
   {
      Enqueue<T, &NativeConverter<T>::Convert>(source, destination);
   }

   // A converter that cannot convert reports here: the message is appended and
   // every pending entry is dropped, so the conversion stops after the current
   // converter returns.
   void Fail(BaseMessage message, MessageList &messages);
   void Clear() { mEntries.Clear(); }
   std::size_t Pending() const { return mEntries.Size(); }
   const void *GetContext() const { return mContext; }

   // Converters of the native types that have no converter of their own type.
   static void ConvertString(const std::string *source, DataValuePtr *destination,
                             NativeToValueAdapter &adapter, MessageList &messages);
   static void ConvertSecret(const std::string *source, DataValuePtr *destination,
                             NativeToValueAdapter &adapter, MessageList &messages);
   // A list of kind 1 holding one localizable-message structure per message,
   // in order: "id", "default_message" and "args".
   static void ConvertMessageList(const std::list<BaseMessage> *source, DataValuePtr *destination,
                                  NativeToValueAdapter &adapter, MessageList &messages);
   // The data_definition structure of a definition that must be present; a
   // null definition fails the conversion.
   static void ConvertRequiredDefinition(const DataDefinitionPtr *source, DataValuePtr *destination,
                                         NativeToValueAdapter &adapter, MessageList &messages);

private:
   explicit NativeToValueAdapter(const void *context) : mContext(context) {}
   NativeToValueAdapter(const NativeToValueAdapter &) = delete;
   NativeToValueAdapter &operator=(const NativeToValueAdapter &) = delete;

   template <class T, ConverterOf<T> convert>
   static void Run(const void *source, DataValuePtr *destination, NativeToValueAdapter &adapter,
                   MessageList &messages)
   {
      convert(static_cast<const T *>(source), destination, adapter, messages);
   }
   void RunEntries(MessageList &messages);

   Deque<Entry> mEntries;
   const void *mContext;
};

// A structure (or error) under construction. The constructor stores it into the
// destination at once, so the parent holds it before any of its fields exist;
// each setter inserts the field with a null value (or finds it) and queues the
// member's conversion into that field's slot.
template <class Compound> class NativeToValueAdapter::CompoundHelper
{
public:
   CompoundHelper(const std::string &name, DataValuePtr *destination, NativeToValueAdapter &adapter)
       : mCompound(Compound::Create(name)), mAdapter(&adapter)
   {
      *destination = mCompound;
   }

   // The field's slot, inserted empty when the field is not there yet. The
   // field map's nodes never move, so the slot stays valid for queued entries.
   DataValuePtr *FieldSlot(const std::string &name) { return &mCompound->GetFields()[name]; }
   void SetStringField(const std::string &name, const std::string *member)
   {
      mAdapter->Enqueue<std::string, &ConvertString>(member, FieldSlot(name));
   }
   void SetOptionalStringField(const std::string &name, const boost::optional<std::string> *member)
   {
      SetField(name, member);
   }
   void SetSecretField(const std::string &name, const std::string *member)
   {
      mAdapter->Enqueue<std::string, &ConvertSecret>(member, FieldSlot(name));
   }
   // Any member whose native type has a converter.
   template <class T> void SetField(const std::string &name, const T *member)
   {
      mAdapter->Enqueue<T>(member, FieldSlot(name));
   }
   // A member converted by a converter of the caller's choice.
   template <class T, ConverterOf<T> convert>
   void SetFieldWith(const std::string &name, const T *member)
   {
      mAdapter->Enqueue<T, convert>(member, FieldSlot(name));
   }
   // A field written at once as an unset optional.
   void SetUnsetField(const std::string &name) { *FieldSlot(name) = OptionalValue::Create(); }

   const std::shared_ptr<Compound> &GetCompound() const { return mCompound; }
   NativeToValueAdapter &GetAdapter() const { return *mAdapter; }

private:
   std::shared_ptr<Compound> mCompound;
   NativeToValueAdapter *mAdapter;
};

class NativeToValueAdapter::StructWriter
{
public:
   // Fields that a request carried beyond the type's own were kept by the
   // reader in the record's "unknownFields" structure; writing them back lets a
   // record pass through without losing them. A record without one has none.
   template <class Record, class Compound>
   static void WriteUnknownFields(const Record &record, CompoundHelper<Compound> &helper)
   {
      if (!record.unknownFields) {
         return;
      }
      for (const auto &field : record.unknownFields->GetFields()) {
         helper.GetCompound()->SetField(field.first, field.second);
      }
   }
};

// Converters per native type. A native structure converts through its ToValue.
template <class T> struct NativeConverter {
   static void Convert(const T *source, DataValuePtr *destination, NativeToValueAdapter &adapter,
                       MessageList &messages)
   {
      T::ToValue(source, destination, adapter, messages);
   }
};

#define CADU_SCALAR_NATIVE_CONVERTER(Native, Make)                                                 \
   template <> struct NativeConverter<Native> {                                                    \
      static void Convert(const Native *source, DataValuePtr *destination, NativeToValueAdapter &, \
                          MessageList &)                                                           \
      {                                                                                            \
         *destination = Make(*source);                                                             \
      }                                                                                            \
   };
CADU_SCALAR_NATIVE_CONVERTER(long long, IntegerValue::Create)
CADU_SCALAR_NATIVE_CONVERTER(double, DoubleValue::Create)
CADU_SCALAR_NATIVE_CONVERTER(bool, BooleanValue::Create)
CADU_SCALAR_NATIVE_CONVERTER(std::string, StringValue::Create)
CADU_SCALAR_NATIVE_CONVERTER(std::vector<uint8_t>, BlobValue::Create)
#undef CADU_SCALAR_NATIVE_CONVERTER

// A date and time travels as its ISO-8601 text.
template <> struct NativeConverter<DateTime> {
   static void Convert(const DateTime *source, DataValuePtr *destination, NativeToValueAdapter &,
                       MessageList &)
   {
      *destination = StringValue::Create(source->GetText());
   }
};

// A required record held by a shared pointer: converted into the same slot, or
// the conversion stops naming the record's type (the field's own name is not
// known here).
template <class T>
void RequiredStructToValue(const std::shared_ptr<const T> *source, DataValuePtr *destination,
                           NativeToValueAdapter &adapter, MessageList &messages)
{
   if (!*source) {
      adapter.Fail(MakeMessage("cadu.data.unset.non.optional.field",
                               std::string(T::GetCanonicalName())),
                   messages);
      return;
   }
   adapter.Enqueue<T>(source->get(), destination);
}
template <class T> struct NativeConverter<std::shared_ptr<const T>> {
   static void Convert(const std::shared_ptr<const T> *source, DataValuePtr *destination,
                       NativeToValueAdapter &adapter, MessageList &messages)
   {
      RequiredStructToValue(source, destination, adapter, messages);
   }
};

// An engaged optional is set with an empty element slot at once and its content
// is converted into that slot later; an empty one stays unset.
template <class Optional, class T> struct OptionalNativeConverter {
   static void Convert(const Optional *source, DataValuePtr *destination,
                       NativeToValueAdapter &adapter, MessageList &)
   {
      auto optional = OptionalValue::Create();
      *destination = optional;
      if (*source) {
         adapter.Enqueue<T>(&**source, optional->SetValue(nullptr));
      }
   }
};
template <class T>
struct NativeConverter<boost::optional<T>> : OptionalNativeConverter<boost::optional<T>, T> {
};
template <class T>
struct NativeConverter<std::optional<T>> : OptionalNativeConverter<std::optional<T>, T> {
};

// Sequences (kind 1) and sets (kind 2): one element slot per member, in order.
template <class Container, int32_t kind> struct ListNativeConverter {
   static void Convert(const Container *source, DataValuePtr *destination,
                       NativeToValueAdapter &adapter, MessageList &)
   {
      auto list = ListValue::CreateWithKind(kind);
      *destination = list;
      for (const auto &member : *source) {
         list->push_back(nullptr);
         adapter.Enqueue(&member, &list->back());
      }
   }
};
template <class T> struct NativeConverter<std::vector<T>> : ListNativeConverter<std::vector<T>, 1> {
};
template <class T> struct NativeConverter<std::list<T>> : ListNativeConverter<std::list<T>, 1> {
};
template <class T> struct NativeConverter<std::set<T>> : ListNativeConverter<std::set<T>, 2> {
};

// A map is a list of kind 3 of "map-entry" structures in key order, each with
// the key as a string and the value converted.
template <class V> struct NativeConverter<std::map<std::string, V>> {
   static void Convert(const std::map<std::string, V> *source, DataValuePtr *destination,
                       NativeToValueAdapter &adapter, MessageList &messages)
   {
      auto list = ListValue::CreateWithKind(3);
      *destination = list;
      for (const auto &member : *source) {
         list->push_back(nullptr);
         ConvertEntry(&member, &list->back(), adapter, messages);
      }
   }
   // One "map-entry" structure.
   static void ConvertEntry(const typename std::map<std::string, V>::value_type *source,
                            DataValuePtr *destination, NativeToValueAdapter &adapter,
                            MessageList &)
   {
      NativeToValueAdapter::CompoundHelper<StructValue> entry("map-entry", destination, adapter);
      entry.SetStringField("key", &source->first);
      entry.SetField("value", &source->second);
   }
};

// Messages become localizable-message structures; a list of them, a list of
// kind 1 (the sequence converter above).
template <> struct NativeConverter<BaseMessage> {
   static void Convert(const BaseMessage *source, DataValuePtr *destination,
                       NativeToValueAdapter &adapter, MessageList &messages);
};

template <> struct NativeConverter<DataDefinitionPtr> {
   static void Convert(const DataDefinitionPtr *source, DataValuePtr *destination,
                       NativeToValueAdapter &adapter, MessageList &messages)
   {
      NativeToValueAdapter::ConvertRequiredDefinition(source, destination, adapter, messages);
   }
};

} // namespace Data
} // namespace Cadu
