/*
 * Creates shared interface and method identifiers and orders methods by interface name, then
 * method name; a missing interface counts as an empty name.
 */
#include "core/MethodIdentifier.h"

#include <tuple>

namespace Cadu
{
namespace Core
{

namespace
{

const std::string &InterfaceName(const MethodIdentifier &method)
{
   static const std::string none;
   // A static empty string, so the returned reference outlives the call.
   return method.interface ? method.interface->name : none;
}

} // namespace

std::shared_ptr<InterfaceIdentifier> InterfaceIdentifier::Create(const std::string &name)
{
   return std::shared_ptr<InterfaceIdentifier>(new InterfaceIdentifier{name});
}

std::shared_ptr<MethodIdentifier>
MethodIdentifier::Create(std::shared_ptr<const InterfaceIdentifier> iface, const std::string &name)
{
   return std::shared_ptr<MethodIdentifier>(new MethodIdentifier{std::move(iface), name});
}

std::string MethodIdentifier::GetFullName() const
{
   return InterfaceName(*this) + "." + name;
}

bool MethodIdentifierLess::operator()(const std::shared_ptr<const MethodIdentifier> &a,
                                      const std::shared_ptr<const MethodIdentifier> &b) const
{
   if (!a || !b) {
      // A null pointer is less only than a non-null one; two nulls are equivalent.
      return !a && b;
   }
   return std::tie(InterfaceName(*a), a->name) < std::tie(InterfaceName(*b), b->name);
}

} // namespace Core
} // namespace Cadu
