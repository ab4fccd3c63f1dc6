// The completion of one request on a connection of the parser-based stack.
// Only a request whose body framing told where it ended leaves the
// connection at the start of the next head, so only then does a kept-alive
// connection read again; otherwise the connection closes once its last
// owner lets go.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "log/Logger.h"
#include "provider/AsyncProtocolHandler.h"
#include "transport/http/RequestLogging.h"
#include "transport/picohttp/ServerRequest.h"

namespace Cadu
{
namespace Transport
{
namespace PicoHttp
{

// readNextRequest hands the connection back to whoever reads its heads.
template <class Stream, class Transaction>
Provider::AsyncProtocolHandler::CompletionCb
MakeRequestDoneCb(std::shared_ptr<ServerDetail::Request> request, std::shared_ptr<Stream> stream,
                  std::function<void(const std::shared_ptr<Stream> &)> readNextRequest,
                  std::shared_ptr<Log::Logger> logger, std::shared_ptr<Transaction> transaction)
{
   bool carriedBody = request->hasContentLength || request->chunked;
   if (!request->keepAlive || !carriedBody) {
      readNextRequest = nullptr;
   }
   return Http::RequestCompletionCallback<ServerDetail::Request, Stream, Transaction>{
       std::move(request), std::move(stream), std::move(readNextRequest), std::move(logger),
       std::move(transaction)};
}

} // namespace PicoHttp
} // namespace Transport
} // namespace Cadu
