/*
 * sslEncryptedInt.h -- what the encrypted half of the ssl module shares
 * between its files (wrapper I/O, verification, revocation) and its tests.
 */
#ifndef PEVO_SSL_ENCRYPTED_INT_H
#define PEVO_SSL_ENCRYPTED_INT_H

#include "id.h"
#include "sslEncrypted.h"
#include "sslInt.h"
#include "sslTrampolines.h"
#include "sslVerify.h"
#include "userlock.h"

#include <stdint.h>
#include <sys/types.h>

/*
 * Module state, written only by SSL_InitEncryption (tests set it directly).
 */
extern MXUserExclLock **sslLocks; /* the locks OpenSSL's locking callback serves; NULL: none */
extern int sslNumLocks;
extern bool sslLockingCheckEnabled;
extern SSL_CTX *sslDefaultContext;
extern char *sslServerCertFile;
extern char *sslServerKeyFile;
extern int sslVerifyDisabled;
extern int sslExDataIndex;
extern int sslHandshakeTimeLimitSec; /* of the blocking handshakes: 120 */

/* Encrypted paths of the wrapper's I/O (ssl.cpp hands over when the wrapper is encrypted). */
ssize_t SSLEncryptedRead(SSLSocket *ssl, char *buffer, size_t size);
ssize_t SSLEncryptedWrite(SSLSocket *ssl, const char *data, size_t length);
int SSLEncryptedPending(SSLSocket *ssl);
void SSLEncryptedShutdown(SSLSocket *ssl);

/* OpenSSL glue. */
void SSLPrintErrors(int level);
int SSLHandleError(SSL *sslCnx, int ioResult);
BIO *SSLNewMemBio(const char *data, int length);
void SSLSetTrustedCerts(SSL_CTX *context, const char **pemCerts, int count);
bool SSLLoadServerCert(SSL_CTX *context);
void SSLCheckLockingCallback(SSLSocket *ssl);
void SSLLockingCallback(int mode, int n, const char *file, int line);
MXUserRecLock *SSLGetStateLock(void);
void SSLLockState(bool lock);

/* Verification (sslVerify.cpp, sslVerifyLinux.cpp). */
int SSLVerifyCb(int preverifyOk, X509_STORE_CTX *storeCtx);
int SSLCheckRevocationCb(X509_STORE_CTX *storeCtx);
bool SSLVerifyLinux(X509_STORE_CTX *storeCtx, SSLVerifyParam *param);
SSLVerifyParam *SSLGetVerifyParamFromStoreCtx(X509_STORE_CTX *storeCtx);
uint64_t SSLX509ErrorToProblemFlag(int error);
void SSLAddProblem(SSLVerifyParam *param, uint64_t flag, const char *problem);
void SSLComputeThumbprint(X509 *cert, SSLVerifyParam *param);
/* Bounds of one CRL fetch; 0 restores a default. For tests. */
void SSLSetCrlFetchLimits(long maxBytes, long timeoutMs);

#endif
