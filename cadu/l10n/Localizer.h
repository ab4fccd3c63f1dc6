// Localization: the caller's language and formatting settings (LocaleSpec),
// the Localizer that picks a supported locale and turns a message id, its
// English default text and typed parameters into text, and the named
// placeholder formatter. Failures travel in the caller's error code, which is
// never cleared here, and are reported through the localizer's logger.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "util/DateTime.h"
#include "util/Range.h"

namespace Cadu
{

namespace Core
{
class ExecutionContext;
}
namespace Log
{
class Logger;
}

struct NamedMessageBuilder;

namespace L10n
{

struct PositionalMessage;

// Language ranges, lower-case, best first.
using LanguagePreference = std::vector<std::string>;

// "da, en-GB;q=0.8, en;q=0.7" -> ["da", "en-gb", "en"]. Any fault empties the
// result and sets Localization error 3.
LanguagePreference ParseLanguagePreferences(std::string_view text, std::error_code &error);

struct LocaleSpec {
   // Languages "en_US", format locale "C", time zone "Etc/UTC".
   LocaleSpec();
   LocaleSpec(LanguagePreference languages, LanguagePreference formatLocale, std::string timeZone);

   std::error_code languagesError;
   std::error_code formatLocaleError;
   LanguagePreference languages;
   LanguagePreference formatLocale;
   std::string timeZone;
};

// From the context's "accept-language", "format-locale" and "timezone". A bad
// header gives the default settings and leaves Localization error 3 set.
std::shared_ptr<const LocaleSpec> CreateLocaleSpec(const Core::ExecutionContext &context,
                                                   std::error_code &error);

struct TimezoneSpec {
   std::string name;
};

struct DateTimeFormat {
   enum Kind : int32_t {
      SHORT_DATE = 0,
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

   // The enumeration text: "FULL_DATE_TIME" for kind 11; for _UNKNOWN the
   // text as it was received when there is one.
   std::string GetName() const;

   int32_t kind = _UNKNOWN;
   std::string text; // only for _UNKNOWN
};

class Localizer
{
public:
   using MessageTemplateCb = std::function<std::string(const std::string &messageId,
                                                       std::string_view locale, std::error_code &)>;
   using IntegerFormatter =
       std::function<std::string(int64_t, const LanguagePreference &, std::error_code &)>;
   using DoubleFormatter = std::function<std::string(
       double, int64_t precision, const LanguagePreference &, std::error_code &)>;
   using DateTimeFormatter =
       std::function<std::string(const DateTime &, const DateTimeFormat &, const TimezoneSpec &,
                                 const LanguagePreference &, std::error_code &)>;

   // English only, the default callbacks, no logger.
   Localizer();
   Localizer(std::vector<std::string> supportedLocales, MessageTemplateCb messageTemplateCb,
             IntegerFormatter integerFormatter, DoubleFormatter doubleFormatter,
             DateTimeFormatter dateTimeFormatter, std::shared_ptr<Log::Logger> logger = nullptr);

   bool IsIncomplete() const;

   // The date-time formatter with the settings' time zone and format locale.
   std::string FormatDateTime(const DateTime &dateTime, const DateTimeFormat &format,
                              const LocaleSpec &localeSpec, std::error_code &error) const;

   std::vector<std::string> supportedLocales; // preference order
   MessageTemplateCb messageTemplateCb;
   IntegerFormatter integerFormatter;
   DoubleFormatter doubleFormatter;
   DateTimeFormatter dateTimeFormatter;
   std::shared_ptr<Log::Logger> logger;
};

namespace LocalizerHelpers
{
// Yields the message id and sets Localization error 4: there is no catalog,
// so only messages with an English default text can be localized.
Localizer::MessageTemplateCb GetDefaultMessageTemplateCb();
// printf "%lld"; printf "%f" (precision ignored); the ISO-8601 text as stored.
template <class Formatter> Formatter GetDefaultFormatter();
template <> Localizer::IntegerFormatter GetDefaultFormatter<Localizer::IntegerFormatter>();
template <> Localizer::DoubleFormatter GetDefaultFormatter<Localizer::DoubleFormatter>();
template <> Localizer::DateTimeFormatter GetDefaultFormatter<Localizer::DateTimeFormatter>();
} // namespace LocalizerHelpers

std::shared_ptr<Localizer> CreateDefaultLocalizer();

struct LocalizationContext {
   std::shared_ptr<const Localizer> localizer;
   std::shared_ptr<const LocaleSpec> localeSpec;
};

// The default localizer and the default settings.
LocalizationContext GetDefaultLocalizationContext();

// The first supported locale that a requested range names ("-" and "_" alike,
// letters in any case), in request order; the first supported locale when the
// last range is "*"; else empty.
std::string NegotiateLocale(const LanguagePreference &requested, const Localizer &localizer);

// One typed message parameter; the tag says which field is meant.
struct MessageParam {
   enum Tag : int32_t {
      IntegerTag = 0,
      DoubleTag = 1,
      StringTag = 2,
      DateTimeTag = 3,
      NamedMessageTag = 4,
      PositionalMessageTag = 5
   };

