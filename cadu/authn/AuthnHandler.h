// One way of authenticating a caller, asked by an authentication filter.
// Handlers answer, they never refuse: a caller no handler accepts is left
// for the authorization filter to turn away.
#pragma once

#include <functional>
#include <memory>

#include "core/AsyncActivation.h"
#include "data/DataValue.h"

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

} // namespace Authn
} // namespace Cadu
