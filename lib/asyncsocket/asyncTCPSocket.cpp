/*
 * asyncTCPSocket.cpp -- the stream socket behind every AsyncSocket: unix-domain
 * listen, accept and connect, receive with automatic re-arm, the send queue,
 * close and the cancel operations.
 *
 * A socket owns its SSLSocket (and through it the descriptor) and its send
 * records; buffers stay the caller's. All I/O goes through the SSL wrapper.
 * TLS upgrades live in asyncSocketTls.cpp. Address queries, passed
 * descriptors, vsock addresses and the blocking forms other than flush are
 * not built yet: no entry point reaches
 * them, and their slots answer "Invalid parameters" (or -1, NULL, false).
 */
#include "asyncSocketInt.h"
#include "err.h"
#include "log.h"
#include "panic.h"
#include "util.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <string.h>
#include <sys/poll.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace
{

// Backlog of pending connections passed to listen for the unix-domain listener.
const int ASYNC_TCP_LISTEN_BACKLOG = 5;

// Declared ahead so the attach helper can point new records at the operations table defined at the
// end of this namespace.
extern const AsyncSocketOps asyncTCPSocketOps;

// Gives -1 once close has shut the wrapper down and cleared the pointer, so log prefixes and
// descriptor queries stay usable on a closed record.
int AsyncTCPSocketFd(const AsyncSocket *asock)
{
   return asock->sslSock != NULL ? SSL_GetFd(asock->sslSock) : -1;
}

/* The "SOCKET %d (%d)" prefix of every line about one socket. */
#define ASOCK_ID(asock) (asock)->id, AsyncTCPSocketFd(asock)

// Keeps the existing status flags and adds O_NONBLOCK. If either fcntl fails the descriptor is
// left as it was, and the caller closes it.
bool AsyncTCPSocketMakeNonBlocking(int fd)
{
   int flags = fcntl(fd, F_GETFL);
   if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
      int err = errno;
      Log_Warning("SOCKET failed to make fd %d non-blocking!: %d, %s\n", fd, err,
                  Err_ErrnoToString(err));
      return false;
   }
   return true;
}

/* A socket record around a descriptor that already is non-blocking; it owns the fd. */
AsyncSocket *AsyncTCPSocketAttach(int fd, const AsyncSocketPollParams *pollParams)
{
   // Zero-filled, so every flag starts false, every count zero and the send queue empty; passedFd
   // is then set to -1 because zero is a valid descriptor.
   AsyncSocket *asock = (AsyncSocket *)Util_CheckedCalloc(1, sizeof *asock);
   AsyncSocketInitSocket(asock, pollParams, &asyncTCPSocketOps);
   // From here the wrapper holds fd: discard, close and destroy release it through SSL_Shutdown,
   // never through a direct close.
   asock->sslSock = SSL_New(fd, true);
   asock->passedFd = -1;
   return asock;
}

/* Frees a socket that never left its creator: nothing is registered yet. */
void AsyncTCPSocketDiscard(AsyncSocket *asock)
{
   // Shutdown releases the wrapper and its descriptor. The record is freed directly instead of
   // through a release, so nothing else may hold a reference to it yet.
   SSL_Shutdown(asock->sslSock);
   asock->sslSock = NULL;
   free(asock);
}

bool AsyncTCPSocketUnixAddress(const char *path, struct sockaddr_un *addr)
{
   // Zeroing first leaves sun_path NUL-terminated after the copy of the path's characters.
   memset(addr, 0, sizeof *addr);
   addr->sun_family = AF_UNIX;
   // The path must leave room for the terminator: with a 108-byte sun_path, as on Linux, a
   // 107-character path passes and a 108-character one is refused.
   if (path == NULL || strlen(path) >= sizeof addr->sun_path) {
      Log_Warning("SOCKET Path '%s' is too long for a unix domain socket!\n",
                  path != NULL ? path : "(null)");
      return false;
   }
   memcpy(addr->sun_path, path, strlen(path));
   return true;
}

/* Listening and accepting. */

void AsyncTCPSocketAcceptCallback(void *clientData)
{
   AsyncSocket *asock = (AsyncSocket *)clientData;
   // Held across the callback because either the owner's accept callback or the error handler may
   // close the listener.
   AsyncSocketAddRef(asock);

   int listenFd = AsyncTCPSocketFd(asock);
   struct sockaddr_storage remote;
   socklen_t remoteLen = sizeof remote;
   /*
    * Close-on-exec: the daemon forks service processes, which must not inherit connections.
    * Non-blocking from the start: every request is one connection, and setting the flag
    * afterwards cost two more system calls each.
    */
   int fd = accept4(listenFd, (struct sockaddr *)&remote, &remoteLen, SOCK_CLOEXEC | SOCK_NONBLOCK);

   // EAGAIN and ECONNABORTED are only logged and leave the listener armed. Any other failure keeps
   // the errno for lastOsError and goes to the owner's error handler.
   if (fd < 0) {
      int err = errno;
      if (err == EAGAIN) {
         Log_Warning("SOCKET %d (%d) spurious accept notification\n", ASOCK_ID(asock));
      } else if (err == ECONNABORTED) {
         Log_Info("SOCKET %d (%d) accept: new connection was canceled.\n", ASOCK_ID(asock));
      } else {
         Log_Warning("SOCKET %d (%d) accept failed on fd %d, error %d: %s\n", ASOCK_ID(asock),
                     listenFd, err, Err_ErrnoToString(err));
         asock->genericErrno = err;
         AsyncSocketHandleError(asock, ASOCKERR_ACCEPT);
      }
   } else if (remote.ss_family == AF_INET6 &&
              IN6_IS_ADDR_V4MAPPED(&((struct sockaddr_in6 *)&remote)->sin6_addr)) {
      // The new descriptor is closed and the listener reports an accept error, so the owner's
      // accept callback never sees this connection.
      Log_Warning("SOCKET %d (%d) accept rejected on fd %d due to a IPv4-mapped IPv6 remote "
                  "connection address.\n",
                  ASOCK_ID(asock), fd);
      close(fd);
      AsyncSocketHandleError(asock, ASOCKERR_ACCEPT);
   } else {
      // The new connection inherits the listener's poll parameters, its lock among them. It starts
      // connected with the peer address copied in, and its owner must arm receives on it.
      AsyncSocket *conn = AsyncTCPSocketAttach(fd, &asock->pollParams);
      memcpy(&conn->remoteAddr, &remote, remoteLen);
      conn->remoteAddrLen = remoteLen;
      conn->state = AsyncSocketConnected;
      // On a listener connectFn holds the accept callback set by listen.
      asock->connectFn(conn, asock->clientData);
   }

   AsyncSocketRelease(asock);
}

