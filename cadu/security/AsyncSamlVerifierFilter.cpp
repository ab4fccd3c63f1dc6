#include "security/AsyncSamlVerifierFilter.h"

namespace Cadu
{
namespace Security
{
namespace Filters
{

namespace
{

bool KeepApplicationEntry(const std::pair<std::string, Core::ApplicationContextEntry> &entry)
{
   return !Core::IsHeaderOnly(entry.second);
}

bool KeepSecurityEntry(const std::pair<std::string, Core::SecurityContextWrappedEntry> &entry)
{
   return !Core::IsHeaderOnly(entry.second);
}

} // namespace

std::shared_ptr<Core::ExecutionContext>
AsyncSamlVerifierFilter::CopyCtx(const std::shared_ptr<const Core::ExecutionContext> &context)
{
   auto copy = std::make_shared<Core::ExecutionContext>();
   CopyOriganlEntries(context->applicationContext, copy->applicationContext, KeepApplicationEntry);
   CopyOriganlEntries(context->securityContext, copy->securityContext, KeepSecurityEntry);
   return copy;
}

} // namespace Filters
} // namespace Security
} // namespace Cadu
