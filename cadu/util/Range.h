// A polymorphic range: a cursor over elements that the range holds or borrows.
// Walk it with `for (; !range.AtEnd(); range.Next()) use(range.Current());`.
// A forward range can also be rewound, so several readers can walk it in turn.
#pragma once

namespace Cadu
{

template <class T> class Range
{
public:
   virtual ~Range() = default;
   // The element at the cursor; the range must not be at its end.
   virtual T Current() = 0;
   virtual void Next() = 0;
   virtual bool AtEnd() const = 0;
};

template <class T> class ForwardRange : public Range<T>
{
public:
   // Back to the first element.
   virtual void Reset() = 0;
};

} // namespace Cadu