/* Connecting. */

int AsyncTCPSocketConnectErrorCode(int err)
{
   // Only an unreachable network or host get their own code; every other connect errno maps to the
   // generic connect failure.
   return (err == ENETUNREACH || err == EHOSTUNREACH) ? ASOCKERR_NETUNREACH : ASOCKERR_CONNECT;
}

int AsyncTCPSocketFinishConnect(AsyncSocket *asock)
{
   // SO_ERROR carries the pending connect's own result, which is different from getsockopt itself
   // failing; both outcomes are kept for lastOsError.
   int fd = AsyncTCPSocketFd(asock);
   int sockErr = 0;
   socklen_t sockErrLen = sizeof sockErr;
   if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &sockErr, &sockErrLen) != 0) {
      int err = errno;
      asock->genericErrno = err;
      Log_Warning("SOCKET getsockopt for connect on fd %d failed with error %d : %s\n", fd, err,
                  Err_ErrnoToString(err));
      return ASOCKERR_GENERIC;
   }
   if (sockErr != 0) {
      asock->genericErrno = sockErr;
      return AsyncTCPSocketConnectErrorCode(sockErr);
   }
   // The length is reset to the buffer size because getsockname reads it as the room available.
   asock->localAddrLen = sizeof asock->localAddr;
   if (getsockname(fd, (struct sockaddr *)&asock->localAddr, &asock->localAddrLen) != 0) {
      int err = errno;
      asock->genericErrno = err;
      Log_Warning("SOCKET getsockname for connect on fd %d failed with error %d: %s\n", fd, err,
                  Err_ErrnoToString(err));
      return ASOCKERR_GENERIC;
   }
   // The state changes only after both queries succeed. On failure the socket stays connecting and
   // the error goes to the handler.
   asock->state = AsyncSocketConnected;
   return ASOCKERR_SUCCESS;
}

void AsyncTCPSocketConnectCallback(void *clientData)
{
   AsyncSocket *asock = (AsyncSocket *)clientData;
   AsyncSocketAddRef(asock);

   // Both completion forms land here, the zero-delay timer after an immediate connect and write
   // readiness after EINPROGRESS; the timer form finds SO_ERROR already 0.
   int err = AsyncTCPSocketFinishConnect(asock);
   if (err != ASOCKERR_SUCCESS) {
      AsyncSocketHandleError(asock, err);
   } else if (asock->connectFn != NULL) {
      asock->connectFn(asock, asock->clientData);
   }

   AsyncSocketRelease(asock);
}

void AsyncTCPSocketRemoveConnectCallback(AsyncSocket *asock)
{
   // The removal must match how connect registered the callback: a realtime timer after an
   // immediate connect, a write wait on the descriptor otherwise.
   if (asock->connectCbTimer) {
      AsyncSocketPollRemove(asock, false, 0, AsyncTCPSocketConnectCallback, POLL_REALTIME);
   } else {
      AsyncSocketPollRemove(asock, true, POLL_FLAG_WRITE, AsyncTCPSocketConnectCallback,
                            POLL_DEVICE);
   }
}

/* Receiving. */

void AsyncTCPSocketRecvCallback(void *clientData);

// Each registration is removed only if its flag says it is present, and the flag is cleared so a
// later Recv registers again.
void AsyncTCPSocketRemoveRecvCallbacks(AsyncSocket *asock)
{
   if (asock->recvCbRegistered) {
      AsyncSocketPollRemove(asock, true, POLL_FLAG_PERIODIC | POLL_FLAG_READ,
                            AsyncTCPSocketRecvCallback, POLL_DEVICE);
      asock->recvCbRegistered = false;
   }
   if (asock->recvCbTimerRegistered) {
      AsyncSocketPollRemove(asock, false, 0, AsyncTCPSocketRecvCallback, POLL_REALTIME);
      asock->recvCbTimerRegistered = false;
   }
}

/* Reads into the armed receive until the socket has nothing more; an error code or 0. */
int AsyncTCPSocketFillRecvBuffer(AsyncSocket *asock)
{
   int result = ASOCKERR_SUCCESS;
   // The first read may fill all remaining room; later passes are limited to what the wrapper
   // already holds.
   int toRead = asock->recvLen - asock->recvPos;

   // While set, a Recv made from inside the receive callback does not add the zero-delay timer,
   // because this loop drains the wrapper's held bytes itself.
   asock->inRecvLoop = true;
   for (;;) {
      ssize_t n = SSL_Read(asock->sslSock, (char *)asock->recvBuf + asock->recvPos, toRead);
      if (n > 0) {
         asock->recvPos += (int)n;
         // Example: recvLen 100 and reads of 60 then 40. Without fireOnPartial the callback runs
         // once with 100; with it, it runs with 60 and then with 40, both filled from the buffer
         // start.
         if (asock->recvPos == asock->recvLen || asock->recvFireOnPartial) {
            void *buf = asock->recvBuf;
            int received = asock->recvPos;
            /* The receive stays armed: the next bytes fill the same buffer from its start. */
            asock->recvPos = 0;
            asock->recvFn(buf, received, asock, asock->recvClientData);
            // The callback may close the socket, cancel, or re-arm with a new buffer, so state and
            // recvFn are read again after it returns.
            if (asock->state == AsyncSocketClosed) {
               Log_Info("SOCKET %d (%d) owner closed connection in recv callback\n",
                        ASOCK_ID(asock));
               result = ASOCKERR_CLOSED;
               break;
            }
            // A callback that cancelled the receive leaves recvFn NULL, which ends the loop
            // without an error.
            if (asock->recvFn == NULL) {
               break;
            }
         }
         /* Without bytes held in the wrapper, the next readable event brings more. */
         int pending = SSL_Pending(asock->sslSock);
         int room = asock->recvLen - asock->recvPos;
         if (pending == 0 || room == 0) {
            break;
         }
         // Example: 30 bytes held and 10 bytes of room reads 10; once that fills and fires, the
         // remaining 20 are read on the next pass of this loop.
         toRead = pending < room ? pending : room;
      } else if (n == 0) {
         // A zero return from the wrapper is the peer's orderly shutdown.
         Log_Info("SOCKET %d (%d) recv detected client closed connection\n", ASOCK_ID(asock));
         result = ASOCKERR_REMOTE_DISCONNECT;
         break;
      } else {
         int err = errno;
         // EAGAIN only means no more data for now; the receive stays armed for the next readable
         // event.
         if (err == EAGAIN) {
            break;
         }
         Log_Info("SOCKET %d (%d) recv error %d: %s\n", ASOCK_ID(asock), err,
                  Err_ErrnoToString(err));
         asock->genericErrno = err;
         result = ASOCKERR_GENERIC;
         break;
      }
   }
   asock->inRecvLoop = false;
   return result;
}

