/*
 * DateTime.h -- an ISO-8601 date-time as the runtime carries it: the text as
 * received (or as formatted, "YYYY-MM-DDTHH:MM:SS.mmmZ") together with the
 * whole seconds since 1970-01-01T00:00:00Z. A plain value type.
 */
#ifndef CADU_UTIL_DATETIME_H
#define CADU_UTIL_DATETIME_H

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <stdint.h>

#include <string>

namespace Cadu
{

class DateTime
{
public:
   // The epoch: "1970-01-01T00:00:00.000Z", 0 seconds.
   DateTime();

   const std::string &GetText() const { return mText; }
   // Microseconds since the epoch divided by one million, truncated toward zero.
   int64_t GetSeconds() const { return mSeconds; }

   bool operator==(const DateTime &other) const
   {
      return mSeconds == other.mSeconds && mText == other.mText;
   }
   bool operator!=(const DateTime &other) const { return !(*this == other); }

   /*
    * YYYY-MM-DD "T" hh:mm:ss [.fraction] zone, zone "Z" or +hh:mm / -hh:mm,
    * "t" and "z" accepted too. All or nothing: false leaves out unchanged.
    * On success the text is the input upper-cased and the seconds are UTC.
    * Years before 1400 are accepted but not computed: seconds 0, text as given.
    */
   static bool Parse(const std::string &text, DateTime &out);

   // The current UTC time, formatted as SetTime does.
   static DateTime Now();

   // False for not-a-date-time and the infinities (out unchanged); otherwise
   // out gets the "YYYY-MM-DDTHH:MM:SS.mmmZ" text (milliseconds truncated).
   static bool SetTime(const boost::posix_time::ptime &time, DateTime &out);

private:
   std::string mText;
   int64_t mSeconds;
};

} // namespace Cadu

#endif
