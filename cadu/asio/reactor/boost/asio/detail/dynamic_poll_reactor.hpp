// The reactor service of every io_context in the provider. At construction
// it decides once whether epoll can serve this io_context (it must register
// a TCP socket, a unix socket, both ends of a pipe and of a socketpair) and
// then runs either Boost.Asio's epoll reactor or the poll(2) reactor behind
// one virtual interface, so nothing above it knows which one runs.
// Its non-template part lives in cadu/asio/DynamicPollReactor.cpp.
// The scheduler must be complete before any reactor: its header pulls in
// this one again from its inline part, so it is included ahead of the guard.
#include <boost/asio/detail/scheduler.hpp>

#ifndef BOOST_ASIO_DETAIL_DYNAMIC_POLL_REACTOR_HPP
#define BOOST_ASIO_DETAIL_DYNAMIC_POLL_REACTOR_HPP

#include <cstddef>
#include <limits>
#include <memory>

#include <boost/asio/detail/config.hpp>
#include <boost/asio/detail/epoll_reactor.hpp>
#include <boost/asio/detail/poll_reactor.hpp>
#include <boost/asio/execution_context.hpp>

#include <boost/asio/detail/push_options.hpp>

namespace boost
{
namespace asio
{
namespace detail
{

// Registered as a service through execution_context_service_base, so a context holds one instance
// of it; it owns one wrapped reactor in active_, and every public member below forwards to that
// reactor.
class dynamic_poll_reactor : public execution_context_service_base<dynamic_poll_reactor>
{
public:
   // The same numbering as both wrapped reactors, because op_type is passed to them unchanged;
   // connect_op shares write_op's slot because a connect completes when the socket turns writable,
   // and max_ops counts the three slots.
   enum op_types { read_op = 0, write_op = 1, connect_op = 1, except_op = 2, max_ops = 3 };

   // Only the epoll reactor keeps state per descriptor; under poll it stays null.
   typedef epoll_reactor::per_descriptor_data per_descriptor_data;

   // One timer request, built on the caller's stack; the active reactor calls
   // it back with its own concrete type.
   class timer_operation_interface
   {
   public:
      virtual ~timer_operation_interface() = default;
      // Each request implements both overloads; the wrapper around the running reactor calls apply
      // with its concrete reactor, and overload resolution picks the matching one. This carries a
      // Time_Traits template across a virtual call, which cannot itself be a template.
      virtual void apply(poll_reactor &reactor) = 0;
      virtual void apply(epoll_reactor &reactor) = 0;
   };

   // The calls both reactors share, under one set of signatures: per_descriptor_data is always
   // passed even though only epoll uses it, and the five timer calls take a type-erased request
   // instead of a timer_queue template.
   class reactor_interface
   {
   public:
      virtual ~reactor_interface() = default;
      virtual void shutdown() = 0;
      virtual void notify_fork(execution_context::fork_event fork_ev) = 0;
      virtual void init_task() = 0;
      // Returns whatever the active wrapper reports; under poll this is always 0.
      virtual int register_descriptor(socket_type descriptor, per_descriptor_data &data) = 0;
      virtual void register_internal_descriptor(int op_type, socket_type descriptor,
                                                per_descriptor_data &data, reactor_op *op) = 0;
      virtual void move_descriptor(socket_type descriptor, per_descriptor_data &target,
                                   per_descriptor_data &source) = 0;
      virtual void post_immediate_completion(reactor_op *op, bool is_continuation) = 0;
      virtual void start_op(int op_type, socket_type descriptor, per_descriptor_data &data,
                            reactor_op *op, bool is_continuation, bool allow_speculative) = 0;
      virtual void cancel_ops(socket_type descriptor, per_descriptor_data &data) = 0;
      virtual void deregister_descriptor(socket_type descriptor, per_descriptor_data &data,
                                         bool closing) = 0;
      virtual void deregister_internal_descriptor(socket_type descriptor,
                                                  per_descriptor_data &data) = 0;
      virtual void cleanup_descriptor_data(per_descriptor_data &data) = 0;
      virtual void add_timer_queue(timer_operation_interface &op) = 0;
      virtual void remove_timer_queue(timer_operation_interface &op) = 0;
      virtual void schedule_timer(timer_operation_interface &op) = 0;
      virtual void cancel_timer(timer_operation_interface &op) = 0;
      virtual void move_timer(timer_operation_interface &op) = 0;
      // usec bounds how long the reactor may wait for events; each completed operation is pushed
      // onto ops for the caller to dispatch.
      virtual void run(long usec, op_queue<operation> &ops) = 0;
      virtual void interrupt() = 0;
   };

