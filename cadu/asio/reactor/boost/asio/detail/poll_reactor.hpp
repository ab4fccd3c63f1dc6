// A reactor on poll(2), for kernels whose epoll cannot register sockets,
// pipes or socketpairs. It keeps no state per descriptor: a descriptor is
// known only while operations for it are queued, and the poll set is rebuilt
// on every run. Its non-template part lives in cadu/asio/PollReactor.cpp.
// The scheduler must be complete before any reactor: its header pulls in
// this one again from its inline part, so it is included ahead of the guard.
#include <boost/asio/detail/scheduler.hpp>

#ifndef BOOST_ASIO_DETAIL_POLL_REACTOR_HPP
#define BOOST_ASIO_DETAIL_POLL_REACTOR_HPP

#include <poll.h>

#include <cstddef>
#include <limits>

#include <boost/asio/detail/config.hpp>
#include <boost/asio/detail/mutex.hpp>
#include <boost/asio/detail/op_queue.hpp>
#include <boost/asio/detail/reactor_op.hpp>
#include <boost/asio/detail/reactor_op_queue.hpp>
#include <boost/asio/detail/select_interrupter.hpp>
#include <boost/asio/detail/socket_types.hpp>
#include <boost/asio/detail/timer_queue_base.hpp>
#include <boost/asio/detail/timer_queue_set.hpp>
#include <boost/asio/detail/wait_op.hpp>
#include <boost/asio/execution_context.hpp>

#include <boost/asio/detail/push_options.hpp>

namespace boost
{
namespace asio
{
namespace detail
{

template <typename Time_Traits> class timer_queue;

class poll_reactor : public execution_context_service_base<poll_reactor>
{
public:
   enum op_types { read_op = 0, write_op = 1, connect_op = 1, except_op = 2, max_ops = 3 };

   // The longest single wait in poll(2), so that a far timer or a changed
   // clock is looked at again at least this often.
   enum { max_wait_msec = 5 * 60 * 1000 };

   // Tests replace this to watch the poll set and the timeout.
   static int (*poll_call)(::pollfd *fds, ::nfds_t count, int timeout);

   explicit poll_reactor(boost::asio::execution_context &ctx);
   ~poll_reactor();

   void shutdown();
   void notify_fork(boost::asio::execution_context::fork_event fork_ev);
   void init_task();
   void register_internal_descriptor(int op_type, socket_type descriptor, reactor_op *op);
   void post_immediate_completion(reactor_op *op, bool is_continuation);
   void start_op(int op_type, socket_type descriptor, reactor_op *op, bool is_continuation);
   void cancel_ops(socket_type descriptor);
   void deregister_descriptor(socket_type descriptor);
   void deregister_internal_descriptor(socket_type descriptor);

   template <typename Time_Traits> void add_timer_queue(timer_queue<Time_Traits> &queue)
   {
      do_add_timer_queue(queue);
   }

   template <typename Time_Traits> void remove_timer_queue(timer_queue<Time_Traits> &queue)
   {
      do_remove_timer_queue(queue);
   }

   template <typename Time_Traits>
   void schedule_timer(timer_queue<Time_Traits> &queue, const typename Time_Traits::time_type &time,
                       typename timer_queue<Time_Traits>::per_timer_data &timer, wait_op *op)
   {
      mutex::scoped_lock lock(mutex_);
      if (shutdown_) {
         scheduler_.post_immediate_completion(op, false);
         return;
      }
      bool earliest = queue.enqueue_timer(time, timer, op);
      scheduler_.work_started();
      if (earliest)
         interrupter_.interrupt();
   }

   template <typename Time_Traits>
   std::size_t cancel_timer(timer_queue<Time_Traits> &queue,
                            typename timer_queue<Time_Traits>::per_timer_data &timer,
                            std::size_t max_cancelled = (std::numeric_limits<std::size_t>::max)())
   {
      mutex::scoped_lock lock(mutex_);
      op_queue<operation> ops;
      std::size_t n = queue.cancel_timer(timer, ops, max_cancelled);
      lock.unlock();
      scheduler_.post_deferred_completions(ops);
      return n;
   }

   template <typename Time_Traits>
   void move_timer(timer_queue<Time_Traits> &queue,
                   typename timer_queue<Time_Traits>::per_timer_data &target,
                   typename timer_queue<Time_Traits>::per_timer_data &source)
   {
      mutex::scoped_lock lock(mutex_);
      op_queue<operation> ops;
      queue.cancel_timer(target, ops);
      queue.move_timer(target, source);
      lock.unlock();
      scheduler_.post_deferred_completions(ops);
   }

   void run(long usec, op_queue<operation> &ops);
   void interrupt();

private:
   void do_add_timer_queue(timer_queue_base &queue);
   void do_remove_timer_queue(timer_queue_base &queue);
   int timeout_msec(long usec) const;
   void cancel_ops_unlocked(socket_type descriptor);

   scheduler &scheduler_;
   // Always a real mutex: the daemon client's loop runs on two threads.
   boost::asio::detail::mutex mutex_;
   select_interrupter interrupter_;
   reactor_op_queue<socket_type> op_queue_[max_ops];
   timer_queue_set timer_queues_;
   bool shutdown_;
};

} // namespace detail
} // namespace asio
} // namespace boost

#include <boost/asio/detail/pop_options.hpp>

#endif // BOOST_ASIO_DETAIL_POLL_REACTOR_HPP
