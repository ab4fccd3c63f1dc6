#include "core/MethodResult.h"

namespace Cadu
{
namespace Core
{

std::shared_ptr<const MethodResult>
MethodResult::MakeError(std::shared_ptr<const Data::ErrorValue> error)
{
   return std::make_shared<const MethodResult>(nullptr, std::move(error), true);
}

std::shared_ptr<const MethodResult> MethodResult::MakeEmpty()
{
   return std::make_shared<const MethodResult>(nullptr, nullptr, true);
}

std::shared_ptr<const MethodResult> MethodResult::MakeOutput(Data::DataValuePtr output)
{
   return std::make_shared<const MethodResult>(std::move(output), nullptr, false);
}

} // namespace Core

void InvokeTerminatingResultCb(Core::AsyncApiResultFn &fn,
                               const std::shared_ptr<const Core::MethodResult> &result,
                               const Progress &progress, Core::AsyncApiNextResultFn &&next)
{
   if (!fn) {
      throw std::bad_function_call();
   }
   fn(result, progress, std::move(next));
   if (result) {
      // Moved out and then destroyed: the captures may own whatever holds
      // fn, so they must go only after fn is no longer touched.
      Core::AsyncApiResultFn spent = std::move(fn);
      fn = nullptr;
   }
}

} // namespace Cadu
