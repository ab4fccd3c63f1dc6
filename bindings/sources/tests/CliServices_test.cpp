// The command and namespace services bound and registered in a local
// provider over a container loaded from a temporary file; every call is made
// with a value as a request would carry it.
#include <gtest/gtest.h>

#include "TempDir.h"
#include "provider/AsyncApiMethodSignal.h"
#include "provider/AsyncLocalProvider.h"
#include "provider/tests/ProviderTesting.h"
#include "sources/CliServices.h"

using namespace Cadu;
using namespace Cadu::Provider;
using namespace Cadu::Provider::Testing;
using Cadu::Data::DataValuePtr;
namespace Cli = Cadu::Provider::Metadata::Cli;
namespace Bound = Com::Korvel::Cadu::Metadata::Cli;

namespace
{

// Interface names under which the two services are registered. The tests use them to route Invoke
// calls and to check each bound interface's identifier, and Identity appends ".identity" to them
// to build an identity struct's name.
const char CommandService[] = "com.korvel.cadu.metadata.cli.command";
const char NamespaceService[] = "com.korvel.cadu.metadata.cli.namespace";
// Error names as ErrorValue::GetName returns them. The tests compare these directly against the
// first entry that Failure returns.
const char NotFoundName[] = "com.korvel.cadu.std.errors.not_found";
const char InvalidArgumentName[] = "com.korvel.cadu.std.errors.invalid_argument";

using LocalProvider = AsyncLocalProvider<DummyMutex>;

// The document that LoadMetadata writes to disk. It holds the namespace "service" at the top
// level, "config" inside it, "start" in "service" and "show" in "service.config". Its exact bytes
// feed the fingerprint test, so any edit here changes that expected checksum.
const char MetadataFile[] = R"({"cli":[
   {"type":"namespace","path":"","name":"service","description":"services"},
   {"type":"namespace","path":"service","name":"config","description":"configuration"},
   {"type":"command","path":"service","name":"start","description":"starts",
    "node_metadata":{"service_id":"com.korvel.pevo.service","operation_id":"start",
                     "formatter":"simple","options":[],"output_field_list":[]}},
   {"type":"command","path":"service.config","name":"show","description":"shows",
    "node_metadata":{"service_id":"com.korvel.pevo.service","operation_id":"get"}}]})";

// Wraps a string as a data value, the form that a request field carries.
DataValuePtr Text(const std::string &text)
{
   return Data::StringValue::Create(text);
}
// Builds a struct value with the given name and sets each field in the map's key order. An empty
// map gives a struct with no fields.
DataValuePtr Structure(const std::string &name, std::map<std::string, DataValuePtr> fields = {})
{
   auto value = Data::StructValue::Create(name);
   for (auto &field : fields) {
      value->SetField(field.first, field.second);
   }
   return value;
}
// Every operation's input is a struct named "operation-input". With no argument it gives the empty
// input that parameterless calls such as fingerprint take.
DataValuePtr Input(std::map<std::string, DataValuePtr> fields = {})
{
   return Structure("operation-input", std::move(fields));
}
// An identity struct named after its service, holding the path and name fields that the get
// methods look up. For example, CommandService with "service" and "start" gives a struct named
// CommandService plus ".identity".
DataValuePtr Identity(const char *service, const std::string &path, const std::string &name)
{
   return Structure(std::string(service) + ".identity",
                    {{"path", Text(path)}, {"name", Text(name)}});
}
// Fields declared optional, such as the path of a command list, must arrive wrapped as an optional
// value holding their content.
DataValuePtr Optional(DataValuePtr content)
{
   return Data::OptionalValue::CreateWithValue(std::move(content));
}

// Identities of a list value written "path|name".
std::vector<std::string> Names(const DataValuePtr &value)
{
   // An element with path "service" and name "start" becomes "service|start", and the root
   // namespace becomes "|". A value that is not a list fails the expectation and yields an empty
   // vector, so the caller's own comparison still reports the failure.
   std::vector<std::string> names;
   Data::MessageList messages;
   auto list = Data::CastToListValue(value, messages);
   EXPECT_TRUE(list);
   if (list) {
      for (const auto &element : *list) {
         names.push_back(TextOf(Field(element, "path")) + "|" + TextOf(Field(element, "name")));
      }
   }
   return names;
}

