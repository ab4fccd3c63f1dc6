#include "core/RequestId.h"

namespace Cadu
{
namespace Core
{

void AddRequestIdField(Data::ErrorValue &error, const std::string &requestId)
{
   error.GetFields().emplace("request_id", Data::StringValue::Create(requestId));
}

bool GetRequestId(const Data::CompoundValue::FieldMap &fields, std::string &requestId)
{
   auto found = fields.find("request_id");
   if (found == fields.end()) {
      return false;
   }
   auto text = Data::CastToStringValue(found->second);
   if (!text) {
      return false;
   }
   requestId = text->GetValue();
   return true;
}

} // namespace Core
} // namespace Cadu