   // Declared only, with one specialization for each reactor below, so wrapping any other type
   // fails to compile.
   template <typename Reactor> class reactor_interface_impl;

   // Like every request below, it is built on the caller's stack and used only during one
   // synchronous virtual call, so holding references to the caller's arguments is enough.
   template <typename Time_Traits>
   class add_timer_queue_operation : public timer_operation_interface
   {
   public:
      explicit add_timer_queue_operation(timer_queue<Time_Traits> &queue) : queue_(queue) {}
      void apply(poll_reactor &reactor) override { reactor.add_timer_queue(queue_); }
      void apply(epoll_reactor &reactor) override { reactor.add_timer_queue(queue_); }

   private:
      timer_queue<Time_Traits> &queue_;
   };

   template <typename Time_Traits>
   class remove_timer_queue_operation : public timer_operation_interface
   {
   public:
      explicit remove_timer_queue_operation(timer_queue<Time_Traits> &queue) : queue_(queue) {}
      void apply(poll_reactor &reactor) override { reactor.remove_timer_queue(queue_); }
      void apply(epoll_reactor &reactor) override { reactor.remove_timer_queue(queue_); }

   private:
      timer_queue<Time_Traits> &queue_;
   };

   template <typename Time_Traits> class schedule_timer_operation : public timer_operation_interface
   {
   public:
      schedule_timer_operation(timer_queue<Time_Traits> &queue,
                               const typename Time_Traits::time_type &time,
                               typename timer_queue<Time_Traits>::per_timer_data &timer,
                               wait_op *op)
          : queue_(queue), time_(time), timer_(timer), op_(op)
      {
      }
      void apply(poll_reactor &reactor) override
      {
         reactor.schedule_timer(queue_, time_, timer_, op_);
      }
      void apply(epoll_reactor &reactor) override
      {
         reactor.schedule_timer(queue_, time_, timer_, op_);
      }

   private:
      timer_queue<Time_Traits> &queue_;
      // A reference to the caller's deadline: it is read only inside apply, while schedule_timer's
      // argument is still alive.
      const typename Time_Traits::time_type &time_;
      typename timer_queue<Time_Traits>::per_timer_data &timer_;
      // Passed on to the reactor's schedule_timer, which queues it on the timer; the request
      // itself never frees it.
      wait_op *op_;
   };

   template <typename Time_Traits> class cancel_timer_operation : public timer_operation_interface
   {
   public:
      cancel_timer_operation(timer_queue<Time_Traits> &queue,
                             typename timer_queue<Time_Traits>::per_timer_data &timer,
                             std::size_t max_cancelled)
          : queue_(queue), timer_(timer), max_cancelled_(max_cancelled)
      {
      }
      void apply(poll_reactor &reactor) override
      {
         result_ = reactor.cancel_timer(queue_, timer_, max_cancelled_);
      }
      void apply(epoll_reactor &reactor) override
      {
         result_ = reactor.cancel_timer(queue_, timer_, max_cancelled_);
      }
      // apply returns nothing, so the count of cancelled waits comes back through this getter
      // after the virtual call.
      std::size_t result() const { return result_; }

   private:
      timer_queue<Time_Traits> &queue_;
      typename timer_queue<Time_Traits>::per_timer_data &timer_;
      // The most waits to cancel; cancel_timer's default, the largest size_t, cancels all of them.
      // For example, with three pending waits and a limit of 1, one is cancelled and result()
      // gives 1.
      std::size_t max_cancelled_;
      std::size_t result_ = 0;
   };

