/*
 * log.h -- the single entry point of every diagnostic line.
 *
 * The level argument's low five bits are the level (0 audit ... 23 debug15);
 * the bits above may name a module.
 */
#ifndef PEVO_LOG_H
#define PEVO_LOG_H

#include <stdarg.h>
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
};

void Log_WriteV(uint32_t level, const char *format, va_list args);
void Log_Write(uint32_t level, const char *format, ...) __attribute__((format(printf, 2, 3)));
void Log_Info(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Log_Warning(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif
