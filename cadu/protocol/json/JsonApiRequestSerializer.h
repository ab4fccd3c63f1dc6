// Writes one call back as JSON-RPC request text in the one canonical layout
// (members and context entries in byte order, no whitespace), so that a
// signature made over the caller's text can be checked against it.
#pragma once

#include "core/ApiSerializers.h"
#include "protocol/json/JsonFormat.h"
#include "protocol/json/JsonWriter.h"

namespace Cadu
{
namespace Protocol
{
namespace Json
{

// The "ctx" object: application entries that only a header created are left
// out, the security context only when it has entries.
void WriteContext(JsonWriter &writer, const Core::ExecutionContext &context);

template <class Policy> class JsonApiRequestSerializer;

template <> class JsonApiRequestSerializer<Secure> : public Core::ApiRequestSerializer
{
public:
   bool Serialize(const std::string &requestId,
                  const std::shared_ptr<const Core::MethodIdentifier> &method,
                  const Data::DataValuePtr &input,
                  const std::shared_ptr<const Core::ExecutionContext> &context, std::streambuf &out,
                  std::shared_ptr<const Data::ErrorValue> &error) override;
};

} // namespace Json
} // namespace Protocol
} // namespace Cadu
