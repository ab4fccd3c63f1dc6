/*
 * Crc32.h -- the CRC-32 of ISO 3309 / IEEE 802.3 (the one zlib's crc32
 * computes), rendered as eight hexadecimal digits. The metadata services
 * fingerprint their metadata with it.
 */
#ifndef CADU_UTIL_CRC32_H
#define CADU_UTIL_CRC32_H

#include <stdint.h>

#include <istream>
#include <string>

namespace Cadu
{

class Crc32
{
public:
   Crc32();
   // Feeds everything the stream's buffer yields; the stream's state flags are
   // neither consulted nor changed.
   explicit Crc32(std::istream &in);

   void Update(const std::string &data);
   void Update(const void *data, size_t length);

   // The CRC of everything fed so far as 8 lower-case hex digits; more data
   // can still be fed afterwards.
   std::string ToString() const;

private:
   uint32_t mRegister;
};

} // namespace Cadu

#endif
