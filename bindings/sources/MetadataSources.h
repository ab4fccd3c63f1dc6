// What every metadata container shares: the seven source operations of its
// interface, the common part of its per-source record, and the table of
// sources (map and mutex) that implements those operations over the load
// procedure of metadata/SourceFile.h. Each kind supplies its SourceData with
// its reader; its container adds the kind's queries.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "metadata/SourceFile.h"
#include "sources/SourceSvc.h"
#include "std/Errors.h"
#include "util/Crc32.h"

namespace Cadu
{
namespace Provider
{
namespace Metadata
{

using ErrorPtr = std::shared_ptr<const Data::ErrorValue>; // empty on success

// The first seven operations of every container interface, in this order.
template <class Spec, class Info> class SourceOperations
{
public:
   virtual ErrorPtr CreateSource(const std::string &id, const std::shared_ptr<const Spec> &spec) = 0;
   virtual ErrorPtr CreateSourceFromDocument(const std::string &id, const SourceDocument &document,
                                             const std::shared_ptr<const Spec> &spec) = 0;
   virtual ErrorPtr DeleteSource(const std::string &id) = 0;
   // Without an id every source is loaded again.
   virtual ErrorPtr ReloadSource(const boost::optional<std::string> &id) = 0;
   virtual std::vector<std::string> ListSources() = 0;
   // Empty when no source has the id.
   virtual std::shared_ptr<Info> GetSource(const std::string &id) = 0;
   // The one source's, or over every source in id order; "" for an unknown id.
   virtual std::string GetSourceFingerprint(const boost::optional<std::string> &id) = 0;
   virtual ~SourceOperations() = default;
};

// The members every kind's SourceData starts with.
template <class SpecType, class InfoType> struct SourceDataBase {
   using Spec = SpecType;
   using Info = InfoType;

   explicit SourceDataBase(std::shared_ptr<const Spec> spec)
       : spec(std::move(spec)), info(std::make_shared<Info>(*this->spec))
   {
   }

   std::shared_ptr<const Spec> spec; // loaded again by ReloadSource
   std::shared_ptr<Info> info;
};

// The sources of one container. SourceData derives from SourceDataBase and has
//   static const SourceMessageIds &MessageIds();
//   bool Read(const rapidjson::Document &, Data::MessageList &);
//   void SetFingerprint(const std::string &);
//   const std::string &GetSourceFingerprint() const;
template <class SourceData> class SourceTable
{
public:
   using Spec = typename SourceData::Spec;
   using Info = typename SourceData::Info;
   using Sources = std::map<std::string, std::shared_ptr<SourceData>>;

   struct Loaded {
      std::shared_ptr<SourceData> data; // set on success
      ErrorPtr error;                   // set on failure
   };

   // The load procedure: open, parse, read and fingerprint the spec's file.
   static Loaded LoadSource(const std::shared_ptr<const Spec> &spec)
   {
      Loaded loaded;
      auto data = std::make_shared<SourceData>(spec);
      if ((loaded.error = CheckFileType(*spec))) {
         return loaded;
      }
      const SourceMessageIds &ids = SourceData::MessageIds();
      SourceLoad load = LoadSourceFile(
          *spec->filepath, ids,
          [&data](const rapidjson::Document &document, Data::MessageList &messages) {
             return data->Read(document, messages);
          });
      switch (load.status) {
      case SourceLoadStatus::Loaded:
         data->SetFingerprint(load.fingerprint);
         loaded.data = data;
         break;
      case SourceLoadStatus::FileNotFound:
         loaded.error = StdErrors::NotFound::MakeErrorValue(load.messages);
         break;
      case SourceLoadStatus::Refused:
         loaded.error = StdErrors::InvalidArgument::MakeErrorValue(load.messages);
         break;
      }
      return loaded;
   }

   ErrorPtr CreateSource(const std::string &id, const std::shared_ptr<const Spec> &spec)
   {
      if (ErrorPtr exists = CheckNew(id)) {
         return exists;
      }
      // Loading takes file I/O: it runs without the lock.
      Loaded loaded = LoadSource(spec);
      if (loaded.error) {
         return loaded.error;
      }
      Insert(id, loaded.data);
      return nullptr;
   }

   ErrorPtr CreateSourceFromDocument(const std::string &id, const SourceDocument &document,
                                     const std::shared_ptr<const Spec> &spec)
   {
      if (ErrorPtr exists = CheckNew(id)) {
         return exists;
      }
      // Only a file's document can be taken; any other type is refused as a load refuses it.
      if (ErrorPtr unfit = CheckFileType(*spec, false)) {
         return unfit;
      }
      auto data = std::make_shared<SourceData>(spec);
      Data::MessageList messages;
      if (!ReadSourceDocument(
              document.document, SourceData::MessageIds(),
              [&data](const rapidjson::Document &json, Data::MessageList &found) {
                 return data->Read(json, found);
              },
              messages)) {
         return StdErrors::InvalidArgument::MakeErrorValue(messages);
      }
      data->SetFingerprint(document.fingerprint);
      Insert(id, data);
      return nullptr;
   }

   ErrorPtr DeleteSource(const std::string &id)
   {
      std::lock_guard<std::mutex> lock(mutex);
      if (sources.erase(id) == 0) {
         return NotFoundError(id);
      }
      return nullptr;
   }

   // A source whose load fails keeps its data; the first failure is returned.
   ErrorPtr ReloadSource(const boost::optional<std::string> &id)
   {
      std::lock_guard<std::mutex> lock(mutex);
      if (id) {
         auto source = sources.find(*id);
         if (source == sources.end()) {
            return NotFoundError(*id);
         }
         return Reload(*source);
      }
      ErrorPtr first;
      for (auto &source : sources) {
         ErrorPtr error = Reload(source);
         if (!first) {
            first = error;
         }
      }
      return first;
   }

   std::vector<std::string> ListSources() const
   {
      std::lock_guard<std::mutex> lock(mutex);
      std::vector<std::string> ids;
      for (const auto &source : sources) {
         ids.push_back(source.first);
      }
      return ids;
   }

   std::shared_ptr<Info> GetSource(const std::string &id) const
   {
      std::lock_guard<std::mutex> lock(mutex);
      auto source = sources.find(id);
      return source == sources.end() ? nullptr : source->second->info;
   }

   std::string GetSourceFingerprint(const boost::optional<std::string> &id) const
   {
      std::lock_guard<std::mutex> lock(mutex);
      Crc32 crc;
      if (id) {
         auto source = sources.find(*id);
         if (source == sources.end()) {
            return std::string();
         }
         crc.Update(source->second->GetSourceFingerprint());
         return crc.ToString();
      }
      for (const auto &source : sources) {
         crc.Update(source.second->GetSourceFingerprint());
      }
      return crc.ToString();
   }

   // Runs query over the sources under the lock and returns what it returns.
   template <class Query> auto Read(Query query) const
   {
      std::lock_guard<std::mutex> lock(mutex);
      return query(static_cast<const Sources &>(sources));
   }

private:
   struct StdErrors {
      using AlreadyExists = Com::Korvel::Cadu::Std::Errors::AlreadyExists;
      using InvalidArgument = Com::Korvel::Cadu::Std::Errors::InvalidArgument;
      using NotFound = Com::Korvel::Cadu::Std::Errors::NotFound;
      using Unsupported = Com::Korvel::Cadu::Std::Errors::Unsupported;
   };

   // FILE passes; REMOTE is Unsupported; any other type, or a FILE without a
   // path when one is needed, is an InvalidArgument. No messages either way.
   static ErrorPtr CheckFileType(const Spec &spec, bool needsPath = true)
   {
      using Type = typename Spec::Type;
      if (spec.type.value == Type::REMOTE) {
         return StdErrors::Unsupported::MakeErrorValue({});
      }
      if (spec.type.value != Type::FILE || (needsPath && !spec.filepath)) {
         return StdErrors::InvalidArgument::MakeErrorValue({});
      }
      return nullptr;
   }

   ErrorPtr CheckNew(const std::string &id) const
   {
      std::lock_guard<std::mutex> lock(mutex);
      if (sources.count(id) != 0) {
         return StdErrors::AlreadyExists::MakeErrorValue(
             {MakeMessage(SourceData::MessageIds().sourceExists, id)});
      }
      return nullptr;
   }

   // A concurrent create of the same id may have stored it meanwhile: the later one wins.
   void Insert(const std::string &id, std::shared_ptr<SourceData> data)
   {
      std::lock_guard<std::mutex> lock(mutex);
      sources[id] = std::move(data);
   }

   static ErrorPtr NotFoundError(const std::string &id)
   {
      return StdErrors::NotFound::MakeErrorValue(
          {MakeMessage(SourceData::MessageIds().sourceNotFound, id)});
   }

   static ErrorPtr Reload(typename Sources::value_type &source)
   {
      Loaded loaded = LoadSource(source.second->spec);
      if (loaded.data) {
         source.second = loaded.data;
      }
      return loaded.error;
   }

   Sources sources;
   mutable std::mutex mutex;
};

// A container interface's seven source operations answered by its table.
template <class Interface, class SourceData> class JsonSourceContainer : public Interface
{
public:
   using Spec = typename SourceData::Spec;
   using Info = typename SourceData::Info;

   ErrorPtr CreateSource(const std::string &id, const std::shared_ptr<const Spec> &spec) override
   {
      return sources.CreateSource(id, spec);
   }
   ErrorPtr CreateSourceFromDocument(const std::string &id, const SourceDocument &document,
                                     const std::shared_ptr<const Spec> &spec) override
   {
      return sources.CreateSourceFromDocument(id, document, spec);
   }
   ErrorPtr DeleteSource(const std::string &id) override { return sources.DeleteSource(id); }
   ErrorPtr ReloadSource(const boost::optional<std::string> &id) override
   {
      return sources.ReloadSource(id);
   }
   std::vector<std::string> ListSources() override { return sources.ListSources(); }
   std::shared_ptr<Info> GetSource(const std::string &id) override { return sources.GetSource(id); }
   std::string GetSourceFingerprint(const boost::optional<std::string> &id) override
   {
      return sources.GetSourceFingerprint(id);
   }

protected:
   SourceTable<SourceData> sources;
};

// The authentication container's interface, with its queries: sources/AuthenticationContainer.h.

// The metamodel container's interface is in sources/MetamodelContainer.h.

} // namespace Metadata
} // namespace Provider
} // namespace Cadu
