/*
 * The expat parser object and the handler that builds the tree. Expat runs
 * without namespace processing, so names reach the tree as written.
 */
#include "saml/xml/XMLParser.h"

#include "saml/xml/NodeImpl.h"

#include <expat.h>

#include <cstring>
#include <deque>

namespace Saml
{
namespace Xml
{

namespace
{

// Size of each Reader::Read request and of the parser's buffer_, so each turn of the read loop
// hands at most this many bytes to expat.
const int32_t kReadChunk = 10240;

} // namespace

// Builds a Node tree from parser events. open_ holds the chain of open nodes from outermost to
// innermost, and each new node is appended to the innermost one or to the document. Leaf nodes are
// pushed and popped at once, so they pass the same depth test as elements. In secure mode every
// node and byte is counted against the limits, and crossing one throws ParsingAbortedException out
// of the event.
class XMLDocHandlerImpl : public XMLHandler
{
public:
   XMLDocHandlerImpl(int64_t maxBytes, int64_t maxNodes, int64_t maxDepth)
       : maxBytes_(maxBytes), maxNodes_(maxNodes), maxDepth_(maxDepth)
   {
   }

   // Target and data bytes count toward maxBytes_, and the instruction counts as one node.
   void ProcessingInstruction(const std::string &target, const std::string &data) override
   {
      AddNode(target.size() + data.size());
      PushNode(new ProcessingInstructionNodeImpl(target, data));
      PopNode();
   }

   void StartElement(const std::string &name, int32_t line, int32_t column,
                     const char **attributes) override
   {
      // The counting happens before any node is created, so an element refused by the node or byte
      // limit is never built. Attribute bytes are added per pair below.
      AddNode(name.size());
      // The prefix is everything before the first colon: "ds:Signature" gives prefix "ds" and
      // local name "Signature", and a name without a colon gets an empty prefix. Attribute names
      // are stored whole, colon included.
      size_t colon = name.find(':');
      NodePtr element;
      if (colon == std::string::npos) {
         element = new ElementNodeImpl("", name, line, column);
      } else {
         element = new ElementNodeImpl(name.substr(0, colon), name.substr(colon + 1), line, column);
      }
      ElementNode *asElement = dynamic_cast<ElementNode *>(element.get());
      // Walks the name/value pairs two entries at a time until the null that ends the list.
      for (const char **pair = attributes; pair[0] && pair[1]; pair += 2) {
         AddBytes(strlen(pair[0]) + strlen(pair[1]));
         asElement->SetAttribute(pair[0], pair[1]);
      }
      // The local NodePtr keeps the element alive until PushNode's holder and the parent take it
      // over.
      PushNode(element.get());
   }

   // The name is not compared, because expat has already rejected a mismatched end tag, so popping
   // the innermost open node is enough.
   void EndElement(const std::string &name) override { PopNode(); }

   // The CDATA node stays open until EndCData, so character data inside it becomes a text child of
   // the CDATA node rather than of the element.
   void StartCData() override
   {
      AddNode(0);
      PushNode(new CDataNodeImpl);
   }

   void EndCData() override { PopNode(); }

   void Comment(const std::string &text) override
   {
      AddNode(text.size());
      PushNode(new CommentNodeImpl(text));
      PopNode();
   }

   void Characters(const char *bytes, int32_t length) override
   {
      // Expat splits character data at line ends and references; keep it whole.
      if (!open_.empty()) {
         // A run is merged only into the innermost node's last child, and only when that child is
         // text. "a&amp;b" arriving as "a", "&", "b" becomes one text node "a&b", counted as one
         // node and three bytes. A comment or element between two runs ends the merge.
         TextNode *last = dynamic_cast<TextNode *>(open_.back()->GetLastChild());
         if (last) {
            AddBytes(length);
            last->AppendText(bytes, length);
            return;
         }
      }
      AddNode(length);
      PushNode(new TextNodeImpl(std::string(bytes, length)));
      PopNode();
   }

   // Stored on the document made by StartDocument; only its bytes count, not a node.
   void XmlDeclaration(const std::string &version, const std::string &encoding) override
   {
      AddBytes(version.size() + encoding.size());
      document_->SetVersion(version);
      document_->SetEncoding(encoding);
   }

   void StartDocument(NodePtr &document) override { StartDocument(false, document); }

   // Resetting open_ and both counters lets one handler serve parse after parse. The out reference
   // owns the new document, while document_ is a raw alias used for top-level appends and the
   // declaration.
   void StartDocument(bool secure, NodePtr &document) override
   {
      open_.clear();
      secure_ = secure;
      document_ = new DocumentImpl;
      document = document_;
      nodeCount_ = 0;
      byteCount_ = 0;
   }

