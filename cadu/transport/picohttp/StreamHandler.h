// A connection's requests, one head at a time: the stream handler reads and
// parses the head, the body handler picks the stream stack that frames the
// body (answering a bad Expect itself), and the request handler starts the
// protocol handler over a new transaction. On a kept-alive connection whose
// body was framed, the exchange's success reads the next head.
//
// Steps is the stacks' Steps class of the protocol handler (request side
// from RequestSteps, response side from the response writing).
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>

#include "asio/AsyncPutbackStream.h"
#include "asio/WriteAll.h"
#include "log/Logger.h"
#include "transport/TransportErrors.h"
#include "transport/http/AsyncTransactionProtocolHandler.h"
#include "transport/http/HeaderUtil.h"
#include "transport/http/ProtocolHandlerSpec.h"
#include "transport/http/RequestLogging.h"
#include "transport/picohttp/BodyStreams.h"
#include "transport/picohttp/HttpRequest.h"
#include "transport/picohttp/HttpServerTransaction.h"
#include "transport/picohttp/RequestHead.h"
#include "transport/picohttp/RequestSteps.h"
#include "transport/picohttp/ServerRequest.h"

namespace Cadu
{
namespace Transport
{
namespace PicoHttp
{

using ConnectionStream = Asio::ConnectionStream;
using ExpectContinueStream = PicoHttpDetail::AsyncExpectContinueStream<ConnectionStream>;

// Reads the next head on the same connection.
using RetStrmCb = std::function<void()>;

namespace PicoHttpDetail
{

// Stacks S1 and S4 run the body to the end of the connection's input, so no
// request can follow on them.
template <typename Stream>
constexpr bool bodyIsFramed = !std::is_same<Stream, ConnectionStream>::value &&
                              !std::is_same<Stream, ExpectContinueStream>::value;

constexpr std::string_view expectationFailedReply = "HTTP/1.1 417 Expectation Failed\r\n"
                                                    "Connection: close\r\n"
                                                    "Content-Length: 0\r\n"
                                                    "\r\n";

} // namespace PicoHttpDetail

template <class Steps> class PicoHttpApiRequestHandler
{
public:
   explicit PicoHttpApiRequestHandler(Http::ProtocolHandlerSpec spec) : spec_(std::move(spec)) {}

   const Http::ProtocolHandlerSpec &Spec() const { return spec_; }

   template <typename Stream>
   void operator()(const std::shared_ptr<ServerDetail::Request> &request,
                   const std::shared_ptr<Stream> &stream, RetStrmCb continuation) const
   {
      using Transaction = HttpServerTransaction<Stream>;
      using Handler = Http::AsyncTransactionProtocolHandler<Transaction, Steps>;
      using Completion =
          Http::RequestCompletionCallback<ServerDetail::Request, Stream, Transaction>;

      auto transaction =
          std::make_shared<Transaction>(stream, std::make_shared<HeaderRequestRange>(request));
      auto handler = std::make_shared<Handler>(transaction, spec_);
      typename Completion::Continuation next;
      if (continuation && PicoHttpDetail::bodyIsFramed<Stream>) {
         next = [continuation = std::move(continuation)](const std::shared_ptr<Stream> &) {
            continuation();
         };
      }
      handler->Handle(Http::RequestReceivedNotice<Transaction>{spec_.logger, transaction},
                      Completion{request, stream, std::move(next), spec_.logger, transaction});
   }

private:
   Http::ProtocolHandlerSpec spec_;
};

template <class Steps> class BodyHttpHandler
{
public:
   BodyHttpHandler(PicoHttpApiRequestHandler<Steps> requestHandler,
                   std::shared_ptr<Log::Logger> logger)
       : requestHandler_(std::move(requestHandler)), logger_(std::move(logger))
   {
   }

   // overRead: bytes read beyond the head, copied before this returns.
   void operator()(const std::shared_ptr<ServerDetail::Request> &request,
                   const std::shared_ptr<ConnectionStream> &stream,
                   boost::asio::const_buffer overRead, RetStrmCb continuation) const
   {
      if (!request->expect) {
         SelectBodyStream(request, stream, overRead, std::move(continuation));
         return;
      }
      if (!request->expectContinue) {
         PicoHttpDetail::LogLine(logger_, Log::Info, [](std::ostream &out) {
            out << "Invalid Http request: Expect header value is not 100-continue";
         });
         Asio::WriteAllThenClose(
             stream, boost::asio::buffer(PicoHttpDetail::expectationFailedReply.data(),
                                         PicoHttpDetail::expectationFailedReply.size()));
         return;
      }
      SelectBodyStream(request, std::make_shared<ExpectContinueStream>(stream), overRead,
                       std::move(continuation));
   }

   template <typename Stream>
   void SelectBodyStream(const std::shared_ptr<ServerDetail::Request> &request,
                         const std::shared_ptr<Stream> &stream, boost::asio::const_buffer overRead,
                         RetStrmCb continuation) const
   {
      if (overRead.size() > 0 && stream->Putback(overRead)) {
         stream->Close();
         return;
      }
      if (request->chunked) {
         requestHandler_(
             request, std::make_shared<PicoHttpDetail::AsyncHttpChunkedBodyStream<Stream>>(stream),
             std::move(continuation));
      } else if (request->hasContentLength) {
         requestHandler_(request,
                         std::make_shared<PicoHttpDetail::AsyncHttpBodyStream<Stream>>(
                             stream, request->contentLength),
                         std::move(continuation));
      } else {
         requestHandler_(request, stream, std::move(continuation));
      }
   }

private:
   PicoHttpApiRequestHandler<Steps> requestHandler_;
   std::shared_ptr<Log::Logger> logger_;
};

template <class Steps> class PicoHttpStreamHandler
{
public:
   PicoHttpStreamHandler(BodyHttpHandler<Steps> bodyHandler, std::shared_ptr<Log::Logger> logger)
       : bodyHandler_(std::move(bodyHandler)), logger_(std::move(logger))
   {
   }

   // Starts reading a head on the connection with a new request record.
   void operator()(const std::shared_ptr<ConnectionStream> &stream) const
   {
      std::make_shared<HeadReader>(stream, *this)->Read();
   }

private:
   class HeadReader : public std::enable_shared_from_this<HeadReader>
   {
   public:
      HeadReader(std::shared_ptr<ConnectionStream> stream, PicoHttpStreamHandler owner)
          : stream_(std::move(stream)), request_(std::make_shared<ServerDetail::Request>()),
            owner_(std::move(owner))
      {
      }

      void Read()
      {
         std::size_t used = std::min(total_, capacity);
         stream_->async_read_some(boost::asio::buffer(request_->buffer + used, capacity - used),
                                  [self = this->shared_from_this()](
                                      const boost::system::error_code &error, std::size_t bytes) {
                                     self->OnHeadRead(error, bytes);
                                  });
      }

   private:
      static constexpr std::size_t capacity = ServerDetail::headBufferSize;

      void OnHeadRead(const boost::system::error_code &error, std::size_t bytes)
      {
         // Bytes that came with an error are still bytes of the head.
         if (error && bytes == 0) {
            OnHead(error, 0, 0);
            return;
         }
         std::size_t scanned = total_;
         total_ += bytes;
         std::size_t length = std::min(total_, capacity);
         int result = ParseRequestHead(request_->buffer, length, *request_, scanned);
         if (result == -1) {
            OnHead(Error::make_error_code(Error::HeadersParseError), 0, 0);
            return;
         }
         if (result == -2) {
            if (capacity - length > 0)
               Read();
            else
               OnHead(Error::make_error_code(Error::HttpHeadersTooLong), 0, 0);
            return;
         }
         NormalizeHeaders(request_->headers, request_->headerCount);
         if (auto refused = request_->ExamineHeaders()) {
            OnHead(refused, 0, 0);
            return;
         }
         if (!request_->ApplyMethodRules()) {
            OnHead(Error::make_error_code(Error::InvalidRequest), 0, 0);
            return;
         }
         OnHead(boost::system::error_code(), total_, static_cast<std::size_t>(result));
      }

      void OnHead(const boost::system::error_code &error, std::size_t total, std::size_t headLength)
      {
         if (error) {
            stream_->Close();
            // End of file is a peer that left or a head that timed out: no news.
            if (error != boost::asio::error::eof) {
               PicoHttpDetail::LogLine(owner_.logger_, Log::Info,
                                       [](std::ostream &out) { out << "Invalid Http request"; });
            }
            return;
         }
         std::size_t length = std::min(total, capacity);
         std::size_t head = std::min(headLength, length);
         boost::asio::const_buffer overRead(request_->buffer + head, length - head);
         // The method lives in the head buffer; ":method" reads lower case from here on.
         Http::ToLowerAscii(const_cast<char *>(request_->method.data()), request_->method.size());
         RetStrmCb continuation;
         if (request_->keepAlive) {
            continuation = [stream = stream_, owner = owner_]() { owner(stream); };
         }
         owner_.bodyHandler_(request_, stream_, overRead, std::move(continuation));
      }

      std::shared_ptr<ConnectionStream> stream_;
      std::shared_ptr<ServerDetail::Request> request_;
      std::size_t total_ = 0;
      PicoHttpStreamHandler owner_;
   };

   BodyHttpHandler<Steps> bodyHandler_;
   std::shared_ptr<Log::Logger> logger_;
};

} // namespace PicoHttp
} // namespace Transport
} // namespace Cadu
