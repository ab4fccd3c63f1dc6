/*
 * Base64.h -- the SAML library's Base64: standard alphabet, "=" padding, no
 * line breaks when encoding, white space between groups tolerated when decoding.
 */
#ifndef SAML_BASE64_H
#define SAML_BASE64_H

#include <string>
#include <vector>

namespace Saml
{

std::string Base64Encode(const std::vector<unsigned char> &bytes);

/*
 * On failure the result is empty and error receives "Non-Valid Character in
 * Base 64!", "Truncated Base64!" or "Invalid Padding in Base 64!"; on success
 * error is untouched, so callers pass an empty string and test it afterwards.
 */
std::vector<unsigned char> Base64Decode(const std::string &text, std::string &error);

} // namespace Saml

#endif
