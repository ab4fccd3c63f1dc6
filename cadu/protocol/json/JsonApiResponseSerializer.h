// The two response writers: the standard form for callers of the plain JSON
// media types, the direct form for the "clean" ones. Stateless: the transport
// makes one per transaction, and any thread may use it.
#pragma once

#include "core/ApiSerializers.h"
#include "protocol/json/JsonFormat.h"

namespace Cadu
{
namespace Protocol
{
namespace Json
{

template <class Policy> class JsonApiResponseSerializer;
template <class Policy> class JsonApiDirectResponseSerializer;

template <> class JsonApiResponseSerializer<Secure> : public Core::ApiResponseSerializer
{
public:
   bool SerializeResult(const std::string *requestId,
                        const std::shared_ptr<const Core::MethodResult> &result, ORange &out,
                        bool stream) override;
   bool SerializeProgress(const std::string *requestId, const Progress &progress,
                          ORange &out) override;
   bool SerializeResponse(const std::shared_ptr<const Data::ErrorValue> &error,
                          ORange &out) override;
};

template <> class JsonApiDirectResponseSerializer<Secure> : public Core::ApiResponseSerializer
{
public:
   bool SerializeResult(const std::string *requestId,
                        const std::shared_ptr<const Core::MethodResult> &result, ORange &out,
                        bool stream) override;
   bool SerializeProgress(const std::string *requestId, const Progress &progress,
                          ORange &out) override;
   bool SerializeResponse(const std::shared_ptr<const Data::ErrorValue> &error,
                          ORange &out) override;
};

} // namespace Json
} // namespace Protocol
} // namespace Cadu
