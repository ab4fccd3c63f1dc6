// The introspection services driven through a local provider: a few
// interfaces of the tests' own registered first, the introspection interfaces
// last, every call made with a value as a request would carry it.
#include "introspection/IntrospectionServices.h"

#include <gtest/gtest.h>

#include "provider/tests/ProviderTesting.h"

using namespace Cadu;
using namespace Cadu::Provider;
using namespace Cadu::Provider::Testing;
using Cadu::Data::DataValuePtr;
namespace Bindings = Cadu::Provider::Introspection::Bindings;

namespace
{

const char OperationIntrospection[] = "com.korvel.cadu.std.introspection.operation";
const char ProviderIntrospection[] = "com.korvel.cadu.std.introspection.provider";
const char ServiceIntrospection[] = "com.korvel.cadu.std.introspection.service";
const char Greeter[] = "com.korvel.test.greeter";
const char Counter[] = "com.korvel.test.counter";
// Error names compared with ErrorValue::GetName in the tests below.
const char NotFoundName[] = "com.korvel.cadu.std.errors.not_found";
const char InvalidArgumentName[] = "com.korvel.cadu.std.errors.invalid_argument";

using LocalProvider = AsyncLocalProvider<DummyMutex>;

// A signal whose input is a structure of the shared input name with one string field, with the
// given output and no declared errors, so operation get reports only the standard errors for it.
std::shared_ptr<AsyncApiMethodSignal> Operation(const std::string &name,
                                                Data::DataDefinitionPtr output)
{
   return AsyncApiMethodSignal::Create(
       name,
       Data::StructDefinition::Create("operation-input",
                                      {{"name", Data::StringDefinition::Create()}}),
       std::move(output), {}, L10n::CreateDefaultLocalizer());
}

// Two small interfaces; `counterOutput` lets a test change one definition.
std::list<std::shared_ptr<const AsyncApiInterface>>
TestInterfaces(Data::DataDefinitionPtr counterOutput = Data::IntegerDefinition::Create())
{
   // Greeter has two operations and Counter one; only Counter's output varies between providers.
   return {LockFreeAsyncApiInterface::Create(Core::InterfaceIdentifier::Create(Greeter),
                                             {Operation("greet", Data::StringDefinition::Create()),
                                              Operation("wave", Data::VoidDefinition::Create())}),
           LockFreeAsyncApiInterface::Create(Core::InterfaceIdentifier::Create(Counter),
                                             {Operation("count", counterOutput)})};
}

std::shared_ptr<LocalProvider>
MakeProvider(Data::DataDefinitionPtr counterOutput = Data::IntegerDefinition::Create())
{
   // The executor runs each call at once on the calling thread, so the answer is recorded before
   // Invoke returns and Call can read it.
   auto provider = LocalProvider::Create([](std::function<void()> call) { call(); },
                                         TestInterfaces(std::move(counterOutput)));
   // Registered after the test interfaces, so the checksum covers them all.
   Introspection::AddIntrospectionInterfaces(*provider);
   return provider;
}

// Builds a request structure under the name all input records share; each key of the map becomes
// one of its fields.
DataValuePtr Input(std::map<std::string, DataValuePtr> fields = {})
{
   auto value = Data::StructValue::Create("operation-input");
   for (auto &field : fields) {
      value->SetField(field.first, field.second);
   }
   return value;
}
DataValuePtr Text(const std::string &text)
{
   return Data::StringValue::Create(text);
}

std::shared_ptr<const Core::MethodResult> Call(LocalProvider &provider,
                                               const std::string &interface,
                                               const std::string &method, const DataValuePtr &input)
{
   Recorder recorder;
   provider.Invoke(
       Core::MethodIdentifier::Create(Core::InterfaceIdentifier::Create(interface), method), input,
       std::make_shared<Core::AsyncActivation>(), recorder.Fn());
   // The single answer the recorder got; the tests treat a null result as a failure.
   return recorder.Only().result;
}

// Readers of result values besides the shared Field and TextOf; a missing
// part fails the test. Content: the content of a set optional, null for an
// unset one.
DataValuePtr Content(const DataValuePtr &value)
{
   auto optional = Data::CastToOptionalValue(value);
   EXPECT_TRUE(optional);
   // A value that is not an optional fails the expectation and yields null, the same as an unset
   // one.
   return optional && optional->IsSet() ? optional->GetValue() : nullptr;
}
std::shared_ptr<const Data::ListValue> ListOf(const DataValuePtr &value)
{
   Data::MessageList messages;
   // A value that is not a list fails the expectation; the cast's messages are dropped.
   auto list = Data::CastToListValue(value, messages);
   EXPECT_TRUE(list);
   return list;
}
std::vector<std::string> Texts(const DataValuePtr &value)
{
   std::vector<std::string> texts;
   // A missing list gives an empty vector after the failed expectation, so the comparisons that
   // follow fail too.
   if (auto list = ListOf(value)) {
      for (const auto &element : *list) {
         texts.push_back(TextOf(element));
      }
   }
   return texts;
}
// A data_definition's field entry by key.
DataValuePtr FieldDefinition(const DataValuePtr &definition, const std::string &key)
{
   // A structure definition keeps its fields in an optional list of key/value entries; the first
   // entry with the key wins.
   auto fields = ListOf(Content(Field(definition, "fields")));
   if (fields) {
      for (const auto &entry : *fields) {
         if (TextOf(Field(entry, "key")) == key) {
            return Field(entry, "value");
         }
      }
   }
   // Reached when the definition has no fields at all, or none with this key.
   ADD_FAILURE() << "no field definition " << key;
   return nullptr;
}

} // namespace

