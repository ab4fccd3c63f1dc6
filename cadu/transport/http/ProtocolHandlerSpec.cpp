// Default header builder and the description of the extractors.
#include "transport/http/ProtocolHandlerSpec.h"

#include "transport/http/HeaderUtil.h"
#include "transport/http/HeaderView.h"

namespace Cadu
{
namespace Transport
{
namespace Http
{

std::shared_ptr<HeaderRange>
ProtocolHandlerSpec::DefaultErrToHeaders(const std::shared_ptr<const Data::ErrorValue> &error,
                                         const ParamsToHead &params)
{
   std::vector<HeaderView> headers;
   headers.reserve(5);
   headers.emplace_back(StatusPseudoHeader, "200");
   headers.emplace_back(ReasonPseudoHeader, "OK");
   headers.emplace_back("Content-Type", MediaTypeName(params.responseType));
   headers.emplace_back("Connection", params.keepAlive ? "Keep-Alive" : "close");
   if (error) {
      headers.emplace_back("cadu-error", error->GetName());
   }
   // The "cadu-error" view points into the error's name: the range keeps the
   // error alive until the head has been written.
   return MakeResponseHeaders(std::move(headers), error);
}

std::string DescribeExtractors(const ProtocolHandlerSpec &spec)
{
   std::string text = "ProtocolHandlerSpec::extractors ";
   if (spec.extractors.empty()) {
      return text + "not set";
   }
   return text + "count:" + std::to_string(spec.extractors.size());
}

} // namespace Http
} // namespace Transport
} // namespace Cadu
