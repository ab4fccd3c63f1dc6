// Names, texts and identity of the transport's two error categories.
#include "transport/TransportErrors.h"

#include <gtest/gtest.h>

using namespace Cadu::Transport;

namespace
{

// Checks each code's category name and message. Values outside a category's list (4 and -1 for
// Http, 8 and -1 for PicoHttp) fall back to "transport error", and so does 0 in both categories.
TEST(TransportErrorsTest, EveryCodeHasItsTextAndUnknownCodesTheCatchAll)
{
   struct {
      boost::system::error_code code;
      const char *name;
      const char *text;
   } cases[] = {
       {Http::Error::make_error_code(0), "Cadu Transport Http", "transport error"},
       {Http::Error::make_error_code(1), "Cadu Transport Http", "frame parse error"},
       {Http::Error::make_error_code(2), "Cadu Transport Http", "message too long"},
       {Http::Error::make_error_code(3), "Cadu Transport Http", "end of body"},
       {Http::Error::make_error_code(4), "Cadu Transport Http", "transport error"},
       {Http::Error::make_error_code(-1), "Cadu Transport Http", "transport error"},
       {PicoHttp::Error::make_error_code(0), "Cadu Transport PicoHttp", "transport error"},
       {PicoHttp::Error::make_error_code(1), "Cadu Transport PicoHttp", "headers parse error"},
       {PicoHttp::Error::make_error_code(2), "Cadu Transport PicoHttp", "chunk parse error"},
       {PicoHttp::Error::make_error_code(3), "Cadu Transport PicoHttp", "http protocol error"},
       {PicoHttp::Error::make_error_code(4), "Cadu Transport PicoHttp", "server failed to listen"},
       {PicoHttp::Error::make_error_code(5), "Cadu Transport PicoHttp", "invalid request"},
       {PicoHttp::Error::make_error_code(6), "Cadu Transport PicoHttp", "incomplete body"},
       {PicoHttp::Error::make_error_code(7), "Cadu Transport PicoHttp", "http headers too long"},
       {PicoHttp::Error::make_error_code(8), "Cadu Transport PicoHttp", "transport error"},
       {PicoHttp::Error::make_error_code(-1), "Cadu Transport PicoHttp", "transport error"},
   };
   // The value and the name streamed after each check label a failing row, so its table entry can
   // be found.
   for (const auto &c : cases) {
      EXPECT_STREQ(c.name, c.code.category().name()) << c.code.value();
      EXPECT_EQ(c.text, c.code.message()) << c.name << " " << c.code.value();
   }
}

// Codes are equal only when both value and category match, so the same value in the two categories
// differs.
TEST(TransportErrorsTest, CodesCompareByValueAndCategory)
{
   EXPECT_EQ(Http::Error::make_error_code(2), Http::Error::make_error_code(2));
   EXPECT_EQ(PicoHttp::Error::make_error_code(2), PicoHttp::Error::make_error_code(2));
   EXPECT_NE(Http::Error::make_error_code(2), PicoHttp::Error::make_error_code(2));
   EXPECT_NE(Http::Error::make_error_code(2), Http::Error::make_error_code(3));
   // make_error_code hands out the very category object that GetTransportCategory returns, so the
   // two are tied by identity, not just by name.
   EXPECT_EQ(&Http::Error::GetTransportCategory(), &Http::Error::make_error_code(1).category());
}

} // namespace
