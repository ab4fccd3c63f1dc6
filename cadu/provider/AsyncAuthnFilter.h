// The authentication filter of the provider chain: asks its handler about the
// call's credentials unless an outer filter has already accepted them, then
// passes the call inwards or answers it with the handler's error. The filter
// never wraps the result function: inner providers answer the caller directly.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "provider/AsyncApiProvider.h"

namespace Cadu
{
namespace Authn
{

class AuthnHandler
{
public:
   using Continuation = std::function<void(const std::shared_ptr<const Data::DataValue> &)>;

   // Calls `done` once: a structure naming the accepted scheme, an error value
   // that refuses the call, or an empty pointer when the handler found no
   // credentials of its kind.
   virtual void Authenticate(const std::shared_ptr<Core::AsyncActivation> &activation,
                             const Continuation &done) = 0;
   virtual ~AuthnHandler() = default;
};

namespace Filter
{

class AsyncAuthnFilter : public Core::AsyncApiProvider
{
public:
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
