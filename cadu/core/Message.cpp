// The runtime's message catalog and the argument-list builders.
#include "core/Message.h"
#include "core/MessageCatalog.h"

#include <cstring>

namespace Cadu
{

// FindCatalogMessage reads rows from the top until the row whose id is null, so that row must stay
// last, and an id listed twice resolves to its first row. A placeholder numbered past the
// arguments given cuts the filled text there, because Format drops the error. A template with no
// placeholders, such as "Invalid type", still keeps any arguments in the message's argument list.
const MessageCatalogRow RuntimeMessageCatalog[] = {
    {"cadu.data.unset.non.optional.field", "Unset required field: {1}"},
    {"cadu.data.bad.cast1", "Bad cast: {1}"},
    {"cadu.data.bad.cast2", "Bad cast: {1} -> {2}"},
    {"cadu.data.bad.cast3", "Bad cast: {1} -> {2} : {3}"},
    {"cadu.data.invalid.type", "Invalid type"},
    {"cadu.data.type.mismatch", "Type mismatch: {1} != {2}"},
    {"cadu.data.value.unknown", "Unknown value: {1}"},
    {"cadu.data.comparator.values.not.equal", "Values not equal <{1}>: {2} != {3}"},
    {"cadu.data.value.comp.values.not.eq.sizes", "Values not equal size: {1} != {2}"},
    {"cadu.data.value.comp.struct.names.not.eq", "Struct names not equal: {1} != {2}"},
    {"cadu.data.value.comp.struct.missing.field", "Missing struct field[{1}]: {2},{3}"},
    {"cadu.data.error.getfield.unknown", "GetField unknown field: {1}"},
    {"cadu.data.structure.getfield.unknown", "GetField unknown field: {1}"},
    {"cadu.data.structure.isoneof.value.invalid", "IsOneOf invalid value: {1}"},
    {"cadu.data.compound.field.missing", "Missing field in compound: [{1}] {2}: {3}"},
    {"cadu.data.compound.field.extra", "Extra field in compound: [{1}] {2}: {3}"},
    {"cadu.data.struct.missing.fields", "Missing fields: {1}, {2}"},
    {"cadu.data.union.missing.tag.field", "Missing UnionCase tag field: {1}"},
    {"cadu.data.union.invalid.case.state.isnotset",
     "In the structure '{1}', the field '{2}' is set to '{3}'. Therefore, the field '{4}' must be "
     "set, but it is not."},
    {"cadu.data.union.invalid.case.state.isnotset.short",
     "In the structure '{1}', the field '{2}' must be set, but it is not."},
    {"cadu.data.union.invalid.case.state.isset",
     "In the structure '{1}', the field '{2}' is set to '{3}'. Therefore, the field '{4}' must not "
     "be set, but it is."},
    {"cadu.data.union.invalid.case.state.isset.short",
     "In the structure '{1}', the field '{2}' must not be set, but it is."},
    {"cadu.data.union.invalid.case.state.notag",
     "In the structure '{1}', the field '{2}' is not set. Therefore, the field '{3}' also must not "
     "be set, but it is."},
    {"cadu.data.getvaluebypath.list.not.last",
     "List value is not last in path. Remaining path: {1}"},
    {"cadu.async.api.interface.missing.method", "Interface missing method: {1}[{2}]"},
    {"cadu.invoke.invalid.input", "Invalid input for method: {1}"},
    {"cadu.invoke.invalid.output", "Invalid output for method: {1}"},
    {"cadu.invoke.invalid.error", "Invalid error for method: {1} -> {2}"},
    {"cadu.invoke.unknown.error", "Unknown error for method: {1} -> {2}"},
    {"cadu.provider.interface.already.registered", "Interface already registered: {1}"},
    {"cadu.provider.interface.unknown", "Unknown interface: {1}"},
    {"cadu.provider.invalid.response", "Invalid response for method: {1}"},
    {"cadu.provider.method.signal.not.connected", "Method signal not connected."},
    {"cadu.unknown.request.id", "Unknown request id[{1}]: {2}"},
    {"cadu.async.provider.duplicate.id", "Duplicate Id: {1}"},
    {"cadu.recv.failed", "Receive of frame failed: {1}"},
    {"cadu.send.failed", "Send of frame failed: {1}"},
    {"cadu.invalid.result.code", "Recv of frame failed with code: {1} {2}"},
    {"cadu.invalid.content.type", "Unsupported content type: {1}"},
    {"cadu.connect.failed", "Connection to remote endpoint failed: {1}"},
    {"cadu.trasport.io.failed", "IO failure: {1}"},
    {"cadu.bindings.method.impl.unexpected", "Unexpected error for method: {1} -> {2}"},
    {"cadu.compress.invalid.level", "Invalid compression level {1}, must be between 0 and 9."},
    {"cadu.compress.init.failed", "Deflate init failed with error: {1}, giving up on compression."},
    {"cadu.compress.failed", "Error occurred during zlib compression: ({1}) {2}"},
    {"cadu.decompress.init.failed", "Stream init failed: {1}"},
    {"cadu.decompress.failed", "Error occurred during zlib decompression: ({1}) {2}"},
    {"cadu.core.extractor", "Error: Invalid header"},
    {"cadu.core.extractor.arg", "Error: {1}"},
    {nullptr, nullptr},
};

const char *FindCatalogMessage(const MessageCatalogRow *catalog, const std::string &id)
{
   // A linear scan that compares the std::string with each C string exactly, with no case folding
   // or prefix match.
   for (const MessageCatalogRow *row = catalog; row->id != nullptr; ++row) {
      if (id == row->id) {
         return row->text;
      }
   }
   // A string literal, so the returned pointer stays valid. MakeMessage fills this text too, and
   // since it has no placeholders the arguments appear only in the argument list.
   return "Unknown message.";
}

const char *GetDefaultMessage(const std::string &id)
{
   // Lookups here only read the runtime catalog; other catalogs are read by calling
   // FindCatalogMessage with their own rows.
   return FindCatalogMessage(RuntimeMessageCatalog, id);
}

// Produces the same entry that MakeMessage stores for a C string argument, so lists built by hand
// match the ones it builds.
void AppendMessageArg(std::list<std::string> &args, const char *arg)
{
   // Formatting through "{1}" with an empty spec writes the text unchanged. A null arg becomes an
   // empty string, because the const char* writer turns null into an empty view.
   args.push_back(Format("{1}", arg));
}

void AppendTextMessage(std::list<std::string> &args, const std::string &arg)
{
   // Only the template is scanned for braces, so an argument such as "{2}" is appended as those
   // three characters, not treated as a placeholder.
   args.push_back(Format("{1}", arg));
}

} // namespace Cadu