/* The periodic read callback and the 0-microsecond timer for bytes the wrapper holds. */
void AsyncTCPSocketRecvCallback(void *clientData)
{
   AsyncSocket *asock = (AsyncSocket *)clientData;
   AsyncSocketAddRef(asock);

   // The timer is removed on entry whether or not any reading follows; only a later Recv adds it
   // again.
   if (asock->recvCbTimerRegistered) {
      AsyncSocketPollRemove(asock, false, 0, AsyncTCPSocketRecvCallback, POLL_REALTIME);
      asock->recvCbTimerRegistered = false;
   }
   if (asock->recvFn == NULL) {
      Log_Info("SOCKET %d (%d) Skip recv because %s\n", ASOCK_ID(asock),
               "recv callback is cancelled");
   } else if (asock->blockingRecvCount > 0) {
      Log_Info("SOCKET %d (%d) Skip recv because %s\n", ASOCK_ID(asock),
               "blocking recv is in progress");
   } else {
      int err = AsyncTCPSocketFillRecvBuffer(asock);
      // ASOCKERR_CLOSED is not passed on, because the owner closed the socket itself inside its
      // callback.
      if (err == ASOCKERR_GENERIC || err == ASOCKERR_REMOTE_DISCONNECT) {
         AsyncSocketHandleError(asock, err);
      }
   }

   AsyncSocketRelease(asock);
}

int AsyncTCPSocketRecv(AsyncSocket *asock, void *buf, int len, bool fireOnPartial,
                       AsyncSocketRecvFn recvFn, void *clientData)
{
   // An error handler is required because receive failures are reported only through it.
   if (asock->errorFn == NULL) {
      Log_Warning("SOCKET %d (%d) %s: no registered error handler!\n", ASOCK_ID(asock),
                  __FUNCTION__);
      return ASOCKERR_INVAL;
   }
   if (recvFn == NULL || len <= 0 || buf == NULL) {
      Log_Warning("SOCKET Recv called with invalid arguments!\n");
      return ASOCKERR_INVAL;
   }
   if (asock->blockingRecvCount > 0) {
      Log_Warning("SOCKET %d (%d) Recv called while a blocking recv is pending.\n",
                  ASOCK_ID(asock));
      return ASOCKERR_INVAL;
   }
   if (asock->state != AsyncSocketConnected) {
      Log_Warning("SOCKET %d (%d) recv called but state is not connected!\n", ASOCK_ID(asock));
      return ASOCKERR_NOTCONNECTED;
   }

   // The read registration is periodic: added once, it survives across Recv calls until a cancel
   // or close removes it.
   if (!asock->recvCbRegistered) {
      if (AsyncSocketPollAdd(asock, true, POLL_FLAG_PERIODIC | POLL_FLAG_READ,
                             AsyncTCPSocketRecvCallback, POLL_DEVICE,
                             AsyncTCPSocketFd(asock)) != POLL_SUCCESS) {
         Log_Warning("SOCKET %d (%d) failed to install %s callback!\n", ASOCK_ID(asock), "recv");
         return ASOCKERR_POLL;
      }
      asock->recvCbRegistered = true;
   }
   /* Bytes already decrypted never make the descriptor readable. */
   if (SSL_Pending(asock->sslSock) > 0 && !asock->inRecvLoop && !asock->recvCbTimerRegistered) {
      Log_Info("SOCKET %d (%d) installing recv RTime poll callback\n", ASOCK_ID(asock));
      if (AsyncSocketPollAdd(asock, false, 0, AsyncTCPSocketRecvCallback, POLL_REALTIME, 0) !=
          POLL_SUCCESS) {
         Log_Warning("SOCKET %d (%d) failed to install %s callback!\n", ASOCK_ID(asock), "recv");
         return ASOCKERR_POLL;
      }
      asock->recvCbTimerRegistered = true;
   }

   // Re-arming replaces the previous buffer. Bytes gathered into a buffer that was neither full
   // nor reported are lost, and only a log line records it.
   if (asock->recvPos > 0 && asock->recvPos < asock->recvLen) {
      Log_Warning("SOCKET %d (%d) Recv called -- partially read buffer discarded.\n",
                  ASOCK_ID(asock));
   }
   // The buffer stays the caller's and must stay valid until its callback fires or the receive is
   // cancelled.
   asock->recvBuf = buf;
   asock->recvLen = len;
   asock->recvPos = 0;
   asock->recvFireOnPartial = fireOnPartial;
   asock->recvFn = recvFn;
   asock->recvClientData = clientData;
   return ASOCKERR_SUCCESS;
}

/* Sending. */

void AsyncTCPSocketWriteCallback(void *clientData);

int AsyncTCPSocketRegisterWrite(AsyncSocket *asock)
{
   // Write readiness is registered without the periodic flag, which is why the write callback
   // clears sendCbRegistered on entry.
   int result = AsyncSocketPollAdd(asock, true, POLL_FLAG_WRITE, AsyncTCPSocketWriteCallback,
                                   POLL_DEVICE, AsyncTCPSocketFd(asock));
   if (result == POLL_SUCCESS) {
      asock->sendCbRegistered = true;
   }
   return result;
}

