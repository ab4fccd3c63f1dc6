// One HTTP header as the transport hands it around: name and value are views
// into bytes that someone else owns (the request's head buffer, or the
// strings of an answer), so a header must not outlive them.
#pragma once

#include <string_view>

#include "util/Range.h"

namespace Cadu
{
namespace Transport
{

class Header
{
public:
   virtual ~Header() = default;
   virtual std::string_view Name() const = 0;
   virtual std::string_view Value() const = 0;
};

// The headers of one request or answer, walked once per reader.
using HeaderRange = ForwardRange<const Header &>;

} // namespace Transport
} // namespace Cadu
