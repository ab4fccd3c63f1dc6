/*
 * JarvoServers.h -- STAND-IN for the shared jarvo server instances that host servlet
 * services, one per file of "jarvoServerInstanceCfgfiles".
 *
 * For now only the directory is listed, so that an unreadable directory still
 * fails the service manager's creation; no instance is loaded yet, and the
 * servlet services find none (the service hooks' default).
 */
#ifndef PEVO_JARVOSERVERS_H
#define PEVO_JARVOSERVERS_H

namespace Pevo
{

// False, after "Failed to read directory %s.\n", only when the directory cannot be listed.
bool LoadJarvoServers();
// Re-reads every loaded instance in list order; true when all of them succeeded.
bool ReloadJarvoServers();

} // namespace Pevo

#endif
