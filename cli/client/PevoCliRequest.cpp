// One request of a client to the daemon and its reply: encoding, the reply check and the
// outcome texts. The blocking exchange is PevoCliExecute.cpp.
#include "PevoCliRequest.h"
#include "ServiceEnums.h"

#include "PevoStatusTable.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <unistd.h>

namespace
{

// Text forms of the service enumerations shown by a status outcome. A number outside an
// enumeration is shown as the number.
std::string EnumText(const char *name, uint32_t value)
{
   // A null name means the value lies outside the enumeration. For example, a run state of 42 is
   // shown as "42".
   return name != nullptr ? std::string(name) : std::to_string(value);
}

std::string RunStateName(uint32_t v)
{
   return EnumText(Pevo::RunStateName(static_cast<Pevo::ServiceRunState>(v)), v);
}

std::string StartupTypeName(uint32_t v)
{
   return EnumText(Pevo::StartupTypeName(static_cast<Pevo::StartupType>(v)), v);
}

std::string HealthStateName(uint32_t v)
{
   return EnumText(Pevo::HealthStateName(static_cast<Pevo::HealthState>(v)), v);
}

// The raw run-state value that the GetState output compares against, to choose which fields read
// N/A.
constexpr uint32_t RUN_STATE_STOPPED = 3;

// Wraps a request type and its fully encoded message bytes.
std::unique_ptr<PevoCliRequest> Make(uint32_t type, std::vector<uint8_t> message)
{
   return std::make_unique<PevoCliRequest>(type, std::move(message));
}

} // namespace

// request_ is the complete message that Execute writes as is. type_ selects how the reply is
// validated and which outcome text is printed.
PevoCliRequest::PevoCliRequest(uint32_t type, std::vector<uint8_t> request)
    : type_(type), request_(std::move(request))
{
}

std::vector<uint8_t> BuildRequestHeader(uint32_t type, uint32_t payloadLength)
{
   // A header alone, with the given payload length; the list request passes 0, so its whole
   // message is this header.
   return PevoEncodeMessage(type, payloadLength);
}

std::unique_ptr<PevoCliRequest> BuildListServicesRequest()
{
   return Make(PEVO_REQ_LIST_SERVICES, BuildRequestHeader(PEVO_REQ_LIST_SERVICES, 0));
}

std::unique_ptr<PevoCliRequest> BuildSetSvcStateRequest(const std::string &service,
                                                        uint32_t startupType)
{
   return Make(PEVO_REQ_SET_SVC_STATE, PevoEncodeSetSvcStateReq({startupType, service}));
}

std::unique_ptr<PevoCliRequest> BuildSetRunAsUserRequest(const std::string &service,
                                                         const std::string &user)
{
   return Make(PEVO_REQ_SET_RUN_AS_USER, PevoEncodeRunAsUserReq({service, user}));
}

std::unique_ptr<PevoCliRequest> BuildServiceNameRequest(const std::string &service, uint32_t type)
{
   // The same type goes into the encoded message and into type_, so the reply is judged against
   // the request actually sent.
   return Make(type, PevoEncodeSvcNameReq(type, {service}));
}

std::unique_ptr<PevoCliRequest> BuildStartRequest(const std::string &service)
{
   return BuildServiceNameRequest(service, PEVO_REQ_START);
}

std::unique_ptr<PevoCliRequest> BuildStopRequest(const std::string &service)
{
   return BuildServiceNameRequest(service, PEVO_REQ_STOP);
}

std::unique_ptr<PevoCliRequest> BuildRestartRequest(const std::string &service)
{
   return BuildServiceNameRequest(service, PEVO_REQ_RESTART);
}

std::unique_ptr<PevoCliRequest> BuildGetDependenciesRequest(const std::string &service)
{
   return BuildServiceNameRequest(service, PEVO_REQ_GET_DEPENDENCIES);
}

std::unique_ptr<PevoCliRequest> BuildGetStateRequest(const std::string &service)
{
   return BuildServiceNameRequest(service, PEVO_REQ_GET_STATE);
}

std::unique_ptr<PevoCliRequest> BuildDumpLiveCoreRequest(const std::string &service)
{
   return BuildServiceNameRequest(service, PEVO_REQ_DUMP_LIVE_CORE);
}

