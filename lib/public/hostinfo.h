/*
 * hostinfo.h -- facts about the host and the monotonic clock.
 *
 * Each fact is worked out on first use and then kept for the life of the
 * process: the host type, the operating system's full name and kernel version
 * (for the log file's header), the host name and the machine id (for lock files).
 */
#ifndef PEVO_HOSTINFO_H
#define PEVO_HOSTINFO_H

#include <stdbool.h>
#include <stdint.h>

/* Nanoseconds of a clock that never goes back; 0 is some time in the past. */
uint64_t Hostinfo_MonotonicTimeNs(void);

/* True on the hypervisor kernel, whose files are opened and locked its own way. */
bool HostType_OSIsQuellix(void);

/* A new copy of the full OS name ("Linux 5.10.0 <distribution>"), or null when unknown. */
char *Hostinfo_GetOSName(void);
/* Kernel version: 0 major, 1 minor, 2 patch, 3 the first number after the patch; 0 otherwise. */
int Hostinfo_OSVersion(unsigned int index);
/* 64 or 32; -1 when uname fails. */
int Hostinfo_GetSystemBitness(void);
/* A new string: the canonical host name, else the node name; null when empty or not UTF-8. */
char *Hostinfo_HostName(void);
/*
 * The djb2 hash of the host name (0 without one), and 8 bytes of hardware id
 * in memory order: the first ethN interface's 6-byte address, then two zero
 * bytes (all zero when there is no such interface).
 */
void Hostinfo_MachineID(uint32_t *hostNameHash, uint64_t *hostHardwareID);

typedef enum {
   HOSTINFO_PROCESS_QUERY_DEAD = 0,
   HOSTINFO_PROCESS_QUERY_ALIVE = 1,
   HOSTINFO_PROCESS_QUERY_UNKNOWN = 2,
} HostinfoProcessQuery;

HostinfoProcessQuery Hostinfo_QueryProcessExistence(int pid);

#endif
