/*
 * DateTime.cpp -- the strict ISO-8601 parser and the formatter of Cadu::DateTime.
 * Calendar arithmetic is Boost.DateTime's, whose Gregorian dates span the years
 * 1400 to 9999; that range is why earlier years are accepted without seconds.
 */
#include "util/DateTime.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <stdio.h>

namespace Cadu
{

namespace
{

// Boost's Gregorian calendar starts here; dates before it are parsed but not converted to seconds.
const int kFirstComputedYear = 1400;
const int64_t kMicrosecondsPerSecond = 1000000;

// Reads exactly `count` ASCII digits at pos, advancing it.
bool ReadDigits(const std::string &text, size_t &pos, int count, int &value)
{
   // pos never passes text.size(), so the subtraction cannot wrap, and a short tail fails without
   // reading past the end.
   if (text.size() - pos < static_cast<size_t>(count)) {
      return false;
   }
   int result = 0;
   for (int i = 0; i < count; i++) {
      char c = text[pos + i];
      if (c < '0' || c > '9') {
         return false;
      }
      result = result * 10 + (c - '0');
   }
   pos += count;
   // value is written only on success.
   value = result;
   return true;
}

bool ReadChar(const std::string &text, size_t &pos, char expected)
{
   if (pos < text.size() && text[pos] == expected) {
      pos++;
      return true;
   }
   return false;
}

bool IsLeapYear(int year)
{
   // Gregorian rule: 1900 is not a leap year, while 2000 is.
   return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month)
{
   static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
   // month must already lie in 1..12; ParseFields checks that before calling.
   return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

struct Fields {
   int year, month, day;
   int hours, minutes, seconds;
   int microseconds;
   int offsetSign; // 0 for UTC, +1 or -1
   int offsetHours, offsetMinutes;
};

bool ParseFields(const std::string &text, Fields &f)
{
   size_t pos = 0;
   if (!ReadDigits(text, pos, 4, f.year) || !ReadChar(text, pos, '-') ||
       !ReadDigits(text, pos, 2, f.month) || !ReadChar(text, pos, '-') ||
       !ReadDigits(text, pos, 2, f.day)) {
      return false;
   }
   // The day is checked against the real month length, so 2023-02-29 fails while 2024-02-29
   // passes. Year 0000 fails.
   if (f.year < 1 || f.month < 1 || f.month > 12 || f.day < 1 ||
       f.day > DaysInMonth(f.year, f.month)) {
      return false;
   }

   if (!ReadChar(text, pos, 'T') && !ReadChar(text, pos, 't')) {
      return false;
   }
   if (!ReadDigits(text, pos, 2, f.hours) || !ReadChar(text, pos, ':') ||
       !ReadDigits(text, pos, 2, f.minutes) || !ReadChar(text, pos, ':') ||
       !ReadDigits(text, pos, 2, f.seconds)) {
      return false;
   }

   // Only microseconds are kept; finer digits are read and dropped.
   f.microseconds = 0;
   // Any number of fraction digits is read; scale reaches 0 after the sixth, so ".1234567" gives
   // 123456. A "." with no digits yields 0 microseconds.
   if (ReadChar(text, pos, '.')) {
      int scale = 100000;
      while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
         f.microseconds += (text[pos] - '0') * scale;
         scale /= 10;
         pos++;
      }
   }
   // A seconds value of 60 is allowed. The ranges are checked only after the fraction has been
   // consumed.
   if (f.hours > 23 || f.minutes > 59 || f.seconds > 60) {
      return false;
   }

   f.offsetSign = 0;
   f.offsetHours = 0;
   f.offsetMinutes = 0;
   // Exactly one of Z, z, +hh:mm or -hh:mm must follow; a missing zone fails.
   if (ReadChar(text, pos, 'Z') || ReadChar(text, pos, 'z')) {
      // UTC
   } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      f.offsetSign = text[pos] == '+' ? 1 : -1;
      pos++;
      if (!ReadDigits(text, pos, 2, f.offsetHours) || !ReadChar(text, pos, ':') ||
          !ReadDigits(text, pos, 2, f.offsetMinutes)) {
         return false;
      }
      if (f.offsetHours > 23 || f.offsetMinutes > 59) {
         return false;
      }
   } else {
      return false;
   }
   // Any characters after the zone make the whole text invalid.
   return pos == text.size();
}

const boost::posix_time::ptime &Epoch()
{
   static const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
   return epoch;
}

// C++ division truncates toward zero: 1969-12-31T23:59:59.5Z gives -500000 microseconds, hence 0
// seconds rather than -1.
int64_t TruncatedSeconds(int64_t microseconds)
{
   return microseconds / kMicrosecondsPerSecond;
}

} // namespace

DateTime::DateTime() : mText("1970-01-01T00:00:00.000Z"), mSeconds(0) {}

bool DateTime::Parse(const std::string &text, DateTime &out)
{
   Fields f;
   // Fields are filled into a local first and out is written only after every check passes, which
   // is what leaves out unchanged on failure.
   if (!ParseFields(text, f)) {
      return false;
   }
   if (f.year < kFirstComputedYear) {
      // For these years the text is kept exactly as given, not upper-cased.
      out.mText = text;
      out.mSeconds = 0;
      return true;
   }

   boost::gregorian::date date(f.year, f.month, f.day);
   int64_t days = (date - Epoch().date()).days();
   // A 60th second simply adds up, running into the next minute.
   int64_t localSeconds = days * 86400 + f.hours * 3600 + f.minutes * 60 + f.seconds;
   // The offset is subtracted to reach UTC. "2000-01-01T00:00:00+01:00" gives local seconds
   // 946684800, minus 3600, so 946681200.
   int64_t offsetSeconds = f.offsetSign * (f.offsetHours * 3600 + f.offsetMinutes * 60);
   int64_t microseconds = (localSeconds - offsetSeconds) * kMicrosecondsPerSecond + f.microseconds;

   // Only ASCII letters are upper-cased, which turns t and z into T and Z.
   std::string upper = text;
   for (char &c : upper) {
      if (c >= 'a' && c <= 'z') {
         c = static_cast<char>(c - 'a' + 'A');
      }
   }
   out.mText = upper;
   out.mSeconds = TruncatedSeconds(microseconds);
   return true;
}

DateTime DateTime::Now()
{
   DateTime now;
   // SetTime's result is ignored; universal_time never returns a special value, so the call
   // succeeds.
   SetTime(boost::posix_time::microsec_clock::universal_time(), now);
   return now;
}

bool DateTime::SetTime(const boost::posix_time::ptime &time, DateTime &out)
{
   if (time.is_special()) {
      return false;
   }
   boost::gregorian::date::ymd_type ymd = time.date().year_month_day();
   boost::posix_time::time_duration ofDay = time.time_of_day();
   int64_t microOfDay = ofDay.total_microseconds();
   // Milliseconds are truncated from the microseconds of the day: 43200123456 gives 43200123 after
   // dividing by 1000, then 123.
   int milliseconds = static_cast<int>(microOfDay / 1000 % 1000);

   char text[64]; // room for any int the compiler cannot bound
   snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year),
            static_cast<int>(ymd.month), static_cast<int>(ymd.day), static_cast<int>(ofDay.hours()),
            static_cast<int>(ofDay.minutes()), static_cast<int>(ofDay.seconds()), milliseconds);
   out.mText = text;
   // Seconds come from the full ptime at microsecond precision before truncation, even though the
   // text shows milliseconds only.
   out.mSeconds = TruncatedSeconds((time - Epoch()).total_microseconds());
   return true;
}

} // namespace Cadu