   template <typename Time_Traits> class move_timer_operation : public timer_operation_interface
   {
   public:
      // Moves the pending waits of source over to target within the same queue.
      move_timer_operation(timer_queue<Time_Traits> &queue,
                           typename timer_queue<Time_Traits>::per_timer_data &target,
                           typename timer_queue<Time_Traits>::per_timer_data &source)
          : queue_(queue), target_(target), source_(source)
      {
      }
      void apply(poll_reactor &reactor) override { reactor.move_timer(queue_, target_, source_); }
      void apply(epoll_reactor &reactor) override { reactor.move_timer(queue_, target_, source_); }

   private:
      timer_queue<Time_Traits> &queue_;
      typename timer_queue<Time_Traits>::per_timer_data &target_;
      typename timer_queue<Time_Traits>::per_timer_data &source_;
   };

   // Chooses and builds the active reactor; every forwarding member below dereferences active_
   // without a check, so it must be set once construction has finished.
   explicit dynamic_poll_reactor(execution_context &ctx);
   ~dynamic_poll_reactor();

   // True when this io_context runs on epoll, false on poll(2).
   bool uses_epoll() const { return uses_epoll_; }

   // These members keep the reactors' own names and signatures, and each one costs a single
   // virtual call on active_.
   void shutdown() { active_->shutdown(); }
   void notify_fork(execution_context::fork_event fork_ev) { active_->notify_fork(fork_ev); }
   void init_task() { active_->init_task(); }
   int register_descriptor(socket_type descriptor, per_descriptor_data &data)
   {
      return active_->register_descriptor(descriptor, data);
   }
   // Always returns 0: the interface call returns nothing that could be passed on.
   int register_internal_descriptor(int op_type, socket_type descriptor, per_descriptor_data &data,
                                    reactor_op *op)
   {
      active_->register_internal_descriptor(op_type, descriptor, data, op);
      return 0;
   }
   void move_descriptor(socket_type descriptor, per_descriptor_data &target,
                        per_descriptor_data &source)
   {
      active_->move_descriptor(descriptor, target, source);
   }
   void post_immediate_completion(reactor_op *op, bool is_continuation)
   {
      active_->post_immediate_completion(op, is_continuation);
   }
   // allow_speculative reaches only the epoll reactor; the poll wrapper drops it.
   void start_op(int op_type, socket_type descriptor, per_descriptor_data &data, reactor_op *op,
                 bool is_continuation, bool allow_speculative)
   {
      active_->start_op(op_type, descriptor, data, op, is_continuation, allow_speculative);
   }
   void cancel_ops(socket_type descriptor, per_descriptor_data &data)
   {
      active_->cancel_ops(descriptor, data);
   }
   void deregister_descriptor(socket_type descriptor, per_descriptor_data &data, bool closing)
   {
      active_->deregister_descriptor(descriptor, data, closing);
   }
   void deregister_internal_descriptor(socket_type descriptor, per_descriptor_data &data)
   {
      active_->deregister_internal_descriptor(descriptor, data);
   }
   void cleanup_descriptor_data(per_descriptor_data &data)
   {
      active_->cleanup_descriptor_data(data);
   }

   // Each timer member wraps its arguments in a request on the stack and hands it to active_,
   // which applies it to the concrete reactor before returning, so the request never outlives the
   // call.
   template <typename Time_Traits> void add_timer_queue(timer_queue<Time_Traits> &queue)
   {
      add_timer_queue_operation<Time_Traits> op(queue);
      active_->add_timer_queue(op);
   }

   template <typename Time_Traits> void remove_timer_queue(timer_queue<Time_Traits> &queue)
   {
      remove_timer_queue_operation<Time_Traits> op(queue);
      active_->remove_timer_queue(op);
   }

