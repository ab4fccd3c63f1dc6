/*
 * Exercises the localization pieces that LocalizeMessage builds on, then LocalizeMessage itself.
 * Language lists are parsed into ordered, lowercased ranges, NegotiateLocale picks a supported
 * locale from them, and CreateLocaleSpec fills a LocaleSpec from an execution context, falling
 * back to fixed defaults. FormatNamed and MapValuesCustomSortRange fill templates, and a Localizer
 * supplies the template callback and formatters that LocalizeMessage calls for each parameter.
 * Errors travel in a std::error_code passed by reference that, as several tests check, is set but
 * not cleared, and failures are also reported to the localizer's logger when one is set.
 */
#include "l10n/Localizer.h"

#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "core/ErrorCategories.h"
#include "core/ExecutionContext.h"
#include "RecordingLogger.h"
#include "log/Logger.h"

namespace
{

using namespace Cadu::L10n;
using Cadu::NamedMessageBuilder;

std::error_code L10nError(int value)
{
   return std::error_code(value, GetL10nCategory());
}

std::error_code FormatError(int value)
{
   return std::error_code(value, Cadu::GetFormatCategory());
}

TEST(LanguagePreferencesTest, WellFormedListsAreOrderedByWeightThenLength)
{
   struct Case {
      const char *text;
      LanguagePreference expected;
   };
   // Ranges are lowercased and sorted by weight, highest first, longer ranges first among equal
   // weights: "fr;q=0.8, en-US;q=0.8" gives en-us before fr. Spaces around separators and an
   // upper-case Q are allowed, weights above 1 or at or below 0 are kept and ordered by value (q=2
   // first, 0 before -1), empty elements between commas are skipped, and text after a weight's
   // digits is accepted.
   const Case cases[] = {
       {"da, en-gb;q=0.8, en;q=0.7", {"da", "en-gb", "en"}},
       {"en;q=0.5, fr", {"fr", "en"}},
       {"fr;q=0.8, en-US;q=0.8", {"en-us", "fr"}},
       {"EN_us", {"en_us"}},
       {"*;q=0.1, de;q=0.5", {"de", "*"}},
       {"en ; Q = 0.5 , fr;q=2", {"fr", "en"}},
       {"en;q=0, fr;q=-1", {"en", "fr"}},
       {",,en,", {"en"}},
       {"en;;q=0.3, de", {"de", "en"}},
       {"en;q=0.5xyz", {"en"}},
       {"C", {"c"}},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.text);
      std::error_code error;
      EXPECT_EQ(ParseLanguagePreferences(c.text, error), c.expected);
      EXPECT_FALSE(error);
   }
}

TEST(LanguagePreferencesTest, AnyMalformedElementEmptiesTheWholeList)
{
   // Each of these is malformed somewhere, and one bad element discards all the others: an element
   // of only spaces, a trailing or nameless parameter, a second parameter, a non-number or
   // overflowing weight, or a stray character such as '!', ':' or an inner space.
   for (const char *text : {"", " , ", "en;", "en;q=0.5;x=1", "en;r=0.5", "en;q=abc", "en_US!",
                            "en;q", "en;q=", "en;=0.5", "en; =0.5", "de, ;q=1", "en;q=1e999",
                            ", ,en", "en-GB;q=0.8, fr:ca", "en gb"}) {
      SCOPED_TRACE(text);
      std::error_code error;
      EXPECT_TRUE(ParseLanguagePreferences(text, error).empty());
      // Each malformed input gives the same L10n code 3, whatever its fault.
      EXPECT_EQ(error, L10nError(3));
   }
}

TEST(LanguagePreferencesTest, AnEarlierErrorIsNeverCleared)
{
   // An error already set by an earlier step survives a successful parse, so one error_code can
   // collect the first failure of several calls.
   std::error_code error = L10nError(1);
   EXPECT_EQ(ParseLanguagePreferences("en", error), LanguagePreference{"en"});
   EXPECT_EQ(error, L10nError(1));
}

