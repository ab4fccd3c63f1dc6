// A provider of the chain that answers calls: the request filters in front
// and the local provider innermost. Each passes an admitted call inwards or
// answers it through the result function.
#pragma once

#include <memory>
#include <string>

#include "core/AsyncActivation.h"
#include "core/MethodIdentifier.h"
#include "core/MethodResult.h"
#include "data/DataValue.h"

namespace Cadu
{
namespace Core
{

class AsyncApiProvider
{
public:
   virtual std::string GetName() const = 0;
   // The outcome goes through resultFn, never as an exception.
   virtual void Invoke(const std::shared_ptr<const MethodIdentifier> &methodIdentifier,
                       const Data::DataValuePtr &input,
                       const std::shared_ptr<AsyncActivation> &activation,
                       const AsyncApiResultFn &resultFn) = 0;
   virtual ~AsyncApiProvider() = default;
};

} // namespace Core
} // namespace Cadu
