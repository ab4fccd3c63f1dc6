// Enumerations as the bindings carry them: a value index plus the text of a
// name outside the table, so a name the provider does not know survives a read
// and a write unchanged. A table is a class with the value enum (last value
// _UNKNOWN) and `names`: the value names in order, "_UNKNOWN", then nullptr.
// The same tables back the is-one-of and union-case predicates.
#pragma once

#include <cstring>
#include <string>

#include <boost/optional.hpp>

#include "data/DataDefinition.h"
#include "data/NativeToValueAdapter.h"
#include "data/NativeTypeDefinition.h"
#include "data/ValueToNativeAdapter.h"

namespace Cadu
{

// The position of the name in the table, the "_UNKNOWN" entry included; the
// end marker's position when no entry is equal.
int FindEnumName(const char *const *names, const std::string &name);

template <class Table> struct Enumeration : Table {
   using Value = typename Table::Value;

   Enumeration() = default;
   Enumeration(Value value) : value(value) {}

   // An unknown name is held, not rejected; "_UNKNOWN" itself holds no text.
   static Enumeration FromString(const std::string &name)
   {
      Enumeration record;
      int position = FindEnumName(Table::names, name);
      if (position < static_cast<int>(Table::_UNKNOWN)) {
         record.value = static_cast<Value>(position);
      } else if (Table::names[position] == nullptr) {
         record.text = name;
      }
      return record;
   }
   static std::string ToString(const Enumeration &record)
   {
      if (record.value != Table::_UNKNOWN) {
         return Table::names[record.value];
      }
      return record.text.empty() ? std::string("_UNKNOWN") : record.text;
   }
   static void ToValue(const Enumeration *source, Data::DataValuePtr *destination,
                       Data::NativeToValueAdapter &, Data::MessageList &)
   {
      *destination = Data::StringValue::Create(ToString(*source));
   }
   // Only a string value is an enumeration name; any other kind stops the
   // whole conversion with the string conversion's message.
   static void FromValue(const Data::DataValuePtr &value, Enumeration *target,
                         Data::ValueToNativeAdapter &adapter, Data::MessageList &messages)
   {
      Data::ValueToNativeAdapter::ConvertEnumeration(value, target, adapter, messages);
   }

   // A value-or-absent member, read as every optional is (an empty string or
   // an unset optional leaves it absent).
   static void OptionalFromValue(const Data::DataValuePtr &value,
                                 boost::optional<Enumeration> *target,
                                 Data::ValueToNativeAdapter &adapter, Data::MessageList &messages)
   {
      Data::ValueToNativeAdapter::ConvertOptional<
          Data::ValueToNativeAdapter::OptionalVisitor<Enumeration, boost::optional<Enumeration>>>(
          value, target, adapter, messages);
   }

   // In a definition an enumeration is a plain string: its names are not checked.
   static Data::DefinitionFunction DefinitionFn() { return &Data::StoreStringDefinition; }
   static Data::NativeToValueAdapter::ConverterOf<Enumeration> ToValueFn() { return &ToValue; }
   static Data::FromValueFn<Enumeration> FromValueFn() { return &FromValue; }

   bool operator==(const Enumeration &other) const
   {
      return value == other.value && text == other.text;
   }

   Value value = Table::_UNKNOWN;
   std::string text; // the name read, only for _UNKNOWN
};

// True when the string names a value of the set.
template <class Set> struct IsAnyEnumValue {
   bool operator()(const std::string &text) const
   {
      return FindEnumName(Set::names, text) < static_cast<int>(Set::_UNKNOWN);
   }
};

namespace Data
{

// A union-case set: `names` are the discriminator values that require the
// governed field, `discriminator` a one-name table with the sibling field.
template <class Set> struct UnionCaseAnyEnumValue {
   bool operator()(const std::string &discriminator) const
   {
      return IsAnyEnumValue<Set>()(discriminator);
   }
};

// Definition entry: the element in the entry's holder becomes a union case
// governed by the set's discriminator field.
template <class Set>
void MakeUnionCaseDefinition(const DefinitionEntry &entry, DataDefinitionPtr *destination,
                             DefinitionBuilder &)
{
   // The validator asks for a case state: 1 the field must be set, 0 unset.
   *destination = UnionCaseDefinition::Create(
       *entry.state->element, Set::discriminator[0],
       [](const std::string &tag) { return UnionCaseAnyEnumValue<Set>()(tag) ? 1 : 0; });
}

// Definition entry: a string limited to the names of the set.
template <class Set>
void MakeIsOneOfDefinition(const DefinitionEntry &, DataDefinitionPtr *destination,
                           DefinitionBuilder &)
{
   *destination = IsOneOfDefinition::Create(IsAnyEnumValue<Set>());
}

// In a definition an enumeration is a plain string: its names are not checked.
template <class Table> struct NativeDefinition<Enumeration<Table>> {
   static void Push(DataDefinitionPtr *slot, DefinitionBuilder &builder)
   {
      PushStringDefinition(DefinitionEntry{}, slot, builder);
   }
};

} // namespace Data
} // namespace Cadu
