// The streams a request body is read through. Each wraps the stream below it
// (held shared) and offers the same read-some and write-some as the
// connection stream: a Content-Length body that ends exactly at its length,
// a chunked body decoded in place, and the expect-continue stream that sends
// the interim "100 Continue" before the first body byte is read. Writes go
// straight down to the connection.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/streambuf.hpp>

#include "asio/PutbackBuffer.h"
#include "asio/WriteAll.h"
#include "core/ErrorCategories.h"
#include "transport/TransportErrors.h"
#include "transport/picohttp/PicoHttpParser.h"
#include "transport/picohttp/RequestHead.h"

namespace Cadu
{
namespace Transport
{
namespace PicoHttp
{
namespace PicoHttpDetail
{

template <typename MutableBuffers>
boost::asio::mutable_buffer FirstBuffer(const MutableBuffers &buffers)
{
   for (auto it = boost::asio::buffer_sequence_begin(buffers);
        it != boost::asio::buffer_sequence_end(buffers); ++it) {
      boost::asio::mutable_buffer buffer(*it);
      if (buffer.size() > 0)
         return buffer;
   }
   return {};
}

template <typename Executor, typename Handler>
void CompleteLater(const Executor &executor, Handler &&handler, boost::system::error_code error)
{
   boost::asio::post(executor, [handler = std::forward<Handler>(handler), error]() mutable {
      handler(error, 0);
   });
}

// Shared plumbing of the wrappers: the inner stream and the pass-through
// operations.
template <typename Inner> class WrappedStream
{
public:
   using executor_type = typename Inner::executor_type;
   using lowest_layer_type = typename Inner::lowest_layer_type;

   explicit WrappedStream(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}

   executor_type get_executor() { return inner_->get_executor(); }
   lowest_layer_type &lowest_layer() { return inner_->lowest_layer(); }
   const std::shared_ptr<Inner> &InnerStream() const { return inner_; }
   void Close() { inner_->Close(); }

   template <typename ConstBuffers, typename Handler>
   void async_write_some(const ConstBuffers &buffers, Handler &&handler)
   {
      inner_->async_write_some(buffers, std::forward<Handler>(handler));
   }

   std::error_code Putback(boost::asio::const_buffer bytes) { return putback_.Putback(bytes); }

protected:
   std::shared_ptr<Inner> inner_;
   Asio::PutbackBuffer putback_;
};

// A body of a known length. No read asks the inner stream for more than what
// is left, so a pipelined next request stays where it is.
template <typename Inner>
class AsyncHttpBodyStream : public WrappedStream<Inner>,
                            public std::enable_shared_from_this<AsyncHttpBodyStream<Inner>>
{
public:
   AsyncHttpBodyStream(std::shared_ptr<Inner> inner, std::uint64_t length)
       : WrappedStream<Inner>(std::move(inner)), length_(length), remaining_(length)
   {
   }

   std::uint64_t Length() const { return length_; }
   std::uint64_t Remaining() const { return remaining_; }

   template <typename MutableBuffers, typename Handler>
   void async_read_some(const MutableBuffers &buffers, Handler &&handler)
   {
      if (this->putback_.Serve(this->get_executor(), buffers, handler))
         return;
      if (remaining_ == 0) {
         CompleteLater(this->get_executor(), std::forward<Handler>(handler),
                       Http::Error::make_error_code(Http::Error::EndOfBody));
         return;
      }
      boost::asio::mutable_buffer target = FirstBuffer(buffers);
      std::size_t wanted =
          static_cast<std::size_t>(std::min<std::uint64_t>(target.size(), remaining_));
      this->inner_->async_read_some(
          boost::asio::buffer(target.data(), wanted),
          [self = this->shared_from_this(), handler = std::forward<Handler>(handler)](
              const boost::system::error_code &error, std::size_t bytes) mutable {
             self->remaining_ -= std::min<std::uint64_t>(bytes, self->remaining_);
             if (error == boost::asio::error::eof) {
                handler(Error::make_error_code(Error::IncompleteBody), 0);
                return;
             }
             handler(error, bytes);
          });
   }

private:
   std::uint64_t length_;
   std::uint64_t remaining_;
};

// A chunked body, decoded in the caller's buffer. The decoder keeps its state
// from one read to the next; bytes after the last chunk and its trailer go
// back to the inner stream for the next request.
template <typename Inner>
class AsyncHttpChunkedBodyStream
    : public WrappedStream<Inner>,
      public std::enable_shared_from_this<AsyncHttpChunkedBodyStream<Inner>>
{
public:
   explicit AsyncHttpChunkedBodyStream(std::shared_ptr<Inner> inner)
       : WrappedStream<Inner>(std::move(inner))
   {
      // Without it the decoder stops before the trailer section and never
      // reports the end of the body.
      decoder_.consume_trailer = 1;
   }

   bool LastChunkSeen() const { return lastChunkSeen_; }

   template <typename MutableBuffers, typename Handler>
   void async_read_some(const MutableBuffers &buffers, Handler &&handler)
   {
      if (this->putback_.Serve(this->get_executor(), buffers, handler))
         return;
      if (lastChunkSeen_) {
         CompleteLater(this->get_executor(), std::forward<Handler>(handler),
                       Http::Error::make_error_code(Http::Error::EndOfBody));
         return;
      }
      ReadChunks(FirstBuffer(buffers), std::forward<Handler>(handler));
   }

private:
   template <typename Handler>
   void ReadChunks(boost::asio::mutable_buffer target, Handler &&handler)
   {
      this->inner_->async_read_some(
          target,
          [self = this->shared_from_this(), target, handler = std::forward<Handler>(handler)](
              const boost::system::error_code &error, std::size_t bytes) mutable {
             self->Decode(target, error, bytes, std::move(handler));
          });
   }

   template <typename Handler>
   void Decode(boost::asio::mutable_buffer target, const boost::system::error_code &error,
               std::size_t bytes, Handler &&handler)
   {
      if (error) {
         handler(error == boost::asio::error::eof ? Error::make_error_code(Error::IncompleteBody)
                                                  : error,
                 0);
         return;
      }
      char *data = static_cast<char *>(target.data());
      ChunkedDecodeResult decoded = DecodeChunked(decoder_, data, bytes);
      if (decoded.result == -1) {
         handler(Error::make_error_code(Error::ChunkParseError), 0);
         return;
      }
      if (decoded.result == -2) {
         if (decoded.size > 0) {
            handler(boost::system::error_code(), decoded.size);
            return;
         }
         // Only size lines, extensions or line ends so far: a completion of
         // 0 bytes would read as the end of the body.
         ReadChunks(target, std::forward<Handler>(handler));
         return;
      }
      if (decoded.result > 0) {
         auto refused = this->inner_->Putback(boost::asio::const_buffer(
             data + decoded.size, static_cast<std::size_t>(decoded.result)));
         if (refused) {
            handler(Http::Error::make_error_code(Http::Error::MessageTooLong), 0);
            return;
         }
      }
      lastChunkSeen_ = true;
      handler(boost::system::error_code(), decoded.size);
   }

   phr_chunked_decoder decoder_ = {};
   bool lastChunkSeen_ = false;
};

constexpr std::string_view continueReply = "HTTP/1.1 100 Continue\r\n\r\n";

// Sends the interim reply once, on the first read, before any body byte is
// handed out; the over-read bytes of the head wait in its own put-back buffer.
template <typename Inner>
class AsyncExpectContinueStream
    : public WrappedStream<Inner>,
      public std::enable_shared_from_this<AsyncExpectContinueStream<Inner>>
{
public:
   explicit AsyncExpectContinueStream(std::shared_ptr<Inner> inner)
       : WrappedStream<Inner>(std::move(inner))
   {
   }

   bool ContinuePending() const { return continuePending_; }

   template <typename MutableBuffers, typename Handler>
   void async_read_some(const MutableBuffers &buffers, Handler &&handler)
   {
      if (!continuePending_) {
         ReadBody(buffers, std::forward<Handler>(handler));
         return;
      }
      Cadu::Asio::WriteAll(
          this->inner_, boost::asio::buffer(continueReply.data(), continueReply.size()),
          [self = this->shared_from_this(), buffers, handler = std::forward<Handler>(handler)](
              const boost::system::error_code &error, std::size_t) mutable {
             self->continuePending_ = false;
             if (error) {
                handler(error, 0);
                return;
             }
             self->ReadBody(buffers, std::move(handler));
          });
   }

private:
   template <typename MutableBuffers, typename Handler>
   void ReadBody(const MutableBuffers &buffers, Handler &&handler)
   {
      if (this->putback_.Serve(this->get_executor(), buffers, handler))
         return;
      this->inner_->async_read_some(buffers, std::forward<Handler>(handler));
   }

   bool continuePending_ = true;
};

} // namespace PicoHttpDetail
} // namespace PicoHttp
} // namespace Transport
} // namespace Cadu
