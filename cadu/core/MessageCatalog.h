// Lookup in a message catalog of ours: the runtime's and the metadata
// services' share it.
#pragma once

#include <string>

#include "core/Message.h"

namespace Cadu
{

// The text of the first row whose id equals id exactly, or "Unknown message.".
const char *FindCatalogMessage(const MessageCatalogRow *catalog, const std::string &id);

} // namespace Cadu
