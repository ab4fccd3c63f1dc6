// Printable names of the data kinds.
#include "data/DataType.h"

namespace Cadu
{
namespace Data
{

namespace
{
// Indexed by the DataType value, so entries must stay in the enum's order; the last entry serves
// UNKNOWN (16).
const char *const dataTypeNames[] = {
    "VOID",          "LONG",
    "DOUBLE",        "BOOLEAN",
    "BINARY",        "STRING",
    "ERROR",         "OPTIONAL",
    "LIST",          "STRUCTURE",
    "OPAQUE",        "SECRET",
    "STRUCTURE_REF", "DYNAMIC_STRUCTURE",
    "ANY_ERROR",     "INTERNALC",
    "_UNKNOWN",
};
// Counts the table's entries, 17 here.
constexpr int dataTypeCount = sizeof dataTypeNames / sizeof dataTypeNames[0];
} // namespace

const char *GetDataTypeName(DataType type)
{
   int index = static_cast<int>(type);
   // Out-of-range input, such as -1 or 17, returns the UNKNOWN entry "_UNKNOWN".
   if (index < 0 || index >= dataTypeCount) {
      return dataTypeNames[UNKNOWN];
   }
   return dataTypeNames[index];
}

} // namespace Data
} // namespace Cadu
