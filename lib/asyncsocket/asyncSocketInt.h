/*
 * asyncSocketInt.h -- the socket record and its operations table, shared by
 * the generic layer (asyncsocket.cpp) and the stream socket (asyncTCPSocket.cpp).
 */
#ifndef PEVO_ASYNCSOCKET_INT_H
#define PEVO_ASYNCSOCKET_INT_H

#include "asyncsocket.h"
#include "ssl.h"

#include <stdint.h>
#include <sys/socket.h>

typedef void (*AsyncSocketSslConnectFn)(bool success, AsyncSocket *asock, void *clientData);

/* One slot per operation, in this order; a stream socket fills every slot. */
typedef struct AsyncSocketOps {
   /* 0 */ int (*getState)(AsyncSocket *asock);
   /* 1 */ int (*setOption)(AsyncSocket *asock, int layer, int option, const void *value,
                            int valueLen);
   /* 2 */ int (*getOption)(AsyncSocket *asock, int layer, int option, void *value, int *valueLen);
   /* 3 */ int (*lastOsError)(AsyncSocket *asock);
   /* 4 */ int (*getFd)(AsyncSocket *asock);
   /* 5 */ char *(*remoteAddressText)(AsyncSocket *asock);
   /* 6 */ int (*remotePort)(AsyncSocket *asock);
   /* 7 */ int (*getINETIPStr)(AsyncSocket *asock, int family, char **text);
   /* 8 */ int (*localPort)(AsyncSocket *asock);
   /* 9 */ int (*setFlushOnClose)(AsyncSocket *asock, int timeoutMs, int second);
   /* 10 */ bool (*tlsConnectBlocking)(AsyncSocket *asock, void *verifyParam, const char *hostName,
                                       void *context);
   /* 11 */ int (*tlsConnectAsync)(AsyncSocket *asock, void *verifyParam, const char *hostName,
                                   AsyncSocketSslConnectFn fn, void *clientData, void *context);
   /* 12 */ bool (*tlsAcceptBlocking)(AsyncSocket *asock, void *context);
   /* 13 */ int (*tlsAcceptAsync)(AsyncSocket *asock, void *context, AsyncSocketSslConnectFn fn,
                                  void *clientData);
   /* 14 */ int (*flush)(AsyncSocket *asock, int timeoutMs);
   /* 15 */ int (*recv)(AsyncSocket *asock, void *buf, int len, bool fireOnPartial,
                        AsyncSocketRecvFn fn, void *clientData);
   /* 16 */ int (*recvPassedFd)(AsyncSocket *asock, void *buf, int len, AsyncSocketRecvFn fn,
                                void *clientData);
   /* 17 */ int (*takeReceivedFd)(AsyncSocket *asock);
   /* 18 */ int (*send)(AsyncSocket *asock, void *buf, int len, AsyncSocketSendFn fn,
                        void *clientData);
   /* 19 */ bool (*sendWouldBlock)(AsyncSocket *asock);
   /* 20 */ void *unused20;
   /* 21 */ int (*close)(AsyncSocket *asock);
   /* 22 */ int (*cancelRecv)(AsyncSocket *asock, int *partialRecvd, void **recvBuf,
                              AsyncSocketRecvFn *recvFn, bool cancelOnSend);
   /* 23 */ int (*cancelCallbacks)(AsyncSocket *asock);
   /* 24 */ int (*localVsockAddress)(AsyncSocket *asock, uint32_t *cid, uint32_t *port);
   /* 25 */ int (*remoteVsockAddress)(AsyncSocket *asock, uint32_t *cid, uint32_t *port);
   /* 26-32 */ void *unused26to32[7];
   /* 33 */ int (*recvWait)(AsyncSocket *asock, void *buf, int len, int *received, int timeoutMs);
   /* 34 */ int (*recvSomeWait)(AsyncSocket *asock, void *buf, int len, int *received,
                                int timeoutMs);
   /* 35 */ int (*sendWait)(AsyncSocket *asock, const void *buf, int len, int timeoutMs);
   /* 36 */ int (*doOneMsg)(AsyncSocket *asock, bool read, int timeoutMs);
   /* 37 */ int (*waitForConnection)(AsyncSocket *asock, int timeoutMs);
   /* 38 */ int (*waitReadableAny)(AsyncSocket **asocks, int count, int timeoutMs, int *readyIndex);
   /* 39 */ int (*peek)(AsyncSocket *asock, void *buf, int len, AsyncSocketRecvFn fn,
                        void *clientData);
   /* 40 */ void (*destroy)(AsyncSocket *asock);
} AsyncSocketOps;