/* Writes queued records until the socket would block; an error code or 0. */
int AsyncTCPSocketWriteBuffers(AsyncSocket *asock)
{
   // Checked here and again in the loop, because a send callback may close the socket between
   // records.
   if (asock->state != AsyncSocketConnected) {
      Log_Warning("SOCKET %d (%d) write buffers on a disconnected socket!\n", ASOCK_ID(asock));
      return ASOCKERR_GENERIC;
   }
   while (asock->sendQueue != NULL && asock->state == AsyncSocketConnected) {
      AsyncSocketSendRecord *head = asock->sendQueue;
      // Resumes the head record at sendPos. Example: len 100 and a first write of 60 sets sendPos
      // to 60; the next pass writes the remaining 40 from offset 60.
      ssize_t n = SSL_Write(asock->sslSock, (const char *)head->buf + asock->sendPos,
                            head->len - asock->sendPos);
      if (n < 0) {
         int err = errno;
         if (err == EAGAIN) {
            asock->sendWouldBlock = true;
            break;
         }
         Log_Info("SOCKET %d (%d) send error %d: %s\n", ASOCK_ID(asock), err,
                  Err_ErrnoToString(err));
         asock->genericErrno = err;
         // Broken pipe and connection reset count as the peer disconnecting; other errnos are
         // generic errors.
         return (err == EPIPE || err == ECONNRESET) ? ASOCKERR_REMOTE_DISCONNECT : ASOCKERR_GENERIC;
      }
      if (n == 0) {
         // A zero-byte write is handled like EAGAIN: wait for write readiness.
         asock->sendWouldBlock = true;
         break;
      }
      asock->sendWouldBlock = false;
      asock->sendPos += (int)n;
      if (asock->sendPos == head->len) {
         // The record is unlinked and freed before its callback runs, so the callback may queue
         // more sends or cancel without meeting it; a copy keeps the fields the call needs.
         asock->sendQueue = head->next;
         asock->sendPos = 0;
         AsyncSocketSendRecord done = *head;
         free(head);
         if (done.sendFn != NULL) {
            done.sendFn(done.buf, done.len, asock, done.clientData);
         }
         if (asock->state == AsyncSocketClosed) {
            Log_Info("SOCKET %d (%d) owner closed connection in send callback\n", ASOCK_ID(asock));
            return ASOCKERR_CLOSED;
         }
      }
   }
   return ASOCKERR_SUCCESS;
}

void AsyncTCPSocketWriteEvent(AsyncSocket *asock)
{
   // Shared by the write callback and low-latency Send: writes what it can, then registers for
   // write readiness again if records remain and none is pending.
   int err = AsyncTCPSocketWriteBuffers(asock);
   if (err != ASOCKERR_SUCCESS) {
      // A socket closed inside a send callback is not reported as an error.
      if (err != ASOCKERR_CLOSED) {
         AsyncSocketHandleError(asock, err);
      }
   } else if (asock->sendQueue != NULL && asock->state == AsyncSocketConnected &&
              !asock->sendCbRegistered) {
      if (AsyncTCPSocketRegisterWrite(asock) != POLL_SUCCESS) {
         Log_Warning("SOCKET %d (%d) failed to install %s callback!\n", ASOCK_ID(asock), "send");
         AsyncSocketHandleError(asock, ASOCKERR_POLL);
      }
   }
}

void AsyncTCPSocketWriteCallback(void *clientData)
{
   AsyncSocket *asock = (AsyncSocket *)clientData;
   AsyncSocketAddRef(asock);
   asock->sendCbRegistered = false; /* a one-shot callback */
   AsyncTCPSocketWriteEvent(asock);
   AsyncSocketRelease(asock);
}

int AsyncTCPSocketSend(AsyncSocket *asock, void *buf, int len, AsyncSocketSendFn sendFn,
                       void *clientData)
{
   if (buf == NULL || len <= 0) {
      Log_Warning("SOCKET Send called with invalid arguments!buffer: %p length: %d\n", buf, len);
      return ASOCKERR_INVAL;
   }
   if (asock->state != AsyncSocketConnected) {
      Log_Warning("SOCKET %d (%d) send called but state is not connected!\n", ASOCK_ID(asock));
      return ASOCKERR_NOTCONNECTED;
   }

   AsyncSocketSendRecord *record = (AsyncSocketSendRecord *)Util_CheckedCalloc(1, sizeof *record);
   record->buf = buf;
   record->len = len;
   record->sendFn = sendFn;
   record->clientData = clientData;

   // Walks to the end of the list, so records go out in submission order and each Send costs time
   // linear in the queue length.
   AsyncSocketSendRecord **tail = &asock->sendQueue;
   while (*tail != NULL) {
      tail = &(*tail)->next;
   }
   // Only a send onto an empty queue starts writing; a send onto a non-empty queue is left for
   // whatever is already draining it.
   bool wasEmpty = tail == &asock->sendQueue;
   *tail = record;

   if (wasEmpty && !asock->sendCbRegistered) {
      // Low-latency mode writes at once from the caller's stack, so sendFn, or the error handler,
      // may run before Send returns. Otherwise the first write waits for the loop.
      if (asock->sendLowLatency) {
         AsyncTCPSocketWriteEvent(asock);
      } else if (AsyncTCPSocketRegisterWrite(asock) != POLL_SUCCESS) {
         *tail = NULL;
         free(record);
         return ASOCKERR_POLL;
      }
   }
   return ASOCKERR_SUCCESS;
}

/* Blocking helpers. */

