/*
 * sigInt.h -- the steps of the core dump, and the seams through which tests
 * replace the kernel's files and the child's fork and wait.
 */
#ifndef PEVO_SIGINT_H
#define PEVO_SIGINT_H

#include <signal.h>
#include <stdbool.h>
#include <sys/types.h>

/* The child's pid when it dumped core, -1 otherwise. */
pid_t SigCoreDumpViaChild(void);
/* The path the kernel wrote the core of pid to (also in *name), or NULL. */
char *SigGetCoreFileName(char **name, pid_t pid);
void SigUnblockSignal(int signal, sigset_t *previous);
void SigSetMask(const sigset_t *mask);

/* Tests only: NULL restores "/proc/sys/kernel/core_pattern" or "core_uses_pid". */
void SigSetKernelFilesForTest(const char *corePattern, const char *coreUsesPid);

/* Tests only: how the child is made and awaited; NULL restores the real ones. */
typedef struct SigCoreDumpOps {
   pid_t (*fork)(void); /* 0 in the child */
   pid_t (*waitpid)(pid_t pid, int *status, int options);
   void (*sleep)(unsigned int seconds);
} SigCoreDumpOps;
void SigSetCoreDumpOpsForTest(const SigCoreDumpOps *ops);

#endif
