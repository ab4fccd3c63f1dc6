// The headers of an answer: each a pair of views over bytes that outlive the
// answer (literals, or strings of a value the range keeps alive), walked by
// the response head writer through the transport's header range.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "transport/Header.h"

namespace Cadu
{
namespace Transport
{
namespace Http
{

class HeaderView : public Header
{
public:
   HeaderView() = default;
   HeaderView(std::string_view name, std::string_view value) : name(name), value(value) {}

   std::string_view Name() const override { return name; }
   std::string_view Value() const override { return value; }

private:
   std::string_view name;
   std::string_view value;
};

class HttpResponseHeaderRangeBase : public ForwardRange<const Header &>
{
public:
   // owner keeps alive whatever the views point into besides literals.
   explicit HttpResponseHeaderRangeBase(std::vector<HeaderView> headers,
                                        std::shared_ptr<const void> owner = nullptr)
       : headers(std::move(headers)), owner(std::move(owner))
   {
   }

   const Header &Current() override { return headers[cursor]; }
   void Next() override { ++cursor; }
   bool AtEnd() const override { return cursor == headers.size(); }
   void Reset() override { cursor = 0; }

private:
   std::vector<HeaderView> headers;
   std::shared_ptr<const void> owner;
   std::size_t cursor = 0;
};

// A range standing at the first of the moved-in headers.
inline std::shared_ptr<HttpResponseHeaderRangeBase>
MakeResponseHeaders(std::vector<HeaderView> &&headers, std::shared_ptr<const void> owner = nullptr)
{
   return std::make_shared<HttpResponseHeaderRangeBase>(std::move(headers), std::move(owner));
}

} // namespace Http
} // namespace Transport
} // namespace Cadu
