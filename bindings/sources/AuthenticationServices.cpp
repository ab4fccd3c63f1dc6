/*
 * Implements the component, package, service and operation metadata services of authentication,
 * each a thin adapter over a shared MetadataContainer that it queries afresh on every call and
 * never caches. List calls pass the container's answer through as a success. Get, Fingerprint and
 * the operation List go through Answer, which sets either the found value or a NotFound error
 * whose one message names the missing identifiers. Every method ignores its Activation argument.
 */
#include "sources/AuthenticationServices.h"

#include <utility>

#include "std/Errors.h"

namespace Cadu
{
namespace Provider
{
namespace Metadata
{
namespace Authentication
{

namespace
{

using NotFound = Com::Korvel::Cadu::Std::Errors::NotFound;

// The found value, or NotFound with the one message.
template <class T>
void Answer(const Result<T> &result, const boost::optional<T> &found, const BaseMessage &absent)
{
   if (found) {
      result.SetResult(*found);
   } else {
      // The error carries a list holding just the absent message: for component "x", the
      // component.not.found message with "x" as its argument.
      result.SetError(NotFound::MakeErrorValue({absent}));
   }
}
// A null pointer counts as absent: make_optional with bool(found) yields an empty optional for
// null, so this overload reaches SetResult only with a non-null pointer.
template <class X>
void Answer(const Result<std::shared_ptr<const X>> &result, const std::shared_ptr<const X> &found,
            const BaseMessage &absent)
{
   Answer(result, boost::make_optional(bool(found), found), absent);
}

} // namespace

namespace ComponentSvc
{
AsyncServiceImpl::AsyncServiceImpl(std::shared_ptr<MetadataContainer> container)
    : container(std::move(container))
{
}
// Always succeeds; an empty container gives an empty list, not an error.
void AsyncServiceImpl::List(const Activation &, const Result<StringList> &result)
{
   result.SetResult(container->ListComponents());
}
void AsyncServiceImpl::Get(const std::string &component_id, const Activation &,
                           const Result<std::shared_ptr<const Types::ComponentData>> &result)
{
   Answer(result, container->GetComponent(component_id),
          MakeMessage("cadu.metada.authentication.component.not.found", component_id));
}
// An empty fingerprint is treated as absent and answered with the same not-found message as Get; a
// non-empty one is returned as it is.
void AsyncServiceImpl::Fingerprint(const std::string &component_id, const Activation &,
                                   const Result<std::string> &result)
{
   std::string fingerprint = container->GetComponentFingerprint(component_id);
   Answer(result, boost::make_optional(!fingerprint.empty(), fingerprint),
          MakeMessage("cadu.metada.authentication.component.not.found", component_id));
}
} // namespace ComponentSvc

namespace PackageSvc
{
AsyncServiceImpl::AsyncServiceImpl(std::shared_ptr<MetadataContainer> container)
    : container(std::move(container))
{
}
void AsyncServiceImpl::List(const Activation &, const Result<StringList> &result)
{
   result.SetResult(container->ListPackages());
}
void AsyncServiceImpl::Get(const std::string &package_id, const Activation &,
                           const Result<std::shared_ptr<const Types::PackageInfo>> &result)
{
   Answer(result, container->GetPackage(package_id),
          MakeMessage("cadu.metada.authentication.package.not.found", package_id));
}
} // namespace PackageSvc

namespace ServiceSvc
{
AsyncServiceImpl::AsyncServiceImpl(std::shared_ptr<MetadataContainer> container)
    : container(std::move(container))
{
}
void AsyncServiceImpl::List(const Activation &, const Result<StringList> &result)
{
   result.SetResult(container->ListServices());
}
void AsyncServiceImpl::Get(const std::string &service_id, const Activation &,
                           const Result<std::shared_ptr<const Types::ServiceInfo>> &result)
{
   Answer(result, container->GetService(service_id),
          MakeMessage("cadu.metada.authentication.service.not.found", service_id));
}
} // namespace ServiceSvc

namespace Service
{
namespace OperationSvc
{
AsyncServiceImpl::AsyncServiceImpl(std::shared_ptr<MetadataContainer> container)
    : container(std::move(container))
{
}
// The container answers with an optional list. An empty optional means the service is unknown, so
// the error names the service, while a known service with no operations gives an empty list.
void AsyncServiceImpl::List(const std::string &service_id, const Activation &,
                            const Result<StringList> &result)
{
   Answer(result, container->ListOperations(service_id),
          MakeMessage("cadu.metada.authentication.service.not.found", service_id));
}
void AsyncServiceImpl::Get(const std::string &service_id, const std::string &operation_id,
                           const Activation &,
                           const Result<std::shared_ptr<const Types::OperationInfo>> &result)
{
   // Any null answer yields the operation.not.found message carrying both identifiers, service
   // first.
   Answer(result, container->GetOperation(service_id, operation_id),
          MakeMessage("cadu.metada.authentication.operation.not.found", service_id, operation_id));
}
} // namespace OperationSvc
} // namespace Service

} // namespace Authentication
} // namespace Metadata
} // namespace Provider
} // namespace Cadu
