// Transport error codes as API error values.
#include "core/SystemError.h"

#include "core/ErrorCategories.h"

#include <gtest/gtest.h>

using namespace Cadu;

namespace
{

// at() throws std::out_of_range when the field is absent, which fails the calling test.
std::string MessageField(const Data::DataValuePtr &message, const std::string &field)
{
   auto structure = Data::CastToStructValue(message);
   return Data::CastToStringValue(structure->GetFields().at(field))->GetValue();
}

// Any code with value zero counts as cleared, whatever its category, and yields a null error.
TEST(SystemErrorTest, ClearedCodeGivesNoError)
{
   EXPECT_EQ(nullptr, MakeSystemError(boost::system::error_code(), "cadu.send.failed"));
   EXPECT_EQ(nullptr,
             MakeSystemError(boost::system::error_code(0, boost::system::generic_category()),
                             "cadu.send.failed"));
}

// A set code becomes a "system_error" error value holding one message structure. That structure's
// id is the given one, and its default_message is the catalog text filled with ErrorCodeToString
// of the code.
TEST(SystemErrorTest, CodeBecomesOneMessageWithItsText)
{
   boost::system::error_code code(EPIPE, boost::system::system_category());
   auto error = MakeSystemError(code, "cadu.send.failed");
   ASSERT_NE(nullptr, error);
   EXPECT_EQ("system_error", error->GetName());
   auto messages = error->GetMessages();
   ASSERT_NE(nullptr, messages);
   ASSERT_EQ(1u, messages->size());
   std::string codeText = ErrorCodeToString(code);
   EXPECT_EQ("cadu.send.failed", MessageField(messages->front(), "id"));
   EXPECT_EQ("Send of frame failed: " + codeText,
             MessageField(messages->front(), "default_message"));
   auto args = Data::CastToStructValue(messages->front())->GetFields().at("args");
   // The list value's text form ends every element in ", " and the whole in a blank.
   EXPECT_EQ("[ " + codeText + ", ] ", args->ToString());
}

} // namespace
