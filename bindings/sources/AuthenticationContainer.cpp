/*
 * Reads the authentication member of a metadata JSON document into component records and answers
 * lookups across every loaded source. ReadDocument takes the product and component members. For
 * each one, ReadComponent reads the named schemes first, then the operation, service and package
 * lists that refer to them by name. It groups operations under services and services under
 * packages by splitting ids at their last dot. Finished components go to a callback, which
 * SourceData::Read uses to store them by name, and the lookups walk sources, components, packages
 * and services under sources.Read, returning the first match or collecting every id.
 */
#include "sources/AuthenticationContainer.h"

#include <locale>
#include <utility>

#include <boost/algorithm/string/case_conv.hpp>

namespace Cadu
{
namespace Provider
{
namespace Metadata
{
namespace Authentication
{

namespace
{

using Types::AuthenticationInfo;
using Types::ComponentInfo;
using Types::OperationInfo;
using Types::PackageInfo;
using Types::ServiceInfo;
using SchemeType = Types::AuthenticationInfoEnumerations::SchemeType;
using Json = rapidjson::Value;
using InfoPtr = std::shared_ptr<const AuthenticationInfo>;
using SchemeMap = std::map<std::string, InfoPtr>;
using SchemeList = Data::RecordList<AuthenticationInfo>;
// Full service id -> (operation name, its info), in the order read.
using Operations =
    std::multimap<std::string, std::pair<std::string, std::shared_ptr<const OperationInfo>>>;
// Package id -> (full service id, its info), in the order read.
using Services =
    std::multimap<std::string, std::pair<std::string, std::shared_ptr<const ServiceInfo>>>;

// Message ids for MakeMessage; each is reported with the field, scheme name or id that caused it
// as its argument.
const char MissingField[] = "cadu.metadata.json.missing.field";
const char InvalidField[] = "cadu.metadata.json.invalid.field";
const char InvalidEnumValue[] = "cadu.metadata.json.invalid.enum.value";
const char InvalidNodeType[] = "cadu.metadata.json.invalid.node.type";
const char UnknownSchemeName[] = "cadu.metadata.authentication.json.unknown.schema.name";
const char InvalidOperationId[] = "cadu.metadata.authentication.json.invalid.operation.id";
const char InvalidServiceId[] = "cadu.metadata.authentication.json.invalid.service.id";

// The first member of that name; null when there is none.
const Json *Member(const Json &object, const char *name)
{
   auto member = object.FindMember(name);
   return member == object.MemberEnd() ? nullptr : &member->value;
}

// An optional object member: a missing one is reported and read as empty.
bool ObjectMember(const Json &object, const char *name, const Json *&found,
                  Data::MessageList &messages)
{
   // On true, found is either null, for a missing member, or an object; on false it points at a
   // non-object member. Callers hand found to a reader that treats null as no entries.
   found = Member(object, name);
   if (!found) {
      messages.push_back(MakeMessage(MissingField, name));
      return true;
   }
   if (!found->IsObject()) {
      messages.push_back(MakeMessage(InvalidField, name));
      return false;
   }
   return true;
}

// On failure text is left unchanged and one message names the field: MissingField when absent,
// InvalidField when not a string.
bool RequiredString(const Json &object, const char *name, std::string &text,
                    Data::MessageList &messages)
{
   const Json *found = Member(object, name);
   if (!found) {
      messages.push_back(MakeMessage(MissingField, name));
      return false;
   }
   if (!found->IsString()) {
      messages.push_back(MakeMessage(InvalidField, name));
      return false;
   }
   text.assign(found->GetString(), found->GetStringLength());
   return true;
}

std::string NameOf(const Json &name)
{
   // Copies by length, so a string with an embedded NUL is kept whole.
   return std::string(name.GetString(), name.GetStringLength());
}

// The type's text in any letter case; "SESSIONAWARE" is taken for "SESSION_AWARE".
bool ParseSchemeType(std::string text, SchemeType &type)
{
   // text is a copy, so upper-casing leaves the caller's string alone; the classic locale keeps
   // the mapping independent of the process locale. For example "sessionAware" becomes
   // "SESSIONAWARE" and is read as SESSION_AWARE.
   boost::algorithm::to_upper(text, std::locale::classic());
   if (text == "SESSIONLESS") {
      type = SchemeType(SchemeType::SESSIONLESS);
   } else if (text == "SESSION_AWARE" || text == "SESSIONAWARE") {
      type = SchemeType(SchemeType::SESSION_AWARE);
   } else {
      return false;
   }
   return true;
}

// Builds the record in a local and moves it into scheme only on success, so a failed read leaves
// scheme as it was; authenticationScheme and type are checked in that order and the first problem
// ends the read.
bool ReadScheme(const std::string &name, const Json &definition, InfoPtr &scheme,
                Data::MessageList &messages)
{
   // A definition that is not an object is reported under the scheme's own name.
   if (!definition.IsObject()) {
      messages.push_back(MakeMessage(InvalidField, name));
      return false;
   }
   auto info = std::make_shared<AuthenticationInfo>();
   std::string type;
   if (!RequiredString(definition, "authenticationScheme", info->scheme, messages) ||
       !RequiredString(definition, "type", type, messages)) {
      return false;
   }
   if (!ParseSchemeType(type, info->scheme_type)) {
      messages.push_back(MakeMessage(InvalidEnumValue, "type"));
      return false;
   }
   // Only a session-aware scheme requires sessionManager; for SESSIONLESS the member is not read
   // even when present, and session_manager keeps its default.
   if (info->scheme_type == SchemeType(SchemeType::SESSION_AWARE)) {
      std::string manager;
      if (!RequiredString(definition, "sessionManager", manager, messages)) {
         return false;
      }
      info->session_manager = std::move(manager);
   }
   scheme = std::move(info);
   return true;
}

bool ReadSchemes(const Json *definitions, SchemeMap &schemes, Data::MessageList &messages)
{
   // A missing schemes member reads as no schemes, so any list that later names a scheme fails
   // with UnknownSchemeName.
   if (!definitions) {
      return true;
   }
   // ObjectMember has already checked that definitions is an object. The first bad definition
   // stops the read; entries already stored stay in schemes, but the caller gives up on the
   // component.
   for (const auto &member : definitions->GetObject()) {
      InfoPtr scheme;
      const std::string name = NameOf(member.name);
      if (!ReadScheme(name, member.value, scheme, messages)) {
         return false;
      }
      // Assignment, so a second definition under the same name replaces the first.
      schemes[name] = std::move(scheme);
   }
   return true;
}

// Every list carries the same argument, whichever member it belongs to.
bool ReadSchemeList(const Json &list, const SchemeMap &schemes, SchemeList &found,
                    Data::MessageList &messages)
{
   // All elements are checked before any name is looked up, so a list with a non-string element
   // fails with InvalidField and never with UnknownSchemeName.
   bool strings = list.IsArray();
   if (strings) {
      for (const auto &element : list.GetArray()) {
         strings = strings && element.IsString();
      }
   }
   if (!strings) {
      messages.push_back(MakeMessage(InvalidField, "packages"));
      return false;
   }
   // Names resolve against the component's own schemes; found may already hold some schemes when
   // an unknown name stops the loop.
   for (const auto &element : list.GetArray()) {
      const std::string name = NameOf(element);
      auto scheme = schemes.find(name);
      if (scheme == schemes.end()) {
         messages.push_back(MakeMessage(UnknownSchemeName, name));
         return false;
      }
      found.push_back(scheme->second);
   }
   return true;
}

// At the last "."; both parts must be non-empty.
bool SplitId(const std::string &id, std::string &head, std::string &tail)
{
   // For "pkg.svc.op" head is "pkg.svc" and tail is "op"; "op", ".op" and "svc." are refused
   // because the dot is missing, first or last.
   const auto dot = id.rfind('.');
   if (dot == std::string::npos || dot == 0 || dot + 1 == id.size()) {
      return false;
   }
   head = id.substr(0, dot);
   tail = id.substr(dot + 1);
   return true;
}

bool ReadOperations(const Json *list, const SchemeMap &schemes, Operations &operations,
                    Data::MessageList &messages)
{
   if (!list) {
      return true;
   }
   for (const auto &member : list->GetObject()) {
      auto info = std::make_shared<OperationInfo>();
      // The scheme list is checked before the id, so an entry that is bad in both reports only its
      // list.
      if (!ReadSchemeList(member.value, schemes, info->schemes, messages)) {
         return false;
      }
      const std::string id = NameOf(member.name);
      std::string service;
      std::string operation;
      if (!SplitId(id, service, operation)) {
         messages.push_back(MakeMessage(InvalidOperationId, id));
         return false;
      }
      // Keyed by service id, so each operation waits here until the service reading takes it out;
      // "pkg.svc.op" is stored under "pkg.svc" as "op".
      operations.emplace(service, std::make_pair(operation, std::move(info)));
   }
   return true;
}

// Takes every entry of the key out of the multimap; of two equal names the first stays.
template <class Multimap, class Map> Map TakeOut(Multimap &entries, const std::string &key)
{
   Map taken;
   auto range = entries.equal_range(key);
   for (auto entry = range.first; entry != range.second; ++entry) {
      taken.emplace(entry->second.first, entry->second.second);
   }
   // Erasing the whole range lets the callers' loops over the remaining entries move on; entries
   // under other keys are kept.
   entries.erase(range.first, range.second);
   return taken;
}

bool AddService(const std::string &id, SchemeList schemes, Operations &operations,
                Services &services, Data::MessageList &messages)
{
   std::string package;
   std::string name;
   // The service id itself must split, so an operation id "a.b" gives service "a", which fails
   // here with InvalidServiceId. The full id, not the split name, becomes the service's key.
   if (!SplitId(id, package, name)) {
      messages.push_back(MakeMessage(InvalidServiceId, id));
      return false;
   }
   auto info = std::make_shared<ServiceInfo>();
   info->schemes = std::move(schemes);
   // Takes out every pending operation for this full id, so a later AddService for the same id
   // finds none left.
   info->operations = TakeOut<Operations, Data::RecordMap<OperationInfo>>(operations, id);
   services.emplace(package, std::make_pair(id, std::move(info)));
   return true;
}

bool ReadServices(const Json *list, const SchemeMap &schemes, Operations &operations,
                  Services &services, Data::MessageList &messages)
{
   if (list) {
      for (const auto &member : list->GetObject()) {
         SchemeList found;
         if (!ReadSchemeList(member.value, schemes, found, messages) ||
             !AddService(NameOf(member.name), std::move(found), operations, services, messages)) {
            return false;
         }
      }
   }
   // The services only their operations name, without schemes of their own.
   while (!operations.empty()) {
      const std::string id = operations.begin()->first; // the entry goes with the take
      // AddService either takes out every operation of this id or returns false, so each pass
      // shrinks operations or ends the read.
      if (!AddService(id, {}, operations, services, messages)) {
         return false;
      }
   }
   return true;
}

// Unlike AddService it never refuses an id: package ids are not split, and any key left in
// services becomes a package of its own.
void AddPackage(const std::string &id, SchemeList schemes, Services &services,
                Data::RecordMap<PackageInfo> &packages)
{
   auto info = std::make_shared<PackageInfo>();
   info->schemes = std::move(schemes);
   info->services = TakeOut<Services, Data::RecordMap<ServiceInfo>>(services, id);
   // Assignment, so a package listed twice keeps only the later record, which finds no services
   // left to take.
   packages[id] = std::move(info);
}

bool ReadPackages(const Json *list, const SchemeMap &schemes, Services &services,
                  Data::RecordMap<PackageInfo> &packages, Data::MessageList &messages)
{
   if (list) {
      for (const auto &member : list->GetObject()) {
         SchemeList found;
         if (!ReadSchemeList(member.value, schemes, found, messages)) {
            return false;
         }
         AddPackage(NameOf(member.name), std::move(found), services, packages);
      }
   }
   // The packages only their services name, without schemes of their own.
   while (!services.empty()) {
      const std::string id = services.begin()->first; // the entry goes with the take
      // AddPackage always takes out every service of this id, so each pass shrinks services and
      // the loop ends.
      AddPackage(id, {}, services, packages);
   }
   // Reaching here means every scheme list was read; AddPackage has no failure to report.
   return true;
}

bool ReadComponent(const Json &component, const ComponentCallback &callback,
                   Data::MessageList &messages)
{
   std::string name;
   if (!RequiredString(component, "name", name, messages)) {
      return false;
   }
   const Json *schemeDefinitions = nullptr;
   const Json *operationLists = nullptr;
   const Json *serviceLists = nullptr;
   const Json *packageLists = nullptr;
   SchemeMap schemes;
   Operations operations;
   Services services;
   auto info = std::make_shared<ComponentInfo>();
   // The order matters: schemes must exist before any list names them, operations must be pending
   // before ReadServices takes them out, and services before ReadPackages does. A missing member
   // adds a MissingField message yet reads as empty and lets the chain go on.
   if (!ObjectMember(component, "schemes", schemeDefinitions, messages) ||
       !ReadSchemes(schemeDefinitions, schemes, messages) ||
       !ObjectMember(component, "operations", operationLists, messages) ||
       !ReadOperations(operationLists, schemes, operations, messages) ||
       !ObjectMember(component, "services", serviceLists, messages) ||
       !ReadServices(serviceLists, schemes, operations, services, messages) ||
       !ObjectMember(component, "packages", packageLists, messages) ||
       !ReadPackages(packageLists, schemes, services, info->packages, messages)) {
      return false;
   }
   // The callback sees the component only when every part was read; on failure nothing is handed
   // over and the partial record is dropped.
   callback(name, std::move(info));
   return true;
}

// ReadDocument counts only Failed against the document; Missing is not a failure there.
enum class MemberRead { Missing, Failed, Read };

MemberRead ReadComponentMember(const Json &authentication, const char *member,
                               const ComponentCallback &callback, Data::MessageList &messages)
{
   const Json *component = Member(authentication, member);
   if (!component) {
      // Still adds a message, so a document with just one of the two members can succeed while
      // carrying a MissingField message for the other.
      messages.push_back(MakeMessage(MissingField, member));
      return MemberRead::Missing;
   }
   if (!component->IsObject()) {
      messages.push_back(MakeMessage(InvalidField, member));
      return MemberRead::Failed;
   }
   return ReadComponent(*component, callback, messages) ? MemberRead::Read : MemberRead::Failed;
}

// In walk order: sources by id, then components, packages and services by name.
template <class Visit>
bool ForEachPackage(const SourceTable<SourceData>::Sources &sources, Visit &&visit)
{
   for (const auto &source : sources) {
      for (const auto &component : source.second->components) {
         for (const auto &package : component.second->packages) {
            // visit returns true to stop, and that stop becomes this function's result.
            if (visit(package.first, package.second)) {
               return true;
            }
         }
      }
   }
   return false;
}

// Stops at the first service for which visit returns true.
template <class Visit>
bool ForEachService(const SourceTable<SourceData>::Sources &sources, Visit &&visit)
{
   // Walks packages with a visitor that walks each package's services and stops the whole walk as
   // soon as visit does.
   return ForEachPackage(
       sources, [&visit](const std::string &, const std::shared_ptr<const PackageInfo> &package) {
          for (const auto &service : package->services) {
             if (visit(service.first, service.second)) {
                return true;
             }
          }
          return false;
       });
}

} // namespace

bool SourceData::Read(const rapidjson::Document &document, Data::MessageList &messages)
{
   // ReadDocument is static; this lambda is how the components it reads reach this source.
   return JsonMetadataContainer::ReadDocument(
       document,
       [this](const std::string &name, std::shared_ptr<const Types::ComponentInfo> info) {
          AddComponent(name, std::move(info));
       },
       messages);
}

void SourceData::AddComponent(const std::string &name,
                              std::shared_ptr<const Types::ComponentInfo> info)
{
   components[name] = std::move(info);
}

bool JsonMetadataContainer::ReadDocument(const rapidjson::Document &document,
                                         const ComponentCallback &component,
                                         Data::MessageList &messages)
{
   // Every failure before the two members are read returns false with exactly one message.
   if (!document.IsObject()) {
      messages.push_back(MakeMessage(InvalidNodeType, "authentication"));
      return false;
   }
   const Json *authentication = Member(document, "authentication");
   if (!authentication) {
      messages.push_back(MakeMessage(MissingField, "authentication"));
      return false;
   }
   if (!authentication->IsObject()) {
      messages.push_back(MakeMessage(InvalidField, "authentication"));
      return false;
   }
   // The read fails only when both members are there and neither can be taken.
   const MemberRead product = ReadComponentMember(*authentication, "product", component, messages);
   // Both members are always read, product first, so each one read in full reaches the callback
   // even when the other fails. With product Read and component Failed the result is true; with
   // both missing it is true with two MissingField messages.
   const MemberRead other = ReadComponentMember(*authentication, "component", component, messages);
   return other != MemberRead::Failed || product != MemberRead::Failed;
}

std::vector<std::string> JsonMetadataContainer::ListComponents()
{
   // Names come from every source in walk order; a name held by two sources appears twice.
   return sources.Read([](const SourceTable<SourceData>::Sources &all) {
      std::vector<std::string> names;
      for (const auto &source : all) {
         for (const auto &component : source.second->components) {
            names.push_back(component.first);
         }
      }
      return names;
   });
}

std::shared_ptr<const Types::ComponentData>
JsonMetadataContainer::GetComponent(const std::string &name)
{
   return sources.Read([&name](const SourceTable<SourceData>::Sources &all)
                           -> std::shared_ptr<const Types::ComponentData> {
      // The first source holding the name wins; the record pairs its info with that source's
      // fingerprint, not its checksum.
      for (const auto &source : all) {
         auto component = source.second->components.find(name);
         if (component != source.second->components.end()) {
            auto data = std::make_shared<Types::ComponentData>();
            data->info = component->second;
            data->fingerprint = source.second->fingerprint;
            return data;
         }
      }
      return nullptr;
   });
}

std::string JsonMetadataContainer::GetComponentFingerprint(const std::string &name)
{
   return sources.Read([&name](const SourceTable<SourceData>::Sources &all) {
      for (const auto &source : all) {
         if (source.second->components.count(name) != 0) {
            return source.second->fingerprint;
         }
      }
      // Empty when no source holds the name; a source whose fingerprint is empty gives the same
      // result.
      return std::string();
   });
}

std::vector<std::string> JsonMetadataContainer::ListPackages()
{
   return sources.Read([](const SourceTable<SourceData>::Sources &all) {
      std::vector<std::string> ids;
      // Returning false keeps the walk going, so every package id is collected, with repeats when
      // two components share a package.
      ForEachPackage(all, [&ids](const std::string &id, const auto &) {
         ids.push_back(id);
         return false;
      });
      return ids;
   });
}

std::shared_ptr<const Types::PackageInfo> JsonMetadataContainer::GetPackage(const std::string &id)
{
   return sources.Read([&id](const SourceTable<SourceData>::Sources &all) {
      std::shared_ptr<const Types::PackageInfo> found;
      ForEachPackage(all, [&](const std::string &packageId, const auto &package) {
         if (packageId == id) {
            found = package;
         }
         // Returning true once found stops the walk, so the first package with that id in walk
         // order is returned.
         return bool(found);
      });
      return found;
   });
}

std::vector<std::string> JsonMetadataContainer::ListServices()
{
   return sources.Read([](const SourceTable<SourceData>::Sources &all) {
      std::vector<std::string> ids;
      // Service ids are the full ids such as "pkg.svc", collected from every package with repeats
      // kept.
      ForEachService(all, [&ids](const std::string &id, const auto &) {
         ids.push_back(id);
         return false;
      });
      return ids;
   });
}

std::shared_ptr<const Types::ServiceInfo> JsonMetadataContainer::GetService(const std::string &id)
{
   return sources.Read([&id](const SourceTable<SourceData>::Sources &all) {
      std::shared_ptr<const Types::ServiceInfo> found;
      ForEachService(all, [&](const std::string &serviceId, const auto &service) {
         if (serviceId == id) {
            found = service;
         }
         // As in GetPackage, the first service with that id in walk order ends the walk.
         return bool(found);
      });
      return found;
   });
}

boost::optional<std::vector<std::string>>
JsonMetadataContainer::ListOperations(const std::string &serviceId)
{
   // GetService does its own sources.Read; the returned shared_ptr keeps the record alive for the
   // loop below.
   std::shared_ptr<const Types::ServiceInfo> service = GetService(serviceId);
   if (!service) {
      // A known service with no operations gives an engaged empty vector, not none.
      return boost::none;
   }
   // The service's records never change once loaded: no lock is needed for them.
   std::vector<std::string> names;
   for (const auto &operation : service->operations) {
      names.push_back(operation.first);
   }
   return names;
}

std::shared_ptr<const Types::OperationInfo>
JsonMetadataContainer::GetOperation(const std::string &serviceId, const std::string &operation)
{
   return sources.Read([&](const SourceTable<SourceData>::Sources &all) {
      std::shared_ptr<const Types::OperationInfo> found;
      ForEachService(all, [&](const std::string &id, const auto &service) {
         if (id == serviceId) {
            auto named = service->operations.find(operation);
            if (named != service->operations.end()) {
               found = named->second;
            }
         }
         // A service whose id matches but lacks the operation leaves found empty, so the walk goes
         // on to any later service with the same id.
         return bool(found);
      });
      return found;
   });
}

} // namespace Authentication
} // namespace Metadata
} // namespace Provider
} // namespace Cadu