   template <typename Time_Traits>
   void schedule_timer(timer_queue<Time_Traits> &queue, const typename Time_Traits::time_type &time,
                       typename timer_queue<Time_Traits>::per_timer_data &timer, wait_op *op)
   {
      schedule_timer_operation<Time_Traits> request(queue, time, timer, op);
      active_->schedule_timer(request);
   }

   // result() is read only after the virtual call has returned, when apply has stored the
   // reactor's count.
   template <typename Time_Traits>
   std::size_t cancel_timer(timer_queue<Time_Traits> &queue,
                            typename timer_queue<Time_Traits>::per_timer_data &timer,
                            std::size_t max_cancelled = (std::numeric_limits<std::size_t>::max)())
   {
      cancel_timer_operation<Time_Traits> request(queue, timer, max_cancelled);
      active_->cancel_timer(request);
      return request.result();
   }

   template <typename Time_Traits>
   void move_timer(timer_queue<Time_Traits> &queue,
                   typename timer_queue<Time_Traits>::per_timer_data &target,
                   typename timer_queue<Time_Traits>::per_timer_data &source)
   {
      move_timer_operation<Time_Traits> request(queue, target, source);
      active_->move_timer(request);
   }

   void run(long usec, op_queue<operation> &ops) { active_->run(usec, ops); }
   // Wakes the active reactor from a blocking wait in run.
   void interrupt() { active_->interrupt(); }

private:
   // Owns the chosen reactor, either the epoll or the poll wrapper, so it is destroyed together
   // with this service.
   std::unique_ptr<reactor_interface> active_;
   // Reported by uses_epoll; the forwarding calls never consult it and go through active_ alone.
   bool uses_epoll_;
};

// Passes every call straight through, including the per-descriptor data that the epoll reactor
// keeps.
template <>
class dynamic_poll_reactor::reactor_interface_impl<epoll_reactor> : public reactor_interface
{
public:
   // Building the epoll reactor here creates its kernel epoll instance, so a failure to create one
   // surfaces from this constructor.
   explicit reactor_interface_impl(execution_context &ctx) : reactor_(ctx) {}

   void shutdown() override { reactor_.shutdown(); }
   void notify_fork(execution_context::fork_event fork_ev) override
   {
      reactor_.notify_fork(fork_ev);
   }
   void init_task() override { reactor_.init_task(); }
   int register_descriptor(socket_type descriptor, per_descriptor_data &data) override
   {
      return reactor_.register_descriptor(descriptor, data);
   }
   void register_internal_descriptor(int op_type, socket_type descriptor, per_descriptor_data &data,
                                     reactor_op *op) override
   {
      reactor_.register_internal_descriptor(op_type, descriptor, data, op);
   }
   void move_descriptor(socket_type descriptor, per_descriptor_data &target,
                        per_descriptor_data &source) override
   {
      reactor_.move_descriptor(descriptor, target, source);
   }
   void post_immediate_completion(reactor_op *op, bool is_continuation) override
   {
      reactor_.post_immediate_completion(op, is_continuation);
   }
   void start_op(int op_type, socket_type descriptor, per_descriptor_data &data, reactor_op *op,
                 bool is_continuation, bool allow_speculative) override
   {
      reactor_.start_op(op_type, descriptor, data, op, is_continuation, allow_speculative);
   }
   void cancel_ops(socket_type descriptor, per_descriptor_data &data) override
   {
      reactor_.cancel_ops(descriptor, data);
   }
   void deregister_descriptor(socket_type descriptor, per_descriptor_data &data,
                              bool closing) override
   {
      reactor_.deregister_descriptor(descriptor, data, closing);
   }
   void deregister_internal_descriptor(socket_type descriptor, per_descriptor_data &data) override
   {
      reactor_.deregister_internal_descriptor(descriptor, data);
   }
   void cleanup_descriptor_data(per_descriptor_data &data) override
   {
      reactor_.cleanup_descriptor_data(data);
   }
   // Overload resolution on reactor_'s type selects the epoll overload of each request.
   void add_timer_queue(timer_operation_interface &op) override { op.apply(reactor_); }
   void remove_timer_queue(timer_operation_interface &op) override { op.apply(reactor_); }
   void schedule_timer(timer_operation_interface &op) override { op.apply(reactor_); }
   void cancel_timer(timer_operation_interface &op) override { op.apply(reactor_); }
   void move_timer(timer_operation_interface &op) override { op.apply(reactor_); }
   void run(long usec, op_queue<operation> &ops) override { reactor_.run(usec, ops); }
   void interrupt() override { reactor_.interrupt(); }

private:
   // Held by value, so it lives and dies with this wrapper and thus with active_.
   epoll_reactor reactor_;
};

// Adapts the poll reactor, whose calls take only the descriptor: per_descriptor_data is ignored
// throughout, and calls that have no poll counterpart become no-ops.
template <>
class dynamic_poll_reactor::reactor_interface_impl<poll_reactor> : public reactor_interface
{
public:
   explicit reactor_interface_impl(execution_context &ctx) : reactor_(ctx) {}

