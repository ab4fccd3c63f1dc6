/*
 * Presents a parsed request as a header range: ":method" first, then ":path", then each stored
 * header line. A line with a null name reports the last name seen in the same walk. HttpRequest
 * keeps one shared range that every Headers call rewinds. NewHeaderRange gives each caller its own
 * range over the same request state, which stays alive while any range holds it.
 */
#include "transport/picohttp/HttpRequest.h"

#include <utility>

namespace Cadu
{
namespace Transport
{
namespace PicoHttp
{

HeaderRequestRange::HeaderRequestRange(std::shared_ptr<ServerDetail::Request> request)
    : request_(std::move(request)), current_(request_->headers),
      end_(request_->headers + request_->headerCount)
{
}

const Transport::Header &HeaderRequestRange::Current()
{
   switch (position_) {
   // The pseudo-headers come before any line, so even a request with zero header lines yields two
   // entries.
   case atMethod:
      header_ = Header(":method", request_->method);
      break;
   case atPath:
      header_ = Header(":path", request_->path);
      break;
   // The caller must check AtEnd first; at the end, current_ equals end_ and must not be
   // dereferenced.
   case inHeaders:
      if (current_->name != nullptr)
         lastName_ = std::string_view(current_->name, current_->name_len);
      header_ = Header(lastName_, std::string_view(current_->value, current_->value_len));
      break;
   }
   return header_;
}

void HeaderRequestRange::Next()
{
   switch (position_) {
   case atMethod:
      position_ = atPath;
      break;
   case atPath:
      position_ = inHeaders;
      break;
   case inHeaders:
      ++current_;
      break;
   }
}

bool HeaderRequestRange::AtEnd() const
{
   // The end can only be reached in the header lines, so the two pseudo-headers are always visited
   // first.
   return position_ == inHeaders && current_ == end_;
}

void HeaderRequestRange::Reset()
{
   position_ = atMethod;
   current_ = request_->headers;
   // A nameless first line must not inherit a name from the previous walk.
   lastName_ = std::string_view();
}

HttpRequest::HttpRequest(std::shared_ptr<ServerDetail::Request> request)
    : request_(std::move(request)), headers_(request_)
{
}

HeaderRange &HttpRequest::Headers()
{
   // Any walk already in progress on this shared range starts over.
   headers_.Reset();
   return headers_;
}

std::shared_ptr<HeaderRange> HttpRequest::NewHeaderRange()
{
   // This range has its own position, so it can be walked alongside the shared one.
   return std::make_shared<HeaderRequestRange>(request_);
}

} // namespace PicoHttp
} // namespace Transport
} // namespace Cadu
