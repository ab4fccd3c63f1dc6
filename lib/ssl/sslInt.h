/*
 * sslInt.h -- the SSLSocket record, for the ssl module and its tests.
 */
#ifndef PEVO_SSL_INT_H
#define PEVO_SSL_INT_H

#include "ssl.h"

struct SSLSocket {
   void *sslCnx; /* the TLS connection; null in plain mode */
   int fd;
   bool encrypted; /* false: plain system calls */
   bool closeFdOnShutdown;
   bool connectionFailed; /* permanent: reads and writes fail with EPERM */
   int sslError;          /* last TLS error code of a handshake step or I/O */
};

#endif