   poll_reactor &get() { return reactor_; }

   void shutdown() override { reactor_.shutdown(); }
   void notify_fork(execution_context::fork_event fork_ev) override
   {
      reactor_.notify_fork(fork_ev);
   }
   void init_task() override { reactor_.init_task(); }
   // Nothing is registered per descriptor under poll, so this reports success without touching the
   // reactor.
   int register_descriptor(socket_type, per_descriptor_data &) override { return 0; }
   void register_internal_descriptor(int op_type, socket_type descriptor, per_descriptor_data &,
                                     reactor_op *op) override
   {
      reactor_.register_internal_descriptor(op_type, descriptor, op);
   }
   // No per-descriptor state exists to move, so this does nothing.
   void move_descriptor(socket_type, per_descriptor_data &, per_descriptor_data &) override {}
   void post_immediate_completion(reactor_op *op, bool is_continuation) override
   {
      reactor_.post_immediate_completion(op, is_continuation);
   }
   void start_op(int op_type, socket_type descriptor, per_descriptor_data &, reactor_op *op,
                 bool is_continuation, bool) override
   {
      // The poll reactor's start_op takes no speculative flag, so allow_speculative is dropped
      // here.
      reactor_.start_op(op_type, descriptor, op, is_continuation);
   }
   void cancel_ops(socket_type descriptor, per_descriptor_data &) override
   {
      reactor_.cancel_ops(descriptor);
   }
   // The closing flag is dropped; the poll reactor is given only the descriptor.
   void deregister_descriptor(socket_type descriptor, per_descriptor_data &, bool) override
   {
      reactor_.deregister_descriptor(descriptor);
   }
   void deregister_internal_descriptor(socket_type descriptor, per_descriptor_data &) override
   {
      reactor_.deregister_internal_descriptor(descriptor);
   }
   // Nothing to release, since data is never filled under poll.
   void cleanup_descriptor_data(per_descriptor_data &) override {}
   // Same dispatch as in the epoll wrapper, resolving to the poll overload of each request.
   void add_timer_queue(timer_operation_interface &op) override { op.apply(reactor_); }
   void remove_timer_queue(timer_operation_interface &op) override { op.apply(reactor_); }
   void schedule_timer(timer_operation_interface &op) override { op.apply(reactor_); }
   void cancel_timer(timer_operation_interface &op) override { op.apply(reactor_); }
   void move_timer(timer_operation_interface &op) override { op.apply(reactor_); }
   void run(long usec, op_queue<operation> &ops) override { reactor_.run(usec, ops); }
   void interrupt() override { reactor_.interrupt(); }

private:
   poll_reactor reactor_;
};

} // namespace detail
} // namespace asio
} // namespace boost

#include <boost/asio/detail/pop_options.hpp>

#endif // BOOST_ASIO_DETAIL_DYNAMIC_POLL_REACTOR_HPP
