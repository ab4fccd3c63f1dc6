/*
 * asyncsocket.h -- non-blocking stream sockets driven by the poll loop.
 *
 * A socket is a reference-counted handle; Close drops the caller's reference
 * and the handle must not be used afterwards (inside one of its own callbacks
 * it stays readable until the callback returns). Callbacks run on the poll
 * loop's thread. A completed receive re-arms itself with the same buffer: a
 * caller that wants no more data cancels it in or after its callback.
 */
#ifndef PEVO_ASYNCSOCKET_H
#define PEVO_ASYNCSOCKET_H

#include <stdbool.h>

#include "pollDefault.h"
#include "userlock.h"

typedef struct AsyncSocket AsyncSocket;

typedef enum AsyncSocketError {
   ASOCKERR_SUCCESS = 0,
   ASOCKERR_GENERIC = 1,
   ASOCKERR_TIMEOUT = 2,
   ASOCKERR_NOTCONNECTED = 3,
   ASOCKERR_REMOTE_DISCONNECT = 4,
   ASOCKERR_INVAL = 5,
   ASOCKERR_CONNECT = 6,
   ASOCKERR_ACCEPT = 7, /* reported by a failed accept; has no text of its own */
   ASOCKERR_POLL = 8,
   ASOCKERR_CLOSED = 9,
   ASOCKERR_BIND = 10,
   ASOCKERR_BINDADDRINUSE = 11,
   ASOCKERR_LISTEN = 12,
   ASOCKERR_CONNECTSSL = 13,
   ASOCKERR_NETUNREACH = 14,
   ASOCKERR_ADDRUNRESV = 15,
   ASOCKERR_BUSY = 16,
   ASOCKERR_PROXY_NEEDS_AUTHENTICATION = 17,
   ASOCKERR_PROXY_CONNECT_FAILED = 18,
   ASOCKERR_WEBSOCKET_UPGRADE_NOT_FOUND = 19,
   ASOCKERR_WEBSOCKET_TOO_MANY_CONNECTION = 20,
   ASOCKERR_PROXY_INVALID_OR_NOT_SUPPORTED = 21,
} AsyncSocketError;

typedef enum AsyncSocketState {
   AsyncSocketListening = 0,
   AsyncSocketConnecting = 1,
   AsyncSocketConnected = 2,
   AsyncSocketCBCancelled = 3,
   AsyncSocketClosed = 4,
} AsyncSocketState;

/* How a socket registers with the poll loop; a null pointer means these defaults. */
typedef struct AsyncSocketPollParams {
   int flags;              /* added to every registration [0] */
   MXUserRecLock *lock;    /* taken by public calls and around callbacks [none] */
   PollClassSet pollClass; /* [POLL_CS_MAIN] */
} AsyncSocketPollParams;

typedef void (*AsyncSocketConnectFn)(AsyncSocket *asock, void *clientData);
typedef void (*AsyncSocketRecvFn)(void *buf, int len, AsyncSocket *asock, void *clientData);
typedef void (*AsyncSocketSendFn)(void *buf, int len, AsyncSocket *asock, void *clientData);
typedef void (*AsyncSocketErrorFn)(int error, AsyncSocket *asock, void *clientData);

/* The message-id form, "@&!*@*@(msg.asyncsocket.<id>)<text>", and the text alone. */
const char *AsyncSocket_MsgError(int asyncSockError);
const char *AsyncSocket_ErrorText(int asyncSockError);

/*
 * A listening socket on a unix path, or NULL with *outError set. The accept
 * callback receives each new connected socket, which it owns; it should set
 * the new socket's error handler, without which the socket cannot receive.
 */
AsyncSocket *AsyncSocket_ListenUnixDomain(const char *path, AsyncSocketConnectFn acceptFn,
                                          void *clientData, const AsyncSocketPollParams *pollParams,
                                          int *outError);
/* A connecting socket, or NULL with *outError set; connectFn runs once connected. */
AsyncSocket *AsyncSocket_ConnectUnixDomain(const char *path, AsyncSocketConnectFn connectFn,
                                           void *clientData, int flags,
                                           const AsyncSocketPollParams *pollParams, int *outError);

/* Asynchronous failures go to the error handler; without one the socket is closed. */
int AsyncSocket_SetErrorFn(AsyncSocket *asock, AsyncSocketErrorFn errorFn, void *clientData);

int AsyncSocket_GetState(AsyncSocket *asock);
int AsyncSocket_GetFd(AsyncSocket *asock);
int AsyncSocket_GetLastOsError(AsyncSocket *asock);

/* Calls recvFn each time len bytes have arrived into buf. */
int AsyncSocket_Recv(AsyncSocket *asock, void *buf, int len, AsyncSocketRecvFn recvFn,
                     void *clientData);
/* Queues buf, which must stay valid until sendFn has run. */
int AsyncSocket_Send(AsyncSocket *asock, void *buf, int len, AsyncSocketSendFn sendFn,
                     void *clientData);
bool AsyncSocket_SendWouldBlock(AsyncSocket *asock);

/* Writes the send queue out, blocking for at most timeoutMs (negative: no limit). */
int AsyncSocket_Flush(AsyncSocket *asock, int timeoutMs);
/* Makes Close flush the send queue first, for at most timeoutMs. */
int AsyncSocket_SetFlushOnClose(AsyncSocket *asock, int timeoutMs);

/* Level 1001 option 0: send low-latency mode (one byte). Also SO_SNDBUF, SO_RCVBUF. */
#define ASYNC_SOCKET_OPTION_LEVEL 1001
#define ASYNC_SOCKET_OPTION_SEND_LOW_LATENCY_MODE 0
int AsyncSocket_SetOption(AsyncSocket *asock, int layer, int option, const void *value,
                          int valueLen);
int AsyncSocket_GetOption(AsyncSocket *asock, int layer, int option, void *value, int *valueLen);

int AsyncSocket_Close(AsyncSocket *asock);

/* Stops the armed receive, handing back what it had; refused while a send is pending. */
int AsyncSocket_CancelRecv(AsyncSocket *asock, int *partialRecvd, void **recvBuf,
                           AsyncSocketRecvFn *recvFn);
int AsyncSocket_CancelRecvEx(AsyncSocket *asock, int *partialRecvd, void **recvBuf,
                             AsyncSocketRecvFn *recvFn, bool cancelOnSend);
/* Removes every poll callback; each queued send's callback gets the bytes it sent. */
int AsyncSocket_CancelCallbacks(AsyncSocket *asock);

#endif
