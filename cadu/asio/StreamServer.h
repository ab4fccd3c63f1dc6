// One accept loop over one listening socket: each accepted connection becomes
// a timed stream, is tuned, and goes to the stream handler after the next
// accept has been armed. Accept failures either stop the loop or pause it for
// a moment when the process is out of descriptors.
//
// Accept completions refer to their server by plain pointer: the server must
// outlive every pending accept and delay timer, so the loop is ended (Stop)
// on the event loop and its completions run before the server goes away.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/error_code.hpp>

#include "asio/TimeoutBaseStream.h"
#include "core/ErrorCategories.h"
#include "log/Logger.h"

namespace Cadu
{
namespace Asio
{

struct AcceptResult {
   enum Flags : unsigned { TerminalAcceptError = 1, DelayAcceptError = 2 };

   boost::system::error_code error;
   unsigned flags = 0;
   std::string message;
};

// "NoError", or the error text followed by the flags' names and the message.
std::string AcceptResultToString(const AcceptResult &result);

// "LocalEndpoint:" and the acceptor's local endpoint, or the error reading it.
template <typename TcpAcceptor> std::string DescribeAcceptor(const TcpAcceptor &acceptor)
{
   boost::system::error_code error;
   auto endpoint = acceptor.local_endpoint(error);
   std::ostringstream text;
   text << "LocalEndpoint:";
   if (error) {
      text << ErrorCodeToString(error);
   } else {
      text << endpoint;
   }
   return text.str();
}

// Posts work onto an event loop; never runs it inline.
class Enqueuer
{
public:
   explicit Enqueuer(boost::asio::io_context &context) : context_(&context) {}

   void operator()(std::function<void()> work) const { boost::asio::post(*context_, std::move(work)); }

private:
   boost::asio::io_context *context_;
};

struct AcceptAllCond {
   template <typename Stream> bool operator()(const Stream &) const { return true; }
};

struct StreamServerSpec {
   std::shared_ptr<Log::Logger> logger; // empty: accept errors are not logged
};

// The accepting half of a stream server. The TCP acceptor is borrowed: its
// owner keeps it alive as long as this.
template <typename TcpAcceptor, typename Stream, typename Timeouts = IOTimeouts> class Acceptor
{
public:
   using StreamType = Stream;
   using StreamTuner = std::function<void(Stream &)>;
   using Strand = boost::asio::strand<typename TcpAcceptor::executor_type>;

   Acceptor(TcpAcceptor &acceptor, StreamTuner tuner, Timeouts timeouts)
       : acceptor_(acceptor), strand_(acceptor.get_executor()), tuner_(std::move(tuner)),
         timeouts_(timeouts)
   {
   }

   TcpAcceptor &Socket() const { return acceptor_; }
   const Strand &GetStrand() const { return strand_; }
   const Timeouts &GetTimeouts() const { return timeouts_; }

   void Tune(Stream &stream) const
   {
      if (tuner_) {
         tuner_(stream);
      }
   }

private:
   TcpAcceptor &acceptor_;
   Strand strand_;
   StreamTuner tuner_;
   Timeouts timeouts_;
};

class PolymorphicStreamServer
{
public:
   virtual ~PolymorphicStreamServer() = default;
   virtual boost::system::error_code Start() = 0;
   virtual boost::system::error_code Stop() = 0;
};

template <typename AcceptorT, typename StreamHandler, typename AcceptCond = AcceptAllCond,
          typename Spec = StreamServerSpec>
class StreamServer : public PolymorphicStreamServer
{
public:
   using Stream = typename AcceptorT::StreamType;

   static constexpr std::chrono::nanoseconds acceptDelay = std::chrono::milliseconds(500);

   StreamServer(boost::asio::io_context &context, AcceptorT acceptor, StreamHandler handler,
                AcceptCond condition = AcceptCond(), const Spec &spec = Spec())
       : context_(context), acceptor_(std::move(acceptor)), handler_(std::move(handler)),
         condition_(std::move(condition)), logger_(spec.logger)
   {
   }

