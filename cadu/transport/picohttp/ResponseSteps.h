// The response side of the parser-based stack, as the protocol handler's
// Steps expects it. The stack's full Steps derives from this and from the
// request side's steps, so each side keeps its own home.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <boost/asio/buffer.hpp>

#include "core/MethodResult.h"
#include "transport/Header.h"
#include "transport/http/ResponseHead.h"
#include "transport/http/ResponseWriter.h"

namespace Cadu
{
namespace Transport
{
namespace PicoHttp
{

struct ResponseSteps {
   template <class Wrapper>
   static void SendResult(const Wrapper &wrapper,
                          const std::shared_ptr<const Core::MethodResult> &result,
                          Core::AsyncApiNextResultFn &&next)
   {
      Http::SendResult<ResponseSteps>(wrapper, result, std::move(next));
   }

   template <class Transaction>
   static void
   WriteResponseHead(Transaction &transaction, const std::shared_ptr<HeaderRange> &headers,
                     const std::shared_ptr<std::vector<boost::asio::const_buffer>> &pieces,
                     std::uint64_t contentLength, bool chunked)
   {
      Http::WriteResponseHead(transaction, headers, pieces, contentLength, chunked);
   }
};

} // namespace PicoHttp
} // namespace Transport
} // namespace Cadu
