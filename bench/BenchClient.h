/*
 * BenchClient.h -- the benchmark's in-process client: one request per fresh
 * connection, as pevo-cli and the API provider talk to the daemon, timed from
 * the socket's creation to the reply's last byte. Requests are encoded and
 * replies checked with the daemon's own protocol codec.
 */
#ifndef PEVO_BENCH_BENCHCLIENT_H
#define PEVO_BENCH_BENCHCLIENT_H

#include "PevoProtocol.h"

#include <sys/un.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Bench
{

class Client
{
public:
   explicit Client(const std::string &socketPath);

   // Whether the path fits a unix socket address.
   bool Usable() const { return usable_; }

   /*
    * One exchange. False when connecting, sending or receiving fails or the
    * peer is silent for 30 seconds; *ns is the time from creating the socket
    * to the last reply byte. The reply stays readable until the next call.
    */
   bool Exchange(const std::vector<uint8_t> &request, int64_t *ns);
   // After a failed Exchange: whether it failed to connect, as it does before a daemon listens.
   bool ConnectFailed() const { return connectFailed_; }
   // The monotonic time at which the last Exchange's connect returned.
   int64_t ConnectedAtNs() const { return connectedAtNs_; }

   const PevoMsgHeader &ReplyHeader() const { return header_; }
   const std::vector<uint8_t> &ReplyPayload() const { return payload_; }

private:
   int Connect();

   struct sockaddr_un address_;
   bool usable_ = false;
   bool connectFailed_ = false;
   int64_t connectedAtNs_ = 0;
   PevoMsgHeader header_;
   std::vector<uint8_t> payload_;
};

// The requests of the benchmark.
std::vector<uint8_t> StatusRequest(const std::string &service);
std::vector<uint8_t> ListRequest();
std::vector<uint8_t> BatchStartRequest(const std::string &profile);

// Reply checks: a success reply carrying the record the request asks for.
bool IsStatusReply(const Client &client, const std::string &service);
bool IsListReply(const Client &client, size_t count);
bool IsSuccessReply(const Client &client);

} // namespace Bench

#endif
