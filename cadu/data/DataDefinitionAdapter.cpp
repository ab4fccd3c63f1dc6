// Definitions as data_definition structures, and that structure's definition.
#include "data/DataDefinitionAdapter.h"

namespace Cadu
{
namespace Data
{

namespace
{

// The structure's name, used both as the name of the built definition and as the argument of the
// unset-field failure messages below.
const std::string dataDefinitionName =
    "com.korvel.cadu.std.introspection.operation.data_definition";

// Fills the "type" field from the definition's kind, using the shared data-type converter, so the
// field holds whatever that converter produces for the kind.
void ConvertKind(const DataDefinition *source, DataValuePtr *destination, NativeToValueAdapter &,
                 MessageList &)
{
   *destination = GetDataTypeToValueConverter()(source->GetType());
}

// "element_definition": an optional holding the element's data_definition, or
// unset when the element is missing.
void ConvertElement(const DataDefinitionPtr *source, DataValuePtr *destination,
                    NativeToValueAdapter &adapter, MessageList &)
{
   // The optional is stored into the destination before anything is queued, so the structure holds
   // it even when it stays unset; the queued conversion writes into what SetValue(nullptr)
   // returns.
   auto optional = OptionalValue::Create();
   *destination = optional;
   // A null element leaves the optional unset instead of failing the conversion.
   if (*source) {
      adapter.Enqueue<DataDefinitionPtr, &NativeToValueAdapter::ConvertRequiredDefinition>(
          source, optional->SetValue(nullptr));
   }
}

// The visitor writes name, element_definition and fields according to the definition's class;
// "type" is set afterwards and is never touched by the visitor. A null definition fails with the
// unset-field message and leaves the destination as it was.
void ConvertDefinition(const DataDefinitionPtr *source, DataValuePtr *destination,
                       NativeToValueAdapter &adapter, MessageList &messages)
{
   if (!*source) {
      adapter.Fail(MakeMessage("cadu.data.unset.non.optional.field", dataDefinitionName), messages);
      return;
   }
   // The helper builds the data_definition struct into the destination, and the visitor writes its
   // fields through this helper.
   NativeToValueAdapter::CompoundHelper<StructValue> helper(dataDefinitionName, destination,
                                                            adapter);
   DefinitionToValueHelper::DefinitionToEntriesVisitor<
       NvToDv, NativeToValueAdapter::CompoundHelper<StructValue>>
       visitor(&helper);
   (*source)->Accept(visitor);
   helper.SetFieldWith<DataDefinition, &ConvertKind>("type", source->get());
}

// Builds the definition of the data_definition structure. It passes itself as self, because the
// structure's element_definition field describes another data_definition.
void BuildDataDefinitionDefinition(const DefinitionEntry &entry, DataDefinitionPtr *destination,
                                   DefinitionBuilder &builder)
{
   const DefinitionFunction self = &BuildDataDefinitionDefinition;
   // When EnterStructDefinition returns false, nothing further is built for this destination.
   if (!EnterStructDefinition(builder, dataDefinitionName, self, destination)) {
      return;
   }
   StructDefinitionBuilder fields(builder);
   fields.BeginStructDefinition(dataDefinitionName, self, destination);
   fields.AddStringFieldDefinition("type");

   // The element slot is held in shared state so it outlives this call. PushOptional aliases that
   // state, so the slot stays alive until the optional wrap has run.
   auto element = std::make_shared<DefinitionEntryState>();
   element->element = std::make_shared<DataDefinitionPtr>();
   // The order matters: the optional wrap is queued first, then the element's own entry fills the
   // slot that the wrap reads.
   DataDefinitionAdapter::PushOptional(
       DefinitionEntry{element, nullptr, fields.FieldSlot("element_definition")},
       element->element.get(), builder);
   // The element is itself a data_definition, so this queues another run of this same function for
   // the slot.
   NativeDefinition<DataDefinitionPtr>::Push(element->element.get(), builder);

   fields.AddFieldDefinition<std::optional<std::string>>("name");
   fields.AddFieldDefinition<std::optional<std::map<std::string, DataDefinitionPtr>>>("fields");
   (void)entry;
}

} // namespace

const std::string &DataDefinitionAdapter::GetStructName()
{
   return dataDefinitionName;
}

NativeToValueAdapter::ConverterOf<DataDefinitionPtr> DataDefinitionAdapter::GetValueBuilder()
{
   return &ConvertDefinition;
}

DefinitionFunction DataDefinitionAdapter::GetDefinitionBuilder()
{
   return &BuildDataDefinitionDefinition;
}

void DataDefinitionAdapter::PushOptional(const DefinitionEntry &entry,
                                         DataDefinitionPtr *elementSlot, DefinitionBuilder &builder)
{
   // The wrap reads the element through its own state; alias it to the slot so
   // the slot's owner stays alive until the wrap has run.
   auto state = std::make_shared<DefinitionEntryState>();
   state->element = std::shared_ptr<DataDefinitionPtr>(entry.state, elementSlot);
   // Only the wrap's state changes here; its result still goes to the entry's original
   // destination.
   builder.PushBack(DefinitionEntry{state, &WrapOptionalDefinition, entry.destination});
}

// Null is refused here, at enqueue time. Otherwise the full conversion is queued on the adapter
// instead of calling ConvertDefinition directly.
void NativeToValueAdapter::ConvertRequiredDefinition(const DataDefinitionPtr *source,
                                                     DataValuePtr *destination,
                                                     NativeToValueAdapter &adapter,
                                                     MessageList &messages)
{
   if (!*source) {
      adapter.Fail(MakeMessage("cadu.data.unset.non.optional.field", dataDefinitionName), messages);
      return;
   }
   adapter.Enqueue<DataDefinitionPtr, &ConvertDefinition>(source, destination);
}

namespace DefinitionToValueHelper
{

using Visitor =
    DefinitionToEntriesVisitor<NvToDv, NativeToValueAdapter::CompoundHelper<StructValue>>;

// Used by kinds that have no name, element or fields; all three optional fields are written unset.
void Visitor::SetNoParts()
{
   mHelper->SetUnsetField("name");
   mHelper->SetUnsetField("element_definition");
   mHelper->SetUnsetField("fields");
}

void Visitor::SetElement(const DataDefinitionPtr *element)
{
   mHelper->SetUnsetField("name");
   mHelper->SetFieldWith<DataDefinitionPtr, &ConvertElement>("element_definition", element);
   mHelper->SetUnsetField("fields");
}

// Used for structures and errors: the name and fields are copied, and the element is unset.
void Visitor::SetNamed(const std::optional<std::string> *name,
                       const std::optional<DefinitionFieldMap> *fields)
{
   mHelper->SetField("name", name);
   mHelper->SetUnsetField("element_definition");
   mHelper->SetField("fields", fields);
}

void Visitor::Visit(const std::shared_ptr<const ErrorDefinition> &definition)
{
   SetNamed(&definition->GetName(), &definition->GetFields());
}

void Visitor::Visit(const std::shared_ptr<const OptionalDefinition> &definition)
{
   SetElement(&definition->GetElement());
}

void Visitor::Visit(const std::shared_ptr<const ListDefinition> &definition)
{
   SetElement(&definition->GetElement());
}

void Visitor::Visit(const std::shared_ptr<const StructDefinition> &definition)
{
   SetNamed(&definition->GetName(), &definition->GetFields());
}

// A reference writes only its name; the fields of the structure it points to are not copied.
void Visitor::Visit(const std::shared_ptr<const StructRefDefinition> &definition)
{
   mHelper->SetField("name", &definition->GetName());
   mHelper->SetUnsetField("element_definition");
   mHelper->SetUnsetField("fields");
}

void Visitor::Visit(const std::shared_ptr<const UnionCaseDefinition> &definition)
{
   SetElement(&definition->GetElement());
}

} // namespace DefinitionToValueHelper

} // namespace Data
} // namespace Cadu
