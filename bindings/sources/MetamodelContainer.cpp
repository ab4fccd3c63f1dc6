/*
 * Implements the metamodel container on top of the source table: each source's SourceData is
 * filled once by Read, through reader callbacks, into its component and resource maps, and every
 * query runs over those maps under the table's lock by way of sources.Read. The walks go through
 * sources in id order, then through components, packages, services and member maps in key order.
 * Because the finders stop at their first match, a name defined in several sources resolves to the
 * source with the smallest id for the Get queries, while ListResourceModels takes the last such
 * source. Name lists other than ListResources keep duplicates found in different places.
 */
#include "sources/MetamodelContainer.h"

namespace Cadu
{
namespace Provider
{
namespace Metadata
{
namespace Metamodel
{

SourceData::SourceData(std::shared_ptr<const CreateSpec> spec) : SourceDataBase(std::move(spec)) {}

void SourceData::AddComponent(const std::shared_ptr<const Model::ComponentInfo> &component)
{
   // Assignment overwrites, so a component name read twice from one source keeps the later one.
   components[component->name] = component;
}

void SourceData::AddResource(const std::string &resourceType)
{
   // operator[] creates an empty model set, so the type is listed even if no model is ever added;
   // an existing set is left untouched.
   resources[resourceType];
}

void SourceData::AddResourceModel(const std::string &resourceType, const std::string &structureId)
{
   // operator[] also creates the entry when no AddResource call came first; the set drops a
   // repeated structure id.
   resources[resourceType].insert(structureId);
}

const SourceMessageIds &SourceData::MessageIds()
{
   return MetamodelSourceMessages;
}

bool SourceData::Read(const rapidjson::Document &document, Data::MessageList &messages)
{
   // The callbacks only run during this call, before the data is shared.
   JsonReaderCallbacks callbacks{
       [this](const std::shared_ptr<const Model::ComponentInfo> &component) {
          AddComponent(component);
       },
       [this](const std::string &resourceType) { AddResource(resourceType); },
       [this](const std::string &resourceType, const std::string &structureId) {
          AddResourceModel(resourceType, structureId);
       }};
   // When this returns false the table reports the load as refused and stores none of what was
   // added here.
   return ReadMetamodel(document, callbacks, messages);
}

void SourceData::SetFingerprint(const std::string &fingerprint)
{
   // Both take the whole file's fingerprint, so every component of a source reports the same
   // value, and it changes when any part of the file changes.
   sourceFingerprint = fingerprint;
   componentFingerprint = fingerprint;
}

namespace
{

using Sources = SourceTable<SourceData>::Sources;

// The walks below visit the model in source order, then in key order at every
// level. A visitor returns true to stop the walk, and so does the walk then.

template <class Visit> bool EachComponent(const Sources &sources, Visit visit)
{
   // Sources is a std::map, so this visits sources in ascending id order.
   for (const auto &source : sources) {
      for (const auto &component : source.second->components) {
         if (visit(*source.second, *component.second)) {
            return true;
         }
      }
   }
   return false;
}

template <class Visit> bool EachPackage(const Sources &sources, Visit visit)
{
   return EachComponent(sources,
                        [&visit](const SourceData &, const Model::ComponentInfo &component) {
                           for (const auto &package : component.packages) {
                              if (visit(package.second)) {
                                 return true;
                              }
                           }
                           return false;
                        });
}

template <class Visit> bool EachService(const Sources &sources, Visit visit)
{
   return EachPackage(sources, [&visit](const std::shared_ptr<const Model::PackageInfo> &package) {
      for (const auto &service : package->services) {
         if (visit(service.second)) {
            return true;
         }
      }
      return false;
   });
}

// The entries of one member map of every package, then of every service.
template <class Member, class Visit>
bool EachOfPackagesThenServices(const Sources &sources, Member Model::PackageInfo::*inPackage,
                                Member Model::ServiceInfo::*inService, Visit visit)
{
   auto visitAll = [&visit](const Member &entries) {
      for (const auto &entry : entries) {
         if (visit(entry.second)) {
            return true;
         }
      }
      return false;
   };
   // Every package's entries are visited before any service's; the || skips the service walk
   // entirely once a package entry has stopped the walk.
   return EachPackage(sources,
                      [&](const std::shared_ptr<const Model::PackageInfo> &package) {
                         return visitAll((*package).*inPackage);
                      }) ||
          EachService(sources, [&](const std::shared_ptr<const Model::ServiceInfo> &service) {
             return visitAll((*service).*inService);
          });
}

using StructureMap = Data::RecordMap<Model::StructureInfo>;
using EnumerationMap = Data::RecordMap<Model::EnumerationInfo>;

template <class Visit> bool EachStructure(const Sources &sources, Visit visit)
{
   return EachOfPackagesThenServices<StructureMap>(sources, &Model::PackageInfo::structures,
                                                   &Model::ServiceInfo::structures, visit);
}

// Package and service enumerations first, those inside structures after.
template <class Visit> bool EachEnumeration(const Sources &sources, Visit visit)
{
   // For two sources with enumerations in packages, services and structures, all package and
   // service enumerations of both sources come before any enumeration found inside a structure.
   return EachOfPackagesThenServices<EnumerationMap>(sources, &Model::PackageInfo::enumerations,
                                                     &Model::ServiceInfo::enumerations, visit) ||
          EachStructure(sources,
                        [&visit](const std::shared_ptr<const Model::StructureInfo> &structure) {
                           for (const auto &enumeration : structure->enumerations) {
                              if (visit(enumeration.second)) {
                                 return true;
                              }
                           }
                           return false;
                        });
}

// A visitor that collects every name and never stops.
struct Names {
   std::vector<std::string> &names;