// The three introspection names sort before the two test names, and Counter before Greeter, by
// plain byte comparison, whatever the registration order.
TEST(IntrospectionTest, ServiceListNamesEveryInterfaceOnceInByteOrder)
{
   auto provider = MakeProvider();
   auto result = Call(*provider, ServiceIntrospection, "list", Input());
   ASSERT_TRUE(result && !result->error);
   // The kind every set result gets; the list written from a vector of error definitions in the
   // operation get test has a different one.
   EXPECT_EQ(2, ListOf(result->output)->GetKind());
   EXPECT_EQ((std::vector<std::string>{OperationIntrospection, ProviderIntrospection,
                                       ServiceIntrospection, Counter, Greeter}),
             Texts(result->output));
}

TEST(IntrospectionTest, OperationListAndServiceGetGiveTheSameNames)
{
   auto provider = MakeProvider();
   struct Case {
      const char *identifier;
      std::vector<std::string> names;
   } cases[] = {
       {OperationIntrospection, {"get", "list"}},
       {ProviderIntrospection, {"get"}},
       {ServiceIntrospection, {"get", "list"}},
       {Greeter, {"greet", "wave"}},
       {Counter, {"count"}},
   };
   // Each interface is asked about both ways, and the two answers must be the same sorted names.
   for (const Case &c : cases) {
      auto list = Call(*provider, OperationIntrospection, "list",
                       Input({{"service_id", Text(c.identifier)}}));
      ASSERT_TRUE(list && !list->error) << c.identifier;
      EXPECT_EQ(c.names, Texts(list->output)) << c.identifier;
      auto get = Call(*provider, ServiceIntrospection, "get", Input({{"id", Text(c.identifier)}}));
      ASSERT_TRUE(get && !get->error) << c.identifier;
      EXPECT_EQ("com.korvel.cadu.std.introspection.service.info",
                Data::CastToCompoundValue(get->output)->GetName());
      EXPECT_EQ(c.names, Texts(Field(get->output, "operations"))) << c.identifier;
   }
}

