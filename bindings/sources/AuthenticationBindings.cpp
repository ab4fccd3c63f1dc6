/*
 * Turns implementations of the four authentication service interfaces into API interfaces. Each
 * two-argument CreateAsyncApiInterface passes the implementation to BindListGetInterface. That
 * function builds the List and Get methods through the service's binder helper, puts them ahead of
 * any further methods, and binds the lot under the service's canonical name. Every method builder
 * goes through BuildMethod, which picks the method's input type and its declared errors at compile
 * time. The one-argument overloads supply a default localizer and forward to the two-argument
 * ones.
 */
#include "sources/AuthenticationBindings.h"

#include <list>
#include <type_traits>

#include "core/OperationInput.h"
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
namespace Authentication
{

namespace
{

// The input of an operation: its method's, or none when the method has no input.
template <class Method, class = void> struct InputOf {
   using Type = ::Cadu::OperationInput;
};
// Chosen through void_t only when Method declares a nested Input type; otherwise the primary
// template's OperationInput stands for a method without input.
template <class Method> struct InputOf<Method, std::void_t<typename Method::Input>> {
   using Type = typename Method::Input;
};

// An operation declares NotFound exactly when it takes parameters.
template <class Method, class Service, class Operation>
MethodPtr BuildMethod(Operation operation, const std::shared_ptr<Service> &service,
                      const LocalizerPtr &localizer)
{
   using Input = typename InputOf<Method>::Type;
   std::list<::Cadu::Data::DefinitionFunction> errors;
   // Resolved at compile time, so a method without Input gets an empty error list and one with
   // Input gets the NotFound definition alone.
   if constexpr (!std::is_same_v<Input, ::Cadu::OperationInput>) {
      errors.push_back(Std::Errors::NotFound::DefinitionFn());
   }
   // The same Input that picked the error list is the template argument of BindMethod, and the
   // method's canonical name comes from Method itself.
   return ::Cadu::Provider::BindMethod<Input>(Method::GetCanonicalName(), errors, operation,
                                              service, localizer);
}

// The interface of a service with list and get, and the further methods given.
template <class Svc>
std::shared_ptr<::Cadu::Provider::AsyncApiInterface>
BindListGetInterface(const std::shared_ptr<typename Svc::AsyncServiceInterface> &service,
                     const LocalizerPtr &localizer,
                     std::list<std::shared_ptr<::Cadu::Provider::AsyncApiMethod>> more = {})
{
   using Helper = typename Svc::AsyncServiceBinderHelper;
   using Interface = typename Svc::AsyncServiceInterface;
   // Both are pushed to the front, Get first, so the final order is List, Get, then the further
   // methods; for ComponentSvc that is List, Get, Fingerprint.
   more.push_front(Helper::GetMethodBuilder(&Interface::Get, service, localizer));
   more.push_front(Helper::ListMethodBuilder(&Interface::List, service, localizer));
   return ::Cadu::Provider::BindInterface(Svc::GetCanonicalName(), more);
}

} // namespace

template <class Svc>
MethodPtr ListGetBinderHelper<Svc>::ListMethodBuilder(decltype(&Interface::List) operation,
                                                      const ServicePtr &service,
                                                      const LocalizerPtr &localizer)
{
   // ListMethod fixes the canonical name and, through its Input, the error list; operation must be
   // a member pointer with the exact type of Interface::List.
   return BuildMethod<typename Svc::ListMethod>(operation, service, localizer);
}
template <class Svc>
MethodPtr ListGetBinderHelper<Svc>::GetMethodBuilder(decltype(&Interface::Get) operation,
                                                     const ServicePtr &service,
                                                     const LocalizerPtr &localizer)
{
   return BuildMethod<typename Svc::GetMethod>(operation, service, localizer);
}
// The member definitions above exist only in this file, so these four explicit instantiations are
// the only ListGetBinderHelper specializations other files can link against.
template struct ListGetBinderHelper<ComponentSvc>;
template struct ListGetBinderHelper<PackageSvc>;
template struct ListGetBinderHelper<ServiceSvc>;
template struct ListGetBinderHelper<Service::OperationSvc>;

MethodPtr ComponentSvc::AsyncServiceBinderHelper::FingerprintMethodBuilder(
    decltype(&AsyncServiceInterface::Fingerprint) operation, const ServicePtr &service,
    const LocalizerPtr &localizer)
{
   // Same path as List and Get, with ComponentSvc::FingerprintMethod choosing the name and the
   // input.
   return BuildMethod<FingerprintMethod>(operation, service, localizer);
}

std::shared_ptr<::Cadu::Provider::AsyncApiInterface>
ComponentSvc::CreateAsyncApiInterface(const std::shared_ptr<AsyncServiceInterface> &service,
                                      const LocalizerPtr &localizer)
{
   // The fingerprint method is the one further method, so it lands after List and Get.
   return BindListGetInterface<ComponentSvc>(
       service, localizer,
       {AsyncServiceBinderHelper::FingerprintMethodBuilder(&AsyncServiceInterface::Fingerprint,
                                                           service, localizer)});
}
std::shared_ptr<::Cadu::Provider::AsyncApiInterface>
PackageSvc::CreateAsyncApiInterface(const std::shared_ptr<AsyncServiceInterface> &service,
                                    const LocalizerPtr &localizer)
{
   // PackageSvc, ServiceSvc and OperationSvc have no further methods, so their interfaces hold
   // only List and Get.
   return BindListGetInterface<PackageSvc>(service, localizer);
}
std::shared_ptr<::Cadu::Provider::AsyncApiInterface>
ServiceSvc::CreateAsyncApiInterface(const std::shared_ptr<AsyncServiceInterface> &service,
                                    const LocalizerPtr &localizer)
{
   return BindListGetInterface<ServiceSvc>(service, localizer);
}
std::shared_ptr<::Cadu::Provider::AsyncApiInterface> Service::OperationSvc::CreateAsyncApiInterface(
    const std::shared_ptr<AsyncServiceInterface> &service, const LocalizerPtr &localizer)
{
   return BindListGetInterface<Service::OperationSvc>(service, localizer);
}

// Each interface has a localizer of its own.
#define PEVO_DEFAULT_LOCALIZER_FORM(Svc)                                                           \
   std::shared_ptr<::Cadu::Provider::AsyncApiInterface> Svc::CreateAsyncApiInterface(              \
       const std::shared_ptr<AsyncServiceInterface> &service)                                      \
   {                                                                                               \
      return CreateAsyncApiInterface(service, ::Cadu::L10n::CreateDefaultLocalizer());             \
   }
// Each expansion defines the one-argument overload, which calls CreateDefaultLocalizer on every
// call and forwards to the two-argument form above.
PEVO_DEFAULT_LOCALIZER_FORM(ComponentSvc)
PEVO_DEFAULT_LOCALIZER_FORM(PackageSvc)
PEVO_DEFAULT_LOCALIZER_FORM(ServiceSvc)
PEVO_DEFAULT_LOCALIZER_FORM(Service::OperationSvc)
#undef PEVO_DEFAULT_LOCALIZER_FORM

} // namespace Authentication
} // namespace Metadata
} // namespace Cadu
} // namespace Korvel
} // namespace Com
