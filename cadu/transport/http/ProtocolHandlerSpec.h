// The settings of the protocol handler, one copy per request, and the header
// builder of every answer to a call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ContextExtractor.h"
#include "data/DataValue.h"
#include "l10n/Localizer.h"
#include "log/Logger.h"
#include "provider/AsyncApiProvider.h"
#include "transport/Header.h"
#include "transport/http/MediaType.h"

namespace Cadu
{
namespace Transport
{
namespace Http
{

struct ProtocolHandlerSpec {
   struct ParamsToHead {
      MediaType responseType = Json;
      bool keepAlive = true;
   };

   using ErrToHeaders = std::function<std::shared_ptr<HeaderRange>(
       const std::shared_ptr<const Data::ErrorValue> &error, const ParamsToHead &params)>;

   // Header builder of a default record: ":status" "200", ":reason" "OK",
   // "Content-Type" of the answer's type, "Connection" "Keep-Alive" or
   // "close", and "cadu-error" with the error's name when there is one. An
   // error travels in the body, so the status stays 200.
   static std::shared_ptr<HeaderRange>
   DefaultErrToHeaders(const std::shared_ptr<const Data::ErrorValue> &error,
                       const ParamsToHead &params);

   std::shared_ptr<Core::AsyncApiProvider> provider;
   // Posts a function onto the server's event loop; carried, not called here.
   std::function<void(std::function<void()>)> enqueuer;
   std::shared_ptr<L10n::Localizer> localizer = L10n::CreateDefaultLocalizer();
   std::vector<Core::ExecutionContextExtractor> extractors;
   // The body reader is given one more, so that exactly the limit passes.
   std::uint64_t httpBodySizeLimitInBytes = 2500000;
   std::shared_ptr<Log::Logger> logger; // empty: the transport writes no lines
   ErrToHeaders errToHeaders = DefaultErrToHeaders;
};

// "ProtocolHandlerSpec::extractors not set" or "... count:<n>".
std::string DescribeExtractors(const ProtocolHandlerSpec &spec);

} // namespace Http
} // namespace Transport
} // namespace Cadu
