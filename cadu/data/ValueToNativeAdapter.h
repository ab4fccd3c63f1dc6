// Fills native records from value trees without recursion: every pending
// conversion is one entry (value, converter, native target) on a work deque run
// newest first. A failing converter appends one message and clears the deque,
// so nothing more of that input is converted. Generated from-value functions
// are written against StructReader, OptionalVisitor, MapVisitor and the
// element converters declared here.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <boost/optional.hpp>

#include "data/DataValue.h"
#include "data/DataValueHelper.h"
#include "data/Deque.h"
#include "util/DateTime.h"

namespace Cadu
{
namespace Data
{

class ValueToNativeAdapter;

// An entry's converter as the code that queues it sees it.
template <typename T>
using FromValueFn = void (*)(const DataValuePtr &value, T *target, ValueToNativeAdapter &adapter,
                             MessageList &messages);

// The converter of a native type, for readers and visitors that pick it from
// the member's type. Generated records and enumerations specialize it, e.g.
//    template <> struct FromValueConverter<Foo> { static constexpr FromValueFn<Foo> convert =
//    &Foo::FromValue; };
template <typename T, typename = void> struct FromValueConverter;

// What the generated types look like to the default converter choice: a
// record has a static FromValue, an enumeration a static FromString.
template <typename T, typename = void> struct IsGeneratedRecord : std::false_type {
};
template <typename T>
struct IsGeneratedRecord<T, std::void_t<decltype(&T::FromValue)>> : std::true_type {
};
template <typename T, typename = void> struct IsGeneratedEnumeration : std::false_type {
};
template <typename T>
struct IsGeneratedEnumeration<T, std::void_t<decltype(T::FromString(std::string()))>>
    : std::true_type {
};

class ValueToNativeAdapter
{
public:
   // The deque only ever runs the typed converter through this trampoline, so
   // an entry is a shared value, one function pointer and one target pointer.
   using ErasedFn = void (*)(const DataValuePtr &value, void *target, ValueToNativeAdapter &adapter,
                             MessageList &messages);
   using Entry = BasicAdaptEntry<DataValuePtr, ErasedFn, void *>;

   class StructReader;
   template <typename T, typename Holder,
             FromValueFn<std::remove_const_t<T>> ElementFn =
                 FromValueConverter<std::remove_const_t<T>>::convert>
   class OptionalVisitor;
   template <typename Map, FromValueFn<typename Map::mapped_type> ValueFn =
                               FromValueConverter<typename Map::mapped_type>::convert>
   class MapVisitor;

   // Runs a whole conversion; true when no message was added.
   template <typename T>
   static bool Adapt(const DataValuePtr &input, FromValueFn<T> root, T *target,
                     MessageList &messages)
   {
      std::size_t before = messages.size();
      ValueToNativeAdapter adapter(messages);
      adapter.RunEntries(input, root, target);
      return messages.size() == before;
   }

   // Queues the conversion of value into *target with Fn.
   template <typename T, FromValueFn<T> Fn> void Enqueue(DataValuePtr value, T *target)
   {
      deque.PushBack(Entry{std::move(value), &Erased<T, Fn>, target});
   }
   // Drops every pending entry.
   void Clear() { deque.Clear(); }
   std::size_t Pending() const { return deque.Size(); }