// Each test gets a fresh temporary directory, an empty container and a provider serving both
// services over that one container.
class CliServicesTest : public testing::Test
{
protected:
   void SetUp() override
   {
      // Both implementations hold the same container. A source that LoadMetadata creates after
      // SetUp is therefore seen by both services.
      auto commands = std::make_shared<Cli::CommandSvc::AsyncServiceImpl>(container);
      auto namespaces = std::make_shared<Cli::Namespace_Svc::AsyncServiceImpl>(container);
      // The executor runs each call at once on the caller's thread. Invoke has already answered
      // when it returns, which Call relies on.
      provider = LocalProvider::Create([](std::function<void()> call) { call(); },
                                       {Bound::Namespace_Svc::CreateAsyncApiInterface(namespaces),
                                        Bound::CommandSvc::CreateAsyncApiInterface(commands)});
   }

   void LoadMetadata()
   {
      // The file is written into this fixture's own directory, so each test loads its own copy.
      const std::string path = dir.File("pevo_cadu_provider_metadata.json");
      ASSERT_TRUE(PevoTest::WriteFile(path, MetadataFile));
      auto spec = std::make_shared<Bound::SourceSvc::CreateSpec>();
      // A FILE source with a filepath is read from disk. CreateSource returns a null error on
      // success, so ASSERT_FALSE ends the test if the load fails.
      spec->type = Bound::SourceSvc::CreateSpec::Type(Bound::SourceSvc::CreateSpec::Type::FILE);
      spec->filepath = path;
      ASSERT_FALSE(container->CreateSource("cli_metadata_id", spec));
   }

   std::shared_ptr<const Core::MethodResult>
   Call(const std::string &service, const std::string &method, const DataValuePtr &input)
   {
      // Only() expects exactly one recorded answer. This holds because the executor above runs the
      // call synchronously.
      Recorder recorder;
      provider->Invoke(
          Core::MethodIdentifier::Create(Core::InterfaceIdentifier::Create(service), method), input,
          std::make_shared<Core::AsyncActivation>(), recorder.Fn());
      return recorder.Only().result;
   }
   DataValuePtr Output(const std::string &service, const std::string &method,
                       const DataValuePtr &input)
   {
      // A missing result or an error result fails the expectation, but the output is still
      // returned (null when there is no result) so the test can go on. The streamed text is
      // evaluated only on failure, when a present result carries an error.
      auto result = Call(service, method, input);
      EXPECT_TRUE(result && !result->error)
          << service << " " << method << ": " << (result ? result->error->ToString() : "");
      return result ? result->output : nullptr;
   }
   // The error's name and its one message's id and argument.
   std::vector<std::string> Failure(const std::string &service, const std::string &method,
                                    const DataValuePtr &input)
   {
      // A missing result or a success fails the expectation and gives an empty vector, which then
      // fails the caller's comparison too.
      auto result = Call(service, method, input);
      EXPECT_TRUE(result && result->error) << service << " " << method;
      if (!result || !result->error) {
         return {};
      }
      // The strings are flattened in order: the error name, then each message's id followed by its
      // arguments. For example, not_found with one message carrying "a.b.c" gives three strings.
      std::vector<std::string> failure{result->error->GetName()};
      for (const BaseMessage &message : MessagesOf(result->error)) {
         failure.push_back(message.id);
         failure.insert(failure.end(), message.args.begin(), message.args.end());
      }
      return failure;
   }

   // Members are destroyed in reverse order. The provider goes first, then the container it
   // serves, and the directory holding the file is removed last.
   PevoTest::TempDir dir;
   // The container stays empty until LoadMetadata runs, which the first test depends on.
   std::shared_ptr<Cli::JsonMetadataContainer> container =
       std::make_shared<Cli::JsonMetadataContainer>();
   std::shared_ptr<LocalProvider> provider;
};

} // namespace

