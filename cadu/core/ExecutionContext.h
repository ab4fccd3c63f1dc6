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

// An entry that only a header created: the body never sent it, so a request
// re-serialized for signature checking must leave it out.
inline bool IsHeaderOnly(const ApplicationContextEntry &entry)
{
   return entry.override && entry.primary.empty();
}

struct SecurityContextValue {
   std::string text;                          // when kind is 1
   std::map<std::string, std::string> fields; // when kind is 2
   int32_t kind = 0;                          // 0 nothing set yet
};

struct SecurityContextWrappedEntry {
   // The text becomes the entry's first value; a header's override stays.
   void AssignString(const std::string &text)
   {
      primary.text = text;
      primary.fields.clear();
      primary.kind = 1;
   }

   SecurityContextValue primary;
   boost::optional<SecurityContextValue> override;
};

// The override when a header set one, else the body's value.
inline const SecurityContextValue &EffectiveValue(const SecurityContextWrappedEntry &entry)
{
   return entry.override ? *entry.override : entry.primary;
}

// An override that stands beside no body value of its own shape: only a
// header created the entry, so the caller's signed text never held it.
inline bool IsHeaderOnly(const SecurityContextWrappedEntry &entry)
{
   if (!entry.override) {
      return false;
   }
   switch (entry.override->kind) {
   case 1:
      return entry.primary.text.empty();
   case 2:
      return entry.primary.fields.empty();
   default:
      return true;
   }
}

class ExecutionContext
{
public:
   virtual ~ExecutionContext() = default;

   std::map<std::string, ApplicationContextEntry> applicationContext;
   std::map<std::string, SecurityContextWrappedEntry> securityContext;
   std::map<std::string, ApplicationContextEntry> requestProperties;
};

// Security-context scheme ids that the runtime and the provider's handlers
// both read or write.
inline constexpr const char *UserPassScheme = "com.korvel.cadu.std.security.user_pass";
inline constexpr const char *SamlHokScheme = "com.korvel.cadu.std.security.saml_hok_token";

} // namespace Core
} // namespace Cadu
