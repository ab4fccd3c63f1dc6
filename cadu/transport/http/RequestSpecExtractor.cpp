// Media-type negotiation from the request head.
#include "transport/http/RequestSpecExtractor.h"

#include "protocol/json/JsonApiRequestDeserializer.h"
#include "transport/http/HeaderUtil.h"

namespace Cadu
{
namespace Transport
{
namespace Http
{

namespace
{

MediaType ChooseResponseType(std::uint32_t flags)
{
   // The framed types are never answered in: a caller naming only them gets
   // plain JSON.
   for (MediaType preferred : {CleanStreamJson, StreamJson, CleanJson}) {
      if (flags & preferred) {
         return preferred;
      }
   }
   return Json;
}

} // namespace

std::shared_ptr<RequestSpecExtractor> RequestSpecExtractor::Extract(HeaderRange &headers)
{
   auto spec = std::make_shared<RequestSpecExtractor>();
   bool contentTypeSeen = false;
   bool acceptSeen = false;
   bool connectionSeen = false;
   for (headers.Reset(); !headers.AtEnd(); headers.Next()) {
      const Header &header = headers.Current();
      const std::string_view name = header.Name();
      const std::string_view value = header.Value();
      if (HeaderNameIs(name, "content-type")) {
         // Exactly plain JSON: a body announced in any other type, even
         // alongside application/json, is not ours to read.
         if (MediaTypeFlags(value) == Json) {
            spec->deserializer = std::make_shared<Protocol::Json::JsonApiRequestDeserializer>();
         } else {
            spec->deserializer.reset();
         }
         contentTypeSeen = true;
      } else if (HeaderNameIs(name, "accept")) {
         spec->responseType = ChooseResponseType(MediaTypeFlags(value));
         spec->serializer = MakeResponseSerializer(spec->responseType);
         if (Contains(value, ".stream.json") != std::string_view::npos) {
            spec->stream = true;
         }
         acceptSeen = true;
      } else if (HeaderNameIs(name, "connection")) {
         // Request header values are views into the connection's own,
         // writable head buffer; later readers see the lower-cased value.
         const std::string_view lowered =
             ToLowerAscii(const_cast<char *>(value.data()), value.size());
         if (Contains(lowered, "close") != std::string_view::npos) {
            spec->keepAlive = false;
         }
         connectionSeen = true;
      }
      if (contentTypeSeen && acceptSeen && connectionSeen) {
         break;
      }
   }
   if (!spec->serializer) {
      spec->serializer = MakeResponseSerializer(spec->responseType);
   }
   return spec;
}

} // namespace Http
} // namespace Transport
} // namespace Cadu
