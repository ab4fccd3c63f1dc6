// The request id carried inside protocol error values, so that the response
// serializers can answer a call whose request could not be decoded.
#pragma once

#include <memory>
#include <string>

#include "data/DataValue.h"

namespace Cadu
{
namespace Core
{

// Adds the string field "request_id"; a field already there is kept.
void AddRequestIdField(Data::ErrorValue &error, const std::string &requestId);

// True, and the id copied out, when the fields hold "request_id" as a string.
bool GetRequestId(const Data::CompoundValue::FieldMap &fields, std::string &requestId);

} // namespace Core
} // namespace Cadu