   // Element converters (entry functions).
   static void ConvertString(const DataValuePtr &value, std::string *target,
                             ValueToNativeAdapter &adapter, MessageList &messages);
   static void EnqueueString(const DataValuePtr &value, std::string *target,
                             ValueToNativeAdapter &adapter);
   // long long, double and DateTime: loose for a STRING value, strict otherwise.
   template <typename T>
   static void ConvertScalar(const DataValuePtr &value, T *target, ValueToNativeAdapter &adapter,
                             MessageList &messages);
   static void ConvertBoolean(const DataValuePtr &value, bool *target,
                              ValueToNativeAdapter &adapter, MessageList &messages);
   // E is a generated enumeration: default-constructed it is _UNKNOWN with
   // empty text, and E::FromString(text) never fails (an unknown text is kept).
   template <typename E>
   static void ConvertEnumeration(const DataValuePtr &value, E *target,
                                  ValueToNativeAdapter &adapter, MessageList &messages)
   {
      std::string text;
      if (!DataValueHelper::ToNative<DataValueHelper::Strict>(value, text, messages)) {
         adapter.Clear();
         return;
      }
      *target = E::FromString(text);
   }
   // A required record held by a shared pointer: a new default record
   // replaces the member, then T::FromValue fills it.
   template <typename Ptr>
   static void StructToNative(const DataValuePtr &value, Ptr *target, ValueToNativeAdapter &adapter,
                              MessageList &)
   {
      using Record = typename Ptr::element_type;
      auto record = std::make_shared<std::remove_const_t<Record>>();
      *target = record;
      adapter.Enqueue<std::remove_const_t<Record>,
                      FromValueConverter<std::remove_const_t<Record>>::convert>(value,
                                                                                record.get());
   }
   // A native sequence from a list value: one element conversion per element,
   // in order. Any other value is reported by the list cast and stops the
   // conversion.
   template <typename Sequence>
   static void ConvertList(const DataValuePtr &value, Sequence *target,
                           ValueToNativeAdapter &adapter, MessageList &messages);
   // Visitor is an OptionalVisitor instance.
   template <typename Visitor>
   static void ConvertOptional(const DataValuePtr &value, typename Visitor::Holder *target,
                               ValueToNativeAdapter &adapter, MessageList &messages);
   // Visitor is a MapVisitor instance.
   template <typename Visitor>
   static void ConvertMap(const DataValuePtr &value, typename Visitor::Map *target,
                          ValueToNativeAdapter &adapter, MessageList &messages);

private:
   explicit ValueToNativeAdapter(MessageList &messages) : messages(&messages) {}

   template <typename T, FromValueFn<T> Fn>
   static void Erased(const DataValuePtr &value, void *target, ValueToNativeAdapter &adapter,
                      MessageList &messages)
   {
      Fn(value, static_cast<T *>(target), adapter, messages);
   }

   template <typename T> void RunEntries(const DataValuePtr &input, FromValueFn<T> root, T *target)
   {
      root(input, target, *this, *messages);
      RunQueued();
   }
   // Runs the newest entry until none is left; entries may queue more.
   void RunQueued();

   Deque<Entry> deque;
   MessageList *messages;
};

// Reads one structure value into a record: the generated from-value function
// makes one on its stack, reads each declared field, collects the unknown ones
// and lets it go. Any message added while it lives drops the whole deque when
// it is destroyed, because a record missing a field must not be half-filled.
class ValueToNativeAdapter::StructReader
{
public:
   StructReader(const DataValuePtr &input, ValueToNativeAdapter &adapter, MessageList &messages);
   ~StructReader();
   StructReader(const StructReader &) = delete;
   StructReader &operator=(const StructReader &) = delete;

   bool HasErrors() const { return messages->size() != messageCount; }
   // The structure being read; null when the input was the empty string.
   const std::shared_ptr<const CompoundValue> &GetValue() const { return structure; }

   template <typename T, FromValueFn<T> Fn = FromValueConverter<T>::convert>
   void ReadField(const std::string &fieldName, T *member)
   {
      DataValuePtr value;
      if (Lookup(fieldName, value, *messages)) {
         adapter->Enqueue<T, Fn>(std::move(value), member);
      }
   }
   void ReadStringField(const std::string &fieldName, std::string *member);
   // A missing optional field is not a fault: the member stays as it is.
   void ReadOptionalStringField(const std::string &fieldName, boost::optional<std::string> *member);
   // Any optional member (boost::optional or a record pointer that may be
   // empty): a missing field leaves it absent without a message.
   template <typename T, FromValueFn<T> Fn = FromValueConverter<T>::convert>
   void ReadOptionalField(const std::string &fieldName, T *member)
   {
      MessageList ignored;
      DataValuePtr value;
      if (Lookup(fieldName, value, ignored)) {
         adapter->Enqueue<T, Fn>(std::move(value), member);
      }
   }
   // A required record member. An empty-string input stands for a structure
   // whose members all keep their defaults, nested records included.
   template <typename Ptr> void ReadStructField(const std::string &fieldName, Ptr *member)
   {
      if (emptyString && !HasErrors()) {
         adapter->Enqueue<Ptr, &ValueToNativeAdapter::StructToNative<Ptr>>(emptyString, member);
         return;
      }
      ReadField<Ptr, &ValueToNativeAdapter::StructToNative<Ptr>>(fieldName, member);
   }

private:
   // True with the field's value when it should be converted.
   bool Lookup(const std::string &fieldName, DataValuePtr &value,
               MessageList &lookupMessages) const;

