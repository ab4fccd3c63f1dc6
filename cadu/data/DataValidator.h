// Validators: decide whether a data value conforms to a data definition.
// Operation inputs are checked in StrictMatch (undeclared fields are refused),
// outputs and errors in LooseMatch; DynamicMatch, with the rules of LooseMatch,
// is the mode inside the declared fields of dynamic structures. Bad data never
// throws: each problem is a message appended to the caller's list, and a
// validation succeeds when the list did not grow. The walk queues its steps on
// a work deque, so the machine stack does not grow with the value's depth.
#pragma once

#include "core/Message.h"
#include "data/DataDefinition.h"
#include "data/DataType.h"
#include "data/DataValue.h"
#include "data/DefinitionVisitor.h"
#include "data/Deque.h"

#include <list>
#include <map>
#include <memory>
#include <string>

namespace Cadu
{
namespace Data
{

struct StrictMatch {
};
struct LooseMatch {
};
struct DynamicMatch {
};
// The only validator mode of the system.
struct ValidatorModePermissive {
};

// Whether a value of kind `value` may stand where a definition of kind
// `definition` is expected.
bool IsCompatibleType(DataType definition, DataType value);

namespace DataValidatorHelper
{

using MessageList = std::list<Cadu::BaseMessage>;
using ValueFieldMap = std::map<std::string, std::shared_ptr<const DataValue>>;

// The value being checked and where it stands.
struct ValueContext {
   std::shared_ptr<const DataValue> value;
   // Field map of the structure or error value holding `value` as a field, or null.
   const ValueFieldMap *containingFields = nullptr;
   std::string fieldName;
   // Name of the structure definition whose field walk produced this context,
   // "_dynS" / "_dynE" inside dynamic structures and any-errors, else empty.
   std::string structureName;
};

struct WorkState;
using WorkFunction = void (*)(const DataDefinitionPtr &definition, const ValueContext &context,
                              WorkState &state);
using WorkEntry = BasicAdaptEntry<DataDefinitionPtr, WorkFunction, ValueContext>;

// Everything one validation shares: its deque and the caller's messages.
struct WorkState {
   Deque<WorkEntry> deque;
   MessageList *messages;
};

// With no definition the result is true exactly when there is no value; with a
// definition and no value it is false and no message is added.
template <class Match>
bool Validate(const DataDefinitionPtr &definition, const std::shared_ptr<const DataValue> &value,
              MessageList &messages);
template <>
bool Validate<StrictMatch>(const DataDefinitionPtr &definition,
                           const std::shared_ptr<const DataValue> &value, MessageList &messages);
template <>
bool Validate<LooseMatch>(const DataDefinitionPtr &definition,
                          const std::shared_ptr<const DataValue> &value, MessageList &messages);

// One visit of one value against one definition; lives on the stack for that visit.
template <class Match, class Mode> class DefinitionToEntriesVisitor : public DefinitionVisitor
{
public:
   DefinitionToEntriesVisitor(ValueContext context, WorkState &state)
       : mContext(std::move(context)), mState(&state)
   {
   }

   void Visit(const std::shared_ptr<const VoidDefinition> &definition) override;
   void VisitOpaque(const std::shared_ptr<const DataDefinition> &definition) override;
   void Visit(const std::shared_ptr<const DynamicStructureDefinition> &definition) override;
   void VisitAnyError(const std::shared_ptr<const DataDefinition> &definition) override;
   void Visit(const std::shared_ptr<const IntegerDefinition> &definition) override;
   void Visit(const std::shared_ptr<const DoubleDefinition> &definition) override;
   void Visit(const std::shared_ptr<const BooleanDefinition> &definition) override;
   void VisitBinary(const std::shared_ptr<const DataDefinition> &definition) override;
   void Visit(const std::shared_ptr<const StringDefinition> &definition) override;
   void VisitSecret(const std::shared_ptr<const DataDefinition> &definition) override;
   void Visit(const std::shared_ptr<const ErrorDefinition> &definition) override;
   void Visit(const std::shared_ptr<const OptionalDefinition> &definition) override;
   void Visit(const std::shared_ptr<const ListDefinition> &definition) override;
   void Visit(const std::shared_ptr<const StructDefinition> &definition) override;
   void Visit(const std::shared_ptr<const StructRefDefinition> &definition) override;
   void Visit(const std::shared_ptr<const IsOneOfDefinition> &definition) override;
   void Visit(const std::shared_ptr<const UnionCaseDefinition> &definition) override;

private:
   ValueContext mContext;
   WorkState *mState;
};

// Nested visit in mode `Match`: the definition accepts a fresh visitor.
template <class Match>
void VisitEntry(const DataDefinitionPtr &definition, ValueContext context, WorkState &state);

// Kind check of the context's value against the definition's kind; on mismatch
// adds "cadu.data.type.mismatch" with both text forms, empties the deque and
// returns false.
bool CheckType(const DataDefinition &definition, const ValueContext &context, WorkState &state);
// The same against a fixed kind, with the kind names as arguments.
bool CheckTypeByName(DataType expected, const ValueContext &context, WorkState &state);

// Walks `fields` from the greatest name to the smallest, visiting each present
// field in mode `Match`; stops at the first missing required field.
template <class Match>
void CheckFields(const DefinitionFieldMap &fields, const DataDefinition &definition,
                 const std::shared_ptr<const DataValue> &value, const ValueFieldMap &valueFields,
                 const std::string &structureName, WorkState &state);
// Reports at most one undeclared field, only when the value has more fields
// than declared; undeclared unset optionals are tolerated.
void CheckExtraFields(const DefinitionFieldMap &fields, const DataDefinition &definition,
                      const std::shared_ptr<const DataValue> &value,
                      const ValueFieldMap &valueFields, WorkState &state);
// Presence rule of a union-case field against its sibling tag field.
void CheckUnionCase(const UnionCaseDefinition &definition, const ValueContext &context, bool isSet,
                    WorkState &state);

} // namespace DataValidatorHelper
} // namespace Data
} // namespace Cadu
