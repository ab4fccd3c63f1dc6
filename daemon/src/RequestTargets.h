/*
 * RequestTargets.h -- what the request server asks of the service manager:
 * look-ups by name, the list of services, the batches and the actions on all
 * services. The default forwards to Pevo::ServiceManager; tests install one
 * of their own to watch and steer those calls.
 */
#ifndef PEVO_REQUESTTARGETS_H
#define PEVO_REQUESTTARGETS_H

#include "ServiceManager.h"

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

namespace Pevo
{

class Service;

class RequestTargets
{
public:
   virtual ~RequestTargets() = default;

   virtual Service *FindService(const std::string &name) = 0; // null when none has the name
   // Views that stay valid until the next call into the targets.
   virtual void ListServiceNames(std::vector<std::string_view> &names) = 0;

   // Each calls `done` exactly once, perhaps before it returns.
   virtual void BatchStart(const std::string &profile, bool ignoreFail, bool parallel,
                           BatchDoneCallback done, void *clientData) = 0;
   virtual void BatchStop(const std::string &profile, bool ignoreFail, bool parallel,
                          BatchDoneCallback done, void *clientData) = 0;
   virtual void BatchApiHealth(const std::string &profile, bool ignoreFail, bool parallel,
                               BatchDoneCallback done, void *clientData) = 0;

   // Each acts on every item even after a failure; true when all succeeded.
   virtual bool ReloadAll() = 0;
   virtual bool ResetAllFailCounters() = 0;
   virtual bool SaveAllStats() = 0;
};

// The targets in force: the installed ones, or the service manager.
RequestTargets &GetRequestTargets();
// Installs targets (not owned; they must outlive every request). Null restores the default.
void SetRequestTargets(RequestTargets *targets);

} // namespace Pevo

#endif