   std::shared_ptr<const CompoundValue> structure;
   std::shared_ptr<const StringValue> emptyString;
   ValueToNativeAdapter *adapter;
   MessageList *messages;
   std::size_t messageCount;
};

// The holders of an optional member: boost::optional<T> and a shared pointer
// to a record that may be empty. Engage makes the member present with a
// default element and returns that element for the element converter.
template <typename Holder> struct OptionalHolder;
template <typename T> struct OptionalHolder<boost::optional<T>> {
   static T *Engage(boost::optional<T> &holder)
   {
      holder = T();
      return &holder.get();
   }
};
template <typename T> struct OptionalHolder<std::shared_ptr<T>> {
   static std::remove_const_t<T> *Engage(std::shared_ptr<T> &holder)
   {
      auto element = std::make_shared<std::remove_const_t<T>>();
      holder = element;
      return element.get();
   }
};

template <typename T, typename HolderType, FromValueFn<std::remove_const_t<T>> ElementFn>
class ValueToNativeAdapter::OptionalVisitor : public ValueVisitor
{
public:
   using Holder = HolderType;
   using Element = std::remove_const_t<T>;

   OptionalVisitor(Holder *target, ValueToNativeAdapter &adapter, MessageList &messages)
       : target(target), adapter(&adapter), messages(&messages)
   {
   }
   ~OptionalVisitor() override {}

   // Any value other than an optional is the element itself; a wrong kind is
   // left for the element converter to report.
   void Visit(const std::shared_ptr<const VoidValue> &value) override { EngageWith(value); }
   void Visit(const std::shared_ptr<const IntegerValue> &value) override { EngageWith(value); }
   void Visit(const std::shared_ptr<const DoubleValue> &value) override { EngageWith(value); }
   void Visit(const std::shared_ptr<const BooleanValue> &value) override { EngageWith(value); }
   void Visit(const std::shared_ptr<const BlobValue> &value) override { EngageWith(value); }
   void Visit(const std::shared_ptr<const StringValue> &value) override { EngageWith(value); }
   void Visit(const std::shared_ptr<const SecretValue> &value) override { EngageWith(value); }
   void Visit(const std::shared_ptr<const ErrorValue> &value) override { EngageWith(value); }
   void Visit(const std::shared_ptr<const OptionalValue> &value) override
   {
      if (value->IsSet()) {
         EngageWith(value->GetValue());
      }
   }
   void Visit(const std::shared_ptr<const ListValue> &value) override { EngageWith(value); }
   void Visit(const std::shared_ptr<const StructValue> &value) override { EngageWith(value); }

