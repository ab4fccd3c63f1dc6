// The records that create and describe a metadata source, one pair per kind
// of metadata container. They are native only: no API operation carries
// them, so they have no definition.
#pragma once

#include <string>

#include <boost/optional.hpp>

#include "data/NativeRecord.h"
#include "metadata/Enumeration.h"

namespace Com
{
namespace Korvel
{
namespace Cadu
{
namespace Metadata
{

struct SourceTypeTable {
   enum Value { FILE, REMOTE, _UNKNOWN };
   static constexpr const char *names[] = {"FILE", "REMOTE", "_UNKNOWN", nullptr};
};

// The fields every creation record and source information share.
struct SourceSpecFields : ::Cadu::Data::BaseNative {
   using Type = ::Cadu::Enumeration<SourceTypeTable>;

   std::string description;
   Type type;
   boost::optional<std::string> filepath; // for FILE
   boost::optional<std::string> address;  // for REMOTE
};

// The four fields, without the undeclared fields a read may have kept.
void CopySourceSpecFields(const SourceSpecFields &from, SourceSpecFields &to);

#define PEVO_METADATA_SOURCE_SVC(Kind)                                                             \
   namespace Kind                                                                                  \
   {                                                                                               \
   namespace SourceSvc                                                                             \
   {                                                                                               \
   struct CreateSpec : SourceSpecFields {                                                          \
   };                                                                                              \
   struct Info : SourceSpecFields {                                                                \
      Info() = default;                                                                            \
      explicit Info(const CreateSpec &spec) { CopySourceSpecFields(spec, *this); }                 \
   };                                                                                              \
   }                                                                                               \
   }

PEVO_METADATA_SOURCE_SVC(Authentication)
PEVO_METADATA_SOURCE_SVC(Cli)
PEVO_METADATA_SOURCE_SVC(Metamodel)

#undef PEVO_METADATA_SOURCE_SVC

} // namespace Metadata
} // namespace Cadu
} // namespace Korvel
} // namespace Com
