// The localizable-message structures. Nested named parameters are written from
// a work list rather than by recursion, so a deep message cannot exhaust the
// stack.
#include "l10n/LocalizableMessage.h"

#include <functional>
#include <utility>
#include <vector>

#include "data/DataValueHelper.h"

namespace Cadu
{
namespace L10n
{

namespace
{

using namespace Data;

const char *const localizableMessageName = "com.korvel.cadu.std.localizable_message";
const char *const localizationParamName = "com.korvel.cadu.std.localization_param";
const char *const nestedMessageName = "com.korvel.cadu.std.nested_localizable_message";

DataValuePtr Unset()
{
   return OptionalValue::Create();
}

DataValuePtr Set(DataValuePtr value)
{
   return OptionalValue::CreateWithValue(std::move(value));
}

// A map-valued "params" waiting for its entries.
struct PendingParams {
   const std::map<std::string, MessageParam> *params;
   std::shared_ptr<ListValue> map;
};

// The param structure; a nested named message with parameters adds its map
// to the work list instead of being written here.
std::shared_ptr<StructValue> WriteParam(const MessageParam &param, std::vector<PendingParams> &work)
{
   // Every field starts unset, so the switch only has to fill the one or two fields that belong to
   // the tag; a named message whose pointer is null leaves "l" unset too.
   auto value = StructValue::Create(localizationParamName);
   for (const char *field : {"s", "dt", "i", "d", "l", "format", "precision"}) {
      value->SetField(field, Unset());
   }
   switch (param.tag) {
   case MessageParam::IntegerTag:
      value->SetField("i", Set(IntegerValue::Create(param.integerValue)));
      break;
   case MessageParam::DoubleTag:
      value->SetField("d", Set(DoubleValue::Create(param.doubleValue)));
      value->SetField("precision", Set(IntegerValue::Create(param.precision)));
      break;
   case MessageParam::StringTag:
      value->SetField("s", Set(StringValue::Create(param.stringValue)));
      break;
   case MessageParam::DateTimeTag:
      value->SetField("dt", Set(StringValue::Create(param.dateTimeValue.GetText())));
      value->SetField("format", Set(StringValue::Create(param.format.GetName())));
      break;
   // The nested map is linked into the structure before it has entries; the caller fills it later
   // through the same shared pointer, which is what keeps deep nesting off the call stack.
   case MessageParam::NamedMessageTag:
      if (param.namedMessage) {
         auto nested = StructValue::Create(nestedMessageName);
         nested->SetField("id", StringValue::Create(param.namedMessage->id));
         if (param.namedMessage->params.empty()) {
            nested->SetField("params", Unset());
         } else {
            auto map = ListValue::CreateWithKind(3);
            nested->SetField("params", Set(map));
            // Only a pointer to the params map is kept, so the message must stay alive until the
            // work list has been drained.
            work.push_back(PendingParams{&param.namedMessage->params, map});
         }
         value->SetField("l", Set(nested));
      }
      break;
   default:
      // A nested positional message has no place in this structure.
      break;
   }
   return value;
}

void WriteParams(const std::map<std::string, MessageParam> &params,
                 const std::shared_ptr<ListValue> &map)
{
   // Work is taken last-in first-out. For a map {a: named message with {b: 1}}, the entry for a is
   // written and a's map is pushed, then the next pass pops it and appends the entry for b.
   std::vector<PendingParams> work{PendingParams{&params, map}};
   while (!work.empty()) {
      // Copied rather than referenced, because WriteParam below may push onto the vector and move
      // its storage.
      PendingParams pending = work.back();
      work.pop_back();
      for (const auto &param : *pending.params) {
         auto entry = StructValue::Create("map-entry");
         entry->SetField("key", StringValue::Create(param.first));
         entry->SetField("value", WriteParam(param.second, work));
         pending.map->push_back(entry);
      }
   }
}

// As a generated structure reader takes its input: an empty string stands for
// an absent structure, anything else that is no structure or error is bad.
std::shared_ptr<const CompoundValue> ReadCompound(const DataValuePtr &value, MessageList &messages)
{
   // For example, "" gives null with no message, "x" gives null with a bad-cast message naming
   // "x", and a non-string, non-compound value gives null with an invalid-type message.
   if (auto text = CastToStringValue(value)) {
      if (!text->GetValue().empty()) {
         messages.push_back(MakeMessage("cadu.data.bad.cast1", text->GetValue()));
      }
      return nullptr;
   }
   auto compound = CastToCompoundValue(value);
   if (!compound) {
      messages.push_back(MakeMessage("cadu.data.invalid.type"));
   }
   return compound;
}

// Pending string conversions, run newest first; the first failure drops the
// rest, since what is left would be built on data already known to be bad.
class StringWork
{
public:
   // The target is a raw pointer, so it must stay at the same address until Run or Clear.
   void Add(DataValuePtr value, std::string *target)
   {
      entries.push_back(Entry{std::move(value), target});
   }
   void Clear() { entries.clear(); }
   // Being newest first, list elements added last are converted before the earlier id and
   // default_message entries. A failed conversion stops the rest, so some targets may already be
   // written and others left untouched.
   void Run(MessageList &messages)
   {
      while (!entries.empty()) {
         Entry entry = entries.back();
         entries.pop_back();
         if (!DataValueHelper::ToNativeString(entry.value, *entry.target, messages)) {
            entries.clear();
         }
      }
   }

private:
   struct Entry {
      DataValuePtr value;
      std::string *target;
   };
   std::vector<Entry> entries;
};

template <class Message>
std::shared_ptr<StructValue>
LocalizeToValue(const Message &message, const LocalizationContext &context, std::error_code &error)
{
   // Both pointers in the context are dereferenced here and must be non-null.
   const Localizer &localizer = *context.localizer;
   const LocaleSpec &localeSpec = *context.localeSpec;

   auto value = StructValue::Create(localizableMessageName);
   value->SetField("id", StringValue::Create(message.id));
   // The default text is localized with a default-constructed LocaleSpec, while "localized" below
   // uses the context's locale; both calls share one error code.
   value->SetField("default_message",
                   StringValue::Create(LocalizeMessage(message, localizer, LocaleSpec(), error)));

   auto args = ListValue::CreateWithKind(1);
   // Only positional messages have their parameters pre-formatted into "args"; for named messages
   // the list stays empty.
   if constexpr (std::is_same_v<Message, PositionalMessage>) {
      for (const MessageParam &param : message.params) {
         args->push_back(StringValue::Create(FormatParam(param, localizer, localeSpec, error)));
      }
   }
   value->SetField("args", args);

   std::string localized = LocalizeMessage(message, localizer, localeSpec, error);
   // An error left by any earlier step, including the default text or formatting an argument, also
   // leaves "localized" unset, even if this call produced text.
   value->SetField("localized",
                   !localized.empty() && !error ? Set(StringValue::Create(localized)) : Unset());

   value->SetField("params", Unset());
   // Only named messages fill "params", and only when there is at least one; otherwise it stays
   // unset.
   if constexpr (std::is_same_v<Message, NamedMessageBuilder>) {
      if (!message.params.empty()) {
         auto map = ListValue::CreateWithKind(3);
         WriteParams(message.params, map);
         value->SetField("params", Set(map));
      }
   }
   return value;
}

} // namespace

std::shared_ptr<StructValue> BaseMessageToValue(const BaseMessage &message)
{
   // Only id, default_message and args are written here; the localized and params fields are never
   // set.
   auto value = StructValue::Create(localizableMessageName);
   value->SetField("id", StringValue::Create(message.id));
   value->SetField("default_message", StringValue::Create(message.defaultMessage));
   auto args = ListValue::CreateWithKind(1);
   for (const std::string &arg : message.args) {
      args->push_back(StringValue::Create(arg));
   }
   value->SetField("args", args);
   return value;
}

bool ValueToBaseMessage(const DataValuePtr &value, BaseMessage &message, MessageList &messages)
{
   // Success is judged by whether any message was added after this count, not by return values.
   const size_t before = messages.size();
   auto compound = ReadCompound(value, messages);
   if (!compound) {
      // An empty string gives a null compound with no message, so this reports success and leaves
      // the message's id and default text unchanged.
      return messages.size() == before;
   }
   StringWork work;
   DataValuePtr field;
   if (compound->GetField("id", field, messages)) {
      work.Add(field, &message.id);
   }
   // Each later field is only read while nothing has gone wrong, so at most one failure is
   // reported by the field reads.
   if (messages.size() == before && compound->GetField("default_message", field, messages)) {
      work.Add(field, &message.defaultMessage);
   }
   std::vector<std::string> args;
   if (messages.size() == before && compound->GetField("args", field, messages)) {
      // A non-empty string counts as one argument and an empty string as none.
      if (auto text = CastToStringValue(field)) {
         if (!text->GetValue().empty()) {
            args.push_back(text->GetValue());
         }
      } else if (field && field->GetType() == LIST) {
         const auto &list = static_cast<const ListValue &>(*field);
         // Resized before any address is taken, so the pointers handed to the work list stay
         // valid; growing the vector afterwards would move the elements.
         args.resize(list.size());
         size_t index = 0;
         for (const DataValuePtr &element : list) {
            work.Add(element, &args[index++]);
         }
      } else {
         messages.push_back(MakeMessage("cadu.data.invalid.type"));
      }
   }
   if (messages.size() != before) {
      // With an earlier failure nothing is converted, so id and default_message keep their old
      // values.
      work.Clear();
   }
   work.Run(messages);
   // This runs on every path past the null check, so args is replaced even when reading failed.
   message.args.assign(args.begin(), args.end());
   return messages.size() == before;
}

std::shared_ptr<StructValue> LocalizeMessageToValue(const NamedMessageBuilder &message,
                                                    const LocalizationContext &context,
                                                    std::error_code &error)
{
   return LocalizeToValue(message, context, error);
}

std::shared_ptr<StructValue> LocalizeMessageToValue(const PositionalMessage &message,
                                                    const LocalizationContext &context,
                                                    std::error_code &error)
{
   return LocalizeToValue(message, context, error);
}

std::shared_ptr<StructValue> MessageParamToValue(const MessageParam &param)
{
   std::vector<PendingParams> work;
   // WriteParam only queues nested maps; this loop fills them, and WriteParams deals with any
   // deeper levels through its own work list.
   auto value = WriteParam(param, work);
   while (!work.empty()) {
      PendingParams pending = work.back();
      work.pop_back();
      WriteParams(*pending.params, pending.map);
   }
   return value;
}

} // namespace L10n
} // namespace Cadu
