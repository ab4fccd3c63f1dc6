// The command-line metadata: the commands and namespaces a command-line
// client builds its syntax from, as the command and namespace services return
// them, and the inputs of those services' operations.
#pragma once

#include <memory>
#include <string>
#include <tuple>

#include <boost/optional.hpp>

#include "metadata/Enumeration.h"
#include "metadata/Methods.h"
#include "metadata/Record.h"

namespace Cadu
{
namespace L10n
{
// Forward declarations suffice: both only appear inside std::shared_ptr parameters of the
// CreateAsyncApiInterface declarations.
class Localizer;
}
namespace Provider
{
class AsyncApiInterface;
}
} // namespace Cadu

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

namespace Data = ::Cadu::Data;

// The command service: the commands a command-line client can run, found by path and name.
struct CommandSvc {
   static std::string GetCanonicalName() { return "com.korvel.cadu.metadata.cli.command"; }

   // Names one command: the namespace path it sits in and its name there.
   struct Identity : Data::Record<Identity> {
      std::string path;
      std::string name;

      static std::string GetCanonicalName()
      {
         return "com.korvel.cadu.metadata.cli.command.identity";
      }
      template <class Visit> static void Fields(Visit &&visit)
      {
         visit("path", &Identity::path);
         visit("name", &Identity::name);
      }
      // Fails only in strict mode and only when the record carries fields it does not declare,
      // adding one message per such field under this class text.
      static bool Validate(const Identity &record, int mode, Data::MessageList &messages)
      {
         return Data::ValidateNoUnknownFields(
             record, mode, "::Com::Korvel::Cadu::Metadata::Cli::CommandSvc::Identity", messages);
      }
   };

   // One output field to display: the structure's field name and the text shown for it.
   struct OutputFieldInfo : Data::Record<OutputFieldInfo> {
      std::string field_name;
      std::string display_name;

      static std::string GetCanonicalName()
      {
         return "com.korvel.cadu.metadata.cli.command.output_field_info";
      }
      template <class Visit> static void Fields(Visit &&visit)
      {
         visit("field_name", &OutputFieldInfo::field_name);
         visit("display_name", &OutputFieldInfo::display_name);
      }
   };

   // The fields to show for one output structure, in list order.
   struct OutputInfo : Data::Record<OutputInfo> {
      std::string structure_id;
      Data::RecordList<OutputFieldInfo> output_fields;

      static std::string GetCanonicalName()
      {
         return "com.korvel.cadu.metadata.cli.command.output_info";
      }
      template <class Visit> static void Fields(Visit &&visit)
      {
         visit("structure_id", &OutputInfo::structure_id);
         visit("output_fields", &OutputInfo::output_fields);
      }
   };

   // How an option's value type is wrapped: none, optional, list, or the two nestings.
   struct OptionInfoEnumerations {
      struct GenericTypeTable {
         // Order must match `names`, which ends with "_UNKNOWN" then nullptr.
         enum Value { NONE, OPTIONAL, LIST, OPTIONAL_LIST, LIST_OPTIONAL, _UNKNOWN };
         static constexpr const char *names[] = {
             "NONE", "OPTIONAL", "LIST", "OPTIONAL_LIST", "LIST_OPTIONAL", "_UNKNOWN", nullptr};
      };
      using GenericType = ::Cadu::Enumeration<GenericTypeTable>;
   };

   // One command option: its long and optional short spelling, the input field it fills, its help
   // text, its type and wrapping.
   struct OptionInfo : Data::Record<OptionInfo> {
      std::string long_option;
      boost::optional<std::string> short_option;
      std::string field_name;
      std::string description;
      std::string type;
      OptionInfoEnumerations::GenericType generic;

      static std::string GetCanonicalName()
      {
         return "com.korvel.cadu.metadata.cli.command.option_info";
      }
      template <class Visit> static void Fields(Visit &&visit)
      {
         visit("long_option", &OptionInfo::long_option);
         visit("short_option", &OptionInfo::short_option);
         visit("field_name", &OptionInfo::field_name);
         visit("description", &OptionInfo::description);
         visit("type", &OptionInfo::type);
         visit("generic", &OptionInfo::generic);
      }
   };

   // The output formats a command can ask for; an unlisted name is held as text.
   struct InfoEnumerations {
      struct FormatterTypeTable {
         enum Value { SIMPLE, TABLE, JSON, XML, CSV, HTML, _UNKNOWN };
         static constexpr const char *names[] = {"SIMPLE", "TABLE", "JSON",     "XML",
                                                 "CSV",    "HTML",  "_UNKNOWN", nullptr};
      };
      using FormatterType = ::Cadu::Enumeration<FormatterTypeTable>;
   };

   // A command's full description: which service operation it runs, its options and its output
   // layout.
   struct Info : Data::Record<Info> {
      // Required: as a std::shared_ptr<const Identity>, an empty pointer fails the conversion.
      std::shared_ptr<const Identity> identity;
      std::string description;
      std::string service_id;
      std::string operation_id;
      Data::RecordList<OptionInfo> options;
      // Optional: an empty string or an unset optional read into it leaves it absent.
      boost::optional<InfoEnumerations::FormatterType> formatter;
      Data::RecordList<OutputInfo> output_field_list;

      static std::string GetCanonicalName() { return "com.korvel.cadu.metadata.cli.command.info"; }
      template <class Visit> static void Fields(Visit &&visit)
      {
         visit("identity", &Info::identity);
         visit("description", &Info::description);
         visit("service_id", &Info::service_id);
         visit("operation_id", &Info::operation_id);
         visit("options", &Info::options);
         visit("formatter", &Info::formatter);
         visit("output_field_list", &Info::output_field_list);
      }
   };

