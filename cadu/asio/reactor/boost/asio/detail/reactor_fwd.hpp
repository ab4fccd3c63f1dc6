// The provider's event loops run on a reactor chosen at run time (epoll where
// the kernel lets it register every kind of descriptor, else poll(2)). This
// header shadows Boost.Asio's own so that the scheduler, the socket services
// and the timer services are all built against that reactor; every
// translation unit that uses Boost.Asio with the runtime must see it first.
#ifndef BOOST_ASIO_DETAIL_REACTOR_FWD_HPP
#define BOOST_ASIO_DETAIL_REACTOR_FWD_HPP

#include <boost/asio/detail/config.hpp>

#if !defined(BOOST_ASIO_HAS_EPOLL)
#error "the runtime's reactor needs a platform with epoll"
#endif

#define CADU_ASIO_DYNAMIC_POLL_REACTOR 1

namespace boost
{
namespace asio
{
namespace detail
{

typedef class dynamic_poll_reactor reactor;

} // namespace detail
} // namespace asio
} // namespace boost

#endif // BOOST_ASIO_DETAIL_REACTOR_FWD_HPP
