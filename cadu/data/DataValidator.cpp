// Validators: the visit of each definition class, the work items and the checks
// they share. Only the steps named "at once" below nest on the machine stack
// (an optional or union case around a bare value, a reference, a structure
// given to a list, one field or element inside a work item); everything that
// follows the value's depth goes through the deque.
#include "data/DataValidator.h"

#include "core/Message.h"
#include "data/DataValueHelper.h"

#include <type_traits>

namespace Cadu
{
namespace Data
{

bool IsCompatibleType(DataType definition, DataType value)
{
   if (definition == value || definition == OPTIONAL) {
      return true;
   }
   switch (definition) {
   case BINARY:
   case SECRET:
      return value == STRING;
   case ERROR:
   case LIST:
      return value == STRUCTURE;
   default:
      return false;
   }
}

namespace DataValidatorHelper
{

namespace
{

const char dynamicStructureName[] = "_dynS";
const char anyErrorName[] = "_dynE";

std::string TextOf(const std::shared_ptr<const DataValue> &value)
{
   return value ? value->ToString() : std::string("<unset>");
}

// Appends the message and drops every pending step: what they would check
// belongs to a value already known to be bad.
template <typename... Args> void Fail(WorkState &state, const char *id, const Args &...args)
{
   state.messages->push_back(Cadu::MakeMessage(id, args...));
   state.deque.Clear();
}

const OptionalValue *AsOptional(const std::shared_ptr<const DataValue> &value)
{
   return value && value->GetType() == OPTIONAL ? static_cast<const OptionalValue *>(value.get())
                                                : nullptr;
}

bool IsUnsetOptional(const std::shared_ptr<const DataValue> &value)
{
   const OptionalValue *optional = AsOptional(value);
   return optional && !optional->IsSet();
}

// The context of a value checked on its own: no containing fields, no names.
ValueContext Alone(std::shared_ptr<const DataValue> value)
{
   ValueContext context;
   context.value = std::move(value);
   return context;
}

void Queue(WorkState &state, DataDefinitionPtr definition, WorkFunction work, ValueContext context)
{
   state.deque.PushBack(WorkEntry{std::move(definition), work, std::move(context)});
}

// Work items visit what they hold in their own mode, one level at a time;
// only the declared fields of dynamic structures and any-errors switch to
// DynamicMatch.
template <class Match>
void OptionalWork(const DataDefinitionPtr &element, const ValueContext &context, WorkState &state)
{
   const OptionalValue *optional = AsOptional(context.value);
   if (optional && optional->IsSet()) {
      VisitEntry<Match>(element, Alone(optional->GetValue()), state);
   }
}

template <class Match>
void ListWork(const DataDefinitionPtr &element, const ValueContext &context, WorkState &state)
{
   const auto &list = static_cast<const ListValue &>(*context.value);
   for (auto it = list.rbegin(); it != list.rend(); ++it) {
      VisitEntry<Match>(element, Alone(*it), state);
   }
}

// Structure, error and error-as-structure items: the declared fields, then in
// StrictMatch the undeclared ones.
template <class Match, class CompoundDefinition>
void CompoundWork(const DataDefinitionPtr &definition, const ValueContext &context,
                  WorkState &state)
{
   const auto &compound = static_cast<const CompoundDefinition &>(*definition);
   const auto &value = static_cast<const CompoundValue &>(*context.value);
   static const DefinitionFieldMap noFields;
   const DefinitionFieldMap &fields = compound.GetFields() ? *compound.GetFields() : noFields;
   const std::string structureName = compound.GetName() ? *compound.GetName() : std::string();
   CheckFields<Match>(fields, compound, context.value, value.GetFields(), structureName, state);
   if (std::is_same<Match, StrictMatch>::value) {
      CheckExtraFields(fields, compound, context.value, value.GetFields(), state);
   }
}

const DefinitionFieldMap *DeclaredFieldsOf(const DataDefinition &definition)
{
   // Only dynamic structures carry declared fields in this system: no class of
   // the ANY_ERROR kind exists.
   auto dynamic = dynamic_cast<const DynamicStructureDefinition *>(&definition);
   if (dynamic && dynamic->GetDeclaredFields() && !dynamic->GetDeclaredFields()->empty()) {
      return &*dynamic->GetDeclaredFields();
   }
   return nullptr;
}

template <const char *Name>
void DeclaredFieldsWork(const DataDefinitionPtr &definition, const ValueContext &context,
                        WorkState &state)
{
   const DefinitionFieldMap *fields = DeclaredFieldsOf(*definition);
   if (fields) {
      const auto &value = static_cast<const CompoundValue &>(*context.value);
      CheckFields<DynamicMatch>(*fields, *definition, context.value, value.GetFields(), Name,
                                state);
   }
}

// A missing value (a null field, element or optional content) has no kind; it
// is refused wherever a value is required.
bool CheckPresent(const DataDefinition &definition, const ValueContext &context, WorkState &state)
{
   if (context.value) {
      return true;
   }
   Fail(state, "cadu.data.type.mismatch", definition.ToString(), TextOf(context.value));
   return false;
}

} // namespace

bool CheckType(const DataDefinition &definition, const ValueContext &context, WorkState &state)
{
   if (!CheckPresent(definition, context, state)) {
      return false;
   }
   if (IsCompatibleType(definition.GetType(), context.value->GetType())) {
      return true;
   }
   Fail(state, "cadu.data.type.mismatch", definition.ToString(), context.value->ToString());
   return false;
}

bool CheckTypeByName(DataType expected, const ValueContext &context, WorkState &state)
{
   if (!context.value) {
      Fail(state, "cadu.data.type.mismatch", GetDataTypeName(expected), TextOf(context.value));
      return false;
   }
   if (IsCompatibleType(expected, context.value->GetType())) {
      return true;
   }
   Fail(state, "cadu.data.type.mismatch", GetDataTypeName(expected),
        GetDataTypeName(context.value->GetType()));
   return false;
}

namespace
{
// A definition tree with an empty slot (printed "<unset>") describes nothing a
// value could match; refuse the value instead of following a null pointer.
bool CheckDefined(const DataDefinitionPtr &definition, const ValueContext &context,
                  WorkState &state)
{
   if (definition) {
      return true;
   }
   Fail(state, "cadu.data.type.mismatch", std::string("<unset>"), TextOf(context.value));
   return false;
}
} // namespace

template <class Match>
void VisitEntry(const DataDefinitionPtr &definition, ValueContext context, WorkState &state)
{
   if (CheckDefined(definition, context, state)) {
      DefinitionToEntriesVisitor<Match, ValidatorModePermissive> visitor(std::move(context), state);
      definition->Accept(visitor);
   }
}

template <class Match>
void CheckFields(const DefinitionFieldMap &fields, const DataDefinition &definition,
                 const std::shared_ptr<const DataValue> &value, const ValueFieldMap &valueFields,
                 const std::string &structureName, WorkState &state)
{
   for (auto field = fields.rbegin(); field != fields.rend(); ++field) {
      auto found = valueFields.find(field->first);
      if (found != valueFields.end()) {
         ValueContext context;
         context.value = found->second;
         context.containingFields = &valueFields;
         context.fieldName = field->first;
         context.structureName = structureName;
         VisitEntry<Match>(field->second, std::move(context), state);
      } else if (!field->second || field->second->GetType() != OPTIONAL) {
         Fail(state, "cadu.data.compound.field.missing", field->first, definition.ToString(),
              TextOf(value));
         return;
      }
   }
}

void CheckExtraFields(const DefinitionFieldMap &fields, const DataDefinition &definition,
                      const std::shared_ptr<const DataValue> &value,
                      const ValueFieldMap &valueFields, WorkState &state)
{
   if (valueFields.size() <= fields.size()) {
      return;
   }
   for (const auto &field : valueFields) {
      if (fields.count(field.first) == 0 && !IsUnsetOptional(field.second)) {
         Fail(state, "cadu.data.compound.field.extra", field.first, definition.ToString(),
              TextOf(value));
         return;
      }
   }
}

void CheckUnionCase(const UnionCaseDefinition &definition, const ValueContext &context, bool isSet,
                    WorkState &state)
{
   const std::string &tagName = definition.GetTagFieldName();
   auto tagField = context.containingFields->find(tagName);
   if (tagField == context.containingFields->end()) {
      Fail(state, "cadu.data.compound.field.missing", tagName, definition.ToString(),
           TextOf(context.value));
      return;
   }
   std::shared_ptr<const DataValue> tag = tagField->second;
   if (const OptionalValue *optional = AsOptional(tag)) {
      if (!optional->IsSet()) {
         if (isSet) {
            Fail(state, "cadu.data.union.invalid.case.state.notag", context.structureName, tagName,
                 context.fieldName);
         }
         return;
      }
      tag = optional->GetValue();
   }
   std::string tagText;
   if (!DataValueHelper::ToNative<DataValueHelper::Strict>(tag, tagText, *state.messages)) {
      // The conversion has said why; what was queued depends on this structure.
      state.deque.Clear();
      return;
   }
   int caseState = definition.GetCaseState(tagText);
   if (caseState == 0 && isSet) {
      Fail(state, "cadu.data.union.invalid.case.state.isset", context.structureName, tagName,
           tagText, context.fieldName);
   } else if (caseState == 1 && !isSet) {
      Fail(state, "cadu.data.union.invalid.case.state.isnotset", context.structureName, tagName,
           tagText, context.fieldName);
   }
}

// ---- Visits ----------------------------------------------------------------

template <class Match, class Mode>
void DefinitionToEntriesVisitor<Match, Mode>::Visit(
    const std::shared_ptr<const VoidDefinition> &definition)
{
   CheckType(*definition, mContext, *mState);
}

template <class Match, class Mode>
void DefinitionToEntriesVisitor<Match, Mode>::VisitOpaque(
    const std::shared_ptr<const DataDefinition> &)
{
   // Every value is accepted.
}

template <class Match, class Mode>
void DefinitionToEntriesVisitor<Match, Mode>::Visit(
    const std::shared_ptr<const DynamicStructureDefinition> &definition)
{
   if (CheckTypeByName(STRUCTURE, mContext, *mState) && DeclaredFieldsOf(*definition)) {
      Queue(*mState, definition, DeclaredFieldsWork<dynamicStructureName>, mContext);
   }
}

template <class Match, class Mode>
void DefinitionToEntriesVisitor<Match, Mode>::VisitAnyError(
    const std::shared_ptr<const DataDefinition> &definition)
{
   if (CheckTypeByName(ERROR, mContext, *mState) && DeclaredFieldsOf(*definition)) {
      Queue(*mState, definition, DeclaredFieldsWork<anyErrorName>, mContext);
   }
}

template <class Match, class Mode>
void DefinitionToEntriesVisitor<Match, Mode>::Visit(
    const std::shared_ptr<const IntegerDefinition> &definition)
{
   CheckType(*definition, mContext, *mState);
}

template <class Match, class Mode>
void DefinitionToEntriesVisitor<Match, Mode>::Visit(
    const std::shared_ptr<const DoubleDefinition> &definition)
{
   CheckType(*definition, mContext, *mState);
}

template <class Match, class Mode>
void DefinitionToEntriesVisitor<Match, Mode>::Visit(
    const std::shared_ptr<const BooleanDefinition> &definition)
{
   CheckType(*definition, mContext, *mState);
}

template <class Match, class Mode>
void DefinitionToEntriesVisitor<Match, Mode>::VisitBinary(
    const std::shared_ptr<const DataDefinition> &definition)
{
   CheckType(*definition, mContext, *mState);
}

template <class Match, class Mode>
void DefinitionToEntriesVisitor<Match, Mode>::Visit(
    const std::shared_ptr<const StringDefinition> &definition)
{
   CheckType(*definition, mContext, *mState);
}

template <class Match, class Mode>
void DefinitionToEntriesVisitor<Match, Mode>::VisitSecret(
    const std::shared_ptr<const DataDefinition> &definition)
{
   CheckType(*definition, mContext, *mState);
}

template <class Match, class Mode>
void DefinitionToEntriesVisitor<Match, Mode>::Visit(
    const std::shared_ptr<const ErrorDefinition> &definition)
{
   if (!CheckType(*definition, mContext, *mState)) {
      return;
   }
   // An ERROR value is the error item, a STRUCTURE value the error-as-structure
   // item; both walk the value's fields through its compound base.
   Queue(*mState, definition, CompoundWork<Match, ErrorDefinition>, mContext);
}

template <class Match, class Mode>
void DefinitionToEntriesVisitor<Match, Mode>::Visit(
    const std::shared_ptr<const OptionalDefinition> &definition)
{
   // An absent value (null) is an unset optional.
   if (!mContext.value || mContext.value->GetType() == OPTIONAL) {
      if (mContext.value) {
         Queue(*mState, definition->GetElement(), OptionalWork<Match>, Alone(mContext.value));
      }
      return;
   }
   if (CheckDefined(definition->GetElement(), mContext, *mState)) {
      definition->GetElement()->Accept(*this);
   }
}

template <class Match, class Mode>
void DefinitionToEntriesVisitor<Match, Mode>::Visit(
    const std::shared_ptr<const ListDefinition> &definition)
{
   if (!CheckType(*definition, mContext, *mState)) {
      return;
   }
   const DataDefinitionPtr &element = definition->GetElement();
   if (mContext.value->GetType() == LIST) {
      Queue(*mState, element, ListWork<Match>, Alone(mContext.value));
   } else if (!element || element->GetType() != STRUCTURE) {
      // A map arrives as a structure whose fields are its entries; when the
      // elements are not structures the value must match the element itself.
      VisitEntry<Match>(element, Alone(mContext.value), *mState);
   }
}

template <class Match, class Mode>
void DefinitionToEntriesVisitor<Match, Mode>::Visit(
    const std::shared_ptr<const StructDefinition> &definition)
{
   if (CheckType(*definition, mContext, *mState)) {
      Queue(*mState, definition, CompoundWork<Match, StructDefinition>, mContext);
   }
}

template <class Match, class Mode>
void DefinitionToEntriesVisitor<Match, Mode>::Visit(
    const std::shared_ptr<const StructRefDefinition> &definition)
{
   std::shared_ptr<const StructDefinition> target = definition->GetResolved();
   if (target) {
      target->Accept(*this);
      return;
   }
   // A reference that never resolved (or whose structure is gone) cannot
   // vouch for any value.
   Fail(*mState, "cadu.data.type.mismatch", definition->ToString(), TextOf(mContext.value));
}

template <class Match, class Mode>
void DefinitionToEntriesVisitor<Match, Mode>::Visit(
    const std::shared_ptr<const IsOneOfDefinition> &definition)
{
   std::string text;
   // A failed conversion has added its own message; the deque is kept.
   if (!DataValueHelper::ToNative<DataValueHelper::Strict>(mContext.value, text,
                                                           *mState->messages)) {
      return;
   }
   if (!definition->IsAllowed(text)) {
      Fail(*mState, "cadu.data.value.unknown", text);
   }
}

template <class Match, class Mode>
void DefinitionToEntriesVisitor<Match, Mode>::Visit(
    const std::shared_ptr<const UnionCaseDefinition> &definition)
{
   if (!mContext.value || mContext.value->GetType() == OPTIONAL) {
      bool isSet = false;
      if (mContext.value) {
         Queue(*mState, definition->GetElement(), OptionalWork<Match>, Alone(mContext.value));
         isSet = AsOptional(mContext.value)->IsSet();
      }
      if (mContext.containingFields) {
         CheckUnionCase(*definition, mContext, isSet, *mState);
      }
      return;
   }
   if (!CheckDefined(definition->GetElement(), mContext, *mState)) {
      return;
   }
   definition->GetElement()->Accept(*this);
   if (mState->messages->empty() && mContext.containingFields) {
      CheckUnionCase(*definition, mContext, true, *mState);
   }
}

#define CADU_VALIDATOR_MODE(Match)                                                                 \
   template class DefinitionToEntriesVisitor<Match, ValidatorModePermissive>;                      \
   template void VisitEntry<Match>(const DataDefinitionPtr &, ValueContext, WorkState &);          \
   template void CheckFields<Match>(const DefinitionFieldMap &, const DataDefinition &,            \
                                    const std::shared_ptr<const DataValue> &,                      \
                                    const ValueFieldMap &, const std::string &, WorkState &);
CADU_VALIDATOR_MODE(StrictMatch)
CADU_VALIDATOR_MODE(LooseMatch)
CADU_VALIDATOR_MODE(DynamicMatch)
#undef CADU_VALIDATOR_MODE

namespace
{

template <class Match>
bool RunValidation(const DataDefinitionPtr &definition,
                   const std::shared_ptr<const DataValue> &value, MessageList &messages)
{
   if (!definition) {
      return !value;
   }
   if (!value) {
      return false;
   }
   const std::size_t before = messages.size();
   WorkState state{Deque<WorkEntry>(), &messages};
   VisitEntry<Match>(definition, Alone(value), state);
   while (!state.deque.Empty()) {
      WorkEntry entry = state.deque.PopBack();
      entry.handler(entry.source, entry.destination, state);
   }
   return messages.size() == before;
}

} // namespace

template <>
bool Validate<StrictMatch>(const DataDefinitionPtr &definition,
                           const std::shared_ptr<const DataValue> &value, MessageList &messages)
{
   return RunValidation<StrictMatch>(definition, value, messages);
}

template <>
bool Validate<LooseMatch>(const DataDefinitionPtr &definition,
                          const std::shared_ptr<const DataValue> &value, MessageList &messages)
{
   // A missing definition or value is judged as in StrictMatch rather than
   // dereferenced.
   return RunValidation<LooseMatch>(definition, value, messages);
}

} // namespace DataValidatorHelper
} // namespace Data
} // namespace Cadu