   // Only the alias is dropped; the tree lives on through the reference handed out by
   // StartDocument.
   void EndDocument() override
   {
      open_.clear();
      document_ = nullptr;
   }

private:
   // Outside secure mode neither counter moves, so the limits have no effect. With maxBytes_ 100,
   // a running total of 100 passes and 101 throws.
   void AddBytes(int64_t n)
   {
      if (!secure_) {
         return;
      }
      byteCount_ += n;
      if (byteCount_ > maxBytes_) {
         throw ParsingAbortedException();
      }
   }

   // With maxNodes_ 3 the fourth node throws, after its bytes have already been added.
   void AddNode(int64_t n)
   {
      if (!secure_) {
         return;
      }
      AddBytes(n);
      if (++nodeCount_ > maxNodes_) {
         throw ParsingAbortedException();
      }
   }

   void PushNode(Node *node)
   {
      NodePtr hold(node); // a refused child is freed here
      if (open_.empty()) {
         document_->AppendChild(node);
      } else {
         open_.back()->AppendChild(node);
      }
      // The test uses the number of nodes already open: with maxDepth_ 2 a push succeeds while 0,
      // 1 or 2 are open and throws when 3 are.
      if (secure_ && static_cast<int64_t>(open_.size()) > maxDepth_) {
         throw ParsingAbortedException();
      }
      open_.push_back(node);
   }

   Node *PopNode()
   {
      // An empty stack returns nullptr, so an extra pop does nothing.
      if (open_.empty()) {
         return nullptr;
      }
      Node *node = open_.back();
      open_.pop_back();
      return node;
   }

   std::deque<Node *> open_; // innermost last; the tree owns them
   DocumentImpl *document_ = nullptr; // owned by the caller's out reference
   int64_t maxBytes_;
   int64_t maxNodes_;
   int64_t maxDepth_;
   int64_t nodeCount_ = 0;
   int64_t byteCount_ = 0;
   bool secure_ = false;
};

// Wraps one expat parser that is reused across parses. Each Parse resets it, re-registers the
// static callbacks with this object as user data, and feeds it Reader chunks. The callbacks
// forward events to the handler through Deliver, which turns any handler exception into a stop.
class XMLParserImpl : public virtual XMLParser
{
public:
   // The null arguments select expat's default memory functions, no forced encoding and no
   // namespace separator; a failed creation is reported as bad_alloc.
   explicit XMLParserImpl(XMLHandler *handler)
       : handler_(handler), parser_(XML_ParserCreate_MM(nullptr, nullptr, nullptr))
   {
      if (!parser_) {
         throw std::bad_alloc();
      }
   }

   ~XMLParserImpl() override { XML_ParserFree(parser_); }

   void Parse(Reader &reader, NodePtr &document) override { Parse(reader, false, document); }

   void Parse(const std::string &text, NodePtr &document) override
   {
      Parse(text, false, document);
   }

   void Parse(const std::string &text, bool secure, NodePtr &document) override
   {
      StringReader reader(text);
      Parse(reader, secure, document);
   }

   void Parse(Reader &reader, bool secure, NodePtr &document) override;

   void SetHandler(XMLHandler *handler) override { handler_ = handler; }
   XMLHandler *GetHandler() const override { return handler_.get(); }

private:
   // Runs EndDocument whenever Parse leaves after StartDocument, by return or by exception.
   struct EndDocumentGuard {
      XMLHandler &handler;
      ~EndDocumentGuard() { handler.EndDocument(); }
   };

   void Register();

   // Runs one handler operation; whatever it raises stops expat instead.
   template <typename Call> static void Deliver(void *userData, Call call)
   {
      XMLParserImpl *self = static_cast<XMLParserImpl *>(userData);
      if (self->stopped_) {
         return; // expat may still report an event or two after a stop
      }
      try {
         call(*self->handler_);
      } catch (...) {
         self->Stop();
      }
   }

   // With resumable false, expat makes the running XML_Parse return XML_STATUS_ERROR with an
   // aborted code, which Parse reports as XMLParseException. This is how a handler exception or an
   // entity declaration ends a parse.
   void Stop()
   {
      stopped_ = true;
      XML_StopParser(parser_, XML_FALSE);
   }

   static void OnStartElement(void *userData, const XML_Char *name, const XML_Char **attributes);
   static void OnEndElement(void *userData, const XML_Char *name);
   static void OnProcessingInstruction(void *userData, const XML_Char *target,
                                       const XML_Char *data);
   static void OnStartCData(void *userData);
   static void OnEndCData(void *userData);
   static void OnComment(void *userData, const XML_Char *text);
   static void OnCharacters(void *userData, const XML_Char *bytes, int length);
   static void OnXmlDeclaration(void *userData, const XML_Char *version,
                                const XML_Char *encoding, int standalone);
   static void OnEntityDeclaration(void *userData, const XML_Char *, int, const XML_Char *, int,
                                   const XML_Char *, const XML_Char *, const XML_Char *,
                                   const XML_Char *);

