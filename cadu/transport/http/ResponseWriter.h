// Turns the results of one call into its HTTP answer: the first result
// writes the head and the first body piece, every further result of a stream
// one more frame, and the last one the terminating chunk. Every answer is
// chunked. One write is in flight per answer at any time: the provider gets
// the callback for the next result only from the completion of the previous
// body write, so it is paced by the network. A failed write ends the
// exchange at once; the connection's fate is the completion's business.
//
// Wrapper is the protocol handler's ResponseWrapper; its handler offers
// `spec` and `transaction`, whose GetStream() is the connection stream.
// Steps provides WriteResponseHead as described beside the protocol handler.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/system/error_code.hpp>

#include "asio/WriteAll.h"
#include "core/ErrorCategories.h"
#include "core/MethodResult.h"
#include "core/SystemError.h"
#include "log/Logger.h"
#include "provider/StandardErrors.h"
#include "transport/http/AsyncTransactionProtocolHandler.h"
#include "transport/http/ChunkedBody.h"

namespace Cadu
{
namespace Transport
{
namespace Http
{
namespace HttpDetail
{

constexpr const char *sendFailedMessage = "cadu.send.failed";

// One record naming the transaction; formatted only when the logger takes it.
template <class Handler>
void LogAnswerStep(const Handler &handler, const char *text,
                   const boost::system::error_code *error = nullptr)
{
   const auto &logger = handler.spec.logger;
   if (!logger) {
      return;
   }
   if (auto record = logger->OpenRecord(Log::Debug)) {
      record->Stream() << text << "[" << static_cast<const void *>(handler.transaction.get())
                       << "]";
      if (error) {
         record->Stream() << ErrorCodeToString(*error);
      }
   }
}

// Tells the provider that no further result will be taken.
inline void EndStream(const Core::AsyncApiNextResultFn &next)
{
   if (next) {
      next(nullptr);
   }
}

template <class Handler>
using ConnectionOf =
    typename decltype(std::declval<Handler &>().transaction->GetStream())::element_type;

template <class Handler> using BodyStreamOf = OutChunkedBodyStrm<ConnectionOf<Handler>>;

// The completion of one body write: ends the answer after its last result,
// or hands the provider the callback for the next one.
template <class Handler> struct ResponseSentCb {
   using Body = BodyStreamOf<Handler>;

   void operator()(const boost::system::error_code &error) const
   {
      if (error) {
         EndStream(next);
         LogAnswerStep(*handler, "Failed to sent response body ");
         done(MakeSystemError(error, sendFailedMessage));
         return;
      }
      LogAnswerStep(*handler, "ResponseSentCb");
      if (last) {
         EndStream(next);
         // The terminating chunk bypasses the chunking stream: through it,
         // an empty write would be no chunk at all.
         WriteLastChunk(handler->transaction->GetStream(), [handler = handler, done = done](
                                                               const boost::system::error_code &ec,
                                                               std::size_t written) {
            done(MakeSystemError(WriteOutcome(ec, written, lastChunk.size()), sendFailedMessage));
         });
         return;
      }
      if (next) {
         using Wrapper = typename Handler::template ResponseWrapper<Body>;
         auto callback = std::make_shared<Core::AsyncApiResultCb>(
             Core::AsyncApiResultFn(Wrapper{requestId, handler, done, requestSpec, body}));
         next(std::move(callback));
      }
   }

   std::shared_ptr<Body> body;
   Provider::AsyncProtocolHandler::CompletionCb done;
   std::shared_ptr<Handler> handler;
   Core::AsyncApiNextResultFn next;
   bool last;
   std::shared_ptr<RequestSpecExtractor> requestSpec;
   std::string requestId;
};

// A plain answer goes out in chunks of at most one write step each; every
// result of a stream is exactly one frame.
template <class Handler>
void WriteAnswerBody(const std::shared_ptr<BodyStreamOf<Handler>> &body,
                     std::shared_ptr<boost::asio::streambuf> buffer, ResponseSentCb<Handler> sent)
{
   bool framed = sent.requestSpec->stream;
   WriteResponseMessage(body, framed, std::move(buffer), std::move(sent));
}

// The completion of the head write; the body stream exists once the head is out.
template <class Handler> struct HeadSentCb {
   void operator()(const boost::system::error_code &error,
                   const std::shared_ptr<BodyStreamOf<Handler>> &body) const
   {
      if (error) {
         EndStream(next);
         LogAnswerStep(*handler, "Failed to sent response head", &error);
         done(MakeSystemError(error, sendFailedMessage));
         return;
      }
      LogAnswerStep(*handler, "Response head sent: ");
      WriteAnswerBody<Handler>(
          body, buffer,
          ResponseSentCb<Handler>{body, done, handler, next, last, requestSpec, requestId});
   }

   std::shared_ptr<Handler> handler;
   std::shared_ptr<HeaderRange> headers; // the head's pieces point into it
   std::shared_ptr<boost::asio::streambuf> buffer;
   Provider::AsyncProtocolHandler::CompletionCb done;
   std::shared_ptr<RequestSpecExtractor> requestSpec;
   Core::AsyncApiNextResultFn next;
   bool last;
   std::string requestId;
   std::shared_ptr<const Core::MethodResult> result;
};

// Writes the head of a chunked answer in one gather write, then hands the
// outcome and the new body stream to sent.
template <class Steps, class Handler>
void WriteChunkedResponseHead(const std::shared_ptr<Handler> &handler,
                              const std::shared_ptr<HeaderRange> &headers, HeadSentCb<Handler> sent)
{
   using Body = BodyStreamOf<Handler>;
   auto pieces = std::make_shared<std::vector<boost::asio::const_buffer>>();
   pieces->reserve(16);
   Steps::WriteResponseHead(*handler->transaction, headers, pieces, 0, true);
   auto stream = handler->transaction->GetStream();
   std::size_t size = boost::asio::buffer_size(*pieces);
   Asio::WriteAll(stream, *pieces,
                  [pieces, stream, size, sent = std::move(sent)](
                      const boost::system::error_code &ec, std::size_t written) {
                     boost::system::error_code outcome = WriteOutcome(ec, written, size);
                     sent(outcome, outcome ? nullptr : std::make_shared<Body>(stream));
                  });
}

} // namespace HttpDetail

// Answers one result of a call; Wrapper is the ResponseWrapper that received it.
template <class Steps, class Wrapper>
void SendResult(const Wrapper &wrapper, const std::shared_ptr<const Core::MethodResult> &result,
                Core::AsyncApiNextResultFn &&next)
{
   using Handler = typename std::decay_t<decltype(*wrapper.handler)>;
   const RequestSpecExtractor &requestSpec = *wrapper.requestSpec;
   // Only a stream can go on after this result.
   bool last = !next || !requestSpec.stream || result->completion;

   auto buffer = std::make_shared<boost::asio::streambuf>();
   if (!SerializeAnswer(requestSpec, wrapper.requestId, result, *buffer)) {
      // Nothing of this result can be written; a head and frames already on
      // the wire stay without their terminating chunk.
      HttpDetail::EndStream(next);
      wrapper.completion(Data::ErrorValue::CreateWithMessages(Provider::InternalServerError, {}));
      return;
   }

   if constexpr (std::is_same_v<typename std::decay_t<decltype(wrapper.outStream)>::element_type,
                                EmptyOutStrm>) {
      // The head is computed for the delivered result, even when the body
      // says internal_server_error in its place.
      auto headers = MakeAnswerHeaders(wrapper.handler->spec, requestSpec, result->error);
      HttpDetail::WriteChunkedResponseHead<Steps>(
          wrapper.handler, headers,
          HttpDetail::HeadSentCb<Handler>{wrapper.handler, headers, std::move(buffer),
                                          wrapper.completion, wrapper.requestSpec, std::move(next),
                                          last, wrapper.requestId, result});
   } else {
      HttpDetail::WriteAnswerBody<Handler>(
          wrapper.outStream, std::move(buffer),
          HttpDetail::ResponseSentCb<Handler>{wrapper.outStream, wrapper.completion,
                                              wrapper.handler, std::move(next), last,
                                              wrapper.requestSpec, wrapper.requestId});
   }
}

} // namespace Http
} // namespace Transport
} // namespace Cadu
