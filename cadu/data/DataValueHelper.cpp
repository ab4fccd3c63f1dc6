// The scalar converter visitors. Every slot that does not accept its kind
// reports "cadu.data.bad.cast2" with the kind's name and the native name.
#include "data/DataValueHelper.h"

#include <boost/lexical_cast.hpp>

namespace Cadu
{
namespace Data
{
namespace DataValueHelper
{

// These names fill the second argument of the bad-cast messages, naming the native target type.
template <> const char *NativeName<long long>()
{
   return "Long";
}
template <> const char *NativeName<double>()
{
   return "Double";
}
template <> const char *NativeName<bool>()
{
   return "Boolean";
}
template <> const char *NativeName<std::string>()
{
   return "String";
}
template <> const char *NativeName<DateTime>()
{
   return "DateTime";
}

// Used when there is no value at all, so the kind argument reads "<unset>".
void AppendUnsetCast(const char *nativeName, MessageList &messages)
{
   messages.push_back(MakeMessage("cadu.data.bad.cast2", "<unset>", nativeName));
}

// Only appends a message. `ok` stays unset and the target is left unchanged.
template <typename Mode, typename T> void ValueToNativeVisitor<Mode, T>::BadCast(const char *kind)
{
   messages->push_back(MakeMessage("cadu.data.bad.cast2", kind, NativeName<T>()));
}

template <typename Mode, typename T>
void ValueToNativeVisitor<Mode, T>::Visit(const std::shared_ptr<const VoidValue> &)
{
   BadCast("Void");
}

template <typename Mode, typename T>
void ValueToNativeVisitor<Mode, T>::Visit(const std::shared_ptr<const IntegerValue> &value)
{
   // Only an exact native type match assigns. For example, an integer read into a double target
   // reports "cadu.data.bad.cast2" with "Long" and "Double", so there is no widening.
   if constexpr (std::is_same_v<T, long long>) {
      *target = value->GetValue();
      ok = true;
   } else {
      BadCast("Long");
   }
}

template <typename Mode, typename T>
void ValueToNativeVisitor<Mode, T>::Visit(const std::shared_ptr<const DoubleValue> &value)
{
   if constexpr (std::is_same_v<T, double>) {
      *target = value->GetValue();
      ok = true;
   } else {
      BadCast("Double");
   }
}

template <typename Mode, typename T>
void ValueToNativeVisitor<Mode, T>::Visit(const std::shared_ptr<const BooleanValue> &value)
{
   if constexpr (std::is_same_v<T, bool>) {
      *target = value->GetValue();
      ok = true;
   } else {
      BadCast("Boolean");
   }
}

template <typename Mode, typename T>
void ValueToNativeVisitor<Mode, T>::Visit(const std::shared_ptr<const BlobValue> &)
{
   BadCast("Blob");
}

template <typename Mode, typename T>
void ValueToNativeVisitor<Mode, T>::Visit(const std::shared_ptr<const StringValue> &value)
{
   const std::string &text = value->GetValue();
   // The order of checks matters. A string target always copies; DateTime parses in either mode;
   // only Loose parses numbers; everything else fails.
   if constexpr (std::is_same_v<T, std::string>) {
      *target = text;
      ok = true;
   } else if constexpr (std::is_same_v<T, DateTime>) {
      // Dates travel as text, so both modes parse them.
      if (DateTime::Parse(text, *target)) {
         ok = true;
      } else {
         // Date failures use the three-argument message, which also carries the offending text.
         messages->push_back(MakeMessage("cadu.data.bad.cast3", "String", "DateTime", text));
      }
   } else if constexpr (std::is_same_v<Mode, Loose> &&
                        (std::is_same_v<T, long long> || std::is_same_v<T, double>)) {
      // The whole text must be the number; the target changes only on success.
      T parsed;
      // "12" gives 12, while "12abc" fails and reports a bad cast.
      if (boost::conversion::try_lexical_convert(text, parsed)) {
         *target = parsed;
         ok = true;
      } else {
         BadCast("String");
      }
   } else {
      BadCast("String");
   }
}

template <typename Mode, typename T>
void ValueToNativeVisitor<Mode, T>::Visit(const std::shared_ptr<const SecretValue> &)
{
   BadCast("SecretString");
}

template <typename Mode, typename T>
void ValueToNativeVisitor<Mode, T>::Visit(const std::shared_ptr<const ErrorValue> &)
{
   BadCast(GetDataTypeName(ERROR));
}

// An optional is never unwrapped here, even when it is set.
template <typename Mode, typename T>
void ValueToNativeVisitor<Mode, T>::Visit(const std::shared_ptr<const OptionalValue> &)
{
   // Reported with the optional kind's name, so a set optional is still a bad cast.
   BadCast(GetDataTypeName(OPTIONAL));
}

template <typename Mode, typename T>
void ValueToNativeVisitor<Mode, T>::Visit(const std::shared_ptr<const ListValue> &)
{
   BadCast(GetDataTypeName(LIST));
}

template <typename Mode, typename T>
void ValueToNativeVisitor<Mode, T>::Visit(const std::shared_ptr<const StructValue> &)
{
   BadCast(GetDataTypeName(STRUCTURE));
}

// Only these combinations are compiled. Loose has no bool variant, so a boolean is never parsed
// from text here.
template class ValueToNativeVisitor<Loose, long long>;
template class ValueToNativeVisitor<Loose, double>;
template class ValueToNativeVisitor<Loose, std::string>;
template class ValueToNativeVisitor<Loose, DateTime>;
template class ValueToNativeVisitor<Strict, long long>;
template class ValueToNativeVisitor<Strict, double>;
template class ValueToNativeVisitor<Strict, bool>;
template class ValueToNativeVisitor<Strict, std::string>;
template class ValueToNativeVisitor<Strict, DateTime>;

// String values go through Loose and every other value, null included, through Strict. For a
// string target, the Visit functions above treat both modes the same.
bool ToNativeString(const DataValuePtr &value, std::string &target, MessageList &messages)
{
   if (value && value->GetType() == STRING) {
      return ToNative<Loose>(value, target, messages);
   }
   return ToNative<Strict>(value, target, messages);
}

} // namespace DataValueHelper
} // namespace Data
} // namespace Cadu
