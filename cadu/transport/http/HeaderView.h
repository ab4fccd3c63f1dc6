// A header made of two views of bytes it does not own, and the header list
// of an answer, whose views point at literals or at strings held by whoever
// built the list. The pseudo-headers ":status" and ":reason" travel in it.
#pragma once

#include <string_view>
#include <utility>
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
   HeaderView(std::string_view name, std::string_view value) : name_(name), value_(value) {}
   std::string_view Name() const override { return name_; }
   std::string_view Value() const override { return value_; }

private:
   std::string_view name_;
   std::string_view value_;
};

// Owns the list; the bytes the views point at must live as long as the range,
// and the senders keep the range until the head has been written.
class HttpResponseHeaderRangeBase : public HeaderRange
{
public:
   explicit HttpResponseHeaderRangeBase(std::vector<HeaderView> headers)
       : headers_(std::move(headers)), cursor_(headers_.begin())
   {
   }
   HttpResponseHeaderRangeBase(const HttpResponseHeaderRangeBase &) = delete;
   HttpResponseHeaderRangeBase &operator=(const HttpResponseHeaderRangeBase &) = delete;

   const Header &Current() override { return *cursor_; }
   void Next() override { ++cursor_; }
   bool AtEnd() const override { return cursor_ == headers_.end(); }
   void Reset() override { cursor_ = headers_.begin(); }

protected:
   std::vector<HeaderView> headers_;

private:
   std::vector<HeaderView>::const_iterator cursor_;
};

} // namespace Http
} // namespace Transport
} // namespace Cadu
