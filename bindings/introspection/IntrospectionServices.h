// The introspection services: what the provider serves, read from its own
// interface container at the time of each call. The implementations refer to
// the container only weakly, as the container holds them through their
// interfaces.
#pragma once

#include <memory>
#include <string>

#include "introspection/IntrospectionBindings.h"
#include "provider/AsyncApiInterfaceContainer.h"
#include "provider/AsyncLocalProvider.h"

namespace Cadu
{
namespace Provider
{
namespace Introspection
{
namespace Impl
{

using ContainerRef = std::weak_ptr<AsyncApiInterfaceContainer>;

namespace OperationSvc
{

class AsyncServiceImpl : public Bindings::OperationSvc::AsyncServiceInterface
{
public:
   explicit AsyncServiceImpl(ContainerRef container) : container(std::move(container)) {}

   void List(const std::string &service_id, const Bindings::Activation &activation,
             const Bindings::Result<Bindings::StringSet> &result) override;
   void Get(const std::string &service_id, const std::string &operation_id,
            const Bindings::Activation &activation,
            const Bindings::Result<std::shared_ptr<const Bindings::OperationSvc::Info>> &result)
       override;

private:
   ContainerRef container;
};

} // namespace OperationSvc

namespace ProviderSvc
{

class AsyncServiceImpl : public Bindings::ProviderSvc::AsyncServiceInterface
{
public:
   AsyncServiceImpl(std::string id, ContainerRef container)
       : id(std::move(id)), container(std::move(container))
   {
   }

   void
   Get(const Bindings::Activation &activation,
       const Bindings::Result<std::shared_ptr<const Bindings::ProviderSvc::Info>> &result) override;

private:
   const std::string id;
   ContainerRef container;
};

} // namespace ProviderSvc

namespace ServiceSvc
{

class AsyncServiceImpl : public Bindings::ServiceSvc::AsyncServiceInterface
{
public:
   explicit AsyncServiceImpl(ContainerRef container) : container(std::move(container)) {}

   void List(const Bindings::Activation &activation,
             const Bindings::Result<Bindings::StringSet> &result) override;
   void
   Get(const std::string &id, const Bindings::Activation &activation,
       const Bindings::Result<std::shared_ptr<const Bindings::ServiceSvc::Info>> &result) override;

private:
   ContainerRef container;
};

struct AsyncServiceImplHelper {
   // Inserts the identifier name of each interface it is called with.
   struct CollectId {
      void operator()(const AsyncApiInterfaceContainer::InterfacePtr &interface) const
      {
         ids->insert(interface->GetIdentifier()->name);
      }
      Bindings::StringSet *ids;
   };
};

} // namespace ServiceSvc

} // namespace Impl

// Registers the three introspection interfaces in the provider. Called last
// while the provider is assembled, so the provider's checksum covers every
// interface, these included. A refused registration (an identifier taken
// already) is not reported.
void AddIntrospectionInterfaces(AsyncLocalProvider<DummyMutex> &provider);

} // namespace Introspection
} // namespace Provider
} // namespace Cadu