int64_t AsyncTCPSocketNowMs(void)
{
   struct timespec ts;
   clock_gettime(CLOCK_MONOTONIC, &ts);
   // A monotonic clock, so changes to the wall clock do not move deadlines.
   return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

/* Waits until the socket can be read or written; timeoutMs < 0 waits without limit. */
int AsyncTCPSocketWaitReady(AsyncSocket *asock, bool forRead, int timeoutMs, const char *caller)
{
   // Bytes already decrypted in the wrapper count as readable, although poll on the descriptor
   // would not see them.
   if (forRead && SSL_Pending(asock->sslSock) > 0) {
      return ASOCKERR_SUCCESS;
   }
   // With a negative timeout the deadline is left unused; left stays -1, which poll takes as no
   // limit.
   int64_t deadline = AsyncTCPSocketNowMs() + timeoutMs;
   struct pollfd p;
   p.fd = AsyncTCPSocketFd(asock);
   p.events = forRead ? POLLIN : POLLOUT;

   for (;;) {
      int left = -1;
      if (timeoutMs >= 0) {
         int64_t remaining = deadline - AsyncTCPSocketNowMs();
         left = remaining > 0 ? (int)remaining : 0;
      }
      p.revents = 0;
      // The socket lock is dropped around poll so other holders of the lock are not kept waiting;
      // errno is saved before relocking, which may change it.
      AsyncSocketUnlock(asock);
      int ready = poll(&p, 1, left);
      int err = errno;
      AsyncSocketLock(asock);

      if (ready < 0) {
         if (err == EINTR) {
            Log_Info("SOCKET %d (%d) %s: Socket interrupted by a signal.\n", ASOCK_ID(asock),
                     caller);
            // An interrupted wait restarts with its remaining time recomputed from the fixed
            // deadline.
            continue;
         }
         Log_Warning("SOCKET %d (%d) %s: Failed with error %d: %s\n", ASOCK_ID(asock), caller, err,
                     Err_ErrnoToString(err));
         return ASOCKERR_GENERIC;
      }
      if (ready == 0) {
         Log_Warning("SOCKET %d (%d) %s: Timeout waiting for a ready socket.\n", ASOCK_ID(asock),
                     caller);
         return ASOCKERR_TIMEOUT;
      }
      // A hang-up alone is returned as ready. Only POLLERR and POLLNVAL are failures, logged with
      // SO_ERROR when that can be read.
      if (p.revents & (POLLERR | POLLNVAL)) {
         int sockErr = 0;
         socklen_t sockErrLen = sizeof sockErr;
         if (getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &sockErr, &sockErrLen) != 0) {
            int lookupErr = errno;
            Log_Warning("SOCKET %d (%d) %s: Socket error lookup returned %d: %s\n", ASOCK_ID(asock),
                        caller, lookupErr, Err_ErrnoToString(lookupErr));
         } else {
            Log_Warning("SOCKET %d (%d) %s: Last socket error %d: %s\n", ASOCK_ID(asock), caller,
                        sockErr, Err_ErrnoToString(sockErr));
         }
         return ASOCKERR_GENERIC;
      }
      return ASOCKERR_SUCCESS;
   }
}

int AsyncTCPSocketFlush(AsyncSocket *asock, int timeoutMs)
{
   if (asock->state != AsyncSocketConnected) {
      Log_Warning("SOCKET %d (%d) flush called but state is not connected!\n", ASOCK_ID(asock));
      return ASOCKERR_INVAL;
   }
   // As in WaitReady, a negative timeout means no limit. One deadline covers every pass: with 500
   // ms and a first pass taking 300, the second wait gets 200.
   int64_t deadline = AsyncTCPSocketNowMs() + timeoutMs;
   while (asock->sendQueue != NULL) {
      int left = -1;
      if (timeoutMs >= 0) {
         int64_t remaining = deadline - AsyncTCPSocketNowMs();
         if (remaining <= 0) {
            Log_Warning("SOCKET %d (%d) flush timed out\n", ASOCK_ID(asock));
            return ASOCKERR_TIMEOUT;
         }
         left = (int)remaining;
      }
      // Waits for writability, then writes as much as the socket takes. The loop ends when the
      // queue empties; a close inside a send callback ends it with ASOCKERR_CLOSED.
      int err = AsyncTCPSocketWaitReady(asock, false, left, __FUNCTION__);
      if (err == ASOCKERR_TIMEOUT) {
         Log_Warning("SOCKET %d (%d) flush timed out\n", ASOCK_ID(asock));
         return err;
      }
      if (err != ASOCKERR_SUCCESS) {
         Log_Warning("SOCKET %d (%d) flush failed\n", ASOCK_ID(asock));
         return err;
      }
      err = AsyncTCPSocketWriteBuffers(asock);
      if (err != ASOCKERR_SUCCESS) {
         return err;
      }
   }
   return ASOCKERR_SUCCESS;
}

/* Close and cancel. */

int AsyncTCPSocketCancelCallbacks(AsyncSocket *asock)
{
   // Only a connected socket moves to the cancelled state; closed, listening and connecting
   // sockets keep their state.
   if (asock->state == AsyncSocketConnected) {
      asock->state = AsyncSocketCBCancelled;
   }
   AsyncTCPSocketRemoveRecvCallbacks(asock);
   // A handshake in progress is dropped without its callback.
   AsyncTCPSocketCancelTls(asock);
   if (asock->sendCbRegistered) {
      AsyncSocketPollRemove(asock, true, POLL_FLAG_WRITE, AsyncTCPSocketWriteCallback, POLL_DEVICE);
      asock->sendCbRegistered = false;
   }
   /* Owners learn how much of each queued send went out; only the head can be partial. */
   while (asock->sendQueue != NULL) {
      AsyncSocketSendRecord done = *asock->sendQueue;
      // Example: a 100-byte head with 40 sent reports 40; every later record reports 0, because
      // sendPos is reset after each.
      int sent = asock->sendPos;
      // Unlinked and freed before the callback, as in the write loop, so the callback sees the
      // queue without it.
      free(asock->sendQueue);
      asock->sendQueue = done.next;
      asock->sendPos = 0;
      if (done.sendFn != NULL) {
         done.sendFn(done.buf, sent, asock, done.clientData);
      }
   }
   return ASOCKERR_SUCCESS;
}

int AsyncTCPSocketClose(AsyncSocket *asock)
{
   if (asock->state == AsyncSocketClosed) {
      Log_Warning("%s() called on already closed asock!\n", __FUNCTION__);
      return ASOCKERR_CLOSED;
   }
   // The flush runs before the state changes, because flush requires the connected state. Sockets
   // that have seen an error skip it, and a failed flush is only logged.
   if (asock->flushOnCloseMs != 0 && asock->state == AsyncSocketConnected && !asock->errorSeen) {
      int err = AsyncTCPSocketFlush(asock, asock->flushOnCloseMs);
      if (err != ASOCKERR_SUCCESS) {
         Log_Warning("SOCKET %d (%d) AsyncTCPSocket_Flush failed: %s. Closing now.\n",
                     ASOCK_ID(asock), AsyncSocket_ErrorText(err));
      }
   }

   AsyncSocketState oldState = asock->state;
   // Set first so every callback run by the teardown, send callbacks among them, sees the socket
   // closed.
   asock->state = AsyncSocketClosed;
   switch (oldState) {
   case AsyncSocketConnected:
      // The state is already closed here, so the cancel keeps it closed while removing
      // registrations and reporting queued sends.
      AsyncTCPSocketCancelCallbacks(asock);
      break;
   case AsyncSocketListening:
      AsyncSocketPollRemove(asock, true, POLL_FLAG_PERIODIC | POLL_FLAG_READ,
                            AsyncTCPSocketAcceptCallback, POLL_DEVICE);
      break;
   case AsyncSocketConnecting:
      AsyncTCPSocketRemoveConnectCallback(asock);
      break;
   default:
      break;
   }

   // The wrapper's shutdown releases the descriptor; the pointer is cleared so later log prefixes
   // print -1.
   SSL_Shutdown(asock->sslSock);
   asock->sslSock = NULL;
   if (asock->passedFd >= 0) {
      close(asock->passedFd);
      asock->passedFd = -1;
   }
   asock->inUse = false;
   // This may free the record when no running call holds a reference, so the record must not be
   // touched afterwards.
   AsyncSocketRelease(asock); /* the creation reference */
   return ASOCKERR_SUCCESS;
}

