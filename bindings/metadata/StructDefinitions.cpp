/*
 * Supplies the leaf definition functions that the generated field lists queue. Each one ignores
 * its entry and its builder and stores a newly created definition of one fixed kind into the
 * destination slot. The string-list root works differently: it pushes a list wrapper onto the
 * builder, then queues a string leaf aimed at the element slot that the wrapper reports.
 */
#include "metadata/StructDefinitions.h"

namespace Cadu
{
namespace Data
{

// The ISO-8601 text is not checked by the definition: it is a string.
void StoreDateTimeDefinition(const DefinitionEntry &, DataDefinitionPtr *destination,
                             DefinitionBuilder &)
{
   *destination = StringDefinition::Create();
}

void StoreIntegerDefinition(const DefinitionEntry &, DataDefinitionPtr *destination,
                            DefinitionBuilder &)
{
   *destination = IntegerDefinition::Create();
}

void StoreDoubleDefinition(const DefinitionEntry &, DataDefinitionPtr *destination,
                           DefinitionBuilder &)
{
   *destination = DoubleDefinition::Create();
}

void StoreBooleanDefinition(const DefinitionEntry &, DataDefinitionPtr *destination,
                            DefinitionBuilder &)
{
   *destination = BooleanDefinition::Create();
}

void StoreDynamicStructureDefinition(const DefinitionEntry &, DataDefinitionPtr *destination,
                                     DefinitionBuilder &)
{
   *destination = DynamicStructureDefinition::Create();
}

void StoreVoidDefinition(const DefinitionEntry &, DataDefinitionPtr *destination,
                         DefinitionBuilder &)
{
   *destination = VoidDefinition::Create();
}

void StoreStringListDefinition(const DefinitionEntry &, DataDefinitionPtr *destination,
                               DefinitionBuilder &builder)
{
   // Stays null until PushElementWrap points it at the list wrapper's element slot. The string
   // entry pushed next writes into that slot, so the call order here cannot be swapped.
   DataDefinitionPtr *element = nullptr;
   PushElementWrap(&WrapListDefinition, destination, builder, &element);
   builder.PushBack(DefinitionEntry{nullptr, &StoreStringDefinition, element});
}

} // namespace Data
} // namespace Cadu
