// A connection stream that can take bytes back: the head parser returns what
// it read beyond a request head, and later reads are served from those bytes
// (from memory, but still completing through the event loop) before the
// socket is read again.
#pragma once

#include <cstddef>
#include <system_error>
#include <utility>

#include <boost/asio/buffer.hpp>

#include "asio/PutbackBuffer.h"
#include "asio/TimeoutBaseStream.h"

namespace Cadu
{
namespace Asio
{

struct PutbackLimit {
   std::size_t bytes;
};

template <typename Inner> class AsyncPutbackStream
{
public:
   using executor_type = typename Inner::executor_type;
   using lowest_layer_type = typename Inner::lowest_layer_type;

   template <typename... Args>
   explicit AsyncPutbackStream(Args &&...args) : inner_(std::forward<Args>(args)...)
   {
   }

   // Tests bound the buffer to reach its limit; connections leave it unbounded.
   template <typename... Args>
   AsyncPutbackStream(PutbackLimit limit, Args &&...args)
       : inner_(std::forward<Args>(args)...), putback_(limit.bytes)
   {
   }

   executor_type get_executor() { return inner_.get_executor(); }
   lowest_layer_type &lowest_layer() { return inner_.lowest_layer(); }
   Inner &next_layer() { return inner_; }
   void Close() { inner_.Close(); }

   template <typename MutableBuffers, typename Handler>
   void async_read_some(const MutableBuffers &buffers, Handler &&handler)
   {
      if (putback_.Serve(get_executor(), buffers, handler))
         return;
      inner_.async_read_some(buffers, std::forward<Handler>(handler));
   }

   template <typename ConstBuffers, typename Handler>
   void async_write_some(const ConstBuffers &buffers, Handler &&handler)
   {
      inner_.async_write_some(buffers, std::forward<Handler>(handler));
   }

   // Appends the bytes for later reads; nothing is appended when the buffer
   // cannot grow (AsioCategory code 1).
   std::error_code Putback(boost::asio::const_buffer bytes) { return putback_.Putback(bytes); }

   std::size_t PutbackSize() const { return putback_.Size(); }

private:
   Inner inner_;
   PutbackBuffer putback_;
};

// The connection's own stream (stack S1); the body and expect-continue
// streams wrap it.
using ConnectionStream = AsyncPutbackStream<TimeoutBaseStream<>>;

} // namespace Asio
} // namespace Cadu
