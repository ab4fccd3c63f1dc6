// The glue between picohttpparser and the per-request state: head parsing,
// header normalization and in-place decoding of chunked bodies.
#pragma once

#include <cstddef>

#include "transport/picohttp/PicoHttpParser.h"
#include "transport/picohttp/ServerRequest.h"

namespace Cadu
{
namespace Transport
{
namespace PicoHttp
{

// Parses the first length bytes of buffer into request's method, path,
// version and headers. previousLength is what an earlier call on the same
// head examined (0 at first). Returns the head length when complete, -1 when
// malformed or with more than 64 header lines, -2 when more bytes are needed.
int ParseRequestHead(const char *buffer, std::size_t length, ServerDetail::Request &request,
                     std::size_t previousLength);

// Lower-cases the names in place (A-Z only), gives continuation lines the
// name of the line before them and sorts the lines stably by name, so lines
// of one name keep the order in which they were sent.
void NormalizeHeaders(phr_header *headers, std::size_t count);

struct ChunkedDecodeResult {
   // -1 malformed, -2 more data needed, otherwise the number of bytes that
   // follow the end of the chunked data (starting right after the payload).
   int result;
   // The length of the decoded payload, now at the front of the buffer.
   std::size_t size;
};

ChunkedDecodeResult DecodeChunked(phr_chunked_decoder &decoder, char *buffer, std::size_t size);

} // namespace PicoHttp
} // namespace Transport
} // namespace Cadu
