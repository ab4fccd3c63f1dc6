/*
 * stdioUtil.h -- reading a line of any length from a stream.
 */
#ifndef PEVO_STDIOUTIL_H
#define PEVO_STDIOUTIL_H

#include <stddef.h>
#include <stdio.h>

typedef enum {
   StdIO_Error = 0,   /* errno: E2BIG (line too long), ENOMEM, or the read error */
   StdIO_EOF = 1,     /* end of file, nothing read */
   StdIO_Success = 2, /* *line holds a new string without its line end */
} StdIO_Status;

/*
 * Reads up to "\n", "\r\n" or a lone "\r" (or the end of the stream). With
 * maxLength nonzero, a line whose length reaches maxLength is an error (E2BIG).
 */
StdIO_Status StdIO_ReadNextLine(FILE *stream, char **line, size_t maxLength, size_t *length);

#endif
