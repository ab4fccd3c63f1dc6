// Frees trees of shared pointers (values, definitions) without one machine
// stack frame per level: a request can nest a value as deep as it likes, and
// letting each container's members die inside its destructor would overflow
// the stack when such a tree is dropped.
#pragma once

#include <utility>
#include <vector>

namespace Cadu
{
namespace Data
{

// Used only in a container's destructor: the container hands over every child
// it owns with Take. The first release on a thread keeps the children of
// everything it frees on its own stack and drops them one at a time; the
// destructors that this runs find it running and only add their children to it,
// so the stack stays flat whatever the depth. A child shared with another owner
// only loses one count. Children leave when their owner is actually dying,
// never earlier, so no object still reachable (a weak reference may lock it at
// any time, from any thread) is ever emptied.
template <class Ptr> class TreeRelease
{
public:
   TreeRelease() : mOutermost(sRunning == nullptr)
   {
      if (mOutermost) {
         sRunning = &mPending;
      }
   }

   // The child belongs to the object being destroyed, and const no longer
   // applies to an object under destruction, so moving out of a member that the
   // class declares const is sound here.
   void Take(const Ptr &child) noexcept
   {
      Ptr &owned = const_cast<Ptr &>(child);
      if (!owned) {
         return;
      }
      try {
         sRunning->push_back(std::move(owned));
      } catch (...) {
         // Out of memory for the pending stack: free this child the ordinary
         // way, which only recurses while memory stays short.
         owned.reset();
      }
   }

   ~TreeRelease()
   {
      if (!mOutermost) {
         return;
      }
      while (!mPending.empty()) {
         Ptr next = std::move(mPending.back());
         mPending.pop_back();
         // Dropping the last owner runs a destructor that adds to mPending.
         next.reset();
      }
      sRunning = nullptr;
   }

   TreeRelease(const TreeRelease &) = delete;
   TreeRelease &operator=(const TreeRelease &) = delete;

private:
   static thread_local std::vector<Ptr> *sRunning;
   const bool mOutermost;
   std::vector<Ptr> mPending;
};

template <class Ptr> thread_local std::vector<Ptr> *TreeRelease<Ptr>::sRunning = nullptr;

} // namespace Data
} // namespace Cadu
