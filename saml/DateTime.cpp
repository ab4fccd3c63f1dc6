// Parsing and formatting of the UTC xsd:dateTime forms, and the current time.
#include "saml/DateTime.h"

#include <boost/date_time/c_time.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <sys/time.h>

#include <cstdio>
#include <ctime>

namespace Saml
{

namespace
{

// Reads exactly count decimal digits and advances the cursor only on success; the terminating NUL
// of a short string fails the digit test, so reading stops there.
bool ParseDigits(const char *&cursor, int count, int &number)
{
   number = 0;
   for (int i = 0; i < count; i++) {
      if (cursor[i] < '0' || cursor[i] > '9') {
         return false;
      }
      number = number * 10 + (cursor[i] - '0');
   }
   cursor += count;
   return true;
}

bool Expect(const char *&cursor, char c)
{
   if (*cursor != c) {
      return false;
   }
   cursor++;
   return true;
}

bool IsLeapYear(int year)
{
   return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
   static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
   // month must lie in 1 to 12, which ParseDateTime checks before calling.
   return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFromEpoch(int64_t year, unsigned month, unsigned day)
{
   // Counts years from March so that the leap day falls at the end of a year. Trace for year 1970,
   // month 1, day 1: year becomes 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and
   // 4 * 146097 + 135080 - 719468 = 0.
   year -= month <= 2;
   int64_t era = (year >= 0 ? year : year - 399) / 400;
   unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
   unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
   unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
   return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

} // namespace

bool ParseTwoDigits(const char *&cursor, int &number)
{
   return ParseDigits(cursor, 2, number);
}

bool IsValidTimeOfDay(int hour, int minute, int second, int millisecond)
{
   // No lower bounds are needed because ParseDigits yields only non-negative numbers; a second of
   // 60 is refused, so leap seconds never parse.
   return hour <= 23 && minute <= 59 && second <= 59 && millisecond <= 999;
}

std::string FormatTwoDigits(int number)
{
   char text[16];
   snprintf(text, sizeof text, "%02d", number);
   return text;
}

bool ParseDateTime(const std::string &text, DateTime &dateTime)
{
   // Only the lengths of the two accepted forms pass, which lets the steps below use fixed
   // positions without checking for the end.
   if (text.size() != 20 && text.size() != 24) {
      return false;
   }
   const char *cursor = text.c_str();
   int year, month, day, hour, minute, second, millisecond = 0;
   if (!ParseDigits(cursor, 4, year) || !Expect(cursor, '-') || !ParseTwoDigits(cursor, month) ||
       !Expect(cursor, '-') || !ParseTwoDigits(cursor, day)) {
      return false;
   }
   // The day is bounded by the month's real length, so February 29 passes in a leap year such as
   // 2000 and fails in 1900.
   if (year < 1400 || year > 9999 || month < 1 || month > 12 || day < 1 ||
       day > DaysInMonth(year, month)) {
      return false;
   }
   if (!Expect(cursor, 'T') || !ParseTwoDigits(cursor, hour) || !Expect(cursor, ':') ||
       !ParseTwoDigits(cursor, minute) || !Expect(cursor, ':') ||
       !ParseTwoDigits(cursor, second) || !IsValidTimeOfDay(hour, minute, second, 0)) {
      return false;
   }
   // In the 24-character form the fraction is exactly three digits; a 20-character text must reach
   // 'Z' right after the seconds.
   if (text.size() == 24) {
      if (!Expect(cursor, '.') || !ParseDigits(cursor, 3, millisecond)) {
         return false;
      }
   }
   if (!Expect(cursor, 'Z')) {
      return false;
   }
   // Milliseconds are folded in and divided out again, so seconds is truncated toward zero: a
   // whole of -1 with millisecond 500 gives micros -500000 and seconds 0, not -1.
   int64_t whole = DaysFromEpoch(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
   int64_t micros = (whole * 1000 + millisecond) * 1000;
   // The text is kept exactly as written, so a 20-character input is not widened to the
   // millisecond form.
   dateTime.text = text;
   dateTime.seconds = micros / 1000000;
   return true;
}

bool FormatDateTime(const boost::posix_time::ptime &time, DateTime &dateTime)
{
   // Special points such as not-a-date-time or the infinities have no calendar fields, so they are
   // refused before date() is called.
   if (time.is_special()) {
      return false;
   }
   boost::gregorian::date date = time.date();
   boost::posix_time::time_duration day = time.time_of_day();
   char year[16], millis[16];
   snprintf(year, sizeof year, "%04d", static_cast<int>(date.year()));
   // Digits below the millisecond are dropped, so the text always takes the 24-character form that
   // ParseDateTime accepts.
   snprintf(millis, sizeof millis, "%03d",
            static_cast<int>((day.total_microseconds() / 1000) % 1000));
   dateTime.text = std::string(year) + "-" + FormatTwoDigits(date.month()) + "-" +
                   FormatTwoDigits(date.day()) + "T" + FormatTwoDigits(day.hours()) + ":" +
                   FormatTwoDigits(day.minutes()) + ":" + FormatTwoDigits(day.seconds()) + "." +
                   millis + "Z";
   boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
   // Counts from the same epoch ParseDateTime uses, truncated toward zero by integer division.
   dateTime.seconds = (time - epoch).total_microseconds() / 1000000;
   return true;
}

DateTime CurrentDateTime()
{
   DateTime now;
   timeval clock;
   gettimeofday(&clock, nullptr);
   // tv_sec is split into UTC calendar fields and tv_usec is added back as a duration, so
   // precision is kept until FormatDateTime cuts the text to milliseconds.
   time_t seconds = clock.tv_sec;
   tm parts;
   if (!gmtime_r(&seconds, &parts)) {
      boost::throw_exception(std::runtime_error("could not convert calendar time to UTC time"));
   }
   boost::posix_time::ptime time(
       boost::gregorian::date(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
       boost::posix_time::time_duration(parts.tm_hour, parts.tm_min, parts.tm_sec) +
           boost::posix_time::microseconds(clock.tv_usec));
   // The result is ignored because a ptime built from calendar fields and a duration is not
   // special.
   FormatDateTime(time, now);
   return now;
}

} // namespace Saml
