/*
 * Opens a fresh unix-socket connection for each request, sends the encoded request, reads the
 * header and then the payload the header announces, and keeps both in the Client until the next
 * Exchange. Each exchange is timed from socket creation. The free functions build the three
 * request kinds and check the kept reply with the protocol decoder.
 */
#include "BenchClient.h"
#include "BenchProcess.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace Bench
{

namespace
{

bool WriteAll(int fd, const uint8_t *data, size_t length)
{
   while (length > 0) {
      // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error here, instead of a
      // SIGPIPE that would end the benchmark.
      ssize_t sent = send(fd, data, length, MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) {
         continue;
      }
      if (sent <= 0) {
         return false;
      }
      data += sent;
      length -= static_cast<size_t>(sent);
   }
   return true;
}

bool ReadAll(int fd, uint8_t *data, size_t length)
{
   while (length > 0) {
      ssize_t got = recv(fd, data, length, 0);
      if (got < 0 && errno == EINTR) {
         continue;
      }
      // A zero return means the peer closed the connection. A receive timeout from SO_RCVTIMEO is
      // reported as an error. Both end with false.
      if (got <= 0) {
         return false;
      }
      data += got;
      length -= static_cast<size_t>(got);
   }
   return true;
}

} // namespace

Client::Client(const std::string &socketPath)
{
   memset(&address_, 0, sizeof address_);
   address_.sun_family = AF_UNIX;
   // A path too long for sun_path leaves the address unfilled and usable_ false. Every Exchange
   // then returns false without touching connectFailed_.
   usable_ = socketPath.size() < sizeof address_.sun_path;
   if (usable_) {
      memcpy(address_.sun_path, socketPath.c_str(), socketPath.size());
   }
   // The largest reply of the benchmark (1,000 names) fits without growing in the loop.
   payload_.reserve(64 * 1024);
}

int Client::Connect()
{
   int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
   if (fd < 0) {
      return -1;
   }
   // Bounds every wait: a daemon that stops answering fails the figure, not the run.
   struct timeval limit = {30, 0};
   setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
   setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
   if (connect(fd, reinterpret_cast<struct sockaddr *>(&address_), sizeof address_) != 0) {
      close(fd);
      return -1;
   }
   return fd;
}

bool Client::Exchange(const std::vector<uint8_t> &request, int64_t *ns)
{
   if (!usable_) {
      return false;
   }
   int64_t start = NowNs();
   int fd = Connect();
   // Updated on every attempt, so it always describes the latest call. WaitUntilAnswering keeps
   // retrying only while this is true.
   connectFailed_ = fd < 0;
   if (fd < 0) {
      return false;
   }
   connectedAtNs_ = NowNs();
   uint8_t header[PEVO_MSG_HEADER_LEN];
   bool ok = WriteAll(fd, request.data(), request.size()) && ReadAll(fd, header, sizeof header);
   if (ok) {
      header_ = PevoDecodeHeader(header);
      // An oversized length is rejected before the resize, so a bad header cannot make payload_
      // allocate an arbitrary amount.
      ok = header_.length <= PEVO_MAX_REPLY_PAYLOAD_LEN;
   }
   if (ok) {
      // The reply stays within the reserved capacity, so the timed path does not reallocate.
      payload_.resize(header_.length);
      ok = ReadAll(fd, payload_.data(), payload_.size());
   }
   *ns = NowNs() - start;
   close(fd);
   return ok;
}

std::vector<uint8_t> StatusRequest(const std::string &service)
{
   PevoSvcNameReq request;
   request.name = service;
   return PevoEncodeSvcNameReq(PEVO_REQ_GET_STATE, request);
}

std::vector<uint8_t> ListRequest()
{
   // A list request has no payload: only a header with length 0.
   return PevoEncodeMessage(PEVO_REQ_LIST_SERVICES, 0);
}

std::vector<uint8_t> BatchStartRequest(const std::string &profile)
{
   PevoBatchReq request;
   request.profile = profile;
   return PevoEncodeBatchReq(PEVO_REQ_BATCH_START, request);
}

bool IsStatusReply(const Client &client, const std::string &service)
{
   PevoServiceStatus status;
   return client.ReplyHeader().type == PEVO_REPLY_SUCCESS &&
          PevoDecodeServiceStatus(client.ReplyPayload().data(), client.ReplyPayload().size(),
                                  &status) &&
          status.name == service;
}

bool IsListReply(const Client &client, size_t count)
{
   PevoNameListReply list;
   return client.ReplyHeader().type == PEVO_REPLY_SUCCESS &&
          PevoDecodeNameListReply(client.ReplyPayload().data(), client.ReplyPayload().size(),
                                  &list) &&
          list.names.size() == count;
}

bool IsSuccessReply(const Client &client)
{
   // A batch-start success carries no payload, so any payload bytes fail this check.
   return client.ReplyHeader().type == PEVO_REPLY_SUCCESS && client.ReplyPayload().empty();
}

} // namespace Bench
