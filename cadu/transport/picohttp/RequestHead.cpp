/*
 * Connects picohttpparser to the per-request state. ParseRequestHead parses a head into the
 * request's fields. NormalizeHeaders then rewrites the parsed lines in place. DecodeChunked turns
 * a chunked body into payload in the caller's buffer.
 */
#include "transport/picohttp/RequestHead.h"

#include <algorithm>
#include <string_view>

namespace Cadu
{
namespace Transport
{
namespace PicoHttp
{

int ParseRequestHead(const char *buffer, std::size_t length, ServerDetail::Request &request,
                     std::size_t previousLength)
{
   const char *method = nullptr;
   std::size_t methodLength = 0;
   const char *path = nullptr;
   std::size_t pathLength = 0;
   // The parser reads headerCount as the array's capacity and writes back the number of lines
   // found, so it must be reset before every call.
   request.headerCount = ServerDetail::maxHeaderCount;
   int result = phr_parse_request(buffer, length, &method, &methodLength, &path, &pathLength,
                                  &request.minorVersion, request.headers, &request.headerCount,
                                  previousLength);
   // When the parser leaves method or path null, they become empty views.
   request.method = method != nullptr ? std::string_view(method, methodLength) : std::string_view();
   request.path = path != nullptr ? std::string_view(path, pathLength) : std::string_view();
   return result;
}

namespace
{

std::string_view NameOf(const phr_header &header)
{
   return header.name != nullptr ? std::string_view(header.name, header.name_len)
                                 : std::string_view();
}

} // namespace

void NormalizeHeaders(phr_header *headers, std::size_t count)
{
   for (std::size_t i = 0; i < count; ++i) {
      phr_header &header = headers[i];
      // A line without a name takes the previous line's name. A nameless first line keeps its null
      // name and sorts as empty, ahead of every other line.
      if (header.name_len == 0) {
         if (i > 0) {
            header.name = headers[i - 1].name;
            header.name_len = headers[i - 1].name_len;
         }
         continue;
      }
      // The names live in the connection's read buffer, which is ours to change.
      char *name = const_cast<char *>(header.name);
      for (std::size_t j = 0; j < header.name_len; ++j) {
         if (name[j] >= 'A' && name[j] <= 'Z')
            name[j] = static_cast<char>(name[j] - 'A' + 'a');
      }
   }
   // Continuation lines are named before the sort, so they stay with their name. For example,
   // "Host", "Accept", "accept" become "accept", "accept", "host", with the two accept lines in
   // the order they were sent.
   std::stable_sort(headers, headers + count, [](const phr_header &left, const phr_header &right) {
      return NameOf(left) < NameOf(right);
   });
}

ChunkedDecodeResult DecodeChunked(phr_chunked_decoder &decoder, char *buffer, std::size_t size)
{
   // The parser treats decoded as in and out: it reads the byte count and writes back the payload
   // length.
   std::size_t decoded = size;
   ssize_t result = phr_decode_chunked(&decoder, buffer, &decoded);
   return {static_cast<int>(result), decoded};
}

} // namespace PicoHttp
} // namespace Transport
} // namespace Cadu
