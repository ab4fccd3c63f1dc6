// See reactor_fwd.hpp: the reactor behind every io_context is chosen at run time.
// The scheduler must be complete before any reactor: its header pulls in
// this one again from its inline part, so it is included ahead of the guard.
#include <boost/asio/detail/scheduler.hpp>

#ifndef BOOST_ASIO_DETAIL_REACTOR_HPP
#define BOOST_ASIO_DETAIL_REACTOR_HPP

#include <boost/asio/detail/reactor_fwd.hpp>
#include <boost/asio/detail/dynamic_poll_reactor.hpp>

#endif // BOOST_ASIO_DETAIL_REACTOR_HPP
