// The work deque of the data model's walks (validation, conversions, checksum):
// pending steps are entries run newest first, so a walk's machine stack stays
// flat however deep the definition or value is.
#pragma once

#include <deque>
#include <utility>

namespace Cadu
{
namespace Data
{

// One pending step: what it works on, the function to run and where its result
// (or, for a validation, its context) goes.
template <class Source, class Handler, class Destination> struct BasicAdaptEntry {
   Source source;
   Handler handler;
   Destination destination;
};

template <class Entry> class Deque
{
public:
   void PushBack(Entry entry) { mEntries.push_back(std::move(entry)); }
   void PushFront(Entry entry) { mEntries.push_front(std::move(entry)); }
   // Removes and returns the newest entry; the deque must not be empty.
   Entry PopBack()
   {
      Entry entry = std::move(mEntries.back());
      mEntries.pop_back();
      return entry;
   }
   bool Empty() const { return mEntries.empty(); }
   std::size_t Size() const { return mEntries.size(); }
   // A failed step drops every step queued before it: their results would be
   // built on data already known to be bad.
   void Clear() { mEntries.clear(); }

private:
   std::deque<Entry> mEntries;
};

} // namespace Data
} // namespace Cadu
