// The authentication filter of the provider chain: asks its handler about the
// call's credentials unless an outer filter has already accepted them, then
// passes the call inwards or answers it with the handler's error. The filter
// never wraps the result function: inner providers answer the caller directly.
#pragma once

#include <list>
#include <memory>
#include <string>

#include "authn/AuthnHandler.h"
#include "provider/AsyncApiProvider.h"

namespace Cadu
{
namespace Authn
{
namespace Filter
{

class AsyncAuthnFilter : public Core::AsyncApiProvider,
                         public std::enable_shared_from_this<AsyncAuthnFilter>
{
public:
   // One filter per handler in front of next; the first handler's filter is
   // outermost, so handlers are asked in list order. No handlers: next itself.
   static std::shared_ptr<Core::AsyncApiProvider>
   Create(std::shared_ptr<Core::AsyncApiProvider> next,
          const std::list<std::shared_ptr<AuthnHandler>> &handlers);

   // Holds the call while the handler decides.
   struct ProviderInvoker {
      void operator()(const std::shared_ptr<const Data::DataValue> &outcome);

      std::shared_ptr<Core::AsyncApiProvider> provider;
      std::shared_ptr<const Core::MethodIdentifier> methodIdentifier;
      Data::DataValuePtr input;
      std::shared_ptr<Core::AsyncActivation> activation;
      Core::AsyncApiResultFn resultFn;
   };

   AsyncAuthnFilter(std::shared_ptr<Core::AsyncApiProvider> next,
                    std::shared_ptr<AuthnHandler> handler)
       : next(std::move(next)), handler(std::move(handler))
   {
   }

   std::string GetName() const override { return "AsyncAuthnFilter"; }
   void Invoke(const std::shared_ptr<const Core::MethodIdentifier> &methodIdentifier,
               const Data::DataValuePtr &input,
               const std::shared_ptr<Core::AsyncActivation> &activation,
               const Core::AsyncApiResultFn &resultFn) override;

private:
   std::shared_ptr<Core::AsyncApiProvider> next;
   std::shared_ptr<AuthnHandler> handler;
};

} // namespace Filter
} // namespace Authn
} // namespace Cadu
