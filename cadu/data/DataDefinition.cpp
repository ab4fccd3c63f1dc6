// Data definitions: factories, visitor dispatch and text forms.
#include "data/DataDefinition.h"

#include "core/Format.h"
#include "data/DefinitionVisitor.h"

#include <sstream>

namespace Cadu
{
namespace Data
{

namespace
{

// "OPTIONAL<...>" and "LIST[...]": the kind and the element's own text form.
std::string WrappedText(const char *templ, const char *kind, const DataDefinitionPtr &element)
{
   // The kind fills {1} and the element's own text fills {2}, so nesting recurses, e.g.
   // "LIST[OPTIONAL<INTEGER>]". A null element prints "<unset>".
   return Cadu::Format(templ, std::string(kind),
                       element ? element->ToString() : std::string("<unset>"));
}

// The structure and error forms differ only in their opening; every field,
// the last one included, ends in ", " and the text ends in a blank.
std::string CompoundText(const char *opening, const std::optional<std::string> &name,
                         const std::optional<DefinitionFieldMap> &fields)
{
   // Example: a structure "p" with one INTEGER field "a" prints "{sd{ p : { a : INTEGER, } }} ".
   // Fields appear in the map's key order.
   std::ostringstream out;
   out << opening << (name ? *name : std::string("<noname>")) << " : { ";
   // Unset fields print as an empty body: "{sd{ p : { } }} ".
   if (fields) {
      for (const auto &field : *fields) {
         out << field.first << " : "
             << (field.second ? field.second->ToString() : std::string("<unset>")) << ", ";
      }
   }
   out << "} }} ";
   return out.str();
}

} // namespace

DataDefinitionPtr VoidDefinition::Create()
{
   // Constructors are private, so Create uses new directly. Owning the object by a shared_ptr from
   // the start is what lets shared_from_this work in Accept and GetShared.
   return std::shared_ptr<VoidDefinition>(new VoidDefinition());
}
void VoidDefinition::Accept(DefinitionVisitor &visitor) const
{
   // shared_from_this has this class's static type, so overload resolution picks the visitor
   // operation for VoidDefinition.
   visitor.Visit(shared_from_this());
}
std::string VoidDefinition::ToString() const
{
   return "VOID";
}

DataDefinitionPtr IntegerDefinition::Create()
{
   return std::shared_ptr<IntegerDefinition>(new IntegerDefinition());
}
void IntegerDefinition::Accept(DefinitionVisitor &visitor) const
{
   visitor.Visit(shared_from_this());
}
std::string IntegerDefinition::ToString() const
{
   return "INTEGER";
}

DataDefinitionPtr DoubleDefinition::Create()
{
   return std::shared_ptr<DoubleDefinition>(new DoubleDefinition());
}
void DoubleDefinition::Accept(DefinitionVisitor &visitor) const
{
   visitor.Visit(shared_from_this());
}
std::string DoubleDefinition::ToString() const
{
   return "DOUBLE";
}

DataDefinitionPtr BooleanDefinition::Create()
{
   return std::shared_ptr<BooleanDefinition>(new BooleanDefinition());
}
void BooleanDefinition::Accept(DefinitionVisitor &visitor) const
{
   visitor.Visit(shared_from_this());
}
std::string BooleanDefinition::ToString() const
{
   return "BOOLEAN";
}

DataDefinitionPtr StringDefinition::Create()
{
   return std::shared_ptr<StringDefinition>(new StringDefinition());
}
void StringDefinition::Accept(DefinitionVisitor &visitor) const
{
   visitor.Visit(shared_from_this());
}
std::string StringDefinition::ToString() const
{
   return "STRING";
}

// The element is not checked; a null one is stored and prints as "<unset>".
DataDefinitionPtr OptionalDefinition::Create(DataDefinitionPtr element)
{
   return std::shared_ptr<OptionalDefinition>(new OptionalDefinition(std::move(element)));
}
void OptionalDefinition::Accept(DefinitionVisitor &visitor) const
{
   visitor.Visit(shared_from_this());
}
std::string OptionalDefinition::ToString() const
{
   return WrappedText("{1}<{2}>", "OPTIONAL", mElement);
}

DataDefinitionPtr ListDefinition::Create(DataDefinitionPtr element)
{
   return std::shared_ptr<ListDefinition>(new ListDefinition(std::move(element)));
}
void ListDefinition::Accept(DefinitionVisitor &visitor) const
{
   visitor.Visit(shared_from_this());
}
std::string ListDefinition::ToString() const
{
   return WrappedText("{1}[{2}]", "LIST", mElement);
}

// The name and the field map are copied into the definition, so later changes to the caller's map
// do not reach it.
DataDefinitionPtr StructDefinition::Create(const std::string &name,
                                           const DefinitionFieldMap &fields)
{
   return std::shared_ptr<StructDefinition>(new StructDefinition(name, fields));
}
void StructDefinition::Accept(DefinitionVisitor &visitor) const
{
   visitor.Visit(shared_from_this());
}
std::string StructDefinition::ToString() const
{
   return CompoundText("{sd{ ", mName, mFields);
}

DataDefinitionPtr ErrorDefinition::Create(const std::string &name, const DefinitionFieldMap &fields)
{
   return std::shared_ptr<ErrorDefinition>(new ErrorDefinition(name, fields));
}
void ErrorDefinition::Accept(DefinitionVisitor &visitor) const
{
   visitor.Visit(shared_from_this());
}
std::string ErrorDefinition::ToString() const
{
   return CompoundText("{ed{ ", mName, mFields);
}

// Returns a non-const pointer so that SetResolved can be called once the target structure exists.
std::shared_ptr<StructRefDefinition> StructRefDefinition::Create(const std::string &name)
{
   return std::shared_ptr<StructRefDefinition>(new StructRefDefinition(name));
}
void StructRefDefinition::Accept(DefinitionVisitor &visitor) const
{
   visitor.Visit(shared_from_this());
}
std::string StructRefDefinition::ToString() const
{
   // Prints neither the name nor the target, so printing a self-referring structure stops here
   // instead of recursing.
   return "StructRefDefinition";
}

DataDefinitionPtr DynamicStructureDefinition::Create()
{
   return std::shared_ptr<DynamicStructureDefinition>(new DynamicStructureDefinition());
}
void DynamicStructureDefinition::Accept(DefinitionVisitor &visitor) const
{
   visitor.Visit(shared_from_this());
}
std::string DynamicStructureDefinition::ToString() const
{
   return "DynamicStructureDefinition";
}

// The predicate is copied as given; an empty one throws only when IsAllowed is called.
DataDefinitionPtr IsOneOfDefinition::Create(const Predicate &isAllowed)
{
   return std::shared_ptr<IsOneOfDefinition>(new IsOneOfDefinition(isAllowed));
}
void IsOneOfDefinition::Accept(DefinitionVisitor &visitor) const
{
   visitor.Visit(shared_from_this());
}
std::string IsOneOfDefinition::ToString() const
{
   // Prints the same text as StringDefinition, so the text form cannot tell a restricted string
   // from a plain one.
   return "STRING";
}

// The element, tag field name and case predicate are stored as given, without checks.
DataDefinitionPtr UnionCaseDefinition::Create(DataDefinitionPtr element,
                                              const std::string &tagFieldName,
                                              const CasePredicate &caseState)
{
   return std::shared_ptr<UnionCaseDefinition>(
       new UnionCaseDefinition(std::move(element), tagFieldName, caseState));
}
void UnionCaseDefinition::Accept(DefinitionVisitor &visitor) const
{
   visitor.Visit(shared_from_this());
}
std::string UnionCaseDefinition::ToString() const
{
   // A union case prints its kind only, not its element.
   return "OPTIONAL";
}

std::shared_ptr<StringValue> DataTypeToValue(DataType type)
{
   // Builds a new StringValue from the kind's name on every call.
   return StringValue::Create(GetDataTypeName(type));
}

DataTypeToValueConverter GetDataTypeToValueConverter()
{
   // The converter is a plain function pointer, so callers keep no state between conversions.
   return &DataTypeToValue;
}

} // namespace Data
} // namespace Cadu
