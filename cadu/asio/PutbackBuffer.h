// Bytes given back to a stream after it read too far: the next reads are
// served from them (from memory, but still completing through the event
// loop) before the layer below is read again.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/system/error_code.hpp>

#include "core/ErrorCategories.h"

namespace Cadu
{
namespace Asio
{

class PutbackBuffer
{
public:
   PutbackBuffer() = default;
   // A bounded buffer, for tests that need to reach the bound.
   explicit PutbackBuffer(std::size_t limit) : bytes_(limit) {}

   // Appends the bytes; nothing is appended when the buffer cannot grow
   // (AsioCategory code 1).
   std::error_code Putback(boost::asio::const_buffer bytes)
   {
      try {
         auto space = bytes_.prepare(bytes.size());
         bytes_.commit(boost::asio::buffer_copy(space, bytes));
      } catch (const std::length_error &) {
         return MakeErrorCode(1);
      }
      return {};
   }

   std::size_t Size() const { return bytes_.size(); }

   // True when the read was served from here: the handler has been taken and
   // runs later through the executor, never inside the caller.
   template <typename Executor, typename MutableBuffers, typename Handler>
   bool Serve(const Executor &executor, const MutableBuffers &buffers, Handler &handler)
   {
      if (bytes_.size() == 0)
         return false;
      std::size_t copied = boost::asio::buffer_copy(buffers, bytes_.data());
      bytes_.consume(copied);
      boost::asio::post(executor, [handler = std::move(handler), copied]() mutable {
         handler(boost::system::error_code(), copied);
      });
      return true;
   }

private:
   boost::asio::streambuf bytes_;
};

} // namespace Asio
} // namespace Cadu
