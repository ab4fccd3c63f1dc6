// The printable kind names, which appear in messages and interface checksums.
#include "data/DataType.h"

#include <gtest/gtest.h>

using namespace Cadu::Data;

TEST(DataTypeTest, EveryKindHasItsPrintedName)
{
   const char *expected[] = {"VOID",          "LONG",
                             "DOUBLE",        "BOOLEAN",
                             "BINARY",        "STRING",
                             "ERROR",         "OPTIONAL",
                             "LIST",          "STRUCTURE",
                             "OPAQUE",        "SECRET",
                             "STRUCTURE_REF", "DYNAMIC_STRUCTURE",
                             "ANY_ERROR",     "INTERNALC",
                             "_UNKNOWN"};
   // Indices 0 to 16 follow the enumerators in order, so the numeric values of the kinds are fixed
   // by this table; 16 is the "_UNKNOWN" entry.
   for (int i = 0; i <= 16; ++i) {
      EXPECT_STREQ(expected[i], GetDataTypeName(static_cast<DataType>(i))) << i;
   }
}

TEST(DataTypeTest, ValuesOutsideTheKindsReadAsUnknown)
{
   // Out-of-range numbers on either side, such as 17 or -1, fall back to "_UNKNOWN".
   EXPECT_STREQ("_UNKNOWN", GetDataTypeName(static_cast<DataType>(17)));
   EXPECT_STREQ("_UNKNOWN", GetDataTypeName(static_cast<DataType>(-1)));
}