   using FingerprintMethod = Metadata::FingerprintMethod;
   // Lists commands, optionally limited to one path.
   struct ListMethod : Metadata::ListMethod {
      struct Input : Data::InputRecord<Input> {
         boost::optional<std::string> path;

         static constexpr const char *classText =
             "::Com::Korvel::Cadu::Metadata::Cli::CommandSvc::ListMethod::Input";
         template <class Visit> static void Fields(Visit &&visit) { visit("path", &Input::path); }
         // Ties references to the members in Fields order, so argument positions follow the field
         // list.
         auto Arguments() const { return std::tie(path); }
      };
   };
   // Gets one command's Info by its identity.
   struct GetMethod : Metadata::GetMethod {
      struct Input : Data::InputRecord<Input> {
         std::shared_ptr<const Identity> identity;

         static constexpr const char *classText =
             "::Com::Korvel::Cadu::Metadata::Cli::CommandSvc::GetMethod::Input";
         template <class Visit> static void Fields(Visit &&visit)
         {
            visit("identity", &Input::identity);
         }
         auto Arguments() const { return std::tie(identity); }
         // Validates the input together with its nested identity; the operation text is classText
         // with "Method::Input" removed, here
         // "::Com::Korvel::Cadu::Metadata::Cli::CommandSvc::Get".
         static bool Validate(const Input &record, int mode, Data::MessageList &messages)
         {
            return Data::ValidateInputWithNested(record, mode, classText,
                                                 Data::InputOperationText(classText),
                                                 record.identity, messages);
         }
      };
   };

   // The service binding: the interface an implementation derives from, the
   // builders of its methods and of its API interface (sources/CliBindings.h).
   class AsyncServiceInterface;
   // The same binding declarations the authentication services get from their macro, written out
   // for this service.
   struct AsyncServiceBinderHelper;
   static std::shared_ptr<::Cadu::Provider::AsyncApiInterface>
   CreateAsyncApiInterface(const std::shared_ptr<AsyncServiceInterface> &service);
   static std::shared_ptr<::Cadu::Provider::AsyncApiInterface>
   CreateAsyncApiInterface(const std::shared_ptr<AsyncServiceInterface> &service,
                           const std::shared_ptr<::Cadu::L10n::Localizer> &localizer);
};

// The namespace service: the namespaces commands are grouped in, each with its children.
struct Namespace_Svc {
   static std::string GetCanonicalName() { return "com.korvel.cadu.metadata.cli.namespace"; }

   // The same path-and-name shape as the command identity, yet a separate type with its own
   // canonical name and class text.
   struct Identity : Data::Record<Identity> {
      std::string path;
      std::string name;

      static std::string GetCanonicalName()
      {
         return "com.korvel.cadu.metadata.cli.namespace.identity";
      }
      template <class Visit> static void Fields(Visit &&visit)
      {
         visit("path", &Identity::path);
         visit("name", &Identity::name);
      }
      // Strict mode rejects fields the record does not declare, with one message each under this
      // class text.
      static bool Validate(const Identity &record, int mode, Data::MessageList &messages)
      {
         return Data::ValidateNoUnknownFields(
             record, mode, "::Com::Korvel::Cadu::Metadata::Cli::Namespace_Svc::Identity", messages);
      }
   };

   // A namespace's description and the identities of its children.
   struct Info : Data::Record<Info> {
      std::shared_ptr<const Identity> identity;
      std::string description;
      Data::RecordList<Identity> children;

      static std::string GetCanonicalName()
      {
         return "com.korvel.cadu.metadata.cli.namespace.info";
      }
      template <class Visit> static void Fields(Visit &&visit)
      {
         visit("identity", &Info::identity);
         visit("description", &Info::description);
         visit("children", &Info::children);
      }
   };

   using ListMethod = Metadata::ListMethod;
   using FingerprintMethod = Metadata::FingerprintMethod;
   // Gets one namespace's Info; List and Fingerprint reuse the shared metadata methods unchanged.
   struct GetMethod : Metadata::GetMethod {
      struct Input : Data::InputRecord<Input> {
         std::shared_ptr<const Identity> identity;

         static constexpr const char *classText =
             "::Com::Korvel::Cadu::Metadata::Cli::Namespace_Svc::GetMethod::Input";
         template <class Visit> static void Fields(Visit &&visit)
         {
            visit("identity", &Input::identity);
         }
         auto Arguments() const { return std::tie(identity); }
         // Operation text example: "...Namespace_Svc::GetMethod::Input" gives
         // "...Namespace_Svc::Get".
         static bool Validate(const Input &record, int mode, Data::MessageList &messages)
         {
            return Data::ValidateInputWithNested(record, mode, classText,
                                                 Data::InputOperationText(classText),
                                                 record.identity, messages);
         }
      };
   };

   // The service binding: the interface an implementation derives from, the
   // builders of its methods and of its API interface (sources/CliBindings.h).
   class AsyncServiceInterface;
   // The binder helper and the API interface builders for the namespace service.
   struct AsyncServiceBinderHelper;
   static std::shared_ptr<::Cadu::Provider::AsyncApiInterface>
   CreateAsyncApiInterface(const std::shared_ptr<AsyncServiceInterface> &service);
   static std::shared_ptr<::Cadu::Provider::AsyncApiInterface>
   CreateAsyncApiInterface(const std::shared_ptr<AsyncServiceInterface> &service,
                           const std::shared_ptr<::Cadu::L10n::Localizer> &localizer);
};

} // namespace Cli
} // namespace Metadata
} // namespace Cadu
} // namespace Korvel
} // namespace Com
