// The message structures of the standard API: a localizable message, the
// message nested as a parameter of another, and one named parameter. Every
// error's "messages" holds LocalizableMessage structures.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "core/Message.h"
#include "metadata/Conversions.h"
#include "metadata/Enumeration.h"
#include "metadata/StructDefinitions.h"
#include "util/DateTime.h"

namespace Com
{
namespace Korvel
{
namespace Cadu
{
namespace Std
{

namespace Data = ::Cadu::Data;

struct LocalizationParam;

struct LocalizationParamEnumerations {
   struct DateTimeFormatTable {
      enum Value {
         SHORT_DATE,
         MED_DATE,
         LONG_DATE,
         FULL_DATE,
         SHORT_TIME,
         MED_TIME,
         LONG_TIME,
         FULL_TIME,
         SHORT_DATE_TIME,
         MED_DATE_TIME,
         LONG_DATE_TIME,
         FULL_DATE_TIME,
         _UNKNOWN
      };
      static constexpr const char *names[] = {
          "SHORT_DATE",      "MED_DATE",      "LONG_DATE",      "FULL_DATE",
          "SHORT_TIME",      "MED_TIME",      "LONG_TIME",      "FULL_TIME",
          "SHORT_DATE_TIME", "MED_DATE_TIME", "LONG_DATE_TIME", "FULL_DATE_TIME",
          "_UNKNOWN",        nullptr};
   };
   using DateTimeFormat = ::Cadu::Enumeration<DateTimeFormatTable>;
};

using ParamMap = std::map<std::string, std::shared_ptr<const LocalizationParam>>;

struct NestedLocalizableMessage : Data::BaseNative {
   std::string id;
   boost::optional<ParamMap> params;

   static std::string GetCanonicalName();
   static void GetDefinition(const Data::DefinitionEntry &, Data::DataDefinitionPtr *destination,
                             Data::DefinitionBuilder &builder);
   static void DefineFields(Data::StructDefinitionBuilder &fields);
   static void ToValue(const NestedLocalizableMessage *source, Data::DataValuePtr *destination,
                       Data::NativeToValueAdapter &adapter, Data::MessageList &messages);
   static void WriteFields(Data::StructWriter &writer, const NestedLocalizableMessage &record);
   static void FromValue(const Data::DataValuePtr &value, NestedLocalizableMessage *target,
                         Data::ValueToNativeAdapter &adapter, Data::MessageList &messages);
   static void ReadFields(Data::StructReader &reader, NestedLocalizableMessage &record);
};

struct LocalizationParam : Data::BaseNative {
   boost::optional<std::string> s;
   boost::optional<::Cadu::DateTime> dt;
   boost::optional<long long> i;
   boost::optional<double> d;
   ::Cadu::OptionalPtr<const NestedLocalizableMessage> l;
   boost::optional<LocalizationParamEnumerations::DateTimeFormat> format;
   boost::optional<long long> precision;

   static std::string GetCanonicalName();
   static void GetDefinition(const Data::DefinitionEntry &, Data::DataDefinitionPtr *destination,
                             Data::DefinitionBuilder &builder);
   static void DefineFields(Data::StructDefinitionBuilder &fields);
   static void ToValue(const LocalizationParam *source, Data::DataValuePtr *destination,
                       Data::NativeToValueAdapter &adapter, Data::MessageList &messages);
   static void WriteFields(Data::StructWriter &writer, const LocalizationParam &record);
   static void FromValue(const Data::DataValuePtr &value, LocalizationParam *target,
                         Data::ValueToNativeAdapter &adapter, Data::MessageList &messages);
   static void ReadFields(Data::StructReader &reader, LocalizationParam &record);
};

struct LocalizableMessage : Data::BaseNative {
   std::string id;
   std::string default_message;
   std::vector<std::string> args;
   boost::optional<ParamMap> params;
   boost::optional<std::string> localized;

   using ToValueFunction = void (*)(const LocalizableMessage *, Data::DataValuePtr *,
                                    Data::NativeToValueAdapter &, Data::MessageList &);
   using FromValueFunction = Data::FromValueFn<LocalizableMessage>;

   static std::string GetCanonicalName();
   static void GetDefinition(const Data::DefinitionEntry &, Data::DataDefinitionPtr *destination,
                             Data::DefinitionBuilder &builder);
   static void DefineFields(Data::StructDefinitionBuilder &fields);
   // Writes the fields, then has the message localized once every field is
   // written (the context of the conversion is a LocalizationContext, or
   // none for the default one).
   static void ToValue(const LocalizableMessage *source, Data::DataValuePtr *destination,
                       Data::NativeToValueAdapter &adapter, Data::MessageList &messages);
   static void WriteFields(Data::StructWriter &writer, const LocalizableMessage &record);
   static void FromValue(const Data::DataValuePtr &value, LocalizableMessage *target,
                         Data::ValueToNativeAdapter &adapter, Data::MessageList &messages);
   static void ReadFields(Data::StructReader &reader, LocalizableMessage &record);

   static Data::DefinitionFunction DefinitionFn() { return &GetDefinition; }
   static ToValueFunction ToValueFn() { return &ToValue; }
   static FromValueFunction FromValueFn() { return &FromValue; }

   // A list of messages read from a list value, or from a string: an empty
   // one is an empty list, any other is read as one message (and refused by
   // the message's reader). Any other value fails with "cadu.data.invalid.type".
   static void ListFromValue(const Data::DataValuePtr &value,
                             std::list<std::shared_ptr<const LocalizableMessage>> *target,
                             Data::ValueToNativeAdapter &adapter, Data::MessageList &messages);

   // The messages as a list of localizable-message structures with "id",
   // "default_message" and "args" only; null if the result is no list.
   static std::shared_ptr<const Data::ListValue> ListToValue(const Data::MessageList &messages);
};

} // namespace Std
} // namespace Cadu
} // namespace Korvel
} // namespace Com

namespace Cadu
{
namespace L10n
{

// The work entry LocalizableMessage::ToValue queues under its fields: fills
// "default_message" (when the record's is empty) and "localized" of the
// written structure from the context's localizer, unless the conversion has
// already failed or the record is already localized.
void LocalizeMessageFields(const Com::Korvel::Cadu::Std::LocalizableMessage *source,
                           Data::DataValuePtr *destination, Data::NativeToValueAdapter &adapter,
                           Data::MessageList &messages);

} // namespace L10n
} // namespace Cadu
