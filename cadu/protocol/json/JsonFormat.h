// The JSON-RPC wire format shared by the request reader and the writers: the
// name tables, the number text of doubles, the protocol's message catalog and
// the protocol error value that answers a request that cannot be called.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/Message.h"
#include "data/DataValue.h"

namespace Cadu
{
namespace Protocol
{
namespace Json
{

// The one writing policy: secrets are written with their full text.
struct Secure {
};

// Name tables. Each ends with "_UNKNOWN", which is what a name outside the
// table looks up to; it is never accepted as a real entry.
enum class RequestField {
   JsonRpc,
   Id,
   Method,
   Params,
   ServiceId,
   OperationId,
   Input,
   Ctx,
   AppCtx,
   SecurityCtx,
   Unknown
};
enum class RequestMethod { Invoke, Unknown };
// The names a value wrapper object may carry; the numbers are the data kinds.
enum class TypeName {
   Void,
   Integer,
   Double,
   Boolean,
   Binary,
   String,
   Error,
   Optional,
   List,
   Structure,
   Opaque,
   Secret,
   StructRef,
   DynamicStructure,
   DynamicError,
   InternalC,
   Unknown
};

RequestField LookUpRequestField(const std::string &name);
const char *GetRequestFieldName(RequestField field);
RequestMethod LookUpRequestMethod(const std::string &name);
const char *GetRequestMethodName(RequestMethod method);
TypeName LookUpTypeName(const std::string &name);
const char *GetTypeName(TypeName type);

// "%.15E" cut down: trailing fraction zeros and the exponent's plus sign and
// leading zeros are dropped, e.g. 1.5 -> "1.5E0", -0.00025 -> "-2.5E-4".
// NaN and the infinities have no JSON number; they are written as "null".
std::string FormatDouble(double value);

// The protocol's message catalog: the English template of the id, or
// "Unknown message." for an id not in it.
const char *GetJsonDefaultMessage(const std::string &id);

template <typename... Args> BaseMessage MakeJsonMessage(const std::string &id, const Args &...args)
{
   if constexpr (sizeof...(Args) == 0) {
      return BaseMessage(id, GetJsonDefaultMessage(id), std::list<std::string>());
   } else {
      return MakeMessageFromTemplate(id, GetJsonDefaultMessage(id), args...);
   }
}

// The JSON-RPC error codes and their fixed texts.
enum ProtocolErrorCode : int64_t {
   ParseError = -32700,
   InvalidRequest = -32600,
   MethodNotFound = -32601,
   InvalidParams = -32602,
   MismatchingOperation = -31001,
};

const char *GetProtocolErrorText(ProtocolErrorCode code);

// The error value "invalid_request" carrying the messages, "code", "message"
// and, when requestId is given, "request_id" so that the answer echoes the id.
std::shared_ptr<Data::ErrorValue> MakeProtocolError(ProtocolErrorCode code,
                                                    const Data::MessageList &messages,
                                                    const std::string *requestId);

} // namespace Json
} // namespace Protocol
} // namespace Cadu
