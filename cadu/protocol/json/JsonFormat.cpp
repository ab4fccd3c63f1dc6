/*
 * Holds the wire names of request fields, request methods and value type tags, and maps names to
 * enum values and back by table position. It also formats doubles as JSON number text and builds
 * the protocol error values and their message texts.
 */
#include "protocol/json/JsonFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/RequestId.h"

namespace Cadu
{
namespace Protocol
{
namespace Json
{

namespace
{

// Each table's order is its enum's order, since the lookups cast the row index straight to the
// enum. The last row must stay "_UNKNOWN" to match the Unknown member.
const char *const requestFieldNames[] = {"jsonrpc",   "id",          "method",  "params",
                                         "serviceId", "operationId", "input",   "ctx",
                                         "appCtx",    "securityCtx", "_UNKNOWN"};
const char *const requestMethodNames[] = {"invoke", "_UNKNOWN"};
const char *const typeNames[] = {
    "VOID",       "INTEGER",           "DOUBLE",        "BOOLEAN",   "BINARY",  "STRING",
    "ERROR",      "OPTIONAL",          "LIST",          "STRUCTURE", "OPAQUE",  "SECRET",
    "STRUCT_REF", "DYNAMIC_STRUCTURE", "DYNAMIC_ERROR", "INTERNALC", "_UNKNOWN"};

// The index of the name among the first count - 1 rows, else the last row:
// "_UNKNOWN" itself is not a name anyone may use.
template <size_t N> size_t LookUp(const char *const (&table)[N], const std::string &name)
{
   // Exact, case-sensitive match. With requestMethodNames, "invoke" gives 0 (Invoke), while
   // "Invoke" and "_UNKNOWN" give 1 (Unknown), because the loop never compares the last row.
   for (size_t i = 0; i + 1 < N; ++i) {
      if (name == table[i]) {
         return i;
      }
   }
   return N - 1;
}

// The null row ends the scan in GetJsonDefaultMessage, so new rows go above it.
const MessageCatalogRow jsonCatalog[] = {
    {"cadu.protocol.json.invalid.type", "Invalid type: {1}"},
    {"cadu.protocol.json.invalid.base64", "Invalid Base64: {1}"},
    {"cadu.protocol.json.invalid.token", "Invalid token: {1}"},
    {"cadu.protocol.json.invalid.response.field", "Invalid response field: {1}"},
    {"cadu.protocol.json.incomplete.response", "Incomplete response"},
    {"cadu.protocol.json.rpc.error", "JsonRpc error: {1}, code: {2}, data: {3}"},
    {"cadu.protocol.json.invalid.request.field", "Invalid request field: {1}"},
    {"cadu.protocol.json.incomplete.request", "Incomplete request"},
    {"cadu.protocol.json.request.unknown.method", "Unknown method: {1}"},
    {"cadu.protocol.json.request.invalid.params", "Invalid parameters"},
    {"cadu.protocol.json.serializer", "Failed to serialize DataValue: '{1}'"},
    {"cadu.protocol.json.deserializer", "Failed to deserialize DataValue: '{1}'"},
    {nullptr, nullptr},
};

} // namespace

RequestField LookUpRequestField(const std::string &name)
{
   return static_cast<RequestField>(LookUp(requestFieldNames, name));
}

const char *GetRequestFieldName(RequestField field)
{
   return requestFieldNames[static_cast<size_t>(field)];
}

RequestMethod LookUpRequestMethod(const std::string &name)
{
   return static_cast<RequestMethod>(LookUp(requestMethodNames, name));
}

const char *GetRequestMethodName(RequestMethod method)
{
   return requestMethodNames[static_cast<size_t>(method)];
}

TypeName LookUpTypeName(const std::string &name)
{
   return static_cast<TypeName>(LookUp(typeNames, name));
}

const char *GetTypeName(TypeName type)
{
   return typeNames[static_cast<size_t>(type)];
}

std::string FormatDouble(double value)
{
   if (!std::isfinite(value)) {
      return "null";
   }
   char buffer[100];
   // Trace for 100.0: snprintf gives "1.000000000000000E+02". The mantissa loses its zeros down to
   // "1.0", and the exponent loses its "+" and its leading zero, giving "1.0E2".
   std::snprintf(buffer, sizeof buffer, "%.15E", value);
   // buffer: [-]d.dddddddddddddddE(+|-)dd[d]
   const char *exponent = std::strchr(buffer, 'E');
   std::string mantissa(buffer, static_cast<size_t>(exponent - buffer));
   size_t point = mantissa.find('.');
   size_t last = mantissa.find_last_not_of('0');
   // Cuts after the last nonzero digit but never before the first fraction digit. For
   // "1.000000000000000", last is 0 and point + 1 is 2, so "1.0" remains; for "1.500000000000000"
   // the result is "1.5".
   mantissa.erase(std::max(last, point + 1) + 1);

   const char *digits = exponent + 1;
   bool negative = *digits == '-';
   if (*digits == '+' || *digits == '-') {
      ++digits;
   }
   // Stops at the last digit, so an exponent of "00" keeps "0" and 1.5 ends in "E0".
   while (digits[0] == '0' && digits[1] != '\0') {
      ++digits;
   }
   return mantissa + (negative ? "E-" : "E") + digits;
}

const char *GetJsonDefaultMessage(const std::string &id)
{
   for (const MessageCatalogRow *row = jsonCatalog; row->id; ++row) {
      if (id == row->id) {
         return row->text;
      }
   }
   return "Unknown message.";
}

const char *GetProtocolErrorText(ProtocolErrorCode code)
{
   switch (code) {
   case ParseError:
      return "Parse error.";
   case InvalidRequest:
      return "Invalid Request.";
   case MethodNotFound:
      return "Method not found.";
   case InvalidParams:
      return "Invalid params.";
   case MismatchingOperation:
      return "Mismatching operation identifier in HTTP header and payload.";
   }
   // A code outside the enum gets an empty text.
   return "";
}

std::shared_ptr<Data::ErrorValue> MakeProtocolError(ProtocolErrorCode code,
                                                    const Data::MessageList &messages,
                                                    const std::string *requestId)
{
   // The error's name is "invalid_request" whatever the code. Only the "code" and "message" fields
   // tell the cases apart, and WriteResponse reads exactly those fields plus the request id.
   auto error = Data::ErrorValue::CreateWithMessages("invalid_request", messages);
   error->SetField("code", Data::IntegerValue::Create(code));
   error->SetField("message", Data::StringValue::Create(GetProtocolErrorText(code)));
   if (requestId) {
      Core::AddRequestIdField(*error, *requestId);
   }
   return error;
}

} // namespace Json
} // namespace Protocol
} // namespace Cadu
