// The request id: kept in a call's activation properties, and carried inside
// protocol error values so that the response serializers can answer a call
// whose request could not be decoded.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "data/DataValue.h"

namespace Cadu
{
namespace Core
{

inline constexpr const char *RequestIdKey = "request_id";

// Stores the id under "request_id" in an activation's properties; an id
// already there is kept.
void SetRequestId(std::map<std::string, std::string> &properties, const std::string &requestId);

// True, and the id copied out, when the properties hold "request_id"; else
// requestId is left unchanged.
bool GetRequestId(const std::map<std::string, std::string> &properties, std::string &requestId);

// Adds the string field "request_id"; a field already there is kept.
void AddRequestIdField(Data::ErrorValue &error, const std::string &requestId);

// True, and the id copied out, when the fields hold "request_id" as a string.
bool GetRequestId(const Data::CompoundValue::FieldMap &fields, std::string &requestId);

} // namespace Core
} // namespace Cadu
