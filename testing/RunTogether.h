// Starts n threads that wait at one gate and are released together, so that
// their calls overlap and races show up; returns when all have finished.
#ifndef PEVO_TESTING_RUNTOGETHER_H
#define PEVO_TESTING_RUNTOGETHER_H

#include <atomic>
#include <thread>
#include <vector>

namespace PevoTest
{

// Runs body(i) for i in 0 .. n - 1, each on a thread of its own.
template <typename Body> void RunTogether(int n, Body body)
{
   std::atomic<bool> go{false};
   std::vector<std::thread> threads;
   for (int i = 0; i < n; i++) {
      threads.emplace_back([&, i] {
         while (!go.load(std::memory_order_acquire)) {
         }
         body(i);
      });
   }
   go.store(true, std::memory_order_release);
   for (std::thread &t : threads) {
      t.join();
   }
}

} // namespace PevoTest

#endif
