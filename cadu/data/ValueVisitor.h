// The visitor over the value kinds: one operation per concrete kind, each
// given a shared pointer to the value as its own const class.
#pragma once

#include <memory>

namespace Cadu
{
namespace Data
{

class VoidValue;
class IntegerValue;
class DoubleValue;
class BooleanValue;
class BlobValue;
class StringValue;
class SecretValue;
class ErrorValue;
class OptionalValue;
class ListValue;
class StructValue;

class ValueVisitor
{
public:
   // The order of these operations is part of the interface: secret comes
   // before error and error before optional, unlike the kind numbers.
   virtual void Visit(const std::shared_ptr<const VoidValue> &value) = 0;
   virtual void Visit(const std::shared_ptr<const IntegerValue> &value) = 0;
   virtual void Visit(const std::shared_ptr<const DoubleValue> &value) = 0;
   virtual void Visit(const std::shared_ptr<const BooleanValue> &value) = 0;
   virtual void Visit(const std::shared_ptr<const BlobValue> &value) = 0;
   virtual void Visit(const std::shared_ptr<const StringValue> &value) = 0;
   virtual void Visit(const std::shared_ptr<const SecretValue> &value) = 0;
   virtual void Visit(const std::shared_ptr<const ErrorValue> &value) = 0;
   virtual void Visit(const std::shared_ptr<const OptionalValue> &value) = 0;
   virtual void Visit(const std::shared_ptr<const ListValue> &value) = 0;
   virtual void Visit(const std::shared_ptr<const StructValue> &value) = 0;
   virtual ~ValueVisitor() = default;
};

} // namespace Data
} // namespace Cadu
