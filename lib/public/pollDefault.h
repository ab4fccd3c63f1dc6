/*
 * pollDefault.h -- the library's event loop: timers, descriptor callbacks and the
 * main-loop queue.
 *
 * Everything goes through an operations table (PollImpl); Poll_InitDefault
 * installs the library's own table, built on poll(2). Callbacks run on the
 * thread that runs the loop, without the loop's lock but with their own lock
 * when they were registered with one. Any thread may register or remove.
 */
#ifndef PEVO_POLLDEFAULT_H
#define PEVO_POLLDEFAULT_H

#include <stdbool.h>
#include <stdint.h>

#include "userlock.h"

typedef enum PollEventType {
   POLL_REALTIME = 1,  /* a timer; info is the delay in microseconds */
   POLL_DEVICE = 2,    /* a descriptor; info is the fd */
   POLL_MAIN_LOOP = 3, /* run on each pass; info orders it (0: before the others) */
} PollEventType;

/* Six classes; a loop runs one class, a registration names a set of them. */
typedef int PollClass;
typedef uint32_t PollClassSet;
#define POLL_NUM_CLASSES 6
#define POLL_CLASS_MAIN 0
#define POLL_CLASS_SET(cls) ((PollClassSet)1 << (cls))
#define POLL_CS_MAIN POLL_CLASS_SET(POLL_CLASS_MAIN)

/* Flags of a registration; all of them take part in matching a removal. */
enum {
   POLL_FLAG_PERIODIC = 0x1,        /* stays registered after firing */
   POLL_FLAG_FROM_WRAPPER = 0x2,    /* set by Poll_AddTimer and Poll_AddDevice */
   POLL_FLAG_READ = 0x4,            /* device: fire when readable */
   POLL_FLAG_WRITE = 0x8,           /* device: fire when writable */
   POLL_FLAG_SOCKET = 0x10,         /* set by the socket layer */
   POLL_FLAG_QUIET_INVALID = 0x100, /* no log line when the fd turns out invalid */
};

/* Results of Poll_CallbackAdd. */
enum {
   POLL_SUCCESS = 0,
   POLL_LIMIT_REACHED = 3,
};

/* At most this many descriptors per class, and entries in the main-loop queue. */
#define POLL_MAX_DEVICES_PER_CLASS 4095
#define POLL_MAX_MAIN_LOOP_ENTRIES 4095

/* A loop's default wait when no timer is due sooner. */
#define POLL_DEFAULT_TIMEOUT_US 1000000

typedef void (*PollerFunction)(void *clientData);

typedef struct PollImpl {
   void (*init)(void);
   void (*exit)(void);
   void (*loopTimeout)(bool loop, volatile bool *exitFlag, PollClass cls, int timeoutUs);
   int (*callbackAdd)(PollClassSet classSet, int flags, PollerFunction f, void *clientData,
                      PollEventType type, int64_t info, MXUserRecLock *lock);
   bool (*callbackRemove)(PollClassSet classSet, int flags, PollerFunction f, void *clientData,
                          PollEventType type);
   bool (*callbackRemoveFirst)(PollClassSet classSet, int flags, PollerFunction f,
                               PollEventType type, void **clientData);
   bool (*lockingEnabled)(void);
   void (*notify)(PollClassSet classSet);
} PollImpl;

void Poll_InitWithImpl(const PollImpl *impl);
void Poll_InitDefault(void);
const PollImpl *Poll_DefaultImpl(void);
void Poll_Exit(void);

/*
 * Runs class cls: one pass when loop is false, else until *exitFlag is set
 * (a null exitFlag never stops it). A pass waits at most timeoutUs for events;
 * a negative timeout waits for the next timer or event without limit.
 */
void Poll_LoopTimeout(bool loop, volatile bool *exitFlag, PollClass cls, int timeoutUs);
void Poll_Loop(bool loop, volatile bool *exitFlag, PollClass cls);

/* POLL_SUCCESS, or POLL_LIMIT_REACHED and nothing registered. */
int Poll_CallbackAdd(PollClassSet classSet, int flags, PollerFunction f, void *clientData,
                     PollEventType type, int64_t info, MXUserRecLock *lock);
/* Removes the first registration matching every argument; false when none did. */
bool Poll_CallbackRemove(PollClassSet classSet, int flags, PollerFunction f, void *clientData,
                         PollEventType type);
/* As Poll_CallbackRemove whatever the client data, which is handed back. */
bool Poll_CallbackRemoveFirst(PollClassSet classSet, int flags, PollerFunction f,
                              PollEventType type, void **clientData);
bool Poll_LockingEnabled(void);
/* Wakes the loops of the class set that sleep in poll(2). */
void Poll_Notify(PollClassSet classSet);

/* Main-class timers and read callbacks. */
int Poll_AddTimer(PollerFunction f, void *clientData, int64_t delayUs, bool periodic,
                  MXUserRecLock *lock);
bool Poll_RemoveTimer(PollerFunction f, void *clientData, bool periodic);
int Poll_AddDevice(PollerFunction f, void *clientData, int fd, bool periodic);
bool Poll_RemoveDevice(PollerFunction f, void *clientData, bool periodic);

#endif
