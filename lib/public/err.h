/*
 * err.h -- errno texts that stay valid for the life of the process.
 *
 * Each errno's text is made once and kept, so callers may hold the pointer,
 * log it later, or map it back to its number. None of these calls changes
 * errno.
 */
#ifndef PEVO_ERR_H
#define PEVO_ERR_H

/* The text of an errno value; the same pointer on every call. */
const char *Err_ErrnoToString(int errorNumber);

/* Err_ErrnoToString(errno). */
const char *Err_CurrentErrnoToString(void);

/* The errno whose text this is (as returned earlier by the calls above), or -1. */
int Err_TextToErrno(const char *text);

#endif