// With nothing loaded, both lists are empty and both fingerprints are eight zeros. Even the root
// path and the root identity are not found, with an empty argument, although the root exists once
// a file is loaded.
TEST_F(CliServicesTest, AnEmptyContainerListsNothingAndFingerprintsAsZero)
{
   EXPECT_TRUE(Names(Output(CommandService, "list", Input())).empty());
   EXPECT_TRUE(Names(Output(NamespaceService, "list", Input())).empty());
   EXPECT_EQ(TextOf(Output(CommandService, "fingerprint", Input())), "00000000");
   EXPECT_EQ(TextOf(Output(NamespaceService, "fingerprint", Input())), "00000000");
   EXPECT_EQ(Failure(CommandService, "list", Input({{"path", Optional(Text(""))}})),
             (std::vector<std::string>{NotFoundName, "cadu.metada.cli.namespace.not.found", ""}));
   EXPECT_EQ(
       Failure(NamespaceService, "get", Input({{"identity", Identity(NamespaceService, "", "")}})),
       (std::vector<std::string>{NotFoundName, "cadu.metada.cli.namespace.not.found", ""}));
}

TEST_F(CliServicesTest, CommandsAreListedAndFetchedFromTheLoadedFile)
{
   // A list without a path returns every command as path|name. With a path it returns only the
   // commands directly in that namespace, so "service" yields start but not service.config's show.
   LoadMetadata();
   EXPECT_EQ(Names(Output(CommandService, "list", Input())),
             (std::vector<std::string>{"service|start", "service.config|show"}));
   EXPECT_EQ(Names(Output(CommandService, "list", Input({{"path", Optional(Text("service"))}}))),
             (std::vector<std::string>{"service|start"}));
   auto start = Output(CommandService, "get",
                       Input({{"identity", Identity(CommandService, "service", "start")}}));
   // The get result is a struct named after the service with ".info". Its description and
   // operation_id come from the file's entry and its node_metadata.
   EXPECT_EQ(Data::CastToCompoundValue(start)->GetName(),
             "com.korvel.cadu.metadata.cli.command.info");
   EXPECT_EQ(TextOf(Field(start, "description")), "starts");
   EXPECT_EQ(TextOf(Field(start, "operation_id")), "start");
   EXPECT_EQ(TextOf(Field(Field(start, "identity"), "name")), "start");
}

TEST_F(CliServicesTest, UnknownCommandsAndNamespacesAreNotFoundByTheirFullName)
{
   LoadMetadata();
   // Each message's argument is the full dotted name: path and name joined by a dot, or the name
   // alone when the path is empty. For example, "a.b" and "c" give "a.b.c", while "" and "c" give
   // "c".
   const std::string command = "cadu.metada.cli.command.not.found";
   const std::string space = "cadu.metada.cli.namespace.not.found";
   // Each case gives the service, method, input and the flattened failure expected from Failure.
   struct Case {
      const char *service, *method;
      DataValuePtr input;
      std::vector<std::string> failure;
   } cases[] = {
       {CommandService,
        "get",
        Input({{"identity", Identity(CommandService, "a.b", "c")}}),
        {NotFoundName, command, "a.b.c"}},
       {CommandService,
        "get",
        Input({{"identity", Identity(CommandService, "", "c")}}),
        {NotFoundName, command, "c"}},
       {NamespaceService,
        "get",
        Input({{"identity", Identity(NamespaceService, "service", "x")}}),
        {NotFoundName, space, "service.x"}},
       // A namespace that holds only deeper commands holds none directly.
       {CommandService,
        "list",
        Input({{"path", Optional(Text("service.config.none"))}}),
        {NotFoundName, space, "service.config.none"}},
       {CommandService, "list", Input({{"path", Optional(Text(""))}}), {NotFoundName, space, ""}},
   };
   for (const Case &c : cases) {
      EXPECT_EQ(Failure(c.service, c.method, c.input), c.failure) << c.service << " " << c.method;
   }
}

