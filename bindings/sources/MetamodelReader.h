// The reader of the "metamodel" member of a metadata file: it turns the one
// component described there into the metamodel records, and announces the
// resource types named by "Resource" annotations and the structures that
// model them. It never throws; every problem becomes a message.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <rapidjson/document.h>

#include "data/DataValue.h"
#include "metadata/Metamodel.h"

namespace Cadu
{
namespace Provider
{
namespace Metadata
{
namespace Metamodel
{

namespace Model = ::Com::Korvel::Cadu::Metadata::Metamodel;

// Called on the reading thread while the read runs, in reading order.
struct JsonReaderCallbacks {
   std::function<void(const std::shared_ptr<const Model::ComponentInfo> &component)> addComponent;
   std::function<void(const std::string &resourceType)> addResource;
   std::function<void(const std::string &resourceType, const std::string &structureId)>
       addResourceModel;
};

// Type objects nest in the format without limit; the reader, the records'
// destructors and their conversions all walk them recursively, so a deeper
// type fails the read with invalid-field and the member name instead of
// exhausting the stack. A top-level type is level 1.
constexpr int MaxTypeNesting = 64;

// True when the whole metamodel part was read and handed to addComponent.
// Messages are appended, also those of constants accepted without a value.
bool ReadMetamodel(const rapidjson::Document &document, const JsonReaderCallbacks &callbacks,
                   Data::MessageList &messages);

} // namespace Metamodel
} // namespace Metadata
} // namespace Provider
} // namespace Cadu
