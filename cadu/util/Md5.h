/*
 * Md5.h -- the MD5 digest of RFC 1321 and a Boost.Iostreams sink that feeds a
 * digest, so that text written through a stream is hashed without being kept
 * (the checksum of an API interface's definitions is computed that way).
 */
#ifndef CADU_UTIL_MD5_H
#define CADU_UTIL_MD5_H

#include <boost/iostreams/categories.hpp>

#include <stdint.h>

#include <array>
#include <iosfwd>
#include <string>

namespace Cadu
{

class Md5
{
public:
   typedef std::array<unsigned char, 16> DigestBytes;

   Md5();

   void Update(const void *data, size_t length);
   void Update(const std::string &data);

   // Both finish a copy of the context, so this one can go on being fed.
   DigestBytes Digest() const;
   std::string HexDigest() const; // 32 lower-case hex digits

private:
   void Transform(const unsigned char *block);

   uint64_t mBitCount;
   uint32_t mState[4];
   unsigned char mBuffer[64];
};

/*
 * A stream sink over an MD5 context, e.g.
 *    boost::iostreams::stream<Cadu::MD5Sink> out(context);
 * The context is borrowed: it must outlive the stream, and the stream must be
 * flushed before the digest is taken.
 */
class MD5Sink
{
public:
   typedef char char_type;
   typedef boost::iostreams::sink_tag category;

   explicit MD5Sink(Md5 &context) : mContext(&context) {}
   explicit MD5Sink(Md5 *context) : mContext(context) {}

   std::streamsize write(const char *s, std::streamsize n);

private:
   Md5 *mContext;
};

} // namespace Cadu

#endif
