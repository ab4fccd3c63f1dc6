/*
 * log.cpp -- the log core: level filtering, formatting, line headers, the
 * output list and the ring buffer that holds lines no output could take yet.
 *
 * Owns the one LogState (static, never freed), the registered outputs and the
 * product information strings.
 */
#include "log.h"
#include "logFile.h"
#include "panic.h"
#include "str.h"
#include "userlock.h"
#include "util.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <initializer_list>

#define LOG_LOCK_RANK 0xff000002u
// The format limit is one byte below the buffer size. A line that fits has at most 318 characters
// plus its NUL in 319 bytes, so LogWriteV can still append a newline and a new NUL inside the
// 320-byte buffer.
#define LOG_STACK_BUFFER 320
#define LOG_STACK_LIMIT 319
// The overflow buffer uses the same one-byte margin as the stack buffer, so a newline can be
// appended after a full-length line.
#define LOG_OVERFLOW_BUFFER 32768
#define LOG_OVERFLOW_LIMIT 32767
// A record's 16-bit length prefix caps any record at 65535 bytes, which is below this capacity.
#define LOG_RING_CAPACITY 65536

// One instance of this struct exists, logState. Its outputs, numOutputs, ring and depth change
// only while the recursive lock is held. The levels pair is written under the lock and read
// without it.
struct LogState {
   MXUserRecLock *lock;   /* created on first use, published by CAS */
   uint32_t lockCreating; /* non-zero while a thread creates the lock */
   uint32_t depth;        /* how often the holder entered the lock */
   LogLevelPair levels;   /* the global pair; read without the lock */
   char *overflow;        /* NULL while a thread uses the shared buffer */
   LogRingBuffer ring;
   LogOutput *outputs[LOG_MAX_OUTPUTS];
   uint32_t numOutputs;
};

// The core ring lives in static storage, so logging before any output exists needs no allocation.
// LogRingBuffer_Create is only for other rings.
static uint8_t logRingStorage[LOG_RING_CAPACITY];
static char logOverflowBuffer[LOG_OVERFLOW_BUFFER];
// The drain buffer is separate from the overflow buffer because LogWriteV can drain the ring while
// its own message still sits in the overflow buffer. One shared buffer would overwrite that
// message before delivery.
static char logDrainBuffer[LOG_OVERFLOW_BUFFER];

// The lock starts NULL, and the global pair starts at {info, -1}. Before any output is added,
// messages up to info go to the ring and none go to stderr.
static LogState logState = {
    NULL, 0, 0, {VMW_LOG_INFO, -1}, logOverflowBuffer, {logRingStorage, 0, 0, 0, LOG_RING_CAPACITY},
    {},   0,
};

// Each entry's number equals its index, and Log_GetLevelInfo depends on that when it indexes the
// table directly.
static const LogLevel logLevels[LOG_LEVEL_COUNT] = {
    {0, "audit", "No"},    {1, "panic", "Cr"},    {2, "error", "Er"},    {3, "warning", "Wa"},
    {4, "notice", "No"},   {5, "info", "In"},     {6, "verbose", "In"},  {7, "trivia", "In"},
    {8, "debug", "Db"},    {9, "debug1", "Db"},   {10, "debug2", "Db"},  {11, "debug3", "Db"},
    {12, "debug4", "Db"},  {13, "debug5", "Db"},  {14, "debug6", "Db"},  {15, "debug7", "Db"},
    {16, "debug8", "Db"},  {17, "debug9", "Db"},  {18, "debug10", "Db"}, {19, "debug11", "Db"},
    {20, "debug12", "Db"}, {21, "debug13", "Db"}, {22, "debug14", "Db"}, {23, "debug15", "Db"},
};

/*
 * Module names are fixed at build time ("module0" ... "module312"); no code
 * changes a module's pair, so every module-named message below audit is
 * dropped by the filter.
 */
struct LogModuleNames {
   // Each name needs room for "module", up to three digits and a NUL. The rest of the 12 bytes
   // stays zero from the value-initialized struct.
   char names[LOG_MODULE_COUNT][12];
};

static constexpr LogModuleNames LogMakeModuleNames()
{
   LogModuleNames n{};
   for (int i = 0; i < LOG_MODULE_COUNT; i++) {
      const char prefix[] = "module";
      int k = 0;
      for (; prefix[k] != '\0'; k++) {
         n.names[i][k] = prefix[k];
      }
      // Digits are collected least significant first and then copied back in reverse. For i=207
      // the array holds '7','0','2', which produces "module207". The do-while makes i=0 yield
      // "module0".
      char digits[4] = {};
      int d = 0;
      int v = i;
      do {
         digits[d++] = (char)('0' + v % 10);
         v /= 10;
      } while (v > 0);
      while (d > 0) {
         n.names[i][k++] = digits[--d];
      }
   }
   return n;
}

// Because this is constexpr, the whole name table is built at compile time and needs no startup
// code.
static constexpr LogModuleNames logModuleNames = LogMakeModuleNames();

struct LogModuleTable {
   LogModuleLevels entries[LOG_MODULE_COUNT];
};

