/*
 * base64.h -- standard Base64 (RFC 4648 alphabet, '=' padding, no line breaks).
 *
 * The lock module's machine id is written with it.
 */
#ifndef PEVO_BASE64_H
#define PEVO_BASE64_H

#include <stdbool.h>
#include <stddef.h>

/*
 * True when dst (dstSize bytes) holds the 4 * ceil(srcLength / 3) characters and a NUL;
 * otherwise nothing is written and *dstLength (when given) is 0.
 */
bool Base64_Encode(const void *src, size_t srcLength, char *dst, size_t dstSize, size_t *dstLength);

/*
 * Decodes at most srcLength characters. Blanks and control characters 9 to 13 are
 * skipped; '=' and NUL end the text. False for any other byte outside the alphabet
 * or when the output does not fit in dstSize bytes.
 */
bool Base64_Decode(const char *src, size_t srcLength, void *dst, size_t dstSize, size_t *dstLength);
bool Base64_DecodeString(const char *src, void *dst, size_t dstSize, size_t *dstLength);

#endif
