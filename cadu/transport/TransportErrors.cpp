// Texts of the transport's error categories. Each category is a
// function-local static, built once and thread-safely on first use.
#include "transport/TransportErrors.h"

namespace Cadu
{
namespace Transport
{
namespace Http
{
namespace Error
{

const char *transport_category::name() const noexcept
{
   return "Cadu Transport Http";
}

std::string transport_category::message(int value) const
{
   switch (value) {
   case FrameParseError:
      return "frame parse error";
   case MessageTooLong:
      return "message too long";
   case EndOfBody:
      return "end of body";
   default:
      return "transport error";
   }
}

const boost::system::error_category &GetTransportCategory()
{
   static const transport_category category;
   return category;
}

boost::system::error_code make_error_code(int code)
{
   return boost::system::error_code(code, GetTransportCategory());
}

} // namespace Error
} // namespace Http

namespace PicoHttp
{
namespace Error
{

const char *transport_category::name() const noexcept
{
   return "Cadu Transport PicoHttp";
}

std::string transport_category::message(int value) const
{
   // Read as unsigned, so negative values fall through to the catch-all.
   switch (static_cast<unsigned>(value)) {
   case HeadersParseError:
      return "headers parse error";
   case ChunkParseError:
      return "chunk parse error";
   case HttpProtocolError:
      return "http protocol error";
   case ServerFailedToListen:
      return "server failed to listen";
   case InvalidRequest:
      return "invalid request";
   case IncompleteBody:
      return "incomplete body";
   case HttpHeadersTooLong:
      return "http headers too long";
   default:
      return "transport error";
   }
}

const boost::system::error_category &GetTransportCategory()
{
   static const transport_category category;
   return category;
}

boost::system::error_code make_error_code(int code)
{
   return boost::system::error_code(code, GetTransportCategory());
}

} // namespace Error
} // namespace PicoHttp
} // namespace Transport
} // namespace Cadu
