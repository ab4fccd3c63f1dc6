// The operation inputs that several metadata services share field for field;
// each service's input is an instance named by its own class text.
#pragma once

#include <string>
#include <tuple>

#include "metadata/Record.h"

namespace Com
{
namespace Korvel
{
namespace Cadu
{
namespace Metadata
{

namespace Data = ::Cadu::Data;

// Each input is a template over a class-text pointer, so services that share a field list still
// get distinct types, each carrying its own text. The argument must point to an object with static
// storage, such as the static constexpr char arrays the services declare.
template <const char *text> struct ComponentIdInput : Data::InputRecord<ComponentIdInput<text>> {
   std::string component_id;

   static constexpr const char *classText = text;
   template <class Visit> static void Fields(Visit &&visit)
   {
      // Fields gives each declared field's name together with its member pointer, in declaration
      // order.
      visit("component_id", &ComponentIdInput::component_id);
   }
   // Arguments ties the fields by reference in declaration order, so a binder can spread them as
   // the operation's leading parameters. The tuple refers into this record and must not outlive
   // it.
   auto Arguments() const { return std::tie(component_id); }
};

template <const char *text> struct PackageIdInput : Data::InputRecord<PackageIdInput<text>> {
   std::string package_id;

   static constexpr const char *classText = text;
   template <class Visit> static void Fields(Visit &&visit)
   {
      visit("package_id", &PackageIdInput::package_id);
   }
   auto Arguments() const { return std::tie(package_id); }
};

template <const char *text> struct ServiceIdInput : Data::InputRecord<ServiceIdInput<text>> {
   std::string service_id;

   static constexpr const char *classText = text;
   template <class Visit> static void Fields(Visit &&visit)
   {
      visit("service_id", &ServiceIdInput::service_id);
   }
   auto Arguments() const { return std::tie(service_id); }
};

template <const char *text> struct OperationIdInput : Data::InputRecord<OperationIdInput<text>> {
   std::string service_id;
   std::string operation_id;

   static constexpr const char *classText = text;
   template <class Visit> static void Fields(Visit &&visit)
   {
      visit("service_id", &OperationIdInput::service_id);
      // The order here matches Arguments below: service_id comes before operation_id.
      visit("operation_id", &OperationIdInput::operation_id);
   }
   auto Arguments() const { return std::tie(service_id, operation_id); }
};

} // namespace Metadata
} // namespace Cadu
} // namespace Korvel
} // namespace Com
