// The protocol seams of a call: the request deserializer that turns a body
// into one call for a request visitor, the response serializer that writes a
// result, a progress report or a protocol error, and the request serializer
// that writes a call back as text. The transport picks the implementations.
#pragma once

#include <istream>
#include <memory>
#include <streambuf>
#include <string>
#include <system_error>

#include <boost/asio/streambuf.hpp>

#include "core/ExecutionContext.h"
#include "core/MethodIdentifier.h"
#include "core/MethodResult.h"
#include "data/DataValue.h"
#include "util/ORange.h"

namespace Cadu
{
namespace Core
{

// Receives one decoded call. Success is a code of value 0; the deserializer
// maps any other code to its protocol answer.
class ApiRequestVisitor
{
public:
   virtual std::error_code Visit(const std::string &requestId,
                                 const std::shared_ptr<MethodIdentifier> &method,
                                 const Data::DataValuePtr &input,
                                 const std::shared_ptr<ExecutionContext> &context) = 0;
   virtual ~ApiRequestVisitor() = default;
};

// True when the call reached the visitor and it accepted it; false with the
// protocol error value set otherwise.
class ApiRequestDeserializer
{
public:
   virtual bool Deserialize(std::istream &in, ApiRequestVisitor &visitor,
                            std::shared_ptr<const Data::ErrorValue> &error) = 0;
   // Parses the readable bytes in place and consumes exactly those the
   // parser took; whatever follows the request stays in the buffer.
   virtual bool Deserialize(boost::asio::streambuf &in, ApiRequestVisitor &visitor,
                            std::shared_ptr<const Data::ErrorValue> &error) = 0;
   virtual ~ApiRequestDeserializer() = default;
};

// Writes answers straight into the range; a request id pointer may be null.
class ApiResponseSerializer
{
public:
   virtual bool SerializeResult(const std::string *requestId,
                                const std::shared_ptr<const MethodResult> &result, ORange &out,
                                bool stream) = 0;
   virtual bool SerializeProgress(const std::string *requestId, const Progress &progress,
                                  ORange &out) = 0;
   virtual bool SerializeResponse(const std::shared_ptr<const Data::ErrorValue> &error,
                                  ORange &out) = 0;
   virtual ~ApiResponseSerializer() = default;
};

class ApiRequestSerializer
{
public:
   virtual bool Serialize(const std::string &requestId,
                          const std::shared_ptr<const MethodIdentifier> &method,
                          const Data::DataValuePtr &input,
                          const std::shared_ptr<const ExecutionContext> &context,
                          std::streambuf &out, std::shared_ptr<const Data::ErrorValue> &error) = 0;
   virtual ~ApiRequestSerializer() = default;
};

} // namespace Core
} // namespace Cadu