static constexpr LogModuleTable LogMakeModuleTable()
{
   LogModuleTable t{};
   for (int i = 0; i < LOG_MODULE_COUNT; i++) {
      // Each entry points at its own name and starts with the pair {-1, -1}.
      t.entries[i] = {logModuleNames.names[i], {-1, -1}};
   }
   return t;
}

static constexpr LogModuleTable logModuleLevels = LogMakeModuleTable();

/* No operation-id source exists in this system; the field stays empty. */
static bool (*logOpIdHook)(char buf[LOG_OPID_SIZE]) = NULL;

static char *logProductInfo[4]; /* application name, version, build, option */

// Relaxed atomics are used because each level value is read alone without the lock. The two values
// of a pair can therefore come from different updates.
static int32_t LogLoad(const int32_t *p)
{
   return __atomic_load_n(p, __ATOMIC_RELAXED);
}

static void LogStore(int32_t *p, int32_t v)
{
   __atomic_store_n(p, v, __ATOMIC_RELAXED);
}

// A pointer range check separates module pairs from &logState.levels. It is true only for a pair
// inside logModuleLevels.
static bool LogIsModulePair(const LogLevelPair *pair)
{
   const LogModuleLevels *first = &logModuleLevels.entries[0];
   const LogModuleLevels *last = &logModuleLevels.entries[LOG_MODULE_COUNT - 1];
   return pair >= &first->levels && pair <= &last->levels;
}

