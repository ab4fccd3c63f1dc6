// Line reading for command output and host files: any length, any of the three
// line-end conventions.
#include "stdioUtil.h"

#include "dynbuf.h"

#include <errno.h>
#include <stdlib.h>

StdIO_Status StdIO_ReadNextLine(FILE *stream, char **line, size_t maxLength, size_t *length)
{
   DynBuf db;
   DynBuf_Init(&db);
   for (;;) {
      int c = getc(stream);
      if (c == EOF) {
         if (ferror(stream)) {
            int error = errno;
            DynBuf_Destroy(&db);
            errno = error;
            return StdIO_Error;
         }
         if (DynBuf_GetSize(&db) == 0) {
            DynBuf_Destroy(&db);
            return StdIO_EOF;
         }
         break;
      }
      if (c == '\n') {
         break;
      }
      if (c == '\r') {
         int next = getc(stream);
         if (next != '\n' && next != EOF && ungetc(next, stream) == EOF) {
            DynBuf_Destroy(&db);
            errno = EIO;
            return StdIO_Error;
         }
         if (next == EOF && ferror(stream)) {
            int error = errno;
            DynBuf_Destroy(&db);
            errno = error;
            return StdIO_Error;
         }
         break;
      }
      /* A line as long as the limit is refused, not cut: the caller would misread it. */
      if (maxLength != 0 && DynBuf_GetSize(&db) + 1 >= maxLength) {
         DynBuf_Destroy(&db);
         errno = E2BIG;
         return StdIO_Error;
      }
      char byte = (char)c;
      if (!DynBuf_Append(&db, &byte, 1)) {
         DynBuf_Destroy(&db);
         errno = ENOMEM;
         return StdIO_Error;
      }
   }

   *length = DynBuf_GetSize(&db);
   if (!DynBuf_Append(&db, "", 1)) {
      DynBuf_Destroy(&db);
      errno = ENOMEM;
      return StdIO_Error;
   }
   *line = (char *)DynBuf_Detach(&db);
   return StdIO_Success;
}
