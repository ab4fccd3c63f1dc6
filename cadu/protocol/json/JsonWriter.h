// The compact JSON writer of the protocol and the value writers of its two
// encodings: the standard form, which marks blobs, secrets, optionals,
// structures and errors with wrapper objects, and the direct form, plain JSON
// for callers that only read. Nested values are written through a work deque
// run newest first, so the machine stack stays flat however deep the value.
#pragma once

#include <string>

#include <boost/optional.hpp>
#include <rapidjson/writer.h>

#include "data/DataValue.h"
#include "data/Deque.h"
#include "util/ORange.h"

namespace Cadu
{
namespace Protocol
{
namespace Json
{

// A RapidJSON output stream that hands every character at once to the
// target's stream buffer: nothing is buffered here.
template <class Target> class StreamSink
{
public:
   typedef char Ch;
   explicit StreamSink(const Target &target) : mBuffer(&target.GetStreamBuffer()) {}
   void Put(char c) { mBuffer->sputc(c); }
   void Flush() { mBuffer->pubsync(); }

private:
   std::streambuf *mBuffer; // borrowed from the target
};

template <class Sink> struct SinkHolder {
   explicit SinkHolder(const Sink &sink) : sink(sink) {}
   Sink sink;
};

// RapidJSON's writer over a sink it owns, with the message list that every
// value-writing step receives. The second parameter picks the allocator of
// the level stack; void is RapidJSON's default one.
template <class Sink, class StackAllocator> class RapidjsonWriter;

template <class Sink>
class RapidjsonWriter<Sink, void> : private SinkHolder<Sink>, public rapidjson::Writer<Sink>
{
public:
   explicit RapidjsonWriter(const Sink &sink)
       : SinkHolder<Sink>(sink), rapidjson::Writer<Sink>(SinkHolder<Sink>::sink)
   {
   }
   void Key(const std::string &key)
   {
      rapidjson::Writer<Sink>::Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
   }
   void Key(const char *key) { rapidjson::Writer<Sink>::Key(key); }
   void String(const std::string &text)
   {
      rapidjson::Writer<Sink>::String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
   }
   void String(const char *text) { rapidjson::Writer<Sink>::String(text); }

   Data::MessageList messages;
};

using JsonWriter = RapidjsonWriter<StreamSink<ORange>, void>;

// One pending write: the member name to write first (a name borrowed from the
// value tree, or one of the entry's own), and the value.
struct JsonValueSource {
   const std::string *key = nullptr;
   boost::optional<std::string> optionalKey;
   Data::DataValuePtr value;
};

struct JsonWriteEntry;
using JsonWriteDeque = Data::Deque<JsonWriteEntry>;
using JsonWriteStep = void (*)(JsonWriteEntry &entry, JsonWriteDeque &deque);

struct JsonWriteEntry : Data::BasicAdaptEntry<JsonValueSource, JsonWriteStep, JsonWriter *> {
};

// The two encodings. Each has a visitor that pushes the entry writing a value
// of the visited kind.
struct ValueToJsonAdapterHelper {
   class ValueToEntriesVisitor;
};

struct DirectValueToJsonAdapterHelper {
   class ValueToEntriesVisitor;
   template <class Policy> struct ListMethod;
};

// Writes the value in the helper's form at the writer's current position. An
// empty pointer anywhere in the tree is written as null.
template <class Helper> void WriteValue(JsonWriter &writer, const Data::DataValuePtr &value);

template <>
void WriteValue<ValueToJsonAdapterHelper>(JsonWriter &writer, const Data::DataValuePtr &value);
template <>
void WriteValue<DirectValueToJsonAdapterHelper>(JsonWriter &writer,
                                                const Data::DataValuePtr &value);

} // namespace Json
} // namespace Protocol
} // namespace Cadu