TEST(IntrospectionTest, OperationGetDescribesInputOutputAndErrorsAsDataDefinitions)
{
   auto provider = MakeProvider();
   // Service get is the subject here: its input has one field, id, and its output is the service
   // Info.
   auto result =
       Call(*provider, OperationIntrospection, "get",
            Input({{"service_id", Text(ServiceIntrospection)}, {"operation_id", Text("get")}}));
   ASSERT_TRUE(result && !result->error);
   EXPECT_EQ("com.korvel.cadu.std.introspection.operation.info",
             Data::CastToCompoundValue(result->output)->GetName());

   DataValuePtr input = Field(result->output, "input_definition");
   EXPECT_EQ("com.korvel.cadu.std.introspection.operation.data_definition",
             Data::CastToCompoundValue(input)->GetName());
   EXPECT_EQ("STRUCTURE", TextOf(Field(input, "type")));
   // The input structure carries the name all input records share.
   EXPECT_EQ("operation-input", TextOf(Content(Field(input, "name"))));
   // A structure leaves element_definition unset; lists and optionals set it, as checked below.
   EXPECT_EQ(nullptr, Content(Field(input, "element_definition")));
   DataValuePtr id = FieldDefinition(input, "id");
   EXPECT_EQ("STRING", TextOf(Field(id, "type")));
   // A string definition has no fields, so fields is unset rather than empty.
   EXPECT_EQ(nullptr, Content(Field(id, "fields")));

   DataValuePtr output = Field(result->output, "output_definition");
   EXPECT_EQ("com.korvel.cadu.std.introspection.service.info",
             TextOf(Content(Field(output, "name"))));
   DataValuePtr operations = FieldDefinition(output, "operations");
   EXPECT_EQ("LIST", TextOf(Field(operations, "type")));
   // The string set of the service Info is defined as a list of strings.
   EXPECT_EQ("STRING", TextOf(Field(Content(Field(operations, "element_definition")), "type")));

   // The declared not_found first, with its own fields, then the four
   // standard errors with present but empty field lists.
   auto errors = ListOf(Field(result->output, "error_definitions"));
   ASSERT_TRUE(errors);
   // The kind of a list written from a vector, as error_definitions is.
   EXPECT_EQ(1, errors->GetKind());
   std::vector<std::string> names;
   for (const auto &error : *errors) {
      EXPECT_EQ("ERROR", TextOf(Field(error, "type")));
      names.push_back(TextOf(Content(Field(error, "name"))));
   }
   // Declared not_found first, then the four standard errors in this fixed order.
   EXPECT_EQ((std::vector<std::string>{NotFoundName, "com.korvel.cadu.std.errors.unexpected_input",
                                       "com.korvel.cadu.std.errors.operation_not_found",
                                       "com.korvel.cadu.std.errors.internal_server_error",
                                       InvalidArgumentName}),
             names);
   // not_found carries a messages field, which is a list.
   EXPECT_EQ("LIST", TextOf(Field(FieldDefinition(errors->front(), "messages"), "type")));
   // A standard error's field list is set but empty, unlike a string definition's unset fields.
   EXPECT_TRUE(ListOf(Content(Field(errors->back(), "fields")))->empty());
}

// Worked counts: four standard errors for operations that declare none, and five for operation
// list, which declares not_found on top of them.
TEST(IntrospectionTest, OperationsWithoutDeclaredErrorsReportTheFourStandardOnes)
{
   auto provider = MakeProvider();
   struct Case {
      const char *identifier;
      const char *operation;
      std::size_t errors;
   } cases[] = {
       {ProviderIntrospection, "get", 4},
       {ServiceIntrospection, "list", 4},
       {OperationIntrospection, "list", 5},
       {Greeter, "wave", 4},
   };
   for (const Case &c : cases) {
      auto result =
          Call(*provider, OperationIntrospection, "get",
               Input({{"service_id", Text(c.identifier)}, {"operation_id", Text(c.operation)}}));
      ASSERT_TRUE(result && !result->error) << c.identifier;
      EXPECT_EQ(c.errors, ListOf(Field(result->output, "error_definitions"))->size())
          << c.identifier << " " << c.operation;
   }
}

TEST(IntrospectionTest, TheRecursiveDataDefinitionStopsAtAReference)
{
   auto provider = MakeProvider();
   auto result =
       Call(*provider, OperationIntrospection, "get",
            Input({{"service_id", Text(OperationIntrospection)}, {"operation_id", Text("get")}}));
   ASSERT_TRUE(result && !result->error);
   // The output is the operation info, whose input_definition is the
   // data_definition structure; its element_definition refers back to it.
   DataValuePtr dataDefinition =
       FieldDefinition(Field(result->output, "output_definition"), "input_definition");
   EXPECT_EQ("com.korvel.cadu.std.introspection.operation.data_definition",
             TextOf(Content(Field(dataDefinition, "name"))));
   DataValuePtr element = FieldDefinition(dataDefinition, "element_definition");
   // element_definition is optional in data_definition, so its definition is OPTIONAL.
   EXPECT_EQ("OPTIONAL", TextOf(Field(element, "type")));
   DataValuePtr reference = Content(Field(element, "element_definition"));
   // The recursion ends here: the inner data_definition is written as a reference by name only.
   EXPECT_EQ("STRUCTURE_REF", TextOf(Field(reference, "type")));
   EXPECT_EQ("com.korvel.cadu.std.introspection.operation.data_definition",
             TextOf(Content(Field(reference, "name"))));
   // A reference carries neither fields nor an element definition.
   EXPECT_EQ(nullptr, Content(Field(reference, "fields")));
   EXPECT_EQ(nullptr, Content(Field(reference, "element_definition")));
}