int AsyncTCPSocketCancelRecv(AsyncSocket *asock, int *partialRecvd, void **recvBuf,
                             AsyncSocketRecvFn *recvFn, bool cancelOnSend)
{
   if (asock->state != AsyncSocketConnected) {
      Log_Warning("SOCKET Failed to cancel request on disconnected socket!\n");
      return ASOCKERR_INVAL;
   }
   // During a blocking receive, a cancel is allowed only from inside the receive loop.
   if (asock->blockingRecvCount > 0 && !asock->inRecvLoop) {
      Log_Warning("SOCKET Cannot cancel request while a blocking recv is pending.\n");
      return ASOCKERR_INVAL;
   }
   // Unless cancelOnSend is set, a queued or registered send blocks the cancel.
   if (!cancelOnSend && (asock->sendQueue != NULL || asock->sendCbRegistered)) {
      Log_Warning("SOCKET Can't cancel request as socket has send operation pending.\n");
      return ASOCKERR_INVAL;
   }

   AsyncTCPSocketRemoveRecvCallbacks(asock);
   // Each output is optional and reports what the receive held before it was disarmed: bytes
   // gathered, buffer and callback.
   if (partialRecvd != NULL) {
      *partialRecvd = asock->recvPos;
   }
   if (recvBuf != NULL) {
      *recvBuf = asock->recvBuf;
   }
   if (recvFn != NULL) {
      *recvFn = asock->recvFn;
   }
   asock->recvBuf = NULL;
   asock->recvPos = 0;
   asock->recvLen = 0;
   asock->recvFn = NULL;
   asock->recvClientData = NULL;
   if (asock->passedFd >= 0) {
      close(asock->passedFd);
      asock->passedFd = -1;
   }
   return ASOCKERR_SUCCESS;
}

/* Options and small queries. */

int AsyncTCPSocketGetState(AsyncSocket *asock)
{
   return asock->state;
}

int AsyncTCPSocketLastOsError(AsyncSocket *asock)
{
   return asock->genericErrno;
}

int AsyncTCPSocketGetFd(AsyncSocket *asock)
{
   return AsyncTCPSocketFd(asock);
}

bool AsyncTCPSocketSendWouldBlock(AsyncSocket *asock)
{
   return asock->sendWouldBlock;
}

int AsyncTCPSocketSetFlushOnClose(AsyncSocket *asock, int timeoutMs, int second)
{
   // A nonzero second is refused; only the millisecond timeout is stored.
   if (second != 0) {
      return ASOCKERR_INVAL;
   }
   // Zero turns flush-on-close off; a negative value makes close wait without limit.
   asock->flushOnCloseMs = timeoutMs;
   return ASOCKERR_SUCCESS;
}

bool AsyncTCPSocketIsOsOption(int layer, int option)
{
   // Only these buffer-size options and the TCP nodelay and keepalive options are passed to
   // setsockopt or getsockopt; every other option is refused before reaching the OS.
   if (layer == SOL_SOCKET) {
      return option == SO_SNDBUF || option == SO_RCVBUF;
   }
   if (layer == IPPROTO_TCP) {
      return option == TCP_NODELAY || option == TCP_KEEPIDLE || option == TCP_KEEPINTVL ||
             option == TCP_KEEPCNT;
   }
   return false;
}

int AsyncTCPSocketRefuseOption(AsyncSocket *asock, const char *caller, int layer, int option)
{
   // Known layers with an unsupported option get one message, unknown layers another; both return
   // invalid.
   if (layer == ASYNC_SOCKET_OPTION_LEVEL || layer == SOL_SOCKET || layer == IPPROTO_TCP) {
      Log_Warning("SOCKET %d (%d) %s: Option layer/level [%d], option/name [%d]: could not set "
                  "OS option for TCP socket; option not supported.\n",
                  ASOCK_ID(asock), caller, layer, option);
   } else {
      Log_Warning("SOCKET %d (%d) %s: Option layer [%d] (option [%d]) is not supported for TCP "
                  "socket.\n",
                  ASOCK_ID(asock), caller, layer, option);
   }
   return ASOCKERR_INVAL;
}

int AsyncTCPSocketSetOption(AsyncSocket *asock, int layer, int option, const void *value,
                            int valueLen)
{
   if (layer == ASYNC_SOCKET_OPTION_LEVEL && option == ASYNC_SOCKET_OPTION_SEND_LOW_LATENCY_MODE) {
      // The value must be exactly one byte; any nonzero byte turns low-latency sending on.
      if (value == NULL || valueLen != 1) {
         return ASOCKERR_INVAL;
      }
      asock->sendLowLatency = *(const unsigned char *)value != 0;
      Log_Info("SOCKET %d (%d) %s: sendLowLatencyMode set to [%d].\n", ASOCK_ID(asock),
               __FUNCTION__, asock->sendLowLatency);
      return ASOCKERR_SUCCESS;
   }
   if (!AsyncTCPSocketIsOsOption(layer, option)) {
      return AsyncTCPSocketRefuseOption(asock, __FUNCTION__, layer, option);
   }
   if (setsockopt(AsyncTCPSocketFd(asock), layer, option, value, (socklen_t)valueLen) != 0) {
      int err = errno;
      asock->genericErrno = err;
      Log_Warning("SOCKET %d (%d) %s: Option layer/level [%d], option/name [%d]: could not set "
                  "OS option for TCP socket; error %d: %s\n",
                  ASOCK_ID(asock), __FUNCTION__, layer, option, err, Err_ErrnoToString(err));
      return ASOCKERR_GENERIC;
   }
   return ASOCKERR_SUCCESS;
}

