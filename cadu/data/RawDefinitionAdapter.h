// The raw text of a data definition and the checksum of the interfaces a
// provider serves. The raw text is only ever fed to an MD5 context, so its exact
// bytes are the contract: kind names, structure and field names, "<" and ">"
// around a structure's fields, nothing else. The walk runs on the work deque,
// never recursing, so deeply nested definitions do not grow the machine stack.
#pragma once

#include "core/Message.h"
#include "data/DataDefinition.h"
#include "data/DefinitionVisitor.h"
#include "data/Deque.h"
#include "util/Md5.h"

#include <list>
#include <map>
#include <memory>
#include <ostream>
#include <string>

namespace Cadu
{
namespace Data
{

class RawDefinitionAdapter
{
public:
   // The source of one work item.
   struct SrcType {
      // Written between the parts of a named entry; 0 writes nothing (the
      // checksum walk, the only user, passes 0).
      char separator;
      // The field's name when the item stands for a field of a structure. It
      // points into the parent's field map, which the caller's tree keeps alive.
      const std::string *name;
      DataDefinitionPtr definition;
   };

   class WorkDeque;
   using Handler = void (*)(const SrcType &source, std::ostream *destination, WorkDeque &deque);
   using Entry = BasicAdaptEntry<SrcType, Handler, std::ostream *>;
   class WorkDeque : public Deque<Entry>
   {
   };

   // Picks the handler that writes a definition of the visited class.
   class DefinitionToEntriesVisitor : public DefinitionVisitor
   {
   public:
      Handler handler = nullptr;

      void Visit(const std::shared_ptr<const VoidDefinition> &) override;
      void VisitOpaque(const std::shared_ptr<const DataDefinition> &) override;
      void Visit(const std::shared_ptr<const DynamicStructureDefinition> &) override;
      void VisitAnyError(const std::shared_ptr<const DataDefinition> &) override;
      void Visit(const std::shared_ptr<const IntegerDefinition> &) override;
      void Visit(const std::shared_ptr<const DoubleDefinition> &) override;
      void Visit(const std::shared_ptr<const BooleanDefinition> &) override;
      void VisitBinary(const std::shared_ptr<const DataDefinition> &) override;
      void Visit(const std::shared_ptr<const StringDefinition> &) override;
      void VisitSecret(const std::shared_ptr<const DataDefinition> &) override;
      void Visit(const std::shared_ptr<const ErrorDefinition> &) override;
      void Visit(const std::shared_ptr<const OptionalDefinition> &) override;
      void Visit(const std::shared_ptr<const ListDefinition> &) override;
      void Visit(const std::shared_ptr<const StructDefinition> &) override;
      void Visit(const std::shared_ptr<const StructRefDefinition> &) override;
      void Visit(const std::shared_ptr<const IsOneOfDefinition> &) override;
      void Visit(const std::shared_ptr<const UnionCaseDefinition> &) override;
   };

   // Handlers: each writes to the item's stream and may queue further items.
   static void WriteTypeName(const SrcType &source, std::ostream *destination, WorkDeque &deque);
   static void WriteElementType(const SrcType &source, std::ostream *destination, WorkDeque &deque);
   static void WriteStructureRef(const SrcType &source, std::ostream *destination,
                                 WorkDeque &deque);
   static void WriteFields(const SrcType &source, std::ostream *destination, WorkDeque &deque);
   static void WriteClosing(const SrcType &source, std::ostream *destination, WorkDeque &deque);
   static void PushChild(const SrcType &source, std::ostream *destination, WorkDeque &deque);
   static void PushRoot(const SrcType &source, std::ostream *destination, WorkDeque &deque);

   // Writes the raw text of the definition; adds no message. A missing
   // definition (the root, an element or a field) contributes no text.
   static void Adapt(const DataDefinitionPtr &definition, char separator, std::ostream &stream,
                     std::list<BaseMessage> &messages);

   // Feeds the raw text of the definition to the context; every byte has
   // reached the context when this returns.
   static void HashDefinition(Md5 &md5, const DataDefinitionPtr &definition);

   // Feeds a method: its name, the raw input, the raw output and the raw text
   // of each error definition in list order. Method is the provider's method
   // record (GetName, GetInputDefinition, GetOutputDefinition, ErrorDefinitions).
   template <class Method> static void HashMethod(Md5 &md5, const std::shared_ptr<Method> &method)
   {
      md5.Update(std::string(method->GetName()));
      HashDefinition(md5, method->GetInputDefinition());
      HashDefinition(md5, method->GetOutputDefinition());
      for (const auto &error : method->ErrorDefinitions()) {
         HashDefinition(md5, error);
      }
   }

   // Feeds an interface: its identifier's name, then every method in ascending
   // name order, which the std::map of the interface guarantees. Nothing is
   // written between the pieces.
   template <class MethodPtr>
   static void HashInterface(Md5 &md5, const std::string &identifierName,
                             const std::map<std::string, MethodPtr> &methods)
   {
      md5.Update(identifierName);
      for (const auto &entry : methods) {
         HashMethod(md5, entry.second);
      }
   }

   // The same for the provider's interface record, whose identifier holds the
   // interface name and whose method map is keyed by method name.
   template <class Interface>
   static void HashInterface(Md5 &md5, const std::shared_ptr<Interface> &interface)
   {
      HashInterface(md5, interface->GetIdentifier()->name, interface->GetMethods());
   }

private:
   static void QueueDefinition(const SrcType &source, std::ostream *destination, WorkDeque &deque);
};

} // namespace Data
} // namespace Cadu
