/*
 * ssl.cpp -- the socket wrapper under every asynchronous socket.
 *
 * Owns the SSLSocket records (and, when flagged, their descriptors). Only the
 * plain mode exists so far: no handshake can switch a wrapper to encrypted
 * mode, so the encrypted branches stop the process rather than guess.
 */
#include "sslInt.h"
#include "panic.h"
#include "util.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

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
   if (ssl->connectionFailed) {
      errno = EPERM;
      return false;
   }
   if (ssl->encrypted) {
      NOT_IMPLEMENTED();
   }
   return true;
}

ssize_t SSL_Read(SSLSocket *ssl, char *buffer, size_t size)
{
   if (!SSLConnectionUsable(ssl)) {
      return -1;
   }
   return read(ssl->fd, buffer, size);
}

ssize_t SSL_RecvDataAndFd(SSLSocket *ssl, char *buffer, size_t size, int *receivedFd)
{
   *receivedFd = -1;
   if (!SSLConnectionUsable(ssl)) {
      return -1;
   }

   struct iovec iov;
   iov.iov_base = buffer;
   iov.iov_len = size;
   union {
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
   if (result < 0 || msg.msg_controllen < sizeof(struct cmsghdr)) {
      return result;
   }
   for (struct cmsghdr *cmsg = CMSG_FIRSTHDR(&msg); cmsg != NULL; cmsg = CMSG_NXTHDR(&msg, cmsg)) {
      if (cmsg->cmsg_level == SOL_SOCKET && cmsg->cmsg_type == SCM_RIGHTS) {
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
   return write(ssl->fd, data, length);
}

int SSL_Pending(SSLSocket *ssl)
{
   if (ssl->encrypted) {
      NOT_IMPLEMENTED();
   }
   return 0;
}

int SSL_GetFd(SSLSocket *ssl)
{
   return ssl->fd;
}

void SSL_SetCloseOnShutdownFlag(SSLSocket *ssl)
{
   ssl->closeFdOnShutdown = true;
}

int SSL_Shutdown(SSLSocket *ssl)
{
   if (ssl->sslCnx != NULL || ssl->encrypted) {
      NOT_IMPLEMENTED();
   }
   int result = 0;
   if (ssl->closeFdOnShutdown) {
      result = close(ssl->fd);
   }
   free(ssl);
   return result;
}
