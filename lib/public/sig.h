/*
 * sig.h -- leaving a core file of a running process behind.
 *
 * Sig_CoreDump forks a child that dies by SIGABRT, waits for its core and
 * logs where the kernel wrote it. The calling process keeps running; the
 * panic uses it just before it exits.
 */
#ifndef PEVO_SIG_H
#define PEVO_SIG_H

void Sig_CoreDump(void);

#endif
