// Views over a map: all of it, what a predicate keeps, and a transform of it.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "util/RangeViews.h"

namespace
{

using namespace Cadu;
using Map = std::map<std::string, int>;
using Element = ContainerRange<Map>::Element;

// Walks a range with AtEnd, Current and Next, collecting each value. This consumes the range:
// afterwards it is at its end.
template <class T> std::vector<T> Drain(Range<T> &range)
{
   std::vector<T> seen;
   for (; !range.AtEnd(); range.Next()) {
      seen.push_back(range.Current());
   }
   return seen;
}

TEST(RangeViewsTest, ViewsWalkTheMapInKeyOrder)
{
   // std::map orders the keys "a" to "e", so the values run 1 to 5 whatever the insertion order.
   const Map map{{"d", 4}, {"a", 1}, {"c", 3}, {"b", 2}, {"e", 5}};
   struct Case {
      const char *what;
      std::function<bool(const Element &)> keep;
      std::vector<int> values;
   } cases[] = {
       {"all", [](const Element &) { return true; }, {10, 20, 30, 40, 50}},
       {"none", [](const Element &) { return false; }, {}},
       {"odd, first and last among them",
        [](const Element &e) { return e.second % 2; },
        {10, 30, 50}},
       {"even, first and last left out",
        [](const Element &e) { return e.second % 2 == 0; },
        {20, 40}},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      // A fresh chain is built for each case, because Drain exhausts it.
      ContainerRange<Map> all(map);
      FilterRange<Element> kept(all, c.keep);
      // Each kept element is mapped to its value times 10, so for example "c" gives 30.
      MapRange<Element, int> values(kept, [](const Element &e) { return e.second * 10; });
      EXPECT_EQ(Drain<int>(values), c.values);
   }
}

TEST(RangeViewsTest, AContainerRangeStartsAgainAfterReset)
{
   const Map map{{"a", 1}, {"b", 2}};
   ContainerRange<Map> range(map);
   EXPECT_EQ(Drain<Element>(range).size(), 2u);
   EXPECT_TRUE(range.AtEnd());
   // Reset rewinds a drained ContainerRange to its first element, so the same pairs come out again
   // in key order.
   range.Reset();
   EXPECT_EQ(Drain<Element>(range), (std::vector<Element>{{"a", 1}, {"b", 2}}));

   const Map empty;
   ContainerRange<Map> none(empty);
   EXPECT_TRUE(none.AtEnd());
}

TEST(RangeViewsTest, AFilterWithoutPredicateThrowsOnlyWhenItMustJudge)
{
   const Map empty, one{{"a", 1}};
   ContainerRange<Map> nothing(empty);
   // A null predicate is harmless while there is nothing to judge.
   FilterRange<Element> idle(nothing, nullptr);
   EXPECT_TRUE(idle.AtEnd());

   ContainerRange<Map> something(one);
   // Over a non-empty range, the constructor itself calls the predicate to find the first kept
   // element. A null predicate therefore throws std::bad_function_call at construction.
   EXPECT_THROW(FilterRange<Element>(something, nullptr), std::bad_function_call);
}

} // namespace
