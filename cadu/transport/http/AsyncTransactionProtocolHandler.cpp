// The parts of answering a call that do not depend on the stream stack.
#include "transport/http/AsyncTransactionProtocolHandler.h"

namespace Cadu
{
namespace Transport
{
namespace Http
{

bool SerializeAnswer(const RequestSpecExtractor &requestSpec, const std::string &requestId,
                     const std::shared_ptr<const Core::MethodResult> &result, std::streambuf &out)
{
   // A copy of the pointer, so the substitution below leaves the caller's result as it is.
   std::shared_ptr<const Core::MethodResult> answer = result;
   // A streamed request keeps its complete result, so the serializer can write the end of the
   // stream.
   if (result->completion && !result->error && !requestSpec.stream) {
      answer = Core::MethodResult::MakeError(
          Data::ErrorValue::CreateWithMessages(Provider::InternalServerError, {}));
   }
   ORange range(out);
   // The serializer writes through the range into out, and its success is returned as it is.
   return requestSpec.serializer->SerializeResult(&requestId, answer, range, requestSpec.stream);
}

std::shared_ptr<HeaderRange> MakeAnswerHeaders(const ProtocolHandlerSpec &spec,
                                               const RequestSpecExtractor &requestSpec,
                                               const std::shared_ptr<const Data::ErrorValue> &error)
{
   // The same pair that GetParamsToHead builds: the negotiated response type and keep-alive.
   return spec.errToHeaders(
       error, ProtocolHandlerSpec::ParamsToHead{requestSpec.responseType, requestSpec.keepAlive});
}

} // namespace Http
} // namespace Transport
} // namespace Cadu
