/*
 * log.h -- the single entry point of every diagnostic line.
 *
 * A caller gives a level and a printf-style format; the core filters on cheap
 * thresholds, formats once, stamps a line header (time, level, thread) and
 * hands the text under "logLock" to standard error and to each registered
 * LogOutput. Lines logged while no output is registered, or by an output
 * while it writes, wait in a ring buffer and keep their original headers.
 *
 * The level argument's low five bits are the level (0 audit ... 23 debug15);
 * the bits above may name a module (value >> 5 in 1..313 is module entry
 * value/32 - 1).
 */
#ifndef PEVO_LOG_H
#define PEVO_LOG_H

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

enum {
   VMW_LOG_AUDIT = 0,
   VMW_LOG_PANIC = 1,
   VMW_LOG_ERROR = 2,
   VMW_LOG_WARNING = 3,
   VMW_LOG_NOTICE = 4,
   VMW_LOG_INFO = 5,
   VMW_LOG_VERBOSE = 6,
   VMW_LOG_TRIVIA = 7,
   VMW_LOG_DEBUG_00 = 8,
   VMW_LOG_DEBUG_01 = 9,
   VMW_LOG_DEBUG_02 = 10,
   VMW_LOG_DEBUG_03 = 11,
   VMW_LOG_DEBUG_15 = 23,
};

#define LOG_LEVEL_COUNT 24
#define LOG_MODULE_COUNT 313
#define LOG_MAX_OUTPUTS 10

/* One row of the level table. */
typedef struct LogLevel {
   int32_t number;
   const char *name;       /* matched without regard to case */
   const char *designator; /* two letters printed in line prefixes */
} LogLevel;

/* Thresholds: a level L is admitted when L <= threshold; -1 admits nothing. */
typedef struct LogLevelPair {
   int32_t outputLevel;
   int32_t stderrLevel;
} LogLevelPair;

typedef struct LogModuleLevels {
   const char *name;
   LogLevelPair levels;
} LogModuleLevels;

#define LOG_THREAD_NAME_SIZE 32
#define LOG_OPID_SIZE 33

/* Built for every message; copied byte for byte into ring-buffer records. */
typedef struct LogLineHeader {
   const LogLevelPair *levels; /* the pair that admitted the message */
   const LogLevel *level;
   bool continuation; /* set on the second and later lines of a message */
   char threadName[LOG_THREAD_NAME_SIZE];
   char opId[LOG_OPID_SIZE];
   char date[40]; /* "%04d-%02d-%02dT%02d:%02d:%02d" */
   char msecs[8]; /* ".%03d" */
   char zone[2];  /* "Z" */
} LogLineHeader;

#define LOG_OUTPUT_TAG_LOW 0x01010101ull
#define LOG_OUTPUT_KIND_FILE 0x12345u
#define LOG_OUTPUT_KIND_23456 0x23456u
#define LOG_OUTPUT_KIND_SYSLOG 0x34567u
#define LOG_OUTPUT_KIND_45678 0x45678u
#define LOG_OUTPUT_KIND_56789 0x56789u
#define LOG_OUTPUT_TAG(kind) (((uint64_t)(kind) << 32) | LOG_OUTPUT_TAG_LOW)

typedef struct LogOutput LogOutput;
struct LogState;

/*
 * One output. Owned by its creator until Log_AddOutput or Log_ReplaceOutput
 * succeeds, then by the log core, which frees it through its free slot.
 * Kind-specific fields follow these in each output's own record.
 */
struct LogOutput {
   uint64_t tag;      /* LOG_OUTPUT_TAG(kind); cleared by free */
   uint8_t wholeText; /* wants a multi-line message in one writeLine */
   char *typeName;    /* owned copy: "file", "syslog", ... */
   struct LogState *owner;
   int32_t minLevel;    /* receives levels up to this; -1 nothing */
   int32_t stderrLevel; /* used from the first output only */
   /* Writes exactly length bytes of text (not terminated at length). */
   void (*writeLine)(LogOutput *output, const LogLineHeader *header, size_t length,
                     const char *text);
   bool (*open)(LogOutput *output);
   void (*free)(LogOutput *output);
   void (*unthrottle)(LogOutput *output);
   bool (*setOption)(LogOutput *output, uintptr_t value);
};

/* A byte ring of records: u16 length, a LogLineHeader, the text bytes. */
typedef struct LogRingBuffer {
   uint8_t *start;
   uint32_t writePos;
   uint32_t readPos;
   uint32_t count; /* bytes in use */
   uint32_t capacity;
} LogRingBuffer;

/* Prefix flags of the file output, in this order. */
typedef struct LogPrefixFlags {
   uint8_t useTimeStamps;
   uint8_t useMilliseconds;
   uint8_t useLevelDesignator;
   uint8_t useThreadName;
   uint8_t useOpId;
} LogPrefixFlags;

void Log_WriteV(uint32_t level, const char *format, va_list args);
void Log_Write(uint32_t level, const char *format, ...) __attribute__((format(printf, 2, 3)));
void Log_Info(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Log_Warning(const char *format, ...) __attribute__((format(printf, 1, 2)));

bool Log_AddOutput(LogOutput *output);
bool Log_ReplaceOutput(LogOutput *oldOutput, LogOutput *newOutput, bool copy);
bool Log_FreeOutput(LogOutput *output);
int32_t Log_SetOutputLevel(LogOutput *output, int32_t level);
void Log_Exit(void);

void Log_SetProductInfo(const char *appName, const char *version, const char *build,
                        const char *option);
/* Each field, or "unknown" when unset. */
const char *Log_GetAppName(void);
const char *Log_GetAppVersion(void);
const char *Log_GetBuild(void);
const char *Log_GetOption(void);

const LogLevel *Log_GetLevelInfo(uint32_t number);
const LogLevel *Log_LevelByName(const char *name);

const char *Log_GetFileOutputPath(void);
void Log_StopThrottling(void);

/* The global pair (the admitting pair of unnamed-module messages). */
LogLevelPair Log_GetGlobalLevels(void);

/* Outputs that write outside the core's delivery (a start-of-log line) use these. */
void Log_BuildLineHeader(uint32_t level, LogLineHeader *header);
void Log_AcquireLock(void);
void Log_ReleaseLock(void);

bool Log_FormatPrefix(const LogPrefixFlags *flags, const LogLineHeader *header, size_t bufSize,
                      char *buf, size_t *length);
void Log_FormatTimeStamp(LogLineHeader *header);
size_t Log_CutLine(size_t bufSize, char *buf);

LogRingBuffer *LogRingBuffer_Create(uint32_t capacity);
void LogRingBuffer_Free(LogRingBuffer *ring);
void LogRingBuffer_Reset(LogRingBuffer *ring);
void LogRingBuffer_Put(LogRingBuffer *ring, const LogLineHeader *header, size_t length,
                       const char *text);
bool LogRingBuffer_Get(LogRingBuffer *ring, size_t bufSize, LogLineHeader *header, size_t *length,
                       char *buf);

#endif
