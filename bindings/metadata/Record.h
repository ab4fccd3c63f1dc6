// Generated records written as one field list. A type T derives from
// Record<T>, names itself with GetCanonicalName and lists its fields once, in
// declaration order:
//    template <class Visit> static void Fields(Visit &&visit)
//    {
//       visit("scheme", &T::scheme);
//       visit(UnionCase<SessionManagerCases>{"session_manager"}, &T::session_manager);
//    }
// Record<T> derives from that list the definition (GetDefinition,
// DefineFields), both converters (ToValue, WriteFields, FromValue, ReadFields)
// and a deep equality, so the field list cannot drift between them. A field's
// kind follows from its member's native type; union cases and restricted
// strings are marked by the name's type.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <boost/optional.hpp>

#include "core/OperationInput.h"
#include "metadata/Conversions.h"
#include "metadata/InputValidation.h"
#include "metadata/StructDefinitions.h"

namespace Cadu
{
namespace Data
{

// Nested records as the bindings hold them: shared, required, in list order
// or by byte-wise key order.
template <class T> using RecordList = std::vector<std::shared_ptr<const T>>;
template <class T> using RecordMap = std::map<std::string, std::shared_ptr<const T>>;

// A field governed by the union-case set: its member is a boost::optional or
// an OptionalPtr, set exactly when the set's discriminator asks for it.
template <class Set> struct UnionCase {
   const char *name;
};
// A string field limited to the names of the set.
template <class Set> struct IsOneOf {
   const char *name;
};

inline const char *FieldName(const char *name)
{
   return name;
}
template <class Set> const char *FieldName(UnionCase<Set> field)
{
   return field.name;
}
template <class Set> const char *FieldName(IsOneOf<Set> field)
{
   return field.name;
}

// The definition of a union case wraps the element, not the optional member.
template <class Member> struct UnionCaseElement;
template <class X> struct UnionCaseElement<boost::optional<X>> {
   using type = X;
};
template <class X> struct UnionCaseElement<OptionalPtr<const X>> {
   using type = std::shared_ptr<const X>;
};

template <class X> struct IsBoostOptional : std::false_type {
};
template <class X> struct IsBoostOptional<boost::optional<X>> : std::true_type {
};
template <class X> struct IsOptionalPtr : std::false_type {
};
template <class X> struct IsOptionalPtr<OptionalPtr<X>> : std::true_type {
};
template <class X> struct IsSharedPtr : std::false_type {
};
template <class X> struct IsSharedPtr<std::shared_ptr<X>> : std::true_type {
};

template <class T> struct FieldDefiner {
   StructDefinitionBuilder &fields;

   template <class Member> void operator()(const char *name, Member T::*) const
   {
      if constexpr (std::is_same_v<Member, std::string>) {
         fields.AddStringFieldDefinition(name);
      } else {
         fields.AddFieldDefinition<Member>(name);
      }
   }
   template <class Set, class Member> void operator()(UnionCase<Set> field, Member T::*) const
   {
      AddUnionCaseFieldDefinition<Set, typename UnionCaseElement<Member>::type>(fields, field.name);
   }
   template <class Set, class Member> void operator()(IsOneOf<Set> field, Member T::*) const
   {
      AddIsOneOfFieldDefinition<Set>(fields, field.name);
   }
};

template <class T> struct FieldWriter {
   StructWriter &writer;
   const T &record;

   template <class Name, class Member> void operator()(Name field, Member T::*member) const
   {
      const Member *source = &(record.*member);
      if constexpr (std::is_same_v<Member, std::string>) {
         writer.SetStringField(FieldName(field), source);
      } else if constexpr (std::is_same_v<Member, boost::optional<std::string>>) {
         writer.SetOptionalStringField(FieldName(field), source);
      } else {
         writer.SetField(FieldName(field), source);
      }
   }
};

template <class T> struct FieldReader {
   StructReader &reader;
   T &record;

   template <class Name, class Member> void operator()(Name field, Member T::*member) const
   {
      Member *target = &(record.*member);
      if constexpr (std::is_same_v<Member, std::string>) {
         reader.ReadStringField(FieldName(field), target);
      } else if constexpr (std::is_same_v<Member, boost::optional<std::string>>) {
         reader.ReadOptionalStringField(FieldName(field), target);
      } else if constexpr (IsBoostOptional<Member>::value || IsOptionalPtr<Member>::value) {
         reader.ReadOptionalField(FieldName(field), target);
      } else if constexpr (IsSharedPtr<Member>::value) {
         reader.ReadStructField(FieldName(field), target);
      } else {
         reader.ReadField(FieldName(field), target);
      }
   }
};

template <class T> struct FieldNameCollector {
   std::vector<std::string_view> &names;

   template <class Name, class Member> void operator()(Name field, Member T::*) const
   {
      names.emplace_back(FieldName(field));
   }
};

// Equal natives: records field by field, records held by pointers by what
// they point at, containers element by element.
template <class X> bool SameNative(const X &a, const X &b);
template <class X> bool SameNative(const std::shared_ptr<X> &a, const std::shared_ptr<X> &b);
template <class X> bool SameNative(const OptionalPtr<X> &a, const OptionalPtr<X> &b);
template <class X> bool SameNative(const boost::optional<X> &a, const boost::optional<X> &b);
template <class X> bool SameNative(const std::vector<X> &a, const std::vector<X> &b);
template <class X>
bool SameNative(const std::map<std::string, X> &a, const std::map<std::string, X> &b);

template <class X> bool SameNative(const X &a, const X &b)
{
   return a == b;
}
template <class X> bool SameNative(const std::shared_ptr<X> &a, const std::shared_ptr<X> &b)
{
   return a == b || (a && b && SameNative(*a, *b));
}
template <class X> bool SameNative(const OptionalPtr<X> &a, const OptionalPtr<X> &b)
{
   return SameNative(static_cast<const std::shared_ptr<X> &>(a),
                     static_cast<const std::shared_ptr<X> &>(b));
}
template <class X> bool SameNative(const boost::optional<X> &a, const boost::optional<X> &b)
{
   return a.has_value() == b.has_value() && (!a || SameNative(*a, *b));
}
template <class X> bool SameNative(const std::vector<X> &a, const std::vector<X> &b)
{
   return a.size() == b.size() &&
          std::equal(a.begin(), a.end(), b.begin(),
                     [](const X &left, const X &right) { return SameNative(left, right); });
}
template <class X>
bool SameNative(const std::map<std::string, X> &a, const std::map<std::string, X> &b)
{
   return a.size() == b.size() &&
          std::equal(a.begin(), a.end(), b.begin(), [](const auto &left, const auto &right) {
             return left.first == right.first && SameNative(left.second, right.second);
          });
}

template <class T> struct FieldComparer {
   const T &a;
   const T &b;
   bool &same;

   template <class Name, class Member> void operator()(Name, Member T::*member) const
   {
      same = same && SameNative(a.*member, b.*member);
   }
};

template <class T> struct Record : BaseNative {
   static void GetDefinition(const DefinitionEntry &, DataDefinitionPtr *destination,
                             DefinitionBuilder &builder)
   {
      DefineStructure<T>(destination, builder);
   }
   static void DefineFields(StructDefinitionBuilder &fields) { T::Fields(FieldDefiner<T>{fields}); }

   static void ToValue(const T *source, DataValuePtr *destination, NativeToValueAdapter &adapter,
                       MessageList &)
   {
      WriteStructure(source, destination, adapter);
   }
   static void WriteFields(StructWriter &writer, const T &record)
   {
      T::Fields(FieldWriter<T>{writer, record});
      NativeToValueAdapter::StructWriter::WriteUnknownFields(record, writer);
   }

   static void FromValue(const DataValuePtr &value, T *target, ValueToNativeAdapter &adapter,
                         MessageList &messages)
   {
      ReadStructure(value, target, adapter, messages);
   }
   static void ReadFields(StructReader &reader, T &record)
   {
      T::Fields(FieldReader<T>{reader, record});
      const std::vector<std::string_view> &names = SortedFieldNames();
      CollectUnknownFieldsSorted(names.data(), names.size(), reader.GetValue(), record);
   }

   // The declared fields only: fields kept from a read take no part.
   friend bool operator==(const T &a, const T &b)
   {
      bool same = true;
      T::Fields(FieldComparer<T>{a, b, same});
      return same;
   }
   friend bool operator!=(const T &a, const T &b) { return !(a == b); }

private:
   static const std::vector<std::string_view> &SortedFieldNames()
   {
      static const std::vector<std::string_view> names = [] {
         std::vector<std::string_view> collected;
         T::Fields(FieldNameCollector<T>{collected});
         std::sort(collected.begin(), collected.end());
         return collected;
      }();
      return names;
   }
};

// The input record of an operation with parameters: a structure named
// "operation-input" whose Validate refuses undeclared fields. T's classText
// is its qualified class name; the operation's text follows from it.
template <class T> struct InputRecord : Record<T> {
   static std::string GetCanonicalName() { return OperationInput::GetCanonicalName(); }
   static bool Validate(const T &record, int mode, MessageList &messages)
   {
      return ValidateInput(record, mode, T::classText, InputOperationText(T::classText), messages);
   }
};

} // namespace Data
} // namespace Cadu
