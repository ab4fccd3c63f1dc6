// The records and enumerations of the appliance's service API
// "com.korvel.appliance.pevo.service": what it reports about a service (Info,
// written only) and what a caller may change (UpdateSpec, read only), with
// their definitions and converters. Records travel as shared pointers to const
// and are not changed once shared.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>

#include <boost/optional.hpp>

#include "data/NativeRecord.h"
#include "metadata/Conversions.h"
#include "metadata/Enumeration.h"
#include "metadata/StructDefinitions.h"
#include "std/LocalizableMessage.h"

namespace Com::Korvel::Appliance::Pevo::ServiceSvc
{

namespace Data = ::Cadu::Data;
using LocalizableMessage = ::Com::Korvel::Cadu::Std::LocalizableMessage;

struct StartupTypeTable {
   enum Value { MANUAL, AUTOMATIC, DISABLED, _UNKNOWN };
   static constexpr const char *names[] = {"MANUAL", "AUTOMATIC", "DISABLED", "_UNKNOWN", nullptr};
};
using StartupType = ::Cadu::Enumeration<StartupTypeTable>;

struct StateTable {
   enum Value { STARTING, STOPPING, STARTED, STOPPED, _UNKNOWN };
   static constexpr const char *names[] = {"STARTING", "STOPPING", "STARTED",
                                           "STOPPED",  "_UNKNOWN", nullptr};
};
using State = ::Cadu::Enumeration<StateTable>;

struct HealthStateTable {
   enum Value { DEGRADED, HEALTHY, HEALTHY_WITH_WARNINGS, _UNKNOWN };
   static constexpr const char *names[] = {"DEGRADED", "HEALTHY", "HEALTHY_WITH_WARNINGS",
                                           "_UNKNOWN", nullptr};
};
using HealthState = ::Cadu::Enumeration<HealthStateTable>;

// The health fields exist exactly while the service is started.
struct InfoAnnotations {
   struct StateTagField {
      enum Value { state, _UNKNOWN };
      static constexpr const char *names[] = {"state", "_UNKNOWN", nullptr};
   };
   struct HealthUnionCases {
      enum Value { STARTED, _UNKNOWN };
      static constexpr const char *names[] = {"STARTED", "_UNKNOWN", nullptr};
      static constexpr const char *const *discriminator = StateTagField::names;
   };
   struct HealthMessagesUnionCases {
      enum Value { STARTED, _UNKNOWN };
      static constexpr const char *names[] = {"STARTED", "_UNKNOWN", nullptr};
      static constexpr const char *const *discriminator = StateTagField::names;
   };
};

using MessagePtrList = std::list<std::shared_ptr<const LocalizableMessage>>;

struct Info : Data::BaseNative {
   using Map = std::map<std::string, std::shared_ptr<const Info>>;
   using ToValueFunction = Data::NativeToValueAdapter::ConverterOf<Info>;

   std::string name_key;
   std::string description_key;
   StartupType startup_type;
   State state;
   boost::optional<HealthState> health;             // set exactly when STARTED
   boost::optional<MessagePtrList> health_messages; // set exactly when STARTED

   static std::string GetCanonicalName();
   static Data::DefinitionFunction DefinitionFn() { return &GetDefinition; }
   static ToValueFunction ToValueFn() { return &ToValue; }
   static void GetDefinition(const Data::DefinitionEntry &, Data::DataDefinitionPtr *destination,
                             Data::DefinitionBuilder &builder);
   static void AddFieldDefinitions(Data::StructDefinitionBuilder &fields);
   static void ToValue(const Info *source, Data::DataValuePtr *destination,
                       Data::NativeToValueAdapter &adapter, Data::MessageList &messages);
   static void WriteFields(Data::StructWriter &writer, const Info &record);
   // A null pointer fails the conversion with "cadu.data.unset.non.optional.field".
   static void SharedPtrToValue(const std::shared_ptr<const Info> *source,
                                Data::DataValuePtr *destination,
                                Data::NativeToValueAdapter &adapter, Data::MessageList &messages);
   // A list of "map-entry" structures in the order of the service names.
   static void MapToValue(const Map *source, Data::DataValuePtr *destination,
                          Data::NativeToValueAdapter &adapter, Data::MessageList &messages);
   static void MapEntryToValue(const Map::value_type *source, Data::DataValuePtr *destination,
                               Data::NativeToValueAdapter &adapter, Data::MessageList &messages);
};

struct UpdateSpec : Data::BaseNative {
   boost::optional<StartupType> startup_type; // unset: leave it as it is

   static std::string GetCanonicalName();
   static std::shared_ptr<UpdateSpec> Create();
   static Data::DefinitionFunction DefinitionFn() { return &GetDefinition; }
   static Data::FromValueFn<UpdateSpec> FromValueFn() { return &FromValue; }
   static void GetDefinition(const Data::DefinitionEntry &, Data::DataDefinitionPtr *destination,
                             Data::DefinitionBuilder &builder);
   static void AddFieldDefinitions(Data::StructDefinitionBuilder &fields);
   static void FromValue(const Data::DataValuePtr &value, UpdateSpec *target,
                         Data::ValueToNativeAdapter &adapter, Data::MessageList &messages);
   static void ReadFields(Data::StructReader &reader, UpdateSpec &record);
   // Refuses fields the spec does not declare (mode 1), without a message of
   // the operation's own: the update's check adds that.
   static bool Validate(const UpdateSpec &record, int mode, Data::MessageList &messages);
};

} // namespace Com::Korvel::Appliance::Pevo::ServiceSvc
