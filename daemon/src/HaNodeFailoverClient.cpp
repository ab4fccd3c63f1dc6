// The failover request to the high-availability listener; see HaNodeFailoverClient.h.
#include "HaNodeFailoverClient.h"

#include "PevoProtocol.h"
#include "log.h"
#include "pollDefault.h"
#include "util.h"

#include <stdlib.h>

namespace Pevo
{

namespace
{

// Timer delays are given to Poll_AddTimer in microseconds, so a timeout of 30 s becomes 30 *
// 1000000 = 30000000; the seconds are widened to int64_t before the multiply so that a large
// uint32_t timeout cannot overflow.
const int64_t kUsecPerSec = 1000000;

} // namespace

bool HaNodeFailoverClient::Send(const std::string &socketPath, HaFailoverDoneFn completion,
                                void *clientData, uint32_t timeoutSec)
{
   // The client lives on the heap from here on and is freed only through OnCleanup, or right below
   // when the connection cannot even start.
   HaNodeFailoverClient *client = new HaNodeFailoverClient();
   client->requestType_ = PEVO_REQ_HA_NODE_FAILOVER;
   client->clientData_ = clientData;
   client->timeoutSec_ = timeoutSec;
   client->completion_ = completion;
   int error = ASOCKERR_SUCCESS;
   AsyncSocket *socket =
       AsyncSocket_ConnectUnixDomain(socketPath.c_str(), OnConnected, client, 0, nullptr, &error);
   // A returned socket can still come with an error code, so both are checked; the logged text
   // falls back to a generic error when only the socket is missing.
   if (socket == nullptr || error != ASOCKERR_SUCCESS) {
      Log_Write(VMW_LOG_ERROR, "Error in creating unix domain socket: %s\n",
                AsyncSocket_ErrorText(error != ASOCKERR_SUCCESS ? error : ASOCKERR_GENERIC));
      if (socket != nullptr) {
         AsyncSocket_Close(socket);
      }
      // No callback has run yet, so the completion is never called on this path and the false
      // return is the caller's only signal.
      delete client;
      return false;
   }
   return true;
}

HaNodeFailoverClient::~HaNodeFailoverClient()
{
   if (socket_ != nullptr && AsyncSocket_GetState(socket_) != AsyncSocketClosed) {
      AsyncSocket_Close(socket_);
   }
   free(request_);
   free(payload_);
   free(header_);
}

// Entering a state does that state's work; a step that fails moves on to CLEANUP itself.
void HaNodeFailoverClient::Advance(State state)
{
   // The state is stored before its work is done, so that callbacks and a nested Advance(CLEANUP)
   // see the step that is under way.
   state_ = state;
   switch (state) {
   case NEW:
      break;
   case SEND_REQUEST:
      request_ = static_cast<uint8_t *>(Util_CheckedCalloc(1, PEVO_MSG_HEADER_LEN));
      PevoEncodeHeader(requestType_, 0, request_);
      Log_Info("Sending HA Node Failover Request\n");
      // OnSent compares the count it is handed with sendLength_ to decide whether the whole
      // request went out.
      sendLength_ = PEVO_MSG_HEADER_LEN;
      if (AsyncSocket_Send(socket_, request_, static_cast<int>(sendLength_), OnSent, this) !=
          ASOCKERR_SUCCESS) {
         Log_Write(VMW_LOG_ERROR, "Failed to send HA Node Failover request. Cleaning up...\n");
         // The failure is reported before clean-up is scheduled, so the completion always runs
         // while the client still exists.
         ReportFailure();
         Advance(CLEANUP);
      }
      break;
   case RECV_HEADER:
      free(header_);
      header_ = static_cast<uint8_t *>(Util_CheckedCalloc(1, PEVO_MSG_HEADER_LEN));
      if (!ArmReceive(header_, PEVO_MSG_HEADER_LEN)) {
         Log_Write(VMW_LOG_ERROR, "Could not schedule receive on the header. Cleaning up...\n");
         ReportFailure();
         Advance(CLEANUP);
      }
      break;
   case RECV_PAYLOAD: {
      // The reply header's length field sizes the buffer; a zero length still gets a one-byte
      // allocation so that calloc returns a real buffer.
      uint32_t length = PevoDecodeHeader(header_).length;
      free(payload_);
      payload_ = static_cast<uint8_t *>(Util_CheckedCalloc(1, length > 0 ? length : 1));
      if (!ArmReceive(payload_, length)) {
         Log_Write(VMW_LOG_ERROR, "Could not schedule receive on the payload. Cleaning up...\n");
         ReportFailure();
         Advance(CLEANUP);
      }
      break;
   }
   case COMPLETE:
      // An error reply is a valid answer and completes with false; Finish ignores this call if a
      // failure was already reported.
      Finish(PevoDecodeHeader(header_).type == PEVO_REPLY_SUCCESS);
      Advance(CLEANUP);
      break;
   case CLEANUP:
      // Later, from the loop: the socket may still be inside one of its own callbacks.
      if (Poll_AddTimer(OnCleanup, this, 0, false, nullptr) != POLL_SUCCESS) {
         Log_Write(VMW_LOG_ERROR, "Scheduling of Request cleanup failed.\n");
      }
      break;
   }
}

// The reply timer first, then the receive; neither stays armed without the other.
bool HaNodeFailoverClient::ArmReceive(uint8_t *buffer, uint32_t length)
{
   // The timer is armed before the receive, so a reply can never arrive without a timer for
   // OnReceived to remove.
   if (Poll_AddTimer(OnTimer, this, static_cast<int64_t>(timeoutSec_) * kUsecPerSec, false,
                     nullptr) != POLL_SUCCESS) {
      return false;
   }
   timerArmed_ = true;
   if (AsyncSocket_Recv(socket_, buffer, static_cast<int>(length), OnReceived, this) !=
       ASOCKERR_SUCCESS) {
      // The receive could not be queued: the timer is taken back so OnTimer cannot fire for a
      // client that is being cleaned up.
      Poll_RemoveTimer(OnTimer, this, false);
      timerArmed_ = false;
      return false;
   }
   return true;
}

void HaNodeFailoverClient::ReportFailure()
{
   Log_Write(VMW_LOG_ERROR, "Sending failure reply for HA Node Failover request\n");
   Finish(false);
}

// The completion runs once, whichever of the socket's and the timer's paths gets here first.
void HaNodeFailoverClient::Finish(bool success)
{
   if (completed_) {
      return;
   }
   completed_ = true;
   if (completion_ != nullptr) {
      completion_(success, clientData_);
   }
}

void HaNodeFailoverClient::OnConnected(AsyncSocket *socket, void *clientData)
{
   HaNodeFailoverClient *client = static_cast<HaNodeFailoverClient *>(clientData);
   // The socket is stored first so that the later steps and the destructor work on it.
   client->socket_ = socket;
   // The error function is set before anything is sent, so a failure of the send or of a receive
   // reaches OnError.
   if (AsyncSocket_SetErrorFn(socket, OnError, client) != ASOCKERR_SUCCESS) {
      Log_Write(VMW_LOG_ERROR, "Failed to set Error function during client connection\n\n");
      client->ReportFailure();
      client->Advance(CLEANUP);
      return;
   }
   client->Advance(SEND_REQUEST);
}

void HaNodeFailoverClient::OnSent(void *, int length, AsyncSocket *, void *clientData)
{
   HaNodeFailoverClient *client = static_cast<HaNodeFailoverClient *>(clientData);
   // A short count comes from the error path cancelling the send, which cleans up by itself.
   if (static_cast<uint32_t>(length) != client->sendLength_) {
      Log_Write(VMW_LOG_ERROR, "Sending of required amount of data failed\n");
      return;
   }
   // Once OnError or OnTimer has moved the client to CLEANUP, a late send completion must not
   // start a receive.
   if (client->state_ == SEND_REQUEST) {
      client->Advance(RECV_HEADER);
   }
}

void HaNodeFailoverClient::OnReceived(void *, int, AsyncSocket *socket, void *clientData)
{
   HaNodeFailoverClient *client = static_cast<HaNodeFailoverClient *>(clientData);
   // The reply arrived in time, so its timer is removed before the reply is looked at.
   if (client->timerArmed_) {
      Poll_RemoveTimer(OnTimer, client, false);
      client->timerArmed_ = false;
   }
   // The socket re-arms a completed receive with the same buffer: stop it in every case.
   switch (client->state_) {
   case RECV_HEADER: {
      PevoMsgHeader reply = PevoDecodeHeader(client->header_);
      // Only a header with zero length and one of the two reply types counts; any other type or
      // any length means failure.
      bool valid =
          reply.length == 0 && (reply.type == PEVO_REPLY_SUCCESS || reply.type == PEVO_REPLY_ERROR);
      AsyncSocket_CancelRecv(socket, nullptr, nullptr, nullptr);
      if (valid) {
         client->Advance(COMPLETE);
      } else {
         Log_Write(VMW_LOG_ERROR, "Validation of Response failed. Returning error...\n");
         client->ReportFailure();
         client->Advance(CLEANUP);
      }
      break;
   }
   case RECV_PAYLOAD:
      AsyncSocket_CancelRecv(socket, nullptr, nullptr, nullptr);
      client->Advance(COMPLETE);
      break;
   default:
      break;
   }
}

void HaNodeFailoverClient::OnError(int error, AsyncSocket *socket, void *clientData)
{
   HaNodeFailoverClient *client = static_cast<HaNodeFailoverClient *>(clientData);
   if (client->state_ == CLEANUP) {
      return; // already on its way out
   }
   Log_Write(VMW_LOG_ERROR, "Error Callback fired with error %s\n", AsyncSocket_ErrorText(error));
   if (client->timerArmed_) {
      Poll_RemoveTimer(OnTimer, client, false);
      client->timerArmed_ = false;
   }
   client->ReportFailure();
   // Cancelling hands a queued send back through OnSent, which must not advance any more.
   client->state_ = CLEANUP;
   // With every callback cancelled, nothing from the socket can reach the client between now and
   // its deletion.
   AsyncSocket_CancelCallbacks(socket);
   client->Advance(CLEANUP);
}

void HaNodeFailoverClient::OnTimer(void *clientData)
{
   HaNodeFailoverClient *client = static_cast<HaNodeFailoverClient *>(clientData);
   // The timer has fired and is gone, so the flag is cleared and no other path tries to remove it.
   client->timerArmed_ = false;
   Log_Write(VMW_LOG_ERROR, "Timer Callback fired in state %d for request type %d\n",
             static_cast<int>(client->state_), static_cast<int>(client->requestType_));
   client->ReportFailure();
   // The state is set before the callbacks are cancelled, for the same reason as in OnError.
   client->state_ = CLEANUP;
   AsyncSocket_CancelCallbacks(client->socket_);
   client->Advance(CLEANUP);
}

void HaNodeFailoverClient::OnCleanup(void *clientData)
{
   // This runs from the loop, outside every socket callback; the destructor closes the socket and
   // frees the buffers.
   delete static_cast<HaNodeFailoverClient *>(clientData);
}

} // namespace Pevo
