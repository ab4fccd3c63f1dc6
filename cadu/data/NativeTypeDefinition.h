// The runtime that builds the definition of a native type (an operation's
// input, result or error record and everything nested in it) without
// recursion. Work entries sit on a deque and run from the back; each structure
// type is built once per run, and a structure met again while it is still
// being built (a type that contains itself) gets a reference, resolved once
// every structure is finished.
//
// A native structure takes part through a static definition function
//    static void BuildTypeDefinition(const DefinitionEntry &entry,
//                                    DataDefinitionPtr *destination,
//                                    DefinitionBuilder &builder);
// whose address identifies the type. It calls EnterStructDefinition and, when
// that says the type must be built now, adds its fields on a fresh
// StructDefinitionBuilder after BeginStructDefinition.
#pragma once

#include <deque>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "data/DataDefinition.h"
#include "data/Deque.h"

namespace Cadu
{
namespace Data
{

struct DefinitionEntry;
using DefinitionBuilder = Deque<DefinitionEntry>;
// A definition function, and the callback of every work entry.
using DefinitionFunction = void (*)(const DefinitionEntry &entry, DataDefinitionPtr *destination,
                                    DefinitionBuilder &builder);

// What an entry's callback needs beyond its destination: the structure being
// collected (name, field map, definition function), a reference waiting for
// its target, or the temporary slot of an element about to be wrapped. The
// entries of one structure share it, so the field map lives until the last.
struct DefinitionEntryState {
   std::string name;
   std::shared_ptr<DefinitionFieldMap> fields;
   DefinitionFunction function = nullptr;
   std::shared_ptr<StructRefDefinition> reference;
   std::shared_ptr<DataDefinitionPtr> element;
};

// One pending step; an entry without state is the context of the root call.
struct DefinitionEntry {
   std::shared_ptr<const DefinitionEntryState> state;
   DefinitionFunction callback = nullptr;
   DataDefinitionPtr *destination = nullptr;
};

// The builder: the work deque, and per structure type (by its definition
// function) nothing while the type has not been met, an empty slot while it is
// being built, or its finished definition.
template <> class Deque<DefinitionEntry>
{
public:
   void PushBack(DefinitionEntry entry) { mEntries.push_back(std::move(entry)); }
   // Resolutions go to the front: they must run after every structure is done.
   void PushFront(DefinitionEntry entry) { mEntries.push_front(std::move(entry)); }
   DefinitionEntry PopBack()
   {
      DefinitionEntry entry = std::move(mEntries.back());
      mEntries.pop_back();
      return entry;
   }
   bool Empty() const { return mEntries.empty(); }
   std::size_t Size() const { return mEntries.size(); }

   std::optional<DataDefinitionPtr> FindStructSlot(DefinitionFunction function) const;
   // Stores the definition as the type's entry, inserting the entry if needed.
   void GetOrCreateStructSlot(DefinitionFunction function, DataDefinitionPtr definition);
   // Calls the root function with an empty entry, then runs entries from the
   // back until none is left.
   void RunEntries(DefinitionFunction root, DataDefinitionPtr *destination);

private:
   std::deque<DefinitionEntry> mEntries;
   std::map<DefinitionFunction, DataDefinitionPtr> mStructs;
};

// Builds the definition of one native type into the destination. Building has
// no failure of its own; the list is there for the callers' uniform shape and
// is left untouched.
void BuildNativeTypeDefinition(DefinitionFunction function, DataDefinitionPtr *destination,
                               MessageList &messages);

// The first step of a structure's definition function: a finished type is
// stored into the destination, a type being built gets a reference (resolved
// at the end); both return false. A type not met yet is marked as being built
// and true is returned: the caller then adds its fields.
bool EnterStructDefinition(DefinitionBuilder &builder, const std::string &name,
                           DefinitionFunction function, DataDefinitionPtr *destination);

template <class T> struct NativeDefinition;

// Collects one structure's fields.
class StructDefinitionBuilder
{
public:
   explicit StructDefinitionBuilder(DefinitionBuilder &builder);

   // Queues the entry that makes the structure from the collected fields. It
   // lies under every field entry, so it runs when all of them are done.
   void BeginStructDefinition(const std::string &name, DefinitionFunction function,
                              DataDefinitionPtr *destination);
   // The same for an error type: the finished definition is an error definition.
   void BeginErrorDefinition(const std::string &name, DefinitionFunction function,
                             DataDefinitionPtr *destination);
   // The field's slot, inserted empty when the field is not there yet; map
   // nodes never move, so queued entries can hold it.
   DataDefinitionPtr *FieldSlot(const std::string &name) { return &(*mFields)[name]; }
   void AddStringFieldDefinition(const std::string &name);
   // A field of any native type that has a definition.
   template <class T> void AddFieldDefinition(const std::string &name)
   {
      NativeDefinition<T>::Push(FieldSlot(name), *mBuilder);
   }
   // For field kinds queued by helpers of their own.
   DefinitionBuilder &GetBuilder() const { return *mBuilder; }

private:
   void Begin(DefinitionFunction finish, const std::string &name, DefinitionFunction function,
              DataDefinitionPtr *destination);

