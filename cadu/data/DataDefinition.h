// Data definitions: the immutable, shared description of the shape an API value
// must have (operation inputs, outputs, errors and everything nested in them).
// Definitions are made only by the Create functions, owned by shared pointers to
// const and never changed once published, except for the one-time resolution of
// a structure reference while the definition tree is still being built.
#pragma once

#include "data/DataType.h"
#include "data/DataValue.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace Cadu
{
namespace Data
{

class DefinitionVisitor;
class DataDefinition;

using DataDefinitionPtr = std::shared_ptr<const DataDefinition>;
// Field name -> definition, ordered byte-wise; a field whose definition has kind
// OPTIONAL may be absent from a value, every other field must be present.
using DefinitionFieldMap = std::map<std::string, DataDefinitionPtr>;

class DataDefinition
{
public:
   DataType GetType() const { return mType; }

   // Calls the visitor's operation for the definition's own class, which is not
   // always the one of its kind (IsOneOf is STRING, a union case is OPTIONAL).
   virtual void Accept(DefinitionVisitor &visitor) const = 0;
   // Text form for messages and logs; never parsed.
   virtual std::string ToString() const = 0;
   virtual std::shared_ptr<const DataDefinition> GetShared() const = 0;
   virtual std::shared_ptr<DataDefinition> GetShared() = 0;
   virtual ~DataDefinition() = default;

   DataDefinition(const DataDefinition &) = delete;
   DataDefinition &operator=(const DataDefinition &) = delete;

protected:
   explicit DataDefinition(DataType type) : mType(type) {}

private:
   const DataType mType;
};

// Every concrete class below derives from DataDefinition and from
// enable_shared_from_this of itself, so a definition always knows its owner.
#define CADU_DATA_DEFINITION_COMMON(Class)                                                         \
public:                                                                                            \
   void Accept(DefinitionVisitor &visitor) const override;                                         \
   std::string ToString() const override;                                                          \
   std::shared_ptr<const DataDefinition> GetShared() const override                                \
   {                                                                                               \
      return shared_from_this();                                                                   \
   }                                                                                               \
   std::shared_ptr<DataDefinition> GetShared() override                                            \
   {                                                                                               \
      return shared_from_this();                                                                   \
   }

class VoidDefinition : public DataDefinition, public std::enable_shared_from_this<VoidDefinition>
{
   CADU_DATA_DEFINITION_COMMON(VoidDefinition)
   static DataDefinitionPtr Create();

private:
   VoidDefinition() : DataDefinition(DataType::VOID) {}
};

class IntegerDefinition : public DataDefinition,
                          public std::enable_shared_from_this<IntegerDefinition>
{
   CADU_DATA_DEFINITION_COMMON(IntegerDefinition)
   static DataDefinitionPtr Create();

private:
   IntegerDefinition() : DataDefinition(DataType::LONG) {}
};

class DoubleDefinition : public DataDefinition,
                         public std::enable_shared_from_this<DoubleDefinition>
{
   CADU_DATA_DEFINITION_COMMON(DoubleDefinition)
   static DataDefinitionPtr Create();

private:
   DoubleDefinition() : DataDefinition(DataType::DOUBLE) {}
};

class BooleanDefinition : public DataDefinition,
                          public std::enable_shared_from_this<BooleanDefinition>
{
   CADU_DATA_DEFINITION_COMMON(BooleanDefinition)
   static DataDefinitionPtr Create();

private:
   BooleanDefinition() : DataDefinition(DataType::BOOLEAN) {}
};

class StringDefinition : public DataDefinition,
                         public std::enable_shared_from_this<StringDefinition>
{
   CADU_DATA_DEFINITION_COMMON(StringDefinition)
   static DataDefinitionPtr Create();

private:
   StringDefinition() : DataDefinition(DataType::STRING) {}
};

class OptionalDefinition : public DataDefinition,
                           public std::enable_shared_from_this<OptionalDefinition>
{
   CADU_DATA_DEFINITION_COMMON(OptionalDefinition)
   static DataDefinitionPtr Create(DataDefinitionPtr element);
   const DataDefinitionPtr &GetElement() const { return mElement; }

private:
   explicit OptionalDefinition(DataDefinitionPtr element)
       : DataDefinition(DataType::OPTIONAL), mElement(std::move(element))
   {
   }
   const DataDefinitionPtr mElement;
};

class ListDefinition : public DataDefinition, public std::enable_shared_from_this<ListDefinition>
{
   CADU_DATA_DEFINITION_COMMON(ListDefinition)
   static DataDefinitionPtr Create(DataDefinitionPtr element);
   const DataDefinitionPtr &GetElement() const { return mElement; }

private:
   explicit ListDefinition(DataDefinitionPtr element)
       : DataDefinition(DataType::LIST), mElement(std::move(element))
   {
   }
   const DataDefinitionPtr mElement;
};

class StructDefinition : public DataDefinition,
                         public std::enable_shared_from_this<StructDefinition>
{
   CADU_DATA_DEFINITION_COMMON(StructDefinition)
   static DataDefinitionPtr Create(const std::string &name, const DefinitionFieldMap &fields);
   // Create always sets both; they stay optional because an unset name prints "<noname>".
   const std::optional<std::string> &GetName() const { return mName; }
   const std::optional<DefinitionFieldMap> &GetFields() const { return mFields; }

private:
   StructDefinition(const std::string &name, const DefinitionFieldMap &fields)
       : DataDefinition(DataType::STRUCTURE), mName(name), mFields(fields)
   {
   }
   const std::optional<std::string> mName;
   const std::optional<DefinitionFieldMap> mFields;
};

class ErrorDefinition : public DataDefinition, public std::enable_shared_from_this<ErrorDefinition>
{
   CADU_DATA_DEFINITION_COMMON(ErrorDefinition)
   static DataDefinitionPtr Create(const std::string &name, const DefinitionFieldMap &fields);
   const std::optional<std::string> &GetName() const { return mName; }
   const std::optional<DefinitionFieldMap> &GetFields() const { return mFields; }

private:
   ErrorDefinition(const std::string &name, const DefinitionFieldMap &fields)
       : DataDefinition(DataType::ERROR), mName(name), mFields(fields)
   {
   }
   const std::optional<std::string> mName;
   const std::optional<DefinitionFieldMap> mFields;
};

// Stands where a structure refers to itself or to a structure still being built.
// The target is held weakly so that a self-referring tree is not a reference
// cycle; it resolves only while something else owns the structure.
class StructRefDefinition : public DataDefinition,
                            public std::enable_shared_from_this<StructRefDefinition>
{
   CADU_DATA_DEFINITION_COMMON(StructRefDefinition)
   // Returned non-const because the definition builder resolves it once, after
   // the referenced structure is finished and before the tree is handed out.
   static std::shared_ptr<StructRefDefinition> Create(const std::string &name);
   const std::optional<std::string> &GetName() const { return mName; }
   std::shared_ptr<const StructDefinition> GetResolved() const { return mResolved.lock(); }
   void SetResolved(const std::shared_ptr<const StructDefinition> &target) { mResolved = target; }

private:
   explicit StructRefDefinition(const std::string &name)
       : DataDefinition(DataType::STRUCTURE_REF), mName(name)
   {
   }
   std::weak_ptr<const StructDefinition> mResolved;
   const std::optional<std::string> mName;
};

// Accepts any structure value; declared fields, if any, must be present unless
// OPTIONAL and are validated leniently. Create declares none.
class DynamicStructureDefinition : public DataDefinition,
                                   public std::enable_shared_from_this<DynamicStructureDefinition>
{
   CADU_DATA_DEFINITION_COMMON(DynamicStructureDefinition)
   static DataDefinitionPtr Create();
   const std::optional<DefinitionFieldMap> &GetDeclaredFields() const { return mDeclaredFields; }

private:
   DynamicStructureDefinition()
       : DataDefinition(DataType::DYNAMIC_STRUCTURE), mDeclaredFields(DefinitionFieldMap())
   {
   }
   const std::optional<DefinitionFieldMap> mDeclaredFields;
};

// A string restricted to a set of values, e.g. the names of an enumeration.
class IsOneOfDefinition : public DataDefinition,
                          public std::enable_shared_from_this<IsOneOfDefinition>
{
   CADU_DATA_DEFINITION_COMMON(IsOneOfDefinition)
   using Predicate = std::function<bool(const std::string &)>;
   static DataDefinitionPtr Create(const Predicate &isAllowed);
   // An empty predicate throws std::bad_function_call.
   bool IsAllowed(const std::string &value) const { return mIsAllowed(value); }

private:
   explicit IsOneOfDefinition(const Predicate &isAllowed)
       : DataDefinition(DataType::STRING), mIsAllowed(isAllowed)
   {
   }
   const Predicate mIsAllowed;
};

// An optional field whose presence depends on the value of a sibling tag field.
class UnionCaseDefinition : public DataDefinition,
                            public std::enable_shared_from_this<UnionCaseDefinition>
{
   CADU_DATA_DEFINITION_COMMON(UnionCaseDefinition)
   // Case state for a tag value: 0 the field must not be set, 1 it must be set,
   // anything else it may be either.
   using CasePredicate = std::function<int(const std::string &)>;
   static DataDefinitionPtr Create(DataDefinitionPtr element, const std::string &tagFieldName,
                                   const CasePredicate &caseState);
   const DataDefinitionPtr &GetElement() const { return mElement; }
   const std::string &GetTagFieldName() const { return mTagFieldName; }
   // An empty predicate throws std::bad_function_call.
   int GetCaseState(const std::string &tag) const { return mCaseState(tag); }

private:
   UnionCaseDefinition(DataDefinitionPtr element, const std::string &tagFieldName,
                       const CasePredicate &caseState)
       : DataDefinition(DataType::OPTIONAL), mElement(std::move(element)),
         mTagFieldName(tagFieldName), mCaseState(caseState)
   {
   }
   const DataDefinitionPtr mElement;
   const std::string mTagFieldName;
   const CasePredicate mCaseState;
};

#undef CADU_DATA_DEFINITION_COMMON

// The kind's name as a new string value: the converter of the "type" field of a
// data_definition structure. Callers pass the definition's own kind, so an
// IsOneOf reports "STRING", a union case "OPTIONAL".
std::shared_ptr<StringValue> DataTypeToValue(DataType type);
using DataTypeToValueConverter = std::shared_ptr<StringValue> (*)(DataType type);
DataTypeToValueConverter GetDataTypeToValueConverter();

} // namespace Data
} // namespace Cadu