TEST(IntrospectionTest, ProviderGetGivesTheIdAndAChecksumThatFollowsTheDefinitions)
{
   auto provider = MakeProvider();
   auto result = Call(*provider, ProviderIntrospection, "get", Input());
   ASSERT_TRUE(result && !result->error);
   // The id is the provider's name.
   EXPECT_EQ("AsyncLocalProvider", TextOf(Field(result->output, "id")));
   const std::string checksum = TextOf(Field(result->output, "checksum"));
   // 32 characters, all lowercase hexadecimal.
   EXPECT_EQ(32u, checksum.size());
   EXPECT_EQ(std::string::npos, checksum.find_first_not_of("0123456789abcdef"));
   // The service passes on the container's checksum unchanged.
   EXPECT_EQ(provider->GetContainer()->GetChecksum(), checksum);

   auto same = MakeProvider();
   // Identical definitions give equal checksums across two providers.
   EXPECT_EQ(checksum,
             TextOf(Field(Call(*same, ProviderIntrospection, "get", Input())->output, "checksum")));
   // Counter's output as a double instead of an integer is enough to change the checksum.
   auto changed = MakeProvider(Data::DoubleDefinition::Create());
   EXPECT_NE(checksum, TextOf(Field(Call(*changed, ProviderIntrospection, "get", Input())->output,
                                    "checksum")));
}

// Lookups are exact and case-sensitive; each failure is not_found with one message whose id and
// arguments come from the container or the interface.
TEST(IntrospectionTest, UnknownServicesAndOperationsAreNotFound)
{
   auto provider = MakeProvider();
   struct Case {
      const char *interface;
      const char *operation;
      DataValuePtr input;
      std::string messageId;
      std::list<std::string> args;
   } cases[] = {
       {ServiceIntrospection,
        "get",
        Input({{"id", Text("com.korvel.test.Greeter")}}),
        "cadu.provider.interface.unknown",
        {"com.korvel.test.Greeter"}},
       {OperationIntrospection,
        "list",
        Input({{"service_id", Text("greeter")}}),
        "cadu.provider.interface.unknown",
        {"greeter"}},
       {OperationIntrospection,
        "get",
        Input({{"service_id", Text("nowhere")}, {"operation_id", Text("nothing")}}),
        "cadu.provider.interface.unknown",
        {"nowhere"}},
       {OperationIntrospection,
        "get",
        Input({{"service_id", Text(Greeter)}, {"operation_id", Text("Greet")}}),
        "cadu.async.api.interface.missing.method",
        {Greeter, "Greet"}},
   };
   for (const Case &c : cases) {
      auto result = Call(*provider, c.interface, c.operation, c.input);
      // Each case must fail; the message id is printed when it does not.
      ASSERT_TRUE(result && result->error) << c.messageId;
      EXPECT_EQ(NotFoundName, result->error->GetName());
      auto messages = MessagesOf(result->error);
      ASSERT_EQ(1u, messages.size());
      EXPECT_EQ(c.messageId, messages.front().id);
      // The unknown-interface message has the identifier as its only argument; the missing-method
      // one has the interface name and then the method name.
      EXPECT_EQ(c.args, messages.front().args);
   }
}

TEST(IntrospectionTest, InputOfTheWrongKindIsAnInvalidArgument)
{
   auto provider = MakeProvider();
   // An integer where service_id must be a string is refused by the conversion, not by the
   // service.
   auto result = Call(*provider, OperationIntrospection, "list",
                      Input({{"service_id", Data::IntegerValue::Create(3)}}));
   ASSERT_TRUE(result && result->error);
   EXPECT_EQ(InvalidArgumentName, result->error->GetName());
}

namespace
{

// Records the calls that reach it and answers each from the test's setting.
struct FakeOperationService : Bindings::OperationSvc::AsyncServiceInterface {
   void List(const std::string &service_id, const Bindings::Activation &,
             const Bindings::Result<Bindings::StringSet> &result) override
   {
      // The arguments as received, so the test can check their order.
      calls.push_back(service_id);
      // names is a set, so it is written sorted with duplicates merged.
      result.SetResult(names);
   }
   void
   Get(const std::string &service_id, const std::string &operation_id, const Bindings::Activation &,
       const Bindings::Result<std::shared_ptr<const Bindings::OperationSvc::Info>> &result) override
   {
      calls.push_back(service_id + "/" + operation_id);
      // info may be null, which the binding turns into an internal error.
      result.SetResult(info);
   }

