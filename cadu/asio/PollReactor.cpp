// The poll(2) reactor: the event loop's fallback when epoll is unusable.
#include <poll.h>

#include <vector>

#include <boost/asio/detail/reactor.hpp>

namespace boost
{
namespace asio
{
namespace detail
{

int (*poll_reactor::poll_call)(::pollfd *, ::nfds_t, int) = &::poll;

poll_reactor::poll_reactor(boost::asio::execution_context &ctx)
    : execution_context_service_base<poll_reactor>(ctx), scheduler_(use_service<scheduler>(ctx)),
      mutex_(), interrupter_(), shutdown_(false)
{
}

poll_reactor::~poll_reactor()
{
   shutdown();
}

void poll_reactor::shutdown()
{
   mutex::scoped_lock lock(mutex_);
   shutdown_ = true;
   lock.unlock();

   op_queue<operation> ops;
   for (int i = 0; i < max_ops; ++i)
      op_queue_[i].get_all_operations(ops);
   timer_queues_.get_all_timers(ops);
   scheduler_.abandon_operations(ops);
}

void poll_reactor::notify_fork(boost::asio::execution_context::fork_event fork_ev)
{
   if (fork_ev == boost::asio::execution_context::fork_child)
      interrupter_.recreate();
}

void poll_reactor::init_task()
{
   scheduler_.init_task();
}

void poll_reactor::register_internal_descriptor(int op_type, socket_type descriptor, reactor_op *op)
{
   mutex::scoped_lock lock(mutex_);
   op_queue_[op_type].enqueue_operation(descriptor, op);
   interrupter_.interrupt();
}

void poll_reactor::post_immediate_completion(reactor_op *op, bool is_continuation)
{
   scheduler_.post_immediate_completion(op, is_continuation);
}

void poll_reactor::start_op(int op_type, socket_type descriptor, reactor_op *op,
                            bool is_continuation)
{
   mutex::scoped_lock lock(mutex_);
   if (shutdown_) {
      post_immediate_completion(op, is_continuation);
      return;
   }
   // No speculative attempt: every operation waits for poll(2) to report
   // the descriptor ready. A thread blocked in poll(2) must rebuild its set
   // when a descriptor gains its first operation of this kind.
   bool first = op_queue_[op_type].enqueue_operation(descriptor, op);
   scheduler_.work_started();
   if (first)
      interrupter_.interrupt();
}

void poll_reactor::cancel_ops(socket_type descriptor)
{
   mutex::scoped_lock lock(mutex_);
   cancel_ops_unlocked(descriptor);
}

void poll_reactor::deregister_descriptor(socket_type descriptor)
{
   mutex::scoped_lock lock(mutex_);
   cancel_ops_unlocked(descriptor);
}

void poll_reactor::deregister_internal_descriptor(socket_type descriptor)
{
   mutex::scoped_lock lock(mutex_);
   op_queue<operation> ops;
   for (int i = 0; i < max_ops; ++i)
      op_queue_[i].cancel_operations(descriptor, ops);
   // The queue's destructor destroys the operations without completing them.
}

void poll_reactor::cancel_ops_unlocked(socket_type descriptor)
{
   bool removed = false;
   op_queue<operation> ops;
   for (int i = 0; i < max_ops; ++i)
      removed = op_queue_[i].cancel_operations(descriptor, ops) || removed;
   scheduler_.post_deferred_completions(ops);
   if (removed)
      interrupter_.interrupt();
}

int poll_reactor::timeout_msec(long usec) const
{
   if (usec == 0)
      return 0;
   long msec = max_wait_msec;
   if (usec > 0) {
      long rounded = (usec - 1) / 1000 + 1;
      if (rounded < msec)
         msec = rounded;
   }
   return static_cast<int>(timer_queues_.wait_duration_msec(msec));
}

void poll_reactor::run(long usec, op_queue<operation> &ops)
{
   mutex::scoped_lock lock(mutex_);

   if (usec == 0 && timer_queues_.all_empty() && op_queue_[read_op].empty() &&
       op_queue_[write_op].empty() && op_queue_[except_op].empty())
      return;

   // One entry per descriptor, whatever the number of queues it is in.
   std::vector<::pollfd> fds;
   fds.push_back(::pollfd{interrupter_.read_descriptor(), POLLIN, 0});
   const short events[max_ops] = {POLLIN, POLLOUT, POLLPRI};
   for (int i = 0; i < max_ops; ++i) {
      for (auto entry = op_queue_[i].begin(); entry != op_queue_[i].end(); ++entry) {
         bool found = false;
         for (std::size_t j = 1; j < fds.size() && !found; ++j) {
            if (fds[j].fd == entry->first) {
               fds[j].events |= events[i];
               found = true;
            }
         }
         if (!found)
            fds.push_back(::pollfd{entry->first, events[i], 0});
      }
   }

   int timeout = timeout_msec(usec);

   lock.unlock();
   int ready = poll_call(fds.data(), fds.size(), timeout);
   lock.lock();

   // POLLNVAL counts as an error too: a descriptor closed behind the
   // reactor's back would otherwise be reported ready on every pass and
   // its operations never tried.
   const short failed = POLLERR | POLLHUP | POLLNVAL;
   for (std::size_t j = 0; j < fds.size() && ready > 0; ++j) {
      short revents = fds[j].revents;
      if (revents == 0)
         continue;
      --ready;
      if (j == 0) {
         if (!interrupter_.reset())
            interrupter_.recreate();
         continue;
      }
      // Out-of-band data is read before normal data.
      if (revents & (POLLPRI | failed))
         op_queue_[except_op].perform_operations(fds[j].fd, ops);
      if (revents & (POLLIN | failed))
         op_queue_[read_op].perform_operations(fds[j].fd, ops);
      if (revents & (POLLOUT | failed))
         op_queue_[write_op].perform_operations(fds[j].fd, ops);
   }

   timer_queues_.get_ready_timers(ops);
}

void poll_reactor::interrupt()
{
   interrupter_.interrupt();
}

void poll_reactor::do_add_timer_queue(timer_queue_base &queue)
{
   mutex::scoped_lock lock(mutex_);
   timer_queues_.insert(&queue);
}

void poll_reactor::do_remove_timer_queue(timer_queue_base &queue)
{
   mutex::scoped_lock lock(mutex_);
   timer_queues_.erase(&queue);
}

} // namespace detail
} // namespace asio
} // namespace boost
