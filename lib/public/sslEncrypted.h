/*
 * sslEncrypted.h -- the encrypted mode of the socket wrapper: module set-up,
 * contexts, and the client and server handshakes.
 *
 * A wrapper (ssl.h) turns encrypted when a client handshake completes or a
 * server set-up succeeds; from then on its reads and writes are OpenSSL's.
 * Nothing here works before SSL_InitEncryption: every OpenSSL call goes
 * through the trampolines (sslTrampolines.h), which it fills.
 */
#ifndef PEVO_SSL_ENCRYPTED_H
#define PEVO_SSL_ENCRYPTED_H

#include <stdbool.h>

#include <openssl/ssl.h>

#include "ssl.h"
#include "sslVerify.h"

/*
 * Fills the trampolines, creates the locks OpenSSL may ask for, the ex-data
 * index that carries a connection's SSLVerifyParam and the default context,
 * and keeps the server certificate and key paths (PEM; either may be NULL).
 * False when OpenSSL could not be reached. Meant for start-up.
 */
bool SSL_InitEncryption(const char *serverCertFile, const char *serverKeyFile);

/* The context of callers without one of their own (NULL before the set-up). */
SSL_CTX *SSL_DefaultContext(void);
/* False only when certificate verification was switched off for the process. */
bool SSL_IsVerifyEnabled(void);

/*
 * Client. The set-up prepares the connection (verifying the server with
 * verifyParam when given, sending hostName as SNI when given); the step
 * answers 1 done, 0 not yet (wait in the SSL_WantRead direction), -1 failed.
 * The blocking form steps for up to 120 seconds.
 */
bool SSL_SetupConnectAndVerify(SSLSocket *ssl, SSLVerifyParam *verifyParam, const char *hostName,
                               SSL_CTX *context);
int SSL_TryCompleteConnect(SSLSocket *ssl);
bool SSL_ConnectAndVerifyWithContext(SSLSocket *ssl, SSLVerifyParam *verifyParam,
                                     const char *hostName, SSL_CTX *context);

/*
 * Server. The set-up loads the server certificate into the default context
 * when it is the one given; the step answers as the client's. The blocking
 * forms step until the handshake is done, for up to 120 seconds, and are
 * true only when it completed.
 */
bool SSL_SetupAcceptWithContext(SSLSocket *ssl, SSL_CTX *context);
int SSL_TryCompleteAccept(SSLSocket *ssl);
bool SSL_AcceptWithContext(SSLSocket *ssl, SSL_CTX *context);
bool SSL_Accept(SSLSocket *ssl);

/* True: wait until readable before the next step; false: until writable. */
bool SSL_WantRead(SSLSocket *ssl);

#endif
