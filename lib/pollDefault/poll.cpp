/*
 * poll.cpp -- the public poll calls: each forwards to the installed table.
 */
#include "pollDefault.h"
#include "panic.h"

#include <stddef.h>

// The installed table; null before the first init and again after Poll_Exit.
static const PollImpl *pollImpl;

void Poll_InitWithImpl(const PollImpl *impl)
{
   // Installing a second time without Poll_Exit, or installing a null table, fails the VERIFY.
   VERIFY(pollImpl == NULL && impl != NULL);
   // Set before init() runs, so calls made from inside init() already reach this table.
   pollImpl = impl;
   pollImpl->init();
}

void Poll_InitDefault(void)
{
   Poll_InitWithImpl(Poll_DefaultImpl());
}

void Poll_Exit(void)
{
   VERIFY(pollImpl != NULL);
   pollImpl->exit();
   // Cleared only after exit() returns, so a later Poll_InitWithImpl can install a table again.
   pollImpl = NULL;
}

static const PollImpl *PollInstalled(void)
{
   // Every forwarding call below requires an installed table.
   VERIFY(pollImpl != NULL);
   return pollImpl;
}

void Poll_LoopTimeout(bool loop, volatile bool *exitFlag, PollClass cls, int timeoutUs)
{
   PollInstalled()->loopTimeout(loop, exitFlag, cls, timeoutUs);
}

void Poll_Loop(bool loop, volatile bool *exitFlag, PollClass cls)
{
   Poll_LoopTimeout(loop, exitFlag, cls, POLL_DEFAULT_TIMEOUT_US);
}

int Poll_CallbackAdd(PollClassSet classSet, int flags, PollerFunction f, void *clientData,
                     PollEventType type, int64_t info, MXUserRecLock *lock)
{
   return PollInstalled()->callbackAdd(classSet, flags, f, clientData, type, info, lock);
}

bool Poll_CallbackRemove(PollClassSet classSet, int flags, PollerFunction f, void *clientData,
                         PollEventType type)
{
   return PollInstalled()->callbackRemove(classSet, flags, f, clientData, type);
}

bool Poll_CallbackRemoveFirst(PollClassSet classSet, int flags, PollerFunction f,
                              PollEventType type, void **clientData)
{
   return PollInstalled()->callbackRemoveFirst(classSet, flags, f, type, clientData);
}

bool Poll_LockingEnabled(void)
{
   return PollInstalled()->lockingEnabled();
}

void Poll_Notify(PollClassSet classSet)
{
   PollInstalled()->notify(classSet);
}

int Poll_AddTimer(PollerFunction f, void *clientData, int64_t delayUs, bool periodic,
                  MXUserRecLock *lock)
{
   // Timers always use the main class set, with delayUs carried in info. The default table matches
   // removals on exact flags, so Poll_RemoveTimer must be given the same periodic value.
   int flags = POLL_FLAG_FROM_WRAPPER | (periodic ? POLL_FLAG_PERIODIC : 0);
   return Poll_CallbackAdd(POLL_CS_MAIN, flags, f, clientData, POLL_REALTIME, delayUs, lock);
}

bool Poll_RemoveTimer(PollerFunction f, void *clientData, bool periodic)
{
   int flags = POLL_FLAG_FROM_WRAPPER | (periodic ? POLL_FLAG_PERIODIC : 0);
   return Poll_CallbackRemove(POLL_CS_MAIN, flags, f, clientData, POLL_REALTIME);
}

int Poll_AddDevice(PollerFunction f, void *clientData, int fd, bool periodic)
{
   // Devices added here always watch for reading on the main class set, with the fd in info and no
   // callback lock.
   int flags = POLL_FLAG_FROM_WRAPPER | POLL_FLAG_READ | (periodic ? POLL_FLAG_PERIODIC : 0);
   return Poll_CallbackAdd(POLL_CS_MAIN, flags, f, clientData, POLL_DEVICE, fd, NULL);
}

bool Poll_RemoveDevice(PollerFunction f, void *clientData, bool periodic)
{
   int flags = POLL_FLAG_FROM_WRAPPER | POLL_FLAG_READ | (periodic ? POLL_FLAG_PERIODIC : 0);
   // The flags are rebuilt exactly as in Poll_AddDevice, so removal finds the entry that was added
   // with the same periodic value.
   return Poll_CallbackRemove(POLL_CS_MAIN, flags, f, clientData, POLL_DEVICE);
}
