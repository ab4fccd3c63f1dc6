// A protocol handler carries one transport request to the provider and its
// answer back. The transport starts it with two callbacks: the notice that
// the request has been read, and the completion that ends the exchange.
#pragma once

#include <functional>
#include <memory>

#include "data/DataValue.h"

namespace Cadu
{
namespace Provider
{

class AsyncProtocolHandler
{
public:
   using RequestReceivedCb = std::function<void()>;
   // Empty on success. Called once, after the answer was written or failed.
   using CompletionCb = std::function<void(const std::shared_ptr<const Data::ErrorValue> &)>;

   // Returns at once; the work runs later on the event loop.
   virtual void Handle(RequestReceivedCb received, CompletionCb completion) = 0;
   virtual ~AsyncProtocolHandler() = default;
};

} // namespace Provider
} // namespace Cadu
