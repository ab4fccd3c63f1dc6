// The bodies of answers to calls: every write through OutChunkedBodyStrm
// becomes one HTTP/1.1 chunk on the connection, and a streamed answer wraps
// each message in a frame first. Chunks and frames share one layout: the
// length in lower-case hexadecimal, CR LF, the bytes, CR LF. No body byte is
// copied: the pieces point at the caller's bytes, at the digits and at literals.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/streambuf.hpp>

#include "asio/WriteAll.h"

namespace Cadu
{
namespace Transport
{
namespace Http
{
namespace HttpDetail
{

constexpr std::string_view lineEnd = "\r\n";
// Ends a chunked body; written on the connection stream itself, never
// through the chunking stream.
constexpr std::string_view lastChunk = "0\r\n\r\n";

// Appends the length line and the payload pieces of one chunk or frame;
// digits must hold 16 characters and stay alive until the write has ended.
template <typename ConstBuffers>
std::size_t AppendLengthPrefixed(std::vector<boost::asio::const_buffer> &pieces, char *digits,
                                 const ConstBuffers &payload)
{
   std::size_t total = boost::asio::buffer_size(payload);
   int count = std::snprintf(digits, 16, "%llx", static_cast<unsigned long long>(total));
   pieces.emplace_back(digits, count);
   pieces.emplace_back(lineEnd.data(), lineEnd.size());
   for (auto it = boost::asio::buffer_sequence_begin(payload);
        it != boost::asio::buffer_sequence_end(payload); ++it) {
      boost::asio::const_buffer buffer(*it);
      if (buffer.size() > 0)
         pieces.push_back(buffer);
   }
   pieces.emplace_back(lineEnd.data(), lineEnd.size());
   return total;
}

// The composed write stops without an error on a step that wrote nothing;
// for an answer that is a failure all the same.
inline boost::system::error_code WriteOutcome(const boost::system::error_code &ec,
                                              std::size_t written, std::size_t expected)
{
   if (!ec && written != expected)
      return boost::asio::error::broken_pipe;
   return ec;
}

// Shared by the writes of one answer, one write at a time: pieces and digits
// are reused for every chunk.
template <typename Stream>
class OutChunkedBodyStrm : public std::enable_shared_from_this<OutChunkedBodyStrm<Stream>>
{
public:
   using executor_type = typename Stream::executor_type;

   explicit OutChunkedBodyStrm(std::shared_ptr<Stream> stream) : stream_(std::move(stream)) {}

   executor_type get_executor() { return stream_->get_executor(); }

   // Writes the whole sequence as one chunk; the handler receives (error,
   // payload bytes), 0 bytes on error. An empty sequence writes nothing,
   // since a chunk without payload would end the body.
   template <typename ConstBuffers, typename Handler>
   void AsyncWriteSome(const ConstBuffers &buffers, Handler &&handler)
   {
      if (boost::asio::buffer_size(buffers) == 0) {
         boost::asio::post(get_executor(), [handler = std::forward<Handler>(handler)]() mutable {
            handler(boost::system::error_code(), std::size_t(0));
         });
         return;
      }
      pieces_.clear();
      std::size_t payload = AppendLengthPrefixed(pieces_, digits_, buffers);
      std::size_t wire = boost::asio::buffer_size(pieces_);
      Asio::WriteAll(stream_, pieces_,
                     [self = this->shared_from_this(), payload, wire,
                      handler = std::forward<Handler>(handler)](boost::system::error_code ec,
                                                                std::size_t written) mutable {
                        ec = WriteOutcome(ec, written, wire);
                        handler(ec, ec ? std::size_t(0) : payload);
                     });
   }

   // The name the composed writes call.
   template <typename ConstBuffers, typename Handler>
   void async_write_some(const ConstBuffers &buffers, Handler &&handler)
   {
      AsyncWriteSome(buffers, std::forward<Handler>(handler));
   }

private:
   std::shared_ptr<Stream> stream_;
   std::vector<boost::asio::const_buffer> pieces_;
   char digits_[16] = {};
};

namespace FrameBodyWriter
{

// One frame of a streamed answer; the write holds it until it has ended,
// because the pieces point into it.
class Writer
{
public:
   // Writes the frame around message through out with the composed writes,
   // then calls completion(error). The message's bytes must stay alive until then.
   template <typename OutStream, typename Completion>
   static void Write(std::shared_ptr<Writer> writer, std::shared_ptr<OutStream> out,
                     boost::asio::const_buffer message, Completion &&completion)
   {
      Writer &frame = *writer;
      AppendLengthPrefixed(frame.pieces, frame.digits, message);
      std::size_t size = boost::asio::buffer_size(frame.pieces);
      Asio::WriteAll(
          std::move(out), frame.pieces,
          [writer = std::move(writer), size, completion = std::forward<Completion>(completion)](
              boost::system::error_code ec, std::size_t written) mutable {
             completion(WriteOutcome(ec, written, size));
          });
   }

   char digits[16] = {};
   std::vector<boost::asio::const_buffer> pieces;
};

} // namespace FrameBodyWriter

// Writes one serialized message of an answer through its chunking stream:
// framed for a streamed answer, as it is otherwise (every 65536 bytes one
// chunk). The message stays alive until done(error) has been called.
template <typename OutStream>
void WriteResponseMessage(const std::shared_ptr<OutStream> &out, bool framed,
                          std::shared_ptr<boost::asio::streambuf> message,
                          std::function<void(const boost::system::error_code &)> done)
{
   boost::asio::const_buffer bytes(message->data());
   if (framed) {
      FrameBodyWriter::Writer::Write(std::make_shared<FrameBodyWriter::Writer>(), out, bytes,
                                     [message = std::move(message), done = std::move(done)](
                                         const boost::system::error_code &ec) { done(ec); });
      return;
   }
   Asio::WriteAll(out, bytes,
                  [message = std::move(message), done = std::move(done),
                   size = bytes.size()](boost::system::error_code ec, std::size_t written) {
                     done(WriteOutcome(ec, written, size));
                  });
}

// Ends a chunked body on the connection stream; handler(error, bytes written).
template <typename Stream, typename Handler>
void WriteLastChunk(std::shared_ptr<Stream> stream, Handler &&handler)
{
   Asio::WriteAll(std::move(stream), boost::asio::buffer(lastChunk.data(), lastChunk.size()),
                  std::forward<Handler>(handler));
}

} // namespace HttpDetail
} // namespace Http
} // namespace Transport
} // namespace Cadu
