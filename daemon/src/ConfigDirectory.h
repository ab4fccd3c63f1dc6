/*
 * ConfigDirectory.h -- the names in one of the daemon's configuration
 * directories (service files, jarvo server instances).
 *
 * Until the base library's File_ListDirectory reaches the daemon, the names
 * come sorted byte-wise; callers must not depend on any order, least of all on
 * the order in which the directory itself hands out its entries.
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
