// The two answers the transport writes on its own, before any provider is
// involved: the bad-request reply (400) and the deserializer-error reply (a
// JSON-RPC error in a 200 answer). Each goes out as one gather write, head
// and whole body together, and ends in a completion that writes one log line
// and hands the outcome to the exchange's completion callback.
//
// Handler is the stack's protocol handler (`spec` and `transaction`); Steps
// provides WriteResponseHead as described beside the protocol handler.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/system/error_code.hpp>

#include "asio/WriteAll.h"
#include "core/ErrorCategories.h"
#include "core/SystemError.h"
#include "log/Logger.h"
#include "provider/AsyncProtocolHandler.h"
#include "transport/http/ChunkedBody.h"
#include "transport/http/HeaderUtil.h"
#include "transport/http/HeaderView.h"
#include "transport/http/RequestSpecExtractor.h"
#include "util/ORange.h"

namespace Cadu
{
namespace Transport
{
namespace Http
{

using CompletionCb = Provider::AsyncProtocolHandler::CompletionCb;

// Always ends the exchange as a failure, which closes the connection even
// when it was kept alive: the peer is told "Connection: close".
template <class Handler> struct InvalidRequestSentCb {
   void operator()(const boost::system::error_code &error) const
   {
      if (const auto &logger = handler->spec.logger) {
         if (auto record = logger->OpenRecord(Log::Debug)) {
            const void *address = handler->transaction.get();
            if (error) {
               record->Stream() << "Failed to send InvalidRequest response:"
                                << "[" << address << "]" << ErrorCodeToString(error);
            } else {
               record->Stream() << "Sent InvalidRequest response:"
                                << "[" << address << "]";
            }
         }
      }
      completion(Data::ErrorValue::Create("InvalidRequest"));
   }

   std::shared_ptr<Handler> handler;
   std::shared_ptr<HeaderRange> headers; // the head's pieces point into it
   CompletionCb completion;
};

// After a successful write the exchange ends as a success: the request body
// was framed, so a kept-alive connection can read its next request.
template <class Handler> struct DeserializerErrorSentCb {
   void operator()(const boost::system::error_code &error) const
   {
      if (const auto &logger = handler->spec.logger) {
         if (auto record = logger->OpenRecord(Log::Debug)) {
            const void *address = handler->transaction.get();
            if (error) {
               record->Stream() << "Failed to sent Deserializer error "
                                << "[" << address << "]"
                                << " Error: " << ErrorCodeToString(error);
            } else {
               record->Stream() << "Response head sent (Deserializer error): "
                                << "[" << address << "]";
            }
         }
      }
      completion(MakeSystemError(error, "cadu.send.failed"));
   }

   std::shared_ptr<Handler> handler;
   std::shared_ptr<HeaderRange> headers;
   std::shared_ptr<boost::asio::streambuf> body; // the serialized error response
   CompletionCb completion;
   std::shared_ptr<RequestSpecExtractor> requestSpec;
   std::shared_ptr<const Data::ErrorValue> error;
};

// Head with a Content-Length line and the whole body in one gather write;
// the pieces, the header range and the completion state live until the
// write has ended, and the completion state then gets the write's error.
template <class Steps, class Transaction, class State>
void SendResponse(const std::shared_ptr<Transaction> &transaction,
                  const std::shared_ptr<HeaderRange> &headers, boost::asio::const_buffer body,
                  State state)
{
   auto pieces = std::make_shared<std::vector<boost::asio::const_buffer>>();
   pieces->reserve(16);
   Steps::WriteResponseHead(*transaction, headers, pieces, body.size(), false);
   pieces->push_back(body);
   std::size_t size = boost::asio::buffer_size(*pieces);
   // A reply that stopped short is a failure even when no step reported one.
   Asio::WriteAll(transaction->GetStream(), *pieces,
                  [pieces, headers, size, state = std::move(state)](
                      const boost::system::error_code &error, std::size_t written) {
                     state(HttpDetail::WriteOutcome(error, written, size));
                  });
}

template <class Steps, class Handler>
void SendInvalidRequest(const std::shared_ptr<Handler> &handler, CompletionCb completion)
{
   std::shared_ptr<HeaderRange> headers = MakeResponseHeaders(
       {HeaderView(StatusPseudoHeader, "400"), HeaderView(ReasonPseudoHeader, "Bad Request"),
        HeaderView("Content-Type", "text/plain"), HeaderView("Connection", "close")});
   SendResponse<Steps>(handler->transaction, headers, boost::asio::const_buffer(),
                       InvalidRequestSentCb<Handler>{handler, headers, std::move(completion)});
}

// The body is the error response of the request's own serializer, the head
// comes from the settings' header builder; the status stays 200.
template <class Steps, class Handler>
void SendDeserializerError(const std::shared_ptr<Handler> &handler,
                           const std::shared_ptr<RequestSpecExtractor> &requestSpec,
                           const std::shared_ptr<const Data::ErrorValue> &error,
                           CompletionCb completion)
{
   auto body = std::make_shared<boost::asio::streambuf>();
   ORange range(*body);
   if (!requestSpec->serializer->SerializeResponse(error, range)) {
      // Half an error response would be worse than none: answer 400.
      SendInvalidRequest<Steps>(handler, std::move(completion));
      return;
   }
   std::shared_ptr<HeaderRange> headers =
       handler->spec.errToHeaders(error, handler->GetParamsToHead(*requestSpec));
   SendResponse<Steps>(handler->transaction, headers, body->data(),
                       DeserializerErrorSentCb<Handler>{handler, headers, body,
                                                        std::move(completion), requestSpec, error});
}

} // namespace Http
} // namespace Transport
} // namespace Cadu
