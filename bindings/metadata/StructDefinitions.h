// The definition side of every generated structure. A generated type T has
//    static std::string GetCanonicalName();
//    static void GetDefinition(const DefinitionEntry &, DataDefinitionPtr *, DefinitionBuilder &)
//    { Cadu::Data::DefineStructure<T>(destination, builder); }
//    static void DefineFields(Cadu::Data::StructDefinitionBuilder &fields);
// and DefineFields queues one entry per field with AddFieldDefinition<member
// type> (or the union-case and is-one-of adders below). Records are nested by
// std::shared_ptr<const T> (required) or Cadu::OptionalPtr<const T> (absent
// allowed); the address of T::GetDefinition identifies T within one build.
#pragma once

#include <memory>
#include <string>
#include <type_traits>

#include "data/DataDefinition.h"
#include "data/NativeRecord.h"
#include "data/NativeTypeDefinition.h"
#include "metadata/Enumeration.h"
#include "util/DateTime.h"
#include "util/OptionalPtr.h"

namespace Cadu
{

namespace Data
{

using BeginDefinition = void (StructDefinitionBuilder::*)(const std::string &name,
                                                          DefinitionFunction function,
                                                          DataDefinitionPtr *destination);

// The appliance's bindings name the field list AddFieldDefinitions, the
// runtime's DefineFields; the structure body takes either.
template <class T, class = void> struct HasAddFieldDefinitions : std::false_type {
};
template <class T>
struct HasAddFieldDefinitions<T, std::void_t<decltype(&T::AddFieldDefinitions)>>
    : std::true_type {
};

// The body of T::GetDefinition: reuse, reference or build; when built, T's
// fields are queued above the entry that finishes the structure (an error
// definition for the standard errors, with BeginErrorDefinition).
template <class T, BeginDefinition begin = &StructDefinitionBuilder::BeginStructDefinition>
void DefineStructure(DataDefinitionPtr *destination, DefinitionBuilder &builder)
{
   const std::string name = T::GetCanonicalName();
   if (!EnterStructDefinition(builder, name, &T::GetDefinition, destination)) {
      return;
   }
   StructDefinitionBuilder fields(builder);
   (fields.*begin)(name, &T::GetDefinition, destination);
   if constexpr (HasAddFieldDefinitions<T>::value) {
      T::AddFieldDefinitions(fields);
   } else {
      T::DefineFields(fields);
   }
}

// The definition a definition function builds, as a whole.
inline DataDefinitionPtr BuildDefinition(DefinitionFunction function)
{
   DataDefinitionPtr definition;
   MessageList ignored; // building has no failure of its own
   BuildNativeTypeDefinition(function, &definition, ignored);
   return definition;
}

// A definition function for a native type that has none of its own (a map
// or list result of an operation).
template <class T>
void DefineNativeType(const DefinitionEntry &, DataDefinitionPtr *destination,
                      DefinitionBuilder &builder)
{
   NativeDefinition<T>::Push(destination, builder);
}

// Leaf entries of the generated field lists.
void StoreDateTimeDefinition(const DefinitionEntry &, DataDefinitionPtr *destination,
                             DefinitionBuilder &);
void StoreIntegerDefinition(const DefinitionEntry &, DataDefinitionPtr *destination,
                            DefinitionBuilder &);
void StoreDoubleDefinition(const DefinitionEntry &, DataDefinitionPtr *destination,
                           DefinitionBuilder &);
void StoreBooleanDefinition(const DefinitionEntry &, DataDefinitionPtr *destination,
                            DefinitionBuilder &);
void StoreDynamicStructureDefinition(const DefinitionEntry &, DataDefinitionPtr *destination,
                                     DefinitionBuilder &);
void StoreVoidDefinition(const DefinitionEntry &, DataDefinitionPtr *destination,
                         DefinitionBuilder &);
// Root entry of outputs that are lists of identifiers.
void StoreStringListDefinition(const DefinitionEntry &, DataDefinitionPtr *destination,
                               DefinitionBuilder &builder);

template <DefinitionFunction store> struct LeafDefinition {
   static void Push(DataDefinitionPtr *slot, DefinitionBuilder &builder)
   {
      builder.PushBack(DefinitionEntry{nullptr, store, slot});
   }
};
template <> struct NativeDefinition<DateTime> : LeafDefinition<&StoreDateTimeDefinition> {
};
template <>
struct NativeDefinition<DynamicStructure> : LeafDefinition<&StoreDynamicStructureDefinition> {
};
template <class T> struct NativeDefinition<std::shared_ptr<const T>> {
   static void Push(DataDefinitionPtr *slot, DefinitionBuilder &builder)
   {
      builder.PushBack(DefinitionEntry{nullptr, &T::GetDefinition, slot});
   }
};
template <class T>
struct NativeDefinition<OptionalPtr<const T>> : WrappedDefinition<std::shared_ptr<const T>,
                                                                  &WrapOptionalDefinition> {
};

// A union-case field: the element's definition wrapped by the set's case
// predicate, in place of the optional wrapper. Member is the field's native
// type (an optional or a record pointer that may be empty).
template <class Set, class Element>
void AddUnionCaseFieldDefinition(StructDefinitionBuilder &fields, const std::string &name)
{
   DefinitionBuilder &builder = fields.GetBuilder();
   DataDefinitionPtr *element = nullptr;
   PushElementWrap(&MakeUnionCaseDefinition<Set>, fields.FieldSlot(name), builder, &element);
   NativeDefinition<Element>::Push(element, builder);
}

// A string field limited to the names of the set.
template <class Set>
void AddIsOneOfFieldDefinition(StructDefinitionBuilder &fields, const std::string &name)
{
   fields.GetBuilder().PushBack(DefinitionEntry{nullptr, &MakeIsOneOfDefinition<Set>, fields.FieldSlot(name)});
}

} // namespace Data
} // namespace Cadu
