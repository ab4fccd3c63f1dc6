#include "provider/StandardErrors.h"

namespace Cadu
{
namespace Provider
{

std::list<Data::DataDefinitionPtr>
AddStandardErrorDefinitions(const std::list<Data::DataDefinitionPtr> &declared)
{
   // Made once: definitions are immutable, so every operation shares them.
   static const std::list<Data::DataDefinitionPtr> standard = {
       Data::ErrorDefinition::Create(UnexpectedInputError, {}),
       Data::ErrorDefinition::Create(OperationNotFoundError, {}),
       Data::ErrorDefinition::Create(InternalServerError, {}),
       Data::ErrorDefinition::Create(InvalidArgumentError, {}),
   };
   std::list<Data::DataDefinitionPtr> all = declared;
   all.insert(all.end(), standard.begin(), standard.end());
   return all;
}

} // namespace Provider
} // namespace Cadu