   XMLHandlerPtr handler_;
   XML_Parser parser_;
   bool secure_ = false;
   bool stopped_ = false;
   char buffer_[kReadChunk];
};

// Needed after every XML_ParserReset, since a reset clears the callbacks registered on the parser.
void XMLParserImpl::Register()
{
   XML_SetUserData(parser_, this);
   XML_SetElementHandler(parser_, OnStartElement, OnEndElement);
   XML_SetProcessingInstructionHandler(parser_, OnProcessingInstruction);
   XML_SetCdataSectionHandler(parser_, OnStartCData, OnEndCData);
   XML_SetCommentHandler(parser_, OnComment);
   XML_SetCharacterDataHandler(parser_, OnCharacters);
   XML_SetXmlDeclHandler(parser_, OnXmlDeclaration);
   XML_SetEntityDeclHandler(parser_, OnEntityDeclaration);
}

void XMLParserImpl::Parse(Reader &reader, bool secure, NodePtr &document)
{
   XML_ParserReset(parser_, nullptr);
   Register();
   secure_ = secure;
   stopped_ = false;
   NodePtr built;
   // StartDocument runs before the guard exists, so EndDocument is only promised once a document
   // has been started.
   handler_->StartDocument(secure, built);
   XMLHandlerPtr handler = handler_; // kept even if a callback replaced it
   EndDocumentGuard guard{*handler};
   for (;;) {
      int32_t n = reader.Read(buffer_, kReadChunk);
      // A negative Read marks the end; expat then gets an empty final chunk so it can report
      // unclosed elements or an empty input.
      bool final = n < 0;
      if (XML_Parse(parser_, buffer_, final ? 0 : n, final) == XML_STATUS_ERROR) {
         const XML_LChar *text = XML_ErrorString(XML_GetErrorCode(parser_));
         throw XMLParseException(text ? text : "Unknown XML_Parse failure",
                                 static_cast<int32_t>(XML_GetCurrentLineNumber(parser_)));
      }
      if (final) {
         break;
      }
   }
   // The tree reaches the out reference only after the final chunk parses, so any thrown exception
   // leaves the caller's reference untouched.
   document = built;
}

void XMLParserImpl::OnStartElement(void *userData, const XML_Char *name,
                                   const XML_Char **attributes)
{
   XMLParserImpl *self = static_cast<XMLParserImpl *>(userData);
   // Read before Deliver, so the element records expat's position for this start tag.
   int32_t line = static_cast<int32_t>(XML_GetCurrentLineNumber(self->parser_));
   int32_t column = static_cast<int32_t>(XML_GetCurrentColumnNumber(self->parser_));
   Deliver(userData, [&](XMLHandler &handler) {
      handler.StartElement(name, line, column, attributes);
   });
}

void XMLParserImpl::OnEndElement(void *userData, const XML_Char *name)
{
   Deliver(userData, [&](XMLHandler &handler) { handler.EndElement(name); });
}

void XMLParserImpl::OnProcessingInstruction(void *userData, const XML_Char *target,
                                            const XML_Char *data)
{
   Deliver(userData, [&](XMLHandler &handler) { handler.ProcessingInstruction(target, data); });
}

void XMLParserImpl::OnStartCData(void *userData)
{
   Deliver(userData, [&](XMLHandler &handler) { handler.StartCData(); });
}

void XMLParserImpl::OnEndCData(void *userData)
{
   Deliver(userData, [&](XMLHandler &handler) { handler.EndCData(); });
}

void XMLParserImpl::OnComment(void *userData, const XML_Char *text)
{
   Deliver(userData, [&](XMLHandler &handler) { handler.Comment(text); });
}

void XMLParserImpl::OnCharacters(void *userData, const XML_Char *bytes, int length)
{
   Deliver(userData, [&](XMLHandler &handler) { handler.Characters(bytes, length); });
}

void XMLParserImpl::OnXmlDeclaration(void *userData, const XML_Char *version,
                                     const XML_Char *encoding, int standalone)
{
   Deliver(userData, [&](XMLHandler &handler) {
      // Expat passes null for an absent version or encoding; these become empty strings, and
      // standalone is not forwarded.
      handler.XmlDeclaration(version ? version : "", encoding ? encoding : "");
   });
}

void XMLParserImpl::OnEntityDeclaration(void *userData, const XML_Char *, int, const XML_Char *,
                                        int, const XML_Char *, const XML_Char *,
                                        const XML_Char *, const XML_Char *)
{
   // Refused in every mode: expanding entities lets a small token grow without bound.
   static_cast<XMLParserImpl *>(userData)->Stop();
}

// The returned handler is meant for XMLParserImpl, whose handler_ holds a counted reference to it.
XMLHandler *CreateXMLDocHandler(int64_t maxBytes, int64_t maxNodes, int64_t maxDepth)
{
   return new XMLDocHandlerImpl(maxBytes, maxNodes, maxDepth);
}

XMLParser *CreateXMLParser(XMLHandler *handler)
{
   return new XMLParserImpl(handler);
}

} // namespace Xml
} // namespace Saml
