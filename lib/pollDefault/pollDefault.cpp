/*
 * pollDefault.cpp -- the library's own poll loop, built on poll(2).
 *
 * Owns the loop state: every registration entry (recycled through a free
 * list), the timer list sorted by due time, the device list with one
 * descriptor table per class, the main-loop queue and the two wakeup pipes.
 * One recursive lock guards all of it; the loop drops the lock around poll(2)
 * and around every callback, so any thread may register or remove meanwhile.
 */
#include "pollDefault.h"
#include "hostinfo.h"
#include "log.h"
#include "panic.h"
#include "userlock.h"
#include "util.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/poll.h>
#include <unistd.h>

namespace
{

const MX_Rank POLL_LOCK_RANK = 0xf0007050;

/* Periodic timers may fire this much before they are due. */
const int64_t POLL_EARLY_FIRE_US = 2000;

/* A timer whose lock stays busy stops the timer walk, until it is this starved. */
const int64_t POLL_WALK_STARVED_LATE_US = 1000000;
const uint32_t POLL_WALK_STARVED_SKIPS = 10;

/* A starving earliest timer shortens the wait so that its lock gets more chances. */
const int64_t POLL_WAIT_STARVED_LATE_US = 1000;
const uint32_t POLL_WAIT_STARVED_SKIPS = 100;
const int64_t POLL_HOLD_BACK_US = 1000;

/* Each slot of a class can hold a reader and a different writer. */
const int POLL_MAX_READY = 2 * POLL_MAX_DEVICES_PER_CLASS;

struct PollEntry {
   PollEntry *next;
   /* The list's back link: unlinking and the timers' insertion need no walk. */
   PollEntry *prev;
   int refCount; /* the queue's reference while registered, plus one per batch holding it */
   PollClassSet classSet;
   int flags;
   bool onQueue;
   PollerFunction f;
   void *clientData;    /* the caller's */
   int64_t due;         /* timers: monotonic microseconds; main-loop entries: ordering key */
   MXUserRecLock *lock; /* the caller's; taken around the callback */
   bool removed;
   uint32_t skipCount; /* times the callback was skipped because its lock was busy */
   int64_t info;       /* device: fd; periodic timer: period; one-shot timer: 0 */
   int64_t holdBackUntil;
   PollEventType type;
   uint64_t armedInPass; /* a timer never fires in the timer walk that armed it */
};

struct PollSlot {
   int fd;
   short events;
   PollEntry *reader;
   PollEntry *writer;
};

struct PollDeviceTable {
   int count;
   PollSlot slots[POLL_MAX_DEVICES_PER_CLASS];
};

struct PollWakeup {
   int fds[2]; /* read end, write end */
   bool pending;
   int loopsInPoll;
   bool changed; /* a descriptor table of these classes changed since poll(2) was set up */
};

struct PollState {
   MXUserRecLock *lock;
   PollEntry *timers;
   PollEntry *timersTail; /* the timer due last */
   PollEntry *devices;
   PollEntry *mainLoop;
   int mainLoopCount;
   int64_t mainLoopKeySum;
   PollEntry *freeList;
   PollDeviceTable *tables[POLL_NUM_CLASSES]; /* made on first use of the class */
   PollWakeup wakeups[2];                     /* [0]: classes 0 to 4, [1]: class 5 */
   uint64_t timerPass;
};

PollState *pollState;

int64_t PollNowUs(void)
{
   return (int64_t)(Hostinfo_MonotonicTimeNs() / 1000);
}

void PollLock(void)
{
   MXUser_AcquireRecLock(pollState->lock);
}

void PollUnlock(void)
{
   MXUser_ReleaseRecLock(pollState->lock);
}

bool PollInClass(const PollEntry *e, PollClass cls)
{
   return (e->classSet & POLL_CLASS_SET(cls)) != 0;
}

PollWakeup *PollWakeupOf(PollClass cls)
{
   return &pollState->wakeups[cls == POLL_NUM_CLASSES - 1 ? 1 : 0];
}

PollEntry *PollEntryAlloc(void)
{
   PollEntry *e = pollState->freeList;
   if (e != NULL) {
      pollState->freeList = e->next;
   } else {
      e = (PollEntry *)Util_CheckedMalloc(sizeof *e);
   }
   memset(e, 0, sizeof *e);
   e->refCount = 1;
   return e;
}

void PollEntryRelease(PollEntry *e)
{
   VERIFY(e->refCount > 0);
   if (--e->refCount == 0) {
      e->next = pollState->freeList;
      pollState->freeList = e;
   }
}

/* Takes e off the list at head (whose last entry is *tail, when kept); nothing when not on it. */
void PollUnlink(PollEntry **head, PollEntry **tail, PollEntry *e)
{
   if (e->prev != NULL ? e->prev->next != e : *head != e) {
      return;
   }
   if (e->prev != NULL) {
      e->prev->next = e->next;
   } else {
      *head = e->next;
   }
   if (e->next != NULL) {
      e->next->prev = e->prev;
   } else if (tail != NULL) {
      *tail = e->prev;
   }
   e->next = NULL;
   e->prev = NULL;
}

/* Puts e after `after` (first when null) on the list at head. */
void PollLinkAfter(PollEntry **head, PollEntry **tail, PollEntry *after, PollEntry *e)
{
   e->prev = after;
   e->next = after != NULL ? after->next : *head;
   if (e->next != NULL) {
      e->next->prev = e;
   } else if (tail != NULL) {
      *tail = e;
   }
   if (after != NULL) {
      after->next = e;
   } else {
      *head = e;
   }
}

/*
 * Before the first timer due at the same time or later, that is after the
 * last one due earlier: found from the end, where a new timer of a service
 * (a start or health time-out) usually belongs. From the front every
 * insertion walked all the pending timers of every service.
 */
void PollInsertTimer(PollEntry *e)
{
   PollEntry *after = pollState->timersTail;
   while (after != NULL && after->due >= e->due) {
      after = after->prev;
   }
   PollLinkAfter(&pollState->timers, &pollState->timersTail, after, e);
   e->onQueue = true;
}

/* Key-0 entries run newest first; keyed ones after them, in the order they came. */
void PollInsertMainLoop(PollEntry *e)
{
   PollEntry *after = NULL;
   for (PollEntry *next = pollState->mainLoop; next != NULL && next->due < e->due;
        next = next->next) {
      after = next;
   }
   PollLinkAfter(&pollState->mainLoop, NULL, after, e);
   e->onQueue = true;
   pollState->mainLoopCount++;
}

void PollUnlinkMainLoop(PollEntry *e)
{
   PollUnlink(&pollState->mainLoop, NULL, e);
   e->onQueue = false;
   pollState->mainLoopCount--;
}

PollSlot *PollFindSlot(PollDeviceTable *table, int fd)
{
   if (table == NULL) {
      return NULL;
   }
   for (int i = 0; i < table->count; i++) {
      if (table->slots[i].fd == fd) {
         return &table->slots[i];
      }
   }
   return NULL;
}

/* Checks every class first, so that a refused registration changes no table. */
bool PollTablesHaveRoom(PollClassSet classSet, int fd)
{
   bool room = true;
   for (PollClass cls = 0; cls < POLL_NUM_CLASSES; cls++) {
      if ((classSet & POLL_CLASS_SET(cls)) == 0) {
         continue;
      }
      PollDeviceTable *table = pollState->tables[cls];
      if (table != NULL && table->count >= POLL_MAX_DEVICES_PER_CLASS &&
          PollFindSlot(table, fd) == NULL) {
         Log_Warning("POLL: reached limit of %d events in class %d\n", POLL_MAX_DEVICES_PER_CLASS,
                     cls);
         room = false;
      }
   }
   return room;
}

void PollLinkDevice(PollEntry *e)
{
   int fd = (int)e->info;
   for (PollClass cls = 0; cls < POLL_NUM_CLASSES; cls++) {
      if (!PollInClass(e, cls)) {
         continue;
      }
      if (pollState->tables[cls] == NULL) {
         pollState->tables[cls] = (PollDeviceTable *)Util_CheckedCalloc(1, sizeof(PollDeviceTable));
      }
      PollDeviceTable *table = pollState->tables[cls];
      PollSlot *slot = PollFindSlot(table, fd);
      if (slot == NULL) {
         slot = &table->slots[table->count++];
         slot->fd = fd;
         slot->events = 0;
         slot->reader = NULL;
         slot->writer = NULL;
      }
      if (e->flags & POLL_FLAG_WRITE) {
         slot->writer = e;
         slot->events |= POLLOUT;
      }
      if (e->flags & POLL_FLAG_READ) {
         slot->reader = e;
         slot->events |= POLLIN;
      }
      PollWakeupOf(cls)->changed = true;
   }
   PollLinkAfter(&pollState->devices, NULL, NULL, e);
   e->onQueue = true;
}

void PollUnlinkDevice(PollEntry *e)
{
   PollUnlink(&pollState->devices, NULL, e);
   e->onQueue = false;
   for (PollClass cls = 0; cls < POLL_NUM_CLASSES; cls++) {
      if (!PollInClass(e, cls)) {
         continue;
      }
      PollDeviceTable *table = pollState->tables[cls];
      PollSlot *slot = PollFindSlot(table, (int)e->info);
      if (slot == NULL) {
         continue;
      }
      if (slot->reader == e) {
         slot->reader = NULL;
         slot->events &= ~POLLIN;
      }
      if (slot->writer == e) {
         slot->writer = NULL;
         slot->events &= ~POLLOUT;
      }
      if (slot->reader == NULL && slot->writer == NULL) {
         *slot = table->slots[--table->count];
      }
      PollWakeupOf(cls)->changed = true;
   }
}

/* Writes the wakeup byte of every pipe the class set uses, once until drained. */
void PollWake(PollClassSet classSet, bool onlyWhenPolling)
{
   for (int i = 0; i < 2; i++) {
      PollClassSet pipeClasses =
          i == 0 ? POLL_CLASS_SET(POLL_NUM_CLASSES - 1) - 1 : POLL_CLASS_SET(POLL_NUM_CLASSES - 1);
      PollWakeup *w = &pollState->wakeups[i];
      if ((classSet & pipeClasses) == 0 || w->pending || (onlyWhenPolling && w->loopsInPoll == 0)) {
         continue;
      }
      char byte = 0;
      if (write(w->fds[1], &byte, 1) == 1) {
         w->pending = true;
      }
   }
}

void PollDrainWakeup(PollWakeup *w)
{
   char buffer[64];
   while (read(w->fds[0], buffer, sizeof buffer) > 0) {
   }
   w->pending = false;
}

/* The classes for which this timer is now the earliest. */
PollClassSet PollClassesLedBy(const PollEntry *timer)
{
   PollClassSet led = 0;
   for (PollClass cls = 0; cls < POLL_NUM_CLASSES; cls++) {
      if (!PollInClass(timer, cls)) {
         continue;
      }
      PollEntry *e = pollState->timers;
      while (e != NULL && !PollInClass(e, cls)) {
         e = e->next;
      }
      if (e == timer) {
         led |= POLL_CLASS_SET(cls);
      }
   }
   return led;
}

void PollRemoveEntry(PollEntry *e)
{
   e->removed = true;
   switch (e->type) {
   case POLL_REALTIME:
      PollUnlink(&pollState->timers, &pollState->timersTail, e);
      e->onQueue = false;
      break;
   case POLL_DEVICE:
      PollUnlinkDevice(e);
      break;
   case POLL_MAIN_LOOP:
      PollUnlinkMainLoop(e);
      break;
   }
   PollEntryRelease(e);
}

PollEntry *PollListOf(PollEventType type)
{
   switch (type) {
   case POLL_REALTIME:
      return pollState->timers;
   case POLL_DEVICE:
      return pollState->devices;
   case POLL_MAIN_LOOP:
      return pollState->mainLoop;
   }
   NOT_REACHED();
}

PollEntry *PollFindEntry(PollClassSet classSet, int flags, PollerFunction f, void *clientData,
                         bool matchClientData, PollEventType type)
{
   for (PollEntry *e = PollListOf(type); e != NULL; e = e->next) {
      if (e->f == f && e->classSet == classSet && e->flags == flags &&
          (!matchClientData || e->clientData == clientData)) {
         return e;
      }
   }
   return NULL;
}

/* False when the entry is gone or its lock is busy; on true its lock is held. */
bool PollTryLockEntry(PollEntry *e)
{
   if (e->removed) {
      return false;
   }
   if (e->lock != NULL && !MXUser_TryAcquireRecLock(e->lock)) {
      e->skipCount++;
      return false;
   }
   return true;
}

/* Calls back without the loop lock; the caller holds a reference on e. */
void PollInvoke(PollEntry *e)
{
   PollerFunction f = e->f;
   void *clientData = e->clientData;
   MXUserRecLock *lock = e->lock;

   PollUnlock();
   f(clientData);
   if (lock != NULL) {
      MXUser_ReleaseRecLock(lock);
   }
   PollLock();
   e->skipCount = 0;
}

/* Fires a collected device or main-loop entry; the caller holds a reference. */
void PollFireQueued(PollEntry *e)
{
   if (!e->onQueue) {
      return;
   }
   if (e->flags & POLL_FLAG_PERIODIC) {
      if (PollTryLockEntry(e)) {
         PollInvoke(e);
      }
      return;
   }

   /* A one-shot entry leaves the queue before it runs, so its callback may register again. */
   if (e->type == POLL_DEVICE) {
      PollUnlinkDevice(e);
   } else {
      PollUnlinkMainLoop(e);
   }
   if (PollTryLockEntry(e)) {
      PollInvoke(e);
      e->removed = true;
      PollEntryRelease(e);
   } else if (e->type == POLL_DEVICE) {
      /* Its lock was busy; nothing could remove it while the loop lock was held. */
      PollLinkDevice(e);
   } else {
      PollInsertMainLoop(e);
   }
}

bool PollExiting(volatile bool *exitFlag)
{
   return exitFlag != NULL && *exitFlag;
}

void PollRunMainLoopQueue(PollClass cls, PollEntry **batch)
{
   int count = 0;
   for (PollEntry *e = pollState->mainLoop; e != NULL; e = e->next) {
      if (PollInClass(e, cls)) {
         e->refCount++;
         batch[count++] = e;
      }
   }
   for (int i = 0; i < count; i++) {
      PollFireQueued(batch[i]);
   }
   for (int i = 0; i < count; i++) {
      PollEntryRelease(batch[i]);
   }
}

void PollRunTimers(PollClass cls)
{
   uint64_t pass = ++pollState->timerPass;
   int64_t now = PollNowUs();
   PollEntry *e = pollState->timers;

   while (e != NULL && e->due <= now + POLL_EARLY_FIRE_US) {
      bool periodic = (e->flags & POLL_FLAG_PERIODIC) != 0;
      if (!PollInClass(e, cls) || e->armedInPass == pass || (!periodic && e->due > now)) {
         e = e->next;
         continue;
      }
      if (!PollTryLockEntry(e)) {
         if (now - e->due > POLL_WALK_STARVED_LATE_US && e->skipCount > POLL_WALK_STARVED_SKIPS) {
            e = e->next;
            continue;
         }
         break;
      }

      e->refCount++;
      PollUnlink(&pollState->timers, &pollState->timersTail, e);
      if (periodic) {
         e->due = now + e->info;
         e->armedInPass = pass;
         PollInsertTimer(e);
      } else {
         e->onQueue = false;
      }
      PollInvoke(e);
      if (!periodic) {
         e->removed = true;
         PollEntryRelease(e);
      }
      PollEntryRelease(e);
      e = pollState->timers; /* the callback may have changed the list */
   }
}

/* Microseconds to wait in poll(2); negative: no limit. */
int64_t PollWaitTime(PollClass cls, int timeoutUs)
{
   int64_t now = PollNowUs();
   PollEntry *first = pollState->timers;
   while (first != NULL && !PollInClass(first, cls)) {
      first = first->next;
   }
   if (first == NULL) {
      return timeoutUs;
   }

   int64_t wait = first->due > now ? first->due - now : 0;
   if (now - first->due > POLL_WAIT_STARVED_LATE_US && first->skipCount > POLL_WAIT_STARVED_SKIPS) {
      if (first->skipCount % 10 == 0 && now > first->holdBackUntil + 300) {
         first->holdBackUntil = now + POLL_HOLD_BACK_US;
         wait = POLL_HOLD_BACK_US;
      } else {
         int64_t left = first->holdBackUntil - now;
         wait = left > 299 ? left : 0;
      }
   }
   if (timeoutUs >= 0 && timeoutUs < wait) {
      wait = timeoutUs;
   }
   return wait;
}

void PollRemoveInvalid(PollSlot *slot, short revents)
{
   int fd = slot->fd;
   PollEntry *reader = slot->reader;
   PollEntry *writer = slot->writer != reader ? slot->writer : NULL;
   bool quiet = (reader != NULL && (reader->flags & POLL_FLAG_QUIET_INVALID)) ||
                (writer != NULL && (writer->flags & POLL_FLAG_QUIET_INVALID));

   if (!quiet) {
      Log_Info("POLL invalid fd %d events %#x revents %#x reader cbFn %p writer cbFn %p\n", fd,
               slot->events, revents, reader != NULL ? (void *)reader->f : NULL,
               slot->writer != NULL ? (void *)slot->writer->f : NULL);
   }
   PollEntry *entries[2] = {reader, writer};
   for (PollEntry *e : entries) {
      if (e != NULL) {
         Log_Info("POLL: deleting entry %p for invalid fd %d\n", (void *)e, fd);
         PollRemoveEntry(e);
      }
   }
}

/* poll(2) said EBADF: a closed descriptor is still registered, which is a bug of a caller. */
void PollReportBadDescriptor(PollClass cls, const struct pollfd *pfds, int count)
{
   for (int i = 0; i < count; i++) {
      Log_Warning("POLL fds %d: %c%c\n", pfds[i].fd, (pfds[i].events & POLLIN) ? 'r' : '-',
                  (pfds[i].events & POLLOUT) ? 'w' : '-');
   }
   Log_Warning("POLL class %d\n", cls);
   for (PollEntry *e = pollState->devices; e != NULL; e = e->next) {
      bool good = fcntl((int)e->info, F_GETFD) != -1;
      Log_Warning("POLL func %p(%p) flags %#x count %d onQueue %d handle %ld %s\n", (void *)e->f,
                  e->clientData, e->flags, e->refCount, e->onQueue, (long)e->info,
                  good ? "good" : "bad");
   }
   NOT_REACHED();
}

void PollRunDevices(PollClass cls, int64_t waitUs, struct pollfd *pfds, PollEntry **batch)
{
   PollDeviceTable *table = pollState->tables[cls];
   PollWakeup *w = PollWakeupOf(cls);
   int count = table != NULL ? table->count : 0;

   for (int i = 0; i < count; i++) {
      pfds[i].fd = table->slots[i].fd;
      pfds[i].events = table->slots[i].events;
      pfds[i].revents = 0;
   }
   pfds[count].fd = w->fds[0];
   pfds[count].events = POLLIN;
   pfds[count].revents = 0;
   w->changed = false;
   w->loopsInPoll++;

   int timeoutMs = waitUs < 0 ? -1 : (int)((waitUs + 999) / 1000);
   PollUnlock();
   int ready = poll(pfds, count + 1, timeoutMs);
   int pollErrno = errno;
   PollLock();

   w->loopsInPoll--;
   if (w->pending && w->loopsInPoll == 0) {
      PollDrainWakeup(w);
   }
   if (ready < 0) {
      if (pollErrno == EBADF) {
         PollReportBadDescriptor(cls, pfds, count);
      }
      return;
   }
   if (ready == 0 || w->changed) {
      return; /* results about a table that has changed since are not to be trusted */
   }

   int readyCount = 0;
   for (int i = 0; i < count; i++) {
      short revents = pfds[i].revents;
      if (revents == 0) {
         continue;
      }
      /* Looked up by fd: removing an invalid descriptor moves another slot. */
      PollSlot *slot = PollFindSlot(table, pfds[i].fd);
      if (slot == NULL) {
         continue;
      }
      if (revents & POLLNVAL) {
         PollRemoveInvalid(slot, revents);
         continue;
      }
      if ((revents & (POLLIN | POLLERR | POLLHUP)) && slot->reader != NULL) {
         slot->reader->refCount++;
         batch[readyCount++] = slot->reader;
      }
      if ((revents & (POLLOUT | POLLERR | POLLHUP)) && slot->writer != NULL &&
          slot->writer != slot->reader) {
         slot->writer->refCount++;
         batch[readyCount++] = slot->writer;
      }
      VERIFY(readyCount <= POLL_MAX_READY);
   }
   for (int i = 0; i < readyCount; i++) {
      PollFireQueued(batch[i]);
   }
   for (int i = 0; i < readyCount; i++) {
      PollEntryRelease(batch[i]);
   }
}

void PollFreeList(PollEntry *e)
{
   while (e != NULL) {
      PollEntry *next = e->next;
      free(e);
      e = next;
   }
}

/* Slot implementations. */

void PollDefaultInit(void)
{
   VERIFY(pollState == NULL);
   pollState = (PollState *)Util_CheckedCalloc(1, sizeof *pollState);
   pollState->lock = MXUser_CreateRecLock("pollDefaultLock", POLL_LOCK_RANK);
   for (PollWakeup &w : pollState->wakeups) {
      /* Close-on-exec: the daemon's children have no business with the loop's pipes. */
      if (pipe2(w.fds, O_CLOEXEC) != 0) {
         NOT_IMPLEMENTED();
      }
      for (int fd : w.fds) {
         int flags = fcntl(fd, F_GETFL);
         if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
            NOT_IMPLEMENTED();
         }
      }
   }
}

