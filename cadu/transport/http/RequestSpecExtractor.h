// What a request's head says about its exchange: which deserializer reads
// the body, which serializer writes the answer and under which media type,
// whether the answer streams, and whether the connection stays open. Read
// once per request from "content-type", "accept" and "connection".
#pragma once

#include <memory>

#include "core/ApiSerializers.h"
#include "transport/Header.h"
#include "transport/http/MediaType.h"

namespace Cadu
{
namespace Transport
{
namespace Http
{

struct RequestSpecExtractor {
   // Never fails: a missing or unusable header leaves its field as it
   // starts. Afterwards serializer is always set and responseType is 1, 2, 16
   // or 32; an empty deserializer means the body cannot be read. The
   // "connection" value is lower-cased in the request's own buffer.
   static std::shared_ptr<RequestSpecExtractor> Extract(HeaderRange &headers);

   std::shared_ptr<Core::ApiRequestDeserializer> deserializer;
   std::shared_ptr<Core::ApiResponseSerializer> serializer;
   bool stream = false;
   bool keepAlive = true;
   MediaType responseType = Json;
};

} // namespace Http
} // namespace Transport
} // namespace Cadu
