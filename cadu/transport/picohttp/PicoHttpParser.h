// The part of picohttpparser's C interface that the transport calls. The
// parser itself comes from the system's libh2o-evloop, which exports it.
#pragma once

#include <stddef.h>
#include <sys/types.h>

extern "C" {

// One parsed header line; both views point into the caller's buffer. A
// folded continuation line comes back with a null name.
struct phr_header {
   const char *name;
   size_t name_len;
   const char *value;
   size_t value_len;
};

// Returns the length of the head when it is complete, -1 when it is malformed
// (or has more lines than *num_headers allows), -2 when it needs more bytes.
// last_len is the number of bytes already examined by an earlier call.
int phr_parse_request(const char *buf, size_t len, const char **method, size_t *method_len,
                      const char **path, size_t *path_len, int *minor_version,
                      struct phr_header *headers, size_t *num_headers, size_t last_len);

// State of the in-place chunked-body decoder; start from all zero. When
// consume_trailer is set the decoder also swallows the trailer section.
struct phr_chunked_decoder {
   size_t bytes_left_in_chunk;
   char consume_trailer;
   char _hex_count;
   char _state;
};

// Decodes buf in place; *bufsz becomes the length of the payload now at the
// front of buf. Returns -1 on malformed data, -2 when more data is needed,
// otherwise the number of bytes that follow the end of the chunked data.
ssize_t phr_decode_chunked(struct phr_chunked_decoder *decoder, char *buf, size_t *bufsz);
}
