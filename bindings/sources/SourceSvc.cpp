#include "sources/SourceSvc.h"

namespace Com
{
namespace Korvel
{
namespace Cadu
{
namespace Metadata
{

void CopySourceSpecFields(const SourceSpecFields &from, SourceSpecFields &to)
{
   to.description = from.description;
   to.type = from.type;
   to.filepath = from.filepath;
   to.address = from.address;
}

} // namespace Metadata
} // namespace Cadu
} // namespace Korvel
} // namespace Com