   StreamServer(const StreamServer &) = delete;
   StreamServer &operator=(const StreamServer &) = delete;

   // Arms one accept.
   boost::system::error_code Start() override
   {
      if (!acceptor_.Socket().is_open()) {
         return boost::system::error_code(EBADF, boost::system::system_category());
      }
      AsyncAccept();
      return {};
   }

   // Closes the acceptor on its strand; the pending accept then ends with
   // operation-aborted and a pending delay ends early.
   boost::system::error_code Stop() override
   {
      if (!acceptor_.Socket().is_open()) {
         return boost::system::error_code(EBADF, boost::system::system_category());
      }
      boost::asio::post(acceptor_.GetStrand(), [this] {
         boost::system::error_code ignored;
         acceptor_.Socket().close(ignored);
         if (auto timer = delayTimer_.lock()) {
            timer->cancel();
         }
      });
      return {};
   }

private:
   void AsyncAccept()
   {
      auto &socket = acceptor_.Socket();
      if (!socket.is_open()) {
         boost::asio::post(context_, boost::asio::bind_executor(acceptor_.GetStrand(), [this] {
                              HandleAcceptResult(
                                  AcceptResult{boost::system::error_code(
                                                   EBADF, boost::system::system_category()),
                                               AcceptResult::TerminalAcceptError, {}},
                                  nullptr);
                           }));
         return;
      }
      auto stream = std::make_shared<Stream>(socket.get_executor(), acceptor_.GetTimeouts());
      socket.async_accept(stream->lowest_layer(),
                          boost::asio::bind_executor(
                              acceptor_.GetStrand(),
                              [this, stream](const boost::system::error_code &error) {
                                 OnAccept(error, stream);
                              }));
   }

   void OnAccept(const boost::system::error_code &error, const std::shared_ptr<Stream> &stream)
   {
      AcceptResult result;
      result.error = error;
      if (!error) {
         acceptor_.Tune(*stream);
      } else if (error == boost::asio::error::no_descriptors) {
         result.flags = AcceptResult::DelayAcceptError;
      } else {
         result.flags = AcceptResult::TerminalAcceptError;
      }
      HandleAcceptResult(result, stream);
   }

   void HandleAcceptResult(const AcceptResult &result, const std::shared_ptr<Stream> &stream)
   {
      if (result.error || result.flags != 0) {
         LogLine([&](std::ostream &out) {
            out << "Accept Error: " << AcceptResultToString(result)
                << ".Acceptor info:" << DescribeAcceptor(acceptor_.Socket());
         });
         if (result.flags & AcceptResult::DelayAcceptError) {
            auto timer = std::make_shared<boost::asio::steady_timer>(context_);
            timer->expires_after(acceptDelay);
            delayTimer_ = timer;
            timer->async_wait(boost::asio::bind_executor(
                acceptor_.GetStrand(),
                [this, timer](const boost::system::error_code &error) { OnDelayTimer(error); }));
         }
         return;
      }
      Start();
      if (condition_(*stream)) {
         handler_(stream);
      }
   }

   void OnDelayTimer(const boost::system::error_code &error)
   {
      if (!error) {
         Start();
         return;
      }
      LogLine([&](std::ostream &out) {
         out << "Delay timer Accept Error: " << ErrorCodeToString(error)
             << DescribeAcceptor(acceptor_.Socket());
      });
   }

   template <typename Write> void LogLine(Write write) const
   {
      if (!logger_) {
         return;
      }
      if (auto record = logger_->OpenRecord(Log::Error)) {
         write(record->Stream());
      }
   }

   boost::asio::io_context &context_;
   AcceptorT acceptor_;
   StreamHandler handler_;
   AcceptCond condition_;
   std::shared_ptr<Log::Logger> logger_;
   // Only read and written on the acceptor's strand.
   std::weak_ptr<boost::asio::steady_timer> delayTimer_;
};

} // namespace Asio
} // namespace Cadu
