// What a caller said about itself and the call: the application context, the
// security context and further request properties. Request headers override
// values that the body set; readers use the effective value.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <boost/optional.hpp>

namespace Cadu
{
namespace Core
{

// A value from the request body, optionally overridden from a header.
template <class Primary, class Override> struct WrapT {
   Primary primary;
   Override override;
};

using ApplicationContextEntry = WrapT<std::string, boost::optional<std::string>>;

// The override when a header set one, else the body's value.
inline const std::string &EffectiveValue(const ApplicationContextEntry &entry)
{
   return entry.override ? *entry.override : entry.primary;
}

struct SecurityContextValue {
   std::string text;                          // when kind is 1
   std::map<std::string, std::string> fields; // when kind is 2
   int32_t kind = 0;                          // 0 nothing set yet
};

struct SecurityContextWrappedEntry {
   SecurityContextValue primary;
   boost::optional<SecurityContextValue> override;
};

class ExecutionContext
{
public:
   virtual ~ExecutionContext() = default;

   std::map<std::string, ApplicationContextEntry> applicationContext;
   std::map<std::string, SecurityContextWrappedEntry> securityContext;
   std::map<std::string, ApplicationContextEntry> requestProperties;
};

} // namespace Core
} // namespace Cadu
