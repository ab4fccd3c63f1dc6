// The bindings of the three introspection packages: the service interfaces
// their implementations derive from, the native records of inputs and results
// with their definitions and conversions, and the builders that turn an
// implementation into an API interface of the provider.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/AsyncActivation.h"
#include "data/DataDefinitionAdapter.h"
#include "metadata/Conversions.h"
#include "metadata/MethodBinding.h"
#include "metadata/StructDefinitions.h"
#include "provider/AsyncApiInterface.h"
#include "provider/AsyncResult.h"

namespace Cadu
{
namespace Provider
{
namespace Introspection
{
namespace Bindings
{

using StringSet = std::set<std::string>;
// The handle each service method answers through: SetResult on success or SetError on failure, and
// the services call one of them on every path.
template <class T> using Result = AsyncResult<T, AsyncResultTerminateCbPolicy>;
using Activation = std::shared_ptr<Core::AsyncActivation>;

// What every input record has alike: its structure "operation-input" with the
// fields Self defines, read by Self's ReadFields.
template <class Self> struct InputRecord : Data::BaseNative {
   // Every input record reports the same canonical name, so the inputs of all operations are
   // structures of one name that differ only in their fields; the tests build every request under
   // that name.
   static std::string GetCanonicalName() { return OperationInput::GetCanonicalName(); }
   static void GetDefinition(const Data::DefinitionEntry &, Data::DataDefinitionPtr *destination,
                             Data::DefinitionBuilder &builder)
   {
      Data::DefineStructure<Self>(destination, builder);
   }
   static void FromValue(const Data::DataValuePtr &value, Self *target,
                         Data::ValueToNativeAdapter &adapter, Data::MessageList &messages)
   {
      // Conversion failures land in messages, and the bound method then answers invalid_argument
      // without calling the implementation, as the binding test shows for a non-structure, a plain
      // string, a missing field and a field of the wrong type.
      Data::ReadStructure(value, target, adapter, messages);
   }
};

// The input of an operation that reads no field: any structure is accepted,
// whatever fields it has; the signal's own check has decided about them.
template <class Self> struct NoParameterInput : InputRecord<Self> {
   static void DefineFields(Data::StructDefinitionBuilder &) {}
   static void ReadFields(Data::StructReader &, Self &) {}
   // The empty tuple leaves the bound call with only the activation and the result, matching the
   // parameterless Get and List methods below.
   std::tuple<> Arguments() const { return {}; }
};

// What every result record has alike: its structure named by Self, with the
// fields Self defines and writes.
template <class Self> struct OutputRecord : Data::BaseNative {
   static void GetDefinition(const Data::DefinitionEntry &, Data::DataDefinitionPtr *destination,
                             Data::DefinitionBuilder &builder)
   {
      Data::DefineStructure<Self>(destination, builder);
   }
   static void ToValue(const Self *source, Data::DataValuePtr *destination,
                       Data::NativeToValueAdapter &adapter, Data::MessageList &)
   {
      // Nothing is added to the messages here; the binding test expects a null record, or a null
      // entry in error_definitions, to end as internal_server_error with no fields and no output.
      Data::WriteStructure(source, destination, adapter);
   }
};

namespace OperationSvc
{

const char *GetInterfaceName(); // "com.korvel.cadu.std.introspection.operation"

// The answer of operation get: the definitions of one operation's input, output and errors, each
// written as a data_definition value, where a structure that contains itself is written in full
// once and then as a STRUCTURE_REF.
struct Info : OutputRecord<Info> {
   Data::DataDefinitionPtr input_definition;
   Data::DataDefinitionPtr output_definition;
   // Filled by the service with the declared errors first and the standard ones after them.
   std::vector<Data::DataDefinitionPtr> error_definitions;

   // The tests expect the interface name followed by .info here, and the same pattern for the
   // other two Info records.
   static std::string GetCanonicalName();
   static void DefineFields(Data::StructDefinitionBuilder &fields);
   static void WriteFields(Data::StructWriter &writer, const Info &record);
};

struct ListMethod {
   struct Input : InputRecord<Input> {
      std::string service_id;

      static void DefineFields(Data::StructDefinitionBuilder &fields);
      // A request without a service_id field, or with a non-string one, is refused with
      // invalid_argument before List is called.
      static void ReadFields(Data::StructReader &reader, Input &record);
      auto Arguments() const { return std::tie(service_id); }
   };
};

struct GetMethod {
   struct Input : InputRecord<Input> {
      std::string service_id;
      std::string operation_id;

