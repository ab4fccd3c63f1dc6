// The event loop's reactor choice and the poll(2) fallback, seen through
// ordinary Boost.Asio sockets and timers.
#include <poll.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include "asio/ReactorSelection.h"

namespace
{

using boost::asio::ip::tcp;
using Cadu::Asio::ProbeKind;
using Cadu::Asio::ReactorKind;
using Cadu::Asio::ReactorSelectionSeam;
using Cadu::Asio::SetReactorSelectionSeam;
using Poller = int (*)(::pollfd *, ::nfds_t, int);

// Restores the real selection and the real poll(2) after each test.
class ReactorTest : public ::testing::Test
{
protected:
   // Both the selection seam and poll_call are process-wide, so a test that changed either would
   // leak into every later test; the empty seam is the one the first case below expects to give
   // epoll.
   void TearDown() override
   {
      SetReactorSelectionSeam({});
      boost::asio::detail::poll_reactor::poll_call = &::poll;
   }
};

// Hooked in as the seam's epoll creation and reports ENOSYS, so any context built while it is
// installed is expected to fall back to poll(2).
int NoEpoll()
{
   return ENOSYS;
}

// Changes nothing but epoll creation; it affects only io_contexts created after the call, as
// ChoiceIsMadeOnceForTheLifeOfTheContext checks.
void ForcePoll()
{
   ReactorSelectionSeam seam;
   seam.createEpoll = &NoEpoll;
   SetReactorSelectionSeam(seam);
}

// A probe hook answers per descriptor kind: a nonzero errno refuses that kind and 0 accepts it.
// Here both ends of a pipe are refused and every socket kind is accepted.
int RejectPipes(ProbeKind kind)
{
   return kind == ProbeKind::PipeRead || kind == ProbeKind::PipeWrite ? EINVAL : 0;
}

int RejectTcp(ProbeKind kind)
{
   return kind == ProbeKind::TcpSocket ? EINVAL : 0;
}

// Refuses only the last socketpair end, and with ENOMEM rather than EINVAL, so a refusal of any
// errno on any single probe is expected to lead to poll.
int RejectPairEnd(ProbeKind kind)
{
   return kind == ProbeKind::PairSecond ? ENOMEM : 0;
}

// Each case installs its seam before building a fresh context, because the choice is read when a
// context is made; one refused probe kind is enough to rule out epoll.
TEST_F(ReactorTest, EpollIsUsedOnlyWhenEveryProbeRegisters)
{
   struct Case {
      const char *name;
      ReactorSelectionSeam seam;
      ReactorKind expected;
   };
   // Seam initializers give the epoll-creation hook first and the probe hook second; a null hook
   // leaves that step as the empty seam has it.
   const Case cases[] = {
       {"no interference", {}, ReactorKind::Epoll},
       {"epoll cannot be created", {&NoEpoll, nullptr}, ReactorKind::Poll},
       {"pipes refused, sockets accepted", {nullptr, &RejectPipes}, ReactorKind::Poll},
       {"tcp socket refused", {nullptr, &RejectTcp}, ReactorKind::Poll},
       {"last socketpair end out of memory", {nullptr, &RejectPairEnd}, ReactorKind::Poll},
   };
   for (const auto &c : cases) {
      SetReactorSelectionSeam(c.seam);
      boost::asio::io_context context;
      EXPECT_EQ(Cadu::Asio::ActiveReactor(context), c.expected) << c.name;
   }
}

// The first context is built under the real selection and gets epoll; forcing poll afterwards
// leaves it on epoll, while a context made after the change does pick up the new seam.
TEST_F(ReactorTest, ChoiceIsMadeOnceForTheLifeOfTheContext)
{
   boost::asio::io_context context;
   ASSERT_EQ(Cadu::Asio::ActiveReactor(context), ReactorKind::Epoll);
   ForcePoll();
   EXPECT_EQ(Cadu::Asio::ActiveReactor(context), ReactorKind::Epoll);
   boost::asio::io_context later;
   EXPECT_EQ(Cadu::Asio::ActiveReactor(later), ReactorKind::Poll);
}

// Sockets, accepts and timers behave the same on either reactor.
class BothReactors : public ReactorTest, public ::testing::WithParamInterface<ReactorKind>
{
protected:
   // Epoll runs need no setup, since the previous test's TearDown has already restored the empty
   // seam.
   void SetUp() override
   {
      if (GetParam() == ReactorKind::Poll)
         ForcePoll();
   }
};

// Acceptor, both socket ends and the timer share one context, so accept, connect, read, write and
// timer waits all go through the same chosen reactor.
TEST_P(BothReactors, AcceptConnectReadWriteAndTimers)
{
   boost::asio::io_context context;
   ASSERT_EQ(Cadu::Asio::ActiveReactor(context), GetParam());

   tcp::acceptor acceptor(context, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
   tcp::socket served(context), client(context);
   // Five bytes, the length of "hello": async_read completes only once the whole word has arrived.
   std::string received(5, '\0');
   std::string echoed(5, '\0');
   bool timerFired = false;

   // The served side echoes what it reads, so the client's five-byte async_read completes only
   // after a full round trip.
   acceptor.async_accept(served, [&](boost::system::error_code ec) {
      ASSERT_FALSE(ec);
      boost::asio::async_read(
          served, boost::asio::buffer(received), [&](boost::system::error_code ec, std::size_t) {
             ASSERT_FALSE(ec);
             boost::asio::async_write(served, boost::asio::buffer(received),
                                      [](boost::system::error_code, std::size_t) {});
          });
   });
   client.async_connect(acceptor.local_endpoint(), [&](boost::system::error_code ec) {
      ASSERT_FALSE(ec);
      boost::asio::async_write(client, boost::asio::buffer(std::string("hello")),
                               [](boost::system::error_code, std::size_t) {});
      boost::asio::async_read(client, boost::asio::buffer(echoed),
                              [](boost::system::error_code ec, std::size_t) { ASSERT_FALSE(ec); });
   });
   boost::asio::steady_timer timer(context, std::chrono::milliseconds(20));
   timer.async_wait([&](boost::system::error_code ec) { timerFired = !ec; });

   // run_for returns as soon as no work remains; the 20 seconds only bound a run that would
   // otherwise hang.
   context.run_for(std::chrono::seconds(20));
   EXPECT_EQ(received, "hello");
   EXPECT_EQ(echoed, "hello");
   EXPECT_TRUE(timerFired);
}

// Two waits on one timer; cancel returns how many waits it aborted, and a second cancel with
// nothing pending returns 0.
TEST_P(BothReactors, CancellingATimerAbortsAllItsWaits)
{
   boost::asio::io_context context;
   boost::asio::steady_timer timer(context, std::chrono::hours(1));
   std::vector<boost::system::error_code> results;
   timer.async_wait([&](boost::system::error_code ec) { results.push_back(ec); });
   timer.async_wait([&](boost::system::error_code ec) { results.push_back(ec); });

   // Cancel happens before the loop runs, so both handlers are called later, inside run_for, each
   // with operation_aborted.
   EXPECT_EQ(timer.cancel(), 2u);
   context.run_for(std::chrono::seconds(20));
   ASSERT_EQ(results.size(), 2u);
   for (const auto &ec : results)
      EXPECT_EQ(ec, boost::asio::error::operation_aborted);
   EXPECT_EQ(timer.cancel(), 0u);
}

// Every BothReactors test runs once with each reactor kind.
INSTANTIATE_TEST_SUITE_P(Reactor, BothReactors,
                         ::testing::Values(ReactorKind::Epoll, ReactorKind::Poll));

// The poll reactor's run, watched through its poll(2) call.
std::atomic<int> pollCalls{0};
// RecordingPoll has the plain function-pointer signature of poll_call and cannot capture, so its
// state lives in these globals.
std::vector<int> pollTimeouts;
boost::asio::io_context *stopAfterTwo = nullptr;

// With stopAfterTwo set it never calls poll(2): it reports no ready descriptors at once and stops
// the context from the second call on, so a long timeout can be recorded without waiting it out.
int RecordingPoll(::pollfd *fds, ::nfds_t count, int timeout)
{
   ++pollCalls;
   pollTimeouts.push_back(timeout);
   if (stopAfterTwo) {
      if (pollCalls >= 2)
         stopAfterTwo->stop();
      return 0;
   }
   return ::poll(fds, count, timeout);
}

class PollRun : public ReactorTest
{
protected:
   // ForcePoll runs before any context is made, so the contexts in these tests use poll_reactor
   // and its redirected poll_call.
   void SetUp() override
   {
      ForcePoll();
      pollCalls = 0;
      pollTimeouts.clear();
      stopAfterTwo = nullptr;
      boost::asio::detail::poll_reactor::poll_call = &RecordingPoll;
   }
   // stopAfterTwo is cleared before the base restores ::poll, because it points at a context that
   // no longer exists once the test body has ended.
   void TearDown() override
   {
      stopAfterTwo = nullptr;
      ReactorTest::TearDown();
   }
};

// The reactor's run(0, ...) is called directly: with no operation and no timer queued it returns
// without calling poll at all.
TEST_F(PollRun, NonBlockingRunWithNothingPendingSkipsPoll)
{
   boost::asio::io_context context;
   auto &reactor = boost::asio::use_service<boost::asio::detail::reactor>(context);
   boost::asio::detail::op_queue<boost::asio::detail::operation> ops;
   reactor.run(0, ops);
   EXPECT_EQ(pollCalls, 0);

   // A pending timer is work: the same run now polls, without waiting.
   boost::asio::steady_timer timer(context, std::chrono::hours(1));
   timer.async_wait([](boost::system::error_code) {});
   reactor.run(0, ops);
   EXPECT_EQ(pollCalls, 1);
   // A usec of 0 means the run must not block, so poll gets timeout 0 even though the timer is an
   // hour away.
   EXPECT_EQ(pollTimeouts.back(), 0);
   // Cancelling and then running drains the aborted wait, so the context is destroyed with no
   // handler left outstanding.
   timer.cancel();
   context.run();
}

// Each timeout handed to poll must stay within the 50 ms timer: never negative, which poll(2)
// would take as waiting forever, and never past the expiry.
TEST_F(PollRun, AWaitOnlyForATimerEndsNoLaterThanTheTimer)
{
   boost::asio::io_context context;
   boost::asio::steady_timer timer(context, std::chrono::milliseconds(50));
   bool fired = false;
   timer.async_wait([&](boost::system::error_code ec) { fired = !ec; });
   context.run();
   EXPECT_TRUE(fired);
   ASSERT_FALSE(pollTimeouts.empty());
   for (int timeout : pollTimeouts) {
      EXPECT_LE(timeout, 50);
      EXPECT_GE(timeout, 0);
   }
   // While the timer had not expired, poll(2) was asked to wait at least 1 ms.
   EXPECT_GE(pollTimeouts.front(), 1);
}

// A ten-minute timer is capped at max_wait_msec, 5 * 60 * 1000 = 300000 ms; since RecordingPoll
// returns at once, every turn finds the timer still far off and asks for the cap again until the
// second call stops the context.
TEST_F(PollRun, AFarTimerStillWakesTheLoopEveryFiveMinutes)
{
   boost::asio::io_context context;
   boost::asio::steady_timer timer(context, std::chrono::minutes(10));
   timer.async_wait([](boost::system::error_code) {});
   stopAfterTwo = &context;
   context.run();
   EXPECT_GE(pollCalls, 2);
   for (int timeout : pollTimeouts)
      EXPECT_EQ(timeout, 300000);
}

// Calls the real poll, then sets POLLHUP as the only event on every entry after the first, leaving
// entry 0 as poll reported it; the ready count becomes count whenever poll reported any.
int HangupOnly(::pollfd *fds, ::nfds_t count, int timeout)
{
   int ready = ::poll(fds, count, timeout);
   for (::nfds_t i = 1; i < count; ++i)
      fds[i].revents = POLLHUP;
   return ready > 0 ? static_cast<int>(count) : ready;
}

// The peer is closed so the hangup is real. With POLLHUP alone reported, both queued operations
// run, and the read's handler must come first even though the write was started first.
TEST_F(PollRun, HangupPerformsTheReadBeforeTheWrite)
{
   boost::asio::detail::poll_reactor::poll_call = &HangupOnly;
   boost::asio::io_context context;
   boost::asio::local::stream_protocol::socket ours(context), peer(context);
   boost::asio::local::connect_pair(ours, peer);
   peer.close();

   std::vector<std::string> order;
   char in[4];
   const char out[4] = {'a', 'b', 'c', 'd'};
   ours.async_write_some(boost::asio::buffer(out),
                         [&](boost::system::error_code, std::size_t) { order.push_back("write"); });
   ours.async_read_some(boost::asio::buffer(in),
                        [&](boost::system::error_code, std::size_t) { order.push_back("read"); });
   context.run_for(std::chrono::seconds(20));
   EXPECT_EQ(order, (std::vector<std::string>{"read", "write"}));
}

} // namespace