/* One queued send; the buffer stays the caller's. */
typedef struct AsyncSocketSendRecord {
   struct AsyncSocketSendRecord *next;
   void *buf;
   int len;
   AsyncSocketSendFn sendFn;
   void *clientData;
} AsyncSocketSendRecord;

struct AsyncSocket {
   /* Generic part. */
   int id;
   int refCount; /* the creation reference (dropped by close), plus one per running call */
   AsyncSocketPollParams pollParams;
   const AsyncSocketOps *vt;
   AsyncSocketState state;
   bool inUse;
   bool errorSeen;
   AsyncSocketErrorFn errorFn;
   void *errorClientData;
   void *recvBuf; /* the caller's */
   int recvPos;
   int recvLen;
   bool recvFireOnPartial;
   AsyncSocketRecvFn recvFn;
   void *recvClientData;

   /* Stream part. */
   SSLSocket *sslSock; /* owns the descriptor */
   int genericErrno;
   struct sockaddr_storage localAddr;
   socklen_t localAddrLen;
   struct sockaddr_storage remoteAddr;
   socklen_t remoteAddrLen;
   AsyncSocketConnectFn connectFn; /* accept or connect callback */
   void *clientData;
   int flushOnCloseMs;
   bool recvCbRegistered;
   bool recvCbTimerRegistered;
   bool sendCbRegistered;
   bool connectCbTimer;              /* the connect completion waits on a timer, not on the fd */
   AsyncSocketSendRecord *sendQueue; /* owned */
   int sendPos;                      /* bytes of the head record already sent */
   bool sendWouldBlock;
   bool sendLowLatency;
   bool inRecvLoop;
   int blockingRecvCount;
   int passedFd; /* a received descriptor not yet claimed, or -1 */

   /* A TLS handshake in progress (asyncSocketTls.cpp); at most one per socket. */
   AsyncSocketSslConnectFn sslConnectFn; /* client side */
   AsyncSocketSslConnectFn sslAcceptFn;  /* server side */
   void *sslClientData;
   int sslPollFlags; /* direction of the registered step callback; 0: none */
};

/* Generic helpers of asyncsocket.cpp, used by the stream socket. */
void AsyncSocketInitSocket(AsyncSocket *asock, const AsyncSocketPollParams *pollParams,
                           const AsyncSocketOps *vt);
void AsyncSocketLock(AsyncSocket *asock);
void AsyncSocketUnlock(AsyncSocket *asock);
void AsyncSocketAddRef(AsyncSocket *asock);
void AsyncSocketRelease(AsyncSocket *asock);
void AsyncSocketHandleError(AsyncSocket *asock, int asockErr);
int AsyncSocketPollAdd(AsyncSocket *asock, bool socketFlag, int flags, PollerFunction f,
                       PollEventType type, int64_t info);
bool AsyncSocketPollRemove(AsyncSocket *asock, bool socketFlag, int flags, PollerFunction f,
                           PollEventType type);

/* The TLS slots of the stream socket (asyncSocketTls.cpp). */
bool AsyncTCPSocketConnectSSL(AsyncSocket *asock, void *verifyParam, const char *hostName,
                              void *context);
int AsyncTCPSocketStartSslConnect(AsyncSocket *asock, void *verifyParam, const char *hostName,
                                  AsyncSocketSslConnectFn fn, void *clientData, void *context);
bool AsyncTCPSocketAcceptSSL(AsyncSocket *asock, void *context);
int AsyncTCPSocketStartSslAccept(AsyncSocket *asock, void *context, AsyncSocketSslConnectFn fn,
                                 void *clientData);
/* Drops a handshake in progress without reporting it. */
void AsyncTCPSocketCancelTls(AsyncSocket *asock);

#endif
