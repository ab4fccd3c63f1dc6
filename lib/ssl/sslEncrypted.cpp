/*
 * sslEncrypted.cpp -- the encrypted mode of the socket wrapper.
 *
 * Owns the module state (OpenSSL's locks, the default context, the server
 * certificate paths, the ex-data index of the verification parameter) and,
 * per wrapper, its OpenSSL connection. Every OpenSSL call goes through a
 * trampoline. Failed OpenSSL steps drain the error queue into the log: at
 * warning level for set-up, at info level for I/O and handshake steps.
 */
#include "sslEncryptedInt.h"

#include "config.h"
#include "err.h"
#include "hostinfo.h"
#include "log.h"
#include "panic.h"
#include "str.h"
#include "util.h"

#include <errno.h>
#include <limits.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

/* As many locks as OpenSSL ever asked its locking callback for. */
#define SSL_NUM_LOCKS 41
#define SSL_STATE_LOCK_RANK 0xf0007085
#define SSL_LOCK_RANK 0xf0007086

/* SSL_ctrl's command and name type for the SNI host name. */
#define SSL_CTRL_SNI_HOST_NAME 55
#define SSL_SNI_NAME_TYPE_HOST 0

#define SSL_HANDSHAKE_STEP_SLEEP_US 100000

MXUserExclLock **sslLocks;
int sslNumLocks;
bool sslLockingCheckEnabled;
SSL_CTX *sslDefaultContext;
char *sslServerCertFile;
char *sslServerKeyFile;
int sslVerifyDisabled;
int sslExDataIndex = -1;
int sslHandshakeTimeLimitSec = 120;

static MXUserRecLock *sslStateLock;

static SSL *SSLConnection(SSLSocket *ssl)
{
   return (SSL *)ssl->sslCnx;
}

static int SSLIoLength(size_t length)
{
   return length > INT_MAX ? INT_MAX : (int)length;
}

/* Module state. */

bool SSL_InitEncryption(const char *serverCertFile, const char *serverKeyFile)
{
   if (!SSLTrampoline_Load()) {
      return false;
   }
   if (sslLocks == NULL) {
      MXUserExclLock **locks = (MXUserExclLock **)Util_CheckedCalloc(SSL_NUM_LOCKS, sizeof *locks);
      for (int i = 0; i < SSL_NUM_LOCKS; i++) {
         char name[32];
         Str_Sprintf(name, sizeof name, "sslLock%d", i);
         locks[i] = MXUser_CreateExclLock(name, SSL_LOCK_RANK);
      }
      sslNumLocks = SSL_NUM_LOCKS;
      sslLocks = locks;
   }
   /*
    * The installed OpenSSL locks for itself and takes no locking callback,
    * so there is none to install and the check stays off.
    */
   if (sslExDataIndex < 0) {
      sslExDataIndex = __wrap_CRYPTO_get_ex_new_index(CRYPTO_EX_INDEX_SSL, 0,
                                                      (void *)"SSLVerifyParam", NULL, NULL, NULL);
      if (sslExDataIndex < 0) {
         SSLPrintErrors(3);
         return false;
      }
   }
   if (sslDefaultContext == NULL) {
      sslDefaultContext = __wrap_SSL_CTX_new(__wrap_SSLv23_method());
      if (sslDefaultContext == NULL) {
         SSLPrintErrors(3);
         return false;
      }
   }
   free(sslServerCertFile);
   free(sslServerKeyFile);
   sslServerCertFile = serverCertFile != NULL ? Util_CheckedStrdup(serverCertFile) : NULL;
   sslServerKeyFile = serverKeyFile != NULL ? Util_CheckedStrdup(serverKeyFile) : NULL;
   return true;
}

SSL_CTX *SSL_DefaultContext(void)
{
   return sslDefaultContext;
}

bool SSL_IsVerifyEnabled(void)
{
   return sslVerifyDisabled == 0;
}

MXUserRecLock *SSLGetStateLock(void)
{
   return MXUser_CreateSingletonRecLock(&sslStateLock, "sslStateLock", SSL_STATE_LOCK_RANK);
}

void SSLLockState(bool lock)
{
   if (lock) {
      MXUser_AcquireRecLock(SSLGetStateLock());
   } else {
      MXUser_ReleaseRecLock(SSLGetStateLock());
   }
}

void SSLLockingCallback(int mode, int n, const char *file, int line)
{
   if (sslLocks == NULL) {
      return;
   }
   VERIFY(n >= 0 && n < sslNumLocks);
   int savedErrno = errno;
   if (mode & 1) {
      MXUser_AcquireExclLock(sslLocks[n]);
   } else if (mode & 2) {
      MXUser_ReleaseExclLock(sslLocks[n]);
   }
   errno = savedErrno;
}

