// The bindings of the four authentication metadata services: the interfaces
// their implementations derive from, the builders of their methods and the
// functions that turn an implementation into an API interface.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/AsyncActivation.h"
#include "metadata/Authentication.h"
#include "provider/AsyncApiInterface.h"
#include "provider/AsyncResult.h"

namespace Com
{
namespace Korvel
{
namespace Cadu
{
namespace Metadata
{
namespace Authentication
{

// Every asynchronous operation below reports through this AsyncResult with the terminate-callback
// policy; implementations deliver values through the result, not through return values.
template <class T> using Result = ::Cadu::AsyncResult<T, ::Cadu::AsyncResultTerminateCbPolicy>;
using Activation = std::shared_ptr<::Cadu::Core::AsyncActivation>;
using StringList = std::vector<std::string>;
using MethodPtr = std::shared_ptr<::Cadu::Provider::AsyncApiMethod>;
using LocalizerPtr = std::shared_ptr<::Cadu::L10n::Localizer>;

// The method builders of the list and get operations every service has.
template <class Svc> struct ListGetBinderHelper {
   using Interface = typename Svc::AsyncServiceInterface;
   using ServicePtr = std::shared_ptr<Interface>;
   // The operation parameter's type is taken from Interface::List, so only a member pointer with
   // that exact signature is accepted; the definitions and the four explicit instantiations are in
   // AuthenticationBindings.cpp.
   static MethodPtr ListMethodBuilder(decltype(&Interface::List) operation,
                                      const ServicePtr &service, const LocalizerPtr &localizer);
   static MethodPtr GetMethodBuilder(decltype(&Interface::Get) operation, const ServicePtr &service,
                                     const LocalizerPtr &localizer);
};

// Each call's outcome goes through the given Result; Get and Fingerprint take the component id to
// look up, while List takes only the activation.
class ComponentSvc::AsyncServiceInterface
{
public:
   virtual void List(const Activation &activation, const Result<StringList> &result) = 0;
   virtual void Get(const std::string &component_id, const Activation &activation,
                    const Result<std::shared_ptr<const ComponentData>> &result) = 0;
   // Only the component service has this third operation; its builder is on the binder helper
   // below.
   virtual void Fingerprint(const std::string &component_id, const Activation &activation,
                            const Result<std::string> &result) = 0;
   // Virtual so an implementation can be destroyed through a pointer to this interface.
   virtual ~AsyncServiceInterface() = default;
};

// Adds the Fingerprint builder to the inherited List and Get builders; ServicePtr comes from
// ListGetBinderHelper.
struct ComponentSvc::AsyncServiceBinderHelper : ListGetBinderHelper<ComponentSvc> {
   static MethodPtr
   FingerprintMethodBuilder(decltype(&AsyncServiceInterface::Fingerprint) operation,
                            const ServicePtr &service, const LocalizerPtr &localizer);
};

class PackageSvc::AsyncServiceInterface
{
public:
   virtual void List(const Activation &activation, const Result<StringList> &result) = 0;
   virtual void Get(const std::string &package_id, const Activation &activation,
                    const Result<std::shared_ptr<const PackageInfo>> &result) = 0;
   virtual ~AsyncServiceInterface() = default;
};

// Nothing beyond List and Get, like the service and operation helpers below.
struct PackageSvc::AsyncServiceBinderHelper : ListGetBinderHelper<PackageSvc> {
};

class ServiceSvc::AsyncServiceInterface
{
public:
   virtual void List(const Activation &activation, const Result<StringList> &result) = 0;
   virtual void Get(const std::string &service_id, const Activation &activation,
                    const Result<std::shared_ptr<const ServiceInfo>> &result) = 0;
   virtual ~AsyncServiceInterface() = default;
};

struct ServiceSvc::AsyncServiceBinderHelper : ListGetBinderHelper<ServiceSvc> {
};

namespace Service
{

class OperationSvc::AsyncServiceInterface
{
public:
   // Operations are scoped to a service: List takes the service id, and Get takes the service id
   // and the operation id.
   virtual void List(const std::string &service_id, const Activation &activation,
                     const Result<StringList> &result) = 0;
   virtual void Get(const std::string &service_id, const std::string &operation_id,
                    const Activation &activation,
                    const Result<std::shared_ptr<const OperationInfo>> &result) = 0;
   virtual ~AsyncServiceInterface() = default;
};

struct OperationSvc::AsyncServiceBinderHelper : ListGetBinderHelper<OperationSvc> {
};

} // namespace Service

} // namespace Authentication
} // namespace Metadata
} // namespace Cadu
} // namespace Korvel
} // namespace Com
