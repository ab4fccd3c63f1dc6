/*
 * Writes one request as a JSON object holding id, jsonrpc "2.0", the invoke method name and
 * params, in that order; params holds ctx, input, operationId and serviceId, the members the
 * request deserializer reads. WriteContext writes each application entry as a string and each
 * security entry as either a string or an object of strings. For each entry it chooses between the
 * body value and its override.
 */
#include "protocol/json/JsonApiRequestSerializer.h"

namespace Cadu
{
namespace Protocol
{
namespace Json
{

namespace
{

// The value to write for a security entry, or null to leave the entry out.
// An override stands only beside a non-empty body value of the same shape.
const Core::SecurityContextValue *ChosenValue(const Core::SecurityContextWrappedEntry &entry)
{
   if (entry.override) {
      return Core::IsHeaderOnly(entry) ? nullptr : &*entry.override;
   }
   // A key with neither a string nor a map would be written without a value.
   return entry.primary.kind == 1 || entry.primary.kind == 2 ? &entry.primary : nullptr;
}

} // namespace

void WriteContext(JsonWriter &writer, const Core::ExecutionContext &context)
{
   writer.StartObject();
   writer.Key(GetRequestFieldName(RequestField::AppCtx));
   writer.StartObject();
   for (const auto &entry : context.applicationContext) {
      // An entry that has an override but an empty body value is left out; the others are written
      // with their effective value.
      if (entry.second.override && entry.second.primary.empty()) {
         continue;
      }
      writer.Key(entry.first);
      writer.String(Core::EffectiveValue(entry.second));
   }
   writer.EndObject();
   // The security object is written only when there are entries, while appCtx is always written,
   // even when empty.
   if (!context.securityContext.empty()) {
      writer.Key(GetRequestFieldName(RequestField::SecurityCtx));
      writer.StartObject();
      for (const auto &entry : context.securityContext) {
         const Core::SecurityContextValue *value = ChosenValue(entry.second);
         if (!value) {
            continue;
         }
         writer.Key(entry.first);
         // Any other chosen kind is written as an object of string fields.
         if (value->kind == 1) {
            writer.String(value->text);
         } else {
            writer.StartObject();
            for (const auto &field : value->fields) {
               writer.Key(field.first);
               writer.String(field.second);
            }
            writer.EndObject();
         }
      }
      writer.EndObject();
   }
   writer.EndObject();
}

bool JsonApiRequestSerializer<Secure>::Serialize(
    const std::string &requestId, const std::shared_ptr<const Core::MethodIdentifier> &method,
    const Data::DataValuePtr &input, const std::shared_ptr<const Core::ExecutionContext> &context,
    std::streambuf &out, std::shared_ptr<const Data::ErrorValue> &error)
{
   ORange range(out);
   JsonWriter writer{StreamSink<ORange>(range)};
   writer.StartObject();
   writer.Key(GetRequestFieldName(RequestField::Id));
   writer.String(requestId);
   writer.Key(GetRequestFieldName(RequestField::JsonRpc));
   writer.String("2.0");
   writer.Key(GetRequestFieldName(RequestField::Method));
   writer.String(GetRequestMethodName(RequestMethod::Invoke));
   writer.Key(GetRequestFieldName(RequestField::Params));
   writer.StartObject();
   writer.Key(GetRequestFieldName(RequestField::Ctx));
   // A missing context is written as an empty one, so ctx always appears.
   WriteContext(writer, context ? *context : Core::ExecutionContext());
   writer.Key(GetRequestFieldName(RequestField::Input));
   WriteValue<ValueToJsonAdapterHelper>(writer, input);
   writer.Key(GetRequestFieldName(RequestField::OperationId));
   // Without a method, both identifiers are written as empty strings.
   writer.String(method ? method->name : std::string());
   writer.Key(GetRequestFieldName(RequestField::ServiceId));
   writer.String(method && method->interface ? method->interface->name : std::string());
   writer.EndObject();
   // Problems the writer recorded come back as an invalid_argument error value.
   if (!writer.messages.empty()) {
      error = Data::ErrorValue::CreateWithMessages("invalid_argument", writer.messages);
      return true;
   }
   writer.EndObject();
   return true;
}

} // namespace Json
} // namespace Protocol
} // namespace Cadu
