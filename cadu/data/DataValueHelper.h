// Conversions of values into native scalars. A visitor per (mode, native
// type): strict takes only the value kind of the native type, loose also
// parses a string. A failed conversion leaves the target alone and appends one
// message to the caller's list.
#pragma once

#include <string>
#include <type_traits>

#include "data/DataValue.h"
#include "util/DateTime.h"

namespace Cadu
{
namespace Data
{
namespace DataValueHelper
{

struct Strict {
};
struct Loose {
};

// Instances: Loose over long long, double, std::string and DateTime; Strict
// over those and bool. There is no loose bool, and a loose double does not
// take an integer value.
template <typename Mode, typename T> class ValueToNativeVisitor : public ValueVisitor
{
public:
   ValueToNativeVisitor(T &target, MessageList &messages) : target(&target), messages(&messages) {}

   void Visit(const std::shared_ptr<const VoidValue> &value) override;
   void Visit(const std::shared_ptr<const IntegerValue> &value) override;
   void Visit(const std::shared_ptr<const DoubleValue> &value) override;
   void Visit(const std::shared_ptr<const BooleanValue> &value) override;
   void Visit(const std::shared_ptr<const BlobValue> &value) override;
   void Visit(const std::shared_ptr<const StringValue> &value) override;
   void Visit(const std::shared_ptr<const SecretValue> &value) override;
   void Visit(const std::shared_ptr<const ErrorValue> &value) override;
   void Visit(const std::shared_ptr<const OptionalValue> &value) override;
   void Visit(const std::shared_ptr<const ListValue> &value) override;
   void Visit(const std::shared_ptr<const StructValue> &value) override;

   bool ok = false;

private:
   void BadCast(const char *kindName);

   T *target;
   MessageList *messages;
};

// Appends the bad-cast message of a value that is not there at all: a null
// slot reads as no value of any kind.
void AppendUnsetCast(const char *nativeName, MessageList &messages);
// "Long", "Double", "Boolean", "String", "DateTime".
template <typename T> const char *NativeName();
template <> const char *NativeName<long long>();
template <> const char *NativeName<double>();
template <> const char *NativeName<bool>();
template <> const char *NativeName<std::string>();
template <> const char *NativeName<DateTime>();

// Runs the visitor of the mode over the value; true when it converted.
template <typename Mode, typename T>
bool ToNative(const DataValuePtr &value, T &target, MessageList &messages)
{
   static_assert(std::is_same_v<Mode, Strict> || std::is_same_v<Mode, Loose>);
   static_assert(std::is_same_v<T, long long> || std::is_same_v<T, double> ||
                 std::is_same_v<T, std::string> || std::is_same_v<T, DateTime> ||
                 std::is_same_v<T, bool>);
   static_assert(!(std::is_same_v<Mode, Loose> && std::is_same_v<T, bool>),
                 "booleans are converted strictly only");
   if (!value) {
      AppendUnsetCast(NativeName<T>(), messages);
      return false;
   }
   ValueToNativeVisitor<Mode, T> visitor(target, messages);
   value->Accept(visitor);
   return visitor.ok;
}

// A STRING value through the loose visitor, any other through the strict one.
bool ToNativeString(const DataValuePtr &value, std::string &target, MessageList &messages);

} // namespace DataValueHelper
} // namespace Data
} // namespace Cadu
