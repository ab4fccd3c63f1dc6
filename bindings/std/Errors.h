// The standard errors of the API as native records, and the builders with
// which the rest of the provider turns a list of messages into an error value.
// Every error is written as an ErrorValue named by its canonical name with
// "messages", "data" and "error_type" (Unauthenticated adds "challenge");
// fields an error value carries beyond those are dropped on reading.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "data/NativeRecord.h"
#include "l10n/Localizer.h"
#include "std/LocalizableMessage.h"

namespace Com
{
namespace Korvel
{
namespace Cadu
{
namespace Std
{
namespace Errors
{

struct ErrorEnumerations {
   struct TypeTable {
      enum Value {
         ERROR,
         ALREADY_EXISTS,
         ALREADY_IN_DESIRED_STATE,
         CANCELED,
         CONCURRENT_CHANGE,
         FEATURE_IN_USE,
         INTERNAL_SERVER_ERROR,
         INVALID_ARGUMENT,
         INVALID_ELEMENT_CONFIGURATION,
         INVALID_ELEMENT_TYPE,
         INVALID_REQUEST,
         NOT_ALLOWED_IN_CURRENT_STATE,
         NOT_FOUND,
         OPERATION_NOT_FOUND,
         RESOURCE_BUSY,
         RESOURCE_IN_USE,
         RESOURCE_INACCESSIBLE,
         SERVICE_UNAVAILABLE,
         TIMED_OUT,
         UNABLE_TO_ALLOCATE_RESOURCE,
         UNAUTHENTICATED,
         UNAUTHORIZED,
         UNEXPECTED_INPUT,
         UNSUPPORTED,
         UNVERIFIED_PEER,
         _UNKNOWN
      };
      static constexpr const char *names[] = {"ERROR",
                                              "ALREADY_EXISTS",
                                              "ALREADY_IN_DESIRED_STATE",
                                              "CANCELED",
                                              "CONCURRENT_CHANGE",
                                              "FEATURE_IN_USE",
                                              "INTERNAL_SERVER_ERROR",
                                              "INVALID_ARGUMENT",
                                              "INVALID_ELEMENT_CONFIGURATION",
                                              "INVALID_ELEMENT_TYPE",
                                              "INVALID_REQUEST",
                                              "NOT_ALLOWED_IN_CURRENT_STATE",
                                              "NOT_FOUND",
                                              "OPERATION_NOT_FOUND",
                                              "RESOURCE_BUSY",
                                              "RESOURCE_IN_USE",
                                              "RESOURCE_INACCESSIBLE",
                                              "SERVICE_UNAVAILABLE",
                                              "TIMED_OUT",
                                              "UNABLE_TO_ALLOCATE_RESOURCE",
                                              "UNAUTHENTICATED",
                                              "UNAUTHORIZED",
                                              "UNEXPECTED_INPUT",
                                              "UNSUPPORTED",
                                              "UNVERIFIED_PEER",
                                              "_UNKNOWN",
                                              nullptr};
   };
   using Type = ::Cadu::Enumeration<TypeTable>;
};

// "messages", the field every standard error carries its messages in.
std::string MessagesFieldName();

// The fields every standard error has, and how they are defined, written and read.
class ErrorFields : public Data::Specializable
{
public:
   ErrorFields();
   ~ErrorFields() override;

   static void DefineFields(Data::StructDefinitionBuilder &fields);
   static void WriteFields(Data::ErrorWriter &writer, const ErrorFields &record);
   static void ReadFields(Data::StructReader &reader, ErrorFields &record);

