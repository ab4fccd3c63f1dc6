// The provider's only link to the daemon: each request travels over a fresh
// connection to the daemon's unix socket, on an event loop of the client's own
// so that a slow daemon never holds up the HTTP server. The client carries
// bytes only; the request codec (pevoclient) encodes and decodes them.
#pragma once

#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/system/error_code.hpp>

#include "PevoCliRequest.h"

// Called once per request, on a client thread. ok says whether the whole reply
// arrived; the request (with its reply bytes) is borrowed for the call only.
using DaemonReplyCb = void (*)(void *context, void *userData, bool ok, PevoCliRequest *request);

// Once, before the first request: the socket path and the loop's threads,
// which run for the life of the process. A thread that cannot be started
// raises std::system_error.
void startDaemonClient(const std::string &path, unsigned threadCount);

// Takes the request and returns at once; callback runs exactly once, later.
// From any thread, reply callbacks included. The one refusal comes back here
// instead, before the callback is armed: a socket path too long for a unix
// socket address (ENAMETOOLONG); the request is freed then.
boost::system::error_code sendDaemonRequest(std::unique_ptr<PevoCliRequest> request,
                                            DaemonReplyCb callback, void *context, void *userData);

// One request in flight. Exactly one asynchronous step is outstanding at a
// time, and that step's handler owns the connection, so no lock is needed and
// the connection goes away with the handler that completes it.
class DaemonConnection
{
public:
   DaemonConnection(std::unique_ptr<PevoCliRequest> request, DaemonReplyCb callback, void *context,
                    void *userData);
   ~DaemonConnection(); // closes the socket; the request goes with its buffers
   DaemonConnection(const DaemonConnection &) = delete;
   DaemonConnection &operator=(const DaemonConnection &) = delete;

   void CreateSocket();
   // Hands the request to the callback, then frees the connection.
   static void Complete(std::unique_ptr<DaemonConnection> connection, bool ok);

   static void onDaemonConnected(std::unique_ptr<DaemonConnection> connection,
                                 const boost::system::error_code &error);
   static void onDaemonRequestSent(std::unique_ptr<DaemonConnection> connection,
                                   const boost::system::error_code &error);
   static void onDaemonReplyHeader(std::unique_ptr<DaemonConnection> connection,
                                   const boost::system::error_code &error);
   static void onDaemonReplyBody(std::unique_ptr<DaemonConnection> connection,
                                 const boost::system::error_code &error);

   std::unique_ptr<PevoCliRequest> request;
   DaemonReplyCb callback;
   void *context;  // the caller's, passed back untouched
   void *userData; // the caller's, passed back untouched
   std::unique_ptr<boost::asio::local::stream_protocol::socket> socket;
};
