// The service API over the daemon: each operation becomes one daemon request
// (list details a chain of them), sent through the daemon client; the reply
// comes back on a daemon-client thread, where it completes the operation with
// a result or a standard error. All per-call state travels with the call.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <variant>

#include "PevoCliRequest.h"
#include "core/Message.h"
#include "pevo/ServiceInterface.h"

namespace Com::Korvel::Appliance::Pevo::ServiceSvc
{

enum class ServiceOperationKind : uint32_t { START, STOP, RESTART, GET, UPDATE, LIST_DETAILS };

// One call in flight: what it is and where its outcome goes.
struct ServiceOperation {
   using Result = std::variant<VoidResult, InfoResult, InfoMapResult>;

   ServiceOperationKind kind;
   std::unique_ptr<Result> result;
};

// What a list details call has gathered between its daemon requests.
struct ListDetailsState {
   std::set<std::string> pendingNames; // still to ask, in byte order
   Info::Map details;
};

class PevoCaduImpl : public AsyncServiceInterface
{
public:
   void Start(const std::string &service, const Activation &activation,
              const VoidResult &result) override;
   void Stop(const std::string &service, const Activation &activation,
             const VoidResult &result) override;
   void Restart(const std::string &service, const Activation &activation,
                const VoidResult &result) override;
   void Get(const std::string &service, const Activation &activation,
            const InfoResult &result) override;
   void Update(const std::string &service, const std::shared_ptr<const UpdateSpec> &spec,
               const Activation &activation, const VoidResult &result) override;
   void ListDetails(const Activation &activation, const InfoMapResult &result) override;

   // The daemon client's callback for every request sent here. userData is the
   // ListDetailsState of a list details call past its first reply, else null.
   static void handleDaemonReply(void *operation, void *userData, bool ok, PevoCliRequest *request);
   // A new Info from a successful status reply; *service gets the reply's
   // service name. Null when the reply holds no status.
   static std::shared_ptr<const Info> buildServiceInfo(const PevoCliRequest &request,
                                                       std::string *service);

private:
   static void startServiceOperation(ServiceOperationKind kind,
                                     std::unique_ptr<ServiceOperation::Result> result,
                                     std::unique_ptr<PevoCliRequest> request);
};

// The standard error a daemon status code stands for, carrying the code's
// message from the status table.
std::shared_ptr<const ::Cadu::Data::ErrorValue> StatusCodeToError(uint32_t code);

// The health messages in a service's health data; malformed parts are logged
// and left out.
MessagePtrList ParseHealthMessages(const std::string &healthData);

} // namespace Com::Korvel::Appliance::Pevo::ServiceSvc