std::unique_ptr<PevoCliRequest> BuildBatchRequest(uint32_t type, const std::string &profile,
                                                  bool ignoreFail)
{
   // ignoreFail travels as one byte, 0 or 1.
   return Make(type, PevoEncodeBatchReq(type, {profile, static_cast<uint8_t>(ignoreFail)}));
}

std::unique_ptr<PevoCliRequest> BuildBatchStartRequest(const std::string &profile, bool ignoreFail)
{
   return BuildBatchRequest(PEVO_REQ_BATCH_START, profile, ignoreFail);
}

std::unique_ptr<PevoCliRequest> BuildBatchStopRequest(const std::string &profile, bool ignoreFail)
{
   return BuildBatchRequest(PEVO_REQ_BATCH_STOP, profile, ignoreFail);
}

std::unique_ptr<PevoCliRequest> BuildControlRequest(bool resetCounters, bool reloadConfigurations,
                                                    bool saveStats)
{
   PevoControlReq req;
   req.resetCounters = resetCounters;
   req.reloadConfig = reloadConfigurations;
   req.saveStats = saveStats;
   return Make(PEVO_REQ_CONTROL_ACTION, PevoEncodeControlReq(req));
}

std::unique_ptr<PevoCliRequest> BuildRefreshHealthRequest()
{
   PevoControlReq req;
   // Only refreshHealth is set here; the other action fields are left as PevoControlReq starts
   // them.
   req.refreshHealth = 1;
   return Make(PEVO_REQ_CONTROL_ACTION, PevoEncodeControlReq(req));
}

uint8_t *PevoCliRequest::ReplyHeaderBuffer()
{
   // Discards any earlier reply and gives a zeroed buffer of header size. The caller must fill it
   // before calling ReplyPayloadBuffer, which reads the length from it.
   reply_.assign(PEVO_MSG_HEADER_LEN, 0);
   return reply_.data();
}

bool PevoCliRequest::ReplyPayloadBuffer(uint8_t **buffer, size_t *length)
{
   if (reply_.size() < PEVO_MSG_HEADER_LEN) {
      return false;
   }
   // The payload length comes from the header bytes just read. A value above
   // PEVO_MAX_REPLY_PAYLOAD_LEN is refused before any memory is grown.
   uint32_t payloadLength = PevoDecodeHeader(reply_.data()).length;
   if (payloadLength > PEVO_MAX_REPLY_PAYLOAD_LEN) {
      return false;
   }
   // Growing reply_ keeps the header, and may move its storage. The returned pointer is valid only
   // until reply_ is next resized. On failure, buffer and length are not written.
   reply_.resize(PEVO_MSG_HEADER_LEN + payloadLength);
   *buffer = payloadLength == 0 ? nullptr : reply_.data() + PEVO_MSG_HEADER_LEN;
   *length = payloadLength;
   return true;
}

// Yields the payload only for a success reply whose stored size matches the header length exactly;
// the getters below rely on this.
bool PevoCliRequest::SuccessPayload(const uint8_t **payload, size_t *length) const
{
   if (reply_.size() < PEVO_MSG_HEADER_LEN) {
      return false;
   }
   PevoMsgHeader header = PevoDecodeHeader(reply_.data());
   if (header.type != PEVO_REPLY_SUCCESS ||
       reply_.size() != PEVO_MSG_HEADER_LEN + static_cast<uint64_t>(header.length)) {
      return false;
   }
   *payload = reply_.data() + PEVO_MSG_HEADER_LEN;
   *length = header.length;
   return true;
}

