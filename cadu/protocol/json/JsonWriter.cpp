/*
 * Turns a value tree into JSON without recursion. Each pending write is an entry holding a step
 * function, the value, an optional member name and the writer. RunValueWriter writes the root
 * member, then pops entries from the back of the deque until it is empty. A step that opens a
 * container pushes its closing step first and its children after it in reverse, so the children
 * pop in their own order and the close pops once they and all their descendants are done. The two
 * visitors pick the step for each value kind, one visitor per encoding.
 */
#include "protocol/json/JsonWriter.h"

#include <cinttypes>
#include <cstdio>

#include "protocol/json/JsonFormat.h"
#include "util/Base64.h"

namespace Cadu
{
namespace Protocol
{
namespace Json
{

namespace
{

// key is borrowed and must outlive the entry, while optionalKey carries a name the entry owns.
// With neither, WriteMember writes no name, as for array elements and the root.
void Push(JsonWriteDeque &deque, JsonWriter &writer, JsonWriteStep step, Data::DataValuePtr value,
          const std::string *key = nullptr, boost::optional<std::string> optionalKey = boost::none)
{
   JsonWriteEntry entry;
   entry.source.key = key;
   entry.source.optionalKey = std::move(optionalKey);
   entry.source.value = std::move(value);
   entry.handler = step;
   entry.destination = &writer;
   deque.PushBack(std::move(entry));
}

// The visitor pushed a step of the value's own kind, so the cast is checked.
template <class Value> const Value &As(const JsonWriteEntry &entry)
{
   return static_cast<const Value &>(*entry.source.value);
}

void WriteNull(JsonWriteEntry &entry, JsonWriteDeque &)
{
   entry.destination->Null();
}

void WriteInteger(JsonWriteEntry &entry, JsonWriteDeque &)
{
   entry.destination->Int64(As<Data::IntegerValue>(entry).GetValue());
}

void WriteDouble(JsonWriteEntry &entry, JsonWriteDeque &)
{
   std::string text = FormatDouble(As<Data::DoubleValue>(entry).GetValue());
   // RawValue puts the FormatDouble text out unchanged, e.g. 0.25 as 2.5E-1, and a NaN as the
   // literal null.
   entry.destination->RawValue(text.data(), text.size(), rapidjson::kNumberType);
}

void WriteBoolean(JsonWriteEntry &entry, JsonWriteDeque &)
{
   entry.destination->Bool(As<Data::BooleanValue>(entry).GetValue());
}

void WriteString(JsonWriteEntry &entry, JsonWriteDeque &)
{
   entry.destination->String(As<Data::StringValue>(entry).GetValue());
}

void WriteBlobText(JsonWriteEntry &entry, JsonWriteDeque &)
{
   const auto &bytes = As<Data::BlobValue>(entry).GetValue();
   entry.destination->String(Base64Encode(std::string(bytes.begin(), bytes.end())));
}

void WriteSecretText(JsonWriteEntry &entry, JsonWriteDeque &)
{
   entry.destination->String(As<Data::SecretValue>(entry).GetValue());
}

void WriteEndObject(JsonWriteEntry &entry, JsonWriteDeque &)
{
   entry.destination->EndObject();
}

void WriteEndArray(JsonWriteEntry &entry, JsonWriteDeque &)
{
   entry.destination->EndArray();
}

// Opens an object whose closing brace is written after everything pushed
// later has been written.
void OpenObject(JsonWriteEntry &entry, JsonWriteDeque &deque)
{
   entry.destination->StartObject();
   Push(deque, *entry.destination, &WriteEndObject, nullptr);
}

// The entry step: the member name, then the value through the form's visitor,
// which queues the step that writes it.
template <class Visitor> void WriteMember(JsonWriteEntry &entry, JsonWriteDeque &deque)
{
   // The name goes out before the value. An empty value pointer is written as null right away and
   // queues nothing, so empty children of lists, fields and optionals all end up as null.
   if (entry.source.key) {
      entry.destination->Key(*entry.source.key);
   } else if (entry.source.optionalKey) {
      entry.destination->Key(*entry.source.optionalKey);
   }
   if (!entry.source.value) {
      entry.destination->Null();
      return;
   }
   Visitor visitor(*entry.destination, deque);
   // The visitor only queues the step. The value itself is written when that entry pops, which is
   // next because it was pushed last.
   entry.source.value->Accept(visitor);
}

template <class Visitor>
void PushFields(JsonWriteDeque &deque, JsonWriter &writer, const Data::CompoundValue &value)
{
   const auto &fields = value.GetFields();
   // Pushed in reverse so the first field pops first, each entry borrowing its name from the field
   // map. Example: fields a=1, b=2 push b then a, so the text is "a":1,"b":2.
   for (auto field = fields.rbegin(); field != fields.rend(); ++field) {
      Push(deque, writer, &WriteMember<Visitor>, field->second, &field->first);
   }
}

template <class Visitor>
void PushElements(JsonWriteDeque &deque, JsonWriter &writer, const Data::ListValue &list)
{
   for (auto element = list.rbegin(); element != list.rend(); ++element) {
      Push(deque, writer, &WriteMember<Visitor>, *element);
   }
}

template <class Visitor> void WriteArray(JsonWriteEntry &entry, JsonWriteDeque &deque)
{
   // The close goes first, then the elements in reverse: [1,2] pushes end, 2, 1 and pops 1, 2,
   // end.
   entry.destination->StartArray();
   Push(deque, *entry.destination, &WriteEndArray, nullptr);
   PushElements<Visitor>(deque, *entry.destination, As<Data::ListValue>(entry));
}

// Every visit pushes the one entry that writes the visited value.
class EntriesVisitorBase : public Data::ValueVisitor
{
public:
   EntriesVisitorBase(JsonWriter &writer, JsonWriteDeque &deque) : mWriter(writer), mDeque(deque) {}
   void Visit(const std::shared_ptr<const Data::VoidValue> &value) override
   {
      Queue(&WriteNull, value);
   }
   void Visit(const std::shared_ptr<const Data::IntegerValue> &value) override
   {
      Queue(&WriteInteger, value);
   }
   void Visit(const std::shared_ptr<const Data::DoubleValue> &value) override
   {
      Queue(&WriteDouble, value);
   }
   void Visit(const std::shared_ptr<const Data::BooleanValue> &value) override
   {
      Queue(&WriteBoolean, value);
   }
   void Visit(const std::shared_ptr<const Data::StringValue> &value) override
   {
      Queue(&WriteString, value);
   }

protected:
   // Queued entries carry no name, because the enclosing member has already written it.
   void Queue(JsonWriteStep step, Data::DataValuePtr value)
   {
      Push(mDeque, mWriter, step, std::move(value));
   }

private:
   JsonWriter &mWriter;
   JsonWriteDeque &mDeque;
};

} // namespace

// ---- Standard form ---------------------------------------------------------

class ValueToJsonAdapterHelper::ValueToEntriesVisitor : public EntriesVisitorBase
{
public:
   using EntriesVisitorBase::EntriesVisitorBase;
   using EntriesVisitorBase::Visit;

