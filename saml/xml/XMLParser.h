/*
 * XMLParser.h -- XML text to the tree of Node.h, over expat. A tree-building
 * handler turns expat's events into nodes. In secure mode the handler bounds
 * the bytes, nodes and nesting depth of a document; entity declarations are
 * refused in every mode, since internal entities let a small text expand into
 * a huge tree and no SAML token needs them.
 */
#ifndef SAML_XML_XMLPARSER_H
#define SAML_XML_XMLPARSER_H

#include "saml/Exception.h"
#include "saml/Stream.h"
#include "saml/xml/Node.h"

#include <cstdint>
#include <string>

namespace Saml
{
namespace Xml
{

// Carries the line at which expat stopped.
class XMLParseException : public Exception
{
public:
   XMLParseException(const std::string &message, int32_t line) : Exception(message), line_(line) {}
   int32_t GetLineNumber() const { return line_; }

private:
   int32_t line_;
};

// Raised by the handler to stop a parse; never leaves Parse.
class ParsingAbortedException : public Exception
{
public:
   ParsingAbortedException() : Exception("") {}
};

// Receives the events of one parse at a time; called by the parser only.
class XMLHandler : public boost::intrusive_ref_counter<XMLHandler, boost::thread_safe_counter>
{
public:
   virtual ~XMLHandler() = default;
   virtual void ProcessingInstruction(const std::string &target, const std::string &data) = 0;
   // attributes: expat's null-terminated list of alternating names and values.
   virtual void StartElement(const std::string &name, int32_t line, int32_t column,
                             const char **attributes) = 0;
   virtual void EndElement(const std::string &name) = 0;
   virtual void StartCData() = 0;
   virtual void EndCData() = 0;
   virtual void Comment(const std::string &text) = 0;
   virtual void Characters(const char *bytes, int32_t length) = 0;
   virtual void XmlDeclaration(const std::string &version, const std::string &encoding) = 0;
   virtual void StartDocument(NodePtr &document) = 0;
   virtual void StartDocument(bool secure, NodePtr &document) = 0;
   virtual void EndDocument() = 0;
};

typedef boost::intrusive_ptr<XMLHandler> XMLHandlerPtr;

/*
 * Each Parse gives a new, independent document in the out reference; on any
 * failure it raises XMLParseException and leaves the out reference as it was.
 */
class XMLParser : public boost::intrusive_ref_counter<XMLParser, boost::thread_safe_counter>
{
public:
   virtual ~XMLParser() = default;
   virtual void Parse(Reader &reader, NodePtr &document) = 0;
   virtual void Parse(const std::string &text, NodePtr &document) = 0;
   virtual void Parse(Reader &reader, bool secure, NodePtr &document) = 0;
   virtual void Parse(const std::string &text, bool secure, NodePtr &document) = 0;
   virtual void SetHandler(XMLHandler *handler) = 0;
   virtual XMLHandler *GetHandler() const = 0;
};

typedef boost::intrusive_ptr<XMLParser> XMLParserPtr;

// A limit is exceeded when its count becomes greater than it; secure mode only.
XMLHandler *CreateXMLDocHandler(int64_t maxBytes, int64_t maxNodes, int64_t maxDepth);
XMLParser *CreateXMLParser(XMLHandler *handler);

} // namespace Xml
} // namespace Saml

#endif
