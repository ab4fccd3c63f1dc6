// The command-line metadata container: the namespace tree and the commands
// read from the "cli" member of metadata files, one SourceData per source,
// merged across sources by the queries.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <boost/optional.hpp>
#include <rapidjson/document.h>

#include "metadata/Cli.h"
#include "sources/MetadataSources.h"

namespace Cadu
{
namespace Provider
{
namespace Metadata
{
namespace Cli
{

namespace Bound = Com::Korvel::Cadu::Metadata::Cli;
using CommandIdentity = Bound::CommandSvc::Identity;
using CommandInfo = Bound::CommandSvc::Info;
using NamespaceIdentity = Bound::Namespace_Svc::Identity;
using NamespaceInfo = Bound::Namespace_Svc::Info;
template <class Identity> using IdentityPtr = std::shared_ptr<const Identity>;

// Identities order by path, then name, each byte-wise.
struct IdentityLess {
   template <class Identity>
   bool operator()(const IdentityPtr<Identity> &a, const IdentityPtr<Identity> &b) const
   {
      return std::tie(a->path, a->name) < std::tie(b->path, b->name);
   }
};

// The namespace that holds the identity: (a.b, c) lies in (a, b), (a, b) in
// (empty, a), and (empty, a) in the root (empty, empty).
NamespaceIdentity ParentIdentity(const NamespaceIdentity &identity);

// Everything read from one source; a reload builds a new one. Namespace
// records are completed while the source is read and never change once the
// source is stored, so they are handed out as they are.
struct SourceData : SourceDataBase<Com::Korvel::Cadu::Metadata::Cli::SourceSvc::CreateSpec,
                                   Com::Korvel::Cadu::Metadata::Cli::SourceSvc::Info> {
   using SourceDataBase::SourceDataBase;

   static const SourceMessageIds &MessageIds() { return CliSourceMessages; }
   bool Read(const rapidjson::Document &document, Data::MessageList &messages);
   void SetFingerprint(const std::string &text);
   const std::string &GetSourceFingerprint() const { return sourceFingerprint; }

   void AddNamespace(const std::shared_ptr<NamespaceInfo> &record);
   void AddCommand(const std::shared_ptr<const CommandInfo> &record);
   void AttachToParent(const IdentityPtr<NamespaceIdentity> &identity);

   std::map<IdentityPtr<NamespaceIdentity>, std::shared_ptr<NamespaceInfo>, IdentityLess>
       namespaces;
   std::map<IdentityPtr<CommandIdentity>, std::shared_ptr<const CommandInfo>, IdentityLess>
       commands;
   std::string sourceFingerprint;
   std::string namespaceFingerprint;
   std::string commandFingerprint;
};

// Reads the document's "cli" member into the source. On failure the messages
// say why; on success the messages it added are dropped.
bool ReadDocument(const rapidjson::Document &document, SourceData &source,
                  Data::MessageList &messages);

class MetadataContainer
    : public SourceOperations<Com::Korvel::Cadu::Metadata::Cli::SourceSvc::CreateSpec,
                              Com::Korvel::Cadu::Metadata::Cli::SourceSvc::Info>
{
public:
   virtual std::vector<IdentityPtr<NamespaceIdentity>> ListNamespaces() = 0;
   virtual std::shared_ptr<const NamespaceInfo>
   GetNamespace(const IdentityPtr<NamespaceIdentity> &identity) = 0;
   virtual std::string GetNamespaceFingerprint() = 0;
   // Without a path every command; with one, those whose path is exactly it.
   virtual std::vector<IdentityPtr<CommandIdentity>>
   ListCommands(const boost::optional<std::string> &path) = 0;
   virtual std::shared_ptr<const CommandInfo>
   GetCommand(const IdentityPtr<CommandIdentity> &identity) = 0;
   virtual std::string GetCommandFingerprint() = 0;
};

class JsonMetadataContainer : public JsonSourceContainer<MetadataContainer, SourceData>
{
public:
   std::vector<IdentityPtr<NamespaceIdentity>> ListNamespaces() override;
   std::shared_ptr<const NamespaceInfo>
   GetNamespace(const IdentityPtr<NamespaceIdentity> &identity) override;
   std::string GetNamespaceFingerprint() override;
   std::vector<IdentityPtr<CommandIdentity>>
   ListCommands(const boost::optional<std::string> &path) override;
   std::shared_ptr<const CommandInfo>
   GetCommand(const IdentityPtr<CommandIdentity> &identity) override;
   std::string GetCommandFingerprint() override;
};

} // namespace Cli
} // namespace Metadata
} // namespace Provider
} // namespace Cadu