   std::shared_ptr<DefinitionFieldMap> mFields;
   DefinitionBuilder *mBuilder;
};

// Callbacks of the entries.
void StoreStringDefinition(const DefinitionEntry &entry, DataDefinitionPtr *destination,
                           DefinitionBuilder &builder);
void PushStringDefinition(const DefinitionEntry &entry, DataDefinitionPtr *slot,
                          DefinitionBuilder &builder);
void FinishStructDefinition(const DefinitionEntry &entry, DataDefinitionPtr *destination,
                            DefinitionBuilder &builder);
void FinishErrorDefinition(const DefinitionEntry &entry, DataDefinitionPtr *destination,
                           DefinitionBuilder &builder);
void ResolveStructRef(const DefinitionEntry &entry, DataDefinitionPtr *destination,
                      DefinitionBuilder &builder);
void WrapOptionalDefinition(const DefinitionEntry &entry, DataDefinitionPtr *destination,
                            DefinitionBuilder &builder);
void WrapListDefinition(const DefinitionEntry &entry, DataDefinitionPtr *destination,
                        DefinitionBuilder &builder);
void FinishMapEntryListDefinition(const DefinitionEntry &entry, DataDefinitionPtr *destination,
                                  DefinitionBuilder &builder);

// Queues the wrap of the element into an optional (or a list): the element's
// temporary slot is owned by the entry's state, and the element's own entries,
// queued after this one, run first.
void PushElementWrap(DefinitionFunction wrap, DataDefinitionPtr *destination,
                     DefinitionBuilder &builder, DataDefinitionPtr **elementSlot);

// Definitions per native type; a native structure uses its definition function.
template <class T> struct NativeDefinition {
   static void Push(DataDefinitionPtr *slot, DefinitionBuilder &builder)
   {
      builder.PushBack(DefinitionEntry{nullptr, &T::BuildTypeDefinition, slot});
   }
};

template <DataDefinitionPtr (*create)()> struct ScalarDefinition {
   static void Store(const DefinitionEntry &, DataDefinitionPtr *destination, DefinitionBuilder &)
   {
      *destination = create();
   }
   static void Push(DataDefinitionPtr *slot, DefinitionBuilder &builder)
   {
      builder.PushBack(DefinitionEntry{nullptr, &Store, slot});
   }
};
template <> struct NativeDefinition<long long> : ScalarDefinition<&IntegerDefinition::Create> {
};
template <> struct NativeDefinition<double> : ScalarDefinition<&DoubleDefinition::Create> {
};
template <> struct NativeDefinition<bool> : ScalarDefinition<&BooleanDefinition::Create> {
};
template <> struct NativeDefinition<std::string> {
   static void Push(DataDefinitionPtr *slot, DefinitionBuilder &builder)
   {
      PushStringDefinition(DefinitionEntry{}, slot, builder);
   }
};

template <class T, DefinitionFunction wrap> struct WrappedDefinition {
   static void Push(DataDefinitionPtr *slot, DefinitionBuilder &builder)
   {
      DataDefinitionPtr *element = nullptr;
      PushElementWrap(wrap, slot, builder, &element);
      NativeDefinition<T>::Push(element, builder);
   }
};
template <class T>
struct NativeDefinition<boost::optional<T>> : WrappedDefinition<T, &WrapOptionalDefinition> {
};
template <class T>
struct NativeDefinition<std::optional<T>> : WrappedDefinition<T, &WrapOptionalDefinition> {
};
// Sequences and sets are lists to the validators.
template <class T>
struct NativeDefinition<std::vector<T>> : WrappedDefinition<T, &WrapListDefinition> {
};
template <class T>
struct NativeDefinition<std::list<T>> : WrappedDefinition<T, &WrapListDefinition> {
};
template <class T>
struct NativeDefinition<std::set<T>> : WrappedDefinition<T, &WrapListDefinition> {
};

// A map is a list of "map-entry" structures with "key" and "value"; there is
// no map kind of definition.
void PushMapEntryList(DataDefinitionPtr *slot, DefinitionBuilder &builder,
                      DataDefinitionPtr **valueSlot);
template <class V> struct NativeDefinition<std::map<std::string, V>> {
   static void Push(DataDefinitionPtr *slot, DefinitionBuilder &builder)
   {
      DataDefinitionPtr *value = nullptr;
      PushMapEntryList(slot, builder, &value);
      NativeDefinition<V>::Push(value, builder);
   }
};

} // namespace Data
} // namespace Cadu
