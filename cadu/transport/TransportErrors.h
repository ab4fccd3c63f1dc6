// The transport's own failures as boost.system codes: one category for the
// HTTP layer, one for the parser-based server. Their texts reach the logs and
// the error replies; each category is one object, so codes compare by it.
#pragma once

#include <string>

#include <boost/system/error_code.hpp>

namespace Cadu
{
namespace Transport
{
namespace Http
{
namespace Error
{

enum Code { FrameParseError = 1, MessageTooLong = 2, EndOfBody = 3 };

class transport_category : public boost::system::error_category
{
public:
   const char *name() const noexcept override;
   std::string message(int value) const override;
};

const boost::system::error_category &GetTransportCategory();
boost::system::error_code make_error_code(int code);

} // namespace Error
} // namespace Http

namespace PicoHttp
{
namespace Error
{

enum Code {
   HeadersParseError = 1,
   ChunkParseError = 2,
   HttpProtocolError = 3,
   ServerFailedToListen = 4,
   InvalidRequest = 5,
   IncompleteBody = 6,
   HttpHeadersTooLong = 7
};

class transport_category : public boost::system::error_category
{
public:
   const char *name() const noexcept override;
   std::string message(int value) const override;
};

const boost::system::error_category &GetTransportCategory();
boost::system::error_code make_error_code(int code);

} // namespace Error
} // namespace PicoHttp
} // namespace Transport
} // namespace Cadu