      static void DefineFields(Data::StructDefinitionBuilder &fields);
      static void ReadFields(Data::StructReader &reader, Input &record);
      // This order, not the order of the fields in the request, fixes the parameter order: a
      // request listing operation_id first still arrives as service_id, operation_id.
      auto Arguments() const { return std::tie(service_id, operation_id); }
   };
};

// The binding tests expect exactly one complete answer per call through the result handle.
class AsyncServiceInterface
{
public:
   // The set makes the answer sorted by bytes with duplicates merged: zeta, alpha, Beta, alpha
   // come out as Beta, alpha, zeta.
   virtual void List(const std::string &service_id, const Activation &activation,
                     const Result<StringSet> &result) = 0;
   // A null Info is answered as internal_server_error with no output.
   virtual void Get(const std::string &service_id, const std::string &operation_id,
                    const Activation &activation,
                    const Result<std::shared_ptr<const Info>> &result) = 0;
   virtual ~AsyncServiceInterface() = default;
};

// Each builder turns one method of service into an API method whose input is converted to the
// matching Input record before operation is called on service; inputs that fail to convert never
// reach service.
struct AsyncServiceBinderHelper {
   static std::shared_ptr<AsyncApiMethod>
   ListMethodBuilder(decltype(&AsyncServiceInterface::List) operation,
                     const std::shared_ptr<AsyncServiceInterface> &service);
   static std::shared_ptr<AsyncApiMethod>
   GetMethodBuilder(decltype(&AsyncServiceInterface::Get) operation,
                    const std::shared_ptr<AsyncServiceInterface> &service);
};

// The interface built here has exactly the list and get methods.
std::shared_ptr<AsyncApiInterface>
CreateAsyncApiInterface(const std::shared_ptr<AsyncServiceInterface> &service);

} // namespace OperationSvc

namespace ProviderSvc
{

const char *GetInterfaceName(); // "com.korvel.cadu.std.introspection.provider"

// The answer of provider get: id is the provider's name and checksum is the container's checksum,
// which the tests see as 32 lowercase hexadecimal characters that change when a definition does.
struct Info : OutputRecord<Info> {
   std::string id;
   std::string checksum;

   static std::string GetCanonicalName();
   static void DefineFields(Data::StructDefinitionBuilder &fields);
   static void WriteFields(Data::StructWriter &writer, const Info &record);
};

struct GetMethod {
   struct Input : NoParameterInput<Input> {
   };
};

class AsyncServiceInterface
{
public:
   virtual void Get(const Activation &activation,
                    const Result<std::shared_ptr<const Info>> &result) = 0;
   virtual ~AsyncServiceInterface() = default;
};

struct AsyncServiceBinderHelper {
   static std::shared_ptr<AsyncApiMethod>
   GetMethodBuilder(decltype(&AsyncServiceInterface::Get) operation,
                    const std::shared_ptr<AsyncServiceInterface> &service);
};

std::shared_ptr<AsyncApiInterface>
CreateAsyncApiInterface(const std::shared_ptr<AsyncServiceInterface> &service);

} // namespace ProviderSvc

namespace ServiceSvc
{

const char *GetInterfaceName(); // "com.korvel.cadu.std.introspection.service"

struct Info : OutputRecord<Info> {
   // Written as a list of strings in byte order, the same list that operation list gives for this
   // interface.
   StringSet operations;

   static std::string GetCanonicalName();
   static void DefineFields(Data::StructDefinitionBuilder &fields);
   static void WriteFields(Data::StructWriter &writer, const Info &record);
};

struct ListMethod {
   struct Input : NoParameterInput<Input> {
   };
};

struct GetMethod {
   struct Input : InputRecord<Input> {
      // The identifier of the interface, matched exactly, case included.
      std::string id;

      static void DefineFields(Data::StructDefinitionBuilder &fields);
      static void ReadFields(Data::StructReader &reader, Input &record);
      auto Arguments() const { return std::tie(id); }
   };
};

class AsyncServiceInterface
{
public:
   // Answers the identifiers of all registered interfaces, the three introspection ones included,
   // sorted by bytes.
   virtual void List(const Activation &activation, const Result<StringSet> &result) = 0;
   virtual void Get(const std::string &id, const Activation &activation,
                    const Result<std::shared_ptr<const Info>> &result) = 0;
   virtual ~AsyncServiceInterface() = default;
};

struct AsyncServiceBinderHelper {
   static std::shared_ptr<AsyncApiMethod>
   ListMethodBuilder(decltype(&AsyncServiceInterface::List) operation,
                     const std::shared_ptr<AsyncServiceInterface> &service);
   static std::shared_ptr<AsyncApiMethod>
   GetMethodBuilder(decltype(&AsyncServiceInterface::Get) operation,
                    const std::shared_ptr<AsyncServiceInterface> &service);
};

std::shared_ptr<AsyncApiInterface>
CreateAsyncApiInterface(const std::shared_ptr<AsyncServiceInterface> &service);

} // namespace ServiceSvc

} // namespace Bindings
} // namespace Introspection
} // namespace Provider
} // namespace Cadu
