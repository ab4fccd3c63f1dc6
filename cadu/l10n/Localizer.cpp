// Language preferences, locale negotiation, the default localizer and the
// localization of messages with typed parameters.
#include "l10n/Localizer.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "core/ErrorCategories.h"
#include "core/ExecutionContext.h"
#include "core/Format.h"
#include "log/Logger.h"

namespace Cadu
{
namespace L10n
{

namespace
{

// Codes in the localization category, compared below against what the template callback and the
// caller's code hold. The numbers are the ones the header's "Localization error 3" and "error 4"
// refer to, so changing them changes those documented results.
enum L10nError {
   LocaleNotSupported = 1,
   BadLanguageHeader = 3,
   NoFormatString = 4,
   UnknownMessageId = 5
};

// A code made here equals another code only when both the category and the value match, which is
// what the comparisons against callback errors rely on.
std::error_code MakeL10nError(int value)
{
   return std::error_code(value, GetL10nCategory());
}

bool IsSpace(char c)
{
   return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Only the six ASCII whitespace characters of IsSpace are removed, whatever the locale.
std::string_view TrimRight(std::string_view text)
{
   while (!text.empty() && IsSpace(text.back())) {
      text.remove_suffix(1);
   }
   return text;
}

std::string_view Trim(std::string_view text)
{
   text = TrimRight(text);
   while (!text.empty() && IsSpace(text.front())) {
      text.remove_prefix(1);
   }
   return text;
}

// The non-empty pieces between separators.
std::vector<std::string_view> Split(std::string_view text, char separator)
{
   std::vector<std::string_view> pieces;
   size_t start = 0;
   // The loop runs while start equals the size, so a trailing piece is still read. For "a,,b": "a"
   // is kept (start 2), the empty piece at 2 is skipped (start 3), "b" is kept, and start 5 ends
   // the loop. An empty text yields no pieces.
   while (start <= text.size()) {
      size_t end = text.find(separator, start);
      if (end == std::string_view::npos) {
         end = text.size();
      }
      if (end > start) {
         pieces.push_back(text.substr(start, end - start));
      }
      start = end + 1;
   }
   return pieces;
}

// Any character outside this set, including an inner space as in "en gb", makes the whole header
// invalid.
bool IsRangeCharacter(char c)
{
   return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
          c == '-' || c == '_';
}

char ToLowerAscii(char c)
{
   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A range as written, with its weight; 1.0 when the element has no ";q=" part.
struct WeightedRange {
   std::string range;
   double q;
};

bool ParseElement(std::string_view element, WeightedRange &out)
{
   std::string_view trimmed = Trim(element);
   std::vector<std::string_view> pieces = Split(trimmed, ';');
   // Split drops empty pieces, so "en;" splits to just "en", which no longer equals the trimmed
   // element and is rejected here. An element that is only whitespace splits to nothing and is
   // rejected too.
   if (pieces.empty() || pieces.size() > 2 || (pieces.size() == 1 && pieces[0] != trimmed)) {
      return false;
   }
   // Leading whitespace went with Trim, but "en ;q=0.8" still leaves a space before the separator.
   std::string_view range = TrimRight(pieces[0]);
   if (!std::all_of(range.begin(), range.end(), IsRangeCharacter)) {
      return false;
   }
   out.range.assign(range);
   out.q = 1.0;
   if (pieces.size() == 1) {
      return true;
   }
   std::vector<std::string_view> parts = Split(pieces[1], '=');
   if (parts.size() != 2) {
      return false;
   }
   std::string_view name = Trim(parts[0]);
   if (name.empty() || (name[0] != 'q' && name[0] != 'Q')) {
      return false;
   }
   std::string number(parts[1]);
   char *end = nullptr;
   errno = 0;
   // strtod skips leading whitespace itself. An end pointer that has not moved means no number was
   // read, and ERANGE means the value did not fit a double.
   double q = std::strtod(number.c_str(), &end);
   if (end == number.c_str() || errno == ERANGE) {
      return false;
   }
   out.q = q;
   return true;
}

// Comma-joined lists for the log line, e.g. ["en_us", "de"] -> "en_us,de"; an empty list gives "".
std::string Join(const std::vector<std::string> &items)
{
   std::string joined;
   for (const std::string &item : items) {
      if (!joined.empty()) {
         joined += ',';
      }
      joined += item;
   }
   return joined;
}

// Exact length and position match with ASCII case folded and "-" taken as "_". "en-gb" matches
// "en_GB", but "en" does not match "en_US": there is no prefix matching.
bool SameLocale(std::string_view requested, std::string_view supported)
{
   if (requested.size() != supported.size()) {
      return false;
   }
   for (size_t i = 0; i < requested.size(); ++i) {
      char a = requested[i];
      char b = supported[i];
      bool separators = (a == '-' || a == '_') && (b == '-' || b == '_');
      if (!separators && ToLowerAscii(a) != ToLowerAscii(b)) {
         return false;
      }
   }
   return true;
}

// Negotiation and the choice of template, shared by both message forms. False
// when the template callback's error decides the result, put in result.
bool ChooseTemplate(const std::string &id, const std::string &defaultMessage,
                    const Localizer &localizer, const std::string &locale, std::string &templ,
                    std::string &result, std::error_code &error)
{
   // An empty locale means negotiation found nothing. The caller's code records LocaleNotSupported
   // and the message is still produced as if "en_US" had been chosen.
   std::string used = locale;
   if (used.empty()) {
      error = MakeL10nError(LocaleNotSupported);
      used = "en_US";
   }
   // English requests with a default text never reach the callback. Other locales, or an empty
   // default text, always do.
   if (!defaultMessage.empty() && used == "en_US") {
      templ = defaultMessage;
      return true;
   }
   // The callback gets a fresh code: the caller's may already hold an earlier
   // message's "no template", which must not blank this message's text.
   std::error_code callbackError;
   templ = localizer.messageTemplateCb(id, used, callbackError);
   if (!callbackError) {
      return true;
   }
   error = callbackError;
   // With "no template" the message comes out empty. With the default callback, a message lacking
   // a default text therefore yields "" even in "en_US".
   if (callbackError == MakeL10nError(NoFormatString)) {
      result.clear();
      return false;
   }
   // An id the catalog does not know is shown as the id itself.
   if (callbackError == MakeL10nError(UnknownMessageId)) {
      result = id;
      return false;
   }
   // Any other callback error is kept in the caller's code, and whatever template the callback
   // returned is still filled in.
   return true;
}

} // namespace

LanguagePreference ParseLanguagePreferences(std::string_view text, std::error_code &error)
{
   // The error code is only ever set here, never cleared, so a fault left from an earlier call
   // stays visible to the caller.
   std::vector<std::string_view> elements = Split(text, ',');
   std::vector<WeightedRange> ranges;
   for (std::string_view element : elements) {
      WeightedRange range;
      if (!ParseElement(element, range)) {
         error = MakeL10nError(BadLanguageHeader);
         return LanguagePreference();
      }
      ranges.push_back(std::move(range));
   }
   // Reached for an empty text or one made only of commas, since Split leaves no elements.
   if (ranges.empty()) {
      error = MakeL10nError(BadLanguageHeader);
      return LanguagePreference();
   }
   // The order puts "*" after everything and is no strict weak ordering
   // (weights may even be NaN), which std::sort may answer by running past
   // the ends of the vector; the stable merge sort stays within them.
   std::stable_sort(
       ranges.begin(), ranges.end(), [](const WeightedRange &a, const WeightedRange &b) {
          // Higher weight first, then the longer range on a tie. "en;q=0.8, en-gb;q=0.8" gives
          // ["en-gb", "en"]. Because "*" is never ordered before anything, it sinks behind every
          // other range; NegotiateLocale relies on that when it looks at the last entry.
          return a.range != "*" && (a.q > b.q || (a.q == b.q && a.range.size() > b.range.size()));
       });
   LanguagePreference result;
   for (WeightedRange &range : ranges) {
      // Lower-casing happens after sorting; it does not change lengths, so the order stays valid.
      std::transform(range.range.begin(), range.range.end(), range.range.begin(), ToLowerAscii);
      result.push_back(std::move(range.range));
   }
   return result;
}

// The two error fields are declared before the lists, so they are already constructed when these
// parses write to them; putting the lists first would hand an unconstructed code to the parser.
// The results are ["en_us"] and ["c"].
LocaleSpec::LocaleSpec()
    : languages(ParseLanguagePreferences("en_US", languagesError)),
      formatLocale(ParseLanguagePreferences("C", formatLocaleError)), timeZone("Etc/UTC")
{
}

LocaleSpec::LocaleSpec(LanguagePreference languages, LanguagePreference formatLocale,
                       std::string timeZone)
    : languages(std::move(languages)), formatLocale(std::move(formatLocale)),
      timeZone(std::move(timeZone))
{
}

std::shared_ptr<const LocaleSpec> CreateLocaleSpec(const Core::ExecutionContext &context,
                                                   std::error_code &error)
{
   // A missing key reads as an empty value, and both then fall back to the defaults below.
   auto value = [&context](const char *key) -> std::string {
      auto found = context.applicationContext.find(key);
      return found == context.applicationContext.end() ? std::string()
                                                       : Core::EffectiveValue(found->second);
   };
   std::string acceptLanguage = value("accept-language");
   std::string formatLocale = value("format-locale");
   std::string timeZone = value("timezone");

   std::string languagesText = acceptLanguage.empty() ? "en_US" : acceptLanguage;
   // The format locale falls back to the accept-language header and only then to "C".
   std::string formatText =
       !formatLocale.empty() ? formatLocale : (!acceptLanguage.empty() ? acceptLanguage : "C");
   if (timeZone.empty()) {
      timeZone = "Etc/UTC";
   }
   LanguagePreference languages = ParseLanguagePreferences(languagesText, error);
   LanguagePreference format = ParseLanguagePreferences(formatText, error);
   // Both parses write the same code, which may already hold a caller's earlier fault. Any set
   // code gives the default settings, even when both texts parsed.
   if (error) {
      return std::make_shared<const LocaleSpec>();
   }
   return std::make_shared<const LocaleSpec>(std::move(languages), std::move(format),
                                             std::move(timeZone));
}

std::string DateTimeFormat::GetName() const
{
   static const char *const names[] = {
       "SHORT_DATE",     "MED_DATE",       "LONG_DATE", "FULL_DATE",       "SHORT_TIME",
       "MED_TIME",       "LONG_TIME",      "FULL_TIME", "SHORT_DATE_TIME", "MED_DATE_TIME",
       "LONG_DATE_TIME", "FULL_DATE_TIME", "_UNKNOWN",
   };
   // The table has one name per enumerator, in enum order, so kinds 0 to 11 index it directly:
   // kind 3 gives "FULL_DATE". Kind 42 with no text gives "_UNKNOWN".
   if (kind >= 0 && kind < _UNKNOWN) {
      return names[kind];
   }
   return text.empty() ? names[_UNKNOWN] : text;
}

// No logger is passed, so LogL10nError writes nothing for this localizer.
Localizer::Localizer()
    : Localizer({"en_US"}, LocalizerHelpers::GetDefaultMessageTemplateCb(),
                LocalizerHelpers::GetDefaultFormatter<IntegerFormatter>(),
                LocalizerHelpers::GetDefaultFormatter<DoubleFormatter>(),
                LocalizerHelpers::GetDefaultFormatter<DateTimeFormatter>())
{
}

Localizer::Localizer(std::vector<std::string> supportedLocales, MessageTemplateCb messageTemplateCb,
                     IntegerFormatter integerFormatter, DoubleFormatter doubleFormatter,
                     DateTimeFormatter dateTimeFormatter, std::shared_ptr<Log::Logger> logger)
    : supportedLocales(std::move(supportedLocales)),
      messageTemplateCb(std::move(messageTemplateCb)),
      integerFormatter(std::move(integerFormatter)), doubleFormatter(std::move(doubleFormatter)),
      dateTimeFormatter(std::move(dateTimeFormatter)), logger(std::move(logger))
{
}

bool Localizer::IsIncomplete() const
{
   // True when the localizer cannot negotiate or format with the parts it holds; the logger is
   // optional and is not checked.
   return supportedLocales.empty() || !messageTemplateCb || !integerFormatter || !doubleFormatter ||
          !dateTimeFormatter;
}

std::string Localizer::FormatDateTime(const DateTime &dateTime, const DateTimeFormat &format,
                                      const LocaleSpec &localeSpec, std::error_code &error) const
{
   // Dates use the format locale, not the message languages, and the time zone name is passed
   // through unchecked.
   return dateTimeFormatter(dateTime, format, TimezoneSpec{localeSpec.timeZone},
                            localeSpec.formatLocale, error);
}

namespace LocalizerHelpers
{

Localizer::MessageTemplateCb GetDefaultMessageTemplateCb()
{
   // Paired with ChooseTemplate, this makes every message without an English default text localize
   // to "".
   return [](const std::string &messageId, std::string_view, std::error_code &error) {
      error = MakeL10nError(NoFormatString);
      return messageId;
   };
}

template <> Localizer::IntegerFormatter GetDefaultFormatter<Localizer::IntegerFormatter>()
{
   return [](int64_t value, const LanguagePreference &, std::error_code &) {
      // 32 bytes hold any int64_t in decimal (at most 20 characters with sign) plus the
      // terminator. The error code is never touched.
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
      return std::string(buffer);
   };
}

template <> Localizer::DoubleFormatter GetDefaultFormatter<Localizer::DoubleFormatter>()
{
   return [](double value, int64_t, const LanguagePreference &, std::error_code &) {
      // "%f" of a large double runs to hundreds of digits: measure first.
      int needed = std::snprintf(nullptr, 0, "%f", value);
      // A negative count is an encoding error; the parameter then shows as empty text.
      if (needed <= 0) {
         return std::string();
      }
      // One extra byte for the terminator snprintf always writes; the resize drops it again.
      std::string text(static_cast<size_t>(needed) + 1, '\0');
      std::snprintf(&text[0], text.size(), "%f", value);
      text.resize(static_cast<size_t>(needed));
      return text;
   };
}

template <> Localizer::DateTimeFormatter GetDefaultFormatter<Localizer::DateTimeFormatter>()
{
   // Format, time zone and locale are ignored; only the date-time's own text is returned.
   return [](const DateTime &value, const DateTimeFormat &, const TimezoneSpec &,
             const LanguagePreference &, std::error_code &) { return value.GetText(); };
}

} // namespace LocalizerHelpers

std::shared_ptr<Localizer> CreateDefaultLocalizer()
{
   return std::make_shared<Localizer>();
}

LocalizationContext GetDefaultLocalizationContext()
{
   return LocalizationContext{CreateDefaultLocalizer(), std::make_shared<const LocaleSpec>()};
}

std::string NegotiateLocale(const LanguagePreference &requested, const Localizer &localizer)
{
   if (localizer.supportedLocales.empty()) {
      return std::string();
   }
   // Outer loop over the request, so the caller's preference beats the localizer's order. Example:
   // requested ["de", "en_us"] with supported ["en_US", "de"] gives "de".
   for (const std::string &range : requested) {
      for (const std::string &supported : localizer.supportedLocales) {
         if (SameLocale(range, supported)) {
            return supported;
         }
      }
   }
   // The wildcard counts only as the last range, where the sort in ParseLanguagePreferences always
   // places it. With ["fr", "*"] and supported ["en_US", "de"], the result is "en_US".
   if (!requested.empty() && requested.back() == "*") {
      return localizer.supportedLocales.front();
   }
   return std::string();
}

// Each factory sets the tag and the single field it names; every other field keeps its default
// value.
MessageParam MessageParam::FromInteger(int64_t value)
{
   MessageParam param;
   param.tag = IntegerTag;
   param.integerValue = value;
   return param;
}

MessageParam MessageParam::FromDouble(double value, int64_t precision)
{
   MessageParam param;
   param.tag = DoubleTag;
   param.doubleValue = value;
   param.precision = precision;
   return param;
}

MessageParam MessageParam::FromString(std::string value)
{
   MessageParam param;
   param.tag = StringTag;
   param.stringValue = std::move(value);
   return param;
}

MessageParam MessageParam::FromDateTime(const DateTime &value, DateTimeFormat format)
{
   MessageParam param;
   param.tag = DateTimeTag;
   param.dateTimeValue = value;
   param.format = std::move(format);
   return param;
}

MessageParam MessageParam::FromNamedMessage(std::shared_ptr<NamedMessageBuilder> message)
{
   MessageParam param;
   param.tag = NamedMessageTag;
   param.namedMessage = std::move(message);
   return param;
}

MessageParam MessageParam::FromPositionalMessage(std::shared_ptr<PositionalMessage> message)
{
   MessageParam param;
   param.tag = PositionalMessageTag;
   param.positionalMessage = std::move(message);
   return param;
}

std::string FormatParam(const MessageParam &param, const Localizer &localizer,
                        const LocaleSpec &localeSpec, std::error_code &error)
{
   // Only the field matching the tag is read. Formatter errors go into the caller's code, so
   // several parameters' errors overwrite each other.
   switch (param.tag) {
   case MessageParam::IntegerTag:
      return localizer.integerFormatter(param.integerValue, localeSpec.formatLocale, error);
   case MessageParam::DoubleTag:
      return localizer.doubleFormatter(param.doubleValue, param.precision, localeSpec.formatLocale,
                                       error);
   case MessageParam::StringTag:
      return param.stringValue;
   case MessageParam::DateTimeTag:
      return localizer.FormatDateTime(param.dateTimeValue, param.format, localeSpec, error);
   case MessageParam::NamedMessageTag:
      // A parameter that names no message has nothing to show.
      return param.namedMessage ? LocalizeMessage(*param.namedMessage, localizer, localeSpec, error)
                                : std::string();
   case MessageParam::PositionalMessageTag:
      return param.positionalMessage
                 ? LocalizeMessage(*param.positionalMessage, localizer, localeSpec, error)
                 : std::string();
   default:
      // The tag is a plain int32_t, so any other value lands here; it gives the marker text
      // without setting an error.
      return "_Error_";
   }
}

std::string FormatNamed(std::string_view templ, const std::map<std::string, std::string> &values,
                        std::error_code &error)
{
   std::string result;
   bool failed = false;
   ScanTemplate(
       templ, [&result](std::string_view text) { result.append(text); },
       [&](std::string_view name) {
          if (name.empty()) {
             error = std::error_code(EmptyNamedSpecifier, GetFormatCategory());
             failed = true;
             return false;
          }
          auto found = values.find(std::string(name));
          if (found == values.end()) {
             error = std::error_code(NamedArgumentNotFound, GetFormatCategory());
             failed = true;
             return false;
          }
          result += found->second;
          return true;
       });
   // On failure the partly built text is discarded and the raw template returned. {"a"} with "{a}
   // {b}" gives "{a} {b}" and sets Format error 1.
   return failed ? std::string(templ) : result;
}

MapValuesCustomSortRange::MapValuesCustomSortRange(const std::map<std::string, std::string> &values)
    : entries(values.begin(), values.end())
{
   struct Key {
      bool number;
      long value;
   };
   auto read = [](const std::string &name) {
      char *end = nullptr;
      long value = std::strtol(name.c_str(), &end, 10);
      // strtol reads a leading number, so "3x" sorts as 3. Names {"10", "2", "a", "b"} come out as
      // "2", "10", "a", "b".
      return Key{end != name.c_str(), value};
   };
   // Numbers ascending; a name that is no number never goes before another
   // and so ends up after the numbers, in name order. Making that explicit
   // keeps the order a strict weak one.
   std::stable_sort(entries.begin(), entries.end(), [&read](const auto &a, const auto &b) {
      Key ka = read(a.first);
      Key kb = read(b.first);
      return ka.number && (!kb.number || ka.value < kb.value);
   });
}

namespace
{

// Picks how the parameters are filled in for each message form; Localize shares everything else.
template <class Message> struct FormTraits;

template <> struct FormTraits<NamedMessageBuilder> {
   static std::string Fill(const NamedMessageBuilder &message, const std::string &templ,
                           const Localizer &localizer, const LocaleSpec &localeSpec,
                           std::error_code &error)
   {
      std::map<std::string, std::string> texts;
      for (const auto &param : message.params) {
         // Every parameter is formatted, including ones the template never uses, and each one can
         // write the caller's error.
         texts[param.first] = FormatParam(param.second, localizer, localeSpec, error);
      }
      // A fresh code, so that only this template's own failure decides between the named result
      // and the positional retry below.
      std::error_code named;
      std::string result = FormatNamed(templ, texts, named);
      if (!named) {
         return result;
      }
      error = named;
      if (named != std::error_code(EmptyNamedSpecifier, GetFormatCategory())) {
         // An unknown name keeps FormatNamed's result, which is the template unchanged.
         return result;
      }
      // "{}" asks for the values in turn, which only numbered names order.
      std::vector<std::string> ordered;
      for (MapValuesCustomSortRange range(texts); !range.AtEnd(); range.Next()) {
         ordered.push_back(range.Current());
      }
      return FormatImplContainer(templ, ordered, error);
   }
};

template <> struct FormTraits<PositionalMessage> {
   static std::string Fill(const PositionalMessage &message, const std::string &templ,
                           const Localizer &localizer, const LocaleSpec &localeSpec,
                           std::error_code &error)
   {
      std::vector<std::string> texts;
      for (const MessageParam &param : message.params) {
         // The parameters' texts are passed in vector order.
         texts.push_back(FormatParam(param, localizer, localeSpec, error));
      }
      return FormatImplContainer(templ, texts, error);
   }
};

template <class Message>
std::string Localize(const Message &message, const Localizer &localizer,
                     const LocaleSpec &localeSpec, std::error_code &error)
{
   std::string locale = NegotiateLocale(localeSpec.languages, localizer);
   // Built before the template is chosen, so its destructor reports on every return path. It keeps
   // references, so locale and error must be declared before it, and it logs their final values.
   LogL10nError report(message.id, localizer, localeSpec, locale, error);
   std::string templ;
   std::string result;
   if (!ChooseTemplate(message.id, message.defaultMessage, localizer, locale, templ, result,
                       error)) {
      return result;
   }
   // Fill can still overwrite the caller's error with formatting failures after ChooseTemplate has
   // set it.
   return FormTraits<Message>::Fill(message, templ, localizer, localeSpec, error);
}

} // namespace

std::string LocalizeMessage(const NamedMessageBuilder &message, const Localizer &localizer,
                            const LocaleSpec &localeSpec, std::error_code &error)
{
   return Localize(message, localizer, localeSpec, error);
}

std::string LocalizeMessage(const PositionalMessage &message, const Localizer &localizer,
                            const LocaleSpec &localeSpec, std::error_code &error)
{
   return Localize(message, localizer, localeSpec, error);
}

void LogL10nError::operator()() const noexcept
{
   // "No template" is the default callback's normal answer and is not logged; without a logger
   // there is nowhere to write.
   if (!error || error == MakeL10nError(NoFormatString) || !localizer.logger) {
      return;
   }
   try {
      auto record = localizer.logger->OpenRecord(Log::SeverityLevel::Debug);
      // Without a record there is nowhere to write, so nothing is reported.
      if (!record) {
         return;
      }
      // A failed negotiation lists what was asked for and what the localizer offers; every other
      // error names the message, the locale and the code's text.
      if (error == MakeL10nError(LocaleNotSupported)) {
         record->Stream() << "(L10n)LocaleNotSupported: id=" << messageId
                          << ";requested=" << Join(localeSpec.languages)
                          << ";available=" << Join(localizer.supportedLocales);
      } else {
         record->Stream() << "(L10n)MsgExtractor failed for id:" << messageId
                          << ",locale:" << locale << ",error:" << ErrorCodeToString(error);
      }
   } catch (...) {
      // A report that cannot be written must not take the localization down.
   }
}

} // namespace L10n
} // namespace Cadu