TEST(LanguagePreferencesTest, WeightsWithoutAConsistentOrderLoseNoRange)
{
   // "*" never goes first and NaN compares with nothing: the order is not a
   // strict weak one, and sorting must still keep every range exactly once.
   std::error_code error;
   auto ranges = ParseLanguagePreferences(
       "*, a;q=0.5, bb;q=1, *;q=0.9, c;q=nan, ddd, e;q=0.5, f;q=nan, *;q=2, g", error);
   ASSERT_FALSE(error);
   // Sorting the result makes the check independent of the order produced; the three "*" entries
   // show duplicates are kept, and nan weights are accepted.
   std::sort(ranges.begin(), ranges.end());
   EXPECT_EQ(ranges, (LanguagePreference{"*", "*", "*", "a", "bb", "c", "ddd", "e", "f", "g"}));
}

TEST(NegotiateLocaleTest, RangesMatchSupportedLocalesIgnoringCaseAndSeparator)
{
   struct Case {
      LanguagePreference requested;
      std::vector<std::string> supported;
      const char *expected;
   };
   // Matching ignores case and treats '-' and '_' alike but needs the whole locale, so "en" does
   // not match en_US; the supported spelling is returned, the first requested range with a match
   // wins, and an empty string means none matched. A "*" after another range matches a supported
   // locale, but as the first range it matches nothing.
   const Case cases[] = {
       {{"en_us"}, {"en_US"}, "en_US"},
       {{"EN_us"}, {"en_US"}, "en_US"},
       {{"en-us"}, {"en_US"}, "en_US"},
       {{"fr"}, {"en_US"}, ""},
       {{"fr", "*"}, {"en_US"}, "en_US"},
       {{"*", "fr"}, {"en_US"}, ""},
       {{"fr", "de-de", "en-us"}, {"en_US", "de_DE"}, "de_DE"},
       {{"en"}, {"en_US"}, ""},
       {{"en_us"}, {}, ""},
       {{"*"}, {}, ""},
       {{}, {"en_US"}, ""},
   };
   for (const Case &c : cases) {
      Localizer localizer;
      localizer.supportedLocales = c.supported;
      EXPECT_EQ(NegotiateLocale(c.requested, localizer), c.expected);
   }
}

TEST(LocaleSpecTest, SettingsComeFromTheContextWithDefaultsForWhatIsMissing)
{
   struct Case {
      // Each entry maps a context key to its primary text and an optional override.
      std::map<std::string, std::pair<std::string, boost::optional<std::string>>> entries;
      LanguagePreference languages;
      LanguagePreference formatLocale;
      const char *timeZone;
   };
   // Without entries the spec is en_us, format locale c and Etc/UTC. A format locale not given
   // follows the parsed languages (de gives de for both), an override replaces the primary text
   // even when empty, and parsed values are lowercased.
   const Case cases[] = {
       {{}, {"en_us"}, {"c"}, "Etc/UTC"},
       {{{"accept-language", {"de", boost::none}}}, {"de"}, {"de"}, "Etc/UTC"},
       {{{"accept-language", {"", std::string("fr, de;q=0.5")}},
         {"format-locale", {"en-GB", boost::none}},
         {"timezone", {"Europe/Berlin", boost::none}}},
        {"fr", "de"},
        {"en-gb"},
        "Europe/Berlin"},
       // A header's empty override wins over the body's value.
       {{{"accept-language", {"de", std::string()}}, {"timezone", {"", std::string()}}},
        {"en_us"},
        {"c"},
        "Etc/UTC"},
       {{{"format-locale", {"it", boost::none}}}, {"en_us"}, {"it"}, "Etc/UTC"},
   };
   for (const Case &c : cases) {
      Cadu::Core::ExecutionContext context;
      for (const auto &entry : c.entries) {
         context.applicationContext[entry.first] = {entry.second.first, entry.second.second};
      }
      std::error_code error;
      auto spec = CreateLocaleSpec(context, error);
      ASSERT_NE(spec, nullptr);
      EXPECT_FALSE(error);
      EXPECT_EQ(spec->languages, c.languages);
      EXPECT_EQ(spec->formatLocale, c.formatLocale);
      EXPECT_EQ(spec->timeZone, c.timeZone);
      EXPECT_FALSE(spec->languagesError);
      EXPECT_FALSE(spec->formatLocaleError);
   }
}

