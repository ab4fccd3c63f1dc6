// The holder-of-key request-signature filter. The caller signed the request
// text as the request serializer writes it from the body alone, so the text
// is re-created from a copy of the context that holds only what the body sent.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "core/ExecutionContext.h"
#include "util/RangeViews.h"

namespace Cadu
{
namespace Security
{
namespace Filters
{

// The entry with its body value alone: a header's override is dropped.
inline std::pair<std::string, Core::ApplicationContextEntry>
OriginalEntry(const std::pair<std::string, Core::ApplicationContextEntry> &entry)
{
   return {entry.first, Core::ApplicationContextEntry{entry.second.primary, boost::none}};
}

inline std::pair<std::string, Core::SecurityContextWrappedEntry>
OriginalEntry(const std::pair<std::string, Core::SecurityContextWrappedEntry> &entry)
{
   return {entry.first, Core::SecurityContextWrappedEntry{entry.second.primary, boost::none}};
}

// Inserts into destination every entry of source that keep accepts, with its
// body value alone.
template <class Map>
void CopyOriganlEntries(const Map &source, Map &destination,
                        std::function<bool(const typename ContainerRange<Map>::Element &)> keep)
{
   using Element = typename ContainerRange<Map>::Element;
   ContainerRange<Map> all(source);
   FilterRange<Element> kept(all, std::move(keep));
   MapRange<Element, Element> original(kept,
                                       [](const Element &entry) { return OriginalEntry(entry); });
   for (; !original.AtEnd(); original.Next()) {
      destination.insert(original.Current());
   }
}

class AsyncSamlVerifierFilter
{
public:
   // The application and security contexts as the body sent them: entries
   // that only a header created are left out, the others keep their body
   // value. Request properties never take part in the signed text.
   static std::shared_ptr<Core::ExecutionContext>
   CopyCtx(const std::shared_ptr<const Core::ExecutionContext> &context);
};

} // namespace Filters
} // namespace Security
} // namespace Cadu
