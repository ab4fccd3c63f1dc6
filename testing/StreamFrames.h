// The frames of a streamed answer body, each a hex length line, its bytes and
// a line end (header-only, for the runtime's transport tests); empty when the
// body does not follow that layout.
#pragma once

#include <string>
#include <vector>

inline std::vector<std::string> StreamFrames(const std::string &body)
{
   std::vector<std::string> frames;
   std::size_t at = 0;
   while (at < body.size()) {
      std::size_t lineEnd = body.find("\r\n", at);
      if (lineEnd == std::string::npos) {
         return {};
      }
      std::size_t size = std::stoul(body.substr(at, lineEnd - at), nullptr, 16);
      at = lineEnd + 2;
      if (body.compare(at + size, 2, "\r\n") != 0) {
         return {};
      }
      frames.push_back(body.substr(at, size));
      at += size + 2;
   }
   return frames;
}
