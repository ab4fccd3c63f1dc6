/*
 * Defines the shared fields of every standard error: how they are declared, written and read. It
 * also gives each concrete error class its constructor, which sets error_type to that class's own
 * kind, and its canonical name. WithMessages fills the "messages" field of an error value that has
 * already been built, and NewDefaultContext gives each caller its own localizer and locale.
 * Unauthenticated adds its "challenge" field by running the ErrorFields write and read first.
 */
#include "std/Errors.h"

#include "provider/StandardErrors.h"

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

using Type = ErrorEnumerations::Type;

// WithMessages overwrites the field under this name, so it must match the "messages" spelled out
// literally in DefineFields, WriteFields and ReadFields.
std::string MessagesFieldName() { return "messages"; }

::Cadu::L10n::LocalizationContext NewDefaultContext()
{
   return ::Cadu::L10n::LocalizationContext{::Cadu::L10n::CreateDefaultLocalizer(),
                                            std::make_shared<::Cadu::L10n::LocaleSpec>()};
}

std::shared_ptr<const Data::ErrorValue>
WithMessages(const std::shared_ptr<const Data::ErrorValue> &error,
             const Data::MessageList &messages)
{
   // A null error, such as one from a ToErrorValue that could not write, is passed through instead
   // of being dereferenced.
   if (!error) {
      return nullptr;
   }
   // The value was just made for this call and nobody else holds it yet.
   auto written = std::const_pointer_cast<Data::ErrorValue>(error);
   // This replaces whatever messages the value was first written with, and the result of
   // ListToValue is stored as it is.
   written->SetField(MessagesFieldName(), LocalizableMessage::ListToValue(messages));
   return written;
}

// Every error starts as the generic ERROR; each constructor below runs after this one and
// overwrites it with its own kind.
ErrorFields::ErrorFields() : error_type(Type(Type::ERROR)) {}
ErrorFields::~ErrorFields() = default;

void ErrorFields::DefineFields(Data::StructDefinitionBuilder &fields)
{
   fields.AddFieldDefinition<std::vector<std::shared_ptr<const LocalizableMessage>>>("messages");
   fields.AddFieldDefinition<boost::optional<Data::DynamicStructure>>("data");
   fields.AddFieldDefinition<boost::optional<Type>>("error_type");
}

void ErrorFields::WriteFields(Data::ErrorWriter &writer, const ErrorFields &record)
{
   writer.SetField("messages", &record.messages);
   writer.SetField("data", &record.data);
   writer.SetField("error_type", &record.error_type);
}

void ErrorFields::ReadFields(Data::StructReader &reader, ErrorFields &record)
{
   reader.ReadField("messages", &record.messages);
   reader.ReadOptionalField("data", &record.data);
   reader.ReadOptionalField("error_type", &record.error_type);
}

// The constructor body runs after ErrorFields has set ERROR, so the kind given here is the one
// that stays.
#define STANDARD_ERROR(Class, name, kind)                                                          \
   Class::Class() { error_type = Type(Type::kind); }                                              \
   Class::~Class() = default;                                                                      \
   std::string Class::GetCanonicalName() { return name; }

Error::Error() = default;
Error::~Error() = default;
std::string Error::GetCanonicalName() { return "com.korvel.cadu.std.errors.error"; }
// In the list below, InvalidArgument takes its canonical name from the provider's constant instead
// of a literal.
STANDARD_ERROR(AlreadyExists, "com.korvel.cadu.std.errors.already_exists", ALREADY_EXISTS)
STANDARD_ERROR(InvalidArgument, ::Cadu::Provider::InvalidArgumentError, INVALID_ARGUMENT)
STANDARD_ERROR(NotAllowedInCurrentState, "com.korvel.cadu.std.errors.not_allowed_in_current_state",
               NOT_ALLOWED_IN_CURRENT_STATE)
STANDARD_ERROR(NotFound, "com.korvel.cadu.std.errors.not_found", NOT_FOUND)
STANDARD_ERROR(TimedOut, "com.korvel.cadu.std.errors.timed_out", TIMED_OUT)
STANDARD_ERROR(Unauthenticated, "com.korvel.cadu.std.errors.unauthenticated", UNAUTHENTICATED)
STANDARD_ERROR(Unauthorized, "com.korvel.cadu.std.errors.unauthorized", UNAUTHORIZED)
STANDARD_ERROR(Unsupported, "com.korvel.cadu.std.errors.unsupported", UNSUPPORTED)
#undef STANDARD_ERROR

void Unauthenticated::WriteFields(Data::ErrorWriter &writer, const Unauthenticated &record)
{
   // The shared fields go first and challenge last; an absent challenge is handled by the
   // optional-string writer.
   ErrorFields::WriteFields(writer, record);
   writer.SetOptionalStringField("challenge", &record.challenge);
}

void Unauthenticated::ReadFields(Data::StructReader &reader, Unauthenticated &record)
{
   // The shared fields are read first, and a missing challenge leaves the optional empty.
   ErrorFields::ReadFields(reader, record);
   reader.ReadOptionalStringField("challenge", &record.challenge);
}

} // namespace Errors
} // namespace Std
} // namespace Cadu
} // namespace Korvel
} // namespace Com