void SSLCheckLockingCallback(SSLSocket *ssl)
{
   if (!sslLockingCheckEnabled) {
      return;
   }
   SSLLockingFn current = __wrap_CRYPTO_get_locking_callback();
   if (current != SSLLockingCallback) {
      Log_Warning("%s: locking callback overwritten! Expected %p, saw %p\n",
                  "SSLCheckLockingCallback", (void *)SSLLockingCallback, (void *)current);
   }
}

/* Errors. */

void SSLPrintErrors(int level)
{
   unsigned long error;
   while ((error = __wrap_ERR_get_error()) != 0) {
      char text[256];
      __wrap_ERR_error_string_n(error, text, sizeof text);
      if (level == 3) {
         Log_Warning("SSL Error: %s\n", text);
      } else {
         Log_Info("SSL Error: %s\n", text);
      }
   }
}

int SSLHandleError(SSL *sslCnx, int ioResult)
{
   int code = __wrap_SSL_get_error(sslCnx, ioResult);
   switch (code) {
   case SSL_ERROR_SSL:
      Log_Warning("SSL: Unknown SSL Error\n");
      SSLPrintErrors(5);
      break;
   case SSL_ERROR_WANT_READ:
   case SSL_ERROR_WANT_WRITE:
      errno = EAGAIN;
      break;
   case SSL_ERROR_SYSCALL: {
      int err = errno;
      SSLPrintErrors(5);
      if (ioResult != 0) {
         Log_Info("SSL: syscall error %d: %s\n", err, Err_ErrnoToString(err));
      } else {
         Log_Info("SSL: EOF in violation of protocol\n");
      }
      errno = err;
      break;
   }
   default:
      break;
   }
   return code;
}

/*
 * A failed set-up or handshake: OpenSSL's queued reasons, then ours, go to the
 * log as warnings, and the connection is unusable from now on. Returns false
 * for the caller to pass on.
 */
static bool SSLFailConnection(SSLSocket *ssl, const char *format, ...) PRINTF_LIKE(2, 3);
static bool SSLFailConnection(SSLSocket *ssl, const char *format, ...)
{
   SSLPrintErrors(3);
   va_list args;
   va_start(args, format);
   Log_WriteV(VMW_LOG_WARNING, format, args);
   va_end(args);
   ssl->connectionFailed = true;
   return false;
}

/* A handshake step's code as its result: 1 done, 0 waiting for I/O, -1 failed. */
static int SSLHandshakeStepResult(SSLSocket *ssl, int code)
{
   ssl->sslError = code;
   if (code == SSL_ERROR_NONE) {
      return 1;
   }
   if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) {
      return 0;
   }
   ssl->connectionFailed = true;
   SSLPrintErrors(5);
   return -1;
}

/* Wrapper I/O in encrypted mode. */

/* Any code but "wait for I/O" and the peer's orderly close leaves the connection unusable. */
static ssize_t SSLFinishIo(SSLSocket *ssl, int result)
{
   int code = SSLHandleError(SSLConnection(ssl), result);
   ssl->sslError = code;
   if (code == SSL_ERROR_NONE) {
      return result;
   }
   if (code == SSL_ERROR_ZERO_RETURN) {
      return 0; /* the peer closed the TLS session: end of stream */
   }
   if (code != SSL_ERROR_WANT_READ && code != SSL_ERROR_WANT_WRITE) {
      ssl->connectionFailed = true;
   }
   return -1;
}

ssize_t SSLEncryptedRead(SSLSocket *ssl, char *buffer, size_t size)
{
   __wrap_ERR_clear_error();
   int result = __wrap_SSL_read(SSLConnection(ssl), buffer, SSLIoLength(size));
   return SSLFinishIo(ssl, result);
}

ssize_t SSLEncryptedWrite(SSLSocket *ssl, const char *data, size_t length)
{
   __wrap_ERR_clear_error();
   int result = __wrap_SSL_write(SSLConnection(ssl), data, SSLIoLength(length));
   return SSLFinishIo(ssl, result);
}

int SSLEncryptedPending(SSLSocket *ssl)
{
   return __wrap_SSL_pending(SSLConnection(ssl));
}

void SSLEncryptedShutdown(SSLSocket *ssl)
{
   if (ssl->encrypted) {
      __wrap_SSL_shutdown(SSLConnection(ssl));
   }
   if (ssl->sslCnx != NULL) {
      __wrap_SSL_free(SSLConnection(ssl));
      ssl->sslCnx = NULL;
   }
}

bool SSL_WantRead(SSLSocket *ssl)
{
   return __wrap_SSL_want(SSLConnection(ssl)) == SSL_READING;
}