TEST(LocaleSpecTest, ABadHeaderGivesTheDefaultsAndLeavesTheErrorForTheCaller)
{
   // A malformed value under either key gives L10n code 3 and a spec of defaults only; even the
   // valid time zone is replaced by Etc/UTC, and the spec is still returned.
   for (const char *key : {"accept-language", "format-locale"}) {
      SCOPED_TRACE(key);
      Cadu::Core::ExecutionContext context;
      context.applicationContext[key].primary = "en;q=abc";
      context.applicationContext["timezone"].primary = "Asia/Tokyo";
      std::error_code error;
      auto spec = CreateLocaleSpec(context, error);
      EXPECT_EQ(error, L10nError(3));
      EXPECT_EQ(spec->languages, LanguagePreference{"en_us"});
      EXPECT_EQ(spec->formatLocale, LanguagePreference{"c"});
      EXPECT_EQ(spec->timeZone, "Etc/UTC");
   }
}

TEST(LocalizerTest, TheDefaultLocalizerIsEnglishOnlyWithTheDefaultFormatters)
{
   Localizer localizer;
   EXPECT_EQ(localizer.supportedLocales, std::vector<std::string>{"en_US"});
   EXPECT_FALSE(localizer.IsIncomplete());
   EXPECT_EQ(localizer.logger, nullptr);
   LocaleSpec spec;
   std::error_code error;
   // The magnitude of -9007199254740993 is 2^53 + 1, so a round trip through double would change
   // it; the exact digits show it is formatted as an integer.
   EXPECT_EQ(localizer.integerFormatter(-9007199254740993LL, spec.formatLocale, error),
             "-9007199254740993");
   // The default double formatter ignores the precision argument and writes six decimals: 2.5 with
   // precision 0 gives "2.500000", and 1e300 gives 301 digits, the point and six decimals, 308
   // characters.
   EXPECT_EQ(localizer.doubleFormatter(2.5, 0, spec.formatLocale, error), "2.500000");
   EXPECT_EQ(localizer.doubleFormatter(1e300, 2, spec.formatLocale, error).size(), 308u);
   Cadu::DateTime time;
   ASSERT_TRUE(Cadu::DateTime::Parse("2021-03-07T09:05:31.5+01:00", time));
   // The default date-time formatter ignores the format kind and returns the value's own text.
   EXPECT_EQ(localizer.FormatDateTime(time, {DateTimeFormat::SHORT_DATE, {}}, spec, error),
             time.GetText());
   EXPECT_FALSE(error);
   // Without a catalog the template callback returns the id itself and sets L10n code 4.
   EXPECT_EQ(localizer.messageTemplateCb("some.id", "en_US", error), "some.id");
   EXPECT_EQ(error, L10nError(4));

   auto context = GetDefaultLocalizationContext();
   EXPECT_EQ(context.localizer->supportedLocales, localizer.supportedLocales);
   EXPECT_EQ(context.localeSpec->timeZone, "Etc/UTC");
}

TEST(LocalizerTest, IsIncompleteWithoutLocalesOrAnyCallback)
{
   // Each breaker removes exactly one part, and any one of them alone makes the localizer
   // incomplete.
   const std::vector<std::function<void(Localizer &)>> breakers = {
       [](Localizer &l) { l.supportedLocales.clear(); },
       [](Localizer &l) { l.messageTemplateCb = nullptr; },
       [](Localizer &l) { l.integerFormatter = nullptr; },
       [](Localizer &l) { l.doubleFormatter = nullptr; },
       [](Localizer &l) { l.dateTimeFormatter = nullptr; },
   };
   for (const auto &breakIt : breakers) {
      Localizer localizer;
      breakIt(localizer);
      EXPECT_TRUE(localizer.IsIncomplete());
   }
}

TEST(DateTimeFormatTest, NamesFollowTheKinds)
{
   struct Case {
      DateTimeFormat format;
      const char *name;
   };
   // Kinds 0 to 11 have fixed names and ignore any custom name; kind 12 uses its custom name and
   // is _UNKNOWN without one, as a default-constructed format is.
   const Case cases[] = {
       {{0, {}}, "SHORT_DATE"},          {{7, {}}, "FULL_TIME"},
       {{11, {}}, "FULL_DATE_TIME"},     {{12, {}}, "_UNKNOWN"},
       {{12, "WEEKDAY"}, "WEEKDAY"},     {{3, "ignored"}, "FULL_DATE"},
       {{DateTimeFormat{}}, "_UNKNOWN"},
   };
   for (const Case &c : cases) {
      EXPECT_EQ(c.format.GetName(), c.name);
   }
}

