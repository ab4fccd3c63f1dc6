/*
 * Implements the three introspection services by reading the provider's interface container anew
 * on every call. Each method first locks its weak reference to the container and answers
 * internal_server_error when the container is gone. Failed lookups answer not_found with the
 * container's or the interface's own messages. OperationNames is shared by operation list and
 * service get, so both report the same names for an interface. AddIntrospectionInterfaces gives
 * each implementation the same container reference, wraps it with the matching binding builder and
 * registers the result.
 */
#include "introspection/IntrospectionServices.h"

#include "std/Errors.h"

namespace Cadu
{
namespace Provider
{
namespace Introspection
{
namespace Impl
{
namespace
{

using Com::Korvel::Cadu::Std::Errors::NotFound;

// Only while the provider is torn down can the container be gone.
std::shared_ptr<const Data::ErrorValue> ContainerGone()
{
   // No messages go into the error, so it has no fields, as the gone-container test expects.
   return Data::ErrorValue::Create(InternalServerError);
}

// The names of the interface's operations; false with the container's message
// when no interface has that identifier.
bool OperationNames(const AsyncApiInterfaceContainer &container, const std::string &identifier,
                    Bindings::StringSet &names, AsyncApiInterfaceContainer::InterfacePtr &interface,
                    Data::MessageList &messages)
{
   // The identifier is built from the raw string, so the match is exact and case matters: the
   // Greeter name with a capital G is not found.
   if (!container.GetInterface(Core::InterfaceIdentifier::Create(identifier), interface,
                               messages)) {
      return false;
   }
   // names is only inserted into; being a set, it comes out sorted with duplicates merged,
   // whatever order the definition lists its methods in.
   for (const auto &method : interface->GetDefinition()->methods) {
      names.insert(method->name);
   }
   return true;
}

} // namespace

namespace OperationSvc
{

void AsyncServiceImpl::List(const std::string &service_id, const Bindings::Activation &,
                            const Bindings::Result<Bindings::StringSet> &result)
{
   // The reference is weak; locking it keeps the container alive for the rest of this call.
   auto registry = container.lock();
   if (!registry) {
      result.SetError(ContainerGone());
      return;
   }
   Bindings::StringSet names;
   AsyncApiInterfaceContainer::InterfacePtr interface;
   Data::MessageList messages;
   if (!OperationNames(*registry, service_id, names, interface, messages)) {
      // The messages are the container's own: one entry naming the unknown interface.
      result.SetError(NotFound::MakeErrorValue(messages));
      return;
   }
   result.SetResult(names);
}

void AsyncServiceImpl::Get(
    const std::string &service_id, const std::string &operation_id, const Bindings::Activation &,
    const Bindings::Result<std::shared_ptr<const Bindings::OperationSvc::Info>> &result)
{
   auto registry = container.lock();
   if (!registry) {
      result.SetError(ContainerGone());
      return;
   }
   AsyncApiInterfaceContainer::InterfacePtr interface;
   std::shared_ptr<AsyncApiMethod> method;
   Data::MessageList messages;
   // GetMethod runs only when the interface is found, so messages hold one entry: either the
   // unknown interface, or the missing method with the interface name and then the operation name.
   if (!registry->GetInterface(Core::InterfaceIdentifier::Create(service_id), interface,
                               messages) ||
       !interface->GetMethod(operation_id, method, messages)) {
      result.SetError(NotFound::MakeErrorValue(messages));
      return;
   }
   auto info = std::make_shared<Bindings::OperationSvc::Info>();
   info->input_definition = method->GetInputDefinition();
   info->output_definition = method->GetOutputDefinition();
   // Declared errors come first and the standard ones after; an operation that declares none gets
   // four.
   for (const auto &error : AddStandardErrorDefinitions(method->ErrorDefinitions())) {
      info->error_definitions.push_back(error);
   }
   result.SetResult(std::shared_ptr<const Bindings::OperationSvc::Info>(std::move(info)));
}

} // namespace OperationSvc

namespace ProviderSvc
{

void AsyncServiceImpl::Get(
    const Bindings::Activation &,
    const Bindings::Result<std::shared_ptr<const Bindings::ProviderSvc::Info>> &result)
{
   auto registry = container.lock();
   if (!registry) {
      result.SetError(ContainerGone());
      return;
   }
   auto info = std::make_shared<Bindings::ProviderSvc::Info>();
   // The name given at construction, which is the provider's name, not anything read from the
   // container.
   info->id = id;
   // Read at call time, so it reflects the interfaces registered when the request arrives.
   info->checksum = registry->GetChecksum();
   result.SetResult(std::shared_ptr<const Bindings::ProviderSvc::Info>(std::move(info)));
}

} // namespace ProviderSvc

namespace ServiceSvc
{

void AsyncServiceImpl::List(const Bindings::Activation &,
                            const Bindings::Result<Bindings::StringSet> &result)
{
   auto registry = container.lock();
   if (!registry) {
      result.SetError(ContainerGone());
      return;
   }
   Bindings::StringSet ids;
   // CollectId inserts each identifier's name, and the set sorts them.
   registry->ForEachInterface(AsyncServiceImplHelper::CollectId{&ids});
   result.SetResult(ids);
}

void AsyncServiceImpl::Get(
    const std::string &id, const Bindings::Activation &,
    const Bindings::Result<std::shared_ptr<const Bindings::ServiceSvc::Info>> &result)
{
   auto registry = container.lock();
   if (!registry) {
      result.SetError(ContainerGone());
      return;
   }
   // The operation names are written straight into the record, so nothing has to be copied on
   // success.
   auto info = std::make_shared<Bindings::ServiceSvc::Info>();
   AsyncApiInterfaceContainer::InterfacePtr interface;
   Data::MessageList messages;
   if (!OperationNames(*registry, id, info->operations, interface, messages)) {
      result.SetError(NotFound::MakeErrorValue(messages));
      return;
   }
   result.SetResult(std::shared_ptr<const Bindings::ServiceSvc::Info>(std::move(info)));
}

} // namespace ServiceSvc

} // namespace Impl

void AddIntrospectionInterfaces(AsyncLocalProvider<DummyMutex> &provider)
{
   // All three implementations share this weak reference, so none of them keeps the container
   // alive.
   const Impl::ContainerRef container = provider.GetContainer();
   provider.AddInterface(Bindings::OperationSvc::CreateAsyncApiInterface(
       std::make_shared<Impl::OperationSvc::AsyncServiceImpl>(container)));
   provider.AddInterface(Bindings::ProviderSvc::CreateAsyncApiInterface(
       std::make_shared<Impl::ProviderSvc::AsyncServiceImpl>(provider.GetName(), container)));
   // Registration order does not show in service list, which sorts.
   provider.AddInterface(Bindings::ServiceSvc::CreateAsyncApiInterface(
       std::make_shared<Impl::ServiceSvc::AsyncServiceImpl>(container)));
}

} // namespace Introspection
} // namespace Provider
} // namespace Cadu
