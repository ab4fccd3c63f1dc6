// An API interface: the method signals of one service under its identifier.
// Built once at start-up and only read afterwards, so lookups take no lock.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/Message.h"
#include "core/MethodIdentifier.h"
#include "provider/AsyncApiMethod.h"

namespace Cadu
{
namespace Core
{

struct InterfaceDefinition {
   std::shared_ptr<const InterfaceIdentifier> identifier;
   std::set<std::shared_ptr<const MethodIdentifier>, MethodIdentifierLess> methods;
};

} // namespace Core

namespace Provider
{

class AsyncApiInterface
{
public:
   using MethodMap = std::map<std::string, std::shared_ptr<AsyncApiMethod>>;

   virtual std::shared_ptr<const Core::InterfaceIdentifier> GetIdentifier() const = 0;
   virtual std::shared_ptr<const Core::InterfaceDefinition> GetDefinition() const = 0;
   // False with "cadu.async.api.interface.missing.method" appended when the
   // interface has no operation of that name.
   virtual bool GetMethod(const std::string &name, std::shared_ptr<AsyncApiMethod> &method,
                          std::list<BaseMessage> &messages) const = 0;
   virtual const MethodMap &GetMethods() const = 0;
   virtual ~AsyncApiInterface() = default;
};

class LockFreeAsyncApiInterface : public AsyncApiInterface
{
public:
   // Of two operations with one name the first stays; the later is dropped.
   static std::shared_ptr<AsyncApiInterface>
   Create(const std::shared_ptr<const Core::InterfaceIdentifier> &identifier,
          const std::list<std::shared_ptr<AsyncApiMethod>> &methods);

   LockFreeAsyncApiInterface(const std::shared_ptr<const Core::InterfaceIdentifier> &identifier,
                             const std::list<std::shared_ptr<AsyncApiMethod>> &methods);

   std::shared_ptr<const Core::InterfaceIdentifier> GetIdentifier() const override
   {
      return identifier;
   }
   std::shared_ptr<const Core::InterfaceDefinition> GetDefinition() const override
   {
      return definition;
   }
   bool GetMethod(const std::string &name, std::shared_ptr<AsyncApiMethod> &method,
                  std::list<BaseMessage> &messages) const override;
   const MethodMap &GetMethods() const override { return methods; }

private:
   std::shared_ptr<const Core::InterfaceIdentifier> identifier;
   std::shared_ptr<const Core::InterfaceDefinition> definition;
   MethodMap methods;
};

} // namespace Provider
} // namespace Cadu