   // Standard form: blobs, secrets, optionals, errors and structures each go out inside an object
   // whose one member is named by the kind's tag from the type table.
   void Visit(const std::shared_ptr<const Data::BlobValue> &value) override
   {
      Queue(&WriteBlob, value);
   }
   void Visit(const std::shared_ptr<const Data::SecretValue> &value) override
   {
      Queue(&WriteSecret, value);
   }
   void Visit(const std::shared_ptr<const Data::ErrorValue> &value) override
   {
      Queue(&WriteError, value);
   }
   void Visit(const std::shared_ptr<const Data::OptionalValue> &value) override
   {
      Queue(&WriteOptional, value);
   }
   void Visit(const std::shared_ptr<const Data::ListValue> &value) override
   {
      Queue(&WriteArray<ValueToEntriesVisitor>, value);
   }
   void Visit(const std::shared_ptr<const Data::StructValue> &value) override
   {
      Queue(&WriteStructure, value);
   }

private:
   static void WriteBlob(JsonWriteEntry &entry, JsonWriteDeque &deque)
   {
      // Example: bytes "hi" become {"BINARY":"aGk="}. The string is written at once, and the
      // pushed close follows it.
      OpenObject(entry, deque);
      entry.destination->Key(GetTypeName(TypeName::Binary));
      WriteBlobText(entry, deque);
   }
   static void WriteSecret(JsonWriteEntry &entry, JsonWriteDeque &deque)
   {
      OpenObject(entry, deque);
      entry.destination->Key(GetTypeName(TypeName::Secret));
      WriteSecretText(entry, deque);
   }
   static void WriteOptional(JsonWriteEntry &entry, JsonWriteDeque &deque)
   {
      // A set optional becomes {"OPTIONAL":value}, with the value pushed above the close so it is
      // written first. An unset one becomes {"OPTIONAL":null}.
      const auto &optional = As<Data::OptionalValue>(entry);
      OpenObject(entry, deque);
      entry.destination->Key(GetTypeName(TypeName::Optional));
      if (optional.IsSet()) {
         Push(deque, *entry.destination, &WriteMember<ValueToEntriesVisitor>, optional.GetValue());
      } else {
         entry.destination->Null();
      }
   }
   // { tag: { name: { field: value, ... } } }
   static void WriteCompound(JsonWriteEntry &entry, JsonWriteDeque &deque, TypeName tag)
   {
      // Three opens push three closes beneath the fields. A structure "p" with x=1 gives
      // {"STRUCTURE":{"p":{"x":1}}}, and an error gives the same shape under "ERROR".
      const auto &compound = As<Data::CompoundValue>(entry);
      OpenObject(entry, deque);
      entry.destination->Key(GetTypeName(tag));
      OpenObject(entry, deque);
      entry.destination->Key(compound.GetName());
      OpenObject(entry, deque);
      PushFields<ValueToEntriesVisitor>(deque, *entry.destination, compound);
   }
   static void WriteStructure(JsonWriteEntry &entry, JsonWriteDeque &deque)
   {
      WriteCompound(entry, deque, TypeName::Structure);
   }
   static void WriteError(JsonWriteEntry &entry, JsonWriteDeque &deque)
   {
      WriteCompound(entry, deque, TypeName::Error);
   }
};

// ---- Direct form -----------------------------------------------------------

class DirectValueToJsonAdapterHelper::ValueToEntriesVisitor : public EntriesVisitorBase
{
public:
   using EntriesVisitorBase::EntriesVisitorBase;
   using EntriesVisitorBase::Visit;

