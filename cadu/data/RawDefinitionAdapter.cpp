// The raw definition walk: one work item per definition, run newest first, so
// the text comes out depth-first and pre-order without recursion.
#include "data/RawDefinitionAdapter.h"

#include <boost/iostreams/stream.hpp>

namespace Cadu
{
namespace Data
{

using Visitor = RawDefinitionAdapter::DefinitionToEntriesVisitor;

// Kinds without children write only their kind name.
void Visitor::Visit(const std::shared_ptr<const VoidDefinition> &)
{
   handler = &RawDefinitionAdapter::WriteTypeName;
}
void Visitor::VisitOpaque(const std::shared_ptr<const DataDefinition> &)
{
   handler = &RawDefinitionAdapter::WriteTypeName;
}
// A dynamic structure is written like a structure, but FindCompound gives it declared fields and
// no name.
void Visitor::Visit(const std::shared_ptr<const DynamicStructureDefinition> &)
{
   handler = &RawDefinitionAdapter::WriteFields;
}
// WriteFields writes only the kind name for a definition whose class FindCompound does not match.
void Visitor::VisitAnyError(const std::shared_ptr<const DataDefinition> &)
{
   handler = &RawDefinitionAdapter::WriteFields;
}
void Visitor::Visit(const std::shared_ptr<const IntegerDefinition> &)
{
   handler = &RawDefinitionAdapter::WriteTypeName;
}
void Visitor::Visit(const std::shared_ptr<const DoubleDefinition> &)
{
   handler = &RawDefinitionAdapter::WriteTypeName;
}
void Visitor::Visit(const std::shared_ptr<const BooleanDefinition> &)
{
   handler = &RawDefinitionAdapter::WriteTypeName;
}
void Visitor::VisitBinary(const std::shared_ptr<const DataDefinition> &)
{
   handler = &RawDefinitionAdapter::WriteTypeName;
}
void Visitor::Visit(const std::shared_ptr<const StringDefinition> &)
{
   handler = &RawDefinitionAdapter::WriteTypeName;
}
void Visitor::VisitSecret(const std::shared_ptr<const DataDefinition> &)
{
   handler = &RawDefinitionAdapter::WriteTypeName;
}
void Visitor::Visit(const std::shared_ptr<const ErrorDefinition> &)
{
   handler = &RawDefinitionAdapter::WriteFields;
}
// Optional, list and union case write their kind name and then queue their single element.
void Visitor::Visit(const std::shared_ptr<const OptionalDefinition> &)
{
   handler = &RawDefinitionAdapter::WriteElementType;
}
void Visitor::Visit(const std::shared_ptr<const ListDefinition> &)
{
   handler = &RawDefinitionAdapter::WriteElementType;
}
void Visitor::Visit(const std::shared_ptr<const StructDefinition> &)
{
   handler = &RawDefinitionAdapter::WriteFields;
}
// A reference writes its name rather than the referenced structure.
void Visitor::Visit(const std::shared_ptr<const StructRefDefinition> &)
{
   handler = &RawDefinitionAdapter::WriteStructureRef;
}
// Only the kind name is written; nothing inside this definition reaches the text.
void Visitor::Visit(const std::shared_ptr<const IsOneOfDefinition> &)
{
   handler = &RawDefinitionAdapter::WriteTypeName;
}
void Visitor::Visit(const std::shared_ptr<const UnionCaseDefinition> &)
{
   handler = &RawDefinitionAdapter::WriteElementType;
}

namespace
{

// A separator of 0 writes nothing, so the checksum text is the kind names, field names and
// brackets run together.
void WriteSeparator(char separator, std::ostream *destination)
{
   if (separator != 0) {
      destination->put(separator);
   }
}

void WriteKindName(const DataDefinition &definition, std::ostream *destination)
{
   *destination << GetDataTypeName(definition.GetType());
}

// Only these three classes have a single element. Any other class yields nullptr and no child is
// queued.
const DataDefinitionPtr *FindElement(const DataDefinition &definition)
{
   if (auto optional = dynamic_cast<const OptionalDefinition *>(&definition)) {
      return &optional->GetElement();
   }
   if (auto list = dynamic_cast<const ListDefinition *>(&definition)) {
      return &list->GetElement();
   }
   if (auto unionCase = dynamic_cast<const UnionCaseDefinition *>(&definition)) {
      return &unionCase->GetElement();
   }
   return nullptr;
}

// Name and fields of the definitions that WriteFields handles. Only structures
// and errors write a name; OPAQUE-like kinds without a class have no fields.
struct Compound {
   const std::optional<std::string> *name = nullptr;
   const std::optional<DefinitionFieldMap> *fields = nullptr;
};

// Structures and errors give a name and fields, dynamic structures give only their declared
// fields, and any other class gives neither.
Compound FindCompound(const DataDefinition &definition)
{
   Compound compound;
   if (auto structure = dynamic_cast<const StructDefinition *>(&definition)) {
      compound.name = &structure->GetName();
      compound.fields = &structure->GetFields();
   } else if (auto error = dynamic_cast<const ErrorDefinition *>(&definition)) {
      compound.name = &error->GetName();
      compound.fields = &error->GetFields();
   } else if (auto dynamic = dynamic_cast<const DynamicStructureDefinition *>(&definition)) {
      compound.fields = &dynamic->GetDeclaredFields();
   }
   return compound;
}

} // namespace

void RawDefinitionAdapter::QueueDefinition(const SrcType &source, std::ostream *destination,
                                           WorkDeque &deque)
{
   // No item is queued for a missing definition. For a field, PushChild has already written the
   // separator and the name before this call.
   if (!source.definition) {
      return;
   }
   // The visitor only picks the handler. The text is written when the entry is popped, so the
   // output follows deque order.
   DefinitionToEntriesVisitor visitor;
   source.definition->Accept(visitor);
   deque.PushBack(Entry{source, visitor.handler, destination});
}

void RawDefinitionAdapter::WriteTypeName(const SrcType &source, std::ostream *destination,
                                         WorkDeque &)
{
   WriteKindName(*source.definition, destination);
}

void RawDefinitionAdapter::WriteElementType(const SrcType &source, std::ostream *destination,
                                            WorkDeque &deque)
{
   // A union case writes only "OPTIONAL" and its element: neither the tag field
   // nor the case predicate is part of the interface's shape.
   WriteKindName(*source.definition, destination);
   if (const DataDefinitionPtr *element = FindElement(*source.definition)) {
      // The element goes through PushChild without a name, so it gets a leading separator and then
      // its own text.
      deque.PushBack(Entry{SrcType{source.separator, nullptr, *element}, &PushChild, destination});
   }
}

void RawDefinitionAdapter::WriteStructureRef(const SrcType &source, std::ostream *destination,
                                             WorkDeque &)
{
   // The reference is not followed: a structure that refers to itself would
   // never end, and its own text is written where it is defined.
   WriteKindName(*source.definition, destination);
   WriteSeparator(source.separator, destination);
   // A reference without a name writes only its kind name and the separator.
   auto reference = dynamic_cast<const StructRefDefinition *>(source.definition.get());
   if (reference && reference->GetName()) {
      *destination << *reference->GetName();
   }
}

void RawDefinitionAdapter::WriteFields(const SrcType &source, std::ostream *destination,
                                       WorkDeque &deque)
{
   const DataDefinition &definition = *source.definition;
   WriteKindName(definition, destination);
   Compound compound = FindCompound(definition);
   // An empty name still writes the separator, so only the name bytes differ between an unnamed
   // and a named structure.
   if (compound.name) {
      WriteSeparator(source.separator, destination);
      if (*compound.name) {
         *destination << **compound.name;
      }
   }
   // Without fields, or with an empty map, no brackets are written, only the kind name and any
   // name.
   if (!compound.fields || !*compound.fields || (*compound.fields)->empty()) {
      return;
   }
   const DefinitionFieldMap &fields = **compound.fields;
   WriteSeparator(source.separator, destination);
   destination->put('<');
   // The closing item is pushed before the fields, so it pops after every field and all their
   // nested items, and ">" follows the last field's text.
   deque.PushBack(
       Entry{SrcType{source.separator, nullptr, source.definition}, &WriteClosing, destination});
   // Queued greatest name first so that they run in ascending name order, and
   // all of them before the closing item.
   for (auto field = fields.rbegin(); field != fields.rend(); ++field) {
      // For fields "a" and "b" the deque gains [closing, b, a]. "a" pops first, so the text reads
      // kind, name, "<", "a" and its text, "b" and its text, ">".
      deque.PushBack(
          Entry{SrcType{source.separator, &field->first, field->second}, &PushChild, destination});
   }
}

void RawDefinitionAdapter::WriteClosing(const SrcType &source, std::ostream *destination,
                                        WorkDeque &)
{
   WriteSeparator(source.separator, destination);
   destination->put('>');
}

void RawDefinitionAdapter::PushChild(const SrcType &source, std::ostream *destination,
                                     WorkDeque &deque)
{
   // Every child begins with a separator, and a named child has another one between its name and
   // its text.
   WriteSeparator(source.separator, destination);
   if (source.name) {
      *destination << *source.name;
      WriteSeparator(source.separator, destination);
   }
   QueueDefinition(source, destination, deque);
}

void RawDefinitionAdapter::PushRoot(const SrcType &source, std::ostream *destination,
                                    WorkDeque &deque)
{
   // Unlike a child, the root gets no leading separator and no name.
   QueueDefinition(source, destination, deque);
}

void RawDefinitionAdapter::Adapt(const DataDefinitionPtr &definition, char separator,
                                 std::ostream &stream, std::list<BaseMessage> &)
{
   // Each call uses its own deque, so calls share no pending work.
   WorkDeque deque;
   PushRoot(SrcType{separator, nullptr, definition}, &stream, deque);
   // The newest item runs first, so items a handler queues come before its older siblings, which
   // gives the depth-first, pre-order text.
   while (!deque.Empty()) {
      Entry entry = deque.PopBack();
      entry.handler(entry.source, entry.destination, deque);
   }
}

void RawDefinitionAdapter::HashDefinition(Md5 &md5, const DataDefinitionPtr &definition)
{
   MD5Sink sink(md5);
   boost::iostreams::stream<MD5Sink> stream(sink);
   // The list only fills Adapt's parameter; Adapt adds nothing to it.
   std::list<BaseMessage> messages;
   // With separator 0, only names and brackets reach the context.
   Adapt(definition, 0, stream, messages);
   // Flushed and closed here so that the next Update on the context comes after
   // every byte of this text.
   stream.flush();
   stream.close();
}

} // namespace Data
} // namespace Cadu
