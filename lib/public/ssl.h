/*
 * ssl.h -- the wrapper between an asynchronous socket and its descriptor.
 *
 * Every read, write and close of an asynchronous socket goes through an
 * SSLSocket. A wrapper starts in plain mode, where these calls are the plain
 * system calls with their results and errno passed through unchanged.
 */
#ifndef PEVO_SSL_H
#define PEVO_SSL_H

#include <stdbool.h>
#include <stddef.h>
#include <sys/types.h>

typedef struct SSLSocket SSLSocket;

/* Wraps fd; closeFdOnShutdown says whether SSL_Shutdown closes it. */
SSLSocket *SSL_New(int fd, bool closeFdOnShutdown);

/* Bytes read, 0 at end of stream, -1 with errno on failure. */
ssize_t SSL_Read(SSLSocket *ssl, char *buffer, size_t size);

/* As SSL_Read; *receivedFd is a descriptor passed with the data, else -1. */
ssize_t SSL_RecvDataAndFd(SSLSocket *ssl, char *buffer, size_t size, int *receivedFd);

/* Bytes written, or -1 with errno. */
ssize_t SSL_Write(SSLSocket *ssl, const char *data, size_t length);

/* Bytes already taken off the descriptor and waiting in the wrapper. */
int SSL_Pending(SSLSocket *ssl);

int SSL_GetFd(SSLSocket *ssl);
void SSL_SetCloseOnShutdownFlag(SSLSocket *ssl);

/* Frees the wrapper; closes the descriptor when flagged. close's result, else 0. */
int SSL_Shutdown(SSLSocket *ssl);

#endif
