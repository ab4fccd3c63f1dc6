// The messages of the metadata containers and services: their catalog of ids
// with English templates, the builders that fill a template, and the ids each
// kind of container reports its source failures with.
#pragma once

#include <string>

#include <boost/optional.hpp>

#include "core/Message.h"

namespace Cadu
{
namespace Provider
{
namespace Metadata
{

// Rows in lookup order; the ids keep their historical "cadu.metada." spelling
// where callers already match on it.
extern const MessageCatalogRow MetadataMessageCatalog[];

// The template of the first row with exactly this id, or "Unknown message.".
const char *GetDefaultMessage(const std::string &id);

// The id, the template with "{1}" filled, and the argument's text.
BaseMessage MakeMessage(const std::string &id, const std::string &arg);
BaseMessage MakeMessage(const std::string &id, const char *arg);
// The optional must hold a value.
BaseMessage MakeMessage(const std::string &id, const boost::optional<std::string> &arg);

// Two arguments: strings as they are, numbers in decimal.
template <typename First, typename Second>
BaseMessage MakeMessage(const std::string &id, const First &first, const Second &second)
{
   return MakeMessageFromTemplate(id, GetDefaultMessage(id), first, second);
}

// The ids one kind of container reports its source failures with.
struct SourceMessageIds {
   const char *sourceExists;
   const char *sourceNotFound;
   const char *sourceFileNotFound;
   const char *parseError;
};

extern const SourceMessageIds AuthenticationSourceMessages;
extern const SourceMessageIds CliSourceMessages;
extern const SourceMessageIds MetamodelSourceMessages;

} // namespace Metadata
} // namespace Provider
} // namespace Cadu
