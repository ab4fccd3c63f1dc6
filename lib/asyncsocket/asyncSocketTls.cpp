/*
 * asyncSocketTls.cpp -- the TLS slots of the stream socket: blocking
 * handshakes, and asynchronous ones stepped by one-shot poll callbacks in
 * the direction the wrapper asks for.
 *
 * A socket holds at most one handshake; its callback and client data live in
 * the socket record until the outcome is reported or the socket is closed.
 */
#include "asyncSocketInt.h"
#include "asyncSocketTls.h"
#include "log.h"
#include "sslEncrypted.h"

// Expands to the two arguments of the "SOCKET %d (%d)" log prefix: the socket id and the
// descriptor held by the SSL wrapper.
#define ASOCK_TLS_ID(asock) (asock)->id, SSL_GetFd((asock)->sslSock)

static void AsyncTCPSocketSslConnectCallback(void *clientData);
static void AsyncTCPSocketSslAcceptCallback(void *clientData);

// A NULL context selects the wrapper's default context, so the blocking and asynchronous connect
// slots and the asynchronous accept slot work without one.
static SSL_CTX *AsyncTCPSocketTlsContext(void *context)
{
   return context != NULL ? (SSL_CTX *)context : SSL_DefaultContext();
}

// Takes whichever handshake callback is set, with connect checked first, and clears all three
// handshake fields before calling it. The callback can therefore start a new handshake or close
// the socket without meeting stale state.
static void AsyncTCPSocketTlsFinish(AsyncSocket *asock, bool success)
{
   AsyncSocketSslConnectFn fn =
       asock->sslConnectFn != NULL ? asock->sslConnectFn : asock->sslAcceptFn;
   void *clientData = asock->sslClientData;
   asock->sslConnectFn = NULL;
   asock->sslAcceptFn = NULL;
   asock->sslClientData = NULL;
   fn(success, asock, clientData);
}

/* One handshake step; waits for the descriptor when the wrapper needs more I/O. */
static void AsyncTCPSocketTlsStep(AsyncSocket *asock, bool client)
{
   // The wrapper's try-complete calls return 0 while the handshake needs more I/O and 1 once it
   // has finished; any other value counts as failure below.
   int result =
       client ? SSL_TryCompleteConnect(asock->sslSock) : SSL_TryCompleteAccept(asock->sslSock);
   if (result == 0) {
      // The wrapper reports the direction it is blocked on; anything other than a pending read is
      // waited for as writability.
      int flag = SSL_WantRead(asock->sslSock) ? POLL_FLAG_READ : POLL_FLAG_WRITE;
      PollerFunction step =
          client ? AsyncTCPSocketSslConnectCallback : AsyncTCPSocketSslAcceptCallback;
      if (AsyncSocketPollAdd(asock, true, flag, step, POLL_DEVICE, SSL_GetFd(asock->sslSock)) ==
          POLL_SUCCESS) {
         // Recorded so a cancel removes exactly this registration, with the same flag.
         asock->sslPollFlags = flag;
         return;
      }
      if (client) {
         Log_Warning("SOCKET %d (%d) failed to reinstall ssl connect callback!\n",
                     ASOCK_TLS_ID(asock));
      } else {
         Log_Warning("SOCKET %d (%d) failed to reinstall ssl accept callback!\n",
                     ASOCK_TLS_ID(asock));
      }
   }
   // Reached on completion, on failure, or when the next step could not be registered. In that
   // last case result is still 0, so the owner is told false.
   AsyncTCPSocketTlsFinish(asock, result == 1);
}

static void AsyncTCPSocketSslCallback(void *clientData, bool client)
{
   // The reference keeps the record alive if the owner's callback closes the socket during the
   // step.
   AsyncSocket *asock = (AsyncSocket *)clientData;
   AsyncSocketAddRef(asock);
   // The poller has used up the one-shot registration, so a cancel from here on has nothing to
   // remove.
   asock->sslPollFlags = 0; /* a one-shot callback */
   // A handshake cancelled after this callback was registered leaves its function NULL, and the
   // step is skipped.
   if ((client ? asock->sslConnectFn : asock->sslAcceptFn) != NULL) {
      AsyncTCPSocketTlsStep(asock, client);
   }
   AsyncSocketRelease(asock);
}

static void AsyncTCPSocketSslConnectCallback(void *clientData)
{
   AsyncTCPSocketSslCallback(clientData, true);
}

static void AsyncTCPSocketSslAcceptCallback(void *clientData)
{
   AsyncTCPSocketSslCallback(clientData, false);
}

// A handshake of either kind blocks a second one, because both sides share one client-data field
// and one poll registration.
static bool AsyncTCPSocketTlsBusy(AsyncSocket *asock)
{
   if (asock->sslConnectFn != NULL || asock->sslAcceptFn != NULL) {
      Log_Warning("SOCKET %d (%d) An SSL operation was already initiated.\n", ASOCK_TLS_ID(asock));
      return true;
   }
   return false;
}

bool AsyncTCPSocketConnectSSL(AsyncSocket *asock, void *verifyParam, const char *hostName,
                              void *context)
{
   // The whole handshake and verification run inside the wrapper; the result is its success flag.
   return SSL_ConnectAndVerifyWithContext(asock->sslSock, (SSLVerifyParam *)verifyParam, hostName,
                                          AsyncTCPSocketTlsContext(context));
}

