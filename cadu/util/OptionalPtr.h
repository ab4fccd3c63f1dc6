// Shared ownership that may be empty, meaning absent. A distinct type rather
// than an alias, so that converters and definitions can tell an optional
// record from a required one (a plain std::shared_ptr), and a producer of a
// stream can hand an empty one to say that no further element is wanted.
#pragma once

#include <cstddef>
#include <memory>

namespace Cadu
{

template <class T> class OptionalPtr : public std::shared_ptr<T>
{
public:
   OptionalPtr() = default;
   OptionalPtr(std::nullptr_t) {}
   OptionalPtr(std::shared_ptr<T> pointer) : std::shared_ptr<T>(std::move(pointer)) {}
};

} // namespace Cadu