bool PevoCliRequest::ValidateReply() const
{
   if (reply_.size() < PEVO_MSG_HEADER_LEN) {
      return false;
   }
   PevoMsgHeader header = PevoDecodeHeader(reply_.data());
   // The reply must be exactly header plus declared payload; a short or over-long buffer is
   // invalid.
   if (reply_.size() != PEVO_MSG_HEADER_LEN + static_cast<uint64_t>(header.length)) {
      return false;
   }
   const uint8_t *payload = reply_.data() + PEVO_MSG_HEADER_LEN;
   size_t length = header.length;

   if (header.type == PEVO_REPLY_ERROR) {
      // Code 0 would be a failure that claims success; only 1 to 11 describe a failure.
      PevoErrorReply error;
      return PevoDecodeErrorReply(payload, length, &error) && error.code != PEVO_STATUS_SUCCESS &&
             error.code < PEVO_STATUS_COUNT;
   }
   if (header.type != PEVO_REPLY_SUCCESS) {
      return false;
   }
   // A success reply's payload must fit what the request asked for. Action requests expect none;
   // the queries expect a decodable list, status or core reply. Any other request type is never
   // valid.
   switch (type_) {
   case PEVO_REQ_START:
   case PEVO_REQ_STOP:
   case PEVO_REQ_RESTART:
   case PEVO_REQ_SET_SVC_STATE:
   case PEVO_REQ_BATCH_START:
   case PEVO_REQ_BATCH_STOP:
   case PEVO_REQ_SET_RUN_AS_USER:
   case PEVO_REQ_CONTROL_ACTION:
      return length == 0;
   case PEVO_REQ_LIST_SERVICES:
   case PEVO_REQ_GET_DEPENDENCIES: {
      PevoNameListReply list;
      return PevoDecodeNameListReply(payload, length, &list);
   }
   case PEVO_REQ_GET_STATE: {
      PevoServiceStatus status;
      return PevoDecodeServiceStatus(payload, length, &status);
   }
   case PEVO_REQ_DUMP_LIVE_CORE: {
      PevoLiveCoreReply core;
      return PevoDecodeLiveCoreReply(payload, length, &core);
   }
   default:
      return false;
   }
}

bool PevoCliRequest::GetStatusCode(uint32_t *code) const
{
   // An invalid reply of any kind becomes PEVO_STATUS_SYSTEM_ERROR, so a garbled exchange still
   // ends with a failure code.
   if (!ValidateReply()) {
      *code = PEVO_STATUS_SYSTEM_ERROR;
      return false;
   }
   if (PevoDecodeHeader(reply_.data()).type == PEVO_REPLY_SUCCESS) {
      *code = PEVO_STATUS_SUCCESS;
      return true;
   }
   PevoErrorReply error;
   // The decode result is not checked, because ValidateReply has already decoded this error reply
   // successfully.
   PevoDecodeErrorReply(reply_.data() + PEVO_MSG_HEADER_LEN, reply_.size() - PEVO_MSG_HEADER_LEN,
                        &error);
   *code = error.code;
   // Returns true only for a valid success. A valid error reply gives its own code and false.
   return false;
}

std::string PevoCliRequest::GetErrorMessage() const
{
   PevoErrorReply error;
   // Empty for anything but a decodable error reply. The error code is not range-checked here,
   // which is why PrintResult calls ValidateReply first.
   if (reply_.size() < PEVO_MSG_HEADER_LEN ||
       PevoDecodeHeader(reply_.data()).type != PEVO_REPLY_ERROR ||
       !PevoDecodeErrorReply(reply_.data() + PEVO_MSG_HEADER_LEN,
                             reply_.size() - PEVO_MSG_HEADER_LEN, &error)) {
      return "";
   }
   return error.message;
}

std::string PevoCliRequest::GetLiveCorePath() const
{
   const uint8_t *payload;
   size_t length;
   PevoLiveCoreReply core;
   if (!SuccessPayload(&payload, &length) || !PevoDecodeLiveCoreReply(payload, length, &core)) {
      return "";
   }
   return core.path.c_str(); // the path is a C string: it ends at its first NUL
}

// Names are inserted into the set, so duplicates collapse and the output is sorted. Entries
// already in the set are kept.
bool PevoCliRequest::GetServiceNames(std::set<std::string> *names) const
{
   const uint8_t *payload;
   size_t length;
   PevoNameListReply list;
   if (!SuccessPayload(&payload, &length) || !PevoDecodeNameListReply(payload, length, &list)) {
      return false;
   }
   names->insert(list.names.begin(), list.names.end());
   return true;
}

bool PevoCliRequest::GetServiceStatus(PevoServiceStatus *status) const
{
   const uint8_t *payload;
   size_t length;
   // Fails unless the reply is a size-exact success whose payload decodes as a service status.
   return SuccessPayload(&payload, &length) && PevoDecodeServiceStatus(payload, length, status);
}

