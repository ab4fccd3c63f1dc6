// Choosing the reactor of an io_context: epoll when it accepts every kind of
// descriptor the provider uses, else poll(2).
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <type_traits>

#include <boost/asio/detail/reactor.hpp>
#include <boost/asio/detail/throw_error.hpp>
#include <boost/system/system_error.hpp>

#include "asio/ReactorSelection.h"

// Boost.Asio's reactor typedef must name dynamic_poll_reactor, so that the constructor below is
// the one every io_context uses.
static_assert(
    std::is_same<boost::asio::detail::reactor, boost::asio::detail::dynamic_poll_reactor>::value,
    "Boost.Asio must be built against the runtime's reactor");

namespace Cadu
{
namespace Asio
{
namespace
{

// Both hooks are null unless SetReactorSelectionSeam sets them. They are atomic so that setting
// and loading them from different threads does not race.
std::atomic<int (*)()> createEpollHook{nullptr};
std::atomic<int (*)(ProbeKind)> registerProbeHook{nullptr};

// The six probe descriptors, closed whatever the probing's outcome.
class Probes
{
public:
   // A slot stays -1 when its creation fails. The index order (TCP socket, unix socket, pipe read
   // and write ends, socketpair ends) is the order in which ProbeKind values are passed to the
   // probe hook.
   Probes()
   {
      fds_.fill(-1);
      fds_[0] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
      fds_[1] = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      int pair[2];
      // pair is reused for both calls. If pipe2 fails, slots 2 and 3 stay -1 while the socketpair
      // may still fill slots 4 and 5.
      if (::pipe2(pair, O_CLOEXEC) == 0) {
         fds_[2] = pair[0];
         fds_[3] = pair[1];
      }
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
         fds_[4] = pair[0];
         fds_[5] = pair[1];
      }
   }
   ~Probes()
   {
      // Only descriptors that were actually created are closed, and this happens on every path out
      // of MakeEpollReactor, including a throw.
      for (int fd : fds_) {
         if (fd >= 0)
            ::close(fd);
      }
   }
   Probes(const Probes &) = delete;
   Probes &operator=(const Probes &) = delete;

   const std::array<int, 6> &Descriptors() const { return fds_; }

private:
   std::array<int, 6> fds_;
};

// Raises the errno value as a boost::system::system_error, the one exception type the constructor
// catches in order to fall back to poll.
void ThrowErrno(int value, const char *what)
{
   boost::asio::detail::throw_error(
       boost::system::error_code(value, boost::system::system_category()), what);
}

} // namespace

// Stores both hooks; a null member turns that injection off. Only reactors constructed afterwards
// see the change.
void SetReactorSelectionSeam(const ReactorSelectionSeam &seam)
{
   createEpollHook = seam.createEpoll;
   registerProbeHook = seam.registerProbe;
}

// use_service constructs the reactor on first use, so this call can itself be the one that selects
// epoll or poll.
ReactorKind ActiveReactor(boost::asio::execution_context &context)
{
   auto &reactor = boost::asio::use_service<boost::asio::detail::dynamic_poll_reactor>(context);
   return reactor.uses_epoll() ? ReactorKind::Epoll : ReactorKind::Poll;
}

} // namespace Asio
} // namespace Cadu

namespace boost
{
namespace asio
{
namespace detail
{

namespace
{

std::unique_ptr<dynamic_poll_reactor::reactor_interface> MakeEpollReactor(execution_context &ctx)
{
   using Cadu::Asio::ProbeKind;
   // A nonzero value from the hook is thrown as if creating epoll had failed, before any epoll
   // reactor is built.
   if (auto hook = Cadu::Asio::createEpollHook.load()) {
      if (int error = hook())
         Cadu::Asio::ThrowErrno(error, "epoll");
   }
   auto reactor =
       std::make_unique<dynamic_poll_reactor::reactor_interface_impl<epoll_reactor>>(ctx);

   Cadu::Asio::Probes probes;
   const auto &fds = probes.Descriptors();
   // Every probe kind must register with epoll. The first failure, whether injected by the hook or
   // real, throws, and that abandons epoll altogether.
   for (std::size_t i = 0; i < fds.size(); ++i) {
      int error = 0;
      if (auto hook = Cadu::Asio::registerProbeHook.load())
         error = hook(static_cast<ProbeKind>(i));
      dynamic_poll_reactor::per_descriptor_data data = nullptr;
      if (error == 0)
         error = reactor->register_descriptor(fds[i], data);
      if (error != 0)
         Cadu::Asio::ThrowErrno(error, "epoll probe");
      // The probe is deregistered and its per-descriptor data freed right away. The descriptor
      // itself is closed when probes goes out of scope.
      reactor->deregister_descriptor(fds[i], data, false);
      reactor->cleanup_descriptor_data(data);
   }
   return reactor;
}

} // namespace

// uses_epoll_ starts true and is cleared only on the fallback path. Exceptions other than
// system_error are not caught and still escape.
dynamic_poll_reactor::dynamic_poll_reactor(execution_context &ctx)
    : execution_context_service_base<dynamic_poll_reactor>(ctx), uses_epoll_(true)
{
   try {
      active_ = MakeEpollReactor(ctx);
   } catch (const boost::system::system_error &) {
      // Silently: a kernel without a usable epoll is a supported setting.
      uses_epoll_ = false;
      active_ = std::make_unique<reactor_interface_impl<poll_reactor>>(ctx);
   }
}

// Destroying the object releases whichever reactor active_ holds.
dynamic_poll_reactor::~dynamic_poll_reactor() = default;

} // namespace detail
} // namespace asio
} // namespace boost