   void EngageWith(DataValuePtr element)
   {
      Element *slot = OptionalHolder<Holder>::Engage(*target);
      adapter->Enqueue<Element, ElementFn>(std::move(element), slot);
   }

private:
   Holder *target;
   ValueToNativeAdapter *adapter;
   MessageList *messages;
};

template <typename Visitor>
void ValueToNativeAdapter::ConvertOptional(const DataValuePtr &value,
                                           typename Visitor::Holder *target,
                                           ValueToNativeAdapter &adapter, MessageList &messages)
{
   // A null slot is no value at all, which for an optional means absent.
   if (!value) {
      return;
   }
   if (auto text = CastToStringValue(value)) {
      if (!text->GetValue().empty()) {
         Visitor(target, adapter, messages).EngageWith(value);
      }
      return;
   }
   Visitor visitor(target, adapter, messages);
   value->Accept(visitor);
}

// Reads a map from a list of "map-entry" structures (key, value) or from a
// structure whose field names are the keys. Only the values are queued.
template <typename MapType, FromValueFn<typename MapType::mapped_type> ValueFn>
class ValueToNativeAdapter::MapVisitor : public ValueVisitor
{
public:
   using Map = MapType;
   using Mapped = typename Map::mapped_type;

   MapVisitor(Map *target, ValueToNativeAdapter &adapter, MessageList &messages)
       : target(target), adapter(&adapter), messages(&messages)
   {
   }

   void Visit(const std::shared_ptr<const VoidValue> &) override {}
   void Visit(const std::shared_ptr<const IntegerValue> &) override {}
   void Visit(const std::shared_ptr<const DoubleValue> &) override {}
   void Visit(const std::shared_ptr<const BooleanValue> &) override {}
   void Visit(const std::shared_ptr<const BlobValue> &) override {}
   void Visit(const std::shared_ptr<const StringValue> &) override {}
   void Visit(const std::shared_ptr<const SecretValue> &) override {}
   void Visit(const std::shared_ptr<const ErrorValue> &) override {}
   void Visit(const std::shared_ptr<const OptionalValue> &) override {}
   void Visit(const std::shared_ptr<const ListValue> &value) override
   {
      target->clear();
      for (const DataValuePtr &element : *value) {
         auto entry = CastToStructValue(element);
         if (!entry) {
            messages->push_back(MakeMessage("cadu.data.invalid.type"));
            return;
         }
         DataValuePtr key;
         DataValuePtr mapped;
         std::string keyText;
         if (!entry->GetField("key", key, *messages) ||
             !entry->GetField("value", mapped, *messages) ||
             !DataValueHelper::ToNativeString(key, keyText, *messages)) {
            return;
         }
         // A repeated key is queued again into the same entry; the queue runs
         // newest first, so its first occurrence is converted last and stays.
         Mapped &slot = target->emplace(std::move(keyText), Mapped()).first->second;
         adapter->Enqueue<Mapped, ValueFn>(std::move(mapped), &slot);
      }
      done = true;
   }
   void Visit(const std::shared_ptr<const StructValue> &value) override
   {
      done = true;
      target->clear();
      for (const auto &field : value->GetFields()) {
         Mapped &slot = (*target)[field.first];
         adapter->Enqueue<Mapped, ValueFn>(field.second, &slot);
      }
   }