// Writes success text to out, or failure text to err. It returns the status code, which Execute
// returns as its result.
int PevoCliRequest::PrintResult(std::ostream &out, std::ostream &err) const
{
   uint32_t code;
   if (GetStatusCode(&code)) {
      switch (type_) {
      case PEVO_REQ_START:
         out << "Completed Start service request.\n";
         break;
      case PEVO_REQ_STOP:
         out << "Completed Stop service request.\n";
         break;
      case PEVO_REQ_RESTART:
         out << "Completed Restart service request.\n";
         break;
      case PEVO_REQ_LIST_SERVICES:
      case PEVO_REQ_GET_DEPENDENCIES: {
         std::set<std::string> names;
         // The result is not checked: GetStatusCode succeeded only after ValidateReply decoded
         // this list, so the decode cannot fail here.
         GetServiceNames(&names);
         for (const std::string &name : names) {
            out << name << "\n";
         }
         break;
      }
      case PEVO_REQ_GET_STATE: {
         PevoServiceStatus s;
         GetServiceStatus(&s);
         // FailStop has meaning only for a stopped service, and a process id only for one that is
         // not stopped. Each shows N/A in the other case.
         bool stopped = s.runState == RUN_STATE_STOPPED;
         out << "Name: " << s.name << "\n"
             << "Starttype: " << StartupTypeName(s.startupType) << "\n"
             << "RunState: " << RunStateName(s.runState) << "\n"
             << "RunAsUser: " << s.runAsUser << "\n"
             << "CurrentRunStateDuration(ms): " << s.timeInStateMs << "\n"
             << "HealthState: " << HealthStateName(s.healthState) << "\n"
             << "FailStop: " << (stopped ? (s.failStop ? "TRUE" : "FALSE") : "N/A") << "\n"
             << "MainProcessId: " << (stopped ? "N/A" : std::to_string(s.pid)) << "\n";
         if (extendedStatus_) {
            // The extended health data goes to err, so out holds only the fixed status lines.
            err << s.healthData << "\n";
         }
         break;
      }
      case PEVO_REQ_SET_SVC_STATE:
         out << "Completed Service State Update request.\n";
         break;
      case PEVO_REQ_BATCH_START:
         out << "Successfully started all services.\n";
         break;
      case PEVO_REQ_BATCH_STOP:
         out << "Successfully stopped all services.\n";
         break;
      case PEVO_REQ_SET_RUN_AS_USER:
         out << "Successfully set run as user.\n";
         break;
      case PEVO_REQ_CONTROL_ACTION:
         out << "Successfully performed control action on Pevo.\n";
         break;
      case PEVO_REQ_DUMP_LIVE_CORE:
         out << "Completed dump service livecore request. Created livecore file "
             << GetLiveCorePath() << "\n";
         break;
      }
      return static_cast<int>(code);
   }

   // Only a valid error reply's message names failed services; an invalid one names none.
   std::string failed = ValidateReply() ? GetErrorMessage() : "";
   // The batch texts embed the daemon's error message. For example, a message "a, b" reads "Failed
   // to start a, b services.". The control-action text ends in a newline, so its " Error: " part
   // starts a new line.
   switch (type_) {
   case PEVO_REQ_START:
      err << "Start service request failed.";
      break;
   case PEVO_REQ_STOP:
      err << "Stop service request failed.";
      break;
   case PEVO_REQ_RESTART:
      err << "Restart service request failed.";
      break;
   case PEVO_REQ_LIST_SERVICES:
      err << "Service List request failed.";
      break;
   case PEVO_REQ_GET_STATE:
      err << "Service Get State request failed.";
      break;
   case PEVO_REQ_SET_SVC_STATE:
      err << "Service State Update request failed.";
      break;
   case PEVO_REQ_GET_DEPENDENCIES:
      err << "Get service dependencies request failed.";
      break;
   case PEVO_REQ_BATCH_START:
      err << "Failed to start " << failed << " services.";
      break;
   case PEVO_REQ_BATCH_STOP:
      err << "Failed to stop " << failed << " services.";
      break;
   case PEVO_REQ_SET_RUN_AS_USER:
      err << "Failed to set run as user.";
      break;
   case PEVO_REQ_DUMP_LIVE_CORE:
      err << "Dump service livecore request failed.";
      break;
   case PEVO_REQ_CONTROL_ACTION:
      err << "Failed to perform control action on Pevo.\n";
      break;
   }
   const char *text = PevoStatusMessage(code);
   // PevoStatusMessage may return null, in which case nothing follows "Error:". An invalid reply
   // arrives here as PEVO_STATUS_SYSTEM_ERROR from GetStatusCode.
   err << " Error: " << (text ? text : "") << "\n";
   return static_cast<int>(code);
}