void PollDefaultExit(void)
{
   VERIFY(pollState != NULL);
   for (PollWakeup &w : pollState->wakeups) {
      close(w.fds[0]);
      close(w.fds[1]);
   }
   PollFreeList(pollState->timers);
   PollFreeList(pollState->devices);
   PollFreeList(pollState->mainLoop);
   PollFreeList(pollState->freeList);
   for (PollDeviceTable *table : pollState->tables) {
      free(table);
   }
   MXUser_DestroyRecLock(pollState->lock);
   free(pollState);
   pollState = NULL;
}

void PollDefaultLoopTimeout(bool loop, volatile bool *exitFlag, PollClass cls, int timeoutUs)
{
   if (PollExiting(exitFlag)) {
      Log_Info("Poll: Asked to return before even starting!\n");
      return;
   }
   VERIFY(cls >= 0 && cls < POLL_NUM_CLASSES);

   int batchSize =
       POLL_MAX_READY > POLL_MAX_MAIN_LOOP_ENTRIES ? POLL_MAX_READY : POLL_MAX_MAIN_LOOP_ENTRIES;
   PollEntry **batch = (PollEntry **)Util_CheckedMalloc(batchSize * sizeof *batch);
   struct pollfd *pfds =
       (struct pollfd *)Util_CheckedMalloc((POLL_MAX_DEVICES_PER_CLASS + 1) * sizeof *pfds);

   PollLock();
   do {
      if (PollExiting(exitFlag)) {
         break;
      }
      PollRunMainLoopQueue(cls, batch);
      if (PollExiting(exitFlag)) {
         break;
      }
      PollUnlock(); /* give other threads a turn at the state */
      PollLock();
      if (PollExiting(exitFlag)) {
         break;
      }
      PollRunTimers(cls);
      if (PollExiting(exitFlag)) {
         break;
      }
      PollRunDevices(cls, PollWaitTime(cls, timeoutUs), pfds, batch);
   } while (loop && !PollExiting(exitFlag));
   PollUnlock();

   free(pfds);
   free(batch);
}

