/*
 * Crc32.cpp -- table-driven reflected CRC-32 (polynomial 0x04C11DB7, reflected
 * 0xEDB88320). The table is the module's only shared state.
 */
#include "util/Crc32.h"

#include <stdio.h>

namespace Cadu
{

namespace
{

struct Crc32Table {
   uint32_t entries[256];

   Crc32Table()
   {
      for (uint32_t n = 0; n < 256; n++) {
         uint32_t c = n;
         for (int bit = 0; bit < 8; bit++) {
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
         }
         entries[n] = c;
      }
   }
};

// Built on first use; the function-local static makes that safe across threads.
const uint32_t *Table()
{
   static const Crc32Table table;
   return table.entries;
}

const std::streamsize kChunkSize = 4096;

} // namespace

Crc32::Crc32() : mRegister(0xFFFFFFFFu)
{
   Table();
}

Crc32::Crc32(std::istream &in) : Crc32()
{
   std::streambuf *buffer = in.rdbuf();
   if (buffer == nullptr) {
      return;
   }
   char chunk[kChunkSize];
   for (;;) {
      std::streamsize got = buffer->sgetn(chunk, kChunkSize);
      if (got <= 0) {
         break;
      }
      Update(chunk, static_cast<size_t>(got));
   }
}

void Crc32::Update(const std::string &data)
{
   Update(data.data(), data.size());
}

void Crc32::Update(const void *data, size_t length)
{
   const uint32_t *table = Table();
   const unsigned char *bytes = static_cast<const unsigned char *>(data);
   uint32_t crc = mRegister;
   for (size_t i = 0; i < length; i++) {
      crc = (crc >> 8) ^ table[(crc ^ bytes[i]) & 0xFF];
   }
   mRegister = crc;
}

std::string Crc32::ToString() const
{
   char text[9];
   snprintf(text, sizeof text, "%08x", static_cast<unsigned>(~mRegister));
   return text;
}

} // namespace Cadu