   static MessageParam FromInteger(int64_t value);
   static MessageParam FromDouble(double value, int64_t precision = 2);
   static MessageParam FromString(std::string value);
   static MessageParam FromDateTime(const DateTime &value,
                                    DateTimeFormat format = {DateTimeFormat::FULL_DATE_TIME, {}});
   static MessageParam FromNamedMessage(std::shared_ptr<NamedMessageBuilder> message);
   static MessageParam FromPositionalMessage(std::shared_ptr<PositionalMessage> message);

   int32_t tag = StringTag;
   int64_t integerValue = 0;
   double doubleValue = 0.0;
   int64_t precision = 2;
   std::string stringValue;
   DateTime dateTimeValue;
   DateTimeFormat format;
   std::shared_ptr<NamedMessageBuilder> namedMessage;
   std::shared_ptr<PositionalMessage> positionalMessage;
};

struct PositionalMessage {
   PositionalMessage() = default;
   PositionalMessage(std::string id, std::string defaultMessage,
                     std::vector<MessageParam> params = {})
       : id(std::move(id)), defaultMessage(std::move(defaultMessage)), params(std::move(params))
   {
   }

   std::string id;
   std::string defaultMessage; // template with "{1}", "{2}"...
   std::vector<MessageParam> params;
};

} // namespace L10n

struct NamedMessageBuilder {
   NamedMessageBuilder() = default;
   NamedMessageBuilder(std::string id, std::string defaultMessage)
       : id(std::move(id)), defaultMessage(std::move(defaultMessage))
   {
   }
   NamedMessageBuilder &AddParam(const std::string &name, L10n::MessageParam param)
   {
      params[name] = std::move(param);
      return *this;
   }

   std::string id;
   std::string defaultMessage; // template with "{name}" placeholders
   std::map<std::string, L10n::MessageParam> params;
};

namespace L10n
{

// The message in the negotiated locale: its default text when that is "en_US"
// and it has one, else the localizer's template; parameters filled in.
std::string LocalizeMessage(const NamedMessageBuilder &message, const Localizer &localizer,
                            const LocaleSpec &localeSpec, std::error_code &error);
std::string LocalizeMessage(const PositionalMessage &message, const Localizer &localizer,
                            const LocaleSpec &localeSpec, std::error_code &error);

// One parameter's text. An unset formatter throws std::bad_function_call.
std::string FormatParam(const MessageParam &param, const Localizer &localizer,
                        const LocaleSpec &localeSpec, std::error_code &error);

// "{name}" placeholders filled from the map; "{{" and "}}" are braces. An empty
// name sets Format error 2, an unknown one Format error 1, and either returns
// the template unchanged.
std::string FormatNamed(std::string_view templ, const std::map<std::string, std::string> &values,
                        std::error_code &error);

// The values of a name-to-text map, names read as numbers ascending.
class MapValuesCustomSortRange : public Range<const std::string &>
{
public:
   explicit MapValuesCustomSortRange(const std::map<std::string, std::string> &values);
   const std::string &Current() override { return entries[cursor].second; }
   void Next() override { ++cursor; }
   bool AtEnd() const override { return cursor >= entries.size(); }

private:
   std::vector<std::pair<std::string, std::string>> entries;
   size_t cursor = 0;
};

// Made when a localization starts and run when it ends, however it ends:
// reports the call's error through the localizer's logger.
class LogL10nError
{
public:
   LogL10nError(const std::string &messageId, const Localizer &localizer,
                const LocaleSpec &localeSpec, const std::string &locale,
                const std::error_code &error)
       : messageId(messageId), localizer(localizer), localeSpec(localeSpec), locale(locale),
         error(error)
   {
   }
   ~LogL10nError() { (*this)(); }
   LogL10nError(const LogL10nError &) = delete;
   LogL10nError &operator=(const LogL10nError &) = delete;

   void operator()() const noexcept;

private:
   const std::string &messageId;
   const Localizer &localizer;
   const LocaleSpec &localeSpec;
   const std::string &locale; // the negotiation's result, empty when none matched
   const std::error_code &error;
};

} // namespace L10n
} // namespace Cadu
