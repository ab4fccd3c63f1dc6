/*
 * Defers each call through the executor and, when the posted operation runs, looks up the
 * interface and then the method. A failed lookup is answered with OperationNotFoundError carrying
 * the lookup messages; otherwise the call goes to the method unchanged.
 */
#include "provider/AsyncLocalProvider.h"

#include "provider/StandardErrors.h"

namespace Cadu
{
namespace Provider
{

template <class Mutex>
AsyncLocalProvider<Mutex>::AsyncLocalProvider(
    CreateKey, Executor executor,
    const std::list<std::shared_ptr<const AsyncApiInterface>> &interfaces)
    : executor(std::move(executor)),
      container(std::make_shared<AsyncApiInterfaceConcurrentContainer<Mutex>>(interfaces))
{
}

template <class Mutex>
std::shared_ptr<AsyncLocalProvider<Mutex>> AsyncLocalProvider<Mutex>::Create(
    Executor executor, const std::list<std::shared_ptr<const AsyncApiInterface>> &interfaces)
{
   return std::make_shared<AsyncLocalProvider>(CreateKey(), std::move(executor), interfaces);
}

template <class Mutex>
bool AsyncLocalProvider<Mutex>::AddInterface(
    const std::shared_ptr<const AsyncApiInterface> &interface)
{
   // The container's reasons for a refusal are dropped; callers see only the boolean.
   std::list<BaseMessage> ignored;
   return container->AddInterface(interface, ignored);
}

template <class Mutex>
void AsyncLocalProvider<Mutex>::Invoke(
    const std::shared_ptr<const Core::MethodIdentifier> &methodIdentifier,
    const Data::DataValuePtr &input, const std::shared_ptr<Core::AsyncActivation> &activation,
    const Core::AsyncApiResultFn &resultFn)
{
   // This throws std::bad_weak_ptr unless a shared_ptr owns the provider, which Create ensures.
   std::shared_ptr<AsyncLocalProvider> self(this->weak_from_this());
   executor(InvokeOp{std::move(self), methodIdentifier, input, activation, resultFn});
}

template <class Mutex> void AsyncLocalProvider<Mutex>::InvokeOp::operator()()
{
   std::list<BaseMessage> messages;
   std::shared_ptr<const AsyncApiInterface> interface;
   std::shared_ptr<AsyncApiMethod> method;
   // The method lookup runs only after the interface is found, and both append to one message
   // list.
   if (!provider->container->GetInterface(methodIdentifier->interface, interface, messages) ||
       !interface->GetMethod(methodIdentifier->name, method, messages)) {
      // FinalProgress ends the call here.
      InvokeTerminatingResultCb(resultFn,
                                Core::MethodResult::MakeError(Data::ErrorValue::CreateWithMessages(
                                    OperationNotFoundError, messages)),
                                FinalProgress, nullptr);
      return;
   }
   method->Invoke(input, activation, resultFn);
}

// Only the DummyMutex instantiation is compiled, matching the header's extern declaration.
template class AsyncLocalProvider<DummyMutex>;

} // namespace Provider
} // namespace Cadu
