// Native scalars as values: each gives a new value owned by a shared pointer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/DataValue.h"

namespace Cadu
{
namespace Data
{

class NativeToValueAdapter
{
public:
   static DataValuePtr ToIntegerValue(long long value);
   static DataValuePtr ToDoubleValue(double value);
   static DataValuePtr ToBooleanValue(bool value);
   static DataValuePtr ToBlobValue(const std::vector<uint8_t> &value);
   static DataValuePtr ToStringValue(const std::string &value);
   static DataValuePtr ToSecretValue(const std::string &secret);
   // The result of an operation that returns no data.
   static DataValuePtr ToVoidValue();
};

} // namespace Data
} // namespace Cadu
