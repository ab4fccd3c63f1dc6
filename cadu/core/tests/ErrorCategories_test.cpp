// Names and texts of the runtime's error categories and their text form.
#include "core/ErrorCategories.h"

#include <gtest/gtest.h>

using namespace Cadu;

namespace
{

// Each row names one category, one value and the expected name and message text. Values outside a
// category's known codes fall back to its generic text: format 0 and 4 give "format error", tools
// 3 gives "tools error", and localization 0 and 8 give "localization error". Tools codes 1 and 2
// reuse the texts of format codes 1 and 2.
TEST(ErrorCategoriesTest, EveryCategoryNamesItselfAndItsCodes)
{
   const std::error_category &l10n = L10n::GetL10nCategory();
   // The Asio and Provider categories are reached only through an error code built by
   // MakeErrorCode, so the category is read back from that code.
   const std::error_category &asio = Asio::MakeErrorCode(1).category();
   const std::error_category &protocol = Provider::MakeErrorCode(1).category();
   // A row holds a reference to its category because std::error_category cannot be copied.
   struct {
      const std::error_category &category;
      int value;
      const char *name;
      const char *text;
   } cases[] = {
       {GetFormatCategory(), 0, "Cadu Format Error", "format error"},
       {GetFormatCategory(), 1, "Cadu Format Error", "Named argument not found."},
       {GetFormatCategory(), 2, "Cadu Format Error", "Empty Named specifier found."},
       {GetFormatCategory(), 3, "Cadu Format Error", "More specifiers than expected."},
       {GetFormatCategory(), 4, "Cadu Format Error", "format error"},
       {GetToolsCategory(), 1, "Cadu Tools Error", "Named argument not found."},
       {GetToolsCategory(), 2, "Cadu Tools Error", "Empty Named specifier found."},
       {GetToolsCategory(), 3, "Cadu Tools Error", "tools error"},
       {l10n, 0, "Cadu Localization Error", "localization error"},
       {l10n, 1, "Cadu Localization Error", "Requested locale not supported"},
       {l10n, 2, "Cadu Localization Error", "Requested format locale not supported"},
       {l10n, 3, "Cadu Localization Error",
        "Incorrect value of accept-language or cadu-ctx-format-locale header"},
       {l10n, 4, "Cadu Localization Error", "Default message formatter - no formatString"},
       {l10n, 5, "Cadu Localization Error", "Unknown message ID"},
       {l10n, 6, "Cadu Localization Error", "Failed to load localization bundle"},
       {l10n, 7, "Cadu Localization Error", "Failed to localize ErrorValue"},
       {l10n, 8, "Cadu Localization Error", "localization error"},
       {asio, 1, "Cadu Asio Error", "Buffer max len error"},
       {asio, 2, "Cadu Asio Error", "asio error"},
       {protocol, 0, "Cadu Protocol Error", "protocol error"},
       {protocol, 1, "Cadu Protocol Error",
        "Mismatching operation identifier in HTTP header and payload"},
   };
   for (const auto &c : cases) {
      EXPECT_STREQ(c.name, c.category.name());
      // This compares a const char * with the std::string that message() returns, so the contents
      // are compared, not the pointers. The streamed name and value identify the failing row.
      EXPECT_EQ(c.text, c.category.message(c.value)) << c.name << " " << c.value;
   }
}

// Error codes compare equal only when both value and category object match. Equal codes from two
// MakeErrorCode calls therefore show that each call yields the same category object.
TEST(ErrorCategoriesTest, EachCategoryIsOneObject)
{
   EXPECT_EQ(&GetFormatCategory(), &GetFormatCategory());
   EXPECT_EQ(&GetToolsCategory(), &GetToolsCategory());
   EXPECT_EQ(&L10n::GetL10nCategory(), &L10n::GetL10nCategory());
   EXPECT_EQ(Asio::MakeErrorCode(1), Asio::MakeErrorCode(1));
   EXPECT_EQ(Provider::MakeErrorCode(1), Provider::MakeErrorCode(1));
   // Codes of different categories are never equal, even with the same value.
   EXPECT_NE(std::error_code(1, GetFormatCategory()), std::error_code(1, GetToolsCategory()));
   EXPECT_NE(Asio::MakeErrorCode(1), Provider::MakeErrorCode(1));
}

TEST(ErrorCategoriesTest, ErrorCodeText)
{
   // ErrorCodeToString yields "<category name>:<value>(<message>)". Here that is format category
   // value 3 with its catalog text.
   EXPECT_EQ("Cadu Format Error:3(More specifiers than expected.)",
             ErrorCodeToString(std::error_code(3, GetFormatCategory())));
   EXPECT_EQ("Cadu Localization Error:3(Incorrect value of accept-language or "
             "cadu-ctx-format-locale header)",
             ErrorCodeToString(std::error_code(3, L10n::GetL10nCategory())));
   // The boost overload follows the same pattern. The system category's message depends on the
   // platform, so the expected text is built from refused.message() instead of a fixed string.
   boost::system::error_code refused(ECONNREFUSED, boost::system::system_category());
   EXPECT_EQ("system:" + std::to_string(ECONNREFUSED) + "(" + refused.message() + ")",
             ErrorCodeToString(refused));
}

} // namespace
