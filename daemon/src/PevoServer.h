/*
 * PevoServer.h -- the daemon's end of its socket protocol. PevoServer listens
 * on "pevoserver" in the data directory; each accepted connection becomes one
 * PevoRequest, which reads one request under the SocketIOTimeout timer, checks
 * its header before reading any payload, hands it to the service manager or a
 * service, and sends the one reply when the operation has finished.
 *
 * The module owns the listening socket and, in its request map, every request
 * with its connection; a request is freed only by its clean-up callback on the
 * poll loop, never inside one of its own callbacks. Everything runs on the
 * main thread.
 */
#ifndef PEVO_PEVOSERVER_H
#define PEVO_PEVOSERVER_H

#include "ServiceHooks.h"

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct AsyncSocket AsyncSocket;

namespace Pevo
{

class PeerCred;
class Service;

class PevoServer
{
public:
   /*
    * Listens on `socketPath` and gives the file its owner, group and mode 0775.
    * A file already at the path is removed only when it is a socket nobody
    * listens on: a live server keeps its socket and Create fails.
    */
   static bool Create(const std::string &socketPath);
   // Stops accepting; requests in flight finish normally. True also when already closed.
   static bool Close();
   // Open connections, each with its request.
   static size_t GetRequestCount();

private:
   static bool SetSocketPermissions(const std::string &socketPath);
   static void OnAccept(AsyncSocket *socket, void *clientData);
};

// 0 is a request just accepted.
enum PevoRequestState : uint32_t {
   PEVO_REQUEST_NEW = 0,
   RECV_HEADER = 1,
   RECV_PAYLOAD = 2,
   PROCESS = 3,
   SEND_REPLY = 4,
   CLEANUP = 5,
};

class PevoRequest
{
public:
   PevoRequest(AsyncSocket *socket, std::unique_ptr<PeerCred> credentials);
   ~PevoRequest();
   PevoRequest(const PevoRequest &) = delete;
   PevoRequest &operator=(const PevoRequest &) = delete;

   PevoRequestState GetState() const { return state_; }

   // Completions of the operations a request starts; client data is the request.
   static void OnServiceDone(uint32_t code, Service *service, void *clientData);
   static void OnBatchDone(uint32_t code, const std::string &failedServices, void *clientData);
   static void OnLiveCoreDone(uint32_t code, Service *service, const std::string &corePath,
                              void *clientData);

   // Replies: each encodes the reply message and enters SEND_REPLY. A request is answered
   // once; an answer that comes later is ignored.
   void SendReply(uint32_t code, const std::string &message);
   void SendListReply(const std::vector<std::string_view> &names);
   void SendStatusReply(const std::string &name, Service &service);
   void SendLiveCoreReply(uint32_t code, Service *service, const std::string &corePath);

   // Entries of the connection and of the receive timer; client data is the request.
   static void OnReceived(void *buffer, int length, AsyncSocket *socket, void *clientData);
   static void OnSent(void *buffer, int length, AsyncSocket *socket, void *clientData);
   static void OnError(int error, AsyncSocket *socket, void *clientData);
   static void OnTimer(void *clientData);

   // Enters RECV_HEADER; the server calls it once the request is in its map.
   void Begin() { Advance(RECV_HEADER); }
   // Frees the request and closes its connection.
   static void OnCleanup(void *clientData);

private:
   enum Event : uint32_t { RECEIVED = 0, SENT = 1, SOCKET_ERROR = 2, TIMEOUT = 3, REPLY = 4 };
   static constexpr size_t kEventCount = 5;
   static constexpr size_t kStateCount = 6;
   typedef void (PevoRequest::*Action)(int argument);
   // The action for an event in a state, or null when the event changes nothing there.
   static Action Transition(PevoRequestState state, Event event);

   void Handle(Event event, int argument);
   void Advance(PevoRequestState next);
   void Reply(std::vector<uint8_t> message);

   // Work on entering a state; false when it failed.
   bool EnterRecvHeader();
   bool EnterRecvPayload();
   bool EnterProcess();
   bool EnterSendReply();
   bool EnterCleanup();
   bool ArmTimer(std::vector<uint8_t> &buffer);
   void RemoveTimer();
   void CancelRecv();

   // Actions of the transition table.
   void CheckHeader(int);
   void EndPayload(int);
   void DropConnection(int);
   void Expire(int);
   void DetachPeer(int);
   void StartReply(int);
   void CheckSent(int length);

   // The dispatch by request type, after the header and payload have arrived.
   void Dispatch();
   Service *LookUp(const std::string &name);
   void ServiceOperation(const char *logFormat,
                         void (Service::*operation)(ServiceRequestCallback, void *));
   void StartRequest();
   void StopRequest();
   void RestartRequest();
   void ListRequest();
   void StatusRequest();
   void StartupTypeRequest();
   void DependenciesRequest();
   void BatchStartRequest();
   void BatchStopRequest();
   void Batch(bool start);
   void CoreDumpRequest();
   void RecoveryProfileRequest();
   void RunAsUserRequest();
   void ControlRequest();
   void LiveCoreRequest();

   AsyncSocket *socket_; // owned: closed at clean-up unless already closed
   PevoRequestState state_ = PEVO_REQUEST_NEW;
   uint32_t replyLength_ = 0;
   std::vector<uint8_t> header_;
   std::vector<uint8_t> payload_; // exactly the announced length; empty for none
   std::vector<uint8_t> reply_;   // header and payload of the reply, sent in one piece
   std::vector<uint8_t> staged_;  // a reply on its way into reply_
   std::unique_ptr<PeerCred> credentials_;
   uint32_t type_ = 0;
};

} // namespace Pevo

#endif
