/*
 * ConfigDirectory.h -- the names in one of the daemon's configuration
 * directories (service files, jarvo server instances), as the base library's
 * File_ListDirectory gives them: in its hash table's order, which is neither
 * the names' order nor the directory's. Callers depend on no order.
 */
#ifndef PEVO_CONFIGDIRECTORY_H
#define PEVO_CONFIGDIRECTORY_H

#include <string>
#include <vector>

namespace Pevo
{

// Replaces `names` with every entry but "." and ".."; false, with errno set, when the
// directory cannot be opened or read.
bool ListConfigDirectory(const std::string &path, std::vector<std::string> &names);

} // namespace Pevo

#endif
