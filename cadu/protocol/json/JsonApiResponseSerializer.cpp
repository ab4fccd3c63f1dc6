/*
 * Writes the three JSON-RPC 2.0 answers into an output range: a method result, a progress notice
 * and an error response. Each answer starts with WriteHead's envelope, adds its own member and
 * closes both objects itself, using a fresh JsonWriter on the range each time. The standard and
 * direct serializers share these writers. They differ only in the value helper and in whether
 * progress is wrapped as a tagged structure, and every public method returns true.
 */
#include "protocol/json/JsonApiResponseSerializer.h"

#include "core/RequestId.h"
#include "protocol/json/JsonWriter.h"

namespace Cadu
{
namespace Protocol
{
namespace Json
{

namespace
{

// The structure name under which the standard form tags progress, in the same nesting that the
// value writer gives a structure.
const char *const ProgressStructureName = "com.korvel.cadu.std.progress";

// Leaves the outer object open: the caller adds its "result" or "error" member and writes the
// closing EndObject. Without a request id, "id" is null.
void WriteHead(JsonWriter &writer, const std::string *requestId)
{
   writer.StartObject();
   writer.Key("jsonrpc");
   writer.String("2.0");
   writer.Key("id");
   if (requestId) {
      writer.String(*requestId);
   } else {
      writer.Null();
   }
}

template <class Helper>
void WriteResult(const std::string *requestId,
                 const std::shared_ptr<const Core::MethodResult> &result, ORange &out, bool stream)
{
   JsonWriter writer{StreamSink<ORange>(out)};
   WriteHead(writer, requestId);
   writer.Key("result");
   writer.StartObject();
   Data::DataValuePtr output = result ? result->output : nullptr;
   Data::DataValuePtr error = result ? result->error : nullptr;
   // Three cases. A streamed completion with no output and no error gives an empty result object.
   // Output without an error gives "output". Everything else gives "error", including a null
   // result, both being set, or a non-stream completion with neither; the value writer renders an
   // empty error pointer as null.
   if (!output && !error && result && result->completion && stream) {
      // The end of a stream: every output went out in earlier results.
   } else if (output && !error) {
      writer.Key("output");
      // In the direct form a VOID output is written as a bare null without going through the value
      // writer.
      if (std::is_same<Helper, DirectValueToJsonAdapterHelper>::value &&
          output->GetType() == Data::VOID) {
         writer.Null();
      } else {
         WriteValue<Helper>(writer, output);
      }
   } else {
      writer.Key("error");
      WriteValue<Helper>(writer, error);
   }
   writer.EndObject();
   writer.EndObject();
}

void WriteProgressNumbers(JsonWriter &writer, const Progress &progress)
{
   writer.StartObject();
   writer.Key("min");
   writer.Int(static_cast<int32_t>(progress.min));
   writer.Key("max");
   writer.Int(static_cast<int32_t>(progress.max));
   writer.Key("current");
   writer.Int(static_cast<int32_t>(progress.current));
   writer.EndObject();
}

void WriteProgress(const std::string *requestId, const Progress &progress, ORange &out,
                   bool standard)
{
   JsonWriter writer{StreamSink<ORange>(out)};
   WriteHead(writer, requestId);
   writer.Key("result");
   writer.StartObject();
   writer.Key("progress");
   // Standard: {"STRUCTURE":{ProgressStructureName:{"min":..,"max":..,"current":..}}}. Direct: the
   // bare numbers object, e.g. {"min":0,"max":10,"current":3}.
   if (standard) {
      writer.StartObject();
      writer.Key(GetTypeName(TypeName::Structure));
      writer.StartObject();
      writer.Key(ProgressStructureName);
      WriteProgressNumbers(writer, progress);
      writer.EndObject();
      writer.EndObject();
   } else {
      WriteProgressNumbers(writer, progress);
   }
   writer.EndObject();
   writer.EndObject();
}

// Only code, message and the request id leave the program; the collected
// messages stay with the error value. A value without them (never made by
// this layer) still gives well-formed text.
void WriteResponse(const std::shared_ptr<const Data::ErrorValue> &error, ORange &out)
{
   // Example: code -32600 (LONG), message "Invalid Request." and request id "r1" give
   // {"jsonrpc":"2.0","id":"r1","error":{"code":-32600,"message":"Invalid Request."}}. A code of
   // another kind becomes 0, a missing message becomes "", and an id that Core::GetRequestId does
   // not find becomes null.
   std::string requestId;
   bool haveId = error && Core::GetRequestId(error->GetFields(), requestId);
   int64_t code = 0;
   std::string message;
   if (error) {
      const auto &fields = error->GetFields();
      auto found = fields.find("code");
      // The kind check comes first because the static cast below treats the field as an
      // IntegerValue.
      if (found != fields.end() && found->second && found->second->GetType() == Data::LONG) {
         code = static_cast<const Data::IntegerValue &>(*found->second).GetValue();
      }
      if (auto text =
              Data::CastToStringValue(fields.count("message") ? fields.at("message") : nullptr)) {
         message = text->GetValue();
      }
   }
   JsonWriter writer{StreamSink<ORange>(out)};
   WriteHead(writer, haveId ? &requestId : nullptr);
   writer.Key("error");
   writer.StartObject();
   writer.Key("code");
   writer.Int64(code);
   writer.Key("message");
   writer.String(message);
   writer.EndObject();
   writer.EndObject();
}

} // namespace

bool JsonApiResponseSerializer<Secure>::SerializeResult(
    const std::string *requestId, const std::shared_ptr<const Core::MethodResult> &result,
    ORange &out, bool stream)
{
   WriteResult<ValueToJsonAdapterHelper>(requestId, result, out, stream);
   return true;
}

bool JsonApiResponseSerializer<Secure>::SerializeProgress(const std::string *requestId,
                                                          const Progress &progress, ORange &out)
{
   WriteProgress(requestId, progress, out, true);
   return true;
}

bool JsonApiResponseSerializer<Secure>::SerializeResponse(
    const std::shared_ptr<const Data::ErrorValue> &error, ORange &out)
{
   WriteResponse(error, out);
   return true;
}

bool JsonApiDirectResponseSerializer<Secure>::SerializeResult(
    const std::string *requestId, const std::shared_ptr<const Core::MethodResult> &result,
    ORange &out, bool stream)
{
   WriteResult<DirectValueToJsonAdapterHelper>(requestId, result, out, stream);
   return true;
}

bool JsonApiDirectResponseSerializer<Secure>::SerializeProgress(const std::string *requestId,
                                                                const Progress &progress,
                                                                ORange &out)
{
   WriteProgress(requestId, progress, out, false);
   return true;
}

bool JsonApiDirectResponseSerializer<Secure>::SerializeResponse(
    const std::shared_ptr<const Data::ErrorValue> &error, ORange &out)
{
   WriteResponse(error, out);
   return true;
}

} // namespace Json
} // namespace Protocol
} // namespace Cadu
