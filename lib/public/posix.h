/*
 * posix.h -- C library calls that take and return UTF-8.
 *
 * Each wrapper converts its UTF-8 arguments to the current encoding, makes the
 * one C call, frees the converted copies without disturbing errno and converts
 * string results back to UTF-8. An argument that cannot be converted fails the
 * call with ERANGE before any system call.
 */
#ifndef PEVO_POSIX_H
#define PEVO_POSIX_H

#include <dirent.h>
#include <pwd.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>

/* mode is read only when flags hold O_CREAT; otherwise 0 is passed. */
int Posix_Open(const char *pathName, int flags, ...);
FILE *Posix_Fopen(const char *pathName, const char *mode);
/* Formats in UTF-8 and writes the text in the current encoding. The bytes
 * written, or -1 when the text has no form in that encoding (errno ERANGE). */
int Posix_Fprintf(FILE *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));
int Posix_Stat(const char *pathName, struct stat *statBuf);
int Posix_Lstat(const char *pathName, struct stat *statBuf);
int Posix_Rename(const char *fromPathName, const char *toPathName);
int Posix_Unlink(const char *pathName);
int Posix_Rmdir(const char *pathName);
int Posix_Mkdir(const char *pathName, mode_t mode);
FILE *Posix_Popen(const char *command, const char *mode);
DIR *Posix_OpenDir(const char *pathName);

/* New UTF-8 strings the caller frees; null on failure. */
char *Posix_RealPath(const char *pathName);
char *Posix_ReadLink(const char *pathName);

/*
 * The variable's value, owned by a process-wide cache: an unchanged variable
 * gives the same pointer every time, and a returned value stays valid until the
 * variable has changed twice more. Null when unset.
 */
const char *Posix_Getenv(const char *name);

/* One shared record with UTF-8 strings, replaced by the next call: one thread at a time. */
struct passwd *Posix_Getpwnam(const char *name);
struct passwd *Posix_Getpwuid(uid_t uid);
void Posix_Endpwent(void);

/*
 * Reentrant form: the record's strings are re-packed as UTF-8 into buf. Returns
 * 0 (with *result null when there is no such user) or an error number; ERANGE
 * when buf is too small.
 */
int Posix_GetpwuidR(uid_t uid, struct passwd *pw, char *buf, size_t size, struct passwd **result);
/* The same by UTF-8 name; ERANGE as well when the name has no form in the current codeset. */
int Posix_Getpwnam_r(const char *name, struct passwd *pw, char *buf, size_t size,
                     struct passwd **result);

#endif