   template <class Info> bool operator()(const std::shared_ptr<const Info> &info) const
   {
      names.push_back(info->name);
      return false;
   }
};

// A visitor that keeps the first record with the id.
template <class Info> struct First {
   const std::string &id;
   std::shared_ptr<const Info> &found;

   bool operator()(const std::shared_ptr<const Info> &info) const
   {
      if (info->name == id) {
         found = info;
      }
      // Returning true once found is set stops the walk, so for packages named "p" in sources "a"
      // and "b" the one from "a" is kept.
      return found != nullptr;
   }
};

} // namespace

std::vector<std::string> JsonMetadataContainer::ListComponents()
{
   return sources.Read([](const Sources &all) {
      std::vector<std::string> names;
      EachComponent(all, [&names](const SourceData &, const Model::ComponentInfo &component) {
         names.push_back(component.name);
         return false;
      });
      return names;
   });
}

std::shared_ptr<const Model::ComponentData>
JsonMetadataContainer::GetComponent(const std::string &componentId)
{
   return sources.Read([&componentId](const Sources &all) {
      std::shared_ptr<const Model::ComponentData> found;
      for (const auto &source : all) {
         // Looks the id up directly in each source's component map, and the break keeps the first
         // source in id order that holds it.
         auto component = source.second->components.find(componentId);
         if (component != source.second->components.end()) {
            auto data = std::make_shared<Model::ComponentData>();
            data->info = component->second;
            // The component carries its source's fingerprint, so reloading that source with
            // changed content changes the fingerprint of each of its components.
            data->fingerprint = source.second->componentFingerprint;
            found = data;
            break;
         }
      }
      return found;
   });
}

std::string JsonMetadataContainer::GetComponentFingerprint(const std::string &componentId)
{
   // Takes the lock through GetComponent; an unknown id yields the empty string rather than an
   // error.
   auto data = GetComponent(componentId);
   return data ? data->fingerprint : std::string();
}

std::vector<std::string> JsonMetadataContainer::ListPackages()
{
   return sources.Read([](const Sources &all) {
      std::vector<std::string> names;
      EachPackage(all, Names{names});
      return names;
   });
}

std::shared_ptr<const Model::PackageInfo>
JsonMetadataContainer::GetPackage(const std::string &packageId)
{
   return sources.Read([&packageId](const Sources &all) {
      std::shared_ptr<const Model::PackageInfo> found;
      EachPackage(all, First<Model::PackageInfo>{packageId, found});
      return found;
   });
}

std::vector<std::string> JsonMetadataContainer::ListServices()
{
   return sources.Read([](const Sources &all) {
      std::vector<std::string> names;
      EachService(all, Names{names});
      return names;
   });
}

std::shared_ptr<const Model::ServiceInfo>
JsonMetadataContainer::GetService(const std::string &serviceId)
{
   return sources.Read([&serviceId](const Sources &all) {
      std::shared_ptr<const Model::ServiceInfo> found;
      EachService(all, First<Model::ServiceInfo>{serviceId, found});
      return found;
   });
}

boost::optional<std::vector<std::string>>
JsonMetadataContainer::ListOperations(const std::string &serviceId)
{
   // The service is found under the lock, and its operations are then read through the returned
   // shared pointer after the lock is released; the names come in the operation map's key order.
   auto service = GetService(serviceId);
   if (!service) {
      return boost::none;
   }
   std::vector<std::string> names;
   for (const auto &operation : service->operations) {
      names.push_back(operation.first);
   }
   return names;
}

std::shared_ptr<const Model::OperationInfo>
JsonMetadataContainer::GetOperation(const std::string &serviceId, const std::string &operationId)
{
   return sources.Read([&](const Sources &all) {
      std::shared_ptr<const Model::OperationInfo> found;
      EachService(all, [&](const std::shared_ptr<const Model::ServiceInfo> &service) {
         // A service with the right name but without the operation does not stop the walk, so a
         // later service of that name in another package or source can still supply it.
         if (service->name != serviceId) {
            return false;
         }
         auto operation = service->operations.find(operationId);
         if (operation != service->operations.end()) {
            found = operation->second;
         }
         return found != nullptr;
      });
      return found;
   });
}

std::vector<std::string> JsonMetadataContainer::ListHiddenServices()
{
   return {};
}

std::vector<std::string> JsonMetadataContainer::ListEnumerations()
{
   return sources.Read([](const Sources &all) {
      std::vector<std::string> names;
      EachEnumeration(all, Names{names});
      return names;
   });
}

std::shared_ptr<const Model::EnumerationInfo>
JsonMetadataContainer::GetEnumeration(const std::string &enumerationId)
{
   return sources.Read([&enumerationId](const Sources &all) {
      std::shared_ptr<const Model::EnumerationInfo> found;
      EachEnumeration(all, First<Model::EnumerationInfo>{enumerationId, found});
      return found;
   });
}

std::vector<std::string> JsonMetadataContainer::ListStructures()
{
   return sources.Read([](const Sources &all) {
      std::vector<std::string> names;
      EachStructure(all, Names{names});
      return names;
   });
}

std::shared_ptr<const Model::StructureInfo>
JsonMetadataContainer::GetStructure(const std::string &structureId)
{
   return sources.Read([&structureId](const Sources &all) {
      std::shared_ptr<const Model::StructureInfo> found;
      EachStructure(all, First<Model::StructureInfo>{structureId, found});
      return found;
   });
}

std::set<std::string> JsonMetadataContainer::ListResources()
{
   return sources.Read([](const Sources &all) {
      // The set removes types repeated across sources and returns them sorted.
      std::set<std::string> types;
      for (const auto &source : all) {
         for (const auto &resource : source.second->resources) {
            types.insert(resource.first);
         }
      }
      return types;
   });
}

// The set of the last source that knows the type: sources are not merged.
boost::optional<std::set<std::string>>
JsonMetadataContainer::ListResourceModels(const std::string &resourceType)
{
   return sources.Read([&resourceType](const Sources &all) {
      boost::optional<std::set<std::string>> models;
      for (const auto &source : all) {
         auto resource = source.second->resources.find(resourceType);
         if (resource != source.second->resources.end()) {
            // Later sources overwrite earlier ones: if source "a" maps T to {x} and source "b"
            // maps T to {y}, the result is {y}.
            models = resource->second;
         }
      }
      return models;
   });
}

} // namespace Metamodel
} // namespace Metadata
} // namespace Provider
} // namespace Cadu
