// The kinds of API data shared by values and definitions, and the names the
// runtime prints, hashes and returns for them.
#pragma once

#include <cstdint>

namespace Cadu
{
namespace Data
{

enum DataType : int32_t {
   VOID = 0,
   LONG = 1,
   DOUBLE = 2,
   BOOLEAN = 3,
   BINARY = 4,
   STRING = 5,
   ERROR = 6,
   OPTIONAL = 7,
   LIST = 8,
   STRUCTURE = 9,
   OPAQUE = 10,
   SECRET = 11,
   STRUCTURE_REF = 12,
   DYNAMIC_STRUCTURE = 13,
   ANY_ERROR = 14,
   INTERNALC = 15,
   UNKNOWN = 16, // printed "_UNKNOWN"
};

// The kind's name, e.g. "LONG" for LONG. Only 0 to 16 are kinds; anything else
// is a caller's fault and is answered with "_UNKNOWN" rather than a wild read.
const char *GetDataTypeName(DataType type);

} // namespace Data
} // namespace Cadu
