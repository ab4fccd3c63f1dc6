/*
 * HaNodeFailoverClient.h -- asks the high-availability listener (an outside
 * process on the unix socket "hadrellistener" in the data directory) to fail
 * this node over: one header-only request of type 9 in the daemon's own
 * protocol, answered by a bare success (15) or error (16) header.
 *
 * One client per call, on the main poll loop; it frees itself. Its states:
 *   0 new -> 1 send request (once connected) -> 2 receive header
 *   -> 4 complete -> 5 clean up
 * An error of the socket, the reply timer, a bad reply or a step that cannot
 * be armed lead from any state to 5. State 3 (receive payload) exists for
 * symmetry with the request server and is never entered: a valid reply has
 * no payload.
 */
#ifndef PEVO_HANODEFAILOVERCLIENT_H
#define PEVO_HANODEFAILOVERCLIENT_H

#include "asyncsocket.h"

#include <stdint.h>

#include <string>

namespace Pevo
{

// success: the listener answered with a success reply.
typedef void (*HaFailoverDoneFn)(bool success, void *clientData);

class HaNodeFailoverClient
{
public:
   /*
    * True when the connection is under way; the completion then runs exactly
    * once, later, from the poll loop. False (after its log line) when there is
    * nothing to connect to; the completion is then never called. Each receive
    * may take at most timeoutSec seconds.
    */
   static bool Send(const std::string &socketPath, HaFailoverDoneFn completion, void *clientData,
                    uint32_t timeoutSec);

   enum State : uint32_t {
      NEW = 0,
      SEND_REQUEST = 1,
      RECV_HEADER = 2,
      RECV_PAYLOAD = 3,
      COMPLETE = 4,
      CLEANUP = 5,
   };

private:
   HaNodeFailoverClient() = default;
   ~HaNodeFailoverClient();

   void Advance(State state);
   bool ArmReceive(uint8_t *buffer, uint32_t length);
   void ReportFailure();
   void Finish(bool success);

   static void OnConnected(AsyncSocket *socket, void *clientData);
   static void OnSent(void *buffer, int length, AsyncSocket *socket, void *clientData);
   static void OnReceived(void *buffer, int length, AsyncSocket *socket, void *clientData);
   static void OnError(int error, AsyncSocket *socket, void *clientData);
   static void OnTimer(void *clientData);
   static void OnCleanup(void *clientData);

   AsyncSocket *socket_ = nullptr; // owned; closed at clean-up unless already closed
   uint8_t *header_ = nullptr;     // owned: the received reply header (16 bytes)
   uint8_t *payload_ = nullptr;    // owned: a reply payload (never allocated, see above)
   uint8_t *request_ = nullptr;    // owned: the encoded request (16 bytes)
   State state_ = NEW;
   uint32_t requestType_;
   void *clientData_ = nullptr;
   uint32_t timeoutSec_ = 0;
   uint32_t sendLength_ = 0;
   HaFailoverDoneFn completion_ = nullptr;
   bool completed_ = false; // the completion has run
   bool timerArmed_ = false;
};

} // namespace Pevo

#endif