int AsyncTCPSocketGetOption(AsyncSocket *asock, int layer, int option, void *value, int *valueLen)
{
   if (layer == ASYNC_SOCKET_OPTION_LEVEL && option == ASYNC_SOCKET_OPTION_SEND_LOW_LATENCY_MODE) {
      // Needs room for one byte; valueLen is then set to 1.
      if (value == NULL || valueLen == NULL || *valueLen < 1) {
         return ASOCKERR_INVAL;
      }
      *(unsigned char *)value = asock->sendLowLatency;
      *valueLen = 1;
      Log_Info("SOCKET %d (%d) %s: sendLowLatencyMode is [%d].\n", ASOCK_ID(asock), __FUNCTION__,
               asock->sendLowLatency);
      return ASOCKERR_SUCCESS;
   }
   if (!AsyncTCPSocketIsOsOption(layer, option)) {
      return AsyncTCPSocketRefuseOption(asock, __FUNCTION__, layer, option);
   }
   // A NULL or non-positive valueLen is passed to getsockopt as zero room.
   socklen_t len = valueLen != NULL && *valueLen > 0 ? (socklen_t)*valueLen : 0;
   if (getsockopt(AsyncTCPSocketFd(asock), layer, option, value, &len) != 0) {
      int err = errno;
      asock->genericErrno = err;
      Log_Warning("SOCKET %d (%d) %s: Option layer/level [%d], option/name [%d]: could not get "
                  "OS option for TCP socket; error %d: %s\n",
                  ASOCK_ID(asock), __FUNCTION__, layer, option, err, Err_ErrnoToString(err));
      return ASOCKERR_GENERIC;
   }
   *valueLen = (int)len;
   return ASOCKERR_SUCCESS;
}

void AsyncTCPSocketDestroy(AsyncSocket *asock)
{
   // Frees queued records without calling their send callbacks, shuts down a wrapper that close
   // has not already released, then frees the record.
   while (asock->sendQueue != NULL) {
      AsyncSocketSendRecord *next = asock->sendQueue->next;
      free(asock->sendQueue);
      asock->sendQueue = next;
   }
   if (asock->sslSock != NULL) {
      SSL_Shutdown(asock->sslSock);
   }
   free(asock);
}

/*
 * Operations that no entry point of this system reaches yet (address queries,
 * passed descriptors, vsock, blocking forms).
 */
char *AsyncTCPSocketNoAddressText(AsyncSocket *)
{
   // Each of these slots returns a fixed failure value without looking at the socket.
   return NULL;
}
int AsyncTCPSocketNoPort(AsyncSocket *)
{
   return -1;
}
int AsyncTCPSocketNoINETIPStr(AsyncSocket *, int, char **)
{
   return ASOCKERR_INVAL;
}
int AsyncTCPSocketNoRecvPassedFd(AsyncSocket *, void *, int, AsyncSocketRecvFn, void *)
{
   return ASOCKERR_INVAL;
}
int AsyncTCPSocketNoTakeReceivedFd(AsyncSocket *)
{
   return -1;
}
int AsyncTCPSocketNoVsockAddress(AsyncSocket *, uint32_t *, uint32_t *)
{
   return ASOCKERR_INVAL;
}
int AsyncTCPSocketNoRecvWait(AsyncSocket *, void *, int, int *, int)
{
   return ASOCKERR_INVAL;
}
int AsyncTCPSocketNoSendWait(AsyncSocket *, const void *, int, int)
{
   return ASOCKERR_INVAL;
}
int AsyncTCPSocketNoDoOneMsg(AsyncSocket *, bool, int)
{
   return ASOCKERR_INVAL;
}
int AsyncTCPSocketNoWaitForConnection(AsyncSocket *, int)
{
   return ASOCKERR_INVAL;
}
int AsyncTCPSocketNoWaitReadableAny(AsyncSocket **, int, int, int *)
{
   return ASOCKERR_INVAL;
}
int AsyncTCPSocketNoPeek(AsyncSocket *, void *, int, AsyncSocketRecvFn, void *)
{
   return ASOCKERR_INVAL;
}

// A positional initializer: each entry must stay at the index its comment gives, in the slot order
// of AsyncSocketOps. The braced group fills the seven unused slots.
const AsyncSocketOps asyncTCPSocketOps = {
    AsyncTCPSocketGetState,             /* 0 */
    AsyncTCPSocketSetOption,            /* 1 */
    AsyncTCPSocketGetOption,            /* 2 */
    AsyncTCPSocketLastOsError,          /* 3 */
    AsyncTCPSocketGetFd,                /* 4 */
    AsyncTCPSocketNoAddressText,        /* 5 */
    AsyncTCPSocketNoPort,               /* 6 */
    AsyncTCPSocketNoINETIPStr,          /* 7 */
    AsyncTCPSocketNoPort,               /* 8: -1, as for every unix socket */
    AsyncTCPSocketSetFlushOnClose,      /* 9 */
    AsyncTCPSocketConnectSSL,          /* 10 */
    AsyncTCPSocketStartSslConnect,      /* 11 */
    AsyncTCPSocketAcceptSSL,            /* 12 */
    AsyncTCPSocketStartSslAccept,       /* 13 */
    AsyncTCPSocketFlush,                /* 14 */
    AsyncTCPSocketRecv,                 /* 15 */
    AsyncTCPSocketNoRecvPassedFd,       /* 16 */
    AsyncTCPSocketNoTakeReceivedFd,     /* 17 */
    AsyncTCPSocketSend,                 /* 18 */
    AsyncTCPSocketSendWouldBlock,       /* 19 */
    NULL,                               /* 20 */
    AsyncTCPSocketClose,                /* 21 */
    AsyncTCPSocketCancelRecv,           /* 22 */
    AsyncTCPSocketCancelCallbacks,      /* 23 */
    AsyncTCPSocketNoVsockAddress,       /* 24 */
    AsyncTCPSocketNoVsockAddress,       /* 25 */
    {NULL, NULL, NULL, NULL, NULL, NULL, NULL},
    AsyncTCPSocketNoRecvWait,          /* 33 */
    AsyncTCPSocketNoRecvWait,          /* 34 */
    AsyncTCPSocketNoSendWait,          /* 35 */
    AsyncTCPSocketNoDoOneMsg,          /* 36 */
    AsyncTCPSocketNoWaitForConnection, /* 37 */
    AsyncTCPSocketNoWaitReadableAny,   /* 38 */
    AsyncTCPSocketNoPeek,              /* 39 */
    AsyncTCPSocketDestroy,             /* 40 */
};

} // namespace

