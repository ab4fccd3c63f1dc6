// The parsed request as the runtime sees it: ":method" and ":path" first,
// then the header lines in their normalized order. Every view points into
// the per-request state, which the request and each of its ranges keep alive.
#pragma once

#include <memory>
#include <string_view>

#include "transport/Header.h"
#include "transport/http/HeaderView.h"
#include "transport/http/HttpMessage.h"
#include "transport/picohttp/ServerRequest.h"

namespace Cadu
{
namespace Transport
{
namespace PicoHttp
{

// A parsed header line: views into the request's head buffer.
using Header = Http::HeaderView;

class HeaderRequestRange : public HeaderRange
{
public:
   explicit HeaderRequestRange(std::shared_ptr<ServerDetail::Request> request);

   // Valid until the next Current or the range's end of life.
   const Transport::Header &Current() override;
   // Does not check for the end; test AtEnd first.
   void Next() override;
   bool AtEnd() const override;
   void Reset() override;

private:
   enum Position { atMethod, atPath, inHeaders };

   std::shared_ptr<ServerDetail::Request> request_;
   Position position_ = atMethod;
   const phr_header *current_;
   const phr_header *end_;
   Header header_;
   // The name that a line without one (a continuation) goes by.
   std::string_view lastName_;
};

class HttpRequest : public Http::HttpRequest
{
public:
   explicit HttpRequest(std::shared_ptr<ServerDetail::Request> request);

   HeaderRange &Headers() override;
   std::shared_ptr<HeaderRange> NewHeaderRange() override;

private:
   std::shared_ptr<ServerDetail::Request> request_;
   HeaderRequestRange headers_;
};

} // namespace PicoHttp
} // namespace Transport
} // namespace Cadu
