// Operations bound the way the metadata services are: an input record that
// refuses undeclared fields, an operation without parameters, declared errors
// and results travelling back through the result filter.
#include "metadata/MethodBinding.h"

#include <gtest/gtest.h>

#include "provider/tests/ProviderTesting.h"
#include "std/Errors.h"

using namespace Cadu;
using namespace Cadu::Data;
using Cadu::Provider::Testing::IdsOf;

namespace
{

using NotFound = Com::Korvel::Cadu::Std::Errors::NotFound;
// The result type that Service's operations receive.
template <class T> using Result = AsyncResult<T, AsyncResultTerminateCbPolicy>;
using Activation = std::shared_ptr<Core::AsyncActivation>;

// An input record shaped like a generated one. ReadFields reads both declared strings and then
// gathers undeclared fields, Validate checks strictly under the test's method and type names, and
// Arguments hands the fields to the operation.
struct GetInput : BaseNative {
   std::string service_id;
   std::string operation_id;

   // This must match the struct name that Input builds and the name the test checks on the input
   // definition.
   static std::string GetCanonicalName() { return "operation-input"; }
   static void GetDefinition(const DefinitionEntry &, DataDefinitionPtr *destination,
                             DefinitionBuilder &builder)
   {
      DefineStructure<GetInput>(destination, builder);
   }
   static void DefineFields(StructDefinitionBuilder &fields)
   {
      fields.AddStringFieldDefinition("service_id");
      fields.AddStringFieldDefinition("operation_id");
   }
   static void FromValue(const DataValuePtr &value, GetInput *target, ValueToNativeAdapter &adapter,
                         MessageList &messages)
   {
      ReadStructure(value, target, adapter, messages);
   }
   static void ReadFields(StructReader &reader, GetInput &record)
   {
      reader.ReadStringField("service_id", &record.service_id);
      reader.ReadStringField("operation_id", &record.operation_id);
      // This list must match the fields read above, because any other field name is gathered as
      // unknown and later refused by strict validation.
      static const char *const names[] = {"service_id", "operation_id"};
      CollectUnknownFields(names, reader.GetValue(), record);
   }
   static bool Validate(const GetInput &record, int mode, MessageList &messages)
   {
      return ValidateInput(record, mode, "::Test::GetMethod::Input", "::Test::Get", messages);
   }
   // std::tie yields references in the order Service::Get takes its parameters. Swapping them
   // would pass the operation as the service.
   auto Arguments() const { return std::tie(service_id, operation_id); }
};

// Answers "get" with "<service>/<operation>", or NotFound for service "none".
struct Service {
   virtual void List(const Activation &, const Result<std::vector<std::string>> &result)
   {
      // Counting calls lets tests show that rejected inputs never reach the implementation. The
      // names are returned unsorted, and they come back in that order.
      ++lists;
      result.SetResult({"b", "a"});
   }
   virtual void Get(const std::string &service, const std::string &operation, const Activation &,
                    const Result<std::string> &result)
   {
      // Service "none" produces a NotFound error carrying one message, whose id the last result
      // test checks.
      if (service == "none") {
         result.SetError(
             NotFound::MakeErrorValue({MakeMessage("cadu.provider.interface.unknown", service)}));
         return;
      }
      result.SetResult(service + "/" + operation);
   }
   virtual ~Service() = default;

   int lists = 0;
};

std::shared_ptr<Provider::AsyncApiInterface> Bind(const std::shared_ptr<Service> &service)
{
   auto localizer = L10n::CreateDefaultLocalizer();
   // Both methods share one service and one localizer. "list" reads an OperationInput and declares
   // no errors, while "get" reads a GetInput and declares NotFound.
   return Provider::BindInterface(
       "com.korvel.test.service",
       {Provider::BindMethod<OperationInput>("list", {}, &Service::List, service, localizer),
        Provider::BindMethod<GetInput>("get", {NotFound::DefinitionFn()}, &Service::Get, service,
                                       localizer)});
}

DataValuePtr Input(std::map<std::string, std::string> fields = {})
{
   // With no arguments this builds a struct with no fields, which "list" accepts.
   auto value = StructValue::Create("operation-input");
   for (auto &field : fields) {
      value->SetField(field.first, StringValue::Create(field.second));
   }
   return value;
}

struct Answer {
   DataValuePtr output;
   std::shared_ptr<const ErrorValue> error;
   int count = 0;
};

// Through the slot, as the signal calls it once its own checks passed.
Answer CallSlot(const std::shared_ptr<Provider::AsyncApiInterface> &interface,
                const std::string &name, const DataValuePtr &input)
{
   std::shared_ptr<Provider::AsyncApiMethod> method;
   MessageList messages;
   EXPECT_TRUE(interface->GetMethod(name, method, messages));
   Answer answer;
   // static_pointer_cast relies on Bind building every method as an AsyncApiMethodSignal. The
   // callback stores a null output when it receives boost::none and ignores the next function.
   std::static_pointer_cast<Provider::AsyncApiMethodSignal>(method)->slot(
       input, std::make_shared<Core::AsyncActivation>(),
       [&answer](const boost::optional<DataValuePtr> &output,
                 const std::shared_ptr<const ErrorValue> &error, const Progress &,
                 Provider::AsyncApiMethodNextFn &&) {
          ++answer.count;
          answer.output = output ? *output : nullptr;
          answer.error = error;
       });
   // The answer must arrive before the slot returns, and exactly once. Service answers inline, so
   // a missing or repeated answer fails here.
   EXPECT_EQ(1, answer.count);
   return answer;
}

} // namespace

