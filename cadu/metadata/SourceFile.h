// Loading one metadata source file: open it, parse it as one JSON document,
// hand the document to the kind's reader and fingerprint the file with
// CRC-32. The containers turn the outcome into their error values.
#pragma once

#include <functional>
#include <string>

#include <rapidjson/document.h>

#include "data/DataValue.h"
#include "metadata/MetadataMessages.h"

namespace Cadu
{
namespace Provider
{
namespace Metadata
{

// A parsed metadata document with the fingerprint of the file it came from.
// The document may hold a parse failure; the reader step reports it.
struct SourceDocument {
   rapidjson::Document document;
   std::string fingerprint;
};

// Appends a message for each problem it meets; true when the document was
// taken. Never sees a document holding a parse failure.
using SourceReader =
    std::function<bool(const rapidjson::Document &document, Data::MessageList &messages)>;

// Runs the reader, unless the document holds a parse failure, which is
// reported with the kind's parse-error message (the RapidJSON error code and
// the offset, in decimal).
bool ReadSourceDocument(const rapidjson::Document &document, const SourceMessageIds &ids,
                        const SourceReader &reader, Data::MessageList &messages);

enum class SourceLoadStatus {
   Loaded,
   FileNotFound, // cannot be opened or read; one message, with the path
   Refused,      // parse failure or the reader's refusal; their messages in order
};

struct SourceLoad {
   SourceLoadStatus status = SourceLoadStatus::Refused;
   Data::MessageList messages; // dropped when Loaded
   std::string fingerprint;    // eight lower-case hex digits, when Loaded
};

// The fingerprint is taken over the very bytes that were parsed, so it always
// names the content the reader saw, even when the file changes meanwhile.
SourceLoad LoadSourceFile(const std::string &path, const SourceMessageIds &ids,
                          const SourceReader &reader);

} // namespace Metadata
} // namespace Provider
} // namespace Cadu
