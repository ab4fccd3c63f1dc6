// The two callbacks the request handler gives every protocol handler: the
// notice that a request has been read, and the completion that logs the
// outcome and decides what happens to the connection. Every line carries the
// address of the request's transaction in square brackets, the request's
// identity in the log; without a logger nothing is written.
#pragma once

#include <functional>
#include <memory>
#include <ostream>

#include <boost/system/error_code.hpp>

#include "data/DataValue.h"
#include "log/Logger.h"

namespace Cadu
{
namespace Transport
{
namespace Http
{

// Called once per request, after its body was read, before it is decoded.
template <class Transaction> struct RequestReceivedNotice {
   void operator()() const
   {
      if (!logger) {
         return;
      }
      if (auto record = logger->OpenRecord(Log::Debug)) {
         record->Stream() << "Request received"
                          << "[" << static_cast<const void *>(transaction.get()) << "]"
                          << std::endl;
      }
   }

   std::shared_ptr<Log::Logger> logger;      // may be empty
   std::shared_ptr<Transaction> transaction; // kept alive for the log identity
};

// Ends one exchange. Success hands the connection to the continuation for
// its next request; a failure closes the connection, since what is left on
// it can no longer be trusted to start at a request head. Stacks whose body
// framing cannot tell where the request ended get an empty continuation.
template <class Request, class Stream, class Transaction> struct RequestCompletionCallback {
   using Continuation = std::function<void(const std::shared_ptr<Stream> &)>;

   void operator()(const std::shared_ptr<const Data::ErrorValue> &error) const
   {
      const void *address = transaction.get();
      if (!error) {
         if (logger) {
            if (auto record = logger->OpenRecord(Log::Trace)) {
               record->Stream() << "Request handled"
                                << "[" << address << "]";
            }
         }
         if (continuation) {
            continuation(stream);
         }
         return;
      }
      if (logger) {
         if (auto record = logger->OpenRecord(Log::Trace)) {
            record->Stream() << "Handle request error: "
                             << "[" << address << "]" << error->ToString();
         }
      }
      boost::system::error_code ignored;
      stream->lowest_layer().close(ignored);
   }

   std::shared_ptr<Request> request;
   std::shared_ptr<Stream> stream;
   Continuation continuation; // empty: the connection is not read again
   std::shared_ptr<Log::Logger> logger;
   std::shared_ptr<Transaction> transaction;
};

} // namespace Http
} // namespace Transport
} // namespace Cadu