   // Direct form: blobs are bare Base64 strings and secrets are bare strings, without tags.
   void Visit(const std::shared_ptr<const Data::BlobValue> &value) override
   {
      Queue(&WriteBlobText, value);
   }
   void Visit(const std::shared_ptr<const Data::SecretValue> &value) override
   {
      Queue(&WriteSecretText, value);
   }
   void Visit(const std::shared_ptr<const Data::ErrorValue> &value) override
   {
      // Errors and structures both lose their name and tag and become an object of their fields,
      // so the two kinds look the same: "p" with x=1 gives {"x":1}.
      Queue(&WriteFields, value);
   }
   void Visit(const std::shared_ptr<const Data::OptionalValue> &value) override
   {
      Queue(&WriteOptional, value);
   }
   void Visit(const std::shared_ptr<const Data::ListValue> &value) override;
   void Visit(const std::shared_ptr<const Data::StructValue> &value) override
   {
      Queue(&WriteFields, value);
   }

private:
   static void WriteOptional(JsonWriteEntry &entry, JsonWriteDeque &deque)
   {
      const auto &optional = As<Data::OptionalValue>(entry);
      // No wrapper: a set optional is written as its value alone and an unset one as null. An
      // unset optional and a set one holding VOID therefore give the same text.
      if (optional.IsSet()) {
         Push(deque, *entry.destination, &WriteMember<ValueToEntriesVisitor>, optional.GetValue());
      } else {
         entry.destination->Null();
      }
   }
   static void WriteFields(JsonWriteEntry &entry, JsonWriteDeque &deque)
   {
      OpenObject(entry, deque);
      PushFields<ValueToEntriesVisitor>(deque, *entry.destination, As<Data::CompoundValue>(entry));
   }
};

// Lists that carry a map are written as one object member per entry.
template <> struct DirectValueToJsonAdapterHelper::ListMethod<Secure> {
   // The structure name that marks list elements as map entries when the list's kind leaves the
   // choice open.
   static constexpr const char *MapEntryName = "map-entry";

   // Applied to an entry's "key": integer and string keys name a member whose
   // value is the entry's "value"; entries with keys of other kinds are left out.
   class MapEntryVisitor : public Data::ValueVisitor
   {
   public:
      MapEntryVisitor(Data::DataValuePtr value, JsonWriteDeque &deque, JsonWriter &writer)
          : mValue(std::move(value)), mDeque(deque), mWriter(writer)
      {
      }
      void Visit(const std::shared_ptr<const Data::IntegerValue> &key) override
      {
         char text[32];
         // 32 bytes hold any 64-bit decimal, sign included. The text is a temporary, so it goes in
         // optionalKey, which the entry owns; key 7 names the member "7".
         std::snprintf(text, sizeof text, "%lld", static_cast<long long>(key->GetValue()));
         Push(mDeque, mWriter, &WriteMember<ValueToEntriesVisitor>, mValue, nullptr,
              std::string(text));
      }
      void Visit(const std::shared_ptr<const Data::StringValue> &key) override
      {
         // The name points at the key value's own string. Keys are not merged: the integer 7 and
         // the string "7", or two equal strings, give two members with the same name.
         Push(mDeque, mWriter, &WriteMember<ValueToEntriesVisitor>, mValue, &key->GetValue());
      }
      void Visit(const std::shared_ptr<const Data::VoidValue> &) override {}
      void Visit(const std::shared_ptr<const Data::DoubleValue> &) override {}
      void Visit(const std::shared_ptr<const Data::BooleanValue> &) override {}
      void Visit(const std::shared_ptr<const Data::BlobValue> &) override {}
      void Visit(const std::shared_ptr<const Data::SecretValue> &) override {}
      void Visit(const std::shared_ptr<const Data::ErrorValue> &) override {}
      void Visit(const std::shared_ptr<const Data::OptionalValue> &) override {}
      void Visit(const std::shared_ptr<const Data::ListValue> &) override {}
      void Visit(const std::shared_ptr<const Data::StructValue> &) override {}

   private:
      Data::DataValuePtr mValue;
      JsonWriteDeque &mDeque;
      JsonWriter &mWriter;
   };

   static bool IsMap(const Data::ListValue &list)
   {
      // Kind 3 is always a map and kinds 1 and 2 never are. For any other kind, a non-empty list
      // is a map only when its first element is a structure named MapEntryName; later elements are
      // not checked. An empty list of such a kind stays an array, [], while an empty kind-3 list
      // gives {}.
      if (list.GetKind() == 3) {
         return true;
      }
      if (list.GetKind() == 1 || list.GetKind() == 2 || list.empty()) {
         return false;
      }
      auto first = Data::CastToStructValue(list.front());
      return first && first->GetName() == MapEntryName;
   }

   static void WriteMap(JsonWriteEntry &entry, JsonWriteDeque &deque)
   {
      const auto &list = As<Data::ListValue>(entry);
      OpenObject(entry, deque);
      // Reverse order again, so members come out in list order, and elements that are not
      // structures are skipped. Example: [map-entry{key:1,value:"x"},
      // map-entry{key:"b",value:true}] gives {"1":"x","b":true}.
      for (auto element = list.rbegin(); element != list.rend(); ++element) {
         auto mapEntry = Data::CastToStructValue(*element);
         if (!mapEntry) {
            continue;
         }
         // An entry without both parts has no member to become.
         const auto &fields = mapEntry->GetFields();
         auto key = fields.find("key");
         auto value = fields.find("value");
         // A null key pointer skips the entry, while a null value pointer still makes a member,
         // written as null.
         if (key == fields.end() || value == fields.end() || !key->second) {
            continue;
         }
         MapEntryVisitor visitor(value->second, deque, *entry.destination);
         key->second->Accept(visitor);
      }
   }
};

void DirectValueToJsonAdapterHelper::ValueToEntriesVisitor::Visit(
    const std::shared_ptr<const Data::ListValue> &value)
{
   if (ListMethod<Secure>::IsMap(*value)) {
      Queue(&ListMethod<Secure>::WriteMap, value);
   } else {
      Queue(&WriteArray<ValueToEntriesVisitor>, value);
   }
}

// ---- Value writers ---------------------------------------------------------

namespace
{

template <class Visitor> void RunValueWriter(JsonWriter &writer, const Data::DataValuePtr &value)
{
   // The root is handled directly because it has no name, and its visitor seeds the deque. The
   // loop then runs each popped entry, which may push more. Each entry is taken off the deque into
   // a local before its step runs, so pushes during the step leave it untouched.
   JsonWriteDeque deque;
   JsonWriteEntry root;
   root.source.value = value;
   root.handler = &WriteMember<Visitor>;
   root.destination = &writer;
   WriteMember<Visitor>(root, deque);
   while (!deque.Empty()) {
      JsonWriteEntry entry = deque.PopBack();
      entry.handler(entry, deque);
   }
}

} // namespace

template <>
void WriteValue<ValueToJsonAdapterHelper>(JsonWriter &writer, const Data::DataValuePtr &value)
{
   RunValueWriter<ValueToJsonAdapterHelper::ValueToEntriesVisitor>(writer, value);
}

template <>
void WriteValue<DirectValueToJsonAdapterHelper>(JsonWriter &writer, const Data::DataValuePtr &value)
{
   RunValueWriter<DirectValueToJsonAdapterHelper::ValueToEntriesVisitor>(writer, value);
}

} // namespace Json
} // namespace Protocol
} // namespace Cadu