/* Certificates. */

BIO *SSLNewMemBio(const char *data, int length)
{
   BIO *bio = __wrap_BIO_new(__wrap_BIO_s_mem());
   if (bio == NULL) {
      Log_Warning("Create BIO failed.\n");
      return NULL;
   }
   if (data != NULL && __wrap_BIO_write(bio, data, length) <= 0) {
      Log_Warning("Unable to write to BIO.\n");
      __wrap_BIO_free(bio);
      return NULL;
   }
   return bio;
}

void SSLSetTrustedCerts(SSL_CTX *context, const char **pemCerts, int count)
{
   X509_STORE *store = __wrap_X509_STORE_new();
   if (store == NULL) {
      SSLPrintErrors(3);
      return;
   }
   for (int i = 0; i < count; i++) {
      BIO *bio = SSLNewMemBio(pemCerts[i], SSLIoLength(strlen(pemCerts[i])));
      if (bio == NULL) {
         Log_Warning("SSL: Failed to create BIO.\n");
         SSLPrintErrors(3);
         __wrap_X509_STORE_free(store);
         return;
      }
      X509 *cert = __wrap_PEM_read_bio_X509(bio, NULL, NULL, NULL);
      __wrap_BIO_free(bio);
      if (cert == NULL) {
         Log_Warning("SSL: Invalid certificate in list (%d).\n", i);
         SSLPrintErrors(3);
         continue;
      }
      if (__wrap_X509_STORE_add_cert(store, cert) == 0) {
         Log_Warning("SSL: Failed to add cert (%d) to store.", i);
         SSLPrintErrors(3);
      }
      __wrap_X509_free(cert); /* the store holds its own reference */
   }
   __wrap_SSL_CTX_set_cert_store(context, store);
}

bool SSLLoadServerCert(SSL_CTX *context)
{
   bool loaded = false;
   SSLLockState(true);
   uid_t uid = Id_EnterSuperUser();

   if (__wrap_SSL_CTX_use_certificate_file(context, sslServerCertFile, SSL_FILETYPE_PEM) <= 0 ||
       __wrap_SSL_CTX_use_PrivateKey_file(context, sslServerKeyFile, SSL_FILETYPE_PEM) <= 0) {
      SSLPrintErrors(3);
      Log_Warning("Error loading server certificate\n");
   } else if (__wrap_SSL_CTX_check_private_key(context) <= 0) {
      SSLPrintErrors(3);
      Log_Warning("Error verifying server certificate\n");
   } else {
      loaded = true;
   }

   Id_LeaveSuperUser(uid);
   SSLLockState(false);
   return loaded;
}

/* Client handshake. */

static void SSLReadCrlSettings(SSLVerifyParam *param)
{
   if (!Config_NotSet("ssl.crl.required")) {
      param->crlRequired = Config_GetBool(false, "ssl.crl.required");
   }
   char *mode = Config_GetString("default", "ssl.crl.mode");
   int crlMode = 0;
   if (mode != NULL) {
      if (strcmp(mode, "off") == 0) {
         crlMode = SSL_CRL_MODE_OFF;
      } else if (strcmp(mode, "lenient") == 0) {
         crlMode = SSL_CRL_MODE_LENIENT;
      } else if (strcmp(mode, "strict") == 0) {
         crlMode = SSL_CRL_MODE_STRICT;
      }
      free(mode);
   }
   param->crlMode = crlMode != 0 ? crlMode : SSL_CRL_MODE_LENIENT;
}

bool SSL_SetupConnectAndVerify(SSLSocket *ssl, SSLVerifyParam *verifyParam, const char *hostName,
                               SSL_CTX *context)
{
   VERIFY_BUG(37562, sslLocks != NULL);
   SSLCheckLockingCallback(ssl);

   SSL *cnx = __wrap_SSL_new(context);
   if (cnx == NULL) {
      return SSLFailConnection(ssl, "Error creating sslCnx from ctx\n");
   }
   ssl->sslCnx = cnx;
   __wrap_SSL_set_connect_state(cnx);

   if (hostName != NULL && __wrap_SSL_ctrl(cnx, SSL_CTRL_SNI_HOST_NAME, SSL_SNI_NAME_TYPE_HOST,
                                           (void *)hostName) != 1) {
      return SSLFailConnection(ssl, "Cannot set SNI hostame \"%s\"\n", hostName);
   }

   if (verifyParam != NULL) {
      verifyParam->verifyFlags = 0;
      if (verifyParam->trustedCerts != NULL) {
         SSLSetTrustedCerts(context, verifyParam->trustedCerts, verifyParam->numTrustedCerts);
      }
      if (verifyParam->checkRevocation) {
         __wrap_X509_STORE_set_check_revocation(__wrap_SSL_CTX_get_cert_store(context),
                                                SSLCheckRevocationCb);
         SSLReadCrlSettings(verifyParam);
      }
      __wrap_SSL_set_ex_data(cnx, sslExDataIndex, verifyParam);
      __wrap_SSL_set_verify(cnx, SSL_VERIFY_PEER, SSLVerifyCb);
   }

   if (__wrap_SSL_set_fd(cnx, ssl->fd) == 0) {
      SSLFailConnection(ssl, "Error setting fd for SSL connection\n");
      __wrap_SSL_set_ex_data(cnx, sslExDataIndex, NULL);
      return false;
   }
   return true;
}

