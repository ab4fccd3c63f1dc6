// One protocol handler per HTTP request: it carries the parsed request to the
// provider and the provider's result to the response writing.
//
// The handler is written once for every stream stack. What it needs of its
// neighbours comes through two template parameters:
//  - Transaction: `GetStream()` (shared pointer to the connection stream) and
//    `GetHeaders()` (shared pointer to the request's HeaderRange).
//  - Steps: the request and response sides of the transport, as statics:
//      OnRequestHead(handler, received, completion): negotiates the media
//        types and reads the body (or sends the bad-request reply); once the
//        body is in `bodyBuffer` it calls handler->DeserializeBody.
//      SendDeserializerError(handler, requestSpec, error, completion): the
//        reply to a body the deserializer refused.
//      SendResult(wrapper, result, next): writes one result of a call.
//      WriteResponseHead(transaction, headers, pieces, contentLength, chunked):
//        appends the pieces of a response head (used by the error replies).
// Everything is shared: the handler lives until the last closure, visitor or
// result callback that holds it lets go.
#pragma once

#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/streambuf.hpp>

#include "core/AsyncActivation.h"
#include "core/ContextExtractor.h"
#include "core/ErrorCategories.h"
#include "core/MethodResult.h"
#include "core/RequestId.h"
#include "l10n/Localizer.h"
#include "provider/AsyncProtocolHandler.h"
#include "provider/StandardErrors.h"
#include "transport/http/ProtocolHandlerSpec.h"
#include "transport/http/RequestSpecExtractor.h"
#include "util/ORange.h"

