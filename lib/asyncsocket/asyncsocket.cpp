/*
 * asyncsocket.cpp -- the generic half of the asynchronous sockets: public
 * calls that forward to a socket's operations table, reference counting,
 * error dispatch, poll registration, and the error codes with their texts.
 */
#include "asyncSocketInt.h"
#include "log.h"
#include "panic.h"

#include <string.h>

namespace
{

/* Sockets are numbered from 1 for the log lines. */
int asyncSocketNextId = 1;

// Builds one message string by concatenating a fixed prefix, the id in parentheses and the display
// text, so the first ')' in each result closes the id and AsyncSocket_ErrorText can cut there.
#define ASOCK_MSG(id, text) "@&!*@*@(msg.asyncsocket." id ")" text

struct AsyncSocketMessage {
   int code;
   const char *message;
};

// AsyncSocket_MsgError scans this table in order and returns the first entry whose code matches.
// The table has no sentinel entry; range-for finds its end from the array size.
const AsyncSocketMessage asyncSocketMessages[] = {
    {ASOCKERR_SUCCESS, ASOCK_MSG("success", "Success")},
    {ASOCKERR_GENERIC, ASOCK_MSG("generic", "Asyncsocket error")},
    {ASOCKERR_TIMEOUT, ASOCK_MSG("timeout", "Time-out error")},
    {ASOCKERR_NOTCONNECTED, ASOCK_MSG("notconnected", "Local socket not connected")},
    {ASOCKERR_REMOTE_DISCONNECT, ASOCK_MSG("remotedisconnect", "Remote disconnected")},
    {ASOCKERR_INVAL, ASOCK_MSG("invalid", "Invalid parameters")},
    {ASOCKERR_CONNECT, ASOCK_MSG("connect", "Connection error")},
    {ASOCKERR_POLL, ASOCK_MSG("poll", "Poll registration error")},
    {ASOCKERR_CLOSED, ASOCK_MSG("closed", "Closed socket")},
    {ASOCKERR_BIND, ASOCK_MSG("bind", "Socket bind error")},
    {ASOCKERR_BINDADDRINUSE, ASOCK_MSG("bindaddrinuse", "Socket bind address already in use")},
    {ASOCKERR_LISTEN, ASOCK_MSG("listen", "Socket listen error")},
    {ASOCKERR_CONNECTSSL, ASOCK_MSG("connectssl", "Connection error: could not negotiate SSL")},
    {ASOCKERR_NETUNREACH, ASOCK_MSG("netunreach", "Network unreachable")},
    {ASOCKERR_ADDRUNRESV, ASOCK_MSG("addrunresv", "Address unresolvable")},
    {ASOCKERR_BUSY, ASOCK_MSG("busy", "Concurrent operations on socket")},
    {ASOCKERR_PROXY_NEEDS_AUTHENTICATION,
     ASOCK_MSG("proxyneedsauthentication", "Proxy needs authentication")},
    {ASOCKERR_PROXY_CONNECT_FAILED,
     ASOCK_MSG("proxyconnectfailed", "Connection failed through proxy")},
    {ASOCKERR_WEBSOCKET_UPGRADE_NOT_FOUND,
     ASOCK_MSG("websocketupgradefailed", "Upgrade to websocket error: NOT FOUND, status code 404")},
    {ASOCKERR_WEBSOCKET_TOO_MANY_CONNECTION,
     ASOCK_MSG("websockettoomanyconnection", "The server-side WebSocket connection limit has been "
                                             "exceeded, HTTP status code 429")},
    {ASOCKERR_PROXY_INVALID_OR_NOT_SUPPORTED,
     ASOCK_MSG("proxyinvalidornotsupported", "Invalid or not supported type proxy")},
};

// Returned for any code that is not in the table, so callers of AsyncSocket_MsgError never receive
// NULL.
const char *const asyncSocketUnknownMessage = ASOCK_MSG("unknown", "Unknown error");

/*
 * Runs one slot under the socket's lock and with a reference of its own, so
 * that a slot which closes the socket cannot free it under the caller. The
 * lock is read first: dropping the reference may free the record.
 */
template <typename Body> auto AsyncSocketCall(AsyncSocket *asock, Body body) -> decltype(body())
{
   MXUserRecLock *lock = asock->pollParams.lock;
   if (lock != NULL) {
      MXUser_AcquireRecLock(lock);
   }
   // Taken after the lock so the count changes while the lock, when there is one, is held. The
   // count stays at least 1 during body, so a slot that drops the caller's reference cannot
   // destroy the socket until the release below.
   asock->refCount++;
   // The result is saved before the release because the release may destroy the socket. Its type
   // follows the lambda, for example bool for AsyncSocket_SendWouldBlock and int elsewhere.
   auto result = body();
   AsyncSocketRelease(asock);
   if (lock != NULL) {
      MXUser_ReleaseRecLock(lock);
   }
   return result;
}

} // namespace