int PollDefaultCallbackAdd(PollClassSet classSet, int flags, PollerFunction f, void *clientData,
                           PollEventType type, int64_t info, MXUserRecLock *lock)
{
   VERIFY(type == POLL_REALTIME || type == POLL_DEVICE || type == POLL_MAIN_LOOP);
   PollLock();

   PollEntry *e = PollEntryAlloc();
   e->f = f;
   e->clientData = clientData;
   e->classSet = classSet;
   e->flags = flags;
   e->lock = lock;
   e->info = info;
   e->type = type;

   int result = POLL_SUCCESS;
   switch (type) {
   case POLL_DEVICE:
      if (!PollTablesHaveRoom(classSet, (int)info)) {
         PollEntryRelease(e);
         result = POLL_LIMIT_REACHED;
         break;
      }
      PollLinkDevice(e);
      PollWake(classSet, true);
      break;
   case POLL_REALTIME:
      e->due = PollNowUs() + info;
      e->info = (flags & POLL_FLAG_PERIODIC) ? info : 0;
      e->armedInPass = pollState->timerPass;
      PollInsertTimer(e);
      PollWake(PollClassesLedBy(e), true);
      break;
   case POLL_MAIN_LOOP:
      if (pollState->mainLoopCount >= POLL_MAX_MAIN_LOOP_ENTRIES) {
         PollEntryRelease(e);
         result = POLL_LIMIT_REACHED;
         break;
      }
      if (info != 0) {
         pollState->mainLoopKeySum += info;
         e->due = pollState->mainLoopKeySum;
      }
      PollInsertMainLoop(e);
      break;
   }

   PollUnlock();
   return result;
}

