/*
 * Keeps the served interfaces in a map that is never changed after it is published; each
 * registration builds a new map and swaps it in. The constructor and AddInterface compute the MD5
 * checksum over the new map before publishing it, so the checksum always describes the map stored
 * next to it. Readers copy the shared pointer to the current map and work on that copy.
 */
#include "provider/AsyncApiInterfaceContainer.h"

#include <mutex>

#include "data/RawDefinitionAdapter.h"
#include "util/Md5.h"

namespace Cadu
{
namespace Provider
{

using Container = AsyncApiInterfaceConcurrentContainer<DummyMutex>;

Container::AsyncApiInterfaceConcurrentContainer(const std::list<InterfacePtr> &initial)
{
   auto map = std::make_shared<InterfaceMap>();
   for (const auto &interface : initial) {
      // emplace keeps the first interface of a name; a later one with the same identifier name is
      // skipped without a message.
      map->emplace(interface->GetIdentifier(), interface);
   }
   checksum = ComputeChecksum(*map);
   interfaces = std::move(map);
}

bool Container::AddInterface(const InterfacePtr &interface, std::list<BaseMessage> &messages)
{
   // Each pass copies the current map, adds to the copy and hashes it outside the lock, then
   // publishes only if the stored map is still the one copied; otherwise it starts over from the
   // newer map.
   for (;;) {
      std::shared_ptr<const InterfaceMap> snapshot;
      {
         std::lock_guard<DummyMutex> guard(mutex);
         snapshot = interfaces;
      }
      auto updated = std::make_shared<InterfaceMap>(*snapshot);
      // The map compares identifiers by name, so a second interface with an equal name fails here
      // and nothing is published.
      if (!updated->emplace(interface->GetIdentifier(), interface).second) {
         messages.push_back(MakeMessage("cadu.provider.interface.already.registered",
                                        interface->GetIdentifier()->name));
         return false;
      }
      std::string updatedChecksum = ComputeChecksum(*updated);
      std::lock_guard<DummyMutex> guard(mutex);
      if (interfaces != snapshot) {
         // Another registration was published meanwhile; start from it.
         continue;
      }
      checksum = std::move(updatedChecksum);
      interfaces = std::move(updated);
      return true;
   }
}

bool Container::GetInterface(const std::shared_ptr<const Core::InterfaceIdentifier> &identifier,
                             InterfacePtr &interface, std::list<BaseMessage> &messages) const
{
   // The snapshot keeps the map alive even if a registration replaces it.
   std::shared_ptr<const InterfaceMap> snapshot = interfaces;
   auto found = snapshot->find(identifier);
   if (found == snapshot->end()) {
      messages.push_back(MakeMessage("cadu.provider.interface.unknown", identifier->name));
      return false;
   }
   interface = found->second;
   return true;
}

void Container::ForEachInterface(const std::function<void(const InterfacePtr &)> &visit) const
{
   std::shared_ptr<const InterfaceMap> snapshot = interfaces;
   for (const auto &entry : *snapshot) {
      visit(entry.second);
   }
}

// The map iterates in ascending name order, so the digest depends only on which definitions are
// registered, not on the order they were added.
std::string Container::ComputeChecksum(const InterfaceMap &interfaces)
{
   Md5 md5;
   for (const auto &entry : interfaces) {
      Data::RawDefinitionAdapter::HashInterface(md5, entry.second);
   }
   return md5.HexDigest();
}

} // namespace Provider
} // namespace Cadu