// Sets up the generic fields every socket needs. The one reference it creates belongs to the
// caller and is dropped through AsyncSocketRelease.
void AsyncSocketInitSocket(AsyncSocket *asock, const AsyncSocketPollParams *pollParams,
                           const AsyncSocketOps *vt)
{
   // The fetch returns the value before the increment, so the first socket gets id 1 and the
   // second gets id 2, even when sockets are created on different threads.
   asock->id = __atomic_fetch_add(&asyncSocketNextId, 1, __ATOMIC_SEQ_CST);
   asock->refCount = 1;
   // With no poll parameters, the socket has no extra flags, uses the main poll class and has no
   // lock, which makes AsyncSocketLock and AsyncSocketUnlock do nothing.
   if (pollParams != NULL) {
      asock->pollParams = *pollParams;
   } else {
      asock->pollParams.flags = 0;
      asock->pollParams.lock = NULL;
      asock->pollParams.pollClass = POLL_CS_MAIN;
   }
   asock->vt = vt;
   asock->inUse = true;
}

void AsyncSocketLock(AsyncSocket *asock)
{
   if (asock->pollParams.lock != NULL) {
      MXUser_AcquireRecLock(asock->pollParams.lock);
   }
}

void AsyncSocketUnlock(AsyncSocket *asock)
{
   if (asock->pollParams.lock != NULL) {
      MXUser_ReleaseRecLock(asock->pollParams.lock);
   }
}

void AsyncSocketAddRef(AsyncSocket *asock)
{
   asock->refCount++;
}

void AsyncSocketRelease(AsyncSocket *asock)
{
   // Releasing when no reference is left fails this check rather than letting the count go below
   // zero.
   VERIFY(asock->refCount > 0);
   if (--asock->refCount == 0) {
      // After destroy, the caller must not touch asock again.
      asock->vt->destroy(asock);
   }
}

void AsyncSocketHandleError(AsyncSocket *asock, int asockErr)
{
   // Set before the handler runs, so the handler and any later code see that an error occurred.
   asock->errorSeen = true;
   if (asock->errorFn != NULL) {
      asock->errorFn(asockErr, asock, asock->errorClientData);
   } else {
      // With no error handler registered, an error closes the socket through its operations table.
      asock->vt->close(asock);
   }
}

int AsyncSocketPollAdd(AsyncSocket *asock, bool socketFlag, int flags, PollerFunction f,
                       PollEventType type, int64_t info)
{
   // The caller's flags are merged with the socket's stored flags, plus POLL_FLAG_SOCKET when
   // socketFlag is true. For example, with stored flags 0 and socketFlag true, the result is flags
   // | POLL_FLAG_SOCKET.
   flags |= asock->pollParams.flags | (socketFlag ? POLL_FLAG_SOCKET : 0);
   return Poll_CallbackAdd(asock->pollParams.pollClass, flags, f, asock, type, info,
                           asock->pollParams.lock);
}

bool AsyncSocketPollRemove(AsyncSocket *asock, bool socketFlag, int flags, PollerFunction f,
                           PollEventType type)
{
   // Flags are built the same way as in AsyncSocketPollAdd, so the same arguments produce the same
   // flags value here.
   flags |= asock->pollParams.flags | (socketFlag ? POLL_FLAG_SOCKET : 0);
   return Poll_CallbackRemove(asock->pollParams.pollClass, flags, f, asock, type);
}

const char *AsyncSocket_MsgError(int asyncSockError)
{
   for (const AsyncSocketMessage &m : asyncSocketMessages) {
      if (m.code == asyncSockError) {
         return m.message;
      }
   }
   // Unknown codes are logged as a warning, and the generic unknown text is returned.
   Log_Warning("%s was passed bad code %d\n", "AsyncSocket_MsgError", asyncSockError);
   return asyncSocketUnknownMessage;
}

const char *AsyncSocket_ErrorText(int asyncSockError)
{
   const char *message = AsyncSocket_MsgError(asyncSockError);
   // The search always finds a ')' because every possible message comes from ASOCK_MSG. For
   // ASOCKERR_BUSY it finds the one after "busy" and returns "Concurrent operations on socket".
   return strchr(message, ')') + 1;
}

int AsyncSocket_SetErrorFn(AsyncSocket *asock, AsyncSocketErrorFn errorFn, void *clientData)
{
   // The NULL check must come before AsyncSocketCall, which reads asock->pollParams right away.
   if (asock == NULL) {
      return ASOCKERR_INVAL;
   }
   // The cast makes the lambda return int, so it matches this function's return type.
   return AsyncSocketCall(asock, [&] {
      asock->errorFn = errorFn;
      asock->errorClientData = clientData;
      return (int)ASOCKERR_SUCCESS;
   });
}

int AsyncSocket_GetState(AsyncSocket *asock)
{
   // A socket whose table has no getState slot is rejected in the same way as a NULL socket.
   if (asock == NULL || asock->vt->getState == NULL) {
      return ASOCKERR_INVAL;
   }
   return AsyncSocketCall(asock, [&] { return asock->vt->getState(asock); });
}

