// The authentication metadata: which schemes a component, package, service or
// operation accepts, as the authentication metadata services return them, and
// the inputs of those services' operations.
#pragma once

#include <memory>
#include <string>

#include <boost/optional.hpp>

#include "l10n/Localizer.h"
#include "metadata/Enumeration.h"
#include "metadata/Inputs.h"
#include "metadata/Methods.h"
#include "metadata/Record.h"
#include "provider/AsyncApiInterface.h"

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

namespace Data = ::Cadu::Data;

// The scheme kinds an AuthenticationInfo can carry, as an Enumeration over this table, so a scheme
// type name outside the table is kept as text instead of rejected.
struct AuthenticationInfoEnumerations {
   struct SchemeTypeTable {
      // The enum order must match `names`: FindEnumName's position is cast straight to this Value,
      // so SESSIONLESS is 0 and SESSION_AWARE is 1.
      enum Value { SESSIONLESS, SESSION_AWARE, _UNKNOWN };
      // The trailing nullptr ends FindEnumName's search; a name found at no entry lands on it and
      // becomes unknown text.
      static constexpr const char *names[] = {"SESSIONLESS", "SESSION_AWARE", "_UNKNOWN", nullptr};
   };
   using SchemeType = ::Cadu::Enumeration<SchemeTypeTable>;
};

struct AuthenticationInfoAnnotations {
   // The union-case set for session_manager: `names` lists the scheme_type values that require the
   // field, so it must be set for SESSION_AWARE and unset for SESSIONLESS or any other value.
   struct SessionManagerUnionCases {
      enum Value { SESSION_AWARE, _UNKNOWN };
      static constexpr const char *names[] = {"SESSION_AWARE", "_UNKNOWN", nullptr};
      // Only entry 0 is read as the governing sibling field, here scheme_type; the rest keeps the
      // table layout.
      static constexpr const char *discriminator[] = {"scheme_type", "_UNKNOWN", nullptr};
   };
};

// One authentication scheme an operation, service or package accepts.
struct AuthenticationInfo : Data::Record<AuthenticationInfo> {
   AuthenticationInfoEnumerations::SchemeType scheme_type;
   // Optional because it is a union case, present only when scheme_type asks for it.
   boost::optional<std::string> session_manager;
   std::string scheme;

   // The name of the structure this record maps to; each record here has its own under the same
   // prefix.
   static std::string GetCanonicalName()
   {
      return "com.korvel.cadu.metadata.authentication.authentication_info";
   }
   // Hands each member and its wire field name to the visitor, in this order.
   template <class Visit> static void Fields(Visit &&visit)
   {
      visit("scheme_type", &AuthenticationInfo::scheme_type);
      // Wrapping the name in UnionCase makes the definition of session_manager a union case
      // governed by scheme_type instead of a plain optional string.
      visit(
          Data::UnionCase<AuthenticationInfoAnnotations::SessionManagerUnionCases>{
              "session_manager"},
          &AuthenticationInfo::session_manager);
      visit("scheme", &AuthenticationInfo::scheme);
   }
};

// The schemes accepted by one operation.
struct OperationInfo : Data::Record<OperationInfo> {
   Data::RecordList<AuthenticationInfo> schemes;

   static std::string GetCanonicalName()
   {
      return "com.korvel.cadu.metadata.authentication.operation_info";
   }
   template <class Visit> static void Fields(Visit &&visit)
   {
      visit("schemes", &OperationInfo::schemes);
   }
};

// The schemes a whole service accepts, plus one OperationInfo per entry of operations.
struct ServiceInfo : Data::Record<ServiceInfo> {
   Data::RecordList<AuthenticationInfo> schemes;
   Data::RecordMap<OperationInfo> operations;

   static std::string GetCanonicalName()
   {
      return "com.korvel.cadu.metadata.authentication.service_info";
   }
   template <class Visit> static void Fields(Visit &&visit)
   {
      visit("schemes", &ServiceInfo::schemes);
      visit("operations", &ServiceInfo::operations);
   }
};

// A package level: its own schemes and one ServiceInfo per entry of services, so schemes are given
// at package, service and operation levels.
struct PackageInfo : Data::Record<PackageInfo> {
   Data::RecordList<AuthenticationInfo> schemes;
   Data::RecordMap<ServiceInfo> services;

   static std::string GetCanonicalName()
   {
      return "com.korvel.cadu.metadata.authentication.package_info";
   }
   template <class Visit> static void Fields(Visit &&visit)
   {
      visit("schemes", &PackageInfo::schemes);
      visit("services", &PackageInfo::services);
   }
};

// A component holds only packages; it has no schemes of its own.
struct ComponentInfo : Data::Record<ComponentInfo> {
   Data::RecordMap<PackageInfo> packages;

   static std::string GetCanonicalName()
   {
      return "com.korvel.cadu.metadata.authentication.component_info";
   }
   template <class Visit> static void Fields(Visit &&visit)
   {
      visit("packages", &ComponentInfo::packages);
   }
};

