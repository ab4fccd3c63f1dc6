/*
 * Reads the "cli" array of a metadata JSON document into a SourceData, then answers namespace and
 * command queries by merging every stored SourceData. Each array element is a namespace or a
 * command node. Reading stops at the first malformed node, with a message naming the field, and
 * namespaces above those read are created as needed so every namespace hangs under the root. The
 * queries run inside sources.Read over all sources, deduplicating and sorting namespaces by
 * IdentityLess, and fingerprints combine each source's text through Crc32 in source order.
 */
#include "sources/CliContainer.h"

#include <iterator>
#include <set>

#include <boost/algorithm/string/case_conv.hpp>

#include "util/Crc32.h"

namespace Cadu
{
namespace Provider
{
namespace Metadata
{
namespace Cli
{
namespace
{

using Json = rapidjson::Value;
using Formatter = Bound::CommandSvc::InfoEnumerations::FormatterType;
using Generic = Bound::CommandSvc::OptionInfoEnumerations::GenericType;
using OptionInfo = Bound::CommandSvc::OptionInfo;
using OutputInfo = Bound::CommandSvc::OutputInfo;
using OutputFieldInfo = Bound::CommandSvc::OutputFieldInfo;

// Message keys: the first two are shared field errors, the last two are specific to the
// command-line document.
const char MissingField[] = "cadu.metadata.json.missing.field";
const char InvalidField[] = "cadu.metadata.json.invalid.field";
const char CliInvalidField[] = "cadu.metadata.cli.json.invalid.field";
const char InvalidNodeType[] = "cadu.metadata.cli.json.invalid.node.type";

// The first member of that name, or null.
const Json *FindMember(const Json &object, const char *name)
{
   auto member = object.FindMember(name);
   return member == object.MemberEnd() ? nullptr : &member->value;
}

// A missing member and a non-string member fail with different messages; on failure, target is
// left unchanged.
bool ReadRequiredString(const Json &object, const char *name, std::string &target,
                        Data::MessageList &messages)
{
   const Json *value = FindMember(object, name);
   if (!value) {
      messages.push_back(MakeMessage(MissingField, name));
      return false;
   }
   if (!value->IsString()) {
      messages.push_back(MakeMessage(InvalidField, name));
      return false;
   }
   target.assign(value->GetString(), value->GetStringLength());
   return true;
}

// Absence is not an error and leaves target as it was; an empty string is kept as a present, empty
// value.
bool ReadOptionalString(const Json &object, const char *name, boost::optional<std::string> &target,
                        Data::MessageList &messages)
{
   const Json *value = FindMember(object, name);
   if (!value) {
      return true;
   }
   if (!value->IsString()) {
      messages.push_back(MakeMessage(InvalidField, name));
      return false;
   }
   target = std::string(value->GetString(), value->GetStringLength());
   return true;
}

// The text upper-cased and looked up in the enumeration's names; a name
// outside them is kept.
template <class Enumeration> Enumeration ReadEnumeration(std::string text)
{
   // The text is taken by value, so the upper-casing never reaches the caller's string; "table" is
   // looked up as "TABLE".
   boost::algorithm::to_upper(text);
   return Enumeration::FromString(text);
}

// An absent list is noted but read as empty; a list of anything but objects
// fails with the element's message.
template <class Element, class ReadElement>
bool ReadList(const Json &object, const char *name, const char *elementName,
              Data::RecordList<Element> &target, Data::MessageList &messages,
              ReadElement readElement)
{
   // The MissingField note survives only if a later step fails, since ReadDocument drops its
   // messages on success. So a node without "options" still reads, with an empty list.
   const Json *list = FindMember(object, name);
   if (!list) {
      messages.push_back(MakeMessage(MissingField, name));
      return true;
   }
   if (!list->IsArray()) {
      messages.push_back(MakeMessage(InvalidField, name));
      return false;
   }
   // Elements are read in order and the first bad one stops the read; records already pushed stay
   // in target.
   for (const Json &element : list->GetArray()) {
      if (!element.IsObject()) {
         messages.push_back(MakeMessage(CliInvalidField, elementName));
         return false;
      }
      // Each element gets a fresh record, pushed only after it reads fully, so no half-read record
      // is stored.
      auto record = std::make_shared<Element>();
      if (!readElement(element, *record, messages)) {
         return false;
      }
      target.push_back(std::move(record));
   }
   return true;
}

bool ReadOutputFieldInfo(const Json &object, OutputFieldInfo &record, Data::MessageList &messages)
{
   // The && stops at the first missing field, so only that one is reported.
   return ReadRequiredString(object, "field_name", record.field_name, messages) &&
          ReadRequiredString(object, "display_name", record.display_name, messages);
}

bool ReadOutputInfo(const Json &object, OutputInfo &record, Data::MessageList &messages)
{
   return ReadRequiredString(object, "structure_id", record.structure_id, messages) &&
          ReadList(object, "output_fields", "output_fields", record.output_fields, messages,
                   &ReadOutputFieldInfo);
}

// Reads stop at the first failure, in this order. Only short_option may be absent, and generic
// must be present even if empty.
bool ReadOptionInfo(const Json &object, OptionInfo &record, Data::MessageList &messages)
{
   std::string generic;
   if (!ReadRequiredString(object, "long_option", record.long_option, messages) ||
       !ReadOptionalString(object, "short_option", record.short_option, messages) ||
       !ReadRequiredString(object, "field_name", record.field_name, messages) ||
       !ReadRequiredString(object, "description", record.description, messages) ||
       !ReadRequiredString(object, "type", record.type, messages) ||
       !ReadRequiredString(object, "generic", generic, messages)) {
      return false;
   }
   // An empty generic means NONE instead of being looked up, while "list" would be looked up as
   // "LIST".
   record.generic = generic.empty() ? Generic(Generic::NONE) : ReadEnumeration<Generic>(generic);
   return true;
}

bool ReadNodeMetadata(const Json &metadata, CommandInfo &record, Data::MessageList &messages)
{
   // A node_metadata that is present but not an object fails here.
   if (!metadata.IsObject()) {
      messages.push_back(MakeMessage(CliInvalidField, "node_metadata"));
      return false;
   }
   boost::optional<std::string> formatter;
   if (!ReadRequiredString(metadata, "service_id", record.service_id, messages) ||
       !ReadRequiredString(metadata, "operation_id", record.operation_id, messages) ||
       !ReadOptionalString(metadata, "formatter", formatter, messages)) {
      return false;
   }
   // Without a formatter, the record keeps its default.
   if (formatter) {
      record.formatter = ReadEnumeration<Formatter>(*formatter);
   }
   // Options report bad elements as options_entry; output lists report them under their own name.
   return ReadList(metadata, "options", "options_entry", record.options, messages,
                   &ReadOptionInfo) &&
          ReadList(metadata, "output_field_list", "output_field_list", record.output_field_list,
                   messages, &ReadOutputInfo);
}

template <class Identity>
bool ReadIdentity(const Json &node, Identity &identity, std::string &description,
                  Data::MessageList &messages)
{
   // Path, name and description are all required; the description goes to the info record, not the
   // identity.
   return ReadRequiredString(node, "path", identity.path, messages) &&
          ReadRequiredString(node, "name", identity.name, messages) &&
          ReadRequiredString(node, "description", description, messages);
}

bool ReadNode(const Json &node, SourceData &source, Data::MessageList &messages)
{
   // An element that is no object has no members to read.
   if (!node.IsObject()) {
      messages.push_back(MakeMessage(CliInvalidField, "cli"));
      return false;
   }
   // The type decides which record the node becomes; a node without it fails before anything else
   // is read.
   std::string type;
   if (!ReadRequiredString(node, "type", type, messages)) {
      return false;
   }
   // A namespace is stored through AddNamespace, which also creates any missing ancestors.
   if (type == "namespace") {
      auto identity = std::make_shared<NamespaceIdentity>();
      auto record = std::make_shared<NamespaceInfo>();
      if (!ReadIdentity(node, *identity, record->description, messages)) {
         return false;
      }
      record->identity = identity;
      source.AddNamespace(record);
      return true;
   }
   if (type == "command") {
      auto identity = std::make_shared<CommandIdentity>();
      auto record = std::make_shared<CommandInfo>();
      if (!ReadIdentity(node, *identity, record->description, messages)) {
         return false;
      }
      record->identity = identity;
      // A command needs node_metadata. It is stored only after the metadata reads, so a failing
      // command leaves nothing behind.
      const Json *metadata = FindMember(node, "node_metadata");
      if (!metadata) {
         messages.push_back(MakeMessage(MissingField, "node_metadata"));
         return false;
      }
      if (!ReadNodeMetadata(*metadata, *record, messages)) {
         return false;
      }
      source.AddCommand(record);
      return true;
   }
   // Any other type fails; the message names the field, not its value.
   messages.push_back(MakeMessage(InvalidNodeType, "type"));
   return false;
}

// Compares by value, as IdentityLess does, so two pointers to equal identities match.
bool SameIdentity(const NamespaceIdentity &a, const NamespaceIdentity &b)
{
   return a.path == b.path && a.name == b.name;
}

std::string CombineFingerprints(const std::vector<std::string> &texts)
{
   // Each text is fed in turn, so the result depends on the order of the sources; with no sources
   // nothing is fed, and the text of an untouched Crc32 is returned.
   Crc32 crc;
   for (const std::string &text : texts) {
      crc.Update(text);
   }
   return crc.ToString();
}

} // namespace

// The identity's own name is dropped and its path split at the last dot. Path "a.b" gives parent
// path "a", name "b"; path "a" gives an empty path and name "a"; an empty path gives the root,
// which is thus its own parent.
NamespaceIdentity ParentIdentity(const NamespaceIdentity &identity)
{
   NamespaceIdentity parent;
   std::string::size_type dot = identity.path.rfind('.');
   if (dot == std::string::npos) {
      parent.name = identity.path;
   } else {
      parent.path = identity.path.substr(0, dot);
      parent.name = identity.path.substr(dot + 1);
   }
   return parent;
}

bool ReadDocument(const rapidjson::Document &document, SourceData &source,
                  Data::MessageList &messages)
{
   // Remembers how many messages the caller already had, so only the ones added here are dropped
   // on success.
   const std::size_t before = messages.size();
   // A document that is not an object is reported as missing "cli", the same as an object without
   // it.
   if (!document.IsObject()) {
      messages.push_back(MakeMessage(MissingField, "cli"));
      return false;
   }
   const Json *nodes = FindMember(document, "cli");
   if (!nodes) {
      messages.push_back(MakeMessage(MissingField, "cli"));
      return false;
   }
   if (!nodes->IsArray()) {
      messages.push_back(MakeMessage(CliInvalidField, "cli"));
      return false;
   }
   // Nodes read before a failing one stay in source, and the caller sees false with the messages.
   for (const Json &node : nodes->GetArray()) {
      if (!ReadNode(node, source, messages)) {
         return false;
      }
   }
   messages.erase(std::next(messages.begin(), before), messages.end());
   return true;
}

// Reading is done by ReadDocument, so its rule on messages holds here.
bool SourceData::Read(const rapidjson::Document &document, Data::MessageList &messages)
{
   return ReadDocument(document, *this, messages);
}

// All three fingerprints get the same text, so a change anywhere in the source changes both the
// namespace and the command fingerprint.
void SourceData::SetFingerprint(const std::string &text)
{
   sourceFingerprint = text;
   namespaceFingerprint = text;
   commandFingerprint = text;
}

// A second record for a stored identity keeps the stored record and takes the new description only
// if it is at least as long. A synthesized "tools namespace" (15 characters) keeps its text over a
// later read description of 5.
void SourceData::AddNamespace(const std::shared_ptr<NamespaceInfo> &record)
{
   auto stored = namespaces.find(record->identity);
   if (stored == namespaces.end()) {
      namespaces.emplace(record->identity, record);
   } else if (record->description.size() >= stored->second->description.size()) {
      stored->second->description = record->description;
   }
   // Called for duplicates too; AttachToParent skips children already listed, so no child appears
   // twice.
   AttachToParent(record->identity);
}

void SourceData::AttachToParent(const IdentityPtr<NamespaceIdentity> &identity)
{
   auto parentIdentity = std::make_shared<NamespaceIdentity>(ParentIdentity(*identity));
   // The root is its own parent by the rule above; listing it among its own
   // children would make the tree a cycle for anyone walking it.
   if (SameIdentity(*parentIdentity, *identity)) {
      return;
   }
   // Recursion up the tree: a missing parent is created through AddNamespace, which attaches it in
   // turn, until the root stops the climb.
   auto parent = namespaces.find(parentIdentity);
   if (parent == namespaces.end()) {
      auto record = std::make_shared<NamespaceInfo>();
      record->identity = parentIdentity;
      // The root gets "Root namespace" and any other parent its name plus " namespace", such as "b
      // namespace" for (a, b).
      record->description = parentIdentity->name.empty() ? std::string("Root namespace")
                                                         : parentIdentity->name + " namespace";
      // The child is listed before AddNamespace, because the new record is what gets stored.
      record->children.push_back(identity);
      AddNamespace(record);
      return;
   }
   auto &children = parent->second->children;
   // A linear scan by value, so re-adding a namespace never duplicates it among the children.
   for (const auto &child : children) {
      if (SameIdentity(*child, *identity)) {
         return;
      }
   }
   children.push_back(identity);
}

void SourceData::AddCommand(const std::shared_ptr<const CommandInfo> &record)
{
   // A later command with an equal identity replaces the earlier record, while the map keeps the
   // first key pointer.
   commands[record->identity] = record;
}

std::vector<IdentityPtr<NamespaceIdentity>> JsonMetadataContainer::ListNamespaces()
{
   // The set merges the same namespace from several sources and sorts by path, then name.
   return sources.Read([](const SourceTable<SourceData>::Sources &all) {
      std::set<IdentityPtr<NamespaceIdentity>, IdentityLess> identities;
      for (const auto &source : all) {
         for (const auto &entry : source.second->namespaces) {
            identities.insert(entry.first);
         }
      }
      return std::vector<IdentityPtr<NamespaceIdentity>>(identities.begin(), identities.end());
   });
}

std::shared_ptr<const NamespaceInfo>
JsonMetadataContainer::GetNamespace(const IdentityPtr<NamespaceIdentity> &identity)
{
   // Gathers the namespace from every source holding it and returns the sorted union of their
   // children, or null when no source holds it.
   return sources.Read([&identity](const SourceTable<SourceData>::Sources &all) {
      std::shared_ptr<NamespaceInfo> result;
      std::set<IdentityPtr<NamespaceIdentity>, IdentityLess> children;
      for (const auto &source : all) {
         auto found = source.second->namespaces.find(identity);
         if (found == source.second->namespaces.end()) {
            continue;
         }
         if (children.empty()) {
            result = std::make_shared<NamespaceInfo>();
            result->identity = found->second->identity;
            result->description = found->second->description;
         }
         children.insert(found->second->children.begin(), found->second->children.end());
      }
      if (result) {
         result->children.assign(children.begin(), children.end());
      }
      // Handed out as const; the merged record is new on each call, so callers never see a
      // source's own record.
      return std::shared_ptr<const NamespaceInfo>(result);
   });
}

std::string JsonMetadataContainer::GetNamespaceFingerprint()
{
   return sources.Read([](const SourceTable<SourceData>::Sources &all) {
      std::vector<std::string> texts;
      // One text per source, in the order sources.Read gives them.
      for (const auto &source : all) {
         texts.push_back(source.second->namespaceFingerprint);
      }
      return CombineFingerprints(texts);
   });
}

std::vector<IdentityPtr<CommandIdentity>>
JsonMetadataContainer::ListCommands(const boost::optional<std::string> &path)
{
   // There is no prefix match: path "a" selects commands at "a" but not those at "a.b". Results
   // follow source order, each source sorted by IdentityLess.
   return sources.Read([&path](const SourceTable<SourceData>::Sources &all) {
      std::vector<IdentityPtr<CommandIdentity>> identities;
      for (const auto &source : all) {
         for (const auto &entry : source.second->commands) {
            if (!path || entry.first->path == *path) {
               identities.push_back(entry.first);
            }
         }
      }
      return identities;
   });
}

std::shared_ptr<const CommandInfo>
JsonMetadataContainer::GetCommand(const IdentityPtr<CommandIdentity> &identity)
{
   // The first source holding the identity wins; null when none does.
   return sources.Read([&identity](const SourceTable<SourceData>::Sources &all) {
      for (const auto &source : all) {
         auto found = source.second->commands.find(identity);
         if (found != source.second->commands.end()) {
            return found->second;
         }
      }
      return std::shared_ptr<const CommandInfo>();
   });
}

std::string JsonMetadataContainer::GetCommandFingerprint()
{
   return sources.Read([](const SourceTable<SourceData>::Sources &all) {
      std::vector<std::string> texts;
      // Mirrors GetNamespaceFingerprint over commandFingerprint.
      for (const auto &source : all) {
         texts.push_back(source.second->commandFingerprint);
      }
      return CombineFingerprints(texts);
   });
}

} // namespace Cli
} // namespace Metadata
} // namespace Provider
} // namespace Cadu
