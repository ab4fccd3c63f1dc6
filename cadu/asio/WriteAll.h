// The composed writes of the transport: a whole buffer sequence written in
// steps of at most 16 buffers and 65536 bytes, so that each step is bounded
// by the write time-out on its own.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>

namespace Cadu
{
namespace Asio
{

constexpr std::size_t writeStepBuffers = 16;
constexpr std::size_t writeStepBytes = 65536;

namespace Detail
{

// The part of the caller's sequence that one step offers.
struct WriteStep {
   std::array<boost::asio::const_buffer, writeStepBuffers> items;
   std::size_t count = 0;
   const boost::asio::const_buffer *begin() const { return items.data(); }
   const boost::asio::const_buffer *end() const { return items.data() + count; }
};

template <typename Stream, typename Handler>
class WriteAllOperation : public std::enable_shared_from_this<WriteAllOperation<Stream, Handler>>
{
public:
   template <typename ConstBuffers>
   WriteAllOperation(std::shared_ptr<Stream> stream, const ConstBuffers &buffers, Handler handler)
       : stream_(std::move(stream)), handler_(std::move(handler))
   {
      for (auto it = boost::asio::buffer_sequence_begin(buffers);
           it != boost::asio::buffer_sequence_end(buffers); ++it) {
         boost::asio::const_buffer buffer(*it);
         if (buffer.size() > 0)
            remaining_.push_back(buffer);
      }
   }

   // Even an empty sequence completes through the event loop, never inside WriteAll.
   void Start()
   {
      if (remaining_.empty()) {
         boost::asio::post(stream_->get_executor(),
                           [self = this->shared_from_this()]() { self->Step(); });
         return;
      }
      Step();
   }

   void Step()
   {
      if (next_ == remaining_.size()) {
         handler_(boost::system::error_code(), written_);
         return;
      }
      WriteStep step;
      std::size_t bytes = 0;
      for (std::size_t i = next_;
           i < remaining_.size() && step.count < writeStepBuffers && bytes < writeStepBytes; ++i) {
         auto piece = boost::asio::buffer(remaining_[i], writeStepBytes - bytes);
         step.items[step.count++] = piece;
         bytes += piece.size();
      }
      stream_->async_write_some(
          step, [self = this->shared_from_this()](boost::system::error_code ec, std::size_t bytes) {
             self->Written(ec, bytes);
          });
   }

private:
   void Written(const boost::system::error_code &ec, std::size_t bytes)
   {
      written_ += bytes;
      Consume(bytes);
      if (ec || bytes == 0) {
         handler_(ec, written_);
         return;
      }
      Step();
   }

   void Consume(std::size_t bytes)
   {
      while (bytes > 0 && next_ < remaining_.size()) {
         std::size_t taken = std::min(bytes, remaining_[next_].size());
         remaining_[next_] += taken;
         bytes -= taken;
         if (remaining_[next_].size() == 0)
            ++next_;
      }
   }

   std::shared_ptr<Stream> stream_;
   Handler handler_;
   std::vector<boost::asio::const_buffer> remaining_;
   std::size_t next_ = 0;
   std::size_t written_ = 0;
};

} // namespace Detail

// Writes the whole sequence (which the caller keeps alive) and then calls
// handler(error, total written) once. It stops early on an error or on a
// step that writes nothing.
template <typename Stream, typename ConstBuffers, typename Handler>
void WriteAll(std::shared_ptr<Stream> stream, const ConstBuffers &buffers, Handler &&handler)
{
   using Operation = Detail::WriteAllOperation<Stream, std::decay_t<Handler>>;
   std::make_shared<Operation>(std::move(stream), buffers, std::forward<Handler>(handler))->Start();
}

// As WriteAll; when everything went out without error the connection is
// closed, after an error nothing more is done. The handler runs last.
template <typename Stream, typename Handler>
void WriteAllThenClose(std::shared_ptr<Stream> stream, boost::asio::const_buffer buffer,
                       Handler &&handler)
{
   auto target = stream;
   WriteAll(std::move(stream), buffer,
            [target, handler = std::forward<Handler>(handler)](boost::system::error_code ec,
                                                               std::size_t written) mutable {
               if (!ec)
                  target->Close();
               handler(ec, written);
            });
}

template <typename Stream>
void WriteAllThenClose(std::shared_ptr<Stream> stream, boost::asio::const_buffer buffer)
{
   WriteAllThenClose(std::move(stream), buffer, [](boost::system::error_code, std::size_t) {});
}

} // namespace Asio
} // namespace Cadu
