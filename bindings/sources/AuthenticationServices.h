// The four authentication metadata services, each answering from the
// authentication container afresh on every call.
#pragma once

#include <memory>
#include <string>

#include "sources/AuthenticationBindings.h"
#include "sources/AuthenticationContainer.h"

namespace Cadu
{
namespace Provider
{
namespace Metadata
{
namespace Authentication
{

using Types::Activation;
using Types::Result;
using Types::StringList;

namespace ComponentSvc
{
// Answers the component service by querying the container inside each call and setting the result
// before returning; it keeps no state besides the container pointer.
class AsyncServiceImpl : public Types::ComponentSvc::AsyncServiceInterface
{
public:
   // The container must not be null, since no method checks it before use.
   explicit AsyncServiceImpl(std::shared_ptr<MetadataContainer> container);
   void List(const Activation &activation, const Result<StringList> &result) override;
   void Get(const std::string &component_id, const Activation &activation,
            const Result<std::shared_ptr<const Types::ComponentData>> &result) override;
   // Reports the component's fingerprint, or not-found when the container gives an empty one.
   void Fingerprint(const std::string &component_id, const Activation &activation,
                    const Result<std::string> &result) override;

private:
   std::shared_ptr<MetadataContainer> container;
};
} // namespace ComponentSvc

namespace PackageSvc
{
// Same pattern as the component service, for packages, without a fingerprint method.
class AsyncServiceImpl : public Types::PackageSvc::AsyncServiceInterface
{
public:
   explicit AsyncServiceImpl(std::shared_ptr<MetadataContainer> container);
   void List(const Activation &activation, const Result<StringList> &result) override;
   void Get(const std::string &package_id, const Activation &activation,
            const Result<std::shared_ptr<const Types::PackageInfo>> &result) override;

private:
   std::shared_ptr<MetadataContainer> container;
};
} // namespace PackageSvc

namespace ServiceSvc
{
// Same pattern for services, with list and get only.
class AsyncServiceImpl : public Types::ServiceSvc::AsyncServiceInterface
{
public:
   explicit AsyncServiceImpl(std::shared_ptr<MetadataContainer> container);
   void List(const Activation &activation, const Result<StringList> &result) override;
   void Get(const std::string &service_id, const Activation &activation,
            const Result<std::shared_ptr<const Types::ServiceInfo>> &result) override;

private:
   std::shared_ptr<MetadataContainer> container;
};
} // namespace ServiceSvc

namespace Service
{
namespace OperationSvc
{
// Operations are addressed within a service, so both methods take the service identifier first and
// fail with not-found when the container has no answer.
class AsyncServiceImpl : public Types::Service::OperationSvc::AsyncServiceInterface
{
public:
   explicit AsyncServiceImpl(std::shared_ptr<MetadataContainer> container);
   // Unlike the other List methods, this one can fail, when the service is unknown.
   void List(const std::string &service_id, const Activation &activation,
             const Result<StringList> &result) override;
   void Get(const std::string &service_id, const std::string &operation_id,
            const Activation &activation,
            const Result<std::shared_ptr<const Types::OperationInfo>> &result) override;

private:
   // Several service objects may share one container, so each sees the container's current
   // contents at every call.
   std::shared_ptr<MetadataContainer> container;
};
} // namespace OperationSvc
} // namespace Service

} // namespace Authentication
} // namespace Metadata
} // namespace Provider
} // namespace Cadu