TEST(FormatNamedTest, NamedPlaceholdersAreFilledOrTheTemplateIsKept)
{
   const std::map<std::string, std::string> values = {
       {"name", "x"}, {"state", "up"}, {"1", "one"}, {" name", "spaced"}};
   struct Case {
      const char *templ;
      const char *expected;
      int formatError;
   };
   // Doubled braces stand for literal ones and names match exactly, including case and leading
   // spaces. An empty {} or a lone closing brace at the end gives format code 2, an unknown name
   // or a name with a suffix gives code 1, and on either error the template comes back unchanged.
   // An unclosed {name at the end, or a name after a stray }, is still filled.
   const Case cases[] = {
       {"Service {name} is {state}", "Service x is up", 0},
       {"{{name}} {name}", "{name} x", 0},
       {"a}}b{{", "a}b{", 0},
       {"{1}", "one", 0},
       {"{ name}", "spaced", 0},
       {"{name", "x", 0},
       {"a}name", "ax", 0},
       {"plain", "plain", 0},
       {"", "", 0},
       {"Service {} is {state}", "Service {} is {state}", 2},
       {"a}", "a}", 2},
       {"Service {nope} is {}", "Service {nope} is {}", 1},
       {"{NAME}", "{NAME}", 1},
       {"{name:5}", "{name:5}", 1},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.templ);
      std::error_code error;
      EXPECT_EQ(FormatNamed(c.templ, values, error), c.expected);
      EXPECT_EQ(error, c.formatError ? FormatError(c.formatError) : std::error_code());
   }
}

TEST(MapValuesCustomSortRangeTest, ValuesComeInTheNumericOrderOfTheirNames)
{
   const std::map<std::string, std::string> values = {{"10", "ten"}, {"2", "two"},    {"x", "ex"},
                                                      {"1", "one"},  {"-3", "minus"}, {"a", "ay"}};
   std::vector<std::string> seen;
   // Names that read as integers come first in numeric order (-3, 1, 2, 10, so 10 follows 2 rather
   // than 1), then the other names in text order; the range yields the values.
   for (MapValuesCustomSortRange range(values); !range.AtEnd(); range.Next()) {
      seen.push_back(range.Current());
   }
   EXPECT_EQ(seen, (std::vector<std::string>{"minus", "one", "two", "ten", "ay", "ex"}));
   // A range over an empty map starts at its end.
   MapValuesCustomSortRange empty({});
   EXPECT_TRUE(empty.AtEnd());
}

// A localizer with English and German templates from a small catalog.
std::shared_ptr<Localizer> MakeGermanLocalizer(std::shared_ptr<Cadu::Log::Logger> logger)
{
   auto localizer = std::make_shared<Localizer>();
   localizer->supportedLocales = {"en_US", "de_DE"};
   localizer->logger = std::move(logger);
   // The catalog is keyed by id and exact locale spelling, and svc.count has only a German
   // template; a pair not in it sets L10n code 5 and returns an empty string.
   localizer->messageTemplateCb = [](const std::string &id, std::string_view locale,
                                     std::error_code &error) -> std::string {
      static const std::map<std::pair<std::string, std::string>, std::string> catalog = {
          {{"svc.state", "de_DE"}, "Dienst {name} ist {state}"},
          {{"svc.state", "en_US"}, "Service {name} is {state}"},
          {{"svc.count", "de_DE"}, "{1} Dienste, {2}"},
      };
      auto found = catalog.find({id, std::string(locale)});
      if (found == catalog.end()) {
         error = std::error_code(5, GetL10nCategory());
         return std::string();
      }
      return found->second;
   };
   return localizer;
}

LocaleSpec Requesting(LanguagePreference languages)
{
   // Only the requested languages vary between cases; format locale and time zone stay fixed.
   return LocaleSpec(std::move(languages), {"c"}, "Etc/UTC");
}

