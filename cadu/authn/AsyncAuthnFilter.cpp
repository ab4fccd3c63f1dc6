/*
 * Builds and runs a chain of authentication filters, one per handler, around an inner provider.
 * Each filter's Invoke skips its handler once the activation already holds an outcome. Otherwise
 * it hands the handler a ProviderInvoker, which either ends the call with the handler's error or
 * records the outcome and forwards the call inwards.
 */
#include "authn/AsyncAuthnFilter.h"

namespace Cadu
{
namespace Authn
{
namespace Filter
{

std::shared_ptr<Core::AsyncApiProvider>
AsyncAuthnFilter::Create(std::shared_ptr<Core::AsyncApiProvider> next,
                         const std::list<std::shared_ptr<AuthnHandler>> &handlers)
{
   // Wrapping from the back puts the first handler outermost: handlers [A, B] give Filter(A,
   // Filter(B, next)).
   for (auto handler = handlers.rbegin(); handler != handlers.rend(); ++handler) {
      next = std::make_shared<AsyncAuthnFilter>(std::move(next), *handler);
   }
   return next;
}

void AsyncAuthnFilter::Invoke(const std::shared_ptr<const Core::MethodIdentifier> &methodIdentifier,
                              const Data::DataValuePtr &input,
                              const std::shared_ptr<Core::AsyncActivation> &activation,
                              const Core::AsyncApiResultFn &resultFn)
{
   if (activation->authnResult) {
      // An outer filter has accepted the credentials already.
      next->Invoke(methodIdentifier, input, activation, resultFn);
      return;
   }
   // The invoker holds its own copies of the call's shared pointers, so the handler may call it
   // after Invoke has returned.
   AuthnHandler::Continuation done =
       ProviderInvoker{next, methodIdentifier, input, activation, resultFn};
   handler->Authenticate(activation, done);
}

void AsyncAuthnFilter::ProviderInvoker::operator()(
    const std::shared_ptr<const Data::DataValue> &outcome)
{
   if (outcome && outcome->GetType() == Data::ERROR) {
      auto error = std::static_pointer_cast<const Data::ErrorValue>(outcome);
      InvokeTerminatingResultCb(resultFn, Core::MethodResult::MakeError(error), FinalProgress,
                                nullptr);
      return;
   }
   // An empty outcome leaves the decision to the next authentication filter.
   activation->authnResult = outcome;
   provider->Invoke(methodIdentifier, input, activation, resultFn);
}

} // namespace Filter
} // namespace Authn
} // namespace Cadu
