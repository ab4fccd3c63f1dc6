// Views over ranges: a whole map walked in key order, the elements of another
// range that a predicate keeps, and another range's elements transformed.
// Views borrow what they walk; the walked range must outlive them.
#pragma once

#include <functional>
#include <utility>

#include "util/Range.h"

namespace Cadu
{

// Elements are copies of the map's (key, value) pairs.
template <class Map>
class ContainerRange
    : public ForwardRange<std::pair<typename Map::key_type, typename Map::mapped_type>>
{
public:
   using Element = std::pair<typename Map::key_type, typename Map::mapped_type>;

   explicit ContainerRange(const Map &map) : map(&map), position(map.begin()) {}

   Element Current() override { return Element(position->first, position->second); }
   void Next() override { ++position; }
   bool AtEnd() const override { return position == map->end(); }
   void Reset() override { position = map->begin(); }

private:
   const Map *map; // borrowed
   typename Map::const_iterator position;
};

// An empty predicate throws std::bad_function_call at the first element it
// has to judge.
template <class T> class FilterRange : public Range<T>
{
public:
   FilterRange(Range<T> &inner, std::function<bool(const T &)> keep)
       : inner(&inner), keep(std::move(keep))
   {
      SkipRejected();
   }

   T Current() override { return inner->Current(); }
   void Next() override
   {
      inner->Next();
      SkipRejected();
   }
   bool AtEnd() const override { return inner->AtEnd(); }

private:
   void SkipRejected()
   {
      while (!inner->AtEnd() && !keep(inner->Current())) {
         inner->Next();
      }
   }

   Range<T> *inner; // borrowed
   std::function<bool(const T &)> keep;
};

template <class From, class To> class MapRange : public Range<To>
{
public:
   MapRange(Range<From> &inner, std::function<To(const From &)> transform)
       : inner(&inner), transform(std::move(transform))
   {
   }

   To Current() override { return transform(inner->Current()); }
   void Next() override { inner->Next(); }
   bool AtEnd() const override { return inner->AtEnd(); }

private:
   Range<From> *inner; // borrowed
   std::function<To(const From &)> transform;
};

} // namespace Cadu