int SSL_TryCompleteConnect(SSLSocket *ssl)
{
   VERIFY(ssl->sslCnx != NULL);
   __wrap_ERR_clear_error();
   int result = __wrap_SSL_connect(SSLConnection(ssl));
   int step = SSLHandshakeStepResult(ssl, SSLHandleError(SSLConnection(ssl), result));
   if (step == 1) {
      ssl->encrypted = true;
      /* The parameter is the caller's and may go once the handshake is over. */
      __wrap_SSL_set_ex_data(SSLConnection(ssl), sslExDataIndex, NULL);
   }
   return step;
}

/*
 * Steps a handshake until it is done or the time limit passes, sleeping
 * between steps; 1 done, -1 failed, 0 still unfinished at the limit. The
 * monotonic clock keeps a change of the wall clock from cutting or
 * stretching the limit.
 */
static int SSLStepUntilDone(SSLSocket *ssl, int (*step)(SSLSocket *))
{
   int result = step(ssl);
   uint64_t start = Hostinfo_MonotonicTimeNs();
   uint64_t limitNs = (uint64_t)(sslHandshakeTimeLimitSec - 1) * 1000000000ULL;
   while (result == 0 && Hostinfo_MonotonicTimeNs() - start <= limitNs) {
      Util_Usleep(SSL_HANDSHAKE_STEP_SLEEP_US);
      result = step(ssl);
   }
   return result;
}

bool SSL_ConnectAndVerifyWithContext(SSLSocket *ssl, SSLVerifyParam *verifyParam,
                                     const char *hostName, SSL_CTX *context)
{
   if (!SSL_SetupConnectAndVerify(ssl, verifyParam, hostName, context)) {
      return false;
   }
   int result = SSLStepUntilDone(ssl, SSL_TryCompleteConnect);
   if (result != 1) {
      SSLFailConnection(ssl, "SSL: connect failed (%d)\n", ssl->sslError);
   }
   if (ssl->sslCnx != NULL) {
      __wrap_SSL_set_ex_data(SSLConnection(ssl), sslExDataIndex, NULL);
   }
   return result == 1;
}

/* Server handshake. */

bool SSL_SetupAcceptWithContext(SSLSocket *ssl, SSL_CTX *context)
{
   SSLCheckLockingCallback(ssl);

   if (context != NULL && context == sslDefaultContext && !SSLLoadServerCert(context)) {
      ssl->connectionFailed = true;
      return false;
   }
   SSL *cnx = __wrap_SSL_new(context);
   if (cnx == NULL) {
      return SSLFailConnection(ssl, "Error Creating SSL connection structure\n");
   }
   ssl->sslCnx = cnx;
   __wrap_SSL_set_accept_state(cnx);
   if (__wrap_SSL_set_fd(cnx, ssl->fd) == 0) {
      return SSLFailConnection(ssl, "Error setting fd for SSL connection\n");
   }
   /* Reads and writes go through OpenSSL from now on, which finishes the handshake itself. */
   ssl->encrypted = true;
   return true;
}

int SSL_TryCompleteAccept(SSLSocket *ssl)
{
   VERIFY(ssl->sslCnx != NULL);
   __wrap_ERR_clear_error();
   int result = __wrap_SSL_accept(SSLConnection(ssl));
   return SSLHandshakeStepResult(ssl, __wrap_SSL_get_error(SSLConnection(ssl), result));
}

/* A blocking accept reports what its handshake came to, not only whether the set-up worked. */
bool SSL_AcceptWithContext(SSLSocket *ssl, SSL_CTX *context)
{
   if (!SSL_SetupAcceptWithContext(ssl, context)) {
      return false;
   }
   int result = SSLStepUntilDone(ssl, SSL_TryCompleteAccept);
   if (result != 1) {
      SSLFailConnection(ssl, "SSL: accept failed (%d)\n", ssl->sslError);
   }
   return result == 1;
}

bool SSL_Accept(SSLSocket *ssl)
{
   return SSL_AcceptWithContext(ssl, sslDefaultContext);
}