TEST_F(CliServicesTest, NamespacesAreListedAndFetchedWithTheirChildren)
{
   // The list starts with the root namespace, written "|", although the file defines none, then
   // the file's two namespaces. Children are only direct subnamespaces, so the root lists
   // "|service" and "service" lists "service|config". The root's description is "Root namespace".
   LoadMetadata();
   EXPECT_EQ(Names(Output(NamespaceService, "list", Input())),
             (std::vector<std::string>{"|", "|service", "service|config"}));
   auto service = Output(NamespaceService, "get",
                         Input({{"identity", Identity(NamespaceService, "", "service")}}));
   EXPECT_EQ(TextOf(Field(service, "description")), "services");
   EXPECT_EQ(Names(Field(service, "children")), (std::vector<std::string>{"service|config"}));
   auto root =
       Output(NamespaceService, "get", Input({{"identity", Identity(NamespaceService, "", "")}}));
   EXPECT_EQ(TextOf(Field(root, "description")), "Root namespace");
   EXPECT_EQ(Names(Field(root, "children")), (std::vector<std::string>{"|service"}));
}

TEST_F(CliServicesTest, BothFingerprintsAreTheFilesChecksumCombined)
{
   // The file's text is checksummed with CRC-32, and that checksum's text is checksummed again.
   // Both services report this same value because they share the container.
   LoadMetadata();
   Crc32 file;
   file.Update(std::string(MetadataFile));
   Crc32 combined;
   combined.Update(file.ToString());
   EXPECT_EQ(TextOf(Output(CommandService, "fingerprint", Input())), combined.ToString());
   EXPECT_EQ(TextOf(Output(NamespaceService, "fingerprint", Input())), combined.ToString());
}

// These inputs are rejected by the provider before the service sees them. Missing or extra fields,
// at the top level or inside a nested identity, give unexpected_input. A value of the wrong kind
// gives invalid_argument: text where an identity belongs, an integer inside the optional path, or
// an integer as the whole input.
TEST_F(CliServicesTest, BadInputIsRefusedBeforeTheServiceRuns)
{
   LoadMetadata();
   const char UnexpectedInput[] = "com.korvel.cadu.std.errors.unexpected_input";
   auto identity = Identity(CommandService, "service", "start");
   auto extended =
       Structure("com.korvel.cadu.metadata.cli.command.identity",
                 {{"path", Text("service")}, {"name", Text("start")}, {"x", Text("y")}});
   struct Case {
      const char *service, *method;
      DataValuePtr input;
      const char *error;
   } cases[] = {
       {CommandService, "get", Input(), UnexpectedInput},
       {CommandService, "get", Input({{"identity", Text("service.start")}}), InvalidArgumentName},
       {CommandService, "list", Input({{"path", Optional(Data::IntegerValue::Create(1))}}),
        InvalidArgumentName},
       {NamespaceService, "get", Data::IntegerValue::Create(3), InvalidArgumentName},
       // Missing and undeclared fields are refused by the signal's own strict check.
       {CommandService, "get", Input({{"identity", identity}, {"extra", Text("x")}}),
        UnexpectedInput},
       {CommandService, "get", Input({{"identity", extended}}), UnexpectedInput},
       {CommandService, "fingerprint", Input({{"x", Text("y")}}), UnexpectedInput},
       {NamespaceService, "list", Input({{"x", Text("y")}}), UnexpectedInput},
   };
   for (const Case &c : cases) {
      auto result = Call(c.service, c.method, c.input);
      // ASSERT stops at the first case without an error, so the next line never reads a null
      // error.
      ASSERT_TRUE(result && result->error) << c.service << " " << c.method;
      EXPECT_EQ(result->error->GetName(), c.error) << c.service << " " << c.method;
   }
}

