#include "transport/picohttp/ServerRequest.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include "transport/TransportErrors.h"
#include "transport/http/HeaderUtil.h"

namespace Cadu
{
namespace Transport
{
namespace PicoHttp
{
namespace ServerDetail
{

namespace
{

// The widest conversion the platform offers; a content length must fit 64 bits.
static_assert(sizeof(unsigned long) >= sizeof(std::uint64_t));

} // namespace

boost::system::error_code Request::ExamineHeaders()
{
   using Http::HeaderNameIs;
   for (std::size_t i = 0; i < headerCount; ++i) {
      const phr_header &header = headers[i];
      std::string_view name(header.name != nullptr ? header.name : "",
                            header.name != nullptr ? header.name_len : 0);
      std::string_view value(header.value != nullptr ? header.value : "",
                             header.value != nullptr ? header.value_len : 0);
      if (HeaderNameIs(name, "content-length")) {
         std::error_code error;
         unsigned long length = Http::ParseNumber(value, &std::strtoul, error, 0);
         if (error) {
            // Out of range is the tools code 2; anything else is a bad request.
            return error.value() == 2 ? Http::Error::make_error_code(Http::Error::MessageTooLong)
                                      : Error::make_error_code(Error::InvalidRequest);
         }
         contentLength = length;
         hasContentLength = true;
      } else if (HeaderNameIs(name, "transfer-encoding")) {
         if (Http::Contains(value, "chunked") != std::string_view::npos)
            chunked = true;
      } else if (HeaderNameIs(name, "connection")) {
         // The value lives in the head buffer, which is ours to change; the
         // request-spec extraction reads it lower-cased too.
         std::string_view lowered =
             Http::ToLowerAscii(const_cast<char *>(value.data()), value.size());
         if (Http::Contains(lowered, "close") != std::string_view::npos)
            keepAlive = false;
      } else if (HeaderNameIs(name, "expect")) {
         expect = true;
         if (Http::EqualsIgnoreCase(value, "100-continue"))
            expectContinue = true;
      }
   }
   return {};
}

bool Request::ApplyMethodRules()
{
   if (chunked) {
      contentLength = 0;
      hasContentLength = false;
   }
   if (method.empty())
      return false;
   std::string lowered(method);
   for (char &c : lowered) {
      if (c >= 'A' && c <= 'Z')
         c = static_cast<char>(c - 'A' + 'a');
   }
   if (lowered == "delete" && !hasContentLength) {
      hasContentLength = true;
      contentLength = 0;
   }
   if (lowered == "get" || lowered == "head" || lowered == "connect" || lowered == "options" ||
       lowered == "trace") {
      hasContentLength = true;
      contentLength = 0;
   }
   return true;
}

} // namespace ServerDetail
} // namespace PicoHttp
} // namespace Transport
} // namespace Cadu