   bool done = false;

private:
   Map *target;
   ValueToNativeAdapter *adapter;
   MessageList *messages;
};

template <typename Visitor>
void ValueToNativeAdapter::ConvertMap(const DataValuePtr &value, typename Visitor::Map *target,
                                      ValueToNativeAdapter &adapter, MessageList &messages)
{
   if (auto text = CastToStringValue(value)) {
      if (text->GetValue().empty()) {
         target->clear();
      } else {
         messages.push_back(MakeMessage("cadu.data.bad.cast1", text->GetValue()));
         adapter.Clear();
      }
      return;
   }
   std::size_t before = messages.size();
   Visitor visitor(target, adapter, messages);
   if (value) {
      value->Accept(visitor);
   }
   if (!visitor.done) {
      // A value of a kind no map is read from would otherwise leave the map
      // half-converted while the conversion reports success.
      if (messages.size() == before) {
         messages.push_back(MakeMessage("cadu.data.invalid.type"));
      }
      adapter.Clear();
   }
}

template <typename Sequence>
void ValueToNativeAdapter::ConvertList(const DataValuePtr &value, Sequence *target,
                                       ValueToNativeAdapter &adapter, MessageList &messages)
{
   using Element = typename Sequence::value_type;
   auto list = CastToListValue(value, messages);
   if (!list) {
      adapter.Clear();
      return;
   }
   // Every element is in place before the first target address is queued: a
   // vector growing under queued entries would leave them pointing at freed
   // storage.
   target->clear();
   target->resize(list->size());
   auto member = target->begin();
   for (const DataValuePtr &element : *list) {
      adapter.Enqueue<Element, FromValueConverter<Element>::convert>(element, &*member);
      ++member;
   }
}

// Keeps every field of the input that the record's type does not declare in
// the record's "unknownFields" structure, so writing the record back to a value
// reproduces them. Record has a member unknownFields, a std::shared_ptr to a
// StructValue that is created here on the first such field. The declared
// names come sorted byte-wise.
template <typename Record>
void CollectUnknownFieldsSorted(const std::string_view *names, std::size_t count,
                                const std::shared_ptr<const CompoundValue> &input, Record &record)
{
   if (!input) {
      return;
   }
   // Both sides are in byte order: one merge walk finds the undeclared names.
   std::size_t next = 0;
   for (const auto &field : input->GetFields()) {
      std::string_view name = field.first;
      while (next < count && names[next] < name) {
         ++next;
      }
      if (next < count && names[next] == name) {
         continue;
      }
      if (!record.unknownFields) {
         record.unknownFields = StructValue::Create("unknownFields");
      }
      record.unknownFields->SetField(field.first, field.second);
   }
}

// The same with the declared names in any order.
template <std::size_t N, typename Record>
void CollectUnknownFields(const char *const (&knownNames)[N],
                          const std::shared_ptr<const CompoundValue> &input, Record &record)
{
   std::array<std::string_view, N> names;
   std::copy(std::begin(knownNames), std::end(knownNames), names.begin());
   std::sort(names.begin(), names.end());
   CollectUnknownFieldsSorted(names.data(), N, input, record);
}

// The element converters chosen from a member's type.
template <> struct FromValueConverter<std::string> {
   static constexpr FromValueFn<std::string> convert = &ValueToNativeAdapter::ConvertString;
};
template <> struct FromValueConverter<bool> {
   static constexpr FromValueFn<bool> convert = &ValueToNativeAdapter::ConvertBoolean;
};
template <typename T>
struct FromValueConverter<
    T, std::enable_if_t<std::is_same_v<T, long long> || std::is_same_v<T, double> ||
                        std::is_same_v<T, DateTime>>> {
   static constexpr FromValueFn<T> convert = &ValueToNativeAdapter::ConvertScalar<T>;
};
template <typename T> struct FromValueConverter<T, std::enable_if_t<IsGeneratedRecord<T>::value>> {
   static constexpr FromValueFn<T> convert = &T::FromValue;
};
template <typename T>
struct FromValueConverter<
    T, std::enable_if_t<IsGeneratedEnumeration<T>::value && !IsGeneratedRecord<T>::value>> {
   static constexpr FromValueFn<T> convert = &ValueToNativeAdapter::ConvertEnumeration<T>;
};
template <typename T> struct FromValueConverter<std::shared_ptr<T>> {
   static constexpr FromValueFn<std::shared_ptr<T>> convert =
       &ValueToNativeAdapter::StructToNative<std::shared_ptr<T>>;
};
template <typename T> struct FromValueConverter<boost::optional<T>> {
   static constexpr FromValueFn<boost::optional<T>> convert =
       &ValueToNativeAdapter::ConvertOptional<
           ValueToNativeAdapter::OptionalVisitor<T, boost::optional<T>>>;
};
template <typename T> struct FromValueConverter<std::vector<T>> {
   static constexpr FromValueFn<std::vector<T>> convert =
       &ValueToNativeAdapter::ConvertList<std::vector<T>>;
};
template <typename V> struct FromValueConverter<std::map<std::string, V>> {
   static constexpr FromValueFn<std::map<std::string, V>> convert =
       &ValueToNativeAdapter::ConvertMap<
           ValueToNativeAdapter::MapVisitor<std::map<std::string, V>>>;
};

} // namespace Data
} // namespace Cadu
