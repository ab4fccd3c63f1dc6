/*
 * ssl.cpp -- the socket wrapper under every asynchronous socket.
 *
 * Owns the SSLSocket records (and, when flagged, their descriptors). Plain
 * mode is here; an encrypted wrapper hands its I/O to sslEncrypted.cpp.
 */
#include "sslInt.h"
#include "sslEncryptedInt.h"
#include "panic.h"
#include "util.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

// The zeroed allocation starts every wrapper in plain mode, with no failure and no OpenSSL
// connection. closeFdOnShutdown decides whether SSL_Shutdown closes fd.
SSLSocket *SSL_New(int fd, bool closeFdOnShutdown)
{
   SSLSocket *ssl = (SSLSocket *)Util_CheckedCalloc(1, sizeof *ssl);
   ssl->fd = fd;
   ssl->closeFdOnShutdown = closeFdOnShutdown;
   return ssl;
}

/* A wrapper whose set-up or handshake failed never touches its descriptor again. */
static bool SSLConnectionUsable(SSLSocket *ssl)
{
   SSLCheckLockingCallback(ssl);
   // Each read, receive and write checks this first and fails with EPERM.
   if (ssl->connectionFailed) {
      errno = EPERM;
      return false;
   }
   return true;
}

ssize_t SSL_Read(SSLSocket *ssl, char *buffer, size_t size)
{
   if (!SSLConnectionUsable(ssl)) {
      return -1;
   }
   if (ssl->encrypted) {
      return SSLEncryptedRead(ssl, buffer, size);
   }
   return read(ssl->fd, buffer, size);
}

ssize_t SSL_RecvDataAndFd(SSLSocket *ssl, char *buffer, size_t size, int *receivedFd)
{
   *receivedFd = -1;
   if (!SSLConnectionUsable(ssl)) {
      return -1;
   }
   if (ssl->encrypted) {
      return SSLEncryptedRead(ssl, buffer, size);
   }

   struct iovec iov;
   iov.iov_base = buffer;
   iov.iov_len = size;
   union {
      // The union gives the buffer the alignment of a cmsghdr, which the CMSG macros need.
      char bytes[CMSG_SPACE(sizeof(int))]; /* one SOL_SOCKET message with one descriptor */
      struct cmsghdr align;
   } control;
   memset(&control, 0, sizeof control);

   struct msghdr msg;
   memset(&msg, 0, sizeof msg);
   msg.msg_iov = &iov;
   msg.msg_iovlen = 1;
   msg.msg_control = control.bytes;
   msg.msg_controllen = sizeof control.bytes;

   ssize_t result = recvmsg(ssl->fd, &msg, 0);
   // A control length shorter than one header means no control message came with the data.
   if (result < 0 || msg.msg_controllen < sizeof(struct cmsghdr)) {
      return result;
   }
   for (struct cmsghdr *cmsg = CMSG_FIRSTHDR(&msg); cmsg != NULL; cmsg = CMSG_NXTHDR(&msg, cmsg)) {
      if (cmsg->cmsg_level == SOL_SOCKET && cmsg->cmsg_type == SCM_RIGHTS) {
         // If several SCM_RIGHTS messages arrive, the last one's descriptor is kept.
         memcpy(receivedFd, CMSG_DATA(cmsg), sizeof(int));
      }
   }
   return result;
}

ssize_t SSL_Write(SSLSocket *ssl, const char *data, size_t length)
{
   if (!SSLConnectionUsable(ssl)) {
      return -1;
   }
   if (ssl->encrypted) {
      return SSLEncryptedWrite(ssl, data, length);
   }
   return write(ssl->fd, data, length);
}

int SSL_Pending(SSLSocket *ssl)
{
   SSLCheckLockingCallback(ssl);
   if (ssl->encrypted) {
      return SSLEncryptedPending(ssl);
   }
   // A plain socket keeps no decrypted bytes of its own, so nothing is pending.
   return 0;
}

int SSL_GetFd(SSLSocket *ssl)
{
   SSLCheckLockingCallback(ssl);
   return ssl->fd;
}

void SSL_SetCloseOnShutdownFlag(SSLSocket *ssl)
{
   SSLCheckLockingCallback(ssl);
   ssl->closeFdOnShutdown = true;
}

int SSL_Shutdown(SSLSocket *ssl)
{
   SSLCheckLockingCallback(ssl);
   // Runs in plain mode too, since it also frees any OpenSSL connection left by a failed set-up.
   // The wrapper is freed afterwards and must not be used again.
   SSLEncryptedShutdown(ssl);
   int result = 0;
   if (ssl->closeFdOnShutdown) {
      result = close(ssl->fd);
   }
   free(ssl);
   return result;
}
