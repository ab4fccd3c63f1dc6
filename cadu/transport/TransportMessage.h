// The root of the messages a transport hands to the runtime, so that code
// which does not care about the protocol can hold any of them.
#pragma once

namespace Cadu
{
namespace Transport
{

class TransportMessage
{
public:
   virtual ~TransportMessage() = default;
};

} // namespace Transport
} // namespace Cadu
