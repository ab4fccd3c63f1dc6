// Which reactor an io_context runs on, and the seam through which tests make
// epoll look unusable so that the poll(2) fallback is exercised on any kernel.
#pragma once

#include <boost/asio/execution_context.hpp>

namespace Cadu
{
namespace Asio
{

enum class ReactorKind { Epoll, Poll };

// The reactor of this context; creates the reactor service on first use.
ReactorKind ActiveReactor(boost::asio::execution_context &context);

// The probe descriptors that epoll must accept, in the order they are tried.
enum class ProbeKind { TcpSocket, UnixSocket, PipeRead, PipeWrite, PairFirst, PairSecond };

// Consulted by every reactor built from now on. A hook that returns an errno
// makes that step fail as if the kernel had refused it; 0 lets it proceed.
struct ReactorSelectionSeam {
   int (*createEpoll)() = nullptr;
   int (*registerProbe)(ProbeKind kind) = nullptr;
};

void SetReactorSelectionSeam(const ReactorSelectionSeam &seam);

} // namespace Asio
} // namespace Cadu