   std::vector<std::shared_ptr<const LocalizableMessage>> messages;
   boost::optional<Data::DynamicStructure> data;
   boost::optional<ErrorEnumerations::Type> error_type;
};

// A new default localizer and locale, so concurrent builders share nothing.
::Cadu::L10n::LocalizationContext NewDefaultContext();
// The error value with its "messages" replaced by the messages; null stays null.
std::shared_ptr<const Data::ErrorValue>
WithMessages(const std::shared_ptr<const Data::ErrorValue> &error,
             const Data::MessageList &messages);

// What each error class Self has of its own: converters of its dynamic type,
// its definition and the two error builders.
template <class Self, class Base> class ErrorBinding : public Base
{
public:
   using ToValueFunction = Data::NativeToValueAdapter::ConverterOf<Self>;

   Data::Specializable::ToValueFunction GetToValueConverter() const override
   {
      return &Data::ErasedToValue<Self>;
   }
   Data::Specializable::FromValueFunction GetFromValueConverter() const override
   {
      return &Data::ErasedFromValue<Self>;
   }

   static void ToValue(const Self *source, Data::DataValuePtr *destination,
                       Data::NativeToValueAdapter &adapter, Data::MessageList &)
   {
      Data::WriteStructure<Self, Data::ErrorWriter>(source, destination, adapter);
   }
   // The value's name is not compared with Self's: any error value is read.
   static void FromValue(const Data::DataValuePtr &value, Self *target,
                         Data::ValueToNativeAdapter &adapter, Data::MessageList &messages)
   {
      Data::ReadStructure(value, target, adapter, messages);
   }
   static ToValueFunction ToValueFn() { return &ToValue; }
   static void GetDefinition(const Data::DefinitionEntry &, Data::DataDefinitionPtr *destination,
                             Data::DefinitionBuilder &builder)
   {
      Data::DefineStructure<Self, &Data::StructDefinitionBuilder::BeginErrorDefinition>(
          destination, builder);
   }

   // The definition as an operation declares the error.
   static Data::DataDefinitionPtr BuildDefinition() { return Data::BuildDefinition(&GetDefinition); }

   // The error as a value; null when it cannot be written (an empty message
   // pointer, a present "data" holding no structure).
   static std::shared_ptr<const Data::ErrorValue> ToErrorValue(const Self &error)
   {
      const ::Cadu::L10n::LocalizationContext context = NewDefaultContext();
      Data::DataValuePtr value;
      Data::MessageList messages;
      if (!Data::NativeToValueAdapter::Adapt<Self>(error, &Self::ToValue, &value, messages,
                                                   &context) ||
          !value) {
         return nullptr;
      }
      return Data::CastToErrorValue(*value);
   }
   // A default Self whose "messages" are the given messages.
   static std::shared_ptr<const Data::ErrorValue> MakeErrorValue(const Data::MessageList &messages)
   {
      return WithMessages(ToErrorValue(Self()), messages);
   }
};

class Error : public ErrorBinding<Error, ErrorFields>
{
public:
   Error();
   ~Error() override;
   static std::string GetCanonicalName();
   static Data::DefinitionFunction DefinitionFn() { return &GetDefinition; }
};

class AlreadyExists : public ErrorBinding<AlreadyExists, Error>
{
public:
   AlreadyExists();
   ~AlreadyExists() override;
   static std::string GetCanonicalName();
};

class InvalidArgument : public ErrorBinding<InvalidArgument, Error>
{
public:
   InvalidArgument();
   ~InvalidArgument() override;
   static std::string GetCanonicalName();
};

class NotAllowedInCurrentState : public ErrorBinding<NotAllowedInCurrentState, Error>
{
public:
   NotAllowedInCurrentState();
   ~NotAllowedInCurrentState() override;
   static std::string GetCanonicalName();
   static Data::DefinitionFunction DefinitionFn() { return &GetDefinition; }
};

class NotFound : public ErrorBinding<NotFound, Error>
{
public:
   NotFound();
   ~NotFound() override;
   static std::string GetCanonicalName();
   static Data::DefinitionFunction DefinitionFn() { return &GetDefinition; }
};

class TimedOut : public ErrorBinding<TimedOut, Error>
{
public:
   TimedOut();
   ~TimedOut() override;
   static std::string GetCanonicalName();
   static Data::DefinitionFunction DefinitionFn() { return &GetDefinition; }
};

class Unauthenticated : public ErrorBinding<Unauthenticated, Error>
{
public:
   Unauthenticated();
   ~Unauthenticated() override;
   static std::string GetCanonicalName();
   static void WriteFields(Data::ErrorWriter &writer, const Unauthenticated &record);
   static void ReadFields(Data::StructReader &reader, Unauthenticated &record);

   boost::optional<std::string> challenge;
};

class Unauthorized : public ErrorBinding<Unauthorized, Error>
{
public:
   Unauthorized();
   ~Unauthorized() override;
   static std::string GetCanonicalName();
};

class Unsupported : public ErrorBinding<Unsupported, Error>
{
public:
   Unsupported();
   ~Unsupported() override;
   static std::string GetCanonicalName();
};

} // namespace Errors
} // namespace Std
} // namespace Cadu
} // namespace Korvel
} // namespace Com
