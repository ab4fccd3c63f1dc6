/*
 * Converts the three message structures between native records and data values. Each class
 * declares its fields, writes them back together with any unknown fields kept from reading, and
 * reads them while collecting the fields it does not name. LocalizableMessage's writer also queues
 * LocalizeMessageFields, which fills default_message and localized in the written structure from a
 * localizer once that structure exists. ListFromValue accepts a string as well as a list, and
 * ListToValue turns a core message list into list values under the default localization context.
 * The anonymous helpers map one LocalizationParam to a message parameter and localize a message
 * either positionally or with named parameters.
 */
#include "std/LocalizableMessage.h"

#include "l10n/Localizer.h"

namespace Com
{
namespace Korvel
{
namespace Cadu
{
namespace Std
{

using Data::DataValuePtr;
using Data::MessageList;
using Data::NativeToValueAdapter;
using Data::ValueToNativeAdapter;

std::string NestedLocalizableMessage::GetCanonicalName()
{
   return "com.korvel.cadu.std.nested_localizable_message";
}

void NestedLocalizableMessage::GetDefinition(const Data::DefinitionEntry &,
                                             Data::DataDefinitionPtr *destination,
                                             Data::DefinitionBuilder &builder)
{
   Data::DefineStructure<NestedLocalizableMessage>(destination, builder);
}

void NestedLocalizableMessage::DefineFields(Data::StructDefinitionBuilder &fields)
{
   fields.AddStringFieldDefinition("id");
   // id is a required string, while params may be absent.
   fields.AddFieldDefinition<boost::optional<ParamMap>>("params");
}

void NestedLocalizableMessage::ToValue(const NestedLocalizableMessage *source,
                                       DataValuePtr *destination, NativeToValueAdapter &adapter,
                                       MessageList &)
{
   Data::WriteStructure(source, destination, adapter);
}

void NestedLocalizableMessage::WriteFields(Data::StructWriter &writer,
                                           const NestedLocalizableMessage &record)
{
   writer.SetStringField("id", &record.id);
   writer.SetField("params", &record.params);
   // This writes back the fields that ReadFields stored as unknown, so a record that is read and
   // then written keeps them.
   NativeToValueAdapter::StructWriter::WriteUnknownFields(record, writer);
}

void NestedLocalizableMessage::FromValue(const DataValuePtr &value,
                                         NestedLocalizableMessage *target,
                                         ValueToNativeAdapter &adapter, MessageList &messages)
{
   Data::ReadStructure(value, target, adapter, messages);
}

void NestedLocalizableMessage::ReadFields(Data::StructReader &reader,
                                          NestedLocalizableMessage &record)
{
   reader.ReadStringField("id", &record.id);
   reader.ReadOptionalField("params", &record.params);
   // These are the only fields this reader knows; anything else in the value is kept on the record
   // as unknown. Keep this list in step with ReadFields and DefineFields.
   static const char *const names[] = {"id", "params"};
   Data::CollectUnknownFields(names, reader.GetValue(), record);
}

std::string LocalizationParam::GetCanonicalName()
{
   return "com.korvel.cadu.std.localization_param";
}

void LocalizationParam::GetDefinition(const Data::DefinitionEntry &,
                                      Data::DataDefinitionPtr *destination,
                                      Data::DefinitionBuilder &builder)
{
   Data::DefineStructure<LocalizationParam>(destination, builder);
}

void LocalizationParam::DefineFields(Data::StructDefinitionBuilder &fields)
{
   // Every field is optional. When several are set, ToMessageParam uses i, then d, then dt, then
   // s.
   fields.AddFieldDefinition<boost::optional<std::string>>("s");
   fields.AddFieldDefinition<boost::optional<::Cadu::DateTime>>("dt");
   fields.AddFieldDefinition<boost::optional<long long>>("i");
   fields.AddFieldDefinition<boost::optional<double>>("d");
   fields.AddFieldDefinition<::Cadu::OptionalPtr<const NestedLocalizableMessage>>("l");
   fields.AddFieldDefinition<boost::optional<LocalizationParamEnumerations::DateTimeFormat>>(
       "format");
   fields.AddFieldDefinition<boost::optional<long long>>("precision");
}

void LocalizationParam::ToValue(const LocalizationParam *source, DataValuePtr *destination,
                                NativeToValueAdapter &adapter, MessageList &)
{
   Data::WriteStructure(source, destination, adapter);
}

void LocalizationParam::WriteFields(Data::StructWriter &writer, const LocalizationParam &record)
{
   // s goes through the optional-string writer, and the other fields go through the generic one.
   writer.SetOptionalStringField("s", &record.s);
   writer.SetField("dt", &record.dt);
   writer.SetField("i", &record.i);
   writer.SetField("d", &record.d);
   writer.SetField("l", &record.l);
   writer.SetField("format", &record.format);
   writer.SetField("precision", &record.precision);
   NativeToValueAdapter::StructWriter::WriteUnknownFields(record, writer);
}

void LocalizationParam::FromValue(const DataValuePtr &value, LocalizationParam *target,
                                  ValueToNativeAdapter &adapter, MessageList &messages)
{
   Data::ReadStructure(value, target, adapter, messages);
}

void LocalizationParam::ReadFields(Data::StructReader &reader, LocalizationParam &record)
{
   reader.ReadOptionalStringField("s", &record.s);
   reader.ReadOptionalField("dt", &record.dt);
   reader.ReadOptionalField("i", &record.i);
   reader.ReadOptionalField("d", &record.d);
   reader.ReadOptionalField("l", &record.l);
   reader.ReadOptionalField("format", &record.format);
   reader.ReadOptionalField("precision", &record.precision);
   // Fields outside this list are collected as unknown and written back by WriteFields.
   static const char *const names[] = {"s", "dt", "i", "d", "l", "format", "precision"};
   Data::CollectUnknownFields(names, reader.GetValue(), record);
}

std::string LocalizableMessage::GetCanonicalName() { return Data::LocalizableMessageName; }

void LocalizableMessage::GetDefinition(const Data::DefinitionEntry &,
                                       Data::DataDefinitionPtr *destination,
                                       Data::DefinitionBuilder &builder)
{
   Data::DefineStructure<LocalizableMessage>(destination, builder);
}

void LocalizableMessage::DefineFields(Data::StructDefinitionBuilder &fields)
{
   fields.AddStringFieldDefinition("id");
   fields.AddStringFieldDefinition("default_message");
   fields.AddFieldDefinition<std::vector<std::string>>("args");
   fields.AddFieldDefinition<boost::optional<ParamMap>>("params");
   fields.AddFieldDefinition<boost::optional<std::string>>("localized");
}

void LocalizableMessage::ToValue(const LocalizableMessage *source, DataValuePtr *destination,
                                 NativeToValueAdapter &adapter, MessageList &)
{
   // Queued first, so it runs last: the fields it completes exist by then.
   adapter.Enqueue<LocalizableMessage, &::Cadu::L10n::LocalizeMessageFields>(source, destination);
   Data::WriteStructure(source, destination, adapter);
}

void LocalizableMessage::WriteFields(Data::StructWriter &writer, const LocalizableMessage &record)
{
   // id and default_message are required strings, while localized is optional.
   writer.SetStringField("id", &record.id);
   writer.SetStringField("default_message", &record.default_message);
   writer.SetField("args", &record.args);
   writer.SetField("params", &record.params);
   writer.SetOptionalStringField("localized", &record.localized);
   // Unknown fields kept from reading are written after the known ones.
   NativeToValueAdapter::StructWriter::WriteUnknownFields(record, writer);
}

void LocalizableMessage::FromValue(const DataValuePtr &value, LocalizableMessage *target,
                                   ValueToNativeAdapter &adapter, MessageList &messages)
{
   Data::ReadStructure(value, target, adapter, messages);
}

void LocalizableMessage::ReadFields(Data::StructReader &reader, LocalizableMessage &record)
{
   reader.ReadStringField("id", &record.id);
   reader.ReadStringField("default_message", &record.default_message);
   reader.ReadField("args", &record.args);
   reader.ReadOptionalField("params", &record.params);
   reader.ReadOptionalStringField("localized", &record.localized);
   // This list must name every field read above; any field not named here is collected as unknown.
   static const char *const names[] = {"id", "default_message", "args", "params", "localized"};
   Data::CollectUnknownFields(names, reader.GetValue(), record);
}

void LocalizableMessage::ListFromValue(const DataValuePtr &value,
                                       std::list<std::shared_ptr<const LocalizableMessage>> *target,
                                       ValueToNativeAdapter &adapter, MessageList &messages)
{
   using Element = std::shared_ptr<const LocalizableMessage>;
   // A string value is accepted in place of a list.
   if (auto text = Data::CastToStringValue(value)) {
      // Earlier contents of target are dropped whether or not the string is empty.
      target->clear();
      // An empty string yields an empty list. A non-empty one becomes a single element whose
      // conversion is queued, not run now.
      if (!text->GetValue().empty()) {
         target->emplace_back();
         // The entry keeps a pointer to the list's last element; std::list keeps element addresses
         // stable, so later inserts do not invalidate it.
         adapter.Enqueue<Element, &ValueToNativeAdapter::StructToNative<Element>>(
             value, &target->back());
      }
      return;
   }
   // Any other value is handed to the generic list conversion.
   ValueToNativeAdapter::ConvertList(value, target, adapter, messages);
}

std::shared_ptr<const Data::ListValue> LocalizableMessage::ListToValue(const MessageList &messages)
{
   // This uses the shared default context, unlike NewDefaultContext in Errors.cpp, which makes a
   // fresh one on each call.
   const ::Cadu::L10n::LocalizationContext context = ::Cadu::L10n::GetDefaultLocalizationContext();
   DataValuePtr value;
   // Conversion messages are discarded, so a failure shows only as a null or non-list result.
   MessageList ignored;
   NativeToValueAdapter::Adapt<MessageList>(messages, &NativeToValueAdapter::ConvertMessageList,
                                            &value, ignored, &context);
   // A result that is not a ListValue becomes null.
   return std::dynamic_pointer_cast<const Data::ListValue>(value);
}

} // namespace Std
} // namespace Cadu
} // namespace Korvel
} // namespace Com

