/*
 * Runs one API server on one TCP port over two acceptors, IPv4 and IPv6, each driving its own
 * stream server. The constructor builds both servers around one handler chain made from the
 * provider and the spec, then logs the configuration; the acceptors stay closed until Listen.
 * Listen opens, binds and starts each family on its own and fails only when neither family
 * listens. LogLine sends every line at Info level, and only when a logger is set.
 */
#include "transport/picohttp/AsioTcpApiServer.h"

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/system/system_error.hpp>

#include "transport/TransportErrors.h"

namespace Cadu
{
namespace Transport
{
namespace PicoHttp
{

using boost::asio::ip::tcp;

// Truncates to one unit: below 1000 counts in nanoseconds (including any negative count), up to
// 999999 in microseconds, up to 999999999 in milliseconds. From one second on it uses whole
// minutes and seconds. For example 90000000000 ns gives "1 minutes and 30 seconds", 120 s gives "2
// minutes", and 1500000 ns gives "1 milliseconds".
std::string FormatDuration(std::chrono::nanoseconds duration)
{
   const long long n = duration.count();
   if (n < 1000) {
      return std::to_string(n) + " nanoseconds";
   }
   if (n <= 999999) {
      return std::to_string(n / 1000) + " microseconds";
   }
   if (n <= 999999999) {
      return std::to_string(n / 1000000) + " milliseconds";
   }
   const long long minutes = n / 60000000000LL;
   // The seconds are the remainder after whole minutes, so 61.9 s reads as 1 minute and 1 second.
   const long long seconds = (n / 1000000000LL) % 60;
   if (minutes == 0) {
      return std::to_string(seconds) + " seconds";
   }
   std::string text = std::to_string(minutes) + " minutes";
   if (seconds != 0) {
      text += " and " + std::to_string(seconds) + " seconds";
   }
   return text;
}

// Builds the one-line summary the constructor logs; a missing localizer is noted, never described.
std::string DescribeConfig(std::uint16_t port, const std::shared_ptr<L10n::Localizer> &localizer,
                           const ApiServerSpec &spec)
{
   std::string text = "ServerConfig{port:" + std::to_string(port);
   if (!localizer) {
      text += ";Localizer not set";
   }
   text += ";readTimeout:" + FormatDuration(spec.ioTimeouts.readTimeout);
   text += ";writeTimeout:" + FormatDuration(spec.ioTimeouts.writeTimeout);
   text += ";httpBodySizeLimitInBytes:" + std::to_string(spec.httpBodySizeLimitInBytes);
   text += ";" + Http::DescribeExtractors(spec.protocolHandlerSpec);
   return text + "}";
}

namespace
{

// Copies the spec's handler settings and overrides the provider, enqueuer, logger and body limit.
// The localizer is replaced only when one is given, so otherwise the spec's own localizer stays.
// The chain nests the request handler in a body handler inside the stream handler, all sharing one
// logger.
AsioTcpApiServer::StreamHandler
MakeStreamHandler(std::shared_ptr<Core::AsyncApiProvider> provider,
                  boost::asio::io_context &enqueueContext,
                  const std::shared_ptr<Log::Logger> &logger,
                  std::shared_ptr<L10n::Localizer> localizer, const ApiServerSpec &spec)
{
   Http::ProtocolHandlerSpec handlerSpec = spec.protocolHandlerSpec;
   handlerSpec.provider = std::move(provider);
   handlerSpec.enqueuer = Asio::Enqueuer(enqueueContext);
   handlerSpec.logger = logger;
   handlerSpec.httpBodySizeLimitInBytes = spec.httpBodySizeLimitInBytes;
   if (localizer) {
      handlerSpec.localizer = std::move(localizer);
   }
   return AsioTcpApiServer::StreamHandler(
       BodyHttpHandler<ApiServerSteps>(
           PicoHttpApiRequestHandler<ApiServerSteps>(std::move(handlerSpec)), logger),
       logger);
}

} // namespace

// The write callback runs only when a logger exists and OpenRecord gives a record, so its
// formatting is skipped otherwise.
template <typename Write> void AsioTcpApiServer::LogLine(Write write) const
{
   if (!logger_) {
      return;
   }
   if (auto record = logger_->OpenRecord(Log::Info)) {
      write(record->Stream());
   }
}

// One handler is copied into both servers. Both acceptors share the context and stay closed until
// Listen.
AsioTcpApiServer::AsioTcpApiServer(boost::asio::io_context &context, std::uint16_t port,
                                   std::shared_ptr<Core::AsyncApiProvider> provider,
                                   boost::asio::io_context &enqueueContext,
                                   std::shared_ptr<Log::Logger> logger,
                                   std::shared_ptr<L10n::Localizer> localizer,
                                   const ApiServerSpec &spec)
    : port_(port), logger_(std::move(logger)), ipv4Acceptor_(context), ipv6Acceptor_(context)
{
   StreamHandler handler =
       MakeStreamHandler(std::move(provider), enqueueContext, logger_, localizer, spec);
   Asio::StreamServerSpec serverSpec{logger_};
   ipv4Server_ = std::make_unique<StreamServer>(
       context, Acceptor(ipv4Acceptor_, &AsioTcpApiServer::StreamTuner, spec.ioTimeouts), handler,
       Asio::AcceptAllCond(), serverSpec);
   ipv6Server_ = std::make_unique<StreamServer>(
       context, Acceptor(ipv6Acceptor_, &AsioTcpApiServer::StreamTuner, spec.ioTimeouts), handler,
       Asio::AcceptAllCond(), serverSpec);
   // localizer is still the caller's pointer here, because MakeStreamHandler took its own copy.
   LogLine([&](std::ostream &out) { out << DescribeConfig(port_, localizer, spec); });
}

// The IPv6 server is released before the IPv4 one, and both are released in the body, before any
// member is destroyed.
AsioTcpApiServer::~AsioTcpApiServer()
{
   ipv6Server_.reset();
   ipv4Server_.reset();
}

// Turns off send coalescing on each accepted connection; if the option fails, the error is ignored
// and the connection is kept.
void AsioTcpApiServer::StreamTuner(ConnectionStream &stream)
{
   boost::system::error_code ignored;
   stream.lowest_layer().set_option(tcp::no_delay(true), ignored);
}

// Each family is tried on its own, and its error is stored and logged. Listen returns
// ServerFailedToListen only when both fail, so one working family is enough.
boost::system::error_code AsioTcpApiServer::Listen(const ListenAddresses &addresses)
{
   ipv4Endpoint_ = tcp::endpoint(addresses.ipv4, port_);
   ipv6Endpoint_ = tcp::endpoint(addresses.ipv6, port_);
   const auto failureLine = [this](const char *family, const tcp::endpoint &endpoint,
                                   const boost::system::error_code &error) {
      LogLine([&](std::ostream &out) {
         out << family << " Failed to listen on: " << endpoint << " ec: " << error.category().name()
             << ":" << error.value();
      });
   };
   ipv4ListenError_ = ListenOn(ipv4Acceptor_, ipv4Endpoint_, *ipv4Server_, false);
   if (ipv4ListenError_) {
      failureLine("IPv4", ipv4Endpoint_, ipv4ListenError_);
   }
   ipv6ListenError_ = ListenOn(ipv6Acceptor_, ipv6Endpoint_, *ipv6Server_, true);
   if (ipv6ListenError_) {
      failureLine("IPv6", ipv6Endpoint_, ipv6ListenError_);
   }
   if (ipv4ListenError_ && ipv6ListenError_) {
      return Error::make_error_code(Error::ServerFailedToListen);
   }
   return {};
}

// Opens, sets reuse_address, sets v6_only for IPv6, binds, listens with a backlog of 128, and
// reads back the bound endpoint. The server starts only after all of these succeed. A failed open
// returns at once; a failed v6_only closes the socket and throws system_error instead of
// returning.
boost::system::error_code AsioTcpApiServer::ListenOn(tcp::acceptor &acceptor,
                                                     tcp::endpoint &endpoint, StreamServer &server,
                                                     bool v6Only)
{
   boost::system::error_code error;
   // A failed step leaves the socket closed, so Start and Stop see a family
   // that does not listen.
   const auto fail = [&acceptor](const boost::system::error_code &failure) {
      boost::system::error_code ignored;
      acceptor.close(ignored);
      return failure;
   };
   acceptor.open(endpoint.protocol(), error);
   if (error) {
      return error;
   }
   acceptor.set_option(tcp::acceptor::reuse_address(true), error);
   if (error) {
      return fail(error);
   }
   if (v6Only) {
      // Lets the IPv4 socket hold the same port.
      acceptor.set_option(boost::asio::ip::v6_only(true), error);
      if (error) {
         boost::system::error_code ignored;
         acceptor.close(ignored);
         throw boost::system::system_error(error, "set_option");
      }
   }
   acceptor.bind(endpoint, error);
   if (error) {
      return fail(error);
   }
   acceptor.listen(128, error);
   if (error) {
      return fail(error);
   }
   auto local = acceptor.local_endpoint(error);
   if (error) {
      return fail(error);
   }
   // The endpoint is overwritten with the bound one, so a port of 0 shows up as the port actually
   // chosen.
   endpoint = local;
   LogLine([&](std::ostream &out) { out << "Listening on: " << endpoint; });
   server.Start();
   return {};
}

// Both servers exist from construction on, so Stop calls each of them even for a family that never
// listened.
void AsioTcpApiServer::Stop()
{
   ipv4Server_->Stop();
   ipv6Server_->Stop();
}

} // namespace PicoHttp
} // namespace Transport
} // namespace Cadu