TEST(LocalizeMessageTest, MessagesAreFormattedInTheNegotiatedLocale)
{
   auto localizer = MakeGermanLocalizer(nullptr);
   Localizer english;
   auto nested = std::make_shared<NamedMessageBuilder>("svc.state", "");
   nested->AddParam("name", MessageParam::FromString("db"))
       .AddParam("state", MessageParam::FromString("up"));
   auto positional = std::make_shared<PositionalMessage>(
       "x", "{1}+{2}",
       std::vector<MessageParam>{MessageParam::FromInteger(1), MessageParam::FromString("b")});
   // The parameter keeps its string but gets tag 9, which the rendering below shows as _Error_
   // without setting an error.
   MessageParam badTag = MessageParam::FromString("never shown");
   badTag.tag = 9;

   struct Case {
      const char *name;
      // Held by reference; english and the catalog localizer both outlive the cases array.
      const Localizer &localizer;
      LanguagePreference languages;
      PositionalMessage message;
      const char *expected;
      std::error_code error;
   };
   // An unsupported language falls back to the default text with L10n code 1; an empty default
   // with no catalog gives empty text and code 4; German uses the catalog template and renders the
   // nested message in the same locale; an id absent from the catalog gives the id and code 5;
   // English uses the default template though the catalog has none, writing 1.5 with six decimals
   // despite precision 1; a placeholder past the last argument cuts the text there with format
   // code 3.
   const Case cases[] = {
       {"unsupported language falls back to the English text",
        english,
        {"fr"},
        PositionalMessage("cadu.provider.interface.unknown", "Unknown interface: {1}",
                          {MessageParam::FromString("a.b")}),
        "Unknown interface: a.b",
        L10nError(1)},
       {"no default text and no catalog gives nothing",
        english,
        {"en_us"},
        PositionalMessage("some.id", ""),
        "",
        L10nError(4)},
       {"catalog template in German",
        *localizer,
        {"de-de"},
        PositionalMessage("svc.count", "{1} services, {2}",
                          {MessageParam::FromInteger(3), MessageParam::FromNamedMessage(nested)}),
        "3 Dienste, Dienst db ist up",
        {}},
       {"unknown id in the catalog gives the id",
        *localizer,
        {"de_DE"},
        PositionalMessage("svc.unknown", "Unknown"),
        "svc.unknown",
        L10nError(5)},
       {"English keeps the default text",
        *localizer,
        {"en-US"},
        PositionalMessage("svc.count", "{1} of {2}",
                          {MessageParam::FromDouble(1.5, 1), MessageParam::FromString("x")}),
        "1.500000 of x",
        {}},
       {"nested positional message and an unknown tag",
        english,
        {"en_us"},
        PositionalMessage("y", "[{1}] [{2}]",
                          {MessageParam::FromPositionalMessage(positional), badTag}),
        "[1+b] [_Error_]",
        {}},
       {"missing argument cuts the text",
        english,
        {"en_us"},
        PositionalMessage("z", "a {1} b {2}", {MessageParam::FromString("A")}),
        "a A b ",
        FormatError(3)},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      std::error_code error;
      EXPECT_EQ(LocalizeMessage(c.message, c.localizer, Requesting(c.languages), error),
                c.expected);
      EXPECT_EQ(error, c.error);
   }
}

TEST(LocalizeMessageTest, NamedMessagesUseNamesOrNumericOrderForEmptyPlaceholders)
{
   Localizer english;
   LocaleSpec spec;
   struct Case {
      const char *templ;
      const char *expected;
      std::error_code error;
   };
   // Named placeholders use the names; each empty {} takes the next parameter in the name order 1,
   // 2, name and sets format code 2 but, unlike FormatNamed, still fills the text. A fourth {}
   // with nothing left is cut with code 3, and an unknown name keeps the whole template with code
   // 1.
   const Case cases[] = {
       {"{name}: {2}", "svc: second", {}},
       {"{} then {}", "first then second", FormatError(2)},
       {"{} {} {}", "first second svc", FormatError(2)},
       {"{} {} {} {}", "first second svc ", FormatError(3)},
       {"{missing} {}", "{missing} {}", FormatError(1)},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.templ);
      NamedMessageBuilder message("m", c.templ);
      message.AddParam("2", MessageParam::FromString("second"))
          .AddParam("name", MessageParam::FromString("svc"))
          .AddParam("1", MessageParam::FromString("first"));
      std::error_code error;
      EXPECT_EQ(LocalizeMessage(message, english, spec, error), c.expected);
      EXPECT_EQ(error, c.error);
   }
}

