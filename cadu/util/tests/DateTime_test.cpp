// DateTime: the ISO-8601 parser's accepted and rejected texts, UTC offsets, the
// early-year rule, and formatting of time points.
#include "util/DateTime.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <gtest/gtest.h>

#include <time.h>

#include <string>

using Cadu::DateTime;
namespace pt = boost::posix_time;
namespace greg = boost::gregorian;

namespace
{

// True when text has the shape of shape, where each '9' stands for one digit.
bool HasShape(const std::string &text, const std::string &shape)
{
   // Lengths must match before any character is compared. For example, "2024-01-02" fits
   // "9999-99-99", but "2024-1-02" does not.
   if (text.size() != shape.size()) {
      return false;
   }
   for (size_t i = 0; i < shape.size(); i++) {
      // A '9' in the shape accepts any ASCII digit; every other shape character must match
      // exactly.
      bool ok = shape[i] == '9' ? text[i] >= '0' && text[i] <= '9' : text[i] == shape[i];
      if (!ok) {
         return false;
      }
   }
   return true;
}

TEST(CaduDateTime, DefaultIsTheEpoch)
{
   // A default object holds the epoch, with its text in the millisecond form that SetTime
   // produces.
   DateTime epoch;
   EXPECT_EQ(epoch.GetText(), "1970-01-01T00:00:00.000Z");
   EXPECT_EQ(epoch.GetSeconds(), 0);
}

// storedText is what GetText returns after parsing: the input as given, except that a lowercase
// "t" or "z" is stored in uppercase. seconds is the UTC instant.
struct ValidCase {
   const char *text;
   const char *storedText;
   int64_t seconds;
};

TEST(CaduDateTime, ParsesValidTextsToUtcSeconds)
{
   // Worked offsets: 10:00+02:00 is 08:00 UTC, which is 1590998400. Then 10:00-05:30 is 15:30 UTC,
   // which is 27000 seconds later. And 10:00+23:59 is 10:01 UTC on the day before, which is 79140
   // seconds earlier, giving 1590919260. For 23:59:59.5 on the last day of 1969, the instant is
   // -0.5 s, which truncates toward zero to 0.
   const ValidCase cases[] = {
       {"1970-01-01T00:00:00Z", "1970-01-01T00:00:00Z", 0},
       {"1970-01-01T00:00:00.000Z", "1970-01-01T00:00:00.000Z", 0},
       {"1970-01-01t00:00:00z", "1970-01-01T00:00:00Z", 0},
       {"1969-07-20T20:17:40Z", "1969-07-20T20:17:40Z", -14182940},
       {"1969-12-31T23:59:59Z", "1969-12-31T23:59:59Z", -1},
       // Seconds are microseconds divided with truncation toward zero.
       {"1969-12-31T23:59:59.5Z", "1969-12-31T23:59:59.5Z", 0},
       {"2021-03-04T05:06:07.999999Z", "2021-03-04T05:06:07.999999Z", 1614834367},
       // Leap years: by 4, not by 100 unless by 400.
       {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z", 1709164800},
       {"2000-02-29T12:00:00Z", "2000-02-29T12:00:00Z", 951825600},
       {"1600-02-29T00:00:00Z", "1600-02-29T00:00:00Z", -11670998400},
       {"1400-01-01T00:00:00Z", "1400-01-01T00:00:00Z", -17987443200},
       {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z", 253402300799},
       // A 60th second runs into the next minute.
       {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60Z", 1483228800},
       // Offsets: "+" is ahead of UTC, so it is subtracted.
       {"2020-06-01T10:00:00+02:00", "2020-06-01T10:00:00+02:00", 1590998400},
       {"2020-06-01T10:00:00-05:30", "2020-06-01T10:00:00-05:30", 1591025400},
       {"2020-06-01T10:00:00+23:59", "2020-06-01T10:00:00+23:59", 1590919260},
       {"2020-01-01T01:00:00+02:00", "2020-01-01T01:00:00+02:00", 1577833200},
       {"2020-06-01T08:00:00+00:00", "2020-06-01T08:00:00+00:00", 1590998400},
       {"2020-06-01T08:00:00-00:00", "2020-06-01T08:00:00-00:00", 1590998400},
       // Fractions: any number of digits, even none after the point.
       {"1970-01-01T00:00:00.Z", "1970-01-01T00:00:00.Z", 0},
       {"1970-01-01T00:00:01.1z", "1970-01-01T00:00:01.1Z", 1},
       {"1970-01-01T00:00:01.12345678901234567890Z", "1970-01-01T00:00:01.12345678901234567890Z",
        1},
       {"2020-06-01t10:00:00.250+02:00", "2020-06-01T10:00:00.250+02:00", 1590998400},
   };
   for (const ValidCase &c : cases) {
      DateTime parsed;
      // ASSERT stops this case at once if parsing fails, so the getters are never read from an
      // unparsed object.
      ASSERT_TRUE(DateTime::Parse(c.text, parsed)) << c.text;
      EXPECT_EQ(parsed.GetText(), c.storedText) << c.text;
      EXPECT_EQ(parsed.GetSeconds(), c.seconds) << c.text;
   }
}

TEST(CaduDateTime, FractionCountsOnlyItsFirstSixDigits)
{
   // A seventh digit counted as a tenth of a microsecond would bring this
   // instant within one second of the epoch, and truncation would give 0.
   DateTime parsed;
   ASSERT_TRUE(DateTime::Parse("1969-12-31T23:59:59.0000009Z", parsed));
   EXPECT_EQ(parsed.GetSeconds(), -1);
   EXPECT_EQ(parsed.GetText(), "1969-12-31T23:59:59.0000009Z");

   // 0.000001 s before the epoch second is -0.999999 s, which truncates to 0. The sixth digit
   // still counts, unlike the seventh above.
   ASSERT_TRUE(DateTime::Parse("1969-12-31T23:59:59.000001Z", parsed));
   EXPECT_EQ(parsed.GetSeconds(), 0);
}

TEST(CaduDateTime, LocalTimeWithOffsetEqualsTheSameInstantInUtc)
{
   DateTime local, utc;
   ASSERT_TRUE(DateTime::Parse("2023-05-17T10:00:00+02:00", local));
   ASSERT_TRUE(DateTime::Parse("2023-05-17T08:00:00Z", utc));
   // Offsets move the instant, not just the text, so a local time and its UTC equivalent compare
   // equal in seconds.
   EXPECT_EQ(local.GetSeconds(), utc.GetSeconds());
}

TEST(CaduDateTime, YearsBefore1400AreAcceptedWithoutSecondsAndKeepTheirText)
{
   const char *texts[] = {
       "1399-12-31T23:59:59Z", "0001-01-01t00:00:00z", "1000-06-15T12:00:00.5+05:00",
       "1200-02-29T00:00:00Z", // divisible by 400
   };
   for (const char *text : texts) {
      DateTime parsed;
      // The object is first set to 2001, so the 0 checked below shows the seconds were reset by
      // Parse rather than left over.
      ASSERT_TRUE(DateTime::SetTime(pt::ptime(greg::date(2001, 1, 1)), parsed));
      ASSERT_TRUE(DateTime::Parse(text, parsed)) << text;
      // These texts are already in uppercase form, so GetText must return them unchanged.
      EXPECT_EQ(parsed.GetText(), text);
      EXPECT_EQ(parsed.GetSeconds(), 0) << text;
   }
}

TEST(CaduDateTime, RejectsInvalidTextsAndLeavesTheOutputAlone)
{
   // The list covers missing or extra text, wrong separators and widths, fields out of range,
   // dates that do not exist, and malformed offsets. The year-1300 case shows that early years
   // keep the leap-year rule, even though their seconds are not computed.
   const char *texts[] = {
       "",
       "1970-01-01",
       "1970-01-01T00:00:00",          // missing zone
       "1970-01-01T00:00:00.123",      // missing zone after a fraction
       "1970-01-01T00:00:00Z ",        // text after the zone
       "1970-01-01T00:00:00Zx",        // text after the zone
       "1970-01-01T00:00:00+02:00Z",   // text after the zone
       "1970-01-01T00:00:00+02:00:00", // text after the zone
       " 1970-01-01T00:00:00Z",
       "1970-01-01 00:00:00Z",
       "1970-01-01X00:00:00Z",
       "1970/01/01T00:00:00Z",
       "1970-01-01T00-00-00Z",
       "1970-1-01T00:00:00Z",
       "70-01-01T00:00:00Z",
       "+1970-01-01T00:00:00Z",
       "1970-01-01T0:00:00Z",
       "1970-01-01T00:00Z",
       "1970-01-01T00:00:0aZ",
       "1970-01-01T00:00:00.5xZ",
       "1970-01-01T00:00:00,5Z",
       "1970-01-01T24:00:00Z", // hours 24
       "1970-01-01T23:60:00Z",
       "1970-01-01T23:59:61Z",
       "0000-01-01T00:00:00Z", // year 0
       "1970-00-01T00:00:00Z",
       "1970-13-01T00:00:00Z",
       "1970-01-00T00:00:00Z",
       "1970-01-32T00:00:00Z",
       "2024-04-31T00:00:00Z",
       "2023-02-29T00:00:00Z", // not divisible by 4
       "1900-02-29T00:00:00Z", // by 100, not by 400
       "2100-02-29T00:00:00Z",
       "1300-02-29T00:00:00Z", // early years follow the same calendar rule
       "2024-02-30T00:00:00Z",
       "1970-01-01T00:00:00+24:00",
       "1970-01-01T00:00:00+02:60",
       "1970-01-01T00:00:00+0200",
       "1970-01-01T00:00:00+2:00",
       "1970-01-01T00:00:00+02",
       "1970-01-01T00:00:00 +02:00",
       "1970-01-01T00:00:00UTC",
   };
   for (const char *text : texts) {
      DateTime parsed;
      // The output is filled with a known value first, so the check below can prove a failed parse
      // writes nothing.
      ASSERT_TRUE(DateTime::Parse("2001-02-03T04:05:06Z", parsed));
      const DateTime before = parsed;
      EXPECT_FALSE(DateTime::Parse(text, parsed)) << text;
      EXPECT_EQ(parsed, before) << text;
   }
}

TEST(CaduDateTime, RejectsTextWithAnEmbeddedNul)
{
   DateTime parsed;
   // The 21-character string ends in a NUL after a valid text. It must be rejected, so the parser
   // works on the full length, not on a C-string view.
   EXPECT_FALSE(DateTime::Parse(std::string("1970-01-01T00:00:00Z\0", 21), parsed));
}

// A time point, the text SetTime must produce for it, and its UTC seconds.
struct FormatCase {
   pt::ptime time;
   const char *text;
   int64_t seconds;
};

TEST(CaduDateTime, SetTimeFormatsMillisecondsAndTruncatedSeconds)
{
   // SetTime writes exactly three fraction digits by truncation: 123456 µs gives .123, and 999 µs
   // gives .000. 23:59:59.500 on the last day of 1969 is -0.5 s, so its seconds truncate to 0.
   const FormatCase cases[] = {
       {pt::ptime(greg::date(2021, 3, 4), pt::time_duration(5, 6, 7) + pt::microseconds(123456)),
        "2021-03-04T05:06:07.123Z", 1614834367},
       {pt::ptime(greg::date(1970, 1, 1)), "1970-01-01T00:00:00.000Z", 0},
       {pt::ptime(greg::date(1970, 1, 1), pt::microseconds(999)), "1970-01-01T00:00:00.000Z", 0},
       {pt::ptime(greg::date(1970, 1, 1), pt::microseconds(999999)), "1970-01-01T00:00:00.999Z", 0},
       {pt::ptime(greg::date(1969, 12, 31), pt::time_duration(23, 59, 59) + pt::milliseconds(500)),
        "1969-12-31T23:59:59.500Z", 0},
       {pt::ptime(greg::date(1969, 12, 31), pt::time_duration(23, 59, 59)),
        "1969-12-31T23:59:59.000Z", -1},
       {pt::ptime(greg::date(1400, 1, 1)), "1400-01-01T00:00:00.000Z", -17987443200},
       {pt::ptime(greg::date(9999, 12, 31), pt::time_duration(23, 59, 59)),
        "9999-12-31T23:59:59.000Z", 253402300799},
   };
   for (const FormatCase &c : cases) {
      DateTime out;
      ASSERT_TRUE(DateTime::SetTime(c.time, out)) << c.text;
      EXPECT_EQ(out.GetText(), c.text);
      EXPECT_EQ(out.GetSeconds(), c.seconds) << c.text;

      DateTime reparsed;
      // Reparsing the formatted text must give an object equal to the one SetTime made, so the two
      // paths agree.
      ASSERT_TRUE(DateTime::Parse(out.GetText(), reparsed)) << c.text;
      EXPECT_EQ(reparsed, out) << c.text;
   }
}

TEST(CaduDateTime, SetTimeRefusesTimePointsThatAreNotDates)
{
   // not_a_date_time and both infinities have no calendar date to format.
   const pt::ptime specials[] = {pt::ptime(pt::not_a_date_time), pt::ptime(pt::pos_infin),
                                 pt::ptime(pt::neg_infin)};
   for (const pt::ptime &time : specials) {
      DateTime out;
      ASSERT_TRUE(DateTime::Parse("2001-02-03T04:05:06+01:00", out));
      const DateTime before = out;
      // SetTime refuses these, and the earlier value with its +01:00 text must survive.
      EXPECT_FALSE(DateTime::SetTime(time, out));
      EXPECT_EQ(out, before);
   }
}

TEST(CaduDateTime, NowIsTheCurrentUtcTimeWithMilliseconds)
{
   // The two time() calls bracket Now(). A margin of 2 seconds on either side allows for clock
   // granularity.
   time_t before = time(nullptr);
   DateTime now = DateTime::Now();
   time_t after = time(nullptr);

   EXPECT_TRUE(HasShape(now.GetText(), "9999-99-99T99:99:99.999Z")) << now.GetText();
   EXPECT_GE(now.GetSeconds(), static_cast<int64_t>(before) - 2);
   EXPECT_LE(now.GetSeconds(), static_cast<int64_t>(after) + 2);

   DateTime reparsed;
   // Now's own text must parse back to the same seconds.
   ASSERT_TRUE(DateTime::Parse(now.GetText(), reparsed));
   EXPECT_EQ(reparsed.GetSeconds(), now.GetSeconds());
}

} // namespace
