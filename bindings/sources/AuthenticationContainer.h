// The authentication metadata: which schemes each component, package, service
// and operation of the API accepts, read from the "authentication" member of a
// metadata file and grouped by package, service and operation.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/optional.hpp>
#include <rapidjson/document.h>

#include "metadata/Authentication.h"
#include "sources/MetadataSources.h"

namespace Cadu
{
namespace Provider
{
namespace Metadata
{
namespace Authentication
{

namespace Types = Com::Korvel::Cadu::Metadata::Authentication;

// The source operations, then the lookups. Absence is an empty pointer, an
// empty string or a disengaged optional.
class MetadataContainer
    : public SourceOperations<Types::SourceSvc::CreateSpec, Types::SourceSvc::Info>
{
public:
   virtual std::vector<std::string> ListComponents() = 0;
   virtual std::shared_ptr<const Types::ComponentData> GetComponent(const std::string &name) = 0;
   virtual std::string GetComponentFingerprint(const std::string &name) = 0;
   virtual std::vector<std::string> ListPackages() = 0;
   virtual std::shared_ptr<const Types::PackageInfo> GetPackage(const std::string &id) = 0;
   virtual std::vector<std::string> ListServices() = 0;
   virtual std::shared_ptr<const Types::ServiceInfo> GetService(const std::string &id) = 0;
   virtual boost::optional<std::vector<std::string>>
   ListOperations(const std::string &serviceId) = 0;
   virtual std::shared_ptr<const Types::OperationInfo>
   GetOperation(const std::string &serviceId, const std::string &operation) = 0;
};

// Takes each component the reader finishes, with its name.
using ComponentCallback =
    std::function<void(const std::string &name, std::shared_ptr<const Types::ComponentInfo> info)>;

struct SourceData : SourceDataBase<Types::SourceSvc::CreateSpec, Types::SourceSvc::Info> {
   using SourceDataBase::SourceDataBase;

   static const SourceMessageIds &MessageIds() { return AuthenticationSourceMessages; }
   bool Read(const rapidjson::Document &document, Data::MessageList &messages);
   void SetFingerprint(const std::string &text) { checksum = fingerprint = text; }
   const std::string &GetSourceFingerprint() const { return checksum; }

   // A later component of the same name replaces the earlier one.
   void AddComponent(const std::string &name, std::shared_ptr<const Types::ComponentInfo> info);

   std::map<std::string, std::shared_ptr<const Types::ComponentInfo>> components;
   std::string checksum;    // what the container's source fingerprint is taken over
   std::string fingerprint; // what is reported with the source's components
};

class JsonMetadataContainer : public JsonSourceContainer<MetadataContainer, SourceData>
{
public:
   JsonMetadataContainer() = default;

   // The reader of one document: hands every component it reads in full to
   // the callback; false, with a message per problem, when the document is
   // refused.
   static bool ReadDocument(const rapidjson::Document &document, const ComponentCallback &component,
                            Data::MessageList &messages);

   std::vector<std::string> ListComponents() override;
   std::shared_ptr<const Types::ComponentData> GetComponent(const std::string &name) override;
   std::string GetComponentFingerprint(const std::string &name) override;
   std::vector<std::string> ListPackages() override;
   std::shared_ptr<const Types::PackageInfo> GetPackage(const std::string &id) override;
   std::vector<std::string> ListServices() override;
   std::shared_ptr<const Types::ServiceInfo> GetService(const std::string &id) override;
   boost::optional<std::vector<std::string>> ListOperations(const std::string &serviceId) override;
   std::shared_ptr<const Types::OperationInfo> GetOperation(const std::string &serviceId,
                                                            const std::string &operation) override;
};

} // namespace Authentication
} // namespace Metadata
} // namespace Provider
} // namespace Cadu