bool PollDefaultCallbackRemove(PollClassSet classSet, int flags, PollerFunction f, void *clientData,
                               PollEventType type)
{
   PollLock();
   PollEntry *e = PollFindEntry(classSet, flags, f, clientData, true, type);
   if (e != NULL) {
      PollRemoveEntry(e);
   }
   PollUnlock();
   return e != NULL;
}

bool PollDefaultCallbackRemoveFirst(PollClassSet classSet, int flags, PollerFunction f,
                                    PollEventType type, void **clientData)
{
   PollLock();
   PollEntry *e = PollFindEntry(classSet, flags, f, NULL, false, type);
   if (e != NULL) {
      *clientData = e->clientData;
      PollRemoveEntry(e);
   }
   PollUnlock();
   return e != NULL;
}

bool PollDefaultLockingEnabled(void)
{
   return true;
}

void PollDefaultNotify(PollClassSet classSet)
{
   PollLock();
   PollWake(classSet, false);
   PollUnlock();
}

const PollImpl pollDefaultImpl = {
    PollDefaultInit,           PollDefaultExit,           PollDefaultLoopTimeout,
    PollDefaultCallbackAdd,    PollDefaultCallbackRemove, PollDefaultCallbackRemoveFirst,
    PollDefaultLockingEnabled, PollDefaultNotify,
};

} // namespace

const PollImpl *Poll_DefaultImpl(void)
{
   return &pollDefaultImpl;
}
