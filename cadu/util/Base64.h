/*
 * Base64.h -- the runtime's Base64 with the standard alphabet and "=" padding.
 * Bytes travel in std::string; the encoder never breaks lines, and the decoder
 * tolerates white space between groups and at the end of the text.
 */
#ifndef CADU_UTIL_BASE64_H
#define CADU_UTIL_BASE64_H

#include <string>

namespace Cadu
{

// 4 * ceil(n / 3) characters; the last group is completed with one or two "=".
std::string Base64Encode(const std::string &bytes);

/*
 * The decoded bytes. On failure the result is empty and error receives one of
 * "Non-Valid Character in Base 64!", "Truncated Base64!" or
 * "Invalid Padding in Base 64!"; on success error is left untouched, so callers
 * pass an empty string and test it afterwards. A text of only white space
 * decodes to no bytes without an error.
 */
std::string Base64Decode(const std::string &text, std::string &error);

} // namespace Cadu

#endif
