// Definitions described as values: the structure
// "com.korvel.cadu.std.introspection.operation.data_definition" that the
// introspection services return for an operation's input, output and errors,
// the converter that fills it from a definition, and the definition of that
// structure itself.
#pragma once

#include <string>

#include "data/DefinitionVisitor.h"
#include "data/NativeToValueAdapter.h"
#include "data/NativeTypeDefinition.h"

namespace Cadu
{
namespace Data
{

class DataDefinitionAdapter
{
public:
   static const std::string &GetStructName();
   // The converter of a definition to its data_definition structure; a null
   // definition fails the conversion.
   static NativeToValueAdapter::ConverterOf<DataDefinitionPtr> GetValueBuilder();
   // The definition function of the data_definition structure.
   static DefinitionFunction GetDefinitionBuilder();
   // Queues the wrap of the definition in the element slot into an optional
   // stored into the entry's destination. The slot must live as long as the
   // entry's state; the element's own entry is queued after this one.
   static void PushOptional(const DefinitionEntry &entry, DataDefinitionPtr *elementSlot,
                            DefinitionBuilder &builder);
};

// The direction of the definition-to-value visitor: native (a definition) to
// data value.
struct NvToDv {
};

namespace DefinitionToValueHelper
{

// Fills "name", "element_definition" and "fields" of the data_definition
// structure of the visited definition; each queues its conversion through the
// helper, or writes an unset optional where the kind has no such part.
template <class Direction, class Helper> class DefinitionToEntriesVisitor;

template <>
class DefinitionToEntriesVisitor<NvToDv, NativeToValueAdapter::CompoundHelper<StructValue>>
    : public DefinitionVisitor
{
public:
   using Helper = NativeToValueAdapter::CompoundHelper<StructValue>;
   explicit DefinitionToEntriesVisitor(Helper *helper) : mHelper(helper) {}
   ~DefinitionToEntriesVisitor() override {}

   void Visit(const std::shared_ptr<const VoidDefinition> &) override { SetNoParts(); }
   void VisitOpaque(const std::shared_ptr<const DataDefinition> &) override { SetNoParts(); }
   void Visit(const std::shared_ptr<const DynamicStructureDefinition> &) override { SetNoParts(); }
   void VisitAnyError(const std::shared_ptr<const DataDefinition> &) override { SetNoParts(); }
   void Visit(const std::shared_ptr<const IntegerDefinition> &) override { SetNoParts(); }
   void Visit(const std::shared_ptr<const DoubleDefinition> &) override { SetNoParts(); }
   void Visit(const std::shared_ptr<const BooleanDefinition> &) override { SetNoParts(); }
   void VisitBinary(const std::shared_ptr<const DataDefinition> &) override { SetNoParts(); }
   void Visit(const std::shared_ptr<const StringDefinition> &) override { SetNoParts(); }
   void VisitSecret(const std::shared_ptr<const DataDefinition> &) override { SetNoParts(); }
   void Visit(const std::shared_ptr<const ErrorDefinition> &definition) override;
   void Visit(const std::shared_ptr<const OptionalDefinition> &definition) override;
   void Visit(const std::shared_ptr<const ListDefinition> &definition) override;
   void Visit(const std::shared_ptr<const StructDefinition> &definition) override;
   void Visit(const std::shared_ptr<const StructRefDefinition> &definition) override;
   void Visit(const std::shared_ptr<const IsOneOfDefinition> &) override { SetNoParts(); }
   void Visit(const std::shared_ptr<const UnionCaseDefinition> &definition) override;

private:
   void SetNoParts();
   void SetElement(const DataDefinitionPtr *element);
   void SetNamed(const std::optional<std::string> *name,
                 const std::optional<DefinitionFieldMap> *fields);

   Helper *mHelper;
};

} // namespace DefinitionToValueHelper

// The data_definition structure's definition is itself a native type: a
// definition field's definition is a reference to, or the whole of, it.
template <> struct NativeDefinition<DataDefinitionPtr> {
   static void Push(DataDefinitionPtr *slot, DefinitionBuilder &builder)
   {
      builder.PushBack(
          DefinitionEntry{nullptr, DataDefinitionAdapter::GetDefinitionBuilder(), slot});
   }
};

} // namespace Data
} // namespace Cadu
