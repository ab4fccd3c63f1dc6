// The TCP layer under every connection: each read is bounded by readTimeout
// and each write by writeTimeout; a time-out shuts the socket down in both
// directions so that the pending operation fails and the HTTP layers above
// end the request. The timers live in a shared block so that a queued timer
// handler keeps them (and the mutex) alive after the stream is gone.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

namespace Cadu
{
namespace Asio
{

struct IOTimeouts {
   std::chrono::nanoseconds readTimeout;
   std::chrono::nanoseconds writeTimeout;
};

template <typename Socket = boost::asio::ip::tcp::socket, typename Mutex = std::mutex,
          typename Timer = boost::asio::steady_timer>
class TimeoutBaseStream
{
public:
   using executor_type = typename Socket::executor_type;
   using lowest_layer_type = Socket;

   TimeoutBaseStream(const executor_type &executor, const IOTimeouts &timeouts)
       : socket_(executor), timeouts_(timeouts), block_(std::make_shared<TimerBlock>(executor))
   {
      block_->socket = &socket_;
   }

   template <typename ExecutionContext>
   TimeoutBaseStream(ExecutionContext &context, const IOTimeouts &timeouts)
       : TimeoutBaseStream(context.get_executor(), timeouts)
   {
   }

   // The timer block points at the socket, so the stream stays where it was built.
   TimeoutBaseStream(const TimeoutBaseStream &) = delete;
   TimeoutBaseStream &operator=(const TimeoutBaseStream &) = delete;

   ~TimeoutBaseStream()
   {
      std::lock_guard<Mutex> lock(block_->mutex);
      block_->socket = nullptr;
      block_->readTimer.expires_at(Timer::time_point::max());
      block_->writeTimer.expires_at(Timer::time_point::max());
   }

   executor_type get_executor() { return socket_.get_executor(); }
   Socket &lowest_layer() { return socket_; }
   Socket &socket() { return socket_; }
   const IOTimeouts &Timeouts() const { return timeouts_; }

   // The handler receives (error, bytes read); a socket closed meanwhile reads as end-of-file.
   template <typename MutableBuffers, typename Handler>
   void async_read_some(const MutableBuffers &buffers, Handler &&handler)
   {
      std::lock_guard<Mutex> lock(block_->mutex);
      Arm(&TimerBlock::readTimer, timeouts_.readTimeout);
      socket_.async_read_some(
          buffers, [block = block_, handler = std::forward<Handler>(handler)](
                       boost::system::error_code ec, std::size_t bytes) mutable {
             Finish(*block, &TimerBlock::readTimer, boost::asio::error::eof, ec, bytes);
             handler(ec, bytes);
          });
   }

   // The handler receives (error, bytes written); a socket closed meanwhile gives EPIPE.
   template <typename ConstBuffers, typename Handler>
   void async_write_some(const ConstBuffers &buffers, Handler &&handler)
   {
      std::lock_guard<Mutex> lock(block_->mutex);
      Arm(&TimerBlock::writeTimer, timeouts_.writeTimeout);
      socket_.async_write_some(
          buffers, [block = block_, handler = std::forward<Handler>(handler)](
                       boost::system::error_code ec, std::size_t bytes) mutable {
             Finish(*block, &TimerBlock::writeTimer, boost::asio::error::broken_pipe, ec, bytes);
             handler(ec, bytes);
          });
   }

   // Deregisters the descriptor (pending operations complete with
   // operation-aborted) and closes it; errors are of no use to the caller.
   void Close()
   {
      std::lock_guard<Mutex> lock(block_->mutex);
      boost::system::error_code ignored;
      socket_.close(ignored);
   }

private:
   struct TimerBlock {
      explicit TimerBlock(const executor_type &executor) : readTimer(executor), writeTimer(executor)
      {
      }
      Timer readTimer;
      Timer writeTimer;
      Mutex mutex;
      // The stream's socket while the stream lives; null afterwards.
      Socket *socket = nullptr;
   };
   using TimerField = Timer TimerBlock::*;

   // Called with the mutex held, so a time-out cannot strike between arming
   // the timer and starting the socket operation.
   void Arm(TimerField timer, std::chrono::nanoseconds timeout)
   {
      (block_.get()->*timer)
          .expires_after(std::chrono::duration_cast<typename Timer::duration>(timeout));
      (block_.get()->*timer)
          .async_wait([block = block_, timer](const boost::system::error_code &ec) {
             OnTimeout(*block, timer, ec);
          });
   }

   static void Finish(TimerBlock &block, TimerField timer, const boost::system::error_code &closed,
                      boost::system::error_code &ec, std::size_t &bytes)
   {
      std::lock_guard<Mutex> lock(block.mutex);
      if (block.socket == nullptr || !block.socket->is_open()) {
         ec = closed;
         bytes = 0;
      } else {
         // Moving the expiry first tells a timer handler that is already
         // queued that this operation finished in time.
         (block.*timer).expires_at(Timer::time_point::max());
      }
   }

   static void OnTimeout(TimerBlock &block, TimerField timer, const boost::system::error_code &ec)
   {
      if (ec)
         return;
      std::lock_guard<Mutex> lock(block.mutex);
      if (Timer::clock_type::now() < (block.*timer).expiry())
         return;
      if (block.socket != nullptr) {
         boost::system::error_code ignored;
         block.socket->shutdown(Socket::shutdown_both, ignored);
      }
      (block.*timer).expires_at(Timer::time_point::max());
   }

   Socket socket_;
   IOTimeouts timeouts_;
   std::shared_ptr<TimerBlock> block_;
};

} // namespace Asio
} // namespace Cadu
