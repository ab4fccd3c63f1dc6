// The command and namespace services of the command-line metadata: each
// answers its list, get and fingerprint calls from the shared container and
// completes at once.
#pragma once

#include <memory>

#include "sources/CliBindings.h"
#include "sources/CliContainer.h"

namespace Cadu
{
namespace Provider
{
namespace Metadata
{
namespace Cli
{
namespace CommandSvc
{

class AsyncServiceImpl : public Bound::CommandSvc::AsyncServiceInterface
{
public:
   explicit AsyncServiceImpl(std::shared_ptr<MetadataContainer> container)
       : container(std::move(container))
   {
   }

   // A path given that holds no command directly is a namespace not found.
   void List(const boost::optional<std::string> &path, const Bound::Activation &activation,
             const Bound::AsyncResult<Data::RecordList<CommandIdentity>> &result) override;
   void Get(const IdentityPtr<CommandIdentity> &identity, const Bound::Activation &activation,
            const Bound::AsyncResult<std::shared_ptr<const CommandInfo>> &result) override;
   void Fingerprint(const Bound::Activation &activation,
                    const Bound::AsyncResult<std::string> &result) override;

private:
   std::shared_ptr<MetadataContainer> container;
};

} // namespace CommandSvc

namespace Namespace_Svc
{

class AsyncServiceImpl : public Bound::Namespace_Svc::AsyncServiceInterface
{
public:
   explicit AsyncServiceImpl(std::shared_ptr<MetadataContainer> container)
       : container(std::move(container))
   {
   }

   void List(const Bound::Activation &activation,
             const Bound::AsyncResult<Data::RecordList<NamespaceIdentity>> &result) override;
   void Get(const IdentityPtr<NamespaceIdentity> &identity, const Bound::Activation &activation,
            const Bound::AsyncResult<std::shared_ptr<const NamespaceInfo>> &result) override;
   void Fingerprint(const Bound::Activation &activation,
                    const Bound::AsyncResult<std::string> &result) override;

private:
   std::shared_ptr<MetadataContainer> container;
};

} // namespace Namespace_Svc
} // namespace Cli
} // namespace Metadata
} // namespace Provider
} // namespace Cadu