// Straight into a method's slot, as the signal calls it once its own checks passed.
TEST_F(CliServicesTest, TheFilterRefusesMissingAndUndeclaredFieldsAsInvalidArguments)
{
   // This test bypasses the provider's checks by calling each slot directly, so the service's own
   // filter sees inputs that the signal would have refused. In this path every case comes back as
   // invalid_argument rather than unexpected_input.
   LoadMetadata();
   auto commands = Bound::CommandSvc::CreateAsyncApiInterface(
       std::make_shared<Cli::CommandSvc::AsyncServiceImpl>(container));
   auto namespaces = Bound::Namespace_Svc::CreateAsyncApiInterface(
       std::make_shared<Cli::Namespace_Svc::AsyncServiceImpl>(container));
   auto extended =
       Structure("com.korvel.cadu.metadata.cli.command.identity",
                 {{"path", Text("service")}, {"name", Text("start")}, {"x", Text("y")}});
   struct Case {
      std::shared_ptr<AsyncApiInterface> interface;
      const char *method;
      DataValuePtr input;
      bool messages; // an operation without parameters refuses without one
   } cases[] = {
       {commands, "get", Input(), true},
       {namespaces, "get", Input({{"identity", Text("service")}}), true},
       {commands, "get", Input({{"identity", extended}}), true},
       {commands, "get",
        Input({{"identity", Identity(CommandService, "service", "start")}, {"x", Text("y")}}),
        true},
       {commands, "fingerprint", Input({{"x", Text("y")}}), false},
       {namespaces, "list", Input({{"x", Text("y")}}), false},
   };
   for (const Case &c : cases) {
      std::shared_ptr<AsyncApiMethod> method;
      Data::MessageList messages;
      ASSERT_TRUE(c.interface->GetMethod(c.method, method, messages));
      // Counts how often the callback runs. The slot must answer exactly once per call.
      int answers = 0;
      std::shared_ptr<const Data::ErrorValue> error;
      // The method from GetMethod is cast to AsyncApiMethodSignal to reach its slot. This relies
      // on the binding creating signal methods.
      std::static_pointer_cast<AsyncApiMethodSignal>(method)->slot(
          c.input, std::make_shared<Core::AsyncActivation>(),
          [&](const boost::optional<DataValuePtr> &,
              const std::shared_ptr<const Data::ErrorValue> &e, const Progress &,
              AsyncApiMethodNextFn &&) {
             ++answers;
             error = e;
          });
      EXPECT_EQ(answers, 1) << c.method;
      ASSERT_TRUE(error) << c.method;
      EXPECT_EQ(error->GetName(), InvalidArgumentName) << c.method;
      // Refusals from parameterised operations carry at least one message. Those from fingerprint
      // and the namespace list carry none.
      EXPECT_EQ(!MessagesOf(error).empty(), c.messages) << c.method;
   }
}

// This test needs no loaded source, since it checks only the interfaces' declared metadata. Each
// interface has three methods, and only methods taking a path or an identity declare an error:
// exactly one, named not_found.
TEST_F(CliServicesTest, OnlyOperationsWithParametersDeclareNotFound)
{
   struct Case {
      const char *service, *method;
      std::size_t errors;
   } cases[] = {
       {CommandService, "list", 1},        {CommandService, "get", 1},
       {CommandService, "fingerprint", 0}, {NamespaceService, "list", 0},
       {NamespaceService, "get", 1},       {NamespaceService, "fingerprint", 0},
   };
   auto commands = Bound::CommandSvc::CreateAsyncApiInterface(
       std::make_shared<Cli::CommandSvc::AsyncServiceImpl>(container));
   auto namespaces = Bound::Namespace_Svc::CreateAsyncApiInterface(
       std::make_shared<Cli::Namespace_Svc::AsyncServiceImpl>(container));
   EXPECT_EQ(commands->GetIdentifier()->name, CommandService);
   EXPECT_EQ(namespaces->GetIdentifier()->name, NamespaceService);
   EXPECT_EQ(commands->GetMethods().size(), 3u);
   EXPECT_EQ(namespaces->GetMethods().size(), 3u);
   for (const Case &c : cases) {
      // Picks the interface by comparing the case's service name with CommandService.
      auto interface = std::string(c.service) == CommandService ? commands : namespaces;
      std::shared_ptr<AsyncApiMethod> method;
      Data::MessageList messages;
      ASSERT_TRUE(interface->GetMethod(c.method, method, messages)) << c.method;
      const auto &errors = method->ErrorDefinitions();
      ASSERT_EQ(errors.size(), c.errors) << c.service << " " << c.method;
      for (const auto &error : errors) {
         EXPECT_EQ(
             std::static_pointer_cast<const Data::ErrorDefinition>(error)->GetName().value_or(""),
             NotFoundName);
      }
   }
}
