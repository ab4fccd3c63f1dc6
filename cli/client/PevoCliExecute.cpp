// The blocking exchange of pevo-cli. Kept in an object file of its own: the API provider
// carries the codec with its own event-loop runtime, and must not pull in this exchange's
// differently configured Boost.Asio.
#include "PevoCliRequest.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <sys/un.h>
#include <unistd.h>

namespace
{

// sun_path holds 108 bytes; the path needs its terminator in there.
constexpr size_t MAX_SOCKET_PATH_LEN = sizeof(sockaddr_un::sun_path) - 1;

// The reply to a request cannot be cancelled once the request is sent: a start, stop or
// batch runs to its end in the daemon whatever the client does, so the client stays to
// report it. Written without its terminating NUL.
const char NOT_CANCELLABLE[] = "Operation not cancellable. Please wait for it to complete.\n";

extern "C" void OnTerminationSignal(int)
{
   int savedErrno = errno;
   if (write(STDOUT_FILENO, NOT_CANCELLABLE, sizeof NOT_CANCELLABLE - 1) != -1) {
      fsync(STDOUT_FILENO);
   }
   errno = savedErrno;
}

// SA_RESTART lets the blocking write and reads resume after the notice.
void InstallSignalHandlers()
{
   struct sigaction action;
   memset(&action, 0, sizeof action);
   action.sa_handler = OnTerminationSignal;
   action.sa_flags = SA_RESTART;
   sigemptyset(&action.sa_mask);
   for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      sigaction(sig, &action, nullptr);
   }
}

} // namespace

int PevoCliRequest::Execute(const std::string &socketPath)
{
   namespace asio = boost::asio;
   using Local = asio::local::stream_protocol;

   if (socketPath.size() > MAX_SOCKET_PATH_LEN) {
      std::cerr << "Connect error. ErrCode: " << ENAMETOOLONG << std::endl;
      return PEVO_STATUS_SYSTEM_ERROR;
   }

   // Asio reports a failure to set up its reactor by throwing; it ends the command like
   // any other failure to get a connection.
   boost::system::error_code ec;
   std::unique_ptr<asio::io_context> io;
   std::unique_ptr<Local::socket> socket;
   try {
      io = std::make_unique<asio::io_context>();
      socket = std::make_unique<Local::socket>(*io);
   } catch (const boost::system::system_error &e) {
      ec = e.code();
   }
   if (!ec) {
      socket->connect(Local::endpoint(socketPath), ec);
   }
   if (ec) {
      std::cerr << "Connect error. ErrCode: " << ec.value() << std::endl;
      bool absent = ec == boost::system::errc::connection_refused ||
                    ec == boost::system::errc::no_such_file_or_directory;
      return absent ? PEVO_STATUS_NO_CONNECTION_PEVO : PEVO_STATUS_SYSTEM_ERROR;
   }

   InstallSignalHandlers();

   asio::write(*socket, asio::buffer(request_), ec);
   if (ec) {
      std::cerr << "Write error. ErrCode: " << ec.value() << std::endl;
      return PEVO_STATUS_SYSTEM_ERROR;
   }

   // A stream that ends early reports Asio's end-of-file code (2 in its own category).
   asio::read(*socket, asio::buffer(ReplyHeaderBuffer(), PEVO_MSG_HEADER_LEN), ec);
   if (ec) {
      std::cerr << "Read error. ErrCode: " << ec.value() << std::endl;
      return PEVO_STATUS_SYSTEM_ERROR;
   }

   uint8_t *payload = nullptr;
   size_t length = 0;
   if (!ReplyPayloadBuffer(&payload, &length)) {
      std::cerr << "Internal communication error. Please file a bug." << std::endl;
      return PEVO_STATUS_SYSTEM_ERROR;
   }
   if (length != 0) {
      asio::read(*socket, asio::buffer(payload, length), ec);
      if (ec) {
         std::cerr << "Read error. ErrCode: " << ec.value() << std::endl;
         return PEVO_STATUS_SYSTEM_ERROR;
      }
   }

   return PrintResult(std::cout, std::cerr);
}
