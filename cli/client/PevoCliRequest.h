// The client side of the daemon protocol: builders that encode each request, the blocking
// exchange over the daemon's unix socket, the check of a reply against its request, and the
// decoders of the reply. pevo-cli runs a request through Execute; the API provider carries
// the same builders, check and decoders over its own asynchronous transport.
#ifndef PEVO_CLI_REQUEST_H
#define PEVO_CLI_REQUEST_H

#include "PevoProtocol.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <vector>

class PevoCliRequest
{
public:
   // Takes a whole encoded request message (header and payload).
   PevoCliRequest(uint32_t type, std::vector<uint8_t> request);

   uint32_t Type() const { return type_; }
   const std::vector<uint8_t> &Request() const { return request_; }
   // The reply as received: 16 header bytes, then the payload.
   const std::vector<uint8_t> &Reply() const { return reply_; }

   // Connects, sends the request, waits as long as the daemon takes for the reply and prints
   // the outcome. Returns the command's exit status: PrintResult's code, 4 when the exchange
   // itself fails, 11 when the socket is missing or refuses the connection.
   int Execute(const std::string &socketPath);

   // The reply buffer for the 16-byte header read.
   uint8_t *ReplyHeaderBuffer();
   // Sizes the reply for the payload the received header announces and gives the part after
   // the header (null when the length is 0). Refuses a payload over 2 MiB, and a header that
   // has not been received.
   bool ReplyPayloadBuffer(uint8_t **buffer, size_t *length);

   bool ValidateReply() const;
   // True only for a valid success reply. *code: 0 then, the reply's code for a valid error
   // reply, system_error (4) for an invalid reply.
   bool GetStatusCode(uint32_t *code) const;
   // The decoders below give empty results for a reply that does not hold their record.
   std::string GetErrorMessage() const;
   std::string GetLiveCorePath() const;
   bool GetServiceNames(std::set<std::string> *names) const; // bytewise order, each name once
   bool GetServiceStatus(PevoServiceStatus *status) const;

   // With the extended-status flag a status outcome also prints the health data.
   void SetExtendedStatus(bool extended) { extendedStatus_ = extended; }
   // Writes the outcome texts of this request and returns the exit status (the status code).
   int PrintResult(std::ostream &out, std::ostream &err) const;

private:
   bool SuccessPayload(const uint8_t **payload, size_t *length) const;

   uint32_t type_;
   std::vector<uint8_t> request_; // owned: header and payload as built
   std::vector<uint8_t> reply_;   // owned: grows to 16 + the announced payload length
   bool extendedStatus_ = false;
};

// A zero-filled message of 16 + payloadLength bytes with its header written.
std::vector<uint8_t> BuildRequestHeader(uint32_t type, uint32_t payloadLength);

std::unique_ptr<PevoCliRequest> BuildListServicesRequest();
std::unique_ptr<PevoCliRequest> BuildSetSvcStateRequest(const std::string &service,
                                                        uint32_t startupType);
std::unique_ptr<PevoCliRequest> BuildSetRunAsUserRequest(const std::string &service,
                                                         const std::string &user);
std::unique_ptr<PevoCliRequest> BuildServiceNameRequest(const std::string &service, uint32_t type);
std::unique_ptr<PevoCliRequest> BuildStartRequest(const std::string &service);
std::unique_ptr<PevoCliRequest> BuildStopRequest(const std::string &service);
std::unique_ptr<PevoCliRequest> BuildRestartRequest(const std::string &service);
std::unique_ptr<PevoCliRequest> BuildGetDependenciesRequest(const std::string &service);
std::unique_ptr<PevoCliRequest> BuildGetStateRequest(const std::string &service);
std::unique_ptr<PevoCliRequest> BuildDumpLiveCoreRequest(const std::string &service);
std::unique_ptr<PevoCliRequest> BuildBatchRequest(uint32_t type, const std::string &profile,
                                                  bool ignoreFail);
std::unique_ptr<PevoCliRequest> BuildBatchStartRequest(const std::string &profile, bool ignoreFail);
std::unique_ptr<PevoCliRequest> BuildBatchStopRequest(const std::string &profile, bool ignoreFail);
std::unique_ptr<PevoCliRequest> BuildControlRequest(bool resetCounters, bool reloadConfigurations,
                                                    bool saveStats);
std::unique_ptr<PevoCliRequest> BuildRefreshHealthRequest();

#endif