// Creates, binds and listens on a unix-domain stream socket, then registers a periodic read
// callback that accepts. On any failure it returns NULL with the error code stored.
AsyncSocket *AsyncSocket_ListenUnixDomain(const char *path, AsyncSocketConnectFn acceptFn,
                                          void *clientData, const AsyncSocketPollParams *pollParams,
                                          int *outError)
{
   int ignored;
   // A NULL outError is replaced by a local, so every path can store its code unconditionally.
   int *error = outError != NULL ? outError : &ignored;
   struct sockaddr_un addr;

   /* Arguments are checked before bind, so a refused listen leaves no socket file. */
   if (!AsyncTCPSocketUnixAddress(path, &addr)) {
      *error = ASOCKERR_INVAL;
      return NULL;
   }
   if (acceptFn == NULL) {
      Log_Warning("SOCKET invalid arguments to listen!\n");
      *error = ASOCKERR_INVAL;
      return NULL;
   }

   Log_Info("SOCKET creating new socket listening on %s\n", path);
   /* Close-on-exec: service processes forked by the daemon must not inherit the listener. */
   int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
   if (fd < 0) {
      int err = errno;
      Log_Warning("SOCKET could not create new socket, error %d: %s\n", err,
                  Err_ErrnoToString(err));
      *error = ASOCKERR_GENERIC;
      return NULL;
   }
   // A descriptor that cannot be made non-blocking is closed directly, because no record owns it
   // yet.
   if (!AsyncTCPSocketMakeNonBlocking(fd)) {
      close(fd);
      *error = ASOCKERR_GENERIC;
      return NULL;
   }
   AsyncSocket *asock = AsyncTCPSocketAttach(fd, pollParams);
   // Unix-domain sockets have no port, so the log line prints -1.
   Log_Info("SOCKET %d (%d) creating new listening socket on port %d\n", ASOCK_ID(asock), -1);

   if (bind(fd, (struct sockaddr *)&addr, sizeof addr) != 0) {
      int err = errno;
      Log_Warning("SOCKET Could not bind socket, error %d: %s\n", err, Err_ErrnoToString(err));
      *error = err == EADDRINUSE ? ASOCKERR_BINDADDRINUSE : ASOCKERR_BIND;
      // From here the record owns fd, so failures release it through discard instead of close.
      AsyncTCPSocketDiscard(asock);
      return NULL;
   }
   if (listen(fd, ASYNC_TCP_LISTEN_BACKLOG) != 0) {
      int err = errno;
      Log_Warning("SOCKET could not listen on socket, error %d: %s\n", err, Err_ErrnoToString(err));
      *error = ASOCKERR_LISTEN;
      AsyncTCPSocketDiscard(asock);
      return NULL;
   }
   if (AsyncSocketPollAdd(asock, true, POLL_FLAG_PERIODIC | POLL_FLAG_READ,
                          AsyncTCPSocketAcceptCallback, POLL_DEVICE, fd) != POLL_SUCCESS) {
      Log_Warning("SOCKET %d (%d) could not register accept callback!\n", ASOCK_ID(asock));
      *error = ASOCKERR_POLL;
      AsyncTCPSocketDiscard(asock);
      return NULL;
   }

   memcpy(&asock->localAddr, &addr, sizeof addr);
   asock->localAddrLen = sizeof addr;
   // The state, address and accept callback are stored only after every step succeeded; on a
   // failure path the caller gets NULL and nothing stays registered.
   asock->state = AsyncSocketListening;
   asock->connectFn = acceptFn;
   asock->clientData = clientData;
   *error = ASOCKERR_SUCCESS;
   return asock;
}

// Starts a non-blocking connect to a unix-domain path and returns the socket in the connecting
// state. connectFn is called later from the poll loop, never from inside this function.
AsyncSocket *AsyncSocket_ConnectUnixDomain(const char *path, AsyncSocketConnectFn connectFn,
                                           void *clientData, int flags,
                                           const AsyncSocketPollParams *pollParams, int *outError)
{
   int ignored;
   int *error = outError != NULL ? outError : &ignored;
   struct sockaddr_un addr;

   if (!AsyncTCPSocketUnixAddress(path, &addr)) {
      *error = ASOCKERR_INVAL;
      return NULL;
   }

   Log_Info("SOCKET creating new socket, connecting to %s\n", path);
   /* Close-on-exec: service processes forked by the daemon must not inherit the connection. */
   int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
   if (fd < 0) {
      int err = errno;
      Log_Warning("SOCKET failed to create socket, error %d: %s\n", err, Err_ErrnoToString(err));
      *error = ASOCKERR_CONNECT;
      return NULL;
   }
   if (!AsyncTCPSocketMakeNonBlocking(fd)) {
      close(fd);
      *error = ASOCKERR_CONNECT;
      return NULL;
   }
   AsyncSocket *asock = AsyncTCPSocketAttach(fd, pollParams);

   int registered;
   // A non-blocking unix connect either finishes at once or reports EINPROGRESS. Both complete
   // through the connect callback; any other errno fails here.
   if (connect(fd, (struct sockaddr *)&addr, sizeof addr) == 0) {
      /* Completing through the loop keeps the callback out of the caller's stack. */
      asock->connectCbTimer = true;
      registered =
          AsyncSocketPollAdd(asock, false, 0, AsyncTCPSocketConnectCallback, POLL_REALTIME, 0);
   } else if (errno == EINPROGRESS) {
      registered = AsyncSocketPollAdd(asock, true, POLL_FLAG_WRITE, AsyncTCPSocketConnectCallback,
                                      POLL_DEVICE, fd);
   } else {
      int err = errno;
      Log_Info("SOCKET connect failed, error %d: %s\n", err, Err_ErrnoToString(err));
      *error = AsyncTCPSocketConnectErrorCode(err);
      AsyncTCPSocketDiscard(asock);
      return NULL;
   }
   // If either form cannot be registered the socket is discarded, and connectFn is never called.
   if (registered != POLL_SUCCESS) {
      Log_Warning("SOCKET %d (%d) failed to register callback in connect!\n", ASOCK_ID(asock));
      *error = ASOCKERR_POLL;
      AsyncTCPSocketDiscard(asock);
      return NULL;
   }

   // Neither registration runs inline, so the callback reads these fields only after this function
   // has returned.
   asock->state = AsyncSocketConnecting;
   asock->connectFn = connectFn;
   asock->clientData = clientData;
   memcpy(&asock->remoteAddr, &addr, sizeof addr);
   asock->remoteAddrLen = sizeof addr;
   *error = ASOCKERR_SUCCESS;
   return asock;
}
