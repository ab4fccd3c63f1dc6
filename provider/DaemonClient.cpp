// The exchange is a chain connect, write, read header, read payload; every
// error ends it at once with ok = false. No step has a deadline: the daemon
// bounds its own side of the connection.
#include "DaemonClient.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "log/AppLog.h"

namespace
{

using stream_protocol = boost::asio::local::stream_protocol;
using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

// The loop with the guard that keeps its threads running while no request is
// in flight.
struct GuardedLoop {
   boost::asio::io_context loop;
   WorkGuard work{loop.get_executor()};
};

// Set once by startDaemonClient before any request; only read afterwards. The
// loop is never destroyed: its threads run until the process ends with _exit.
std::string daemonSocketPath;
GuardedLoop *daemonClientLoop = nullptr;

// Room for a path in sockaddr_un, less its terminator.
constexpr size_t maxSocketPathLength = sizeof(sockaddr_un::sun_path) - 1;

// Ends the exchange with ok = false when the step failed; logFormat takes the
// error's number.
bool EndOnError(std::unique_ptr<DaemonConnection> &connection,
                const boost::system::error_code &error, const char *logFormat)
{
   if (!error) {
      return false;
   }
   logMessage(4, "error", logFormat, error.value());
   DaemonConnection::Complete(std::move(connection), false);
   return true;
}

} // namespace

void startDaemonClient(const std::string &path, unsigned threadCount)
{
   daemonSocketPath = path;
   daemonClientLoop = new GuardedLoop();
   for (unsigned i = 0; i < threadCount; i++) {
      std::thread([loop = daemonClientLoop]() { loop->loop.run(); }).detach();
   }
}

DaemonConnection::DaemonConnection(std::unique_ptr<PevoCliRequest> request, DaemonReplyCb callback,
                                   void *context, void *userData)
    : request(std::move(request)), callback(callback), context(context), userData(userData)
{
}

DaemonConnection::~DaemonConnection()
{
   if (socket) {
      boost::system::error_code ignored;
      socket->close(ignored);
   }
}

void DaemonConnection::CreateSocket()
{
   socket = std::make_unique<stream_protocol::socket>(daemonClientLoop->loop);
}

void DaemonConnection::Complete(std::unique_ptr<DaemonConnection> connection, bool ok)
{
   connection->callback(connection->context, connection->userData, ok, connection->request.get());
}

boost::system::error_code sendDaemonRequest(std::unique_ptr<PevoCliRequest> request,
                                            DaemonReplyCb callback, void *context, void *userData)
{
   if (daemonSocketPath.size() > maxSocketPathLength) {
      return boost::system::error_code(ENAMETOOLONG, boost::system::system_category());
   }
   auto connection =
       std::make_unique<DaemonConnection>(std::move(request), callback, context, userData);
   connection->CreateSocket();
   stream_protocol::endpoint endpoint(daemonSocketPath);
   auto &socket = *connection->socket;
   // Connecting opens the socket; a socket that cannot be made fails the
   // connect like a refused one.
   socket.async_connect(endpoint, [connection = std::move(connection)](
                                      const boost::system::error_code &error) mutable {
      DaemonConnection::onDaemonConnected(std::move(connection), error);
   });
   return {};
}

void DaemonConnection::onDaemonConnected(std::unique_ptr<DaemonConnection> connection,
                                         const boost::system::error_code &error)
{
   if (EndOnError(connection, error, "Error in connecting to Pevo. Error: %d")) {
      return;
   }
   auto &socket = *connection->socket;
   auto buffer = boost::asio::buffer(connection->request->Request());
   boost::asio::async_write(socket, buffer,
                            [connection = std::move(connection)](
                                const boost::system::error_code &error, size_t) mutable {
                               onDaemonRequestSent(std::move(connection), error);
                            });
}

void DaemonConnection::onDaemonRequestSent(std::unique_ptr<DaemonConnection> connection,
                                           const boost::system::error_code &error)
{
   if (EndOnError(connection, error, "Error in sending the request to Pevo. Error: %d")) {
      return;
   }
   auto &socket = *connection->socket;
   auto buffer = boost::asio::buffer(connection->request->ReplyHeaderBuffer(), PEVO_MSG_HEADER_LEN);
   boost::asio::async_read(socket, buffer,
                           [connection = std::move(connection)](
                               const boost::system::error_code &error, size_t) mutable {
                              onDaemonReplyHeader(std::move(connection), error);
                           });
}

void DaemonConnection::onDaemonReplyHeader(std::unique_ptr<DaemonConnection> connection,
                                           const boost::system::error_code &error)
{
   if (EndOnError(connection, error,
                  "Error in reading the response header from Pevo.  Error: %d")) {
      return;
   }
   uint8_t *payload = nullptr;
   size_t length = 0;
   if (!connection->request->ReplyPayloadBuffer(&payload, &length)) {
      Complete(std::move(connection), false);
      return;
   }
   if (length == 0) {
      Complete(std::move(connection), true);
      return;
   }
   auto &socket = *connection->socket;
   boost::asio::async_read(socket, boost::asio::buffer(payload, length),
                           [connection = std::move(connection)](
                               const boost::system::error_code &error, size_t) mutable {
                              onDaemonReplyBody(std::move(connection), error);
                           });
}

void DaemonConnection::onDaemonReplyBody(std::unique_ptr<DaemonConnection> connection,
                                         const boost::system::error_code &error)
{
   if (EndOnError(connection, error, "Error in reading response data from Pevo. Error: %d")) {
      return;
   }
   Complete(std::move(connection), true);
}
