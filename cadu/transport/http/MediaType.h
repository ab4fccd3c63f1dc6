// The six media types the transport speaks, one bit each, and the response
// serializer each answer type takes.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/ApiSerializers.h"

namespace Cadu
{
namespace Transport
{
namespace Http
{

enum MediaType : std::uint32_t {
   Json = 1,
   CleanJson = 2,
   Framed = 4,
   CFramedCleanJson = 8,
   StreamJson = 16,
   CleanStreamJson = 32
};

// The type's string; empty for 0, a combination of flags or an unknown bit.
std::string_view MediaTypeName(std::uint32_t flag);

// The OR of every type whose full string occurs in the value (byte-exact, at
// any position). No list, parameter or q-value parsing: none of the six
// strings contains another, so a plain search is enough.
std::uint32_t MediaTypeFlags(std::string_view value);

// Standard writer for 1, 4 and 16, the direct one for the clean types 2, 8
// and 32, empty for anything else. A new, stateless serializer each time.
std::shared_ptr<Core::ApiResponseSerializer> MakeResponseSerializer(std::uint32_t flag);

} // namespace Http
} // namespace Transport
} // namespace Cadu