   std::vector<std::string> calls;
   Bindings::StringSet names;
   std::shared_ptr<const Bindings::OperationSvc::Info> info;
};

// Calls the method's slot as the signal would after its own checks.
std::shared_ptr<const Data::ErrorValue>
CallSlot(const std::shared_ptr<AsyncApiInterface> &interface, const std::string &method,
         const DataValuePtr &input, DataValuePtr &output)
{
   std::shared_ptr<AsyncApiMethod> found;
   Data::MessageList messages;
   EXPECT_TRUE(interface->GetMethod(method, found, messages));
   std::shared_ptr<const Data::ErrorValue> error;
   int answers = 0;
   // The cast assumes the bound method is an AsyncApiMethodSignal; its slot is called directly,
   // skipping the signal's own input checks.
   std::static_pointer_cast<AsyncApiMethodSignal>(found)->slot(
       input, std::make_shared<Core::AsyncActivation>(),
       [&](const boost::optional<DataValuePtr> &value,
           const std::shared_ptr<const Data::ErrorValue> &answer, const Progress &progress,
           AsyncApiMethodNextFn &&) {
          ++answers;
          EXPECT_TRUE(progress.IsComplete());
          // An answer without a value leaves output null, which the tests read as no output.
          output = value ? *value : nullptr;
          error = answer;
       });
   // Exactly one answer per call, whether it is a failure or not.
   EXPECT_EQ(1, answers);
   return error;
}

} // namespace

// Each input fails a different conversion step: not a structure, a string where a structure
// belongs, a missing field, a field of the wrong type; each one becomes invalid_argument with a
// single message.
TEST(IntrospectionBindingTest, InputsThatDoNotConvertNeverReachTheImplementation)
{
   auto service = std::make_shared<FakeOperationService>();
   auto interface = Bindings::OperationSvc::CreateAsyncApiInterface(service);
   struct Case {
      const char *method;
      DataValuePtr input;
      const char *messageId;
   } cases[] = {
       {"list", Data::IntegerValue::Create(1), "cadu.data.invalid.type"},
       {"list", Text("service"), "cadu.data.bad.cast1"},
       {"list", Input(), "cadu.data.error.getfield.unknown"},
       {"get", Input({{"service_id", Text("a")}}), "cadu.data.error.getfield.unknown"},
       {"get", Input({{"service_id", Data::IntegerValue::Create(1)}, {"operation_id", Text("b")}}),
        "cadu.data.bad.cast2"},
   };
   for (const Case &c : cases) {
      DataValuePtr output;
      auto error = CallSlot(interface, c.method, c.input, output);
      ASSERT_TRUE(error) << c.messageId;
      EXPECT_EQ(InvalidArgumentName, error->GetName());
      EXPECT_EQ(std::vector<std::string>{c.messageId}, IdsOf(error));
      // A refused input produces no output.
      EXPECT_EQ(nullptr, output);
   }
   // The implementation saw none of these calls.
   EXPECT_TRUE(service->calls.empty());
}

// First an empty set, then a set with a duplicate and mixed case, then a get whose request lists
// its fields in reverse order.
TEST(IntrospectionBindingTest, ParametersArriveInDeclarationOrderAndSetsComeOutSorted)
{
   auto service = std::make_shared<FakeOperationService>();
   auto interface = Bindings::OperationSvc::CreateAsyncApiInterface(service);
   DataValuePtr output;
   EXPECT_FALSE(CallSlot(interface, "list", Input({{"service_id", Text("svc")}}), output));
   auto empty = ListOf(output);
   // Even an empty set result has the set kind.
   EXPECT_EQ(2, empty->GetKind());
   EXPECT_TRUE(empty->empty());

   service->names = {"zeta", "alpha", "Beta", "alpha"};
   EXPECT_FALSE(CallSlot(interface, "list", Input({{"service_id", Text("svc")}}), output));
   // Uppercase B sorts before lowercase a by byte value, and the duplicate alpha appears once.
   EXPECT_EQ((std::vector<std::string>{"Beta", "alpha", "zeta"}), Texts(output));

   auto info = std::make_shared<Bindings::OperationSvc::Info>();
   info->input_definition = Data::StringDefinition::Create();
   info->output_definition = Data::VoidDefinition::Create();
   service->info = info;
   // operation_id comes first in the request, yet Get is called with service_id first.
   EXPECT_FALSE(CallSlot(interface, "get",
                         Input({{"operation_id", Text("op")}, {"service_id", Text("svc")}}),
                         output));
   EXPECT_EQ("VOID", TextOf(Field(Field(output, "output_definition"), "type")));
   // Two list calls and one get, in order, each with its arguments as received.
   EXPECT_EQ((std::vector<std::string>{"svc", "svc", "svc/op"}), service->calls);
}

