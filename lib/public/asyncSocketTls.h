/*
 * asyncSocketTls.h -- upgrading a connected asynchronous socket to TLS.
 *
 * After a successful handshake the socket's sends and receives are encrypted
 * by its wrapper (sslEncrypted.h); nothing else changes for its owner. A
 * NULL context means the wrapper's default context.
 */
#ifndef PEVO_ASYNCSOCKET_TLS_H
#define PEVO_ASYNCSOCKET_TLS_H

#include <stdbool.h>

#include <openssl/ssl.h>

#include "asyncsocket.h"
#include "sslVerify.h"

/* Called once, on the poll loop, with the outcome of an asynchronous handshake. */
typedef void (*AsyncSocketSslConnectFn)(bool success, AsyncSocket *asock, void *clientData);

/* Blocking client handshake (up to 120 seconds); true when it completed. */
bool AsyncSocket_ConnectSSL(AsyncSocket *asock, SSLVerifyParam *verifyParam, const char *hostName,
                            SSL_CTX *context);
/*
 * Asynchronous client handshake, driven by the poll loop. A set-up that fails
 * calls fn with false at once and answers ASOCKERR_GENERIC; a handshake
 * already running on the socket is refused with ASOCKERR_GENERIC.
 */
int AsyncSocket_StartSslConnect(AsyncSocket *asock, SSLVerifyParam *verifyParam,
                                const char *hostName, SSL_CTX *context, AsyncSocketSslConnectFn fn,
                                void *clientData);

/* Blocking server handshake (up to 120 seconds); true when it completed. */
bool AsyncSocket_AcceptSSL(AsyncSocket *asock, SSL_CTX *context);
/* Asynchronous server handshake, as AsyncSocket_StartSslConnect. */
int AsyncSocket_StartSslAccept(AsyncSocket *asock, SSL_CTX *context, AsyncSocketSslConnectFn fn,
                               void *clientData);

#endif