TEST(LocalizeMessageTest, AnEarlierMessagesMissingTemplateDoesNotBlankTheNextOne)
{
   Localizer english;
   LocaleSpec spec;
   // One error_code is shared by both calls: the second message still renders while code 4 from
   // the first stays.
   std::error_code shared;
   EXPECT_EQ(LocalizeMessage(PositionalMessage("no.text", ""), english, spec, shared), "");
   EXPECT_EQ(shared, L10nError(4));
   EXPECT_EQ(LocalizeMessage(PositionalMessage("text", "Hello"), english, spec, shared), "Hello");
   EXPECT_EQ(shared, L10nError(4));
}

TEST(LocalizeMessageTest, AnUnsetFormatterThrows)
{
   Localizer localizer;
   localizer.integerFormatter = nullptr;
   std::error_code error;
   PositionalMessage message("m", "{1}", {MessageParam::FromInteger(1)});
   // Formatters are called through std::function, so a null one throws std::bad_function_call
   // instead of setting an error.
   EXPECT_THROW(LocalizeMessage(message, localizer, LocaleSpec(), error), std::bad_function_call);
}

TEST(LocalizeMessageTest, ParametersBuiltWithoutDetailsGetTheirDefaults)
{
   // FromDouble defaults precision to 2 and FromDateTime to FULL_DATE_TIME, a default DateTime is
   // the epoch, and FromString leaves the other kinds' fields at zero, null and _UNKNOWN.
   auto dbl = MessageParam::FromDouble(0.25);
   EXPECT_EQ(dbl.tag, MessageParam::DoubleTag);
   EXPECT_EQ(dbl.precision, 2);
   auto time = MessageParam::FromDateTime(Cadu::DateTime());
   EXPECT_EQ(time.format.kind, DateTimeFormat::FULL_DATE_TIME);
   EXPECT_EQ(time.dateTimeValue.GetText(), "1970-01-01T00:00:00.000Z");
   auto text = MessageParam::FromString("s");
   EXPECT_EQ(text.format.kind, DateTimeFormat::_UNKNOWN);
   EXPECT_EQ(text.integerValue, 0);
   EXPECT_EQ(text.namedMessage, nullptr);
}

TEST(LogL10nErrorTest, FailuresAreReportedOnceThroughTheLocalizersLogger)
{
   struct Case {
      const char *name;
      LanguagePreference languages;
      PositionalMessage message;
      bool accepting;
      std::vector<std::string> lines;
   };
   // Each failing call writes one line at severity 1, showing the requested ranges and supported
   // locales for an unsupported request, or the negotiated locale and error text for a failed
   // template or format. A successful call writes nothing, and a logger that refuses the record
   // keeps nothing.
   const Case cases[] = {
       {"unsupported locale",
        {"fr", "it"},
        PositionalMessage("m.id", "Text"),
        true,
        {"(L10n)LocaleNotSupported: id=m.id;requested=fr,it;available=en_US,de_DE"}},
       {"unknown id",
        {"de_de"},
        PositionalMessage("m.id", "Text"),
        true,
        {"(L10n)MsgExtractor failed for id:m.id,locale:de_DE,error:Cadu Localization Error:5("
         "Unknown message ID)"}},
       {"format error",
        {"en_us"},
        PositionalMessage("f.id", "{1}"),
        true,
        {"(L10n)MsgExtractor failed for id:f.id,locale:en_US,error:Cadu Format Error:3(More "
         "specifiers than expected.)"}},
       {"success", {"en_us"}, PositionalMessage("ok.id", "Text"), true, {}},
       {"refused record", {"fr"}, PositionalMessage("m.id", "Text"), false, {}},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      auto logger = std::make_shared<RecordingLogger>();
      logger->accepting = c.accepting;
      auto localizer = MakeGermanLocalizer(logger);
      std::error_code error;
      LocalizeMessage(c.message, *localizer, Requesting(c.languages), error);
      EXPECT_EQ(logger->lines, c.lines);
      for (int severity : logger->severities) {
         EXPECT_EQ(severity, 1);
      }
   }
}

TEST(LogL10nErrorTest, AMissingTemplateIsNeverReported)
{
   auto logger = std::make_shared<RecordingLogger>();
   Localizer localizer;
   localizer.logger = logger;
   std::error_code error;
   // An empty default template gives code 4 yet nothing reaches the logger, unlike codes 1, 3 and
   // 5 above.
   EXPECT_EQ(LocalizeMessage(PositionalMessage("x", ""), localizer, LocaleSpec(), error), "");
   EXPECT_EQ(error, L10nError(4));
   EXPECT_TRUE(logger->severities.empty());
}

} // namespace