// What the component Get operation returns: the component's authentication tree and its
// fingerprint.
struct ComponentData : Data::Record<ComponentData> {
   // Nested by std::shared_ptr<const T>, so info is required: an empty pointer fails the
   // conversion.
   std::shared_ptr<const ComponentInfo> info;
   std::string fingerprint;

   static std::string GetCanonicalName()
   {
      return "com.korvel.cadu.metadata.authentication.component_data";
   }
   template <class Visit> static void Fields(Visit &&visit)
   {
      visit("info", &ComponentData::info);
      visit("fingerprint", &ComponentData::fingerprint);
   }
};

// What each service declares of its bindings, which sources/AuthenticationBindings.h defines.
#define PEVO_AUTHENTICATION_SERVICE_BINDINGS                                                       \
   class AsyncServiceInterface;                                                                    \
   struct AsyncServiceBinderHelper;                                                                \
   static std::shared_ptr<::Cadu::Provider::AsyncApiInterface> CreateAsyncApiInterface(            \
       const std::shared_ptr<AsyncServiceInterface> &service);                                     \
   static std::shared_ptr<::Cadu::Provider::AsyncApiInterface> CreateAsyncApiInterface(            \
       const std::shared_ptr<AsyncServiceInterface> &service,                                      \
       const std::shared_ptr<::Cadu::L10n::Localizer> &localizer);

// The component service: List, Get and Fingerprint of a component's authentication data.
struct ComponentSvc {
   // Declares the async interface, the binder helper and the two CreateAsyncApiInterface
   // overloads, the second also taking a Localizer.
   PEVO_AUTHENTICATION_SERVICE_BINDINGS

   static std::string GetCanonicalName()
   {
      return "com.korvel.cadu.metadata.authentication.component";
   }
   using ListMethod = Metadata::ListMethod;
   // inputText is passed as the Input template argument, so each method with its own text gets a
   // distinct Input type even when the input shape is the same.
   struct GetMethod : Metadata::GetMethod {
      static constexpr char inputText[] =
          "::Com::Korvel::Cadu::Metadata::Authentication::ComponentSvc::GetMethod::Input";
      using Input = ComponentIdInput<inputText>;
   };
   // Takes the same component id input shape as Get, but its different text makes it a separate
   // type.
   struct FingerprintMethod : Metadata::FingerprintMethod {
      static constexpr char inputText[] =
          "::Com::Korvel::Cadu::Metadata::Authentication::ComponentSvc::FingerprintMethod::Input";
      using Input = ComponentIdInput<inputText>;
   };
};

// The package service offers only List and Get; there is no FingerprintMethod here.
struct PackageSvc {
   PEVO_AUTHENTICATION_SERVICE_BINDINGS

   static std::string GetCanonicalName()
   {
      return "com.korvel.cadu.metadata.authentication.package";
   }
   using ListMethod = Metadata::ListMethod;
   struct GetMethod : Metadata::GetMethod {
      static constexpr char inputText[] =
          "::Com::Korvel::Cadu::Metadata::Authentication::PackageSvc::GetMethod::Input";
      using Input = PackageIdInput<inputText>;
   };
};

// The service-level service, with List and Get only, Get keyed by a service id.
struct ServiceSvc {
   PEVO_AUTHENTICATION_SERVICE_BINDINGS

   static std::string GetCanonicalName()
   {
      return "com.korvel.cadu.metadata.authentication.service";
   }
   using ListMethod = Metadata::ListMethod;
   struct GetMethod : Metadata::GetMethod {
      static constexpr char inputText[] =
          "::Com::Korvel::Cadu::Metadata::Authentication::ServiceSvc::GetMethod::Input";
      using Input = ServiceIdInput<inputText>;
   };
};

namespace Service
{

// Nested under Service: its canonical name extends the service one with ".operation".
struct OperationSvc {
   PEVO_AUTHENTICATION_SERVICE_BINDINGS

   static std::string GetCanonicalName()
   {
      return "com.korvel.cadu.metadata.authentication.service.operation";
   }
   // Unlike the other services' List, this one takes an input: the service whose operations are
   // listed.
   struct ListMethod : Metadata::ListMethod {
      static constexpr char inputText[] =
          "::Com::Korvel::Cadu::Metadata::Authentication::Service::OperationSvc::ListMethod::Input";
      using Input = ServiceIdInput<inputText>;
   };
   // Get takes an operation id input, which names one operation of a service.
   struct GetMethod : Metadata::GetMethod {
      static constexpr char inputText[] =
          "::Com::Korvel::Cadu::Metadata::Authentication::Service::OperationSvc::GetMethod::Input";
      using Input = OperationIdInput<inputText>;
   };
};

} // namespace Service

#undef PEVO_AUTHENTICATION_SERVICE_BINDINGS

} // namespace Authentication
} // namespace Metadata
} // namespace Cadu
} // namespace Korvel
} // namespace Com
