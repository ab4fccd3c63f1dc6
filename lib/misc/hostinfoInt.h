/*
 * hostinfoInt.h -- the host-information module's seam and its internals.
 *
 * Everything the module learns from the host goes through these hooks: files
 * under a root prefix, uname, the command runner (for lsb_release), the host
 * name resolver and the network-interface query. Tests install fixtures here;
 * the daemon never touches them.
 */
#ifndef PEVO_HOSTINFO_INT_H
#define PEVO_HOSTINFO_INT_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/utsname.h>

typedef struct HostinfoHooks {
   const char *rootPrefix;                     /* put before every host file path; "" */
   int (*uname)(struct utsname *name);         /* 0, or -1 with errno */
   char *(*getCmdOutput)(const char *command); /* new string, or null without output */
   /* The canonical name of a host into buf; false when the lookup fails. */
   bool (*canonicalHostName)(const char *nodeName, char *buf, size_t size);
   /* 0 with the interface's 6-byte address, or an errno value (ENODEV: no such interface). */
   int (*hardwareAddress)(const char *interfaceName, uint8_t address[6]);
} HostinfoHooks;

extern const HostinfoHooks HostinfoRealHost;

/* Installs hooks (null: the real host) and forgets every fact worked out so far. Not thread-safe.
 */
void HostinfoSetHooks(const HostinfoHooks *hooks);

/* The path of a host file under the root prefix; a new string. */
char *HostinfoHostPath(const char *path);

/* The command's output lines joined without their line ends; null when it prints nothing. */
char *HostinfoGetCmdOutput(const char *command);

enum { HOSTINFO_DISTRO_KEYS = 4 };

/* What a distribution or os-release file said. */
typedef struct HostinfoDistroFile {
   char *values[HOSTINFO_DISTRO_KEYS]; /* each key's value, or null */
   char *joined;                       /* the values joined by blanks (or the whole file) */
   int fieldCount;                     /* keys found */
} HostinfoDistroFile;

/*
 * Reads the file (under the root prefix) for the keys ("KEY=" forms). Without
 * any key, the whole text is the joined text when wholeFileAllowed, else the
 * file gives nothing (false).
 */
bool HostinfoReadDistroFile(bool wholeFileAllowed, const char *path,
                            const char *const keys[HOSTINFO_DISTRO_KEYS], HostinfoDistroFile *file);
void HostinfoFreeDistroFile(HostinfoDistroFile *file);

/* The name used when no distribution says anything, from the kernel's major and minor. */
const char *HostinfoGenericKernelName(int major, int minor, char *buf, size_t size);

#endif
