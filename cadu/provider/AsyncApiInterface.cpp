/*
 * Builds an interface whose method map and definition are filled together in the constructor and
 * then only read. GetMethod answers by name from the map and, on a miss, appends a message naming
 * the interface and the method.
 */
#include "provider/AsyncApiInterface.h"

namespace Cadu
{
namespace Provider
{

std::shared_ptr<AsyncApiInterface> LockFreeAsyncApiInterface::Create(
    const std::shared_ptr<const Core::InterfaceIdentifier> &identifier,
    const std::list<std::shared_ptr<AsyncApiMethod>> &methods)
{
   return std::make_shared<LockFreeAsyncApiInterface>(identifier, methods);
}

LockFreeAsyncApiInterface::LockFreeAsyncApiInterface(
    const std::shared_ptr<const Core::InterfaceIdentifier> &identifier,
    const std::list<std::shared_ptr<AsyncApiMethod>> &methodList)
    : identifier(identifier)
{
   auto built = std::make_shared<Core::InterfaceDefinition>();
   built->identifier = identifier;
   for (const auto &method : methodList) {
      // The definition's set gets a method identifier for every listed method, keyed by this
      // interface's identifier and the method's name.
      built->methods.insert(Core::MethodIdentifier::Create(identifier, method->GetName()));
      // emplace leaves an existing entry alone, so of two methods with one name only the first is
      // reachable through GetMethod.
      methods.emplace(method->GetName(), method);
   }
   // The definition is stored only once it holds every method, so GetDefinition never sees a
   // half-built set.
   definition = std::move(built);
}

bool LockFreeAsyncApiInterface::GetMethod(const std::string &name,
                                          std::shared_ptr<AsyncApiMethod> &method,
                                          std::list<BaseMessage> &messages) const
{
   auto found = methods.find(name);
   if (found == methods.end()) {
      // Both names go into the message, e.g. interface "a" and name "x" give arguments "a", "x".
      messages.push_back(
          MakeMessage("cadu.async.api.interface.missing.method", identifier->name, name));
      return false;
   }
   method = found->second;
   return true;
}

} // namespace Provider
} // namespace Cadu
