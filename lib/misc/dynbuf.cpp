// The growable byte buffer: geometric growth while small, linear once large so
// that a big conversion does not reserve twice the memory it needs.
#include "dynbuf.h"

#include <stdlib.h>
#include <string.h>

static const size_t DYNBUF_FIRST_ALLOCATION = 128;
// Once the allocation reaches this many bytes (262144), each growth adds this amount instead of
// doubling it.
static const size_t DYNBUF_LINEAR_STEP = 0x40000;

void DynBuf_Init(DynBuf *b)
{
   b->data = NULL;
   b->size = 0;
   b->allocated = 0;
}

void DynBuf_Destroy(DynBuf *b)
{
   free(b->data);
   DynBuf_Init(b);
}

bool DynBuf_Grow(DynBuf *b, size_t minSize)
{
   size_t step;
   // The step is 128 on first use, double the allocation below the linear step, and the allocation
   // plus the step after that; a larger minSize wins. Example: 200 bytes allocated and a minSize
   // of 201 give 400.
   if (b->allocated == 0) {
      step = DYNBUF_FIRST_ALLOCATION;
   } else if (b->allocated < DYNBUF_LINEAR_STEP) {
      step = b->allocated * 2;
   } else {
      step = b->allocated + DYNBUF_LINEAR_STEP;
   }
   size_t newAllocated = minSize > step ? minSize : step;
   // Catches a doubling or addition that wrapped; on failure the buffer is left as it was.
   if (newAllocated < b->allocated) {
      return false;
   }
   char *data = (char *)realloc(b->data, newAllocated);
   if (data == NULL) {
      return false;
   }
   b->data = data;
   b->allocated = newAllocated;
   return true;
}

bool DynBuf_Append(DynBuf *b, const void *data, size_t length)
{
   if (length == 0) {
      return true;
   }
   size_t newSize = (size_t)b->size + length;
   // A sum that wraps past SIZE_MAX ends up smaller than length.
   if (newSize < length) {
      return false;
   }
   if (newSize > b->allocated && !DynBuf_Grow(b, newSize)) {
      return false;
   }
   memcpy(b->data + b->size, data, length);
   b->size = newSize;
   return true;
}

bool DynBuf_AppendString(DynBuf *b, const char *string)
{
   if (!DynBuf_Append(b, string, strlen(string) + 1)) {
      return false;
   }
   // The terminator is copied so the data ends in a NUL, then left out of size so that the next
   // append overwrites it.
   b->size--;
   return true;
}

bool DynBuf_Shrink(DynBuf *b)
{
   if (b->size == b->allocated) {
      return true;
   }
   if (b->size == 0) {
      free(b->data);
      b->data = NULL;
      b->allocated = 0;
      return true;
   }
   char *data = (char *)realloc(b->data, (size_t)b->size);
   if (data == NULL) {
      return false;
   }
   b->data = data;
   b->allocated = (size_t)b->size;
   return true;
}

// The caller owns the returned block, and the buffer is empty again.
void *DynBuf_Detach(DynBuf *b)
{
   void *data = b->data;
   DynBuf_Init(b);
   return data;
}