static MXUserRecLock *LogGetLock(LogState *s)
{
   // Fast path: once a lock has been published, every caller returns it without touching the
   // creation counter.
   MXUserRecLock *lock = __atomic_load_n(&s->lock, __ATOMIC_ACQUIRE);
   if (lock != NULL) {
      return lock;
   }
   /* Creating the lock may log; such messages are dropped (see LogWriteV). */
   __atomic_fetch_add(&s->lockCreating, 1, __ATOMIC_ACQ_REL);
   // While lockCreating is non-zero, LogWriteV drops messages. Any logging done by the lock
   // library during creation therefore cannot recurse into this function.
   MXUserRecLock *fresh = MXUser_CreateRecLock("logLock", LOG_LOCK_RANK);
   MXUserRecLock *expected = NULL;
   // Only one created lock is published. A thread that loses the race destroys its own lock and
   // uses the winner's.
   if (__atomic_compare_exchange_n(&s->lock, &expected, fresh, false, __ATOMIC_ACQ_REL,
                                   __ATOMIC_ACQUIRE)) {
      lock = fresh;
      // tzset runs once, on the thread whose lock was published.
      tzset();
   } else {
      MXUser_DestroyRecLock(fresh);
      lock = expected;
   }
   /* Log_Exit may have zeroed the counter meanwhile; never wrap below 0. */
   uint32_t n = __atomic_load_n(&s->lockCreating, __ATOMIC_ACQUIRE);
   // The counter is decremented with a compare-and-swap loop, so a counter already reset to 0
   // stays at 0.
   while (n > 0 && !__atomic_compare_exchange_n(&s->lockCreating, &n, n - 1, false,
                                                __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
   }
   return lock;
}

static void LogLock(LogState *s)
{
   MXUser_AcquireRecLock(LogGetLock(s));
   // depth counts nested entries by the holder. LogWriteV reads it to tell a reentrant call, such
   // as an output logging while it writes, from a top-level one.
   s->depth++;
}

static void LogUnlock(LogState *s)
{
   // depth is decremented before the release, so it only changes while the lock is held.
   s->depth--;
   MXUser_ReleaseRecLock(s->lock);
}

void Log_AcquireLock(void)
{
   LogLock(&logState);
}

void Log_ReleaseLock(void)
{
   LogUnlock(&logState);
}

const LogLevel *Log_GetLevelInfo(uint32_t number)
{
   // Any number from 24 up, including the 24..31 that level & 31 can give, falls back to the info
   // entry.
   return number < LOG_LEVEL_COUNT ? &logLevels[number] : &logLevels[VMW_LOG_INFO];
}

const LogLevel *Log_LevelByName(const char *name)
{
   // NULL and unknown names both return NULL. The comparison ignores case, and the first table
   // entry whose name matches wins.
   if (name == NULL) {
      return NULL;
   }
   for (const LogLevel &level : logLevels) {
      if (strcasecmp(level.name, name) == 0) {
         return &level;
      }
   }
   return NULL;
}

LogLevelPair Log_GetGlobalLevels(void)
{
   // The two values are loaded separately and may come from different updates.
   return {LogLoad(&logState.levels.outputLevel), LogLoad(&logState.levels.stderrLevel)};
}

/* Drops a trailing UTF-8 sequence that is shorter than its lead byte says. */
static size_t LogTrimIncompleteUtf8(const char *buf, size_t len)
{
   if (len == 0) {
      return 0;
   }
   // The scan walks back over continuation bytes (10xxxxxx) to the byte that starts the last
   // sequence.
   size_t i = len - 1;
   while (i > 0 && ((uint8_t)buf[i] & 0xC0) == 0x80) {
      i--;
   }
   uint8_t lead = (uint8_t)buf[i];
   // An ASCII byte, or a buffer that holds only continuation bytes, leaves nothing to trim.
   if (lead < 0x80 || (lead & 0xC0) == 0x80) {
      return len;
   }
   uint8_t inverted = (uint8_t)~lead;
   // The leading one bits of the lead byte give the sequence length. For lead 0xE2, inverted is
   // 0x1D, and clz(0x1D000000) is 3. If only the lead and one continuation byte are present (len -
   // i = 2), the sequence is cut at i.
   size_t needed = inverted == 0 ? 8 : (size_t)__builtin_clz((unsigned)inverted << 24);
   return needed > len - i ? i : len;
}

size_t Log_CutLine(size_t bufSize, char *buf)
{
   // A buffer of one byte can only hold the NUL, and a buffer of zero bytes is left untouched.
   // Both cases return length 0.
   if (bufSize < 2) {
      if (bufSize == 1) {
         buf[0] = '\0';
      }
      return 0;
   }
   // The text is bounded by bufSize-1 so a NUL fits. A second trim then frees one more byte for
   // the newline. With bufSize 10, at most 8 characters remain, the newline goes at 8 and the NUL
   // at 9.
   size_t len = LogTrimIncompleteUtf8(buf, strnlen(buf, bufSize - 1));
   if (len > 0) {
      /* One byte must be free for the newline. */
      len = LogTrimIncompleteUtf8(buf, len - 1);
   }
   buf[len] = '\n';
   buf[len + 1] = '\0';
   return len + 1;
}

void Log_FormatTimeStamp(LogLineHeader *header)
{
   /*
    * Every line carries its time, and the date and time of day change only
    * once a second: each thread keeps the text of the last second it saw
    * instead of breaking the time down and formatting it again per line.
    */
   static thread_local time_t formattedSecond = (time_t)-1;
   static thread_local char formattedDate[sizeof header->date];
   struct timeval tv;
   gettimeofday(&tv, NULL);
   // The date is only broken down and formatted again when the second differs from this thread's
   // cached one.
   if (tv.tv_sec != formattedSecond) {
      struct tm tm;
      gmtime_r(&tv.tv_sec, &tm);
      Str_Snprintf(formattedDate, sizeof formattedDate, "%04d-%02d-%02dT%02d:%02d:%02d",
                   tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
      formattedSecond = tv.tv_sec;
   }
   memcpy(header->date, formattedDate, sizeof header->date);
   // Milliseconds are always three digits: 7 ms gives ".007", and 45 ms gives ".045".
   int msecs = (int)(tv.tv_usec / 1000);
   header->msecs[0] = '.';
   header->msecs[1] = (char)('0' + msecs / 100);
   header->msecs[2] = (char)('0' + msecs / 10 % 10);
   header->msecs[3] = (char)('0' + msecs % 10);
   header->msecs[4] = '\0';
   header->zone[0] = 'Z';
   header->zone[1] = '\0';
}

static void LogBuildHeader(const LogLevelPair *pair, const LogLevel *level, LogLineHeader *header)
{
   // Zeroing first terminates threadName and opId, and it leaves continuation false for the first
   // line.
   memset(header, 0, sizeof *header);
   header->levels = pair;
   header->level = level;
   const char *name = Util_GetDefaultThreadName();
   if (name == NULL || name[0] == '\0') {
      name = "*UNKNOWN*";
   }
   // At most LOG_THREAD_NAME_SIZE-1 bytes are copied, so the zeroed last byte stays a terminator.
   size_t n = strnlen(name, LOG_THREAD_NAME_SIZE - 1);
   memcpy(header->threadName, name, n);
   // With no hook, opId stays empty from the memset. A hook that fails also empties it.
   if (logOpIdHook != NULL && !logOpIdHook(header->opId)) {
      header->opId[0] = '\0';
   }
   Log_FormatTimeStamp(header);
}

void Log_BuildLineHeader(uint32_t level, LogLineHeader *header)
{
   // The mask keeps only the level bits of a combined level/module value. The header always refers
   // to the global pair.
   LogBuildHeader(&logState.levels, Log_GetLevelInfo(level & 31), header);
}

/*
 * Appends the concatenation of parts when all of it fits; false (nothing
 * written) when it does not, and the caller formats it with the cut rules.
 */
static bool LogAppendParts(char *buf, size_t bufSize, size_t *len,
                           std::initializer_list<const char *> parts)
{
   size_t total = 0;
   for (const char *part : parts) {
      total += strlen(part);
   }
   // The comparison uses >= so the NUL after the parts still fits. When it does not fit, buf is
   // left unchanged.
   if (*len + total >= bufSize) {
      return false;
   }
   for (const char *part : parts) {
      size_t n = strlen(part);
      memcpy(buf + *len, part, n);
      *len += n;
   }
   buf[*len] = '\0';
   return true;
}

bool Log_FormatPrefix(const LogPrefixFlags *flags, const LogLineHeader *header, size_t bufSize,
                      char *buf, size_t *length)
{
   /*
    * Every line gets this prefix, so the parts that fit are copied; only a
    * part that would overflow goes through the formatting and its cut.
    */
   size_t len = 0;
   // A zero-size buffer writes nothing and returns false with length 0.
   bool fits = bufSize > 0;
   if (fits) {
      buf[0] = '\0';
   }
   // A negative result from Str_Snprintf means the part was cut. The prefix is marked as not
   // fitting, and len takes whatever text the call left, so no later part is appended.
   auto append = [&](int n) {
      if (n < 0) {
         fits = false;
         len += strlen(buf + len);
      } else {
         len += (size_t)n;
      }
   };
   if (fits && flags->useTimeStamps) {
      if (flags->useMilliseconds) {
         if (!LogAppendParts(buf, bufSize, &len,
                             {header->date, header->msecs, header->zone, " "})) {
            append(Str_Snprintf(buf + len, bufSize - len, "%s%s%s ", header->date, header->msecs,
                                header->zone));
         }
      } else if (!LogAppendParts(buf, bufSize, &len, {header->date, header->zone, " "})) {
         append(Str_Snprintf(buf + len, bufSize - len, "%s%s ", header->date, header->zone));
      }
   }
   if (fits && flags->useLevelDesignator) {
      int number = header->level->number;
      // Two digits are built by hand for the common case 0..99. Numbers outside that range skip
      // the copy and go to Str_Snprintf's %02d.
      char digits[3] = {(char)('0' + number / 10), (char)('0' + number % 10), '\0'};
      // The "+" mark tells continuation lines apart from the first line of a multi-line message.
      const char *mark = header->continuation ? "+" : "";
      if (number < 0 || number > 99 ||
          !LogAppendParts(buf, bufSize, &len,
                          {header->level->designator, "(", digits, ")", mark, " "})) {
         append(Str_Snprintf(buf + len, bufSize - len, "%s(%02d)%s ", header->level->designator,
                             number, mark));
      }
   }
   if (fits && flags->useThreadName &&
       !LogAppendParts(buf, bufSize, &len, {header->threadName, " "})) {
      append(Str_Snprintf(buf + len, bufSize - len, "%s ", header->threadName));
   }
   if (fits && flags->useOpId) {
      // An empty operation id prints "-", so the prefix keeps its column count.
      const char *opId = header->opId[0] != '\0' ? header->opId : "-";
      if (!LogAppendParts(buf, bufSize, &len, {opId, " "})) {
         append(Str_Snprintf(buf + len, bufSize - len, "%s ", opId));
      }
   }
   *length = len;
   return fits;
}

/* Ring buffer ------------------------------------------------------------- */

LogRingBuffer *LogRingBuffer_Create(uint32_t capacity)
{
   LogRingBuffer *ring = (LogRingBuffer *)malloc(sizeof *ring);
   if (ring == NULL) {
      return NULL;
   }
   // Only the counters are initialized. The storage contents are undefined until they are written.
   ring->start = (uint8_t *)malloc(capacity);
   if (ring->start == NULL) {
      free(ring);
      return NULL;
   }
   ring->writePos = 0;
   ring->readPos = 0;
   ring->count = 0;
   ring->capacity = capacity;
   return ring;
}

void LogRingBuffer_Free(LogRingBuffer *ring)
{
   if (ring != NULL) {
      free(ring->start);
      free(ring);
   }
}

void LogRingBuffer_Reset(LogRingBuffer *ring)
{
   // Unread records are discarded by moving readPos to writePos. No bytes are cleared.
   ring->readPos = ring->writePos;
   ring->count = 0;
}

static void LogRingWrite(LogRingBuffer *ring, const void *src, size_t n)
{
   const uint8_t *p = (const uint8_t *)src;
   // A write splits at the end of storage. With capacity 16, writePos 14 and n 5, two bytes go at
   // the end, three at the start, and writePos becomes 3. Callers must have made room first; Put
   // does this by evicting.
   size_t first = ring->capacity - ring->writePos;
   if (first > n) {
      first = n;
   }
   memcpy(ring->start + ring->writePos, p, first);
   memcpy(ring->start, p + first, n - first);
   ring->writePos = (uint32_t)((ring->writePos + n) % ring->capacity);
   ring->count += (uint32_t)n;
}

/* dst NULL skips the bytes. */
static void LogRingRead(LogRingBuffer *ring, void *dst, size_t n)
{
   if (dst != NULL) {
      uint8_t *p = (uint8_t *)dst;
      size_t first = ring->capacity - ring->readPos;
      if (first > n) {
         first = n;
      }
      memcpy(p, ring->start + ring->readPos, first);
      memcpy(p + first, ring->start, n - first);
   }
   // readPos and count advance even when dst is NULL, which is how whole records are skipped.
   ring->readPos = (uint32_t)((ring->readPos + n) % ring->capacity);
   ring->count -= (uint32_t)n;
}

void LogRingBuffer_Put(LogRingBuffer *ring, const LogLineHeader *header, size_t length,
                       const char *text)
{
   // The total counts the 2-byte length prefix, the header and the text.
   size_t total = length + sizeof *header + sizeof(uint16_t);
   /* The record length is 16 bits; a record the ring can never hold is lost. */
   if (total > UINT16_MAX || total >= ring->capacity) {
      return;
   }
   // Oldest records are evicted until free space strictly exceeds the new record. Each eviction
   // reads the prefix and then skips that many bytes.
   while (ring->count > 0 && total >= ring->capacity - ring->count) {
      uint16_t oldest;
      LogRingRead(ring, &oldest, sizeof oldest);
      LogRingRead(ring, NULL, oldest);
   }
   // The stored length covers the header and text but not the prefix itself.
   uint16_t recordLength = (uint16_t)(sizeof *header + length);
   LogRingWrite(ring, &recordLength, sizeof recordLength);
   LogRingWrite(ring, header, sizeof *header);
   LogRingWrite(ring, text, length);
}

bool LogRingBuffer_Get(LogRingBuffer *ring, size_t bufSize, LogLineHeader *header, size_t *length,
                       char *buf)
{
   if (ring->count == 0) {
      return false;
   }
   uint16_t recordLength;
   LogRingRead(ring, &recordLength, sizeof recordLength);
   LogRingRead(ring, header, sizeof *header);
   // Subtracting the header size recovers the text length written by Put.
   size_t textLength = recordLength - sizeof *header;
   // Text that fits together with its NUL is copied whole. Otherwise bufSize-1 bytes are copied,
   // the rest of the record is skipped so the ring stays aligned on record boundaries, and
   // Log_CutLine makes the line end in a newline.
   if (textLength < bufSize) {
      LogRingRead(ring, buf, textLength);
      buf[textLength] = '\0';
      *length = textLength;
   } else if (bufSize == 0) {
      LogRingRead(ring, NULL, textLength);
      *length = 0;
   } else {
      LogRingRead(ring, buf, bufSize - 1);
      buf[bufSize - 1] = '\0';
      LogRingRead(ring, NULL, textLength - (bufSize - 1));
      *length = Log_CutLine(bufSize, buf);
   }
   return true;
}

/* Delivery ---------------------------------------------------------------- */

static bool LogOutputTakes(const LogOutput *output, const LogLineHeader *header)
{
   // A negative minLevel switches an output off. A message filtered by a module pair is taken at
   // any level once the output is on.
   return output->minLevel >= 0 &&
          (output->minLevel >= header->level->number || LogIsModulePair(header->levels));
}

/* Called under the lock; header is the caller's copy (its continuation flag changes). */
static void LogDeliver(LogState *s, LogLineHeader *header, const char *text, size_t length)
{
   // Whole-text outputs get the entire message once, with continuation still false. The other
   // outputs then get it one line at a time.
   for (uint32_t i = 0; i < s->numOutputs; i++) {
      LogOutput *output = s->outputs[i];
      if (output->wholeText && LogOutputTakes(output, header)) {
         output->writeLine(output, header, length, text);
      }
   }
   const char *line = text;
   const char *end = text + length;
   while (line < end) {
      const char *newline = (const char *)memchr(line, '\n', (size_t)(end - line));
      // A last line without a newline runs to the end of the text.
      size_t lineLength = newline != NULL ? (size_t)(newline - line) + 1 : (size_t)(end - line);
      for (uint32_t i = 0; i < s->numOutputs; i++) {
         LogOutput *output = s->outputs[i];
         if (!output->wholeText && LogOutputTakes(output, header)) {
            output->writeLine(output, header, lineLength, line);
         }
      }
      // Every line after the first gets continuation set, so per-line outputs see "+". For
      // "a\nb\n", "a\n" goes out unmarked and "b\n" marked.
      header->continuation = true;
      line += lineLength;
   }
}

/*
 * Delivers what waits in the core's ring. Lines that outputs log while being
 * drained land in the ring again; only the bytes present at the start are
 * drained, so an output that logs on every write cannot keep this loop alive.
 */
static void LogDrainRing(LogState *s)
{
   // The budget is the byte count present at entry. Each record read reduces it by the bytes it
   // freed, and records queued during delivery may outlast it.
   uint32_t budget = s->ring.count;
   while (budget > 0) {
      LogLineHeader header;
      size_t length;
      uint32_t before = s->ring.count;
      if (!LogRingBuffer_Get(&s->ring, sizeof logDrainBuffer, &header, &length, logDrainBuffer)) {
         break;
      }
      uint32_t used = before - s->ring.count;
      budget = used >= budget ? 0 : budget - used;
      LogDeliver(s, &header, logDrainBuffer, length);
   }
}

static void LogRecomputeLevels(LogState *s)
{
   // With no outputs, the global level stays at info so messages still collect in the ring. With
   // outputs, it is the highest minLevel, or -1 if every output is off.
   int32_t outputLevel = VMW_LOG_INFO;
   int32_t stderrLevel = -1;
   if (s->numOutputs > 0) {
      outputLevel = -1;
      for (uint32_t i = 0; i < s->numOutputs; i++) {
         if (s->outputs[i]->minLevel > outputLevel) {
            outputLevel = s->outputs[i]->minLevel;
         }
      }
      // The stderr level always comes from whichever output is first in the list.
      stderrLevel = s->outputs[0]->stderrLevel;
   }
   LogStore(&s->levels.outputLevel, outputLevel);
   LogStore(&s->levels.stderrLevel, stderrLevel);
}

static void LogWriteStderr(const char *text, size_t length)
{
   // If descriptor 2 is not open, nothing is written.
   if (fcntl(STDERR_FILENO, F_GETFL) == -1) {
      return;
   }
   // Short writes are continued and EINTR is retried. An error or a zero-length write gives up on
   // the rest of the text.
   while (length > 0) {
      ssize_t n = write(STDERR_FILENO, text, length);
      if (n < 0 && errno == EINTR) {
         continue;
      }
      if (n <= 0) {
         return;
      }
      text += n;
      length -= (size_t)n;
   }
}

static void LogWriteV(LogState *s, uint32_t value, const char *format, va_list args)
{
   // The low 5 bits hold the level. The bits above them hold a 1-based module index, and 0 means
   // the global pair.
   uint32_t levelNumber = value & 31;
   const LogLevel *level = Log_GetLevelInfo(levelNumber);

   // Messages are dropped while any thread is creating the lock (see LogGetLock).
   if (__atomic_load_n(&s->lockCreating, __ATOMIC_ACQUIRE) != 0) {
      return;
   }

   const LogLevelPair *pair = &s->levels;
   bool toOutputs;
   bool toStderr;
   // Audit messages skip the filter, always reach the outputs and never reach stderr.
   if (levelNumber == VMW_LOG_AUDIT) {
      toOutputs = true;
      toStderr = false;
   } else {
      uint32_t module = value >> 5;
      if (module >= 1 && module <= LOG_MODULE_COUNT) {
         pair = &logModuleLevels.entries[module - 1].levels;
      }
      int32_t outputLevel = LogLoad(&pair->outputLevel);
      int32_t stderrLevel = LogLoad(&pair->stderrLevel);
      // A message goes on only when at least one of the two levels admits it.
      if ((int32_t)levelNumber > outputLevel && (int32_t)levelNumber > stderrLevel) {
         return;
      }
      toOutputs = (int32_t)levelNumber <= outputLevel;
      toStderr = (int32_t)levelNumber <= stderrLevel;
   }

   char stackBuffer[LOG_STACK_BUFFER];
   char *buf = stackBuffer;
   size_t limit = LOG_STACK_LIMIT;
   char *shared = NULL;
   va_list ap;

   va_copy(ap, args);
   // The first attempt formats into the stack buffer. A negative result is treated as not fitting
   // there.
   int n = Str_Vsnprintf(buf, limit, format, ap);
   va_end(ap);
   if (n < 0) {
      // The shared overflow buffer is claimed by swapping in NULL. If another thread holds it,
      // shared stays NULL and the message is cut to fit the stack buffer.
      shared = __atomic_exchange_n(&s->overflow, (char *)NULL, __ATOMIC_ACQ_REL);
      if (shared != NULL) {
         buf = shared;
         limit = LOG_OVERFLOW_LIMIT;
         va_copy(ap, args);
         n = Str_Vsnprintf(buf, limit, format, ap);
         va_end(ap);
      }
   }
   size_t length;
   if (n >= 0) {
      length = (size_t)n;
   } else {
      // The text is formatted again into a zeroed buffer and then cut with Log_CutLine, which
      // already ends it in a newline.
      memset(buf, 0, limit);
      va_copy(ap, args);
      Str_Vsnprintf(buf, limit, format, ap);
      va_end(ap);
      length = Log_CutLine(limit, buf);
   }
   // A newline is added when the text lacks one. The one-byte margin in the limits leaves room for
   // it and the NUL.
   if (length == 0 || buf[length - 1] != '\n') {
      buf[length++] = '\n';
      buf[length] = '\0';
   }

   // The lock covers both stderr and delivery, so lines from different threads do not interleave.
   LogLock(s);
   if (toStderr) {
      LogWriteStderr(buf, length);
   }
   if (toOutputs) {
      LogLineHeader header;
      LogBuildHeader(pair, level, &header);
      // Only a top-level call with outputs delivers directly, and it drains older ring contents
      // first to keep order. Reentrant calls, and calls made while no output exists, queue in the
      // ring.
      if (s->depth <= 1 && s->numOutputs > 0) {
         LogDrainRing(s);
         LogDeliver(s, &header, buf, length);
      } else {
         LogRingBuffer_Put(&s->ring, &header, length, buf);
      }
   }
   LogUnlock(s);

   // The overflow buffer is handed back only after the lock is released, which makes it available
   // to the next long message.
   if (shared != NULL) {
      __atomic_store_n(&s->overflow, shared, __ATOMIC_RELEASE);
   }
}

void Log_WriteV(uint32_t level, const char *format, va_list args)
{
   // errno is restored so logging never changes the caller's errno.
   int savedErrno = errno;
   LogWriteV(&logState, level, format, args);
   errno = savedErrno;
}

void Log_Write(uint32_t level, const char *format, ...)
{
   va_list args;
   va_start(args, format);
   Log_WriteV(level, format, args);
   va_end(args);
}

void Log_Info(const char *format, ...)
{
   va_list args;
   va_start(args, format);
   Log_WriteV(VMW_LOG_INFO, format, args);
   va_end(args);
}

void Log_Warning(const char *format, ...)
{
   va_list args;
   va_start(args, format);
   Log_WriteV(VMW_LOG_WARNING, format, args);
   va_end(args);
}

/* Outputs ----------------------------------------------------------------- */

static uint32_t LogKind(const LogOutput *output)
{
   // An output's kind lives in the high 32 bits of the tag. A tag whose low half does not match
   // the expected value has kind 0, which LogKindFits rejects.
   return (output->tag & 0xffffffffull) == LOG_OUTPUT_TAG_LOW ? (uint32_t)(output->tag >> 32) : 0;
}

static int LogFindOutput(const LogState *s, const LogOutput *output)
{
   for (uint32_t i = 0; i < s->numOutputs; i++) {
      if (s->outputs[i] == output) {
         return (int)i;
      }
   }
   return -1;
}

static bool LogSameTypeName(const LogOutput *a, const LogOutput *b)
{
   return a->typeName != NULL && b->typeName != NULL && strcmp(a->typeName, b->typeName) == 0;
}

/* Which kinds of output may share the list with an output of this kind. */
static bool LogKindFits(const LogState *s, uint32_t kind)
{
   bool has12345 = false, has23456 = false, has34567 = false, has45678 = false, has56789 = false;
   for (uint32_t i = 0; i < s->numOutputs; i++) {
      switch (LogKind(s->outputs[i])) {
      case LOG_OUTPUT_KIND_FILE:
         has12345 = true;
         break;
      case LOG_OUTPUT_KIND_23456:
         has23456 = true;
         break;
      case LOG_OUTPUT_KIND_SYSLOG:
         has34567 = true;
         break;
      case LOG_OUTPUT_KIND_45678:
         has45678 = true;
         break;
      case LOG_OUTPUT_KIND_56789:
         has56789 = true;
         break;
      }
   }
   // FILE and SYSLOG may join anything except the 45678 and 56789 kinds. A 23456 output must be
   // the only one of its kind. A 45678 output may only join other 45678 outputs, and a 56789
   // output must be alone. Unknown kinds are refused.
   switch (kind) {
   case LOG_OUTPUT_KIND_FILE:
   case LOG_OUTPUT_KIND_SYSLOG:
      return !has45678 && !has56789;
   case LOG_OUTPUT_KIND_23456:
      return !has23456 && !has45678 && !has56789;
   case LOG_OUTPUT_KIND_45678:
      return !has12345 && !has23456 && !has34567 && !has56789;
   case LOG_OUTPUT_KIND_56789:
      return s->numOutputs == 0;
   default:
      return false;
   }
}

static bool LogMayAdd(const LogState *s, const LogOutput *output)
{
   // The list is fixed-size, so a full list refuses every new output.
   if (s->numOutputs >= LOG_MAX_OUTPUTS) {
      return false;
   }
   for (uint32_t i = 0; i < s->numOutputs; i++) {
      const LogOutput *other = s->outputs[i];
      // Two outputs of the same kind with the same type name are refused. A NULL type name never
      // counts as a match.
      if (LogKind(other) == LogKind(output) && LogSameTypeName(other, output)) {
         return false;
      }
   }
   return LogKindFits(s, LogKind(output));
}

bool Log_AddOutput(LogOutput *output)
{
   LogState *s = &logState;
   if (output == NULL) {
      return false;
   }
   // owner is set before open so open can reach the core state.
   output->owner = s;
   // The output is opened before the lock is taken. If it fails to open, it is not registered and
   // the caller still owns it.
   if (!output->open(output)) {
      return false;
   }
   LogLock(s);
   bool added = LogMayAdd(s, output);
   if (added) {
      s->outputs[s->numOutputs++] = output;
      LogRecomputeLevels(s);
      // The first output to arrive receives everything queued in the ring before it existed.
      if (s->numOutputs == 1) {
         LogDrainRing(s);
      }
   }
   LogUnlock(s);
   return added;
}

bool Log_ReplaceOutput(LogOutput *oldOutput, LogOutput *newOutput, bool copy)
{
   LogState *s = &logState;
   if (newOutput != NULL) {
      newOutput->owner = s;
      if (!newOutput->open(newOutput)) {
         return false;
      }
   }
   LogLock(s);
   // An oldOutput that is not registered leaves everything unchanged and returns false.
   int index = LogFindOutput(s, oldOutput);
   bool replaced = false;
   if (index < 0) {
      /* not registered */
   } else if (newOutput == NULL) {
      if (!copy) {
         // Removal moves the last output into the freed slot, which can change which output is
         // first and so the stderr level.
         s->outputs[index] = s->outputs[s->numOutputs - 1];
         s->numOutputs--;
         LogRecomputeLevels(s);
         replaced = true;
      }
   } else if (LogFindOutput(s, newOutput) < 0 && LogKind(newOutput) == LogKind(oldOutput) &&
              LogSameTypeName(newOutput, oldOutput)) {
      if (!copy) {
         s->outputs[index] = newOutput;
         replaced = true;
      } else if (LogKind(oldOutput) == LOG_OUTPUT_KIND_FILE) {
         s->outputs[index] = newOutput;
         Log_CopyFileIntoOutput(((LogFileOutput *)oldOutput)->path, newOutput);
         replaced = true;
      }
      if (replaced) {
         LogRecomputeLevels(s);
      }
   }
   LogUnlock(s);
   if (replaced) {
      // The old output is freed after the lock is released, and only when the list no longer holds
      // it.
      oldOutput->free(oldOutput);
   }
   return replaced;
}

bool Log_FreeOutput(LogOutput *output)
{
   LogState *s = &logState;
   if (output == NULL) {
      return true;
   }
   LogLock(s);
   // A registered output is left alone and false is returned. It must be removed with
   // Log_ReplaceOutput first.
   bool registered = LogFindOutput(s, output) >= 0;
   LogUnlock(s);
   if (registered) {
      return false;
   }
   output->free(output);
   return true;
}

int32_t Log_SetOutputLevel(LogOutput *output, int32_t level)
{
   LogState *s = &logState;
   LogLock(s);
   int32_t previous = output->minLevel;
   output->minLevel = level;
   // The global levels are recomputed so the unlocked filter in LogWriteV sees the new minimum at
   // once.
   LogRecomputeLevels(s);
   LogUnlock(s);
   return previous;
}

void Log_Exit(void)
{
   LogState *s = &logState;
   LogOutput *outputs[LOG_MAX_OUTPUTS];
   LogLock(s);
   // The list is copied and emptied under the lock. The outputs are then freed outside it, so a
   // free that logs finds no outputs and its message queues in the ring.
   uint32_t count = s->numOutputs;
   memcpy(outputs, s->outputs, count * sizeof outputs[0]);
   s->numOutputs = 0;
   // The creation counter is reset so that messages are no longer dropped afterwards.
   __atomic_store_n(&s->lockCreating, 0, __ATOMIC_RELEASE);
   LogUnlock(s);
   s->depth = 0;
   for (uint32_t i = 0; i < count; i++) {
      outputs[i]->free(outputs[i]);
   }
}

const char *Log_GetFileOutputPath(void)
{
   LogState *s = &logState;
   const char *path = NULL;
   LogLock(s);
   // Only the first file-kind output's path is returned, or NULL if there is none. The pointer is
   // used after the lock is released.
   for (uint32_t i = 0; i < s->numOutputs && path == NULL; i++) {
      if (LogKind(s->outputs[i]) == LOG_OUTPUT_KIND_FILE) {
         path = ((const LogFileOutput *)s->outputs[i])->path;
      }
   }
   LogUnlock(s);
   return path;
}

void Log_StopThrottling(void)
{
   LogState *s = &logState;
   LogLock(s);
   for (uint32_t i = 0; i < s->numOutputs; i++) {
      // Each registered output's unthrottle hook is called while the lock is held.
      s->outputs[i]->unthrottle(s->outputs[i]);
   }
   LogUnlock(s);
}

/*
 * The panic lifts throttling and names the log file through these; they are
 * installed before main so that a panic at any time finds them.
 */
static struct LogPanicSteps {
   // The constructor of a static object runs during static initialization, so the hooks are in
   // place before main.
   LogPanicSteps()
   {
      PanicHooks hooks = {};
      hooks.stopThrottling = Log_StopThrottling;
      hooks.logFilePath = Log_GetFileOutputPath;
      Panic_SetHooks(&hooks);
   }
} logPanicSteps;

/* Product information --------------------------------------------------- */

static void LogSetOnce(char **field, const char *value)
{
   // The first non-NULL value wins. Later calls, and calls passing NULL, change nothing.
   if (value == NULL || __atomic_load_n(field, __ATOMIC_ACQUIRE) != NULL) {
      return;
   }
   char *copy = Util_CheckedStrdup(value);
   char *expected = NULL;
   // If another thread published a value first, this thread's copy is freed and the published one
   // is kept.
   if (!__atomic_compare_exchange_n(field, &expected, copy, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE)) {
      free(copy);
   }
}

void Log_SetProductInfo(const char *appName, const char *version, const char *build,
                        const char *option)
{
   LogSetOnce(&logProductInfo[0], appName);
   LogSetOnce(&logProductInfo[1], version);
   LogSetOnce(&logProductInfo[2], build);
   LogSetOnce(&logProductInfo[3], option);
}

static const char *LogProductField(int i)
{
   // An unset field reads as "unknown" rather than NULL.
   const char *value = __atomic_load_n(&logProductInfo[i], __ATOMIC_ACQUIRE);
   return value != NULL ? value : "unknown";
}

const char *Log_GetAppName(void)
{
   return LogProductField(0);
}

const char *Log_GetAppVersion(void)
{
   return LogProductField(1);
}

const char *Log_GetBuild(void)
{
   return LogProductField(2);
}

const char *Log_GetOption(void)
{
   return LogProductField(3);
}
