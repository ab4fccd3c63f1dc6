// The bindings of the two command-line metadata services: the interfaces
// their implementations derive from and the builders that turn an
// implementation into an API interface of the provider.
#pragma once

#include <memory>
#include <vector>

#include <boost/optional.hpp>

#include "core/AsyncActivation.h"
#include "metadata/Cli.h"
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
namespace Cli
{

// Every service method reports through this result type with the terminate-callback policy.
template <class T> using AsyncResult = ::Cadu::AsyncResult<T, ::Cadu::AsyncResultTerminateCbPolicy>;
using Activation = std::shared_ptr<::Cadu::Core::AsyncActivation>;

// What a command service implementation must provide. Each method answers by setting its result,
// and BindService binds the three in list, get, fingerprint order.
class CommandSvc::AsyncServiceInterface
{
public:
   // The path may be absent; the builder binds this member with CommandSvc::ListMethod::Input.
   virtual void List(const boost::optional<std::string> &path, const Activation &activation,
                     const AsyncResult<Data::RecordList<Identity>> &result) = 0;
   virtual void Get(const std::shared_ptr<const Identity> &identity, const Activation &activation,
                    const AsyncResult<std::shared_ptr<const Info>> &result) = 0;
   // Takes no argument beyond the activation.
   virtual void Fingerprint(const Activation &activation,
                            const AsyncResult<std::string> &result) = 0;
   // Implementations are held through shared pointers to this interface.
   virtual ~AsyncServiceInterface() = default;
};

// Static builders, one per interface member. Each takes the member pointer, the implementation and
// a localizer, and returns the bound provider method.
struct CommandSvc::AsyncServiceBinderHelper {
   using Method = std::shared_ptr<::Cadu::Provider::AsyncApiMethod>;
   using Localizer = std::shared_ptr<::Cadu::L10n::Localizer>;
   using Service = std::shared_ptr<AsyncServiceInterface>;

   static Method ListMethodBuilder(decltype(&AsyncServiceInterface::List) operation,
                                   const Service &service, const Localizer &localizer);
   static Method GetMethodBuilder(decltype(&AsyncServiceInterface::Get) operation,
                                  const Service &service, const Localizer &localizer);
   static Method FingerprintMethodBuilder(decltype(&AsyncServiceInterface::Fingerprint) operation,
                                          const Service &service, const Localizer &localizer);
};

// The namespace service has the same three members, except that List takes no path.
class Namespace_Svc::AsyncServiceInterface
{
public:
   virtual void List(const Activation &activation,
                     const AsyncResult<Data::RecordList<Identity>> &result) = 0;
   // The identity arrives as a shared pointer to const; the builder for this member declares
   // NotFound.
   virtual void Get(const std::shared_ptr<const Identity> &identity, const Activation &activation,
                    const AsyncResult<std::shared_ptr<const Info>> &result) = 0;
   virtual void Fingerprint(const Activation &activation,
                            const AsyncResult<std::string> &result) = 0;
   virtual ~AsyncServiceInterface() = default;
};

// Mirror of the command helper; only the List builder differs, binding OperationInput without
// errors.
struct Namespace_Svc::AsyncServiceBinderHelper {
   using Method = std::shared_ptr<::Cadu::Provider::AsyncApiMethod>;
   using Localizer = std::shared_ptr<::Cadu::L10n::Localizer>;
   using Service = std::shared_ptr<AsyncServiceInterface>;

   static Method ListMethodBuilder(decltype(&AsyncServiceInterface::List) operation,
                                   const Service &service, const Localizer &localizer);
   static Method GetMethodBuilder(decltype(&AsyncServiceInterface::Get) operation,
                                  const Service &service, const Localizer &localizer);
   static Method FingerprintMethodBuilder(decltype(&AsyncServiceInterface::Fingerprint) operation,
                                          const Service &service, const Localizer &localizer);
};

} // namespace Cli
} // namespace Metadata
} // namespace Cadu
} // namespace Korvel
} // namespace Com
