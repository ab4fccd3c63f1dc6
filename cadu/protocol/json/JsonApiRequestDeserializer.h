// The request reader: one JSON-RPC request body in, one call out to the
// request visitor, or a protocol error value. The body comes from remote
// callers, so nothing in it is trusted: the JSON syntax is read by RapidJSON's
// iterative SAX reader (no machine-stack frame per nesting level), and a stack
// of frames decides what each event means where it stands. Every problem is
// recorded as a message and reading goes on to the end of the text.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include <rapidjson/reader.h>

#include "core/ApiSerializers.h"
#include "protocol/json/JsonFormat.h"

namespace Cadu
{
namespace Protocol
{
namespace Json
{

class JsonApiRequestDeserializer : public Core::ApiRequestDeserializer
{
public:
   bool Deserialize(std::istream &in, Core::ApiRequestVisitor &visitor,
                    std::shared_ptr<const Data::ErrorValue> &error) override;
   bool Deserialize(boost::asio::streambuf &in, Core::ApiRequestVisitor &visitor,
                    std::shared_ptr<const Data::ErrorValue> &error) override;
};

// The input cursor over a sequence of byte buffers, read where they lie.
// Peek gives 0 once every byte is taken, which the JSON reader takes as the
// end of the text.
class BufferRangeStream
{
public:
   typedef char Ch;
   using Buffer = std::pair<const char *, std::size_t>;

   BufferRangeStream(const Buffer *begin, const Buffer *end);
   char Peek() const;
   char Take();
   std::size_t Tell() const { return mTaken; }
   // The writing half of RapidJSON's stream concept serves only in-situ
   // parsing, which reads here never use.
   char *PutBegin() { return nullptr; }
   void Put(char) {}
   void Flush() {}
   std::size_t PutEnd(char *) { return 0; }

private:
   void SkipEmptyBuffers();

   const char *mStart = nullptr;
   std::size_t mLength = 0;
   std::size_t mPosition = 0;
   const Buffer *mNext;
   const Buffer *mEnd;
   std::size_t mTotal = 0;
   std::size_t mTaken = 0;
};

// What a request sets; empty until read.
struct RequestFields {
   std::string jsonrpc;
   std::string id;
   std::string method;
   std::string serviceId;
   std::string operationId;
   Data::DataValuePtr input;
   std::shared_ptr<Core::ExecutionContext> context;
};

// The nine events of the JSON reader, in the order of their token names.
enum class ReaderEvent {
   Null,
   Bool,
   Int,
   Double,
   String,
   StartObject,
   EndObject,
   StartArray,
   EndArray
};

// "null", "bool", "long", "double", "string", "startObj", "endObj",
// "startArray", "endArray".
const char *GetTokenName(ReaderEvent event);

class RequestReader;
struct ReaderFrame;

struct ReaderEventData {
   ReaderEvent event;
   bool boolean = false;
   int64_t integer = 0;
   double number = 0;
   std::string text;
};

using ReaderOperation = void (*)(ReaderFrame &frame, RequestReader &reader,
                                 const ReaderEventData &event);
// One operation per event, indexed by ReaderEvent.
using ReaderOperations = ReaderOperation[9];

// Where a frame's result goes.
using ReaderTarget =
    std::variant<std::monostate, std::string *, Data::DataValuePtr *,
                 Core::ApplicationContextEntry *, Core::SecurityContextWrappedEntry *>;

struct ReaderFrame {
   const ReaderOperations *operations; // a static table
   std::shared_ptr<Data::DataValue> held;
   ReaderTarget target;
};

// The JSON reader's event handler for one request.
class RequestReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, RequestReader>
{
public:
   RequestReader();

   // Events from the JSON reader. Each returns true: problems are recorded,
   // never a reason to stop reading.
   bool Null();
   bool Bool(bool value);
   bool Int(int value);
   bool Uint(unsigned value);
   bool Int64(int64_t value);
   bool Uint64(uint64_t value);
   bool Double(double value);
   bool String(const char *text, rapidjson::SizeType length, bool copy);
   bool Key(const char *text, rapidjson::SizeType length, bool copy);
   bool StartObject();
   bool EndObject(rapidjson::SizeType members);
   bool StartArray();
   bool EndArray(rapidjson::SizeType elements);

   // The frame stack, for the frames' operations.
   void Deliver(const ReaderEventData &event);
   void Push(ReaderFrame frame);
   void Pop();
   // Pops, then gives the same closing event to the frame now on top.
   void PopAndPass(const ReaderEventData &event);
   // Records the message and replaces every frame by the error frame, after
   // which every event is an invalid token.
   void ReportError(BaseMessage message);

   // After the first problem every event is one more invalid token. A body
   // of a few megabytes would otherwise make millions of messages, each
   // turned into a structure of the error value: past this many the rest are
   // dropped, and the request fails the same way.
   static constexpr std::size_t MaxReadMessages = 100;

   RequestFields fields;
   Data::MessageList messages;

private:
   std::deque<ReaderFrame> mFrames;
};

} // namespace Json
} // namespace Protocol
} // namespace Cadu
