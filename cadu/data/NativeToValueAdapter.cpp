// Native scalars as values.
#include "data/NativeToValueAdapter.h"

namespace Cadu
{
namespace Data
{

DataValuePtr NativeToValueAdapter::ToIntegerValue(long long value)
{
   return IntegerValue::Create(value);
}

DataValuePtr NativeToValueAdapter::ToDoubleValue(double value)
{
   return DoubleValue::Create(value);
}

DataValuePtr NativeToValueAdapter::ToBooleanValue(bool value)
{
   return BooleanValue::Create(value);
}

DataValuePtr NativeToValueAdapter::ToBlobValue(const std::vector<uint8_t> &value)
{
   return BlobValue::Create(value);
}

DataValuePtr NativeToValueAdapter::ToStringValue(const std::string &value)
{
   return StringValue::Create(value);
}

DataValuePtr NativeToValueAdapter::ToSecretValue(const std::string &secret)
{
   return SecretValue::Create(secret);
}

DataValuePtr NativeToValueAdapter::ToVoidValue()
{
   return VoidValue::Create();
}

} // namespace Data
} // namespace Cadu
