// The provider's network front door: one TCP port listened on over IPv4 and
// IPv6, one accept loop per family, and every accepted connection served as a
// sequence of HTTP requests carrying JSON-RPC calls. Connections hold what
// they use by shared ownership and never point back into the server, so the
// server keeps no table of them; Stop ends only the accepting.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "asio/StreamServer.h"
#include "l10n/Localizer.h"
#include "log/Logger.h"
#include "provider/AsyncApiProvider.h"
#include "transport/http/ProtocolHandlerSpec.h"
#include "transport/picohttp/RequestSteps.h"
#include "transport/picohttp/ResponseSteps.h"
#include "transport/picohttp/StreamHandler.h"

namespace Cadu
{
namespace Transport
{
namespace PicoHttp
{

// The protocol handler's steps of this server: requests read by the head
// parser and its body streams, answers written chunked.
struct ApiServerSteps : RequestSteps, ResponseSteps {
};

struct ApiServerSpec {
   Asio::IOTimeouts ioTimeouts{std::chrono::seconds(1200), std::chrono::seconds(1800)};
   std::uint64_t httpBodySizeLimitInBytes = 2500000;
   Http::ProtocolHandlerSpec protocolHandlerSpec;
};

// The addresses listened on; the application keeps every address of each
// family, tests narrow them to loopback.
struct ListenAddresses {
   boost::asio::ip::address_v4 ipv4 = boost::asio::ip::address_v4::any();
   boost::asio::ip::address_v6 ipv6 = boost::asio::ip::address_v6::any();
};

// "12 seconds", "20 minutes", "1 minutes and 5 seconds", ... (integer division).
std::string FormatDuration(std::chrono::nanoseconds duration);

// The "ServerConfig{...}" line the server logs when it is made.
std::string DescribeConfig(std::uint16_t port, const std::shared_ptr<L10n::Localizer> &localizer,
                           const ApiServerSpec &spec);

class AsioTcpApiServer
{
public:
   using StreamHandler = PicoHttpStreamHandler<ApiServerSteps>;
   using Acceptor = Asio::Acceptor<boost::asio::ip::tcp::acceptor, ConnectionStream>;
   using StreamServer = Asio::StreamServer<Acceptor, StreamHandler>;

   // Connections are served on `context`; the provider's posted work runs on
   // `enqueueContext` (the application passes the same context twice). An
   // empty localizer leaves the protocol handler spec's own in place.
   AsioTcpApiServer(boost::asio::io_context &context, std::uint16_t port,
                    std::shared_ptr<Core::AsyncApiProvider> provider,
                    boost::asio::io_context &enqueueContext, std::shared_ptr<Log::Logger> logger,
                    std::shared_ptr<L10n::Localizer> localizer, const ApiServerSpec &spec);
   ~AsioTcpApiServer();

   AsioTcpApiServer(const AsioTcpApiServer &) = delete;
   AsioTcpApiServer &operator=(const AsioTcpApiServer &) = delete;

   // Before the event loop runs. Success when at least one family listens;
   // the PicoHttp transport error ServerFailedToListen when neither does.
   boost::system::error_code Listen(const ListenAddresses &addresses = ListenAddresses());

   // Ends both accept loops; call it on the server thread, and destroy the
   // server only once the loop has run their aborted accepts. Open
   // connections go on until they end on their own.
   void Stop();

   // Nagle's algorithm off, so that small answers leave at once; a failure
   // only costs latency.
   static void StreamTuner(ConnectionStream &stream);

   const boost::asio::ip::tcp::endpoint &Ipv4Endpoint() const { return ipv4Endpoint_; }
   const boost::asio::ip::tcp::endpoint &Ipv6Endpoint() const { return ipv6Endpoint_; }
   const boost::system::error_code &Ipv4ListenError() const { return ipv4ListenError_; }
   const boost::system::error_code &Ipv6ListenError() const { return ipv6ListenError_; }

private:
   boost::system::error_code ListenOn(boost::asio::ip::tcp::acceptor &acceptor,
                                      boost::asio::ip::tcp::endpoint &endpoint,
                                      StreamServer &server, bool v6Only);
   template <typename Write> void LogLine(Write write) const;

   std::uint16_t port_;
   boost::asio::ip::tcp::endpoint ipv4Endpoint_;
   boost::asio::ip::tcp::endpoint ipv6Endpoint_;
   std::shared_ptr<Log::Logger> logger_;
   boost::asio::ip::tcp::acceptor ipv4Acceptor_;
   boost::asio::ip::tcp::acceptor ipv6Acceptor_;
   std::unique_ptr<StreamServer> ipv4Server_;
   std::unique_ptr<StreamServer> ipv6Server_;
   boost::system::error_code ipv4ListenError_;
   boost::system::error_code ipv6ListenError_;
};

} // namespace PicoHttp
} // namespace Transport
} // namespace Cadu
