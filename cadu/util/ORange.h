// An output range: where a serializer writes its text. It borrows the stream
// buffer of the answer being built; every character goes straight to it.
#pragma once

#include <streambuf>

namespace Cadu
{

class ORange
{
public:
   explicit ORange(std::streambuf &buffer) : mBuffer(&buffer) {}
   std::streambuf &GetStreamBuffer() const { return *mBuffer; }

private:
   std::streambuf *mBuffer; // borrowed; outlives the range
};

} // namespace Cadu
