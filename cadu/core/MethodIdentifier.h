// The names of an interface and of one of its methods, shared between the
// layers of a call and compared by name, never by address.
#pragma once

#include <memory>
#include <string>

namespace Cadu
{
namespace Core
{

struct InterfaceIdentifier {
   static std::shared_ptr<InterfaceIdentifier> Create(const std::string &name);

   std::string name;
};

struct MethodIdentifier {
   static std::shared_ptr<MethodIdentifier> Create(std::shared_ptr<const InterfaceIdentifier> iface,
                                                   const std::string &name);

   // "<interface name>.<method name>", e.g. "com.korvel.appliance.pevo.service.start".
   std::string GetFullName() const;

   std::shared_ptr<const InterfaceIdentifier> interface;
   std::string name;
};

// Sets of identifiers: an empty pointer first, then by interface name and
// method name, byte-wise.
struct MethodIdentifierLess {
   bool operator()(const std::shared_ptr<const MethodIdentifier> &a,
                   const std::shared_ptr<const MethodIdentifier> &b) const;
};

} // namespace Core
} // namespace Cadu
