/*
 * Puts a request id under RequestIdKey and reads it back, either from an activation's string
 * property map or from an error value's fields. Both writers use emplace, so an id already stored
 * wins over a later one. Both readers leave the output unchanged when nothing usable is found.
 */
#include "core/RequestId.h"

namespace Cadu
{
namespace Core
{

void SetRequestId(std::map<std::string, std::string> &properties, const std::string &requestId)
{
   properties.emplace(RequestIdKey, requestId);
}

bool GetRequestId(const std::map<std::string, std::string> &properties, std::string &requestId)
{
   auto found = properties.find(RequestIdKey);
   if (found == properties.end()) {
      return false;
   }
   requestId = found->second;
   return true;
}

void AddRequestIdField(Data::ErrorValue &error, const std::string &requestId)
{
   error.GetFields().emplace(RequestIdKey, Data::StringValue::Create(requestId));
}

bool GetRequestId(const Data::CompoundValue::FieldMap &fields, std::string &requestId)
{
   auto found = fields.find(RequestIdKey);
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
