// The innermost provider of the chain: posts each call through its executor
// (the server's event loop), then finds the interface and the operation and
// hands the call to the operation's signal, which answers it from there.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <string>

#include "provider/AsyncApiInterfaceContainer.h"
#include "provider/AsyncApiProvider.h"

namespace Cadu
{
namespace Provider
{

template <class Mutex = DummyMutex>
class AsyncLocalProvider : public Core::AsyncApiProvider,
                           public std::enable_shared_from_this<AsyncLocalProvider<Mutex>>
{
   struct CreateKey {
      explicit CreateKey() = default;
   };

public:
   using Executor = std::function<void(std::function<void()>)>;

   // One posted call; holds the provider so that it outlives every call it has
   // posted.
   struct InvokeOp {
      void operator()();

      std::shared_ptr<AsyncLocalProvider> provider;
      std::shared_ptr<const Core::MethodIdentifier> methodIdentifier;
      Data::DataValuePtr input;
      std::shared_ptr<Core::AsyncActivation> activation;
      Core::AsyncApiResultFn resultFn;
   };

   AsyncLocalProvider(CreateKey, Executor executor,
                      const std::list<std::shared_ptr<const AsyncApiInterface>> &interfaces);

   // Of two interfaces with one identifier in the list the first stays.
   static std::shared_ptr<AsyncLocalProvider>
   Create(Executor executor, const std::list<std::shared_ptr<const AsyncApiInterface>> &interfaces);

   // False when the identifier was already registered.
   bool AddInterface(const std::shared_ptr<const AsyncApiInterface> &interface);

   std::string GetName() const override { return "AsyncLocalProvider"; }
   // Returns once the executor has taken the call; an empty executor throws
   // std::bad_function_call to the caller.
   void Invoke(const std::shared_ptr<const Core::MethodIdentifier> &methodIdentifier,
               const Data::DataValuePtr &input,
               const std::shared_ptr<Core::AsyncActivation> &activation,
               const Core::AsyncApiResultFn &resultFn) override;

   const std::shared_ptr<AsyncApiInterfaceContainer> &GetContainer() const { return container; }

private:
   Executor executor;
   std::shared_ptr<AsyncApiInterfaceContainer> container;
};

extern template class AsyncLocalProvider<DummyMutex>;

} // namespace Provider
} // namespace Cadu
