// The SAML library's Base64 and xsd:dateTime handling.
#include "saml/Base64.h"
#include "saml/DateTime.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

std::vector<unsigned char> Bytes(const std::string &text)
{
   return std::vector<unsigned char>(text.begin(), text.end());
}

// Covers each padding case: three input bytes give four characters with no padding, two give one
// '=', one gives "==", and empty input gives empty output.
TEST(SamlBase64, EncodesWithPadding)
{
   const std::pair<std::string, std::string> cases[] = {
       {"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {"", ""}, {"foobar", "Zm9vYmFy"},
   };
   for (const auto &c : cases) {
      EXPECT_EQ(Saml::Base64Encode(Bytes(c.first)), c.second) << c.first;
   }
   // The bytes 0xff and 0xee reach the two non-alphanumeric alphabet characters, '/' and '+'.
   EXPECT_EQ(Saml::Base64Encode({0xff, 0xee}), "/+4=");
}

TEST(SamlBase64, DecodesGroupsWithWhiteSpaceBetweenThem)
{
   // White space is accepted only between four-character groups, and each group may end in
   // padding; CR, LF, tab and spaces all count as separators.
   const std::pair<std::string, std::string> cases[] = {
       {"YWJj", "abc"},
       {"YWI=", "ab"},
       {"YQ==", "a"},
       {"YWJj YWJj", "abcabc"},
       {"YWJj\r\nYWI=\n", "abcab"},
       {"  YQ==  \t\n", "a"},
       {"Zm9v\nYmFy", "foobar"},
       {"/+4=", "\xff\xee"},
   };
   for (const auto &c : cases) {
      std::string error;
      EXPECT_EQ(Saml::Base64Decode(c.first, error), Bytes(c.second)) << c.first;
      // A successful decode leaves the error string empty.
      EXPECT_EQ(error, "") << c.first;
   }
}

TEST(SamlBase64, ReportsEachErrorWithNoBytes)
{
   // A space inside a group is an invalid character, not a separator; a character count that is
   // not a multiple of four is truncated input; padding before the end, or three '=' in one group,
   // is invalid padding.
   const std::pair<std::string, std::string> cases[] = {
       {"YW Jj", "Non-Valid Character in Base 64!"},
       {"YWJj!WJj", "Non-Valid Character in Base 64!"},
       {"YWJ", "Truncated Base64!"},
       {"YWJjYQ", "Truncated Base64!"},
       {"YQ==YQ==", "Invalid Padding in Base 64!"},
       {"Y===", "Invalid Padding in Base 64!"},
   };
   for (const auto &c : cases) {
      std::string error;
      // Every failure returns an empty vector along with the message, never partial bytes.
      EXPECT_TRUE(Saml::Base64Decode(c.first, error).empty()) << c.first;
      EXPECT_EQ(error, c.second) << c.first;
   }
}

TEST(SamlBase64, BlankTextDecodesToNothingWithoutError)
{
   // Blank input differs from the error cases: it decodes to nothing and sets no message.
   for (const std::string text : {"", "   ", "\r\n\t "}) {
      std::string error;
      EXPECT_TRUE(Saml::Base64Decode(text, error).empty());
      EXPECT_EQ(error, "");
   }
}

TEST(SamlBase64, RoundTripsEveryByteValueAndLength)
{
   std::vector<unsigned char> bytes;
   // The push happens after the check, so pass n round-trips exactly n bytes, covering lengths 0
   // to 299 and so every remainder modulo three.
   for (int n = 0; n < 300; n++) {
      std::string error;
      EXPECT_EQ(Saml::Base64Decode(Saml::Base64Encode(bytes), error), bytes) << n;
      // Because 97 is odd, n * 97 + 5 taken modulo 256 visits every byte value once in each run of
      // 256 consecutive n.
      bytes.push_back(static_cast<unsigned char>(n * 97 + 5));
   }
}

TEST(SamlDateTime, DefaultIsTheEpoch)
{
   Saml::DateTime value;
   // The default value holds the millisecond form of the epoch, with zero seconds.
   EXPECT_EQ(value.text, "1970-01-01T00:00:00.000Z");
   EXPECT_EQ(value.seconds, 0);
}

TEST(SamlDateTime, ParsesTheTwoUtcFormsToEpochSeconds)
{
   // Both the form with exactly three fractional digits and the form with none are accepted, and
   // text keeps the input as written; the .999 case lies 0.001 seconds before the epoch, and
   // truncation toward zero gives 0 rather than -1.
   const std::pair<std::string, int64_t> cases[] = {
       {"1970-01-01T00:00:00.000Z", 0},
       {"1970-01-01T00:00:00Z", 0},
       {"1969-12-31T23:59:59Z", -1},
       {"1969-12-31T23:59:59.999Z", 0}, // truncated toward zero
       {"2000-02-29T12:00:00Z", 951825600},
       {"2021-03-04T05:06:07.089Z", 1614834367},
       {"1400-01-01T00:00:00Z", -17987443200},
       {"9999-12-31T23:59:59Z", 253402300799},
   };
   for (const auto &c : cases) {
      Saml::DateTime value;
      ASSERT_TRUE(Saml::ParseDateTime(c.first, value)) << c.first;
      EXPECT_EQ(value.text, c.first);
      EXPECT_EQ(value.seconds, c.second) << c.first;
   }
}

TEST(SamlDateTime, RefusesOtherFormsAndImpossibleDates)
{
   // Refused: nonexistent leap days and dates, hour 24, minute or second 60, numeric offsets, one
   // or two fractional digits, lowercase 't' or 'z', years before 1400, leading or trailing
   // characters, a missing 'Z', non-digits and other separators.
   const char *cases[] = {
       "1900-02-29T12:00:00Z",      "2001-02-29T00:00:00Z",     "2020-01-01T00:00:60Z",
       "2020-01-01T24:00:00Z",      "2020-01-01T00:60:00Z",     "2020-01-01T00:00:00+00:00",
       "2020-01-01T00:00:00.5Z",    "2020-01-01T00:00:00z",     "2020-01-01t00:00:00Z",
       "1399-12-31T23:59:59Z",      "2020-04-31T00:00:00Z",     "2020-13-01T00:00:00Z",
       "2020-00-01T00:00:00Z",      "2020-01-00T00:00:00Z",     "2020-01-01T00:00:00Z1234",
       " 2020-01-01T00:00:00Z",     "2020-01-01T00:00:00",      "",
       "2020-01-01T00:00:00.12ZZ",  "202a-01-01T00:00:00Z",     "2020/01/01T00:00:00Z",
   };
   for (const char *text : cases) {
      Saml::DateTime value;
      EXPECT_FALSE(Saml::ParseDateTime(text, value)) << text;
      // A refused text leaves the output value at its default rather than partly filled.
      EXPECT_EQ(value.text, "1970-01-01T00:00:00.000Z") << text;
   }
}

TEST(SamlDateTime, FormatsMillisecondsAndRefusesSpecialTimes)
{
   using namespace boost::posix_time;
   Saml::DateTime value;
   // The instant carries 89123 microseconds; the expected text keeps .089, so the fraction is cut
   // to milliseconds, and seconds drops it entirely.
   ptime instant(boost::gregorian::date(2021, 3, 4),
                 hours(5) + minutes(6) + seconds(7) + microseconds(89123));
   ASSERT_TRUE(Saml::FormatDateTime(instant, value));
   EXPECT_EQ(value.text, "2021-03-04T05:06:07.089Z");
   EXPECT_EQ(value.seconds, 1614834367);

   Saml::DateTime untouched;
   // Neither special value has a calendar form, so both calls return false; untouched shows that
   // the output is not written.
   EXPECT_FALSE(Saml::FormatDateTime(ptime(not_a_date_time), untouched));
   EXPECT_FALSE(Saml::FormatDateTime(ptime(pos_infin), untouched));
   EXPECT_EQ(untouched.text, "1970-01-01T00:00:00.000Z");
}

TEST(SamlDateTime, CurrentTimeParsesBackToTheSameSeconds)
{
   Saml::DateTime now = Saml::CurrentDateTime();
   // 24 characters is the length of the millisecond form YYYY-MM-DDTHH:MM:SS.mmmZ.
   ASSERT_EQ(now.text.size(), 24u);
   Saml::DateTime parsed;
   ASSERT_TRUE(Saml::ParseDateTime(now.text, parsed)) << now.text;
   EXPECT_EQ(parsed.seconds, now.seconds);
   // A lower bound that rules out an unset or epoch value.
   EXPECT_GT(now.seconds, 1600000000);
}

} // namespace