int AsyncSocket_GetFd(AsyncSocket *asock)
{
   // This call reports a NULL socket or a missing slot as -1, not as ASOCKERR_INVAL.
   if (asock == NULL || asock->vt->getFd == NULL) {
      return -1;
   }
   return AsyncSocketCall(asock, [&] { return asock->vt->getFd(asock); });
}

int AsyncSocket_GetLastOsError(AsyncSocket *asock)
{
   if (asock == NULL || asock->vt->lastOsError == NULL) {
      return ASOCKERR_INVAL;
   }
   return AsyncSocketCall(asock, [&] { return asock->vt->lastOsError(asock); });
}

int AsyncSocket_Recv(AsyncSocket *asock, void *buf, int len, AsyncSocketRecvFn recvFn,
                     void *clientData)
{
   // Each wrapper below follows the same pattern: reject a NULL socket or a missing slot, then
   // call the slot through AsyncSocketCall so it runs locked and holding its own reference.
   if (asock == NULL || asock->vt->recv == NULL) {
      return ASOCKERR_INVAL;
   }
   return AsyncSocketCall(
       asock, [&] { return asock->vt->recv(asock, buf, len, false, recvFn, clientData); });
}

int AsyncSocket_Send(AsyncSocket *asock, void *buf, int len, AsyncSocketSendFn sendFn,
                     void *clientData)
{
   if (asock == NULL || asock->vt->send == NULL) {
      return ASOCKERR_INVAL;
   }
   return AsyncSocketCall(asock,
                          [&] { return asock->vt->send(asock, buf, len, sendFn, clientData); });
}

bool AsyncSocket_SendWouldBlock(AsyncSocket *asock)
{
   // This call reports a NULL socket or a missing slot as false, which cannot be told apart from a
   // real "would not block".
   if (asock == NULL || asock->vt->sendWouldBlock == NULL) {
      return false;
   }
   return AsyncSocketCall(asock, [&] { return asock->vt->sendWouldBlock(asock); });
}

int AsyncSocket_Flush(AsyncSocket *asock, int timeoutMs)
{
   if (asock == NULL || asock->vt->flush == NULL) {
      return ASOCKERR_INVAL;
   }
   return AsyncSocketCall(asock, [&] { return asock->vt->flush(asock, timeoutMs); });
}

int AsyncSocket_SetFlushOnClose(AsyncSocket *asock, int timeoutMs)
{
   if (asock == NULL || asock->vt->setFlushOnClose == NULL) {
      return ASOCKERR_INVAL;
   }
   return AsyncSocketCall(asock, [&] { return asock->vt->setFlushOnClose(asock, timeoutMs, 0); });
}

int AsyncSocket_SetOption(AsyncSocket *asock, int layer, int option, const void *value,
                          int valueLen)
{
   if (asock == NULL || asock->vt->setOption == NULL) {
      return ASOCKERR_INVAL;
   }
   return AsyncSocketCall(
       asock, [&] { return asock->vt->setOption(asock, layer, option, value, valueLen); });
}

int AsyncSocket_GetOption(AsyncSocket *asock, int layer, int option, void *value, int *valueLen)
{
   if (asock == NULL || asock->vt->getOption == NULL) {
      return ASOCKERR_INVAL;
   }
   return AsyncSocketCall(
       asock, [&] { return asock->vt->getOption(asock, layer, option, value, valueLen); });
}

int AsyncSocket_Close(AsyncSocket *asock)
{
   if (asock == NULL || asock->vt->close == NULL) {
      return ASOCKERR_INVAL;
   }
   return AsyncSocketCall(asock, [&] { return asock->vt->close(asock); });
}

int AsyncSocket_CancelRecvEx(AsyncSocket *asock, int *partialRecvd, void **recvBuf,
                             AsyncSocketRecvFn *recvFn, bool cancelOnSend)
{
   if (asock == NULL || asock->vt->cancelRecv == NULL) {
      return ASOCKERR_INVAL;
   }
   return AsyncSocketCall(asock, [&] {
      return asock->vt->cancelRecv(asock, partialRecvd, recvBuf, recvFn, cancelOnSend);
   });
}

// The same as AsyncSocket_CancelRecvEx with cancelOnSend set to false.
int AsyncSocket_CancelRecv(AsyncSocket *asock, int *partialRecvd, void **recvBuf,
                           AsyncSocketRecvFn *recvFn)
{
   return AsyncSocket_CancelRecvEx(asock, partialRecvd, recvBuf, recvFn, false);
}

int AsyncSocket_CancelCallbacks(AsyncSocket *asock)
{
   if (asock == NULL || asock->vt->cancelCallbacks == NULL) {
      return ASOCKERR_INVAL;
   }
   // Runs under the lock and with an extra reference like the other wrappers, so the table's
   // cancelCallbacks slot cannot free the socket while it is still running.
   return AsyncSocketCall(asock, [&] { return asock->vt->cancelCallbacks(asock); });
}
