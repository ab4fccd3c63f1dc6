// Operating-system and transport error codes as API error values.
#include "core/SystemError.h"

#include "core/ErrorCategories.h"

namespace Cadu
{

std::shared_ptr<const Data::ErrorValue> MakeSystemError(const boost::system::error_code &code,
                                                        const std::string &messageId)
{
   if (code.value() == 0) {
      return nullptr;
   }
   Data::MessageList messages;
   messages.push_back(MakeMessage(messageId, ErrorCodeToString(code)));
   return Data::ErrorValue::CreateWithMessages("system_error", messages);
}

} // namespace Cadu
