/*
 * Turns implementations of the two command-line metadata services into provider API interfaces.
 * Each builder binds one interface member under its method's canonical name, with the input type
 * of its arguments and the error definitions the method may report. BindService then groups the
 * list, get and fingerprint builders under the service's canonical name. Methods that take
 * arguments declare NotFound, while argument-less ones bind OperationInput with no errors, and the
 * one-argument CreateAsyncApiInterface overloads fall back to the default localizer.
 */
#include "sources/CliBindings.h"

#include "l10n/Localizer.h"
#include "metadata/MethodBinding.h"
#include "std/Errors.h"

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
namespace
{

namespace Provider = ::Cadu::Provider;
using NotFound = Std::Errors::NotFound;

// An operation that takes parameters names something that may not exist.
std::list<Data::DefinitionFunction> NotFoundErrors()
{
   // Used by every builder whose method takes arguments; returns a new one-element list on each
   // call.
   return {NotFound::DefinitionFn()};
}

// Both services have list, get and fingerprint, bound in that order.
template <class Svc>
std::shared_ptr<Provider::AsyncApiInterface>
BindService(const std::shared_ptr<typename Svc::AsyncServiceInterface> &service,
            const std::shared_ptr<::Cadu::L10n::Localizer> &localizer)
{
   using Interface = typename Svc::AsyncServiceInterface;
   using Helper = typename Svc::AsyncServiceBinderHelper;
   // Svc must provide GetCanonicalName, an AsyncServiceInterface with List, Get and Fingerprint,
   // and an AsyncServiceBinderHelper with the three matching builders, or this fails to compile.
   return Provider::BindInterface(
       Svc::GetCanonicalName(),
       {Helper::ListMethodBuilder(&Interface::List, service, localizer),
        Helper::GetMethodBuilder(&Interface::Get, service, localizer),
        Helper::FingerprintMethodBuilder(&Interface::Fingerprint, service, localizer)});
}

} // namespace

using CommandHelper = CommandSvc::AsyncServiceBinderHelper;

// Command listing takes an optional path, so it has its own input type and declares NotFound.
CommandHelper::Method
CommandHelper::ListMethodBuilder(decltype(&AsyncServiceInterface::List) operation,
                                 const Service &service, const Localizer &localizer)
{
   return Provider::BindMethod<CommandSvc::ListMethod::Input>(
       CommandSvc::ListMethod::GetCanonicalName(), NotFoundErrors(), operation, service, localizer);
}
CommandHelper::Method
CommandHelper::GetMethodBuilder(decltype(&AsyncServiceInterface::Get) operation,
                                const Service &service, const Localizer &localizer)
{
   return Provider::BindMethod<CommandSvc::GetMethod::Input>(
       CommandSvc::GetMethod::GetCanonicalName(), NotFoundErrors(), operation, service, localizer);
}
// Fingerprint takes nothing beyond the activation, so the generic OperationInput suffices and no
// error is declared.
CommandHelper::Method
CommandHelper::FingerprintMethodBuilder(decltype(&AsyncServiceInterface::Fingerprint) operation,
                                        const Service &service, const Localizer &localizer)
{
   return Provider::BindMethod<::Cadu::OperationInput>(
       CommandSvc::FingerprintMethod::GetCanonicalName(), {}, operation, service, localizer);
}

std::shared_ptr<Provider::AsyncApiInterface>
CommandSvc::CreateAsyncApiInterface(const std::shared_ptr<AsyncServiceInterface> &service,
                                    const std::shared_ptr<::Cadu::L10n::Localizer> &localizer)
{
   return BindService<CommandSvc>(service, localizer);
}
// Same as the overload above, with the default localizer.
std::shared_ptr<Provider::AsyncApiInterface>
CommandSvc::CreateAsyncApiInterface(const std::shared_ptr<AsyncServiceInterface> &service)
{
   return CreateAsyncApiInterface(service, ::Cadu::L10n::CreateDefaultLocalizer());
}

using NamespaceHelper = Namespace_Svc::AsyncServiceBinderHelper;

// Unlike command listing, namespace listing takes no path, hence OperationInput and no declared
// errors.
NamespaceHelper::Method
NamespaceHelper::ListMethodBuilder(decltype(&AsyncServiceInterface::List) operation,
                                   const Service &service, const Localizer &localizer)
{
   return Provider::BindMethod<::Cadu::OperationInput>(
       Namespace_Svc::ListMethod::GetCanonicalName(), {}, operation, service, localizer);
}
NamespaceHelper::Method
NamespaceHelper::GetMethodBuilder(decltype(&AsyncServiceInterface::Get) operation,
                                  const Service &service, const Localizer &localizer)
{
   // Getting a namespace by identity may name one that does not exist, so NotFound is declared.
   return Provider::BindMethod<Namespace_Svc::GetMethod::Input>(
       Namespace_Svc::GetMethod::GetCanonicalName(), NotFoundErrors(), operation, service,
       localizer);
}
NamespaceHelper::Method
NamespaceHelper::FingerprintMethodBuilder(decltype(&AsyncServiceInterface::Fingerprint) operation,
                                          const Service &service, const Localizer &localizer)
{
   return Provider::BindMethod<::Cadu::OperationInput>(
       Namespace_Svc::FingerprintMethod::GetCanonicalName(), {}, operation, service, localizer);
}

std::shared_ptr<Provider::AsyncApiInterface>
Namespace_Svc::CreateAsyncApiInterface(const std::shared_ptr<AsyncServiceInterface> &service,
                                       const std::shared_ptr<::Cadu::L10n::Localizer> &localizer)
{
   return BindService<Namespace_Svc>(service, localizer);
}
// Uses the default localizer, creating a new one on each call.
std::shared_ptr<Provider::AsyncApiInterface>
Namespace_Svc::CreateAsyncApiInterface(const std::shared_ptr<AsyncServiceInterface> &service)
{
   return CreateAsyncApiInterface(service, ::Cadu::L10n::CreateDefaultLocalizer());
}

} // namespace Cli
} // namespace Metadata
} // namespace Cadu
} // namespace Korvel
} // namespace Com
