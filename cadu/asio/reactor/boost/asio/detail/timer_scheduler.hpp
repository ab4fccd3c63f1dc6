// Timers are scheduled on the same run-time chosen reactor as sockets (see reactor_fwd.hpp).
// The scheduler must be complete before any reactor: its header pulls in
// this one again from its inline part, so it is included ahead of the guard.
#include <boost/asio/detail/scheduler.hpp>

#ifndef BOOST_ASIO_DETAIL_TIMER_SCHEDULER_HPP
#define BOOST_ASIO_DETAIL_TIMER_SCHEDULER_HPP

#include <boost/asio/detail/timer_scheduler_fwd.hpp>
#include <boost/asio/detail/dynamic_poll_reactor.hpp>

#endif // BOOST_ASIO_DETAIL_TIMER_SCHEDULER_HPP
