// The interfaces a provider serves, by identifier, with an MD5 checksum over
// every registered definition. Copy-on-write: a published map is never
// changed, only replaced, so a reader works on a snapshot without a lock.
#pragma once

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "core/Message.h"
#include "provider/AsyncApiInterface.h"

namespace Cadu
{

// A lock that locks nothing: registration happens on one thread before
// serving starts, and lookups afterwards only read.
struct DummyMutex {
   void lock() {}
   void unlock() {}
   bool try_lock() { return true; }
};

namespace Provider
{

// Identifiers compare by the interface name, byte-wise, never by address.
struct InterfaceIdentifierLess {
   bool operator()(const std::shared_ptr<const Core::InterfaceIdentifier> &a,
                   const std::shared_ptr<const Core::InterfaceIdentifier> &b) const
   {
      return a->name < b->name;
   }
};

class AsyncApiInterfaceContainer
{
public:
   using InterfacePtr = std::shared_ptr<const AsyncApiInterface>;

   // False with "cadu.provider.interface.already.registered" appended when the
   // identifier is taken; nothing changes then.
   virtual bool AddInterface(const InterfacePtr &interface, std::list<BaseMessage> &messages) = 0;
   // False with "cadu.provider.interface.unknown" appended when not registered.
   virtual bool GetInterface(const std::shared_ptr<const Core::InterfaceIdentifier> &identifier,
                             InterfacePtr &interface, std::list<BaseMessage> &messages) const = 0;
   // In identifier order.
   virtual void ForEachInterface(const std::function<void(const InterfacePtr &)> &visit) const = 0;
   virtual std::string GetChecksum() const = 0;
   virtual ~AsyncApiInterfaceContainer() = default;
};

template <class Mutex> class AsyncApiInterfaceConcurrentContainer;

template <>
class AsyncApiInterfaceConcurrentContainer<DummyMutex> : public AsyncApiInterfaceContainer
{
public:
   using InterfaceMap = std::map<std::shared_ptr<const Core::InterfaceIdentifier>, InterfacePtr,
                                 InterfaceIdentifierLess>;

   // Of two interfaces with one identifier the first stays, without a message.
   explicit AsyncApiInterfaceConcurrentContainer(const std::list<InterfacePtr> &initial = {});

   bool AddInterface(const InterfacePtr &interface, std::list<BaseMessage> &messages) override;
   bool GetInterface(const std::shared_ptr<const Core::InterfaceIdentifier> &identifier,
                     InterfacePtr &interface, std::list<BaseMessage> &messages) const override;
   void ForEachInterface(const std::function<void(const InterfacePtr &)> &visit) const override;
   std::string GetChecksum() const override { return checksum; }

   // MD5 over the raw definitions of every interface in the map, as 32
   // lower-case hex digits.
   static std::string ComputeChecksum(const InterfaceMap &interfaces);

private:
   DummyMutex mutex;
   std::string checksum;
   std::shared_ptr<const InterfaceMap> interfaces;
};

} // namespace Provider
} // namespace Cadu
