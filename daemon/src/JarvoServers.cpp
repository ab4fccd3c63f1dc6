// The jarvo server instances: their files, their shared server process and its fan-out.
#include "JarvoServers.h"

#include "ConfigDirectory.h"
#include "JarvoServletProcessImpl.h"
#include "JsonUtil.h"
#include "PevoConfig.h"
#include "SysProcessImpl.h"

#include "log.h"
#include "panic.h"

#include <algorithm>

namespace Pevo
{

namespace
{

typedef std::vector<std::unique_ptr<JarvoServerInstance>> InstanceList;

/*
 * The instances in list order, owned here. Never destroyed: services and
 * their servlets may outlive any static object at exit, and a servlet keeps
 * a plain pointer to its instance.
 */
InstanceList &Instances()
{
   static InstanceList *list = new InstanceList;
   return *list;
}

std::string InstanceDir()
{
   PevoConfig *config = PevoConfig::Get();
   return config ? config->GetJarvoServerConfigDir() : std::string("./jarvoServerInstanceCfgfiles");
}

int OnJarvoServerExit(SysProcess *, void *clientData)
{
   JarvoServerInstance &instance = *static_cast<JarvoServerInstance *>(clientData);
   /*
    * The set is emptied before anyone is told: an exit callback may start its
    * servlet again (a recovery restart does so at once), and that start must
    * find an empty set and a server to start afresh. The servlets still to be
    * told stay in `completing`, where a servlet that is cancelled or destroyed
    * by an earlier callback removes itself.
    */
   std::set<JarvoServletProcessImpl *> taken;
   taken.swap(instance.servlets);
   instance.completing.insert(taken.begin(), taken.end());
   while (!instance.completing.empty()) {
      JarvoServletProcessImpl *servlet = *instance.completing.begin();
      instance.completing.erase(instance.completing.begin());
      servlet->Complete();
   }
   return 0;
}

int OnJarvoServerCoreDump(SysProcess *, void *clientData)
{
   JarvoServerInstance &instance = *static_cast<JarvoServerInstance *>(clientData);
   // A callback may stop or cancel servlets (recovery does): only those still registered
   // when their turn comes are told.
   std::vector<JarvoServletProcessImpl *> registered(instance.servlets.begin(),
                                                     instance.servlets.end());
   for (JarvoServletProcessImpl *servlet : registered) {
      if (instance.servlets.count(servlet) != 0) {
         servlet->OnServerCoreDump();
      }
   }
   return 0;
}

} // namespace

JarvoServerInstance::~JarvoServerInstance()
{
   // A servlet keeps a plain pointer to its instance.
   VERIFY(boundServlets == 0);
}

bool LoadJarvoServers()
{
   std::string dir = InstanceDir();
   std::vector<std::string> entries;
   if (!ListConfigDirectory(dir, entries)) {
      Log_Write(VMW_LOG_ERROR, "Failed to read directory %s.\n", dir.c_str());
      return false;
   }
   // Sorted, so that which of two instances of one name wins does not depend on how
   // the listing happens to hand the entries out.
   std::sort(entries.begin(), entries.end());
   Instances().clear();
   for (const std::string &entry : entries) {
      auto instance = std::make_unique<JarvoServerInstance>();
      instance->configFileName = entry;
      if (LoadJarvoServerConfig(*instance, false)) {
         Log_Info("Loaded JARVO server config file %s\n", entry.c_str());
         Instances().push_back(std::move(instance));
      } else {
         Log_Write(VMW_LOG_ERROR, "Failed to load jarvo server instance %s\n", entry.c_str());
      }
   }
   return true;
}

bool LoadJarvoServerConfig(JarvoServerInstance &instance, bool reload)
{
   const char *file = instance.configFileName.c_str();
   rapidjson::Document document;
   std::string name = instance.name;
   std::string startCommand;
   std::vector<std::string> startArgs;
   std::string workingDir;
   std::string runAsUser = instance.runAsUser;

   bool ok = false;
   if (!ReadJsonFile(document, InstanceDir() + "/" + instance.configFileName)) {
      Log_Write(VMW_LOG_ERROR, "Invalid jarvo server config file: %s\n", file);
   } else if (!reload && !GetString(document, "Name", false, name)) {
      Log_Write(VMW_LOG_ERROR, "Mandatory field Name missing: %s\n", file);
   } else if (!GetString(document, "StartCommand", true, startCommand)) {
      Log_Write(VMW_LOG_ERROR, "Mandatory field StartCommand missing: %s\n", file);
   } else {
      GetStringArray(document, "StartCommandArgs", true, startArgs);
      GetString(document, "WorkingDir", true, workingDir);
      if (!reload) {
         // A servlet may have named another user since the first load; a reload keeps it.
         GetString(document, "RunAsUser", true, runAsUser);
      }
      ok = true;
   }
   if (!ok) {
      Log_Write(VMW_LOG_ERROR, "Failed to %sload JARVO Server configuration\n", reload ? "re" : "");
      return false;
   }
   // All at once: a failure above leaves every value as it was.
   instance.name = std::move(name);
   instance.startCommand = std::move(startCommand);
   instance.startArgs = std::move(startArgs);
   instance.runAsUser = std::move(runAsUser);
   instance.workingDir = std::move(workingDir);
   return true;
}

bool ReloadJarvoServers()
{
   bool ok = true;
   for (const auto &instance : Instances()) {
      ok = LoadJarvoServerConfig(*instance, true) && ok;
   }
   return ok;
}

JarvoServerInstance *FindJarvoServer(const std::string &name)
{
   for (const auto &instance : Instances()) {
      if (instance->name == name) {
         return instance.get();
      }
   }
   return nullptr;
}

std::vector<JarvoServerInstance *> GetJarvoServers()
{
   std::vector<JarvoServerInstance *> list;
   for (const auto &instance : Instances()) {
      list.push_back(instance.get());
   }
   return list;
}

bool StartJarvoServer(JarvoServerInstance &instance)
{
   if (!instance.serverProcess) {
      instance.serverProcess = std::make_unique<SysProcessImpl>(instance.name);
   } else {
      SysProcessState state = instance.serverProcess->GetState();
      if (state == SYSPROCESS_RUNNING || state == SYSPROCESS_STOPPING ||
          state == SYSPROCESS_KILLING) {
         return true;
      }
   }
   SysProcessLimits limits;
   limits.cgroupName = instance.name.c_str();
   SysProcessExecOptions options;
   options.execTimeout = -1;
   options.runAsUser = instance.runAsUser.c_str();
   options.workingDir = instance.workingDir.c_str();
   options.killOnDaemonDeath = true;
   options.exitCallback = OnJarvoServerExit;
   options.coreDumpCallback = OnJarvoServerCoreDump;
   options.clientData = &instance;
   options.limits = &limits;
   return instance.serverProcess->Exec(instance.startCommand, instance.startArgs, {}, options);
}

} // namespace Pevo
