// Request headers for tests: owns writable copies of the names and values,
// as the connection's head buffer would, and walks them as a header range.
#pragma once

#include <list>
#include <string>
#include <utility>
#include <vector>

#include "transport/http/HeaderView.h"

namespace Cadu
{
namespace Transport
{
namespace Http
{
namespace Testing
{

class TestHeaders
{
public:
   explicit TestHeaders(const std::vector<std::pair<std::string, std::string>> &fields)
   {
      std::vector<HeaderView> views;
      for (const auto &field : fields) {
         storage.push_back(field.first);
         std::string &name = storage.back();
         storage.push_back(field.second);
         std::string &value = storage.back();
         views.emplace_back(std::string_view(name), std::string_view(value));
      }
      range = MakeResponseHeaders(std::move(views));
   }

   std::list<std::string> storage; // stable addresses for the views
   std::shared_ptr<HttpResponseHeaderRangeBase> range;
};

} // namespace Testing
} // namespace Http
} // namespace Transport
} // namespace Cadu
