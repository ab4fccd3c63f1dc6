// The operation names the metadata services share: one getter per name serves
// every service, and each service's method class derives from it.
#pragma once

#include <string>

namespace Com
{
namespace Korvel
{
namespace Cadu
{
namespace Metadata
{

struct ListMethod {
   static std::string GetCanonicalName() { return "list"; }
};
struct GetMethod {
   static std::string GetCanonicalName() { return "get"; }
};
struct FingerprintMethod {
   static std::string GetCanonicalName() { return "fingerprint"; }
};

} // namespace Metadata
} // namespace Cadu
} // namespace Korvel
} // namespace Com
