/*
 * Copies the application entries the body sent, dropping header-only ones, plus the security
 * context unfiltered, for signature checking.
 */
#include "core/ExecutionContext.h"

namespace Cadu
{
namespace Core
{

ExecutionContext CopyForSignatureCheck(const ExecutionContext &context)
{
   ExecutionContext copy;
   for (const auto &entry : context.applicationContext) {
      if (!IsHeaderOnly(entry.second)) {
         copy.applicationContext.insert(entry);
      }
   }
   copy.securityContext = context.securityContext;
   return copy;
}

} // namespace Core
} // namespace Cadu
