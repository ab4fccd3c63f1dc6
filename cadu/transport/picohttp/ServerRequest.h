// The state of one request head on a connection: the bytes read so far and
// what the parser found in them. The head reader makes a new one for every
// head; the request object and its header ranges share it, because every
// view they hand out points into its buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <boost/system/error_code.hpp>

#include "transport/picohttp/PicoHttpParser.h"

namespace Cadu
{
namespace Transport
{
namespace PicoHttp
{
namespace ServerDetail
{

constexpr std::size_t maxHeaderCount = 64;
constexpr std::size_t headBufferSize = 4096;

struct Request {
   std::string_view method;
   std::string_view path;
   int minorVersion = 0;
   phr_header headers[maxHeaderCount] = {};
   std::size_t headerCount = maxHeaderCount;
   char buffer[headBufferSize];

   std::uint64_t contentLength = 0;
   bool chunked = false;
   bool hasContentLength = false;
   bool keepAlive = true;
   bool expect = false;
   bool expectContinue = false;

   // Reads the framing fields of a normalized head into the flags above; a
   // bad content length is the only refusal.
   boost::system::error_code ExamineHeaders();

   // Settles the body framing by method. False when there is no method.
   bool ApplyMethodRules();
};

} // namespace ServerDetail
} // namespace PicoHttp
} // namespace Transport
} // namespace Cadu
