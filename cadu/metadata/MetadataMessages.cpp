/*
 * Defines the metadata message catalog, looks templates up in it by id, and builds messages by
 * filling a template with one or two arguments. Every MakeMessage overload ends in
 * MakeMessageFromTemplate with the template found by GetDefaultMessage, so an id missing from the
 * catalog still yields a message with the fallback text. The three SourceMessageIds constants give
 * each container kind its four source-failure ids, and all of them are rows of the catalog.
 */
#include "metadata/MetadataMessages.h"

#include "core/MessageCatalog.h"

namespace Cadu
{
namespace Provider
{
namespace Metadata
{

// The parse-error and JSON rows spell the prefix "cadu.metadata.", and all the others spell it
// "cadu.metada."; a lookup with the other spelling finds nothing. The placeholders {1} and {2}
// take the first and second argument. The final null row ends the table, so new rows go before it.
const MessageCatalogRow MetadataMessageCatalog[] = {
    {"cadu.metada.cli.namespace.not.found", "Cli namespace not found: {1}"},
    {"cadu.metada.cli.command.not.found", "Cli command not found: {1}"},
    {"cadu.metada.cli.source.not.found", "Cli source not found: {1}"},
    {"cadu.metada.cli.source.file.not.found", "Cli source file not found: {1}"},
    {"cadu.metada.cli.source.exists", "Cli source already exists: {1}"},
    {"cadu.metadata.cli.parse.error", "Cli source file parse error : {1} at {2}"},
    {"cadu.metadata.json.invalid.field", "Json parse invalid field: {1}"},
    {"cadu.metadata.json.invalid.node.type", "Json parse invalid node type: {1}"},
    {"cadu.metadata.json.invalid.enum.value", "Json parse invalid enum value: {1}"},
    {"cadu.metadata.json.missing.field", "Json parse missing field: {1}"},
    {"cadu.metada.metamodel.source.not.found", "Metamodel source not found: {1}"},
    {"cadu.metada.metamodel.source.file.not.found", "Metamodel source file not found: {1}"},
    {"cadu.metada.metamodel.source.exists", "Metamodel source already exists: {1}"},
    {"cadu.metadata.metamodel.parse.error", "Metamodel source file parse error : {1} at {2}"},
    {"cadu.metada.metamodel.component.not.found", "Metamodel component not found: {1}"},
    {"cadu.metada.metamodel.package.not.found", "Metamodel package not found: {1}"},
    {"cadu.metada.metamodel.service.not.found", "Metamodel service not found: {1}"},
    {"cadu.metada.metamodel.operation.not.found", "Metamodel operation not found: {1}[{2}]"},
    {"cadu.metada.metamodel.structure.not.found", "Metamodel structure not found: {1}"},
    {"cadu.metada.metamodel.resource.not.found", "Metamodel resource not found: {1}"},
    {"cadu.metada.metamodel.enumeration.not.found", "Metamodel enumeration not found: {1}"},
    {"cadu.metada.authentication.source.not.found", "Authentication source not found: {1}"},
    {"cadu.metada.authentication.source.file.not.found",
     "Authentication source file not found: {1}"},
    {"cadu.metada.authentication.source.exists", "Authentication source already exists: {1}"},
    {"cadu.metadata.authentication.parse.error",
     "Authentication source file parse error : {1} at {2}"},
    {"cadu.metada.authentication.component.not.found", "Authentication component not found: {1}"},
    {"cadu.metada.authentication.package.not.found", "Authentication package not found: {1}"},
    {"cadu.metada.authentication.service.not.found", "Authentication service not found: {1}"},
    {"cadu.metada.authentication.operation.not.found",
     "Authentication operation not found: {1}[{2}]"},
    {"cadu.metada.authentication.invalid.service.id", "Authentication invalid service id: {1}"},
    {"cadu.metada.authentication.invalid.operation.id", "Authentication invalid operation id: {1}"},
    {"cadu.metadata.authentication.json.unknown.schema.name",
     "Authentication unknown schema name: {1}"},
    {nullptr, nullptr},
};

const char *GetDefaultMessage(const std::string &id)
{
   return FindCatalogMessage(MetadataMessageCatalog, id);
}

BaseMessage MakeMessage(const std::string &id, const std::string &arg)
{
   // The id is kept as given, even when the catalog has no row for it.
   return MakeMessageFromTemplate(id, GetDefaultMessage(id), arg);
}

BaseMessage MakeMessage(const std::string &id, const char *arg)
{
   // arg must not be null, because a std::string is built from it.
   return MakeMessage(id, std::string(arg));
}

BaseMessage MakeMessage(const std::string &id, const boost::optional<std::string> &arg)
{
   // An empty optional makes value() throw boost::bad_optional_access before any message is built.
   return MakeMessage(id, arg.value());
}

// The struct is initialized by position, so the ids must follow the field order: exists, not
// found, file not found, parse error.
const SourceMessageIds AuthenticationSourceMessages = {
    "cadu.metada.authentication.source.exists",
    "cadu.metada.authentication.source.not.found",
    "cadu.metada.authentication.source.file.not.found",
    "cadu.metadata.authentication.parse.error",
};

// As in the other two sets, only the parse-error id uses the "cadu.metadata." spelling.
const SourceMessageIds CliSourceMessages = {
    "cadu.metada.cli.source.exists",
    "cadu.metada.cli.source.not.found",
    "cadu.metada.cli.source.file.not.found",
    "cadu.metadata.cli.parse.error",
};

const SourceMessageIds MetamodelSourceMessages = {
    "cadu.metada.metamodel.source.exists",
    "cadu.metada.metamodel.source.not.found",
    "cadu.metada.metamodel.source.file.not.found",
    "cadu.metadata.metamodel.parse.error",
};

} // namespace Metadata
} // namespace Provider
} // namespace Cadu