namespace Cadu
{
namespace Transport
{
namespace Http
{

// The output stream of a first result: none yet, the answer has no head.
struct EmptyOutStrm {
};

// The text of one result as the request's serializer writes it. A result that
// claims to be complete without carrying an error ends a stream; for a
// request that asked for no stream it means the implementation answered
// nothing, so the caller gets internal_server_error instead.
bool SerializeAnswer(const RequestSpecExtractor &requestSpec, const std::string &requestId,
                     const std::shared_ptr<const Core::MethodResult> &result, std::streambuf &out);

// The head of an answer: the settings' header builder over the error (if
// any) and what the request negotiated.
std::shared_ptr<HeaderRange>
MakeAnswerHeaders(const ProtocolHandlerSpec &spec, const RequestSpecExtractor &requestSpec,
                  const std::shared_ptr<const Data::ErrorValue> &error);

template <class Transaction, class Steps>
class AsyncTransactionProtocolHandler
    : public Provider::AsyncProtocolHandler,
      public std::enable_shared_from_this<AsyncTransactionProtocolHandler<Transaction, Steps>>
{
public:
   using Self = AsyncTransactionProtocolHandler;
   using CompletionCb = Provider::AsyncProtocolHandler::CompletionCb;
   using RequestReceivedCb = Provider::AsyncProtocolHandler::RequestReceivedCb;

   // The result callback of one call. Progress reports (no result) are not
   // answered on HTTP.
   template <class OutStream> struct ResponseWrapper {
      void operator()(const std::shared_ptr<const Core::MethodResult> &result, const Progress &,
                      Core::AsyncApiNextResultFn &&next) const
      {
         if (!result) {
            return;
         }
         Steps::SendResult(*this, result, std::move(next));
      }

      std::string requestId;
      std::shared_ptr<Self> handler;
      CompletionCb completion;
      std::shared_ptr<RequestSpecExtractor> requestSpec;
      std::shared_ptr<OutStream> outStream;
   };

   class AsyncRequestVisitor : public Core::ApiRequestVisitor
   {
   public:
      AsyncRequestVisitor(std::shared_ptr<Self> handler, CompletionCb completion,
                          std::shared_ptr<HeaderRange> headers,
                          std::shared_ptr<RequestSpecExtractor> requestSpec)
          : handler(std::move(handler)), completion(std::move(completion)),
            headers(std::move(headers)), requestSpec(std::move(requestSpec))
      {
      }

      std::error_code Visit(const std::string &requestId,
                            const std::shared_ptr<Core::MethodIdentifier> &method,
                            const Data::DataValuePtr &input,
                            const std::shared_ptr<Core::ExecutionContext> &context) override
      {
         const ProtocolHandlerSpec &spec = handler->spec;
         std::shared_ptr<Core::ExecutionContext> callContext =
             context ? context : std::make_shared<Core::ExecutionContext>();
         if (headers) {
            headers->Reset();
         }
         if (!Core::ExtractExecutionContext(headers, method, callContext, spec.extractors)) {
            return Provider::MakeErrorCode(1);
         }
         auto activation = std::make_shared<Core::AsyncActivation>(callContext);
         Core::SetRequestId(activation->properties, requestId);
         std::error_code localeError; // unusable locale headers leave the defaults
         activation->localeSpec = L10n::CreateLocaleSpec(*callContext, localeError);
         activation->localizer = spec.localizer;

         ResponseWrapper<EmptyOutStrm> wrapper{requestId, handler, completion, requestSpec,
                                               nullptr};
         if (!spec.provider) {
            // A server assembled without a provider answers every call
            // rather than dereferencing nothing.
            wrapper(Core::MethodResult::MakeError(
                        Data::ErrorValue::CreateWithMessages(Provider::InternalServerError, {})),
                    FinalProgress, nullptr);
            return {};
         }
         spec.provider->Invoke(method, input, activation, std::move(wrapper));
         return {};
      }

   private:
      std::shared_ptr<Self> handler;
      CompletionCb completion;
      std::shared_ptr<HeaderRange> headers;
      std::shared_ptr<RequestSpecExtractor> requestSpec;
   };

   AsyncTransactionProtocolHandler(std::shared_ptr<Transaction> transaction,
                                   ProtocolHandlerSpec spec)
       : transaction(std::move(transaction)),
         bodyBuffer(std::make_shared<boost::asio::streambuf>()), spec(std::move(spec))
   {
   }

   // Never runs the request inline: the head handler may be called from
   // inside the previous request's completion on the same connection.
   void Handle(RequestReceivedCb received, CompletionCb completion) override
   {
      boost::asio::post(transaction->GetStream()->get_executor(),
                        [self = this->shared_from_this(), received = std::move(received),
                         completion = std::move(completion)]() mutable {
                           self->OnRequestHead(std::move(received), std::move(completion));
                        });
   }

   void OnRequestHead(RequestReceivedCb received, CompletionCb completion)
   {
      Steps::OnRequestHead(this->shared_from_this(), std::move(received), std::move(completion));
   }

   // With the whole body in bodyBuffer: announces the request, decodes it and
   // hands the call to the visitor; a refused body gets the deserializer's
   // error reply.
   void DeserializeBody(const RequestReceivedCb &received, CompletionCb completion,
                        const std::shared_ptr<RequestSpecExtractor> &requestSpec)
   {
      if (received) {
         received();
      }
      std::shared_ptr<const Data::ErrorValue> error;
      bool accepted;
      {
         AsyncRequestVisitor visitor(this->shared_from_this(), completion,
                                     transaction->GetHeaders(), requestSpec);
         accepted = requestSpec->deserializer->Deserialize(*bodyBuffer, visitor, error);
      }
      if (!accepted) {
         Steps::SendDeserializerError(this->shared_from_this(), requestSpec, error,
                                      std::move(completion));
      }
   }

   ProtocolHandlerSpec::ParamsToHead GetParamsToHead(const RequestSpecExtractor &requestSpec) const
   {
      return ProtocolHandlerSpec::ParamsToHead{requestSpec.responseType, requestSpec.keepAlive};
   }

   std::shared_ptr<Transaction> transaction;
   std::shared_ptr<boost::asio::streambuf> bodyBuffer; // the request body, unbounded here
   ProtocolHandlerSpec spec;                           // this request's own copy
};

} // namespace Http
} // namespace Transport
} // namespace Cadu
