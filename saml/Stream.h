/*
 * Stream.h -- the byte streams through which the SAML library reads XML text
 * and writes serialized and canonical output, each with an in-memory form.
 */
#ifndef SAML_STREAM_H
#define SAML_STREAM_H

#include <cstdint>
#include <string>

namespace Saml
{

class Reader
{
public:
   // Copies up to length bytes; the number copied, or -1 once nothing is left.
   virtual int32_t Read(char *buffer, int32_t length) = 0;
   virtual ~Reader() = default;
};

class Writer
{
public:
   virtual void Write(const char *bytes, int32_t length) = 0;
   virtual ~Writer() = default;
};

// Reads a private copy of the whole input.
class StringReader : public Reader
{
public:
   explicit StringReader(const std::string &text) : text_(text) {}
   int32_t Read(char *buffer, int32_t length) override;

private:
   std::string text_;
   int32_t position_ = 0;
};

// Collects everything written; the owner reads Str() when writing is done.
class StringWriter : public Writer
{
public:
   void Write(const char *bytes, int32_t length) override { text_.append(bytes, length); }
   const std::string &Str() const { return text_; }

private:
   std::string text_;
};

} // namespace Saml

#endif