namespace Cadu
{
namespace L10n
{

namespace
{

using Com::Korvel::Cadu::Std::LocalizableMessage;
using Com::Korvel::Cadu::Std::LocalizationParam;

// Picks one kind of parameter by priority: integer, then double, then date-time, then string. A
// record with none of these set becomes an empty string; for example, {i=3, s="x"} gives the
// integer 3.
MessageParam ToMessageParam(const LocalizationParam &param)
{
   if (param.i) {
      return MessageParam::FromInteger(*param.i);
   }
   if (param.d) {
      // Without a precision the double is passed with precision 2; for example, d=1.5 gives
      // FromDouble(1.5, 2).
      return MessageParam::FromDouble(*param.d, param.precision.value_or(2));
   }
   if (param.dt) {
      // The default is FULL_DATE_TIME with no text. A set format replaces it with its enumeration
      // value as an int32_t, along with its text.
      DateTimeFormat format{DateTimeFormat::FULL_DATE_TIME, {}};
      if (param.format) {
         format = DateTimeFormat{static_cast<int32_t>(param.format->value), param.format->text};
      }
      return MessageParam::FromDateTime(*param.dt, format);
   }
   return MessageParam::FromString(param.s.value_or(std::string()));
}

// The text of the message in one locale; a localizer error gives no text.
std::string Localize(const LocalizableMessage &message, const Localizer &localizer,
                     const LocaleSpec &localeSpec)
{
   std::error_code error;
   std::string text;
   // The positional form is used whenever args is non-empty or params is absent. Named params are
   // used only when args is empty and params is set, so args win when both are given.
   if (!message.args.empty() || !message.params) {
      PositionalMessage positional(message.id, std::string());
      for (const std::string &arg : message.args) {
         positional.params.push_back(MessageParam::FromString(arg));
      }
      text = LocalizeMessage(positional, localizer, localeSpec, error);
   } else {
      NamedMessageBuilder named(message.id, std::string());
      for (const auto &param : *message.params) {
         // Null parameter pointers in the map are skipped.
         if (param.second) {
            named.AddParam(param.first, ToMessageParam(*param.second));
         }
      }
      text = LocalizeMessage(named, localizer, localeSpec, error);
   }
   // On a localizer error the text is dropped, so callers treat an empty string as no result.
   return error ? std::string() : text;
}

} // namespace

void LocalizeMessageFields(const LocalizableMessage *source, Data::DataValuePtr *destination,
                           Data::NativeToValueAdapter &adapter, Data::MessageList &messages)
{
   // Stops if the conversion has already reported messages, or if the record has a non-empty
   // default_message and localized is set.
   if (!messages.empty() || (!source->default_message.empty() && source->localized)) {
      return;
   }
   // The adapter's context is taken to be a LocalizationContext; when it has none, the default one
   // is used.
   const auto *given = static_cast<const LocalizationContext *>(adapter.GetContext());
   const LocalizationContext context = given ? *given : GetDefaultLocalizationContext();
   // The message is localized twice: once with a default-constructed LocaleSpec, whose text can
   // fill default_message, and once with the context's locale, whose text fills localized.
   const std::string english = Localize(*source, *context.localizer, LocaleSpec());
   const std::string localized = Localize(*source, *context.localizer, *context.localeSpec);
   // const is cast away to complete the structure just written; the cast gives null when the
   // destination is not a structure.
   auto written = std::const_pointer_cast<Data::StructValue>(Data::CastToStructValue(*destination));
   // Nothing is written when both texts are empty or when there is no structure to complete.
   if ((english.empty() && localized.empty()) || !written) {
      return;
   }
   // The structure was made by this conversion and is not handed out before
   // the conversion ends, so completing it here is still part of building it.
   if (!english.empty() && source->default_message.empty()) {
      // Only an empty default_message is filled, so text the record already had is kept.
      written->SetField("default_message", Data::StringValue::Create(english));
   }
   // localized is replaced whenever the context's locale gave text, even if the record already had
   // one.
   if (!localized.empty()) {
      written->SetField("localized", Data::OptionalValue::CreateWithValue(
                                         Data::StringValue::Create(localized)));
   }
}

} // namespace L10n
} // namespace Cadu
