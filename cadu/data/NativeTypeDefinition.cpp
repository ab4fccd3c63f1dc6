// The definition builder: the run loop, the per-type slots and the callbacks of
// its work entries.
#include "data/NativeTypeDefinition.h"

namespace Cadu
{
namespace Data
{

// Returns nullopt when the type has not been met in this run, an engaged but empty pointer while
// it is being built, and the definition once it is finished. EnterStructDefinition and
// ResolveStructRef rely on telling these three cases apart.
std::optional<DataDefinitionPtr>
Deque<DefinitionEntry>::FindStructSlot(DefinitionFunction function) const
{
   auto found = mStructs.find(function);
   if (found == mStructs.end()) {
      return std::nullopt;
   }
   return found->second;
}

// This always overwrites. It is called with nullptr to mark a type as being built, and with the
// finished definition by the Finish callbacks.
void Deque<DefinitionEntry>::GetOrCreateStructSlot(DefinitionFunction function,
                                                   DataDefinitionPtr definition)
{
   mStructs[function] = std::move(definition);
}

// The root runs first with an empty entry and queues its own work. Each popped entry may queue
// more. Resolutions pushed to the front pop only after everything pushed at the back.
void Deque<DefinitionEntry>::RunEntries(DefinitionFunction root, DataDefinitionPtr *destination)
{
   root(DefinitionEntry{}, destination, *this);
   while (!Empty()) {
      DefinitionEntry entry = PopBack();
      entry.callback(entry, entry.destination, *this);
   }
}

void BuildNativeTypeDefinition(DefinitionFunction function, DataDefinitionPtr *destination,
                               MessageList &)
{
   // Each call gets a fresh builder, so struct slots are never shared between two builds and a
   // type is built anew each time.
   DefinitionBuilder builder;
   builder.RunEntries(function, destination);
}

bool EnterStructDefinition(DefinitionBuilder &builder, const std::string &name,
                           DefinitionFunction function, DataDefinitionPtr *destination)
{
   std::optional<DataDefinitionPtr> slot = builder.FindStructSlot(function);
   // The type has not been met yet, so it is marked as being built with an empty slot. A nested
   // use of the same function then takes the self-reference branch below.
   if (!slot) {
      builder.GetOrCreateStructSlot(function, nullptr);
      return true;
   }
   // The type was already finished in this run, so the one definition is shared.
   if (*slot) {
      *destination = *slot;
      return false;
   }
   // The type contains itself: its definition does not exist yet, so stand a
   // reference in for it and point the reference at it once it is finished.
   auto state = std::make_shared<DefinitionEntryState>();
   state->name = name;
   state->function = function;
   state->reference = StructRefDefinition::Create(name);
   *destination = state->reference;
   // Pushed at the front, so it runs after every entry at the back, including the
   // FinishStructDefinition that stores the definition this reference points to.
   builder.PushFront(DefinitionEntry{state, &ResolveStructRef, destination});
   return false;
}

// Each builder owns a new field map, which the finish entry shares through its state.
StructDefinitionBuilder::StructDefinitionBuilder(DefinitionBuilder &builder)
    : mFields(std::make_shared<DefinitionFieldMap>()), mBuilder(&builder)
{
}

void StructDefinitionBuilder::Begin(DefinitionFunction finish, const std::string &name,
                                    DefinitionFunction function, DataDefinitionPtr *destination)
{
   auto state = std::make_shared<DefinitionEntryState>();
   state->name = name;
   // Sharing the map keeps it alive after this builder object is gone.
   state->fields = mFields;
   state->function = function;
   // This must be called before any field is added, so the finish entry lies below the fields. For
   // fields a then b the deque reads [finish, a, b]; b pops, then a, then finish, which builds
   // from filled slots.
   mBuilder->PushBack(DefinitionEntry{state, finish, destination});
}

void StructDefinitionBuilder::BeginStructDefinition(const std::string &name,
                                                    DefinitionFunction function,
                                                    DataDefinitionPtr *destination)
{
   Begin(&FinishStructDefinition, name, function, destination);
}

void StructDefinitionBuilder::BeginErrorDefinition(const std::string &name,
                                                   DefinitionFunction function,
                                                   DataDefinitionPtr *destination)
{
   Begin(&FinishErrorDefinition, name, function, destination);
}

void StructDefinitionBuilder::AddStringFieldDefinition(const std::string &name)
{
   // A string field needs no state, so the entry is empty.
   PushStringDefinition(DefinitionEntry{}, FieldSlot(name), *mBuilder);
}

void StoreStringDefinition(const DefinitionEntry &, DataDefinitionPtr *destination,
                           DefinitionBuilder &)
{
   *destination = StringDefinition::Create();
}

void PushStringDefinition(const DefinitionEntry &entry, DataDefinitionPtr *slot,
                          DefinitionBuilder &builder)
{
   // The string definition is queued rather than stored at once, so it is filled when popped, in
   // the same deque order as other fields.
   builder.PushBack(DefinitionEntry{entry.state, &StoreStringDefinition, slot});
}

void FinishStructDefinition(const DefinitionEntry &entry, DataDefinitionPtr *destination,
                            DefinitionBuilder &builder)
{
   // The collected field map is copied into the definition. Each field entry lay above this one
   // and has already run.
   DataDefinitionPtr definition = StructDefinition::Create(entry.state->name, *entry.state->fields);
   *destination = definition;
   // Recording the finished definition lets later EnterStructDefinition calls reuse it and lets
   // ResolveStructRef find it.
   builder.GetOrCreateStructSlot(entry.state->function, definition);
}

void FinishErrorDefinition(const DefinitionEntry &entry, DataDefinitionPtr *destination,
                           DefinitionBuilder &builder)
{
   DataDefinitionPtr definition = ErrorDefinition::Create(entry.state->name, *entry.state->fields);
   *destination = definition;
   builder.GetOrCreateStructSlot(entry.state->function, definition);
}

void ResolveStructRef(const DefinitionEntry &entry, DataDefinitionPtr *, DefinitionBuilder &builder)
{
   std::optional<DataDefinitionPtr> slot = builder.FindStructSlot(entry.state->function);
   // If the slot is missing or still empty, the reference is left unresolved.
   if (slot && *slot) {
      entry.state->reference->SetResolved(std::dynamic_pointer_cast<const StructDefinition>(*slot));
   }
}

// This runs after the element's entries, which were pushed later and pop first, so the element
// slot in the state is filled.
void WrapOptionalDefinition(const DefinitionEntry &entry, DataDefinitionPtr *destination,
                            DefinitionBuilder &)
{
   *destination = OptionalDefinition::Create(*entry.state->element);
}

void WrapListDefinition(const DefinitionEntry &entry, DataDefinitionPtr *destination,
                        DefinitionBuilder &)
{
   *destination = ListDefinition::Create(*entry.state->element);
}

// The map-entry structure is made from the key and value slots, which the entries pushed after
// this one have already filled.
void FinishMapEntryListDefinition(const DefinitionEntry &entry, DataDefinitionPtr *destination,
                                  DefinitionBuilder &)
{
   *destination =
       ListDefinition::Create(StructDefinition::Create("map-entry", *entry.state->fields));
}

void PushElementWrap(DefinitionFunction wrap, DataDefinitionPtr *destination,
                     DefinitionBuilder &builder, DataDefinitionPtr **elementSlot)
{
   auto state = std::make_shared<DefinitionEntryState>();
   // The element slot lives in the shared state, so the pointer handed back stays valid until this
   // entry runs.
   state->element = std::make_shared<DataDefinitionPtr>();
   *elementSlot = state->element.get();
   builder.PushBack(DefinitionEntry{state, wrap, destination});
}

void PushMapEntryList(DataDefinitionPtr *slot, DefinitionBuilder &builder,
                      DataDefinitionPtr **valueSlot)
{
   auto state = std::make_shared<DefinitionEntryState>();
   state->name = "map-entry";
   state->fields = std::make_shared<DefinitionFieldMap>();
   // Map nodes do not move, so the key and value pointers stay valid while the entries that fill
   // them wait in the deque.
   DataDefinitionPtr *key = &(*state->fields)["key"];
   *valueSlot = &(*state->fields)["value"];
   builder.PushBack(DefinitionEntry{state, &FinishMapEntryListDefinition, slot});
   // The key is pushed after the finish entry, so it is stored before the list is made. The caller
   // then pushes the value's entries, which run first.
   PushStringDefinition(DefinitionEntry{}, key, builder);
}

} // namespace Data
} // namespace Cadu
