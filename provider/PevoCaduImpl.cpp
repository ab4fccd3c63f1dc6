/*
 * Turns each service API call into daemon requests and turns the replies back into results. A
 * public method wraps its result in a heap ServiceOperation, which startServiceOperation hands to
 * the daemon client as a raw context pointer. handleDaemonReply takes that pointer back, maps
 * transport failures and status codes to standard errors, builds Info from status replies and
 * delivers the outcome through Complete. List details first asks for the service names, then asks
 * for each service's state one at a time, carrying a ListDetailsState from reply to reply; any
 * failure along that chain fails the whole call.
 */
#include "PevoCaduImpl.h"

#include <exception>
#include <utility>

#include <rapidjson/allocators.h>
#include <rapidjson/document.h>

#include "DaemonClient.h"
#include "PevoStatusTable.h"
#include "ServiceEnums.h"
#include "log/AppLog.h"
#include "log/Printable.h"
#include "std/Errors.h"

namespace Com::Korvel::Appliance::Pevo::ServiceSvc
{

namespace
{

namespace Errors = ::Com::Korvel::Cadu::Std::Errors;
using ErrorPtr = std::shared_ptr<const Data::ErrorValue>;

// The log line for a failed call. LIST_DETAILS breaks out of the switch on purpose, so it shares
// the final return with any value outside the enum.
const char *FailureLine(ServiceOperationKind kind)
{
   switch (kind) {
   case ServiceOperationKind::START:
      return "Start service request failed";
   case ServiceOperationKind::STOP:
      return "Stop service request failed";
   case ServiceOperationKind::RESTART:
      return "Restart service request failed";
   case ServiceOperationKind::GET:
      return "Get request failed";
   case ServiceOperationKind::UPDATE:
      return "Update request failed";
   case ServiceOperationKind::LIST_DETAILS:
      break;
   }
   return "List Details request failed";
}

// Daemon run states that are not listed here, including values the daemon adds later, become
// _UNKNOWN rather than failing the call.
State RunStateToApi(uint32_t runState)
{
   switch (static_cast<::Pevo::ServiceRunState>(runState)) {
   case ::Pevo::ServiceRunState::STARTING:
      return State(State::STARTING);
   case ::Pevo::ServiceRunState::STOPPING:
      return State(State::STOPPING);
   case ::Pevo::ServiceRunState::STARTED:
      return State(State::STARTED);
   case ::Pevo::ServiceRunState::STOPPED:
      return State(State::STOPPED);
   default:
      return State(State::_UNKNOWN);
   }
}

StartupType StartupTypeToApi(uint32_t startupType)
{
   switch (static_cast<::Pevo::StartupType>(startupType)) {
   case ::Pevo::StartupType::MANUAL:
      return StartupType(StartupType::MANUAL);
   case ::Pevo::StartupType::AUTOMATIC:
      return StartupType(StartupType::AUTOMATIC);
   case ::Pevo::StartupType::DISABLED:
      return StartupType(StartupType::DISABLED);
   default:
      return StartupType(StartupType::_UNKNOWN);
   }
}

// The names do not match one to one: the daemon's UNHEALTHY becomes DEGRADED and INITIALIZED
// becomes HEALTHY_WITH_WARNINGS.
HealthState HealthToApi(uint32_t health)
{
   switch (static_cast<::Pevo::HealthState>(health)) {
   case ::Pevo::HealthState::UNHEALTHY:
      return HealthState(HealthState::DEGRADED);
   case ::Pevo::HealthState::HEALTHY:
      return HealthState(HealthState::HEALTHY);
   case ::Pevo::HealthState::INITIALIZED:
      return HealthState(HealthState::HEALTHY_WITH_WARNINGS);
   default:
      return HealthState(HealthState::_UNKNOWN);
   }
}

// Delivers the outcome to whichever result the call carries; the result
// itself makes sure it is delivered only once.
void Complete(const ServiceOperation::Result &result, const ErrorPtr &error, const Info::Map *map,
              const std::shared_ptr<const Info> &info)
{
   if (const auto *voidResult = std::get_if<VoidResult>(&result)) {
      error ? voidResult->SetError(error) : voidResult->SetResult();
   } else if (const auto *infoResult = std::get_if<InfoResult>(&result)) {
      error ? infoResult->SetError(error) : infoResult->SetResult(info);
   } else if (const auto *mapResult = std::get_if<InfoMapResult>(&result)) {
      // When no map is given, an empty map is delivered, so a result is set either way.
      error ? mapResult->SetError(error) : mapResult->SetResult(map ? *map : Info::Map());
   }
}

// A failed exchange: nothing is known about the daemon's side, so the error
// carries no message.
ErrorPtr TransportError()
{
   return Errors::Error::ToErrorValue(Errors::Error());
}

std::string MemberText(const rapidjson::Value &value)
{
   // The stored length is used, so a string with embedded NUL bytes is copied whole instead of
   // being cut at the first NUL.
   return std::string(value.GetString(), value.GetStringLength());
}

} // namespace

// A code with no message id in the status table is handled as PEVO_STATUS_SYSTEM_ERROR, so its
// message and its error kind both come from that entry. For example, an id lookup that returns
// null leads to the default branch, which builds a plain Errors::Error.
ErrorPtr StatusCodeToError(uint32_t code)
{
   const char *id = PevoStatusMessageId(code);
   if (id == nullptr) {
      code = PEVO_STATUS_SYSTEM_ERROR;
      id = PevoStatusMessageId(code);
   }
   // A missing default text becomes an empty message string, so the message still carries its id.
   const char *text = PevoStatusDefaultMessage(id);
   const Data::MessageList messages{::Cadu::BaseMessage(id, text ? text : "", {})};
   switch (code) {
   case PEVO_STATUS_TIMEDOUT:
      return Errors::TimedOut::MakeErrorValue(messages);
   case PEVO_STATUS_INVALID_STATE:
   case PEVO_STATUS_SVC_DISABLED:
      return Errors::NotAllowedInCurrentState::MakeErrorValue(messages);
   case PEVO_STATUS_INVALID_INPUT:
      // Invalid input is reported to callers as not found, which is what a request that names no
      // known service gets back.
      return Errors::NotFound::MakeErrorValue(messages);
   case PEVO_STATUS_UNSUPPORTED:
      return Errors::Unsupported::MakeErrorValue(messages);
   default:
      return Errors::Error::MakeErrorValue(messages);
   }
}

MessagePtrList ParseHealthMessages(const std::string &healthData)
{
   MessagePtrList parsed;
   // Empty health data is normal for a service with nothing to report, so it returns an empty list
   // without logging.
   if (healthData.empty()) {
      return parsed;
   }
   using Allocator = rapidjson::MemoryPoolAllocator<>;
   using Document = rapidjson::GenericDocument<rapidjson::UTF8<>, Allocator>;
   // The argument is the pool's chunk size; the document's nodes are taken from this allocator and
   // are freed together when it goes out of scope.
   Allocator allocator(64 * 1024);
   Document document(&allocator);
   try {
      // Iterative: the daemon passes a service's health output on unchanged,
      // and deep nesting must not exhaust a client thread's stack.
      document.Parse<rapidjson::kParseIterativeFlag>(healthData.data(), healthData.size());
   } catch (const std::exception &e) {
      logMessage(4, "error", "Invalid health details string. Error %s", e.what());
      return parsed;
   }
   // A parse failure also ends here, because a document that failed to parse is not an object; the
   // parse error code and offset are logged only in that case.
   if (!document.IsObject()) {
      logMessage(4, "error", "Invalid health details string json type.");
      if (document.HasParseError()) {
         logMessage(4, "error", "Parse error details: %d Offset: %lu",
                    static_cast<int>(document.GetParseError()),
                    static_cast<unsigned long>(document.GetErrorOffset()));
      }
      return parsed;
   }
   auto list = document.FindMember("localizable_msgs");
   if (list == document.MemberEnd() || !list->value.IsArray()) {
      logMessage(4, "error", "Field localizable_msgs is not found or is invalid.");
      return parsed;
   }
   // Each element is checked on its own. A bad element is logged and skipped while the elements
   // around it are kept, so a message list can come back with only some of its entries.
   for (const auto &element : list->value.GetArray()) {
      if (!element.IsObject()) {
         logMessage(3, "warn", "Invalid localizable msg type found. Skipping.");
         continue;
      }
      // The fields are checked in the order default_message, id, args, so the warning names the
      // first field that is wrong.
      auto defaultMessage = element.FindMember("default_message");
      if (defaultMessage == element.MemberEnd() || !defaultMessage->value.IsString()) {
         logMessage(3, "warn", "Invalid default msg type in localizable msgs. Skipping.");
         continue;
      }
      auto id = element.FindMember("id");
      if (id == element.MemberEnd() || !id->value.IsString()) {
         logMessage(3, "warn", "Invalid id type in localizable msgs. Skipping.");
         continue;
      }
      auto args = element.FindMember("args");
      if (args == element.MemberEnd() || !args->value.IsArray()) {
         logMessage(3, "warn", "Invalid args type in localizable msgs. Skipping.");
         continue;
      }
      auto message = std::make_shared<LocalizableMessage>();
      message->id = MemberText(id->value);
      message->default_message = MemberText(defaultMessage->value);
      bool allText = true;
      // A single argument that is not a string drops the whole message, together with the
      // arguments already copied. For example, {"id":"a","default_message":"b","args":["x",1]}
      // yields nothing.
      for (const auto &arg : args->value.GetArray()) {
         if (!arg.IsString()) {
            allText = false;
            break;
         }
         message->args.push_back(MemberText(arg));
      }
      if (!allText) {
         logMessage(3, "warn", "Non String entry in localizable args. Skipping.");
         continue;
      }
      parsed.push_back(std::move(message));
   }
   return parsed;
}

std::shared_ptr<const Info> PevoCaduImpl::buildServiceInfo(const PevoCliRequest &request,
                                                           std::string *service)
{
   PevoServiceStatus status;
   // The reply has no status block, and the caller turns that into a system error.
   if (!request.GetServiceStatus(&status)) {
      return nullptr;
   }
   *service = status.name;
   auto info = std::make_shared<Info>();
   // The API gets localization keys and never the text itself. A service named sshd gets
   // "zul.sshd.ServiceName" and "zul.sshd.ServiceDescription".
   info->name_key = "zul." + status.name + ".ServiceName";
   info->description_key = "zul." + status.name + ".ServiceDescription";
   info->startup_type = StartupTypeToApi(status.startupType);
   info->state = RunStateToApi(status.runState);
   // Health is only filled in for a started service; for any other run state the health fields
   // keep Info's defaults.
   if (status.runState == static_cast<uint32_t>(::Pevo::ServiceRunState::STARTED)) {
      info->health = HealthToApi(status.healthState);
      info->health_messages = ParseHealthMessages(status.healthData);
   }
   return info;
}

void PevoCaduImpl::startServiceOperation(ServiceOperationKind kind,
                                         std::unique_ptr<ServiceOperation::Result> result,
                                         std::unique_ptr<PevoCliRequest> request)
{
   auto operation = std::make_unique<ServiceOperation>(ServiceOperation{kind, std::move(result)});
   // From here the operation is owned by the pending reply. Every path into handleDaemonReply
   // wraps it in a unique_ptr again, so each operation is freed exactly once.
   ServiceOperation *context = operation.release();
   if (sendDaemonRequest(std::move(request), &PevoCaduImpl::handleDaemonReply, context, nullptr)) {
      // Refused before the callback was armed: answered as a failed exchange,
      // so the caller is never left waiting.
      handleDaemonReply(context, nullptr, false, nullptr);
   }
}

void PevoCaduImpl::handleDaemonReply(void *context, void *userData, bool ok,
                                     PevoCliRequest *request)
{
   // Both pointers are taken over at once, so every return below frees the operation and any list
   // state.
   std::unique_ptr<ServiceOperation> operation(static_cast<ServiceOperation *>(context));
   std::unique_ptr<ListDetailsState> state(static_cast<ListDetailsState *>(userData));

   ErrorPtr error;
   uint32_t code = PEVO_STATUS_SUCCESS;
   // A null request is treated as a failed exchange too, because nothing after this point could
   // read a reply from it.
   if (!ok || request == nullptr) {
      error = TransportError();
   } else if (!request->GetStatusCode(&code)) {
      error = StatusCodeToError(code);
   }

   std::shared_ptr<const Info> info;
   std::string service;
   // Info is built only for replies that carry a service status: a Get, or one of the per-service
   // state requests in a list details chain. The names reply in that chain skips this.
   if (!error && (operation->kind == ServiceOperationKind::GET ||
                  (operation->kind == ServiceOperationKind::LIST_DETAILS &&
                   request->Type() == PEVO_REQ_GET_STATE))) {
      info = buildServiceInfo(*request, &service);
      if (!info) {
         error = StatusCodeToError(PEVO_STATUS_SYSTEM_ERROR);
      }
   }

   // An error at any step, including the middle of a list details chain, fails the whole call.
   // Details already gathered are dropped when state is freed on return.
   if (error) {
      logMessage(4, "error", "%s", FailureLine(operation->kind));
      Complete(*operation->result, error, nullptr, nullptr);
      return;
   }

   switch (operation->kind) {
   case ServiceOperationKind::START:
      logMessage(2, "info", "Completed Start service request");
      break;
   case ServiceOperationKind::STOP:
      logMessage(2, "info", "Completed Stop service request");
      break;
   case ServiceOperationKind::RESTART:
      logMessage(2, "info", "Completed Restart service request");
      break;
   case ServiceOperationKind::GET:
      logMessage(2, "info", "Completed Get request for the service %s",
                 ::Cadu::Log::Printable(service).c_str());
      break;
   case ServiceOperationKind::UPDATE:
      logMessage(2, "info", "Completed Update request");
      break;
   case ServiceOperationKind::LIST_DETAILS: {
      // The first reply of a chain arrives with no userData, so the state is created here.
      if (!state) {
         state = std::make_unique<ListDetailsState>();
      }
      if (request->Type() == PEVO_REQ_LIST_SERVICES) {
         request->GetServiceNames(&state->pendingNames);
      } else {
         // emplace keeps the first Info if two replies carry the same service name.
         state->details.emplace(service, info);
      }
      // The set hands out the names in byte order, one request at a time. The operation and the
      // state are released into the next request's context and travel on with it.
      if (!state->pendingNames.empty()) {
         auto next = state->pendingNames.begin();
         auto nextRequest = BuildGetStateRequest(*next);
         state->pendingNames.erase(next);
         ServiceOperation *nextContext = operation.release();
         ListDetailsState *nextState = state.release();
         if (sendDaemonRequest(std::move(nextRequest), &PevoCaduImpl::handleDaemonReply,
                               nextContext, nextState)) {
            // A refused send comes straight back here as a failed exchange, which fails the list
            // through the error path above.
            handleDaemonReply(nextContext, nextState, false, nullptr);
         }
         return;
      }
      logMessage(2, "info", "Completed List Details request");
      // An empty names reply ends up here at once, completing with an empty map.
      Complete(*operation->result, nullptr, &state->details, nullptr);
      return;
   }
   }
   // For GET this delivers the Info; for the void operations info is null and Complete ignores it.
   Complete(*operation->result, nullptr, nullptr, info);
}

void PevoCaduImpl::Start(const std::string &service, const Activation &, const VoidResult &result)
{
   // The activation is not used. The caller's result handle is copied into the variant that
   // travels with the operation.
   startServiceOperation(ServiceOperationKind::START,
                         std::make_unique<ServiceOperation::Result>(result),
                         BuildStartRequest(service));
}

void PevoCaduImpl::Stop(const std::string &service, const Activation &, const VoidResult &result)
{
   startServiceOperation(ServiceOperationKind::STOP,
                         std::make_unique<ServiceOperation::Result>(result),
                         BuildStopRequest(service));
}

void PevoCaduImpl::Restart(const std::string &service, const Activation &, const VoidResult &result)
{
   startServiceOperation(ServiceOperationKind::RESTART,
                         std::make_unique<ServiceOperation::Result>(result),
                         BuildRestartRequest(service));
}

void PevoCaduImpl::Get(const std::string &service, const Activation &, const InfoResult &result)
{
   startServiceOperation(ServiceOperationKind::GET,
                         std::make_unique<ServiceOperation::Result>(result),
                         BuildGetStateRequest(service));
}

void PevoCaduImpl::Update(const std::string &service, const std::shared_ptr<const UpdateSpec> &spec,
                          const Activation &, const VoidResult &result)
{
   // With no startup type to change, the call succeeds without contacting the daemon.
   if (!spec || !spec->startup_type) {
      result.SetResult();
      return;
   }
   startServiceOperation(
       ServiceOperationKind::UPDATE, std::make_unique<ServiceOperation::Result>(result),
       BuildSetSvcStateRequest(service, static_cast<uint32_t>(spec->startup_type->value)));
}

void PevoCaduImpl::ListDetails(const Activation &, const InfoMapResult &result)
{
   // Starts the chain with the names request; the per-service requests are sent from
   // handleDaemonReply.
   startServiceOperation(ServiceOperationKind::LIST_DETAILS,
                         std::make_unique<ServiceOperation::Result>(result),
                         BuildListServicesRequest());
}

} // namespace Com::Korvel::Appliance::Pevo::ServiceSvc
