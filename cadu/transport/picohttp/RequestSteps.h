// The request side of the protocol handler over the picohttpparser server:
// the request-head step (media types, then the body or the 400 reply), the
// body read within the body limit, and the reply to a body the deserializer
// refused. A stack's Steps class takes these statics from here and the
// response writing from the response side.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

#include <boost/asio/error.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/system/error_code.hpp>

#include "core/ErrorCategories.h"
#include "log/Logger.h"
#include "transport/TransportErrors.h"
#include "transport/http/AsyncTransactionProtocolHandler.h"
#include "transport/http/ErrorReplies.h"
#include "transport/http/RequestSpecExtractor.h"

namespace Cadu
{
namespace Transport
{
namespace PicoHttp
{
namespace PicoHttpDetail
{

// Writes one record when there is a logger that takes it.
template <typename Write>
void LogLine(const std::shared_ptr<Log::Logger> &logger, Log::SeverityLevel severity, Write write)
{
   if (!logger)
      return;
   if (auto record = logger->OpenRecord(severity))
      write(record->Stream());
}

// Reads never ask for less than this, so a large body grows the buffer in few steps.
constexpr std::size_t minimumBodyRead = 512;

template <class Handler> struct StepsOf;
template <class Transaction, class Steps>
struct StepsOf<Http::AsyncTransactionProtocolHandler<Transaction, Steps>> {
   using Type = Steps;
};

} // namespace PicoHttpDetail

// The end of the body read: a body that cannot be read gets the 400 reply; an
// empty body ends the exchange without a reply; anything else goes to the
// request's deserializer.
template <class Handler> struct RequestReadCb {
   void operator()(const boost::system::error_code &error, std::size_t length) const
   {
      const void *address = handler->transaction.get();
      if (error) {
         PicoHttpDetail::LogLine(handler->spec.logger, Log::Debug, [&](std::ostream &out) {
            out << "RequestReadCb: "
                << "[" << address << "]"
                << " Error: " << ErrorCodeToString(error);
         });
         Http::SendInvalidRequest<typename PicoHttpDetail::StepsOf<Handler>::Type>(handler,
                                                                                   completion);
         return;
      }
      PicoHttpDetail::LogLine(handler->spec.logger, Log::Debug, [&](std::ostream &out) {
         out << "RequestReadCb"
             << "[" << address << "]";
      });
      if (length == 0) {
         if (received)
            received();
         completion(nullptr);
         return;
      }
      handler->DeserializeBody(received, completion, requestSpec);
   }

   std::shared_ptr<Handler> handler;
   typename Handler::RequestReceivedCb received;
   typename Handler::CompletionCb completion;
   std::shared_ptr<Http::RequestSpecExtractor> requestSpec;
};

// Reads the stack's stream into the handler's body buffer, aiming at one
// byte more than the limit: reaching it means the body is too long.
template <class Handler> class BodyReader : public std::enable_shared_from_this<BodyReader<Handler>>
{
public:
   BodyReader(std::shared_ptr<Handler> handler, RequestReadCb<Handler> done)
       : handler_(std::move(handler)), done_(std::move(done))
   {
      std::uint64_t limit = handler_->spec.httpBodySizeLimitInBytes;
      target_ = limit == std::numeric_limits<std::uint64_t>::max() ? limit : limit + 1;
   }

   void Start() { ReadSome(); }

private:
   void ReadSome()
   {
      boost::asio::streambuf &body = *handler_->bodyBuffer;
      std::uint64_t missing = target_ - total_;
      std::size_t free = body.capacity() - body.size();
      std::size_t wanted = static_cast<std::size_t>(
          std::min<std::uint64_t>(std::max(PicoHttpDetail::minimumBodyRead, free), missing));
      handler_->transaction->GetStream()->async_read_some(
          body.prepare(wanted),
          [self = this->shared_from_this()](const boost::system::error_code &error,
                                            std::size_t bytes) { self->Read(error, bytes); });
   }

   void Read(const boost::system::error_code &error, std::size_t bytes)
   {
      handler_->bodyBuffer->commit(bytes);
      total_ += bytes;
      if (total_ < target_ && !error && bytes > 0) {
         ReadSome();
         return;
      }
      if (total_ == target_) {
         done_(Http::Error::make_error_code(Http::Error::MessageTooLong), 0);
      } else if (!error || error == Http::Error::make_error_code(Http::Error::EndOfBody) ||
                 error == boost::asio::error::eof) {
         done_(boost::system::error_code(), static_cast<std::size_t>(total_));
      } else {
         done_(error, 0);
      }
   }

   std::shared_ptr<Handler> handler_;
   RequestReadCb<Handler> done_;
   std::uint64_t target_;
   std::uint64_t total_ = 0;
};

struct RequestSteps {
   template <class Transaction, class Steps>
   static void OnRequestHead(
       const std::shared_ptr<Http::AsyncTransactionProtocolHandler<Transaction, Steps>> &handler,
       Provider::AsyncProtocolHandler::RequestReceivedCb received,
       Provider::AsyncProtocolHandler::CompletionCb completion)
   {
      using Handler = Http::AsyncTransactionProtocolHandler<Transaction, Steps>;
      const void *address = handler->transaction.get();
      PicoHttpDetail::LogLine(handler->spec.logger, Log::Debug, [&](std::ostream &out) {
         out << "Request head: "
             << "[" << address << "]";
      });
      std::shared_ptr<HeaderRange> headers = handler->transaction->GetHeaders();
      headers->Reset();
      std::shared_ptr<Http::RequestSpecExtractor> requestSpec =
          Http::RequestSpecExtractor::Extract(*headers);
      headers->Reset();
      if (!requestSpec->deserializer || !requestSpec->serializer) {
         PicoHttpDetail::LogLine(handler->spec.logger, Log::Debug,
                                 [](std::ostream &out) { out << "Request is considered as bad"; });
         Http::SendInvalidRequest<Steps>(handler, std::move(completion));
         return;
      }
      std::make_shared<BodyReader<Handler>>(
          handler, RequestReadCb<Handler>{handler, std::move(received), std::move(completion),
                                          std::move(requestSpec)})
          ->Start();
   }

   template <class Transaction, class Steps>
   static void SendDeserializerError(
       const std::shared_ptr<Http::AsyncTransactionProtocolHandler<Transaction, Steps>> &handler,
       const std::shared_ptr<Http::RequestSpecExtractor> &requestSpec,
       const std::shared_ptr<const Data::ErrorValue> &error,
       Provider::AsyncProtocolHandler::CompletionCb completion)
   {
      Http::SendDeserializerError<Steps>(handler, requestSpec, error, std::move(completion));
   }
};

} // namespace PicoHttp
} // namespace Transport
} // namespace Cadu
