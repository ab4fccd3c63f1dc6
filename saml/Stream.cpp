// The in-memory reader.
#include "saml/Stream.h"

#include <algorithm>
#include <cstring>

namespace Saml
{

int32_t StringReader::Read(char *buffer, int32_t length)
{
   // Counted in 64 bits. With 10 bytes, reads of 4 return 4, 4, 2, then -1; a zero length returns
   // 0.
   int64_t remaining = static_cast<int64_t>(text_.size()) - position_;
   if (remaining <= 0) {
      return -1;
   }
   int32_t n = static_cast<int32_t>(std::min<int64_t>(length, remaining));
   memcpy(buffer, text_.data() + position_, n);
   position_ += n;
   return n;
}

} // namespace Saml
