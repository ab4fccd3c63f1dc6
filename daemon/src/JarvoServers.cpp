// The jarvo server instances: the listing of their directory.
#include "JarvoServers.h"

#include "ConfigDirectory.h"
#include "PevoConfig.h"
#include "log.h"

#include <string>
#include <vector>

namespace Pevo
{

bool LoadJarvoServers()
{
   std::string dir = PevoConfig::Get()->GetJarvoServerConfigDir();
   std::vector<std::string> names;
   if (!ListConfigDirectory(dir, names)) {
      Log_Write(VMW_LOG_ERROR, "Failed to read directory %s.\n", dir.c_str());
      return false;
   }
   return true;
}

bool ReloadJarvoServers()
{
   return true;
}

} // namespace Pevo
