// Factories, dispatch, text forms and casts of the value kinds.
#include "data/DataValue.h"

#include "data/NativeToValueAdapter.h"
#include "data/TreeRelease.h"

#include <sstream>

namespace Cadu
{
namespace Data
{

namespace
{

// Scalars print through the message formatter's "{1}" so that they read
// exactly as they do inside messages.
template <typename T> std::string ScalarText(const T &value)
{
   // Formats through the message formatter with a single argument bound to "{1}". Any formatting
   // error code is discarded, so the result is whatever the formatter wrote to the stream.
   std::ostringstream out;
   std::error_code ignored;
   const FormatArg args[] = {MakeFormatArg(value)};
   FormatImpl(out, "{1}", args, 1, ignored);
   return out.str();
}

// Every value is owned by a shared pointer, so shared_from_this returns an owning pointer. The
// static cast is correct only when T is the value's own class, which is why each Accept below
// names its own class.
template <typename T> std::shared_ptr<const T> SharedAs(const DataValue &value)
{
   return std::static_pointer_cast<const T>(value.shared_from_this());
}

} // namespace

// A null slot prints "<unset>", so text forms of containers never dereference a null child.
std::string ValueText(const DataValuePtr &value)
{
   return value ? value->ToString() : std::string("<unset>");
}

// Both the const and the non-const Accept pass a pointer-to-const of the concrete class. The
// visitor's overload is therefore chosen by that class, whichever Accept was called.
#define CADU_VALUE_ACCEPT(Class)                                                                   \
   void Class::Accept(ValueVisitor &visitor) const                                                 \
   {                                                                                               \
      visitor.Visit(SharedAs<Class>(*this));                                                       \
   }                                                                                               \
   void Class::Accept(ValueVisitor &visitor)                                                       \
   {                                                                                               \
      visitor.Visit(SharedAs<Class>(*this));                                                       \
   }

// Each value class needs its own line here for its two Accept functions to be defined.
CADU_VALUE_ACCEPT(VoidValue)
CADU_VALUE_ACCEPT(IntegerValue)
CADU_VALUE_ACCEPT(DoubleValue)
CADU_VALUE_ACCEPT(BooleanValue)
CADU_VALUE_ACCEPT(BlobValue)
CADU_VALUE_ACCEPT(StringValue)
CADU_VALUE_ACCEPT(SecretValue)
CADU_VALUE_ACCEPT(ErrorValue)
CADU_VALUE_ACCEPT(OptionalValue)
CADU_VALUE_ACCEPT(ListValue)
CADU_VALUE_ACCEPT(StructValue)

#undef CADU_VALUE_ACCEPT

std::shared_ptr<VoidValue> VoidValue::Create()
{
   // CreateKey can be named only inside the class hierarchy, so this is the route by which callers
   // obtain a VoidValue.
   return std::make_shared<VoidValue>(CreateKey());
}
std::string VoidValue::ToString() const
{
   return "NULL";
}

std::shared_ptr<IntegerValue> IntegerValue::Create(int64_t value)
{
   return std::make_shared<IntegerValue>(CreateKey(), value);
}
std::string IntegerValue::ToString() const
{
   // Passes long long so the formatter receives the same argument type whether int64_t is long or
   // long long.
   return ScalarText(static_cast<long long>(value));
}

std::shared_ptr<DoubleValue> DoubleValue::Create(double value)
{
   return std::make_shared<DoubleValue>(CreateKey(), value);
}
std::string DoubleValue::ToString() const
{
   return ScalarText(value);
}

std::shared_ptr<BooleanValue> BooleanValue::Create(bool value)
{
   return std::make_shared<BooleanValue>(CreateKey(), value);
}
std::string BooleanValue::ToString() const
{
   return ScalarText(value);
}

std::shared_ptr<BlobValue> BlobValue::Create(const std::vector<uint8_t> &value)
{
   return std::make_shared<BlobValue>(CreateKey(), value);
}
std::string BlobValue::ToString() const
{
   // The bytes are copied as characters, without escaping or encoding.
   return std::string(value.begin(), value.end());
}

std::shared_ptr<StringValue> StringValue::Create(std::string value)
{
   return std::make_shared<StringValue>(CreateKey(), std::move(value));
}
std::string StringValue::ToString() const
{
   return value;
}

std::shared_ptr<SecretValue> SecretValue::Create(std::string value)
{
   return std::make_shared<SecretValue>(CreateKey(), std::move(value));
}
std::string SecretValue::ToString() const
{
   return "<secret>";
}

std::shared_ptr<OptionalValue> OptionalValue::Create()
{
   return std::make_shared<OptionalValue>(CreateKey());
}

std::shared_ptr<OptionalValue> OptionalValue::CreateWithValue(DataValuePtr value)
{
   // The optional counts as set even when value is null. IsSet is then true and GetValue returns
   // null.
   auto optional = Create();
   optional->SetValue(std::move(value));
   return optional;
}

// Containers free their children through TreeRelease: a value nested as deep as
// a request makes it must not take one stack frame per level to free.
OptionalValue::~OptionalValue()
{
   // The possibly null or unset child is handed over like any other child.
   TreeRelease<DataValuePtr> release;
   release.Take(value);
}

DataValuePtr *OptionalValue::SetValue(DataValuePtr newValue)
{
   // The set flag is raised even for a null value. The returned pointer addresses this optional's
   // own member and is valid only while the optional lives.
   value = std::move(newValue);
   set = true;
   return &value;
}

std::string OptionalValue::ToString() const
{
   // Set with the integer 5 gives "Optional< 5>". Unset gives "Optional< >". Set with null gives
   // "Optional< <unset>>".
   std::string text = "Optional< ";
   if (set) {
      text += ValueText(value);
   }
   return text + ">";
}

std::shared_ptr<ListValue> ListValue::Create()
{
   return std::make_shared<ListValue>(CreateKey(), 0);
}

std::shared_ptr<ListValue> ListValue::CreateWithKind(int32_t kind)
{
   return std::make_shared<ListValue>(CreateKey(), kind);
}

ListValue::~ListValue()
{
   // All elements go into one release, so the whole list is freed through a single TreeRelease.
   TreeRelease<DataValuePtr> release;
   for (const DataValuePtr &element : *this) {
      release.Take(element);
   }
}

std::string ListValue::ToString() const
{
   // Elements of 1 and 2 give "[ 1, 2, ] ", with a trailing comma and a trailing space. An empty
   // list gives "[ ] ".
   std::string text = "[ ";
   for (const DataValuePtr &element : *this) {
      text += ValueText(element);
      text += ", ";
   }
   return text + "] ";
}

CompoundValue::~CompoundValue()
{
   TreeRelease<DataValuePtr> release;
   for (const auto &field : fields) {
      release.Take(field.second);
   }
}

void CompoundValue::SetField(const std::string &fieldName, DataValuePtr value)
{
   // operator[] inserts the name when absent and overwrites it when present. A null value is
   // stored as given.
   fields[fieldName] = std::move(value);
}

bool CompoundValue::GetField(const std::string &fieldName, DataValuePtr &value,
                             MessageList &messages) const
{
   // On a miss, `value` is left untouched. A field that exists but holds null still returns true.
   auto found = fields.find(fieldName);
   if (found == fields.end()) {
      messages.push_back(MakeMessage("cadu.data.error.getfield.unknown", fieldName));
      return false;
   }
   value = found->second;
   return true;
}

std::string CompoundValue::FieldsText() const
{
   std::string text;
   // Fields come out in map order. Fields b=2 and a=1 give "a : 1, b : 2, ".
   for (const auto &field : fields) {
      text += field.first;
      text += " : ";
      text += ValueText(field.second);
      text += ", ";
   }
   return text;
}

std::shared_ptr<StructValue> StructValue::Create(std::string name)
{
   return std::make_shared<StructValue>(CreateKey(), std::move(name));
}

std::string StructValue::ToString() const
{
   // A structure "P" with field x=1 gives "{{ P : { x : 1, } }} ".
   return "{{ " + GetName() + " : { " + FieldsText() + "} }} ";
}

std::shared_ptr<ErrorValue> ErrorValue::Create(std::string name)
{
   return std::make_shared<ErrorValue>(CreateKey(), std::move(name));
}

std::shared_ptr<ErrorValue> ErrorValue::CreateWithMessages(std::string name,
                                                           const MessageList &messages)
{
   auto error = Create(std::move(name));
   // Native messages become values the way every native record does; the
   // conversion of plain messages cannot fail.
   MessageList ignored;
   // GetFields()["messages"] creates the slot, and the adapter fills it in place. Any messages the
   // adapter reports go to `ignored` and are dropped.
   NativeToValueAdapter::Adapt(messages, &NativeToValueAdapter::ConvertMessageList,
                               &error->GetFields()["messages"], ignored);
   return error;
}

std::shared_ptr<const ListValue> ErrorValue::GetMessages() const
{
   auto found = GetFields().find("messages");
   // A missing field, a null field and a non-list field all give null. Callers cannot tell these
   // three cases apart.
   if (found == GetFields().end() || !found->second || found->second->GetType() != LIST) {
      return nullptr;
   }
   return std::static_pointer_cast<const ListValue>(found->second);
}

std::string ErrorValue::GetMessageFieldText(const StructValue &message, const std::string &field)
{
   auto found = message.GetFields().find(field);
   if (found == message.GetFields().end()) {
      // Both diagnostic texts end with a newline, but a valid string is returned as stored.
      return field + " not found for -> " + message.GetName() + "\n";
   }
   if (!found->second || found->second->GetType() != STRING) {
      return field + " not valid -> " + ValueText(found->second) + "\n";
   }
   return static_cast<const StringValue &>(*found->second).GetValue();
}

std::string ErrorValue::ToString() const
{
   std::ostringstream out;
   out << "Error:" << std::endl;
   out << "   " << GetName() << std::endl;
   auto messages = GetMessages();
   // A missing, non-list or empty "messages" field all print "No messages!".
   if (!messages || messages->empty()) {
      out << "No messages!" << std::endl;
      return out.str();
   }
   out << "Messages:" << std::endl;
   for (const DataValuePtr &element : *messages) {
      out << "   ";
      // A structure element prints as "id<default_message>". Its name is not checked, so any
      // structure is read this way.
      if (element && element->GetType() == STRUCTURE) {
         const auto &message = static_cast<const StructValue &>(*element);
         out << GetMessageFieldText(message, "id") << "<"
             << GetMessageFieldText(message, "default_message") << ">";
      } else {
         out << "Not a message -> " << ValueText(element);
      }
      out << std::endl;
   }
   return out.str();
}

std::shared_ptr<const ErrorValue> CastToErrorValue(const DataValue &value)
{
   // Relies on the value being owned by a shared pointer, which every Create function guarantees.
   DataValuePtr shared = value.shared_from_this();
   if (shared->GetType() != ERROR) {
      return nullptr;
   }
   return std::static_pointer_cast<const ErrorValue>(shared);
}

std::shared_ptr<const ListValue> CastToListValue(const DataValuePtr &value, MessageList &messages)
{
   // The only cast here that reports: a null or non-list value appends "cadu.data.invalid.type"
   // and returns null.
   if (!value || value->GetType() != LIST) {
      messages.push_back(MakeMessage("cadu.data.invalid.type"));
      return nullptr;
   }
   return std::static_pointer_cast<const ListValue>(value);
}

std::shared_ptr<const OptionalValue> CastToOptionalValue(const DataValuePtr &value)
{
   if (!value || value->GetType() != OPTIONAL) {
      return nullptr;
   }
   return std::static_pointer_cast<const OptionalValue>(value);
}

std::shared_ptr<const StructValue> CastToStructValue(const DataValuePtr &value)
{
   if (!value || value->GetType() != STRUCTURE) {
      return nullptr;
   }
   return std::static_pointer_cast<const StructValue>(value);
}

std::shared_ptr<const StringValue> CastToStringValue(const DataValuePtr &value)
{
   if (!value || value->GetType() != STRING) {
      return nullptr;
   }
   return std::static_pointer_cast<const StringValue>(value);
}

std::shared_ptr<const CompoundValue> CastToCompoundValue(const DataValuePtr &value)
{
   if (!value) {
      return nullptr;
   }
   DataType type = value->GetType();
   // These are the kinds returned by CompoundValue itself, ErrorValue and StructValue. Any other
   // kind is not a compound.
   if (type != INTERNALC && type != ERROR && type != STRUCTURE) {
      return nullptr;
   }
   return std::static_pointer_cast<const CompoundValue>(value);
}

} // namespace Data
} // namespace Cadu
