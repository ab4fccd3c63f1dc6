/*
 * JarvoServers.h -- the shared jarvo server instances that host servlet
 * services, one per file of "jarvoServerInstanceCfgfiles". This module owns
 * the list of instances (in listing order, for the daemon's lifetime) and each
 * instance's server process: it starts that process for the first servlet,
 * keeps it while servlets are registered, and hands its end and its core dump
 * on to every registered servlet (JarvoServletProcessImpl.h).
 *
 * Everything runs on the main thread; nothing locks.
 */
#ifndef PEVO_JARVOSERVERS_H
#define PEVO_JARVOSERVERS_H

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Pevo
{

class JarvoServletProcessImpl;
class SysProcessImpl;

struct JarvoServerInstance {
   JarvoServerInstance() = default;
   ~JarvoServerInstance(); // no servlet may still be bound to it
   JarvoServerInstance(const JarvoServerInstance &) = delete;
   JarvoServerInstance &operator=(const JarvoServerInstance &) = delete;

   std::string name;           // "Name": how servlets find it; its process and cgroup name
   std::string configFileName; // the entry in the instance directory
   std::string startCommand;   // "StartCommand"
   std::vector<std::string> startArgs;
   std::string runAsUser;  // empty: the daemon's own user; a servlet's start may replace it
   std::string workingDir; // empty: unchanged
   // Created at the first servlet start and kept for later starts; owned.
   std::unique_ptr<SysProcessImpl> serverProcess;
   // The registered servlets (not owned), ordered by object identity.
   std::set<JarvoServletProcessImpl *> servlets;
   // While the server's end is handed out: the servlets still to be told (not owned).
   std::set<JarvoServletProcessImpl *> completing;
   // Servlet objects bound to this instance, registered or not.
   int boundServlets = 0;
};

/*
 * Loads every entry of the instance directory, whatever its name; a file
 * that cannot be loaded is logged and left out. False only when the directory
 * cannot be listed. The list is replaced as a whole, so a second call (after
 * a failed manager creation) does not list an instance twice.
 */
bool LoadJarvoServers();
// Reads (reload false) or re-reads one instance file; false keeps every value it had.
bool LoadJarvoServerConfig(JarvoServerInstance &instance, bool reload);
// LoadJarvoServerConfig(reload) for every instance in list order; true when all succeeded.
bool ReloadJarvoServers();
// The first instance in list order with exactly that name, or null.
JarvoServerInstance *FindJarvoServer(const std::string &name);
// Makes sure the instance's process runs: true at once when it runs or is being stopped.
bool StartJarvoServer(JarvoServerInstance &instance);

// The instances in list order (not owned by the caller).
std::vector<JarvoServerInstance *> GetJarvoServers();

} // namespace Pevo

#endif
