// The metamodel metadata container: the sources that hold the metamodel part
// of metadata files, read by sources/MetamodelReader.h, and the lookups of
// components, packages, services, operations, structures, enumerations and
// resources over them. Lookups never fail: absence is an empty result.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "metadata/Metamodel.h"
#include "sources/MetadataSources.h"
#include "sources/MetamodelReader.h"

namespace Cadu
{
namespace Provider
{
namespace Metadata
{
namespace Metamodel
{

using CreateSpec = Model::SourceSvc::CreateSpec;
using SourceInfo = Model::SourceSvc::Info;

class MetadataContainer : public SourceOperations<CreateSpec, SourceInfo>
{
public:
   virtual std::vector<std::string> ListComponents() = 0;
   virtual std::shared_ptr<const Model::ComponentData>
   GetComponent(const std::string &componentId) = 0;
   virtual std::string GetComponentFingerprint(const std::string &componentId) = 0;
   virtual std::vector<std::string> ListPackages() = 0;
   virtual std::shared_ptr<const Model::PackageInfo> GetPackage(const std::string &packageId) = 0;
   virtual std::vector<std::string> ListServices() = 0;
   virtual std::shared_ptr<const Model::ServiceInfo> GetService(const std::string &serviceId) = 0;
   // No value when no service has the id; the first such service's names otherwise.
   virtual boost::optional<std::vector<std::string>>
   ListOperations(const std::string &serviceId) = 0;
   virtual std::shared_ptr<const Model::OperationInfo>
   GetOperation(const std::string &serviceId, const std::string &operationId) = 0;
   virtual std::vector<std::string> ListHiddenServices() = 0;
   virtual std::vector<std::string> ListEnumerations() = 0;
   virtual std::shared_ptr<const Model::EnumerationInfo>
   GetEnumeration(const std::string &enumerationId) = 0;
   virtual std::vector<std::string> ListStructures() = 0;
   virtual std::shared_ptr<const Model::StructureInfo>
   GetStructure(const std::string &structureId) = 0;
   virtual std::set<std::string> ListResources() = 0;
   // No value when no source knows the type.
   virtual boost::optional<std::set<std::string>>
   ListResourceModels(const std::string &resourceType) = 0;
};

// What one source contributes; filled only by its read, read-only afterwards.
struct SourceData : SourceDataBase<CreateSpec, SourceInfo> {
   explicit SourceData(std::shared_ptr<const CreateSpec> spec);

   void AddComponent(const std::shared_ptr<const Model::ComponentInfo> &component);
   void AddResource(const std::string &resourceType);
   void AddResourceModel(const std::string &resourceType, const std::string &structureId);

   static const SourceMessageIds &MessageIds();
   bool Read(const rapidjson::Document &document, Data::MessageList &messages);
   void SetFingerprint(const std::string &fingerprint);
   const std::string &GetSourceFingerprint() const { return sourceFingerprint; }

   std::map<std::string, std::shared_ptr<const Model::ComponentInfo>> components;
   std::map<std::string, std::set<std::string>> resources; // type to model structure ids
   std::string sourceFingerprint;
   std::string componentFingerprint;
};

class JsonMetadataContainer : public JsonSourceContainer<MetadataContainer, SourceData>
{
public:
   std::vector<std::string> ListComponents() override;
   std::shared_ptr<const Model::ComponentData>
   GetComponent(const std::string &componentId) override;
   std::string GetComponentFingerprint(const std::string &componentId) override;
   std::vector<std::string> ListPackages() override;
   std::shared_ptr<const Model::PackageInfo> GetPackage(const std::string &packageId) override;
   std::vector<std::string> ListServices() override;
   std::shared_ptr<const Model::ServiceInfo> GetService(const std::string &serviceId) override;
   boost::optional<std::vector<std::string>> ListOperations(const std::string &serviceId) override;
   std::shared_ptr<const Model::OperationInfo>
   GetOperation(const std::string &serviceId, const std::string &operationId) override;
   std::vector<std::string> ListHiddenServices() override;
   std::vector<std::string> ListEnumerations() override;
   std::shared_ptr<const Model::EnumerationInfo>
   GetEnumeration(const std::string &enumerationId) override;
   std::vector<std::string> ListStructures() override;
   std::shared_ptr<const Model::StructureInfo>
   GetStructure(const std::string &structureId) override;
   std::set<std::string> ListResources() override;
   boost::optional<std::set<std::string>>
   ListResourceModels(const std::string &resourceType) override;
};

} // namespace Metamodel
} // namespace Metadata
} // namespace Provider
} // namespace Cadu
