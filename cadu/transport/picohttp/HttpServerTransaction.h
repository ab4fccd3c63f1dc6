// One request's exchange over the stream of its stack. Its address names the
// request in the transport's log records.
#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "transport/Header.h"
#include "transport/http/HeaderUtil.h"
#include "transport/picohttp/HttpRequest.h"

namespace Cadu
{
namespace Transport
{
namespace PicoHttp
{

template <typename Stream> class HttpServerTransaction
{
public:
   // No stream and no request: enough for writing response heads alone.
   HttpServerTransaction() = default;

   // Keeps the first ":method" value and leaves the range rewound.
   HttpServerTransaction(std::shared_ptr<Stream> stream,
                         std::shared_ptr<HeaderRequestRange> requestHeaders)
       : stream(std::move(stream)), requestHeaders(std::move(requestHeaders))
   {
      for (this->requestHeaders->Reset(); !this->requestHeaders->AtEnd();
           this->requestHeaders->Next()) {
         const Transport::Header &header = this->requestHeaders->Current();
         if (header.Name() == Http::MethodPseudoHeader) {
            requestMethod = header.Value();
            break;
         }
      }
      this->requestHeaders->Reset();
   }

   // The connection the request came on; the answer, its body stream and its
   // terminating chunk are written to it as well.
   std::shared_ptr<Stream> GetStream() const { return stream; }
   std::shared_ptr<HeaderRange> GetHeaders() const { return requestHeaders; }

   std::shared_ptr<Stream> stream;
   // Holds the parsed head alive; requestMethod points into it.
   std::shared_ptr<HeaderRequestRange> requestHeaders;
   // The decimal digits of a Content-Length value while its head is being
   // written: one head at a time per transaction.
   char lengthScratch[32] = {};
   // In lower case: the head reader lower-cases the method in place.
   std::string_view requestMethod;
};

} // namespace PicoHttp
} // namespace Transport
} // namespace Cadu