int AsyncTCPSocketStartSslConnect(AsyncSocket *asock, void *verifyParam, const char *hostName,
                                  AsyncSocketSslConnectFn fn, void *clientData, void *context)
{
   if (fn == NULL) {
      return ASOCKERR_INVAL;
   }
   if (AsyncTCPSocketTlsBusy(asock)) {
      return ASOCKERR_GENERIC;
   }
   // On setup failure the callback still runs, synchronously and with false, before the error is
   // returned, so the owner hears the outcome on this path too.
   if (!SSL_SetupConnectAndVerify(asock->sslSock, (SSLVerifyParam *)verifyParam, hostName,
                                  AsyncTCPSocketTlsContext(context))) {
      fn(false, asock, clientData);
      return ASOCKERR_GENERIC;
   }
   asock->sslConnectFn = fn;
   asock->sslClientData = clientData;
   // The first step runs at once; if the handshake completes immediately, fn is called before this
   // function returns.
   AsyncTCPSocketTlsStep(asock, true);
   return ASOCKERR_SUCCESS;
}

bool AsyncTCPSocketAcceptSSL(AsyncSocket *asock, void *context)
{
   // Unlike the connect slot, a NULL context calls the wrapper's plain accept instead of
   // substituting the default context.
   return context != NULL ? SSL_AcceptWithContext(asock->sslSock, (SSL_CTX *)context)
                          : SSL_Accept(asock->sslSock);
}

int AsyncTCPSocketStartSslAccept(AsyncSocket *asock, void *context, AsyncSocketSslConnectFn fn,
                                 void *clientData)
{
   if (fn == NULL) {
      return ASOCKERR_INVAL;
   }
   if (AsyncTCPSocketTlsBusy(asock)) {
      return ASOCKERR_GENERIC;
   }
   if (!SSL_SetupAcceptWithContext(asock->sslSock, AsyncTCPSocketTlsContext(context))) {
      fn(false, asock, clientData);
      return ASOCKERR_GENERIC;
   }
   asock->sslAcceptFn = fn;
   asock->sslClientData = clientData;
   // As with connect, the outcome may already have been reported by the time this returns.
   AsyncTCPSocketTlsStep(asock, false);
   return ASOCKERR_SUCCESS;
}

void AsyncTCPSocketCancelTls(AsyncSocket *asock)
{
   // Only a registered step needs removing. The callback chosen matches the side whose function is
   // still set: connect if set, accept otherwise.
   if (asock->sslPollFlags != 0) {
      AsyncSocketPollRemove(asock, true, asock->sslPollFlags,
                            asock->sslConnectFn != NULL ? AsyncTCPSocketSslConnectCallback
                                                        : AsyncTCPSocketSslAcceptCallback,
                            POLL_DEVICE);
      asock->sslPollFlags = 0;
   }
   // Cleared without being called: the owner receives no outcome for a cancelled handshake.
   asock->sslConnectFn = NULL;
   asock->sslAcceptFn = NULL;
   asock->sslClientData = NULL;
}

/* Public entry points: under the socket's lock, holding a reference across the slot. */

template <typename Body>
static auto AsyncSocketTlsCall(AsyncSocket *asock, Body body) -> decltype(body())
{
   MXUserRecLock *lock = asock->pollParams.lock; /* read first: the release may free the record */
   if (lock != NULL) {
      MXUser_AcquireRecLock(lock);
   }
   // The reference held across the slot keeps the record valid even if the slot or a callback it
   // triggers closes the socket.
   AsyncSocketAddRef(asock);
   auto result = body();
   AsyncSocketRelease(asock);
   if (lock != NULL) {
      MXUser_ReleaseRecLock(lock);
   }
   return result;
}

bool AsyncSocket_ConnectSSL(AsyncSocket *asock, SSLVerifyParam *verifyParam, const char *hostName,
                            SSL_CTX *context)
{
   // A NULL socket or an empty slot gives false without taking the lock.
   if (asock == NULL || asock->vt->tlsConnectBlocking == NULL) {
      return false;
   }
   return AsyncSocketTlsCall(
       asock, [&] { return asock->vt->tlsConnectBlocking(asock, verifyParam, hostName, context); });
}

int AsyncSocket_StartSslConnect(AsyncSocket *asock, SSLVerifyParam *verifyParam,
                                const char *hostName, SSL_CTX *context, AsyncSocketSslConnectFn fn,
                                void *clientData)
{
   // A NULL socket or empty slot returns invalid without calling fn, so the owner hears nothing on
   // this path.
   if (asock == NULL || asock->vt->tlsConnectAsync == NULL) {
      return ASOCKERR_INVAL;
   }
   return AsyncSocketTlsCall(asock, [&] {
      return asock->vt->tlsConnectAsync(asock, verifyParam, hostName, fn, clientData, context);
   });
}

bool AsyncSocket_AcceptSSL(AsyncSocket *asock, SSL_CTX *context)
{
   if (asock == NULL || asock->vt->tlsAcceptBlocking == NULL) {
      return false;
   }
   return AsyncSocketTlsCall(asock, [&] { return asock->vt->tlsAcceptBlocking(asock, context); });
}

int AsyncSocket_StartSslAccept(AsyncSocket *asock, SSL_CTX *context, AsyncSocketSslConnectFn fn,
                               void *clientData)
{
   if (asock == NULL || asock->vt->tlsAcceptAsync == NULL) {
      return ASOCKERR_INVAL;
   }
   return AsyncSocketTlsCall(
       asock, [&] { return asock->vt->tlsAcceptAsync(asock, context, fn, clientData); });
}