TEST(IntrospectionBindingTest, AMissingResultRecordIsAnInternalErrorWithoutPartialOutput)
{
   auto service = std::make_shared<FakeOperationService>();
   auto interface = Bindings::OperationSvc::CreateAsyncApiInterface(service);
   auto withHole = std::make_shared<Bindings::OperationSvc::Info>();
   withHole->input_definition = Data::StringDefinition::Create();
   withHole->output_definition = Data::StringDefinition::Create();
   // One valid error definition followed by one null entry.
   withHole->error_definitions = {Data::ErrorDefinition::Create("e", {}), nullptr};
   // Both a null record and a record with a null entry fail the whole answer.
   for (std::shared_ptr<const Bindings::OperationSvc::Info> info :
        {std::shared_ptr<const Bindings::OperationSvc::Info>(),
         std::shared_ptr<const Bindings::OperationSvc::Info>(withHole)}) {
      service->info = info;
      DataValuePtr output;
      auto error =
          CallSlot(interface, "get",
                   Input({{"service_id", Text("s")}, {"operation_id", Text("o")}}), output);
      ASSERT_TRUE(error);
      EXPECT_EQ("com.korvel.cadu.std.errors.internal_server_error", error->GetName());
      // The internal error has no fields, so no part of the record is reported.
      EXPECT_TRUE(error->GetFields().empty());
      EXPECT_EQ(nullptr, output);
   }
}

TEST(IntrospectionBindingTest, OperationsWithoutParametersAcceptAnyStructureOnly)
{
   auto provider = MakeProvider();
   std::shared_ptr<const AsyncApiInterface> found;
   Data::MessageList messages;
   // The container hands out const interfaces; the cast allows calling the slot directly.
   ASSERT_TRUE(provider->GetContainer()->GetInterface(
       Core::InterfaceIdentifier::Create(ProviderIntrospection), found, messages));
   auto interface = std::const_pointer_cast<AsyncApiInterface>(found);
   DataValuePtr output;
   // A structure with an unknown field is accepted, since the operation reads no field.
   EXPECT_FALSE(CallSlot(interface, "get", Input({{"anything", Text("x")}}), output));
   EXPECT_EQ("AsyncLocalProvider", TextOf(Field(output, "id")));
   // A value that is not a structure is still refused.
   auto error = CallSlot(interface, "get", Data::IntegerValue::Create(1), output);
   ASSERT_TRUE(error);
   EXPECT_EQ(InvalidArgumentName, error->GetName());
}

TEST(IntrospectionServiceTest, AGoneContainerIsAnInternalErrorWithoutMessages)
{
   // The container is destroyed at the end of the block, leaving the weak reference expired.
   std::weak_ptr<AsyncApiInterfaceContainer> gone;
   {
      auto container = std::make_shared<AsyncApiInterfaceConcurrentContainer<DummyMutex>>();
      gone = container;
   }
   std::vector<std::shared_ptr<const Data::ErrorValue>> errors;
   // Records only the error of each answer.
   auto record = [&errors](const auto &, const auto &error, const auto &) {
      errors.push_back(error);
   };
   auto activation = std::make_shared<Core::AsyncActivation>();
   using StringSetResult = Bindings::Result<Bindings::StringSet>;
   // The implementations are called directly, with no binding or provider in between.
   Introspection::Impl::ServiceSvc::AsyncServiceImpl services(gone);
   services.List(activation, StringSetResult({record, nullptr}));
   Introspection::Impl::OperationSvc::AsyncServiceImpl operations(gone);
   operations.List("x", activation, StringSetResult({record, nullptr}));
   Introspection::Impl::ProviderSvc::AsyncServiceImpl provider("p", gone);
   provider.Get(activation, Bindings::Result<std::shared_ptr<const Bindings::ProviderSvc::Info>>(
                                {record, nullptr}));
   // Each of the three calls answers once, with an error.
   ASSERT_EQ(3u, errors.size());
   for (const auto &error : errors) {
      ASSERT_TRUE(error);
      EXPECT_EQ("com.korvel.cadu.std.errors.internal_server_error", error->GetName());
      EXPECT_TRUE(error->GetFields().empty());
   }
}
