/*
 * Turns one JSON-RPC request body into a single call on the request visitor, or into a protocol
 * error value. RapidJSON's SAX reader sends each token to RequestReader. The frame at the top of
 * its deque decides what that token means where it stands. Each frame pairs a static table of nine
 * operations with the slot its result goes to and, for lists and compounds, the value being built.
 * An operation pushes a frame for a nested value, stores a scalar and pops, or on a closing
 * bracket pops and passes the same event down, so one brace can unwind several frames. ReadRequest
 * then checks the collected fields and hands them to the visitor.
 */
#include "protocol/json/JsonApiRequestDeserializer.h"

#include <array>
#include <cstdio>
#include <initializer_list>

#include "core/ErrorCategories.h"
#include "util/Base64.h"

namespace Cadu
{
namespace Protocol
{
namespace Json
{

namespace
{

// Indexed by ReaderEvent; the tenth name is what GetTokenName gives for any index past the nine
// events.
const char *const tokenNames[] = {"null",     "bool",   "long",       "double",   "string",
                                  "startObj", "endObj", "startArray", "endArray", "_UNKNOWN"};

// ---- Frame operations --------------------------------------------------------

template <class T> T *TargetAs(const ReaderFrame &frame)
{
   // std::get throws std::bad_variant_access when the target holds another alternative, so a table
   // may only be pushed with the target type its operations read.
   return std::get<T *>(frame.target);
}

// Default operation of every table slot: the token is not allowed where it stands, so its name is
// recorded and the reader drops into the error frame.
void InvalidToken(ReaderFrame &, RequestReader &reader, const ReaderEventData &event)
{
   reader.ReportError(
       MakeJsonMessage("cadu.protocol.json.invalid.token", GetTokenName(event.event)));
}

void InvalidRequestField(RequestReader &reader, const std::string &name)
{
   reader.ReportError(MakeJsonMessage("cadu.protocol.json.invalid.request.field", name));
}

void Pop(ReaderFrame &, RequestReader &reader, const ReaderEventData &)
{
   reader.Pop();
}

void PopAndPass(ReaderFrame &, RequestReader &reader, const ReaderEventData &event)
{
   reader.PopAndPass(event);
}

// Wraps the C array so a table can be built and returned by value in MakeOperations and then kept
// as a named constant.
struct OperationTable {
   ReaderOperations operations;
};

OperationTable
MakeOperations(std::initializer_list<std::pair<ReaderEvent, ReaderOperation>> overrides)
{
   // Starts from all InvalidToken so each table lists only the events it accepts; if an event is
   // given twice in the overrides, the later entry wins.
   OperationTable table;
   for (auto &operation : table.operations) {
      operation = &InvalidToken;
   }
   for (const auto &entry : overrides) {
      table.operations[static_cast<int>(entry.first)] = entry.second;
   }
   return table;
}

ReaderFrame Frame(const OperationTable &table, ReaderTarget target = std::monostate(),
                  std::shared_ptr<Data::DataValue> held = nullptr)
{
   // Frames keep the table's address, so a table must outlive every reader that uses it; the
   // namespace-scope constants below do.
   return ReaderFrame{&table.operations, std::move(held), target};
}

// Declared ahead because the operations below push frames over tables defined after them, and the
// tables in turn name those operations, as valueFrame and listFrame do for each other.
extern const OperationTable errorFrame, rootFrame, requestMembers, stringFrame, paramsValue,
    paramsMembers, ctxValue, ctxMembers, appCtxValue, appMembers, appEntry, securityCtxValue,
    securityMembers, securityEntry, securityMapMembers, valueFrame, listFrame, wrapperFrame,
    binaryFrame, secretFrame, optionalFrame, structureNameFrame, errorNameFrame,
    structureNameMember, errorNameMember, fieldsOwnerFrame, fieldsFrame;

// The request object and its members.

void StartRequest(ReaderFrame &, RequestReader &reader, const ReaderEventData &)
{
   // Members of the request object are read by requestMembers; its closing brace pops that frame
   // and is passed back to rootFrame, whose Pop leaves the stack empty.
   reader.Push(Frame(requestMembers));
}

void RequestMember(ReaderFrame &, RequestReader &reader, const ReaderEventData &event)
{
   // Keys and string values arrive as the same String event, so requestMembers treats each String
   // as a member name and the value after it goes to the frame pushed here. A numeric "id", for
   // instance, reaches stringFrame as Int and is an invalid token.
   switch (LookUpRequestField(event.text)) {
   case RequestField::JsonRpc:
      return reader.Push(Frame(stringFrame, &reader.fields.jsonrpc));
   case RequestField::Id:
      return reader.Push(Frame(stringFrame, &reader.fields.id));
   case RequestField::Method:
      return reader.Push(Frame(stringFrame, &reader.fields.method));
   case RequestField::Params:
      // paramsValue carries no target: the params members write straight into reader.fields.
      return reader.Push(Frame(paramsValue));
   default:
      return InvalidRequestField(reader, event.text);
   }
}

void StoreString(ReaderFrame &frame, RequestReader &reader, const ReaderEventData &event)
{
   *TargetAs<std::string>(frame) = event.text;
   // Popping returns to the members frame, ready for the next key.
   reader.Pop();
}

void StartParams(ReaderFrame &, RequestReader &reader, const ReaderEventData &)
{
   reader.Push(Frame(paramsMembers));
}

void ParamsMember(ReaderFrame &, RequestReader &reader, const ReaderEventData &event)
{
   switch (LookUpRequestField(event.text)) {
   case RequestField::ServiceId:
      return reader.Push(Frame(stringFrame, &reader.fields.serviceId));
   case RequestField::OperationId:
      return reader.Push(Frame(stringFrame, &reader.fields.operationId));
   case RequestField::Input:
      // The slot is filled only when the whole value, however deeply nested, has been read.
      return reader.Push(Frame(valueFrame, &reader.fields.input));
   case RequestField::Ctx:
      // A repeated "ctx" starts over rather than merging into the first.
      reader.fields.context = std::make_shared<Core::ExecutionContext>();
      return reader.Push(Frame(ctxValue));
   default:
      return InvalidRequestField(reader, event.text);
   }
}

void StartCtx(ReaderFrame &, RequestReader &reader, const ReaderEventData &)
{
   reader.Push(Frame(ctxMembers));
}

void CtxMember(ReaderFrame &, RequestReader &reader, const ReaderEventData &event)
{
   switch (LookUpRequestField(event.text)) {
   case RequestField::AppCtx:
      return reader.Push(Frame(appCtxValue));
   case RequestField::SecurityCtx:
      return reader.Push(Frame(securityCtxValue));
   default:
      return InvalidRequestField(reader, event.text);
   }
}

void StartAppMembers(ReaderFrame &, RequestReader &reader, const ReaderEventData &)
{
   reader.Push(Frame(appMembers));
}

void AppMember(ReaderFrame &, RequestReader &reader, const ReaderEventData &event)
{
   // operator[] creates the entry the first time the key is seen, and a repeated key overwrites
   // the same entry. The context exists here because the ctx case of ParamsMember creates it
   // before pushing ctxValue, the only way into appMembers.
   reader.Push(Frame(appEntry, &reader.fields.context->applicationContext[event.text]));
}

void StoreAppValue(ReaderFrame &frame, RequestReader &reader, const ReaderEventData &event)
{
   auto *entry = TargetAs<Core::ApplicationContextEntry>(frame);
   entry->primary = event.text;
   // A value read from the body replaces any override the entry held.
   entry->override = boost::none;
   reader.Pop();
}

void StartSecurityMembers(ReaderFrame &, RequestReader &reader, const ReaderEventData &)
{
   reader.Push(Frame(securityMembers));
}

void SecurityMember(ReaderFrame &, RequestReader &reader, const ReaderEventData &event)
{
   // As in AppMember, this relies on the context created by the ctx case of ParamsMember.
   reader.Push(Frame(securityEntry, &reader.fields.context->securityContext[event.text]));
}

void StoreSecurityString(ReaderFrame &frame, RequestReader &reader, const ReaderEventData &event)
{
   TargetAs<Core::SecurityContextWrappedEntry>(frame)->AssignString(event.text);
   reader.Pop();
}

void StartSecurityMap(ReaderFrame &frame, RequestReader &reader, const ReaderEventData &)
{
   auto *entry = TargetAs<Core::SecurityContextWrappedEntry>(frame);
   // Text and fields are both cleared, so a map replaces whatever string or map an earlier
   // occurrence of the same key left.
   entry->primary.text.clear();
   entry->primary.fields.clear();
   entry->primary.kind = 2;
   // securityEntry stays beneath: the map's closing brace pops securityMapMembers and is passed
   // on, and securityEntry pops on it as well.
   reader.Push(Frame(securityMapMembers, entry));
}

void SecurityMapMember(ReaderFrame &frame, RequestReader &reader, const ReaderEventData &event)
{
   auto *entry = TargetAs<Core::SecurityContextWrappedEntry>(frame);
   // Each map member must be a string value; a number or a nested object there is an invalid
   // token.
   reader.Push(Frame(stringFrame, &entry->primary.fields[event.text]));
}

// Values of the standard form.

void StoreScalar(ReaderFrame &frame, RequestReader &reader, const ReaderEventData &event)
{
   Data::DataValuePtr value;
   switch (event.event) {
   case ReaderEvent::Null:
      value = Data::VoidValue::Create();
      break;
   case ReaderEvent::Bool:
      value = Data::BooleanValue::Create(event.boolean);
      break;
   case ReaderEvent::Int:
      value = Data::IntegerValue::Create(event.integer);
      break;
   case ReaderEvent::Double:
      value = Data::DoubleValue::Create(event.number);
      break;
   // Only the five scalar events reach this operation, so the default branch is the String case.
   default:
      value = Data::StringValue::Create(event.text);
      break;
   }
   *TargetAs<Data::DataValuePtr>(frame) = std::move(value);
   reader.Pop();
}

void StartList(ReaderFrame &frame, RequestReader &reader, const ReaderEventData &)
{
   // The list frame takes over the same target and fills it only at the closing bracket, holding
   // the list until then.
   reader.Push(Frame(listFrame, frame.target, Data::ListValue::Create()));
}

void StartWrapper(ReaderFrame &frame, RequestReader &reader, const ReaderEventData &)
{
   // A wrapper names one typed value, such as {"secret": "text"}; the frame keeps the target so it
   // can tell whether a value was already stored.
   reader.Push(Frame(wrapperFrame, frame.target));
}

void ListElement(ReaderFrame &frame, RequestReader &reader, const ReaderEventData &event)
{
   auto &list = static_cast<Data::ListValue &>(*frame.held);
   // Each element gets its own slot and a value frame. The element's first event is delivered
   // again to that frame, which decides whether a scalar, a list or a wrapper starts.
   list.emplace_back();
   reader.Push(Frame(valueFrame, &list.back()));
   reader.Deliver(event);
}

void EndList(ReaderFrame &frame, RequestReader &reader, const ReaderEventData &event)
{
   *TargetAs<Data::DataValuePtr>(frame) = frame.held;
   // Passing the bracket on also pops the valueFrame that started the list. Example: input [1,2]
   // pushes listFrame over valueFrame; each Int adds an element frame that stores its value and
   // pops; the closing bracket then stores the list in fields.input and pops both frames.
   reader.PopAndPass(event);
}

void WrapperName(ReaderFrame &frame, RequestReader &reader, const ReaderEventData &event)
{
   if (*TargetAs<Data::DataValuePtr>(frame)) {
      // A wrapper holds exactly one value; a second member is not one.
      return InvalidToken(frame, reader, event);
   }
   // The member name picks the type. Each frame pushed here keeps the target and stores into it,
   // so the wrapper's closing brace later finds it set.
   switch (LookUpTypeName(event.text)) {
   case TypeName::Binary:
      return reader.Push(Frame(binaryFrame, frame.target));
   case TypeName::Secret:
      return reader.Push(Frame(secretFrame, frame.target));
   case TypeName::Optional:
      return reader.Push(Frame(optionalFrame, frame.target, Data::OptionalValue::Create()));
   case TypeName::Structure:
      return reader.Push(Frame(structureNameFrame, frame.target));
   case TypeName::Error:
      return reader.Push(Frame(errorNameFrame, frame.target));
   default:
      return reader.ReportError(MakeJsonMessage("cadu.protocol.json.invalid.type", event.text));
   }
}

void EndWrapper(ReaderFrame &frame, RequestReader &reader, const ReaderEventData &event)
{
   if (!*TargetAs<Data::DataValuePtr>(frame)) {
      // {} names no value: it would leave an empty slot inside the value,
      // which no reader of values expects.
      return InvalidToken(frame, reader, event);
   }
   // Passing the brace on pops the valueFrame beneath the wrapper.
   reader.PopAndPass(event);
}

void StoreBlob(ReaderFrame &frame, RequestReader &reader, const ReaderEventData &event)
{
   std::string error;
   // Decode problems come back through the out-string; on any of them nothing is stored and the
   // reader enters the error frame.
   std::string bytes = Base64Decode(event.text, error);
   if (!error.empty()) {
      return reader.ReportError(MakeJsonMessage("cadu.protocol.json.invalid.base64", error));
   }
   *TargetAs<Data::DataValuePtr>(frame) =
       Data::BlobValue::Create(std::vector<uint8_t>(bytes.begin(), bytes.end()));
   reader.Pop();
}

void StoreSecret(ReaderFrame &frame, RequestReader &reader, const ReaderEventData &event)
{
   *TargetAs<Data::DataValuePtr>(frame) = Data::SecretValue::Create(event.text);
   reader.Pop();
}

// Null leaves the optional unset; the held optional is still stored when the wrapper closes.
void OptionalUnset(ReaderFrame &, RequestReader &, const ReaderEventData &) {}

// Every further value in the wrapper, member names included, replaces the
// content: the last one wins.
void OptionalContent(ReaderFrame &frame, RequestReader &reader, const ReaderEventData &event)
{
   auto &optional = static_cast<Data::OptionalValue &>(*frame.held);
   // The slot given back by SetValue becomes the target of a new value frame, and the triggering
   // event is delivered to it so that frame starts the content.
   reader.Push(Frame(valueFrame, optional.SetValue(nullptr)));
   reader.Deliver(event);
}

void EndOptional(ReaderFrame &frame, RequestReader &reader, const ReaderEventData &event)
{
   *TargetAs<Data::DataValuePtr>(frame) = frame.held;
   // This frame receives the wrapper's own closing brace, so after storing it passes that brace to
   // EndWrapper.
   reader.PopAndPass(event);
}

void StartStructureName(ReaderFrame &frame, RequestReader &reader, const ReaderEventData &)
{
   reader.Push(Frame(structureNameMember, frame.target));
}

void StartErrorName(ReaderFrame &frame, RequestReader &reader, const ReaderEventData &)
{
   reader.Push(Frame(errorNameMember, frame.target));
}

void StructureName(ReaderFrame &frame, RequestReader &reader, const ReaderEventData &event)
{
   // The shape read is {"structure": {"Point": {"x": 1}}}: the name key creates the value, and
   // fieldsOwnerFrame then expects the object of fields.
   reader.Push(Frame(fieldsOwnerFrame, frame.target, Data::StructValue::Create(event.text)));
}

void ErrorName(ReaderFrame &frame, RequestReader &reader, const ReaderEventData &event)
{
   reader.Push(Frame(fieldsOwnerFrame, frame.target, Data::ErrorValue::Create(event.text)));
}

void StartFields(ReaderFrame &frame, RequestReader &reader, const ReaderEventData &)
{
   // fieldsFrame shares the held compound and has no target: fields are written into the compound
   // directly.
   reader.Push(Frame(fieldsFrame, std::monostate(), frame.held));
}

void EndFieldsOwner(ReaderFrame &frame, RequestReader &reader, const ReaderEventData &event)
{
   *TargetAs<Data::DataValuePtr>(frame) = frame.held;
   // The fields object's closing brace reaches here from fieldsFrame. Storing and then passing it
   // on also pops structureNameMember, and the next brace pops structureNameFrame, so one brace
   // unwinds three frames.
   reader.PopAndPass(event);
}

void Field(ReaderFrame &frame, RequestReader &reader, const ReaderEventData &event)
{
   auto &compound = static_cast<Data::CompoundValue &>(*frame.held);
   // The field's slot is looked up by its name and becomes the target of the new value frame.
   reader.Push(Frame(valueFrame, &compound.GetFields()[event.text]));
}

using E = ReaderEvent;

// No overrides, so every event is an invalid token; ReportError keeps this as the only frame.
const OperationTable errorFrame = MakeOperations({});
const OperationTable rootFrame =
    MakeOperations({{E::StartObject, &StartRequest}, {E::EndObject, &Pop}});
const OperationTable requestMembers =
    MakeOperations({{E::String, &RequestMember}, {E::EndObject, &PopAndPass}});
const OperationTable stringFrame = MakeOperations({{E::String, &StoreString}});
const OperationTable paramsValue =
    MakeOperations({{E::StartObject, &StartParams}, {E::EndObject, &Pop}});
const OperationTable paramsMembers =
    MakeOperations({{E::String, &ParamsMember}, {E::EndObject, &PopAndPass}});
const OperationTable ctxValue = MakeOperations({{E::StartObject, &StartCtx}, {E::EndObject, &Pop}});
const OperationTable ctxMembers =
    MakeOperations({{E::String, &CtxMember}, {E::EndObject, &PopAndPass}});
const OperationTable appCtxValue =
    MakeOperations({{E::StartObject, &StartAppMembers}, {E::EndObject, &Pop}});
const OperationTable appMembers =
    MakeOperations({{E::String, &AppMember}, {E::EndObject, &PopAndPass}});
const OperationTable appEntry = MakeOperations({{E::String, &StoreAppValue}});
const OperationTable securityCtxValue =
    MakeOperations({{E::StartObject, &StartSecurityMembers}, {E::EndObject, &Pop}});
const OperationTable securityMembers =
    MakeOperations({{E::String, &SecurityMember}, {E::EndObject, &PopAndPass}});
const OperationTable securityEntry = MakeOperations(
    {{E::String, &StoreSecurityString}, {E::StartObject, &StartSecurityMap}, {E::EndObject, &Pop}});
const OperationTable securityMapMembers =
    MakeOperations({{E::String, &SecurityMapMember}, {E::EndObject, &PopAndPass}});
// EndObject and EndArray reach a value frame only when they are passed on from a finished wrapper
// or list, and they pop it.
const OperationTable valueFrame = MakeOperations({{E::Null, &StoreScalar},
                                                  {E::Bool, &StoreScalar},
                                                  {E::Int, &StoreScalar},
                                                  {E::Double, &StoreScalar},
                                                  {E::String, &StoreScalar},
                                                  {E::StartArray, &StartList},
                                                  {E::StartObject, &StartWrapper},
                                                  {E::EndObject, &Pop},
                                                  {E::EndArray, &Pop}});
// Every event that starts a value starts an element; only EndArray closes the list.
const OperationTable listFrame = MakeOperations({{E::Null, &ListElement},
                                                 {E::Bool, &ListElement},
                                                 {E::Int, &ListElement},
                                                 {E::Double, &ListElement},
                                                 {E::String, &ListElement},
                                                 {E::StartObject, &ListElement},
                                                 {E::StartArray, &ListElement},
                                                 {E::EndArray, &EndList}});
// A wrapper accepts only member names and its closing brace; the typed frames pushed by
// WrapperName take the value itself.
const OperationTable wrapperFrame =
    MakeOperations({{E::String, &WrapperName}, {E::EndObject, &EndWrapper}});
const OperationTable binaryFrame = MakeOperations({{E::String, &StoreBlob}});
const OperationTable secretFrame = MakeOperations({{E::String, &StoreSecret}});
const OperationTable optionalFrame = MakeOperations({{E::Null, &OptionalUnset},
                                                     {E::Bool, &OptionalContent},
                                                     {E::Int, &OptionalContent},
                                                     {E::Double, &OptionalContent},
                                                     {E::String, &OptionalContent},
                                                     {E::StartObject, &OptionalContent},
                                                     {E::StartArray, &OptionalContent},
                                                     {E::EndObject, &EndOptional}});
const OperationTable structureNameFrame =
    MakeOperations({{E::StartObject, &StartStructureName}, {E::EndObject, &Pop}});
const OperationTable errorNameFrame =
    MakeOperations({{E::StartObject, &StartErrorName}, {E::EndObject, &Pop}});
const OperationTable structureNameMember =
    MakeOperations({{E::String, &StructureName}, {E::EndObject, &Pop}});
const OperationTable errorNameMember =
    MakeOperations({{E::String, &ErrorName}, {E::EndObject, &Pop}});
const OperationTable fieldsOwnerFrame =
    MakeOperations({{E::StartObject, &StartFields}, {E::EndObject, &EndFieldsOwner}});
const OperationTable fieldsFrame =
    MakeOperations({{E::String, &Field}, {E::EndObject, &PopAndPass}});

// ---- Input streams ------------------------------------------------------------

// A std::istream read byte by byte; its end reads as byte 0.
class IStreamStream
{
public:
   typedef char Ch;
   explicit IStreamStream(std::istream &in) : mIn(in) {}
   char Peek() const
   {
      int c = mIn.peek();
      return c == std::char_traits<char>::eof() ? '\0' : static_cast<char>(c);
   }
   char Take()
   {
      int c = mIn.get();
      if (c == std::char_traits<char>::eof()) {
         return '\0';
      }
      // Only bytes actually read are counted, so Tell gives the number taken from the stream.
      ++mTaken;
      return static_cast<char>(c);
   }
   std::size_t Tell() const { return mTaken; }
   char *PutBegin() { return nullptr; } // in-situ parsing only, never used
   void Put(char) {}
   void Flush() {}
   std::size_t PutEnd(char *) { return 0; }

private:
   std::istream &mIn;
   std::size_t mTaken = 0;
};

// ---- Reading and checking one request ----------------------------------------------

template <class Stream>
bool ReadRequest(Stream &stream, Core::ApiRequestVisitor &visitor,
                 std::shared_ptr<const Data::ErrorValue> &error)
{
   // A fresh reader for each request, so frames, fields and messages never carry over.
   RequestReader reader;
   rapidjson::Reader json;
   // Iterative: the depth of the text costs heap, never machine stack. Bytes
   // after the request's value are not the reader's business.
   json.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag>(stream, reader);
   // The handler never returns false, so a parse error here comes from the JSON syntax; messages
   // already hold whatever was recorded before it.
   if (json.HasParseError()) {
      error = MakeProtocolError(ParseError, reader.messages, nullptr);
      return false;
   }

   RequestFields &fields = reader.fields;
   // Checked before the method, so a body lacking jsonrpc, id or method, or whose params set
   // nothing at all, fails as an invalid request without an id. Example: {"id": 7, ...} enters the
   // error frame at 7, so jsonrpc and method are never stored and this branch reports the
   // collected messages.
   if (fields.jsonrpc.empty() || fields.id.empty() || fields.method.empty() ||
       (fields.serviceId.empty() && fields.operationId.empty() && !fields.input &&
        !fields.context)) {
      reader.messages.push_back(MakeJsonMessage("cadu.protocol.json.incomplete.request"));
      error = MakeProtocolError(InvalidRequest, reader.messages, nullptr);
      return false;
   }
   // From here on the id is known, so each error carries it as a pointer to this copy.
   const std::string id = fields.id;
   if (LookUpRequestMethod(fields.method) != RequestMethod::Invoke) {
      reader.messages.push_back(
          MakeJsonMessage("cadu.protocol.json.request.unknown.method", fields.method));
      error = MakeProtocolError(MethodNotFound, reader.messages, &id);
      return false;
   }
   // The method is known, so a missing part of params fails as invalid params.
   if (fields.serviceId.empty() || fields.operationId.empty() || !fields.input || !fields.context) {
      reader.messages.push_back(MakeJsonMessage("cadu.protocol.json.request.invalid.params"));
      error = MakeProtocolError(InvalidParams, reader.messages, &id);
      return false;
   }
   // Every field may be present while some token elsewhere was invalid; those recorded messages
   // still fail the request.
   if (!reader.messages.empty()) {
      error = MakeProtocolError(InvalidParams, reader.messages, &id);
      return false;
   }

   auto method = Core::MethodIdentifier::Create(Core::InterfaceIdentifier::Create(fields.serviceId),
                                                fields.operationId);
   std::error_code result = visitor.Visit(id, method, fields.input, fields.context);
   // The visitor returned no error code, so the call is accepted.
   if (!result) {
      return true;
   }
   // Provider-category codes other than 1 and localization-category codes other than 3 still count
   // as accepted. Provider value 1, and any code of another category, fail as a mismatching
   // operation that carries the id; localization value 3 fails as an invalid request without one.
   if (result.category() == Provider::MakeErrorCode(0).category()) {
      if (result.value() != 1) {
         return true;
      }
   } else if (result.category() == L10n::GetL10nCategory()) {
      if (result.value() != 3) {
         return true;
      }
      error = MakeProtocolError(InvalidRequest, {}, nullptr);
      return false;
   }
   error = MakeProtocolError(MismatchingOperation, {}, &id);
   return false;
}

} // namespace

const char *GetTokenName(ReaderEvent event)
{
   auto index = static_cast<size_t>(event);
   // The cast lets any event value, even one outside the nine, get a name instead of reading past
   // the array.
   return index < 9 ? tokenNames[index] : tokenNames[9];
}

// ---- BufferRangeStream --------------------------------------------------------------

BufferRangeStream::BufferRangeStream(const Buffer *begin, const Buffer *end)
    : mNext(begin), mEnd(end)
{
   // mTotal is the sum of all lengths, so Peek and Take find the end by count rather than by
   // buffer.
   for (const Buffer *buffer = begin; buffer != end; ++buffer) {
      mTotal += buffer->second;
   }
   // Skips leading empty buffers. Example: for lengths {0, 3}, mStart moves to the second buffer
   // and mTotal is 3.
   SkipEmptyBuffers();
}

void BufferRangeStream::SkipEmptyBuffers()
{
   // Stops with either an unread byte at mPosition or no buffers left; while mTaken < mTotal the
   // first holds, which keeps reads in bounds.
   while (mPosition == mLength && mNext != mEnd) {
      mStart = mNext->first;
      mLength = mNext->second;
      mPosition = 0;
      ++mNext;
   }
}

char BufferRangeStream::Peek() const
{
   return mTaken == mTotal ? '\0' : mStart[mPosition];
}

char BufferRangeStream::Take()
{
   if (mTaken == mTotal) {
      return '\n';
   }
   char c = mStart[mPosition++];
   ++mTaken;
   // Moves on as soon as the current buffer is used up, so the next Peek reads the following
   // buffer's first byte.
   SkipEmptyBuffers();
   return c;
}

// ---- RequestReader --------------------------------------------------------------------

RequestReader::RequestReader()
{
   // rootFrame is the base of the stack and accepts only the request's object.
   mFrames.push_back(Frame(rootFrame));
}

void RequestReader::Deliver(const ReaderEventData &event)
{
   if (mFrames.empty()) {
      // Only reachable if events followed the end of the request's value.
      ReaderFrame none = Frame(errorFrame);
      return InvalidToken(none, *this, event);
   }
   ReaderFrame &top = mFrames.back();
   (*top.operations)[static_cast<int>(event.event)](top, *this, event);
}

void RequestReader::Push(ReaderFrame frame)
{
   mFrames.push_back(std::move(frame));
}

void RequestReader::Pop()
{
   mFrames.pop_back();
}

void RequestReader::PopAndPass(const ReaderEventData &event)
{
   mFrames.pop_back();
   Deliver(event);
}

void RequestReader::ReportError(BaseMessage message)
{
   // Past MaxReadMessages the message is dropped, but the switch to the error state still happens.
   if (messages.size() < MaxReadMessages) {
      messages.push_back(std::move(message));
   }
   // A further error keeps the single error frame instead of rebuilding it.
   if (mFrames.size() == 1 && mFrames.back().operations == &errorFrame.operations) {
      return; // already in the error state
   }
   mFrames.clear();
   mFrames.push_back(Frame(errorFrame));
}

bool RequestReader::Null()
{
   Deliver(ReaderEventData{ReaderEvent::Null});
   return true;
}

bool RequestReader::Bool(bool value)
{
   ReaderEventData event{ReaderEvent::Bool};
   event.boolean = value;
   Deliver(event);
   return true;
}

bool RequestReader::Int(int value)
{
   // Every integer becomes one Int event; int and unsigned values both fit in int64_t.
   return Int64(value);
}

bool RequestReader::Uint(unsigned value)
{
   return Int64(value);
}

bool RequestReader::Int64(int64_t value)
{
   ReaderEventData event{ReaderEvent::Int};
   event.integer = value;
   Deliver(event);
   return true;
}

bool RequestReader::Uint64(uint64_t value)
{
   // Above the signed range the bits are kept: 2^64 - 1 reads as -1.
   return Int64(static_cast<int64_t>(value));
}

bool RequestReader::Double(double value)
{
   ReaderEventData event{ReaderEvent::Double};
   event.number = value;
   Deliver(event);
   return true;
}

bool RequestReader::String(const char *text, rapidjson::SizeType length, bool)
{
   ReaderEventData event{ReaderEvent::String};
   event.text.assign(text, length);
   Deliver(event);
   return true;
}

bool RequestReader::Key(const char *text, rapidjson::SizeType length, bool copy)
{
   // Keys become String events; frames tell a key from a string value only by where it stands.
   return String(text, length, copy);
}

bool RequestReader::StartObject()
{
   Deliver(ReaderEventData{ReaderEvent::StartObject});
   return true;
}

bool RequestReader::EndObject(rapidjson::SizeType)
{
   Deliver(ReaderEventData{ReaderEvent::EndObject});
   return true;
}

bool RequestReader::StartArray()
{
   Deliver(ReaderEventData{ReaderEvent::StartArray});
   return true;
}

bool RequestReader::EndArray(rapidjson::SizeType)
{
   Deliver(ReaderEventData{ReaderEvent::EndArray});
   return true;
}

// ---- JsonApiRequestDeserializer -------------------------------------------------------

bool JsonApiRequestDeserializer::Deserialize(std::istream &in, Core::ApiRequestVisitor &visitor,
                                             std::shared_ptr<const Data::ErrorValue> &error)
{
   // Any bytes after the request stay in the stream unread.
   IStreamStream stream(in);
   return ReadRequest(stream, visitor, error);
}

bool JsonApiRequestDeserializer::Deserialize(boost::asio::streambuf &in,
                                             Core::ApiRequestVisitor &visitor,
                                             std::shared_ptr<const Data::ErrorValue> &error)
{
   // The streambuf's readable bytes are read in place as one buffer.
   auto readable = in.data();
   const BufferRangeStream::Buffer buffers[] = {
       {static_cast<const char *>(readable.data()), readable.size()}};
   BufferRangeStream stream(std::begin(buffers), std::end(buffers));
   bool accepted = ReadRequest(stream, visitor, error);
   // Removes exactly the bytes the parser took, whether or not the request was accepted, so
   // anything after it stays for the next read.
   in.consume(stream.Tell());
   return accepted;
}

} // namespace Json
} // namespace Protocol
} // namespace Cadu
