// The request server: the listening socket, the request map and each request's
// states from the first header byte to the clean-up of its connection.
#include "PevoServer.h"

#include "PeerCred.h"
#include "PevoConfig.h"
#include "PevoProtocol.h"
#include "RequestTargets.h"
#include "Service.h"
#include "ServiceEnums.h"
#include "SysProcess.h"
#include "asyncsocket.h"
#include "log.h"
#include "platform/Platform.h"
#include "pollDefault.h"
#include "telemetry/Telemetry.h"

#include <errno.h>
#include <stdarg.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <map>

namespace Pevo
{

namespace
{

// Set by Create and cleared by Close before the socket itself is closed.
AsyncSocket *gListener; // the one listening socket; null when there is none

// Every open connection and its request; the map owns both.
std::map<AsyncSocket *, std::unique_ptr<PevoRequest>> gRequests;

// Falls back to built-in defaults when no configuration has been created, so socket timeouts still
// have a value.
const PevoSettings &Settings()
{
   static const PevoSettings defaults;
   PevoConfig *config = PevoConfig::Get();
   return config != nullptr ? config->Settings() : defaults;
}

void LogDebug(const char *format, ...) __attribute__((format(printf, 1, 2)));
void LogDebug(const char *format, ...)
{
   va_list args;
   va_start(args, format);
   Log_WriteV(VMW_LOG_DEBUG_00, format, args);
   va_end(args);
}

void LogError(const char *format, ...) __attribute__((format(printf, 1, 2)));
void LogError(const char *format, ...)
{
   va_list args;
   va_start(args, format);
   Log_WriteV(VMW_LOG_ERROR, format, args);
   va_end(args);
}

// The result of ProbeSocketFile; only FREE and STALE let ClearSocketPath go on.
enum class SocketFileUse { FREE, STALE, IN_USE, NOT_A_SOCKET, UNKNOWN };

/*
 * Whether the path may be taken over. A socket file outlives the daemon that
 * made it, so a leftover one is normal after a crash; but a daemon that still
 * answers there keeps its socket, and a file of any other kind is not ours.
 */
SocketFileUse ProbeSocketFile(const std::string &path, int &probeError)
{
   struct stat info;
   // Any lstat failure, not only a missing file, counts as free.
   if (lstat(path.c_str(), &info) != 0) {
      return SocketFileUse::FREE;
   }
   if (!S_ISSOCK(info.st_mode)) {
      return SocketFileUse::NOT_A_SOCKET;
   }
   struct sockaddr_un address;
   memset(&address, 0, sizeof address);
   address.sun_family = AF_UNIX;
   // sun_path must keep room for the terminating zero left by memset, so a path of exactly its
   // size is refused.
   if (path.size() >= sizeof address.sun_path) {
      probeError = ENAMETOOLONG;
      return SocketFileUse::UNKNOWN;
   }
   memcpy(address.sun_path, path.c_str(), path.size());
   // Non-blocking, so probing a live but busy server cannot hold up start-up.
   int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
   if (fd < 0) {
      probeError = errno;
      return SocketFileUse::UNKNOWN;
   }
   // A listener with a full backlog answers EAGAIN: it is alive all the same.
   int result = connect(fd, reinterpret_cast<struct sockaddr *>(&address), sizeof address);
   probeError = result == 0 ? 0 : errno;
   close(fd);
   // EINPROGRESS also counts as a live peer, since a non-blocking connect may report it before the
   // connection completes.
   if (result == 0 || probeError == EAGAIN || probeError == EINPROGRESS) {
      return SocketFileUse::IN_USE;
   }
   // A refused connection means a socket file with no listener behind it, the leftover of a daemon
   // that is gone.
   if (probeError == ECONNREFUSED) {
      return SocketFileUse::STALE;
   }
   // The file vanished between lstat and connect.
   if (probeError == ENOENT) {
      return SocketFileUse::FREE;
   }
   return SocketFileUse::UNKNOWN;
}

// Makes room for the listener; false (after its message) when the path is not ours to take.
bool ClearSocketPath(const std::string &path)
{
   int probeError = 0;
   switch (ProbeSocketFile(path, probeError)) {
   case SocketFileUse::FREE:
      return true;
   case SocketFileUse::STALE:
      // ENOENT here means the file was already removed, which serves as well as removing it.
      if (unlink(path.c_str()) != 0 && errno != ENOENT) {
         LogError("Failed to remove the stale socket %s: %s\n", path.c_str(), strerror(errno));
         return false;
      }
      return true;
   case SocketFileUse::IN_USE:
      LogError("Another Pevo server is listening on %s; leaving its socket alone.\n", path.c_str());
      return false;
   case SocketFileUse::NOT_A_SOCKET:
      LogError("%s exists and is not a socket; leaving it alone.\n", path.c_str());
      return false;
   case SocketFileUse::UNKNOWN:
      break;
   }
   LogError("Cannot tell whether a server listens on %s (%s); leaving it alone.\n", path.c_str(),
            strerror(probeError));
   return false;
}

// The highest request type CheckHeader accepts; any type above it is refused.
constexpr uint32_t kMaxRequestType = PEVO_REQ_DUMP_LIVE_CORE;

} // namespace

/* The server. */

bool PevoServer::Create(const std::string &socketPath)
{
   // A second Create reuses the listener but still reapplies ownership and mode to the path.
   if (gListener != nullptr) {
      Log_Warning("Server instance already exists, returning existing instance\n");
   } else {
      if (!ClearSocketPath(socketPath)) {
         return false;
      }
      int error = ASOCKERR_SUCCESS;
      gListener =
          AsyncSocket_ListenUnixDomain(socketPath.c_str(), OnAccept, nullptr, nullptr, &error);
      if (gListener == nullptr) {
         LogError("Creation of Pevo Server failed with error %s\n", AsyncSocket_ErrorText(error));
         return false;
      }
   }
   return SetSocketPermissions(socketPath);
}

bool PevoServer::SetSocketPermissions(const std::string &socketPath)
{
   gid_t group;
   if (!Platform::GetSocketGroup(group)) {
      LogError("Error in getting the pevoapi GID.\n");
      return false;
   }
   // Ownership is applied to the path only after listening, once the socket file exists.
   if (chown(socketPath.c_str(), Platform::GetSocketOwner(), group) != 0) {
      LogError("Error in setting the ownership of the pevoserver PIPE.\n");
      return false;
   }
   // With 0775, owner and group have the write permission that connecting to a Unix socket path
   // needs on Linux; others lack it.
   if (chmod(socketPath.c_str(), 0775) != 0) {
      LogError("Error in setting the permissions of the pevoserver PIPE.\n");
      return false;
   }
   return true;
}

bool PevoServer::Close()
{
   // Close drops the socket for good, so the handle is forgotten rather than asked again.
   if (gListener == nullptr) {
      return true;
   }
   AsyncSocket *listener = gListener;
   gListener = nullptr;
   // A listener that is already closed is not closed again; either way the handle has already been
   // forgotten.
   if (AsyncSocket_GetState(listener) == AsyncSocketClosed) {
      return true;
   }
   return AsyncSocket_Close(listener) == ASOCKERR_SUCCESS;
}

size_t PevoServer::GetRequestCount()
{
   // The number of connections accepted and not yet cleaned up.
   return gRequests.size();
}

void PevoServer::OnAccept(AsyncSocket *socket, void *)
{
   // A connection whose peer credentials cannot be read is closed before any request object
   // exists.
   std::unique_ptr<PeerCred> credentials(PeerCred::Create(socket));
   if (!credentials) {
      AsyncSocket_Close(socket);
      return;
   }
   PevoRequest *request = new PevoRequest(socket, std::move(credentials));
   // The map takes ownership first, so OnCleanup can find and free the request even on the error
   // path below.
   gRequests[socket].reset(request);
   if (AsyncSocket_SetErrorFn(socket, PevoRequest::OnError, request) != ASOCKERR_SUCCESS) {
      LogError("Failed to set Error function when accepting new request\n");
      PevoRequest::OnCleanup(request);
      return;
   }
   request->Begin();
}

/* The request's states. */

PevoRequest::PevoRequest(AsyncSocket *socket, std::unique_ptr<PeerCred> credentials)
    : socket_(socket), credentials_(std::move(credentials))
{
}

PevoRequest::~PevoRequest() = default;

/*
 * [state][event]: RECEIVED, SENT, SOCKET_ERROR, TIMEOUT, REPLY. A request in
 * PROCESS belongs to the operation it started until that operation answers:
 * an error there only detaches the connection, and the answer, finding no
 * connection to send on, cleans up.
 */
PevoRequest::Action PevoRequest::Transition(PevoRequestState state, Event event)
{
   static const Action kTable[kStateCount][kEventCount] = {
       /* NEW */ {nullptr, nullptr, nullptr, nullptr, nullptr},
       /* RECV_HEADER */
       {&PevoRequest::CheckHeader, nullptr, &PevoRequest::DropConnection, &PevoRequest::Expire,
        &PevoRequest::StartReply},
       /* RECV_PAYLOAD */
       {&PevoRequest::EndPayload, nullptr, &PevoRequest::DropConnection, &PevoRequest::Expire,
        nullptr},
       /* PROCESS */
       {nullptr, nullptr, &PevoRequest::DetachPeer, nullptr, &PevoRequest::StartReply},
       /* SEND_REPLY */
       {nullptr, &PevoRequest::CheckSent, &PevoRequest::DropConnection, nullptr, nullptr},
       /* CLEANUP */ {nullptr, nullptr, nullptr, nullptr, nullptr},
   };
   // Refuses a state or event outside the table's bounds instead of reading past it.
   if (state >= kStateCount || event >= kEventCount) {
      return nullptr;
   }
   return kTable[state][event];
}

void PevoRequest::Handle(Event event, int argument)
{
   // An event with no action in the current state is dropped silently. For example, TIMEOUT in
   // PROCESS does nothing because no timer is armed there.
   Action action = Transition(state_, event);
   if (action != nullptr) {
      (this->*action)(argument);
   }
}

void PevoRequest::Advance(PevoRequestState next)
{
   struct Entry {
      bool (PevoRequest::*work)();
      const char *failure; // null: the state cannot fail
   };
   static const Entry kEntries[kStateCount] = {
       /* NEW */ {nullptr, nullptr},
       /* RECV_HEADER */
       {&PevoRequest::EnterRecvHeader, "Failed to retrieve header. Cleaning up...\n"},
       /* RECV_PAYLOAD */
       {&PevoRequest::EnterRecvPayload, "Failed to retrieve payload. Cleaning up...\n"},
       /* PROCESS */ {&PevoRequest::EnterProcess, nullptr},
       /* SEND_REPLY */
       {&PevoRequest::EnterSendReply, "Failed to send reply for the request. Cleaning up...\n"},
       /* CLEANUP */ {&PevoRequest::EnterCleanup, nullptr},
   };
   // Clean-up is scheduled once: a second schedule would free the request twice.
   if (state_ == CLEANUP) {
      return;
   }
   // The state is set before the entry work runs, so a reply produced synchronously inside it,
   // such as Dispatch answering at once, is handled by the new state's row.
   state_ = next;
   const Entry &entry = kEntries[next];
   // PROCESS never fails. A failing receive or send state logs its message and moves to CLEANUP.
   if (entry.work != nullptr && !(this->*entry.work)() && entry.failure != nullptr) {
      LogError("%s", entry.failure);
      Advance(CLEANUP);
   }
}

bool PevoRequest::EnterRecvHeader()
{
   // The header buffer has a fixed size, and the payload size is read from it.
   header_.assign(PEVO_MSG_HEADER_LEN, 0);
   return ArmTimer(header_);
}

bool PevoRequest::EnterRecvPayload()
{
   // Sized from the header's length field, which CheckHeader has already matched against the
   // length expected for the type.
   payload_.assign(PevoDecodeHeader(header_.data()).length, 0);
   return ArmTimer(payload_);
}

bool PevoRequest::EnterProcess()
{
   Dispatch();
   return true;
}

bool PevoRequest::EnterSendReply()
{
   // replyLength_ holds the full size, so CheckSent can tell a complete send from a short one.
   return AsyncSocket_Send(socket_, reply_.data(), static_cast<int>(replyLength_), OnSent, this) ==
          ASOCKERR_SUCCESS;
}

bool PevoRequest::EnterCleanup()
{
   // Clean-up frees the request, so it must run after the callback that got us here.
   if (Poll_AddTimer(OnCleanup, this, 0, false, nullptr) != POLL_SUCCESS) {
      LogError("Scheduling of Request cleanup failed.\n");
      return false;
   }
   return true;
}

bool PevoRequest::ArmTimer(std::vector<uint8_t> &buffer)
{
   // Each receive gets its own one-shot timer. Example: with socketIOTimeout 5, the header and
   // then the payload each get 5 seconds, not 5 seconds together.
   if (Poll_AddTimer(OnTimer, this, Settings().SocketIOTimeoutUsec(), false, nullptr) !=
       POLL_SUCCESS) {
      return false;
   }
   if (AsyncSocket_Recv(socket_, buffer.data(), static_cast<int>(buffer.size()), OnReceived,
                        this) != ASOCKERR_SUCCESS) {
      // Without this, the timer would later fire on a request that is already being cleaned up.
      RemoveTimer();
      return false;
   }
   return true;
}

void PevoRequest::RemoveTimer()
{
   Poll_RemoveTimer(OnTimer, this, false);
}

void PevoRequest::CancelRecv()
{
   // A completed receive re-arms itself on the same buffer; this request wants no more bytes.
   AsyncSocket_CancelRecv(socket_, nullptr, nullptr, nullptr);
}

/* Actions of the transition table. */

void PevoRequest::CheckHeader(int)
{
   // The header arrived in time, so its timer is removed first.
   RemoveTimer();
   PevoMsgHeader header = PevoDecodeHeader(header_.data());
   type_ = header.type;
   uint32_t expected = 0;
   // Valid only if the type is known, is not the HA failover type, has a defined payload length,
   // and declares exactly that length. A header declaring one byte more than its type's expected
   // length is refused.
   bool valid = header.type <= kMaxRequestType && header.type != PEVO_REQ_HA_NODE_FAILOVER &&
                PevoRequestPayloadLength(header.type, &expected) && header.length == expected;
   if (!valid) {
      LogError("Validation of request failed. Sending Error reply.\n");
      CancelRecv();
      // This reply arrives while the state is RECV_HEADER, whose REPLY cell is StartReply, so the
      // error goes out without ever entering PROCESS.
      SendReply(PEVO_STATUS_INVALID_REQUEST, std::string());
   } else if (header.length > 0) {
      Advance(RECV_PAYLOAD);
   } else {
      CancelRecv();
      // No payload: the pending receive is cancelled and the request is dispatched straight away.
      Advance(PROCESS);
   }
}

void PevoRequest::EndPayload(int)
{
   RemoveTimer();
   CancelRecv();
   Advance(PROCESS);
}

void PevoRequest::DropConnection(int)
{
   // Only the receiving states have a timer armed.
   if (state_ == RECV_HEADER || state_ == RECV_PAYLOAD) {
      RemoveTimer();
   }
   // Stops further socket callbacks for this request before it is queued for freeing.
   AsyncSocket_CancelCallbacks(socket_);
   Advance(CLEANUP);
}

void PevoRequest::Expire(int)
{
   // The one-shot timer has already fired, so only the socket callbacks remain to cancel.
   AsyncSocket_CancelCallbacks(socket_);
   Advance(CLEANUP);
}

void PevoRequest::DetachPeer(int)
{
   // The request stays in PROCESS and in the map. The pending operation still holds it as client
   // data, and its answer drives the clean-up.
   AsyncSocket_CancelCallbacks(socket_);
}

void PevoRequest::StartReply(int)
{
   // staged_ is moved out, then cleared so it is in a defined empty state.
   reply_ = std::move(staged_);
   staged_.clear();
   replyLength_ = static_cast<uint32_t>(reply_.size());
   Advance(SEND_REPLY);
}

void PevoRequest::CheckSent(int length)
{
   // Example: a 40-byte reply reported as 40 ends the request; any other count is only logged.
   if (static_cast<uint32_t>(length) == replyLength_) {
      Advance(CLEANUP);
   } else {
      // Only a cancelled send reports a short count; the path that cancelled it cleans up.
      LogError("Amount of data sent is less than expected\n");
   }
}

/* Entries. */

void PevoRequest::OnReceived(void *, int, AsyncSocket *, void *clientData)
{
   // The receive arguments are ignored, because the data already sits in the request's own header_
   // or payload_ buffer.
   static_cast<PevoRequest *>(clientData)->Handle(RECEIVED, 0);
}

void PevoRequest::OnSent(void *, int length, AsyncSocket *, void *clientData)
{
   static_cast<PevoRequest *>(clientData)->Handle(SENT, length);
}

void PevoRequest::OnError(int error, AsyncSocket *, void *clientData)
{
   LogError("Error Callback fired with error %s\n", AsyncSocket_ErrorText(error));
   static_cast<PevoRequest *>(clientData)->Handle(SOCKET_ERROR, error);
}

void PevoRequest::OnTimer(void *clientData)
{
   PevoRequest *request = static_cast<PevoRequest *>(clientData);
   LogError("Timer Callback fired in state %d\n", static_cast<int>(request->state_));
   request->Handle(TIMEOUT, 0);
}

void PevoRequest::OnCleanup(void *clientData)
{
   // socket_ is copied out because the request may be destroyed together with owned.
   PevoRequest *request = static_cast<PevoRequest *>(clientData);
   AsyncSocket *socket = request->socket_;
   auto entry = gRequests.find(socket);
   // The local keeps the request alive until the socket is closed and frees it when the function
   // returns.
   std::unique_ptr<PevoRequest> owned;
   if (entry != gRequests.end()) {
      owned = std::move(entry->second);
      gRequests.erase(entry);
   }
   if (AsyncSocket_GetState(socket) != AsyncSocketClosed) {
      AsyncSocket_Close(socket);
   }
}

void PevoRequest::OnServiceDone(uint32_t code, Service *, void *clientData)
{
   // Service results carry no message text.
   static_cast<PevoRequest *>(clientData)->SendReply(code, std::string());
}

void PevoRequest::OnBatchDone(uint32_t code, const std::string &failedServices, void *clientData)
{
   static_cast<PevoRequest *>(clientData)->SendReply(code, failedServices);
}

void PevoRequest::OnLiveCoreDone(uint32_t code, Service *service, const std::string &corePath,
                                 void *clientData)
{
   static_cast<PevoRequest *>(clientData)->SendLiveCoreReply(code, service, corePath);
}

/* Replies. */

void PevoRequest::Reply(std::vector<uint8_t> message)
{
   // The message is staged, not sent: the REPLY event decides from the state whether and how it
   // goes out.
   staged_ = std::move(message);
   Handle(REPLY, 0);
}

void PevoRequest::SendReply(uint32_t code, const std::string &message)
{
   if (code == PEVO_STATUS_SUCCESS) {
      Reply(PevoEncodeSuccessReply());
   } else {
      PevoErrorReply error;
      error.code = code;
      error.message = message;
      Reply(PevoEncodeErrorReply(error));
   }
   // Of the reply senders here, only this one updates the service operation counts.
   UpdateSvcsOperationCount();
}

void PevoRequest::SendListReply(const std::vector<std::string_view> &names)
{
   Reply(PevoEncodeNameListReply(names));
}

void PevoRequest::SendStatusReply(const std::string &name, Service &service)
{
   ServiceStatus status;
   service.GetStatus(status);
   PevoServiceStatus reply;
   reply.name = name;
   reply.runState = static_cast<uint32_t>(status.runState);
   reply.startupType = static_cast<uint32_t>(service.GetStartupType());
   reply.healthState = static_cast<uint32_t>(service.GetHealth());
   reply.timeInStateMs = status.msSinceStateChange;
   // A stopped service reports whether it stopped by failure; any other state reports its pid
   // instead.
   if (status.runState == ServiceRunState::STOPPED) {
      reply.failStop = status.failStop ? 1 : 0;
   } else {
      reply.pid = status.pid;
   }
   reply.runAsUser = service.GetRunAsUser();
   reply.healthData = service.GetHealthDetail();
   Reply(PevoEncodeServiceStatusReply(reply));
}

void PevoRequest::SendLiveCoreReply(uint32_t code, Service *, const std::string &corePath)
{
   if (code == PEVO_STATUS_SUCCESS) {
      PevoLiveCoreReply reply;
      reply.path = corePath;
      Reply(PevoEncodeLiveCoreReply(reply));
   } else {
      PevoErrorReply error;
      error.code = code;
      // A failed live core reply carries only the code, with no message.
      Reply(PevoEncodeErrorReply(error));
   }
}

/* Dispatch. */

void PevoRequest::Dispatch()
{
   // Every handler below must lead to a reply, at once or from a callback. A request left without
   // one stays in PROCESS with no timer.
   Log_Info("Client info %s\n", credentials_->ToString().c_str());
   switch (type_) {
   case PEVO_REQ_START:
      return StartRequest();
   case PEVO_REQ_STOP:
      return StopRequest();
   case PEVO_REQ_RESTART:
      return RestartRequest();
   case PEVO_REQ_LIST_SERVICES:
      return ListRequest();
   case PEVO_REQ_GET_STATE:
      return StatusRequest();
   case PEVO_REQ_SET_SVC_STATE:
      return StartupTypeRequest();
   case PEVO_REQ_GET_DEPENDENCIES:
      return DependenciesRequest();
   case PEVO_REQ_BATCH_START:
      return BatchStartRequest();
   case PEVO_REQ_BATCH_STOP:
      return BatchStopRequest();
   case PEVO_REQ_CORE_DUMP:
      return CoreDumpRequest();
   case PEVO_REQ_SET_RECOVERY_PROFILE:
      return RecoveryProfileRequest();
   case PEVO_REQ_SET_RUN_AS_USER:
      return RunAsUserRequest();
   case PEVO_REQ_CONTROL_ACTION:
      return ControlRequest();
   case PEVO_REQ_DUMP_LIVE_CORE:
      return LiveCoreRequest();
   default:
      // Type 9 and the reply types never pass the header check.
      return SendReply(PEVO_STATUS_INVALID_REQUEST, std::string());
   }
}

Service *PevoRequest::LookUp(const std::string &name)
{
   Service *service = GetRequestTargets().FindService(name);
   if (service == nullptr) {
      // The miss is answered here, so callers only test for null and return.
      SendReply(PEVO_STATUS_INVALID_INPUT, std::string());
   }
   return service;
}

void PevoRequest::ServiceOperation(const char *logFormat,
                                   void (Service::*operation)(ServiceRequestCallback, void *))
{
   PevoSvcNameReq request;
   PevoDecodeSvcNameReq(payload_.data(), payload_.size(), &request);
   Log_Info(logFormat, request.name.c_str());
   // The service answers through OnServiceDone, with this request as client data.
   if (Service *service = LookUp(request.name)) {
      (service->*operation)(OnServiceDone, this);
   }
}

void PevoRequest::StartRequest()
{
   ServiceOperation("Received start request for %s\n", &Service::SetStart);
}

void PevoRequest::StopRequest()
{
   ServiceOperation("Received stop request for %s\n", &Service::SetStop);
}

void PevoRequest::RestartRequest()
{
   ServiceOperation("Received restart request for %s\n", &Service::SetRestart);
}

void PevoRequest::ListRequest()
{
   LogDebug("Received request to get services list\n");
   std::vector<std::string_view> names;
   GetRequestTargets().ListServiceNames(names);
   SendListReply(names);
}

void PevoRequest::StatusRequest()
{
   PevoSvcNameReq request;
   PevoDecodeSvcNameReq(payload_.data(), payload_.size(), &request);
   LogDebug("Received request to get service state for %s\n", request.name.c_str());
   if (Service *service = LookUp(request.name)) {
      SendStatusReply(request.name, *service);
   }
}

void PevoRequest::StartupTypeRequest()
{
   SetSvcStateReq request;
   PevoDecodeSetSvcStateReq(payload_.data(), payload_.size(), &request);
   LogDebug("Received SetSvcStateReq request for %s, State %d\n", request.name.c_str(),
            static_cast<int>(request.startupType));
   if (Service *service = LookUp(request.name)) {
      SendReply(service->SetStartupType(request.startupType), std::string());
   }
}

void PevoRequest::DependenciesRequest()
{
   PevoSvcNameReq request;
   PevoDecodeSvcNameReq(payload_.data(), payload_.size(), &request);
   LogDebug("Received request to get dependencies for %s\n", request.name.c_str());
   if (Service *service = LookUp(request.name)) {
      const std::vector<std::string> &dependencies = service->GetDependencies();
      // The views point into the service's own strings and are encoded before this temporary
      // vector goes away.
      SendListReply(std::vector<std::string_view>(dependencies.begin(), dependencies.end()));
   }
}

void PevoRequest::BatchStartRequest()
{
   Batch(true);
}

void PevoRequest::BatchStopRequest()
{
   Batch(false);
}

void PevoRequest::Batch(bool start)
{
   PevoBatchReq request;
   PevoDecodeBatchReq(payload_.data(), payload_.size(), &request);
   // Any value other than 1 means false.
   bool ignoreFail = request.ignoreFail == 1;
   bool parallel = Settings().parallelServiceOperation;
   RequestTargets &targets = GetRequestTargets();
   if (start) {
      // The batch answers through OnBatchDone, passing the list of services that failed.
      targets.BatchStart(request.profile, ignoreFail, parallel, OnBatchDone, this);
   } else {
      targets.BatchStop(request.profile, ignoreFail, parallel, OnBatchDone, this);
   }
}

void PevoRequest::CoreDumpRequest()
{
   /*
    * Only the kernel's core-dump program, which runs as root, has a core to
    * report; from anyone else the notice would trigger a service's core-dump
    * recovery on demand.
    */
   if (credentials_->GetUid() != 0) {
      LogError("Core dump notice from uid %d refused: only root may send it.\n",
               static_cast<int>(credentials_->GetUid()));
      SendReply(PEVO_STATUS_INVALID_REQUEST, std::string());
      return;
   }
   PevoCoreDumpReq request;
   PevoDecodeCoreDumpReq(payload_.data(), payload_.size(), &request);
   // Success is replied as soon as the pid has been handed to NotifyCoreDump.
   NotifyCoreDump(request.pid);
   SendReply(PEVO_STATUS_SUCCESS, std::string());
}

void PevoRequest::RecoveryProfileRequest()
{
   uint32_t profile = 0;
   PevoDecodeRecoveryProfileReq(payload_.data(), payload_.size(), &profile);
   // Values from INVALID upward are refused; for example, a value equal to INVALID gets
   // INVALID_INPUT.
   if (profile >= static_cast<uint32_t>(RecoveryActionProfile::INVALID)) {
      SendReply(PEVO_STATUS_INVALID_INPUT, std::string());
      return;
   }
   RecoveryActionProfile value = static_cast<RecoveryActionProfile>(profile);
   // Without a configuration the profile is not stored, yet success is still replied.
   if (PevoConfig *config = PevoConfig::Get()) {
      config->SetRecoveryActionProfile(value);
   }
   SendReply(PEVO_STATUS_SUCCESS, std::string());
   // The request is still alive here because clean-up is deferred by a timer, so it may be used
   // after SendReply.
   Log_Info("Set recovery action profile to %s.\n", RecoveryProfileName(value));
}

void PevoRequest::RunAsUserRequest()
{
   PevoRunAsUserReq request;
   PevoDecodeRunAsUserReq(payload_.data(), payload_.size(), &request);
   LogDebug("Received Run as User for Svc = %s, User = %s\n", request.name.c_str(),
            request.user.c_str());
   if (Service *service = LookUp(request.name)) {
      SendReply(service->SetRunAsUser(request.user), std::string());
   }
}

void PevoRequest::ControlRequest()
{
   PevoControlReq request;
   PevoDecodeControlReq(payload_.data(), payload_.size(), &request);
   RequestTargets &targets = GetRequestTargets();
   if (request.refreshHealth != 0) {
      // A health refresh takes over the request, and the other flags in it are not acted on. The
      // answer comes from OnBatchDone.
      targets.BatchApiHealth("ALL", true, true, OnBatchDone, this);
      return;
   }
   bool succeeded = true;
   if (request.reloadConfig != 0) {
      // Each call is made before the && test, so every requested action runs even after an earlier
      // one has failed.
      succeeded = targets.ReloadAll() && succeeded;
   }
   if (request.resetCounters != 0) {
      succeeded = targets.ResetAllFailCounters() && succeeded;
   }
   if (request.saveStats != 0) {
      succeeded = targets.SaveAllStats() && succeeded;
   }
   Log_Info("%s in performing control action on all services\n",
            succeeded ? "Succeeded" : "Failed");
   SendReply(succeeded ? PEVO_STATUS_SUCCESS : PEVO_STATUS_SYSTEM_ERROR, std::string());
}

void PevoRequest::LiveCoreRequest()
{
   PevoSvcNameReq request;
   PevoDecodeSvcNameReq(payload_.data(), payload_.size(), &request);
   Log_Info("Received dump livecore request for %s\n", request.name.c_str());
   Service *service = GetRequestTargets().FindService(request.name);
   if (service == nullptr) {
      // Answered through SendLiveCoreReply, so no operation counts are updated.
      SendLiveCoreReply(PEVO_STATUS_INVALID_INPUT, nullptr, std::string());
      return;
   }
   // The dump answers through OnLiveCoreDone, passing the core path.
   GetServiceHooks().DumpLiveCore(*service, OnLiveCoreDone, this);
}

} // namespace Pevo
