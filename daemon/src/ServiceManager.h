/*
 * ServiceManager.h -- STAND-IN for the service manager and its batch
 * operations, until they are built. It knows no services: every profile is
 * found and empty, so a batch logs the batch engine's two lines and completes
 * with code 0 on the next loop pass. The real manager replaces this file and
 * ServiceManager.cpp with the same entry points.
 */
#ifndef PEVO_SERVICEMANAGER_H
#define PEVO_SERVICEMANAGER_H

#include <stdint.h>

#include <string>
#include <vector>

namespace Pevo
{

// A batch's completion: (PevoStatusCode number, names of the failed services, client data).
typedef void (*BatchDoneCallback)(uint32_t code, const std::string &failedServices,
                                  void *clientData);

class ServiceManager
{
public:
   // The process-wide manager; null when it could not be created (a later call tries again).
   static ServiceManager *Create();

   static void BatchStart(const std::string &profile, bool ignoreFail, bool parallel,
                          BatchDoneCallback callback, void *clientData);
   static void BatchStop(const std::string &profile, bool ignoreFail, bool parallel,
                         BatchDoneCallback callback, void *clientData);
   static void BatchApiHealth(const std::string &profile, bool ignoreFail, bool parallel,
                              BatchDoneCallback callback, void *clientData);

   // Appends every service name, in name order.
   static void ListServiceNames(std::vector<std::string> &names);
   static bool IsServiceInProfile(const std::string &serviceName, const std::string &profile);
   static bool ReloadAll();
   static bool SaveAllStats();
   static void ResetExpiredFailCounters();
};

} // namespace Pevo

#endif
