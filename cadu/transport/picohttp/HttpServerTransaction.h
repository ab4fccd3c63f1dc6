// One request's exchange over the stream of its stack: what the response
// side needs of it. The transaction's address names the request in the
// transport's log records.
#pragma once

#include <memory>
#include <string_view>

#include "transport/picohttp/HttpRequest.h"

namespace Cadu
{
namespace Transport
{
namespace PicoHttp
{

template <typename Stream> struct HttpServerTransaction {
   std::shared_ptr<Stream> stream;
   // Holds the parsed head alive; requestMethod points into it.
   std::shared_ptr<HeaderRequestRange> requestHeaders;
   // The decimal digits of a Content-Length value while its head is being
   // written: one head at a time per transaction.
   char lengthScratch[32] = {};
   // In lower case.
   std::string_view requestMethod;

   // --- Response side -------------------------------------------------
   // The connection the answer is written to; the answer's body stream and
   // its terminating chunk go onto it as well.
   std::shared_ptr<Stream> GetStream() const { return stream; }
   // --- End of the response side --------------------------------------
};

} // namespace PicoHttp
} // namespace Transport
} // namespace Cadu
