// An HTTP message as the runtime reads it: its headers, pseudo-headers first.
#pragma once

#include <memory>

#include "transport/Header.h"
#include "transport/TransportMessage.h"

namespace Cadu
{
namespace Transport
{
namespace Http
{

class HttpMessage : public TransportMessage
{
public:
   // The message's own range, rewound; every caller shares its cursor.
   virtual HeaderRange &Headers() = 0;
   // A range with a cursor of its own, which keeps the message's bytes alive.
   virtual std::shared_ptr<HeaderRange> NewHeaderRange() = 0;
};

class HttpRequest : public HttpMessage
{
};

} // namespace Http
} // namespace Transport
} // namespace Cadu