TEST(MethodBindingTest, SignalsCarryTheirDefinitionsAndDeclaredErrors)
{
   auto interface = Bind(std::make_shared<Service>());
   EXPECT_EQ("com.korvel.test.service", interface->GetIdentifier()->name);
   const auto &methods = interface->GetMethods();
   ASSERT_EQ(2u, methods.size());
   auto list = methods.at("list");
   auto get = methods.at("get");
   EXPECT_TRUE(list->ErrorDefinitions().empty());
   ASSERT_EQ(1u, get->ErrorDefinitions().size());
   EXPECT_EQ("com.korvel.cadu.std.errors.not_found",
             std::static_pointer_cast<const ErrorDefinition>(get->ErrorDefinitions().front())
                 ->GetName()
                 .value_or(""));
   // Output definitions follow the result types: a vector of strings gives LIST, and a string
   // gives STRING.
   EXPECT_EQ(LIST, list->GetOutputDefinition()->GetType());
   EXPECT_EQ(STRING, get->GetOutputDefinition()->GetType());
   auto input = std::static_pointer_cast<const StructDefinition>(get->GetInputDefinition());
   EXPECT_EQ("operation-input", input->GetName().value_or(""));
   EXPECT_EQ(2u, input->GetFields()->size());
   EXPECT_TRUE(std::static_pointer_cast<const StructDefinition>(list->GetInputDefinition())
                   ->GetFields()
                   ->empty());
}

TEST(MethodBindingTest, RejectedInputsAreInvalidArgumentsAndSkipTheImplementation)
{
   auto service = std::make_shared<Service>();
   auto interface = Bind(service);
   struct Case {
      const char *method;
      DataValuePtr input;
      std::vector<std::string> ids;
   } cases[] = {
       {"list", Input({{"extra", "x"}}), {}},
       {"list", IntegerValue::Create(2), {"cadu.data.invalid.type"}},
       {"get", IntegerValue::Create(2), {"cadu.data.invalid.type"}},
       {"get", Input({{"service_id", "s"}}), {"cadu.data.error.getfield.unknown"}},
       {"get",
        Input({{"service_id", "s"}, {"operation_id", "o"}, {"b", "1"}, {"a", "2"}}),
        {"cadu.invoke.invalid.input", "cadu.data.compound.field.extra",
         "cadu.data.compound.field.extra"}},
   };
   for (const Case &c : cases) {
      Answer answer = CallSlot(interface, c.method, c.input);
      // Every rejected input becomes an invalid_argument error with no output.
      ASSERT_TRUE(answer.error) << c.method;
      EXPECT_EQ("com.korvel.cadu.std.errors.invalid_argument", answer.error->GetName());
      EXPECT_EQ(c.ids, IdsOf(answer.error)) << c.method;
      EXPECT_EQ(nullptr, answer.output);
   }
   // No rejected input ever reached List.
   EXPECT_EQ(0, service->lists);
}

TEST(MethodBindingTest, AcceptedInputsReachTheImplementationAndResultsComeBack)
{
   auto service = std::make_shared<Service>();
   auto interface = Bind(service);

   Answer list = CallSlot(interface, "list", Input());
   EXPECT_EQ(1, service->lists);
   ASSERT_FALSE(list.error);
   auto names = std::static_pointer_cast<const ListValue>(list.output);
   ASSERT_EQ(2u, names->size());
   EXPECT_EQ("b", std::static_pointer_cast<const StringValue>(names->front())->GetValue());

   // The order of fields in the input does not matter, because Arguments fixes the parameter
   // order, giving "svc/op".
   Answer get = CallSlot(interface, "get", Input({{"operation_id", "op"}, {"service_id", "svc"}}));
   ASSERT_FALSE(get.error);
   EXPECT_EQ("svc/op", std::static_pointer_cast<const StringValue>(get.output)->GetValue());

   Answer missing =
       CallSlot(interface, "get", Input({{"operation_id", "op"}, {"service_id", "none"}}));
   ASSERT_TRUE(missing.error);
   EXPECT_EQ("com.korvel.cadu.std.errors.not_found", missing.error->GetName());
   // The implementation's NotFound error comes back through the result filter with its message ids
   // intact.
   EXPECT_EQ(std::vector<std::string>{"cadu.provider.interface.unknown"}, IdsOf(missing.error));
}

TEST(MethodBindingTest, TheInterfaceKeepsItsImplementationAlive)
{
   auto service = std::make_shared<Service>();
   std::weak_ptr<Service> watch = service;
   auto interface = Bind(service);
   // Dropping the test's pointer leaves the service alive while the interface holds it. Releasing
   // the interface then releases the last owner.
   service.reset();
   EXPECT_FALSE(watch.expired());
   interface.reset();
   EXPECT_TRUE(watch.expired());
}
