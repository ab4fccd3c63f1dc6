/*
 * DateTime.h -- xsd:dateTime values of the SAML library. Only the UTC forms
 * YYYY-MM-DDTHH:MM:SSZ and YYYY-MM-DDTHH:MM:SS.mmmZ are accepted.
 */
#ifndef SAML_DATETIME_H
#define SAML_DATETIME_H

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>
#include <string>

namespace Saml
{

struct DateTime {
   std::string text = "1970-01-01T00:00:00.000Z"; // as written or as formatted
   int64_t seconds = 0;                         // whole seconds since the epoch, toward zero
};

// Years 1400 to 9999; no offset, no leap second, exactly three fraction digits or none.
bool ParseDateTime(const std::string &text, DateTime &dateTime);
// False, with dateTime untouched, for a special time point.
bool FormatDateTime(const boost::posix_time::ptime &time, DateTime &dateTime);
DateTime CurrentDateTime();

bool ParseTwoDigits(const char *&cursor, int &number);
bool IsValidTimeOfDay(int hour, int minute, int second, int millisecond);
std::string FormatTwoDigits(int number);

} // namespace Saml

#endif
