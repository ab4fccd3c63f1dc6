// The one way code dispatches on the class of a data definition: validators, the
// checksum walk and the definition-to-value conversion implement this visitor.
// The operations are in a fixed order that follows the kinds; OPAQUE, ANY_ERROR,
// BINARY and SECRET have no definition class and receive the plain definition.
#pragma once

#include "data/DataDefinition.h"

#include <memory>

namespace Cadu
{
namespace Data
{

class DefinitionVisitor
{
public:
   virtual void Visit(const std::shared_ptr<const VoidDefinition> &definition) = 0;
   virtual void VisitOpaque(const std::shared_ptr<const DataDefinition> &definition) = 0;
   virtual void Visit(const std::shared_ptr<const DynamicStructureDefinition> &definition) = 0;
   virtual void VisitAnyError(const std::shared_ptr<const DataDefinition> &definition) = 0;
   virtual void Visit(const std::shared_ptr<const IntegerDefinition> &definition) = 0;
   virtual void Visit(const std::shared_ptr<const DoubleDefinition> &definition) = 0;
   virtual void Visit(const std::shared_ptr<const BooleanDefinition> &definition) = 0;
   virtual void VisitBinary(const std::shared_ptr<const DataDefinition> &definition) = 0;
   virtual void Visit(const std::shared_ptr<const StringDefinition> &definition) = 0;
   virtual void VisitSecret(const std::shared_ptr<const DataDefinition> &definition) = 0;
   virtual void Visit(const std::shared_ptr<const ErrorDefinition> &definition) = 0;
   virtual void Visit(const std::shared_ptr<const OptionalDefinition> &definition) = 0;
   virtual void Visit(const std::shared_ptr<const ListDefinition> &definition) = 0;
   virtual void Visit(const std::shared_ptr<const StructDefinition> &definition) = 0;
   virtual void Visit(const std::shared_ptr<const StructRefDefinition> &definition) = 0;
   virtual void Visit(const std::shared_ptr<const IsOneOfDefinition> &definition) = 0;
   virtual void Visit(const std::shared_ptr<const UnionCaseDefinition> &definition) = 0;
   virtual ~DefinitionVisitor() = default;
};

} // namespace Data
} // namespace Cadu
