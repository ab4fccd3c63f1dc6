/*
 * dynbuf.h -- the growable byte buffer.
 *
 * The codeset layer, host information, string expansion, message texts and
 * escaping build their output here. The buffer owns its data until it is
 * detached. Growth is geometric up to 256 KiB and linear after that.
 */
#ifndef PEVO_DYNBUF_H
#define PEVO_DYNBUF_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "panic.h"

typedef struct DynBuf {
   char *data;       /* null while nothing is allocated */
   uint64_t size;    /* bytes in use */
   size_t allocated; /* bytes allocated */
} DynBuf;

void DynBuf_Init(DynBuf *b);
/* Frees the data and leaves the buffer as DynBuf_Init made it. */
void DynBuf_Destroy(DynBuf *b);
/* Always enlarges, to at least minSize; false when memory is short or the size would wrap. */
bool DynBuf_Grow(DynBuf *b, size_t minSize);
/* False on length overflow or memory shortage; a zero length succeeds untouched. */
bool DynBuf_Append(DynBuf *b, const void *data, size_t length);
/* Appends the string and keeps it NUL-terminated without counting the NUL. */
bool DynBuf_AppendString(DynBuf *b, const char *string);
/* Reduces the allocation to the size in use. */
bool DynBuf_Shrink(DynBuf *b);
/* Hands the data to the caller, who frees it; the buffer is left empty. */
void *DynBuf_Detach(DynBuf *b);

static inline char *DynBuf_Get(const DynBuf *b)
{
   return b->data;
}
static inline size_t DynBuf_GetSize(const DynBuf *b)
{
   return (size_t)b->size;
}
static inline size_t DynBuf_GetAllocatedSize(const DynBuf *b)
{
   return b->allocated;
}
/* For writers that fill the free space themselves; size must not exceed the allocation. */
static inline void DynBuf_SetSize(DynBuf *b, size_t size)
{
   b->size = size;
}

/* Detaches the data with a NUL after the last byte in use; running out of memory is fatal. */
static inline char *DynBuf_DetachString(DynBuf *b)
{
   if (b->size == b->allocated && !DynBuf_Grow(b, b->allocated + 1)) {
      MEM_ALLOC_FAILED();
   }
   b->data[b->size] = '\0';
   return (char *)DynBuf_Detach(b);
}

#endif
