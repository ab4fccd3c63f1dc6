// Media type strings and the serializer choice.
#include "transport/http/MediaType.h"

#include "protocol/json/JsonApiResponseSerializer.h"

namespace Cadu
{
namespace Transport
{
namespace Http
{

namespace
{

struct MediaTypeRow {
   MediaType flag;
   std::string_view name;
};

// One row per enum value; both lookups below scan all six rows in order.
constexpr MediaTypeRow mediaTypes[] = {
    {Json, "application/json"},
    {CleanJson, "application/vnd.korvel.cadu.cleanjson"},
    {Framed, "application/vnd.korvel.cadu.framed"},
    {CFramedCleanJson, "application/vnd.korvel.cadu.cframed.cleanjson"},
    {StreamJson, "application/vnd.korvel.cadu.stream.json"},
    {CleanStreamJson, "application/vnd.korvel.cadu.clean.stream.json"},
};

} // namespace

std::string_view MediaTypeName(std::uint32_t flag)
{
   for (const MediaTypeRow &row : mediaTypes) {
      // Whole-value equality, so 3 matches neither row 1 nor row 2 and falls through to the empty
      // view.
      if (row.flag == flag) {
         return row.name;
      }
   }
   return {};
}

std::uint32_t MediaTypeFlags(std::string_view value)
{
   std::uint32_t flags = 0;
   for (const MediaTypeRow &row : mediaTypes) {
      // A substring search: for a value naming plain JSON and the clean JSON type, rows 1 and 2
      // both match and the result is 1 | 2 = 3.
      if (value.find(row.name) != std::string_view::npos) {
         flags |= row.flag;
      }
   }
   return flags;
}

std::shared_ptr<Core::ApiResponseSerializer> MakeResponseSerializer(std::uint32_t flag)
{
   using namespace Protocol::Json;
   // Only single bits have a case: a mixed value such as 3 from MediaTypeFlags reaches default, so
   // callers pick one type first.
   switch (flag) {
   case Json:
   case Framed:
   case StreamJson:
      return std::make_shared<JsonApiResponseSerializer<Secure>>();
   case CleanJson:
   case CFramedCleanJson:
   case CleanStreamJson:
      return std::make_shared<JsonApiDirectResponseSerializer<Secure>>();
   default:
      return nullptr;
   }
}

} // namespace Http
} // namespace Transport
} // namespace Cadu
