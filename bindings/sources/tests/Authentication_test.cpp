// The authentication metadata: its reader, the container's lookups over
// sources in a temporary directory, and the four services called through a
// local provider with values as requests carry them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include <rapidjson/document.h>

#include "DataValues.h"
#include "TempDir.h"
#include "provider/AsyncApiMethodSignal.h"
#include "provider/AsyncLocalProvider.h"
#include "provider/tests/ProviderTesting.h"
#include "sources/AuthenticationServices.h"

namespace
{

using namespace Cadu::Provider::Metadata::Authentication;
using Cadu::BaseMessage;
using Cadu::Data::DataValuePtr;
using Cadu::Provider::Metadata::ErrorPtr;
using Cadu::Provider::Testing::MessagesOf;
using PevoTest::FieldOf;
using PevoTest::Text;
using PevoTest::TextOf;
using SchemeType = Types::AuthenticationInfoEnumerations::SchemeType;
using Type = Types::SourceSvc::CreateSpec::Type;

// Names compared with GetName on the errors that services and the container return.
const char NotFoundName[] = "com.korvel.cadu.std.errors.not_found";
const char InvalidArgumentName[] = "com.korvel.cadu.std.errors.invalid_argument";

// A message as the test writes it: id and arguments (the text follows from them).
struct Said {
   std::string id;
   std::vector<std::string> args;
   // Compares only id and arguments, so the expectations need not spell out the message text.
   bool operator==(const Said &other) const { return id == other.id && args == other.args; }
};
// Lets gtest print a Said when EXPECT_EQ fails, as the id followed by its arguments in
// parentheses, each ended by a semicolon.
std::ostream &operator<<(std::ostream &out, const Said &said)
{
   out << said.id << "(";
   for (const auto &arg : said.args) {
      out << arg << ";";
   }
   return out << ")";
}
// Works on any range whose elements have id and args, such as a MessageList or the messages taken
// from an error.
template <class Messages> std::vector<Said> SaidOf(const Messages &messages)
{
   std::vector<Said> said;
   for (const auto &message : messages) {
      said.push_back(
          Said{message.id, std::vector<std::string>(message.args.begin(), message.args.end())});
   }
   return said;
}

Said Missing(const char *member)
{
   // The missing.field message the reader is expected to give for member.
   return {"cadu.metadata.json.missing.field", {member}};
}
Said Invalid(const char *member)
{
   // The invalid.field message the reader is expected to give for member.
   return {"cadu.metadata.json.invalid.field", {member}};
}

// The members of a component object other than "name", all present.
const char Schemes[] = R"("schemes": {
   "s1": {"authenticationScheme": "com.korvel.basic", "type": "SESSIONLESS"},
   "s2": {"authenticationScheme": "com.korvel.session", "type": "sessionaware",
          "sessionManager": "com.korvel.sessions"}})";

std::string Component(const std::string &name, const std::string &members)
{
   // Builds a component object with its name, the two schemes, and then the extra members. The
   // comma is added only when members is non-empty, so Component("c", "") is valid JSON with only
   // name and schemes. Scheme s2 spells its type "sessionaware", which later tests expect back as
   // SESSION_AWARE.
   return "{\"name\": \"" + name + "\", " + Schemes + (members.empty() ? "" : ", ") + members + "}";
}

struct ReadResult {
   // taken is ReadDocument's return value, and components holds the names in the order the
   // callback received them.
   bool taken = false;
   std::vector<Said> messages;
   std::vector<std::string> components;
};

ReadResult Read(const std::string &text)
{
   // Parses the text and expects it to be valid JSON, then runs ReadDocument with a callback that
   // records each component name. The callback also expects a non-null info.
   rapidjson::Document document;
   document.Parse(text.c_str());
   EXPECT_FALSE(document.HasParseError()) << text;
   ReadResult result;
   Cadu::Data::MessageList messages;
   result.taken = JsonMetadataContainer::ReadDocument(
       document,
       [&result](const std::string &name, std::shared_ptr<const Types::ComponentInfo> info) {
          EXPECT_TRUE(info);
          result.components.push_back(name);
       },
       messages);
   result.messages = SaidOf(messages);
   return result;
}

// The cases expect a document to be refused only when its root or authentication member is
// unusable, or when product and component are both present and both fail. A missing part, or a
// part failing beside one that was taken, leaves the document taken.
TEST(AuthenticationReaderTest, DocumentsAndComponentsAreTakenOrRefusedWithTheirMessages)
{
   // Empty objects for the three remaining members. With it, a component gives no missing-member
   // messages, as the "all members" case shows.
   const std::string noOther = "\"operations\": {}, \"services\": {}, \"packages\": {}";
   struct Case {
      const char *name;
      std::string document;
      bool taken;
      std::vector<Said> messages;
      std::vector<std::string> components;
   } cases[] = {
       {"root not an object",
        "[]",
        false,
        {{"cadu.metadata.json.invalid.node.type", {"authentication"}}},
        {}},
       {"no authentication", "{\"other\": {}}", false, {Missing("authentication")}, {}},
       {"authentication not an object",
        "{\"authentication\": []}",
        false,
        {Invalid("authentication")},
        {}},
       {"empty authentication",
        "{\"authentication\": {}}",
        true,
        {Missing("product"), Missing("component")},
        {}},
       {"name only",
        "{\"authentication\": {\"component\": {\"name\": \"c\"}}}",
        true,
        {Missing("product"), Missing("schemes"), Missing("operations"), Missing("services"),
         Missing("packages")},
        {"c"}},
       {"all members",
        "{\"authentication\": {\"component\": " + Component("c", noOther) + "}}",
        true,
        {Missing("product")},
        {"c"}},
       {"product and component",
        "{\"authentication\": {\"product\": " + Component("p", noOther) +
            ", \"component\": " + Component("c", noOther) + "}}",
        true,
        {},
        {"p", "c"}},
       {"no name",
        "{\"authentication\": {\"component\": {}}}",
        true,
        {Missing("product"), Missing("name")},
        {}},
       {"name not a string",
        "{\"authentication\": {\"component\": {\"name\": 5}}}",
        true,
        {Missing("product"), Invalid("name")},
        {}},
       {"component not an object",
        "{\"authentication\": {\"component\": \"c\"}}",
        true,
        {Missing("product"), Invalid("component")},
        {}},
       {"product alone not an object",
        "{\"authentication\": {\"product\": 3}}",
        true,
        {Invalid("product"), Missing("component")},
        {}},
       {"both failing",
        "{\"authentication\": {\"product\": {\"name\": 1}, \"component\": {}}}",
        false,
        {Invalid("name"), Missing("name")},
        {}},
       {"product failing, component taken",
        "{\"authentication\": {\"product\": {}, \"component\": " + Component("c", noOther) + "}}",
        true,
        {Missing("name")},
        {"c"}},
       {"product taken, component failing",
        "{\"authentication\": {\"product\": " + Component("p", noOther) +
            ", \"component\": {\"name\": []}}}",
        true,
        {Invalid("name")},
        {"p"}},
   };
   // Messages come in reading order: product's before component's, as the mixed cases show.
   for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      ReadResult result = Read(c.document);
      EXPECT_EQ(result.taken, c.taken);
      EXPECT_EQ(result.messages, c.messages);
      EXPECT_EQ(result.components, c.components);
   }
}

// Each bad member is expected to refuse its component. "sessionaware" and "SESSION_AWARE" both
// name the session-aware type, while "basic" names none. A bad scheme list under packages,
// services or operations is reported under "packages". An operation id splits at its last dot, and
// its service id needs a dot of its own.
TEST(AuthenticationReaderTest, BadMembersOfAComponentRefuseIt)
{
   struct Case {
      const char *name;
      std::string component;
      Said said;
   } cases[] = {
       {"schemes not an object", "{\"name\": \"c\", \"schemes\": []}", Invalid("schemes")},
       {"scheme not an object", "{\"name\": \"c\", \"schemes\": {\"s\": 1}}", Invalid("s")},
       {"scheme without authenticationScheme",
        "{\"name\": \"c\", \"schemes\": {\"s\": {\"type\": \"SESSIONLESS\"}}}",
        Missing("authenticationScheme")},
       {"authenticationScheme not a string",
        "{\"name\": \"c\", \"schemes\": {\"s\": {\"authenticationScheme\": 1}}}",
        Invalid("authenticationScheme")},
       {"scheme without type",
        "{\"name\": \"c\", \"schemes\": {\"s\": {\"authenticationScheme\": \"a\"}}}",
        Missing("type")},
       {"type not a string",
        "{\"name\": \"c\", \"schemes\": {\"s\": {\"authenticationScheme\": \"a\", \"type\": 1}}}",
        Invalid("type")},
       {"type naming no scheme type",
        "{\"name\": \"c\", \"schemes\": {\"s\": {\"authenticationScheme\": \"a\", \"type\": "
        "\"basic\"}}}",
        {"cadu.metadata.json.invalid.enum.value", {"type"}}},
       {"session aware without its manager",
        "{\"name\": \"c\", \"schemes\": {\"s\": {\"authenticationScheme\": \"a\", \"type\": "
        "\"sessionaware\"}}}",
        Missing("sessionManager")},
       {"session manager not a string",
        "{\"name\": \"c\", \"schemes\": {\"s\": {\"authenticationScheme\": \"a\", \"type\": "
        "\"SESSION_AWARE\", \"sessionManager\": 2}}}",
        Invalid("sessionManager")},
       {"operations not an object", Component("c", "\"operations\": 1"), Invalid("operations")},
       {"operation id without a dot",
        Component("c", "\"operations\": {\"op\": [\"s1\"]}"),
        {"cadu.metadata.authentication.json.invalid.operation.id", {"op"}}},
       {"operation id with an empty name",
        Component("c", "\"operations\": {\"a.b.\": []}"),
        {"cadu.metadata.authentication.json.invalid.operation.id", {"a.b."}}},
       {"implied service without a package",
        Component("c", "\"operations\": {\"svc.op\": [\"s1\"]}"),
        {"cadu.metadata.authentication.json.invalid.service.id", {"svc"}}},
       {"service id without a dot",
        Component("c", "\"services\": {\"svc\": []}"),
        {"cadu.metadata.authentication.json.invalid.service.id", {"svc"}}},
       {"services not an object", Component("c", "\"services\": []"), Invalid("services")},
       {"scheme list a string", Component("c", "\"packages\": {\"p\": \"s1\"}"),
        Invalid("packages")},
       {"scheme list holding a number", Component("c", "\"services\": {\"p.s\": [\"s1\", 1]}"),
        Invalid("packages")},
       {"operation's scheme list an object", Component("c", "\"operations\": {\"p.s.o\": {}}"),
        Invalid("packages")},
       {"undefined scheme",
        Component("c", "\"packages\": {\"p\": [\"s1\", \"nope\"]}"),
        {"cadu.metadata.authentication.json.unknown.schema.name", {"nope"}}},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      // Under "product" and "component" both, so that the document is refused.
      ReadResult result = Read("{\"authentication\": {\"product\": " + c.component +
                               ", \"component\": " + c.component + "}}");
      EXPECT_FALSE(result.taken);
      ASSERT_FALSE(result.messages.empty());
      EXPECT_EQ(result.messages.back(), c.said);
      EXPECT_EQ(std::count(result.messages.begin(), result.messages.end(), c.said), 2);
      // Once the document is refused, no component reaches the callback.
      EXPECT_TRUE(result.components.empty());
   }
}

std::shared_ptr<const Types::SourceSvc::CreateSpec> FileSpec(const std::string &path)
{
   // A FILE creation record with filepath set to path.
   auto spec = std::make_shared<Types::SourceSvc::CreateSpec>();
   spec->description = "authentication metadata";
   spec->type = Type(Type::FILE);
   spec->filepath = path;
   return spec;
}

std::string Crc(const std::string &text)
{
   // Fingerprints are expected to equal the Crc32 text of the source file's whole content, so
   // every component of one file shares it.
   Cadu::Crc32 crc;
   crc.Update(text);
   return crc.ToString();
}

// The operation names, "," after each; "-" without a list.
std::string Listed(const boost::optional<std::vector<std::string>> &names)
{
   // Turns an optional list into text, so that EXPECT_EQ can tell no list ("-") from an empty one
   // (""). For example, {"add", "remove"} gives "add,remove,".
   if (!names) {
      return "-";
   }
   std::string text;
   for (const auto &name : *names) {
      text += name + ",";
   }
   return text;
}

std::vector<std::string> NamesOf(const Types::OperationInfo &info)
{
   // Scheme ids of an operation in stored order, duplicates kept.
   std::vector<std::string> names;
   for (const auto &scheme : info.schemes) {
      names.push_back(scheme->scheme);
   }
   return names;
}

// Two sources: "a" defines the components "shop" and "tools", "b" a second "shop".
const std::string SourceA =
    "{\"authentication\": {\"product\": " +
    Component("shop", R"("operations": {"com.shop.cart.add": ["s1", "s1"],
                                        "com.shop.cart.remove": ["s2"],
                                        "com.shop.order.list": []},
                         "services": {"com.shop.cart": ["s2"], "com.shop.idle": []},
                         "packages": {"com.shop": ["s1"]})") +
    ", \"component\": " + Component("tools", R"("operations": {"com.tools.admin.grant": ["s2"]})") +
    "}}";
// In A, product shop lists add with s1 twice and order.list with an empty list, plus services cart
// and idle and package com.shop. Component tools has only one operation, so its service and
// package exist only through it. B's shop reuses the name, and its com.shop.idle holds wake, which
// A's com.shop.idle lacks.
const std::string SourceB =
    "{\"authentication\": {\"component\": " +
    Component("shop",
              R"("operations": {"com.shop.idle.wake": ["s1"]}, "services": {}, "packages": {})") +
    "}}";

class AuthenticationContainerTest : public testing::Test
{
protected:
   void SetUp() override
   {
      // WriteFile reports failure by returning false, which stops the test before the container is
      // used. Each test gets a fresh temporary directory and an empty container.
      ASSERT_TRUE(PevoTest::WriteFile(dir.File("a.json"), SourceA));
      ASSERT_TRUE(PevoTest::WriteFile(dir.File("b.json"), SourceB));
   }
   void AddBoth()
   {
      // CreateSource returns an error pointer, null on success. b is added before a so that the
      // lookups can show they follow source ids, not the order of adding.
      ASSERT_FALSE(container->CreateSource("b", FileSpec(dir.File("b.json"))));
      ASSERT_FALSE(container->CreateSource("a", FileSpec(dir.File("a.json"))));
   }

   PevoTest::TempDir dir;
   std::shared_ptr<JsonMetadataContainer> container = std::make_shared<JsonMetadataContainer>();
};

TEST_F(AuthenticationContainerTest, ComponentsAreGroupedByPackageServiceAndOperation)
{
   // Loads only A. The lists also hold entries implied by operations, such as com.shop.order and
   // com.tools.
   ASSERT_FALSE(container->CreateSource("a", FileSpec(dir.File("a.json"))));
   EXPECT_EQ(container->ListComponents(), (std::vector<std::string>{"shop", "tools"}));
   EXPECT_EQ(container->ListPackages(), (std::vector<std::string>{"com.shop", "com.tools"}));
   EXPECT_EQ(container->ListServices(),
             (std::vector<std::string>{"com.shop.cart", "com.shop.idle", "com.shop.order",
                                       "com.tools.admin"}));

   auto shop = container->GetComponent("shop");
   ASSERT_TRUE(shop);
   // The component carries its source's fingerprint.
   EXPECT_EQ(shop->fingerprint, Crc(SourceA));
   ASSERT_EQ(shop->info->packages.count("com.shop"), 1u);
   auto package = shop->info->packages.at("com.shop");
   EXPECT_EQ(package, container->GetPackage("com.shop"));
   // com.shop lists only s1, a sessionless scheme with no session manager.
   ASSERT_EQ(package->schemes.size(), 1u);
   EXPECT_EQ(package->schemes[0]->scheme, "com.korvel.basic");
   EXPECT_EQ(package->schemes[0]->scheme_type, SchemeType(SchemeType::SESSIONLESS));
   EXPECT_FALSE(package->schemes[0]->session_manager);

   // Listed schemes only: nothing is inherited from the service or package.
   auto cart = container->GetService("com.shop.cart");
   ASSERT_TRUE(cart);
   ASSERT_EQ(cart->schemes.size(), 1u);
   EXPECT_EQ(cart->schemes[0]->scheme_type, SchemeType(SchemeType::SESSION_AWARE));
   EXPECT_EQ(cart->schemes[0]->session_manager.value_or(""), "com.korvel.sessions");
   EXPECT_EQ(Listed(container->ListOperations("com.shop.cart")), "add,remove,");
   auto add = container->GetOperation("com.shop.cart", "add");
   ASSERT_TRUE(add);
   // add names s1 twice, and both entries are kept.
   EXPECT_EQ(NamesOf(*add), (std::vector<std::string>{"com.korvel.basic", "com.korvel.basic"}));
   // An empty scheme list gives an operation with no schemes, not a missing operation.
   EXPECT_EQ(container->GetOperation("com.shop.order", "list")->schemes.size(), 0u);

   // Implied by their operations: a service and a package without schemes.
   auto admin = container->GetService("com.tools.admin");
   ASSERT_TRUE(admin);
   EXPECT_TRUE(admin->schemes.empty());
   EXPECT_TRUE(container->GetPackage("com.tools")->schemes.empty());
   auto grant = container->GetOperation("com.tools.admin", "grant");
   ASSERT_TRUE(grant);
   EXPECT_EQ(NamesOf(*grant), std::vector<std::string>{"com.korvel.session"});
}

TEST_F(AuthenticationContainerTest, LookupsWalkTheSourcesInIdOrder)
{
   AddBoth();
   // a comes before b although b was added first, and b's duplicate shop is still listed.
   EXPECT_EQ(container->ListComponents(), (std::vector<std::string>{"shop", "tools", "shop"}));
   // Lookup by name takes the first match in id order, so shop resolves to A's.
   EXPECT_EQ(container->GetComponentFingerprint("shop"), Crc(SourceA));
   EXPECT_EQ(container->GetComponent("shop")->fingerprint, Crc(SourceA));
   // An unknown component gives an empty fingerprint and a null record, not an error.
   EXPECT_EQ(container->GetComponentFingerprint("nobody"), "");
   EXPECT_FALSE(container->GetComponent("nobody"));
   EXPECT_EQ(container->ListPackages(),
             (std::vector<std::string>{"com.shop", "com.tools", "com.shop"}));
   // A service without operations lists none; an unknown one has no list at all.
   EXPECT_EQ(Listed(container->ListOperations("com.shop.idle")), "");
   EXPECT_EQ(Listed(container->ListOperations("com.shop.none")), "-");
   // The first com.shop.idle lacks "wake": the search goes on to the next source.
   auto wake = container->GetOperation("com.shop.idle", "wake");
   ASSERT_TRUE(wake);
   EXPECT_EQ(NamesOf(*wake), std::vector<std::string>{"com.korvel.basic"});
   // A name that no source defines gives null.
   EXPECT_FALSE(container->GetOperation("com.shop.idle", "sleep"));
   // Prefixes of ids are neither packages nor services.
   EXPECT_FALSE(container->GetPackage("com"));
   EXPECT_FALSE(container->GetService("com.shop"));

   // After a is deleted only b remains, so shop now resolves to B's fingerprint.
   ASSERT_FALSE(container->DeleteSource("a"));
   EXPECT_EQ(container->ListComponents(), std::vector<std::string>{"shop"});
   EXPECT_EQ(container->GetComponentFingerprint("shop"), Crc(SourceB));
}

TEST_F(AuthenticationContainerTest, ARefusedFileAddsNoSourceAndSaysWhy)
{
   // Both parts fail: product's name is a number, and component c lacks three members and cites
   // scheme x, which no scheme defines.
   const std::string both = "{\"authentication\": {\"product\": {\"name\": 1}, "
                            "\"component\": {\"name\": \"c\", \"packages\": {\"p\": [\"x\"]}}}}";
   ASSERT_TRUE(PevoTest::WriteFile(dir.File("bad.json"), both));
   ErrorPtr error = container->CreateSource("bad", FileSpec(dir.File("bad.json")));
   ASSERT_TRUE(error);
   // The error is invalid_argument, and it carries every message of the read in reading order.
   EXPECT_EQ(error->GetName(), InvalidArgumentName);
   EXPECT_EQ(SaidOf(MessagesOf(error)),
             (std::vector<Said>{Invalid("name"),
                                Missing("schemes"),
                                Missing("operations"),
                                Missing("services"),
                                {"cadu.metadata.authentication.json.unknown.schema.name", {"x"}}}));
   // A refused file leaves no source behind.
   EXPECT_TRUE(container->ListSources().empty());

   // A component that fails alone leaves the load standing, without it.
   ASSERT_TRUE(PevoTest::WriteFile(dir.File("half.json"),
                                   "{\"authentication\": {\"component\": {\"name\": 1}}}"));
   // Creating half succeeds although its only component failed, and the container then lists no
   // components.
   EXPECT_FALSE(container->CreateSource("half", FileSpec(dir.File("half.json"))));
   EXPECT_TRUE(container->ListComponents().empty());
}

// The four services over a container, behind a local provider.
using LocalProvider = Cadu::Provider::AsyncLocalProvider<Cadu::DummyMutex>;

// Interface names of the four services. The operation service's name extends the service service's
// name.
const char ComponentService[] = "com.korvel.cadu.metadata.authentication.component";
const char PackageService[] = "com.korvel.cadu.metadata.authentication.package";
const char ServiceService[] = "com.korvel.cadu.metadata.authentication.service";
const char OperationService[] = "com.korvel.cadu.metadata.authentication.service.operation";

std::list<std::shared_ptr<const Cadu::Provider::AsyncApiInterface>>
Interfaces(const std::shared_ptr<MetadataContainer> &container)
{
   // All four implementations wrap the same container, so each sees the sources added to it.
   return {Types::ComponentSvc::CreateAsyncApiInterface(
               std::make_shared<ComponentSvc::AsyncServiceImpl>(container)),
           Types::PackageSvc::CreateAsyncApiInterface(
               std::make_shared<PackageSvc::AsyncServiceImpl>(container)),
           Types::ServiceSvc::CreateAsyncApiInterface(
               std::make_shared<ServiceSvc::AsyncServiceImpl>(container)),
           Types::Service::OperationSvc::CreateAsyncApiInterface(
               std::make_shared<Service::OperationSvc::AsyncServiceImpl>(container))};
}

DataValuePtr Input(std::map<std::string, DataValuePtr> fields = {})
{
   // Builds the operation-input structure that a request carries, with the given fields and none
   // by default.
   return PevoTest::Struct("operation-input", std::move(fields));
}

std::vector<std::string> Texts(const DataValuePtr &value)
{
   // Expects a list and returns the texts of its elements. A non-list gives a failed expectation
   // and an empty vector.
   std::vector<std::string> texts;
   Cadu::Data::MessageList messages;
   auto list = Cadu::Data::CastToListValue(value, messages);
   EXPECT_TRUE(list);
   if (list) {
      for (const auto &element : *list) {
         texts.push_back(TextOf(element));
      }
   }
   return texts;
}

class AuthenticationServicesTest : public AuthenticationContainerTest
{
protected:
   std::shared_ptr<const Cadu::Core::MethodResult>
   Call(const std::string &interface, const std::string &method, const DataValuePtr &input)
   {
      Cadu::Provider::Testing::Recorder recorder;
      // Invokes the method with a fresh activation and returns the result of the recorder's only
      // answer.
      provider->Invoke(Cadu::Core::MethodIdentifier::Create(
                           Cadu::Core::InterfaceIdentifier::Create(interface), method),
                       input, std::make_shared<Cadu::Core::AsyncActivation>(), recorder.Fn());
      return recorder.Only().result;
   }

   // Declared in the derived fixture, so the base's container already exists when the provider is
   // built from it. The executor runs each call at once on the calling thread, so the answer is
   // recorded before Invoke returns.
   std::shared_ptr<LocalProvider> provider =
       LocalProvider::Create([](std::function<void()> call) { call(); }, Interfaces(container));
};

TEST_F(AuthenticationServicesTest, ListsAreEmptyOnAnEmptyContainer)
{
   // Without AddBoth the container is empty, and the lists answer with empty lists rather than
   // errors.
   for (const char *service : {ComponentService, PackageService, ServiceService}) {
      SCOPED_TRACE(service);
      auto result = Call(service, "list", Input());
      ASSERT_TRUE(result);
      // The streamed ToString runs only when the expectation fails, so it is never called on a
      // null error.
      EXPECT_FALSE(result->error) << result->error->ToString();
      EXPECT_TRUE(Texts(result->output).empty());
   }
}

TEST_F(AuthenticationServicesTest, FoundRecordsComeBackAsValues)
{
   AddBoth();
   EXPECT_EQ(Texts(Call(ComponentService, "list", Input())->output),
             (std::vector<std::string>{"shop", "tools", "shop"}));
   EXPECT_EQ(Texts(Call(PackageService, "list", Input())->output),
             (std::vector<std::string>{"com.shop", "com.tools", "com.shop"}));
   // Five services: cart, idle, order and admin from a, and idle again from b.
   EXPECT_EQ(Texts(Call(ServiceService, "list", Input())->output).size(), 5u);
   EXPECT_EQ(
       Texts(
           Call(OperationService, "list", Input({{"service_id", Text("com.shop.cart")}}))->output),
       (std::vector<std::string>{"add", "remove"}));
   // order's only operation is list.
   EXPECT_TRUE(
       Texts(
           Call(OperationService, "list", Input({{"service_id", Text("com.shop.order")}}))->output)
           .size() == 1);

   auto component = Call(ComponentService, "get", Input({{"component_id", Text("tools")}}));
   ASSERT_FALSE(component->error) << component->error->ToString();
   // tools comes from a, so its fingerprint is a's.
   EXPECT_EQ(TextOf(FieldOf(component->output, "fingerprint")), Crc(SourceA));
   EXPECT_TRUE(FieldOf(FieldOf(component->output, "info"), "packages"));
   auto fingerprint =
       Call(ComponentService, "fingerprint", Input({{"component_id", Text("tools")}}));
   ASSERT_FALSE(fingerprint->error);
   EXPECT_EQ(TextOf(fingerprint->output), Crc(SourceA));

   auto package = Call(PackageService, "get", Input({{"package_id", Text("com.shop")}}));
   ASSERT_FALSE(package->error) << package->error->ToString();
   EXPECT_TRUE(FieldOf(package->output, "services"));
   auto service = Call(ServiceService, "get", Input({{"service_id", Text("com.shop.cart")}}));
   ASSERT_FALSE(service->error) << service->error->ToString();
   EXPECT_TRUE(FieldOf(service->output, "operations"));

   auto operation =
       Call(OperationService, "get",
            Input({{"service_id", Text("com.tools.admin")}, {"operation_id", Text("grant")}}));
   ASSERT_FALSE(operation->error) << operation->error->ToString();
   Cadu::Data::MessageList messages;
   auto schemes = Cadu::Data::CastToListValue(FieldOf(operation->output, "schemes"), messages);
   ASSERT_TRUE(schemes);
   ASSERT_EQ(schemes->size(), 1u);
   const DataValuePtr scheme = *schemes->begin();
   EXPECT_EQ(TextOf(FieldOf(scheme, "scheme")), "com.korvel.session");
   // Enumeration values come back as their upper-case names.
   EXPECT_EQ(TextOf(FieldOf(scheme, "scheme_type")), "SESSION_AWARE");
}

// Each unknown id gives not_found with one catalog message whose arguments are the ids asked for.
// An operation is shown as service[operation].
TEST_F(AuthenticationServicesTest, UnknownIdsAreNotFoundWithTheCatalogMessage)
{
   AddBoth();
   struct Case {
      const char *service;
      const char *method;
      std::map<std::string, DataValuePtr> input;
      BaseMessage message;
   } cases[] = {
       {ComponentService,
        "get",
        {{"component_id", Text("x")}},
        {"cadu.metada.authentication.component.not.found",
         "Authentication component not found: x",
         {"x"}}},
       {ComponentService,
        "fingerprint",
        {{"component_id", Text("x")}},
        {"cadu.metada.authentication.component.not.found",
         "Authentication component not found: x",
         {"x"}}},
       {PackageService,
        "get",
        {{"package_id", Text("com")}},
        {"cadu.metada.authentication.package.not.found",
         "Authentication package not found: com",
         {"com"}}},
       {ServiceService,
        "get",
        {{"service_id", Text("com.shop")}},
        {"cadu.metada.authentication.service.not.found",
         "Authentication service not found: com.shop",
         {"com.shop"}}},
       {OperationService,
        "list",
        {{"service_id", Text("com.none")}},
        {"cadu.metada.authentication.service.not.found",
         "Authentication service not found: com.none",
         {"com.none"}}},
       {OperationService,
        "get",
        {{"service_id", Text("com.shop.cart")}, {"operation_id", Text("pay")}},
        {"cadu.metada.authentication.operation.not.found",
         "Authentication operation not found: com.shop.cart[pay]",
         {"com.shop.cart", "pay"}}},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.service) + " " + c.method);
      auto result = Call(c.service, c.method, Input(c.input));
      ASSERT_TRUE(result->error);
      EXPECT_EQ(result->error->GetName(), NotFoundName);
      EXPECT_EQ(MessagesOf(result->error), std::vector<BaseMessage>{c.message});
   }
}

// Input that does not match the method's definition is refused by the signal. Missing or extra
// fields give unexpected_input, and a value of the wrong type gives invalid_argument.
TEST_F(AuthenticationServicesTest, BadInputIsRefusedBeforeTheContainerIsAsked)
{
   AddBoth();
   const char UnexpectedInputName[] = "com.korvel.cadu.std.errors.unexpected_input";
   struct Case {
      const char *service;
      const char *method;
      DataValuePtr input;
      const char *error; // the signal refuses what does not match its definition
   } cases[] = {
       {ComponentService, "get", Input(), UnexpectedInputName},
       {ComponentService, "get", Input({{"component_id", Text("shop")}, {"more", Text("x")}}),
        UnexpectedInputName},
       {ComponentService, "fingerprint",
        Input({{"component_id", Cadu::Data::IntegerValue::Create(1)}}), InvalidArgumentName},
       {PackageService, "get", Input({{"service_id", Text("com.shop")}}), UnexpectedInputName},
       {OperationService, "get", Input({{"service_id", Text("com.shop.cart")}}),
        UnexpectedInputName},
       {OperationService, "list", Cadu::Data::IntegerValue::Create(1), InvalidArgumentName},
       {ServiceService, "list", Input({{"service_id", Text("com.shop.cart")}}),
        UnexpectedInputName},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.service) + " " + c.method + " " + c.input->ToString());
      auto result = Call(c.service, c.method, c.input);
      ASSERT_TRUE(result->error);
      EXPECT_EQ(result->error->GetName(), c.error);
   }
}

// What the method's filter answers, called as the signal calls it after its own checks.
std::shared_ptr<const Cadu::Data::ErrorValue>
CallSlot(const std::shared_ptr<Cadu::Provider::AsyncApiInterface> &interface,
         const std::string &method, const DataValuePtr &input)
{
   // Fetches the method and calls its slot directly, skipping the signal's own checks. The found
   // method is cast to an AsyncApiMethodSignal.
   std::shared_ptr<Cadu::Provider::AsyncApiMethod> found;
   Cadu::Data::MessageList messages;
   EXPECT_TRUE(interface->GetMethod(method, found, messages));
   std::shared_ptr<const Cadu::Data::ErrorValue> error;
   // Counts the answers so that exactly one can be expected. The answer's error is kept and
   // returned, null when the slot accepted the input.
   int answers = 0;
   std::static_pointer_cast<Cadu::Provider::AsyncApiMethodSignal>(found)->slot(
       input, std::make_shared<Cadu::Core::AsyncActivation>(),
       [&](const boost::optional<DataValuePtr> &,
           const std::shared_ptr<const Cadu::Data::ErrorValue> &answer, const Cadu::Progress &,
           Cadu::Provider::AsyncApiMethodNextFn &&) {
          ++answers;
          error = answer;
       });
   EXPECT_EQ(answers, 1);
   return error;
}

// Here the filter itself answers invalid_argument, with the message ids listed. A list given a
// field is refused with no message at all.
TEST_F(AuthenticationServicesTest, TheFiltersAnswerBadInputWithInvalidArgument)
{
   AddBoth();
   auto components = Types::ComponentSvc::CreateAsyncApiInterface(
       std::make_shared<ComponentSvc::AsyncServiceImpl>(container));
   auto operations = Types::Service::OperationSvc::CreateAsyncApiInterface(
       std::make_shared<Service::OperationSvc::AsyncServiceImpl>(container));
   struct Case {
      const char *name;
      std::shared_ptr<Cadu::Provider::AsyncApiInterface> interface;
      const char *method;
      DataValuePtr input;
      std::vector<std::string> ids;
   } cases[] = {
       {"list with a field", components, "list", Input({{"x", Text("y")}}), {}},
       {"missing parameter", components, "get", Input(), {"cadu.data.error.getfield.unknown"}},
       {"missing second parameter",
        operations,
        "get",
        Input({{"service_id", Text("com.shop.cart")}}),
        {"cadu.data.error.getfield.unknown"}},
       {"undeclared field",
        components,
        "fingerprint",
        Input({{"component_id", Text("shop")}, {"more", Text("x")}}),
        {"cadu.invoke.invalid.input", "cadu.data.compound.field.extra"}},
       {"not a structure",
        operations,
        "list",
        Cadu::Data::IntegerValue::Create(1),
        {"cadu.data.invalid.type"}},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      auto error = CallSlot(c.interface, c.method, c.input);
      ASSERT_TRUE(error);
      EXPECT_EQ(error->GetName(), InvalidArgumentName);
      EXPECT_EQ(Cadu::Provider::Testing::IdsOf(error), c.ids);
   }
   // Good input through the same filter reaches the container.
   EXPECT_FALSE(CallSlot(components, "fingerprint", Input({{"component_id", Text("shop")}})));
}

TEST(AuthenticationBindingsTest, OperationsWithParametersDeclareNotFoundAndTheOthersNothing)
{
   // The container stays empty; only the method definitions are read. Methods that take an id
   // declare exactly one error, not_found. The component, package and service lists declare none,
   // while the operation list, which takes a service id, declares not_found.
   auto container = std::make_shared<JsonMetadataContainer>();
   struct Expected {
      const char *method;
      bool declaresNotFound;
   };
   const std::map<std::string, std::vector<Expected>> expected = {
       {ComponentService, {{"list", false}, {"get", true}, {"fingerprint", true}}},
       {PackageService, {{"list", false}, {"get", true}}},
       {ServiceService, {{"list", false}, {"get", true}}},
       {OperationService, {{"list", true}, {"get", true}}},
   };
   for (const auto &interface : Interfaces(container)) {
      const std::string name = interface->GetIdentifier()->name;
      SCOPED_TRACE(name);
      ASSERT_EQ(expected.count(name), 1u);
      for (const Expected &method : expected.at(name)) {
         std::shared_ptr<Cadu::Provider::AsyncApiMethod> found;
         Cadu::Data::MessageList messages;
         ASSERT_TRUE(interface->GetMethod(method.method, found, messages)) << method.method;
         auto errors = found->GetErrorDefinitions();
         // Checks that each interface exposes exactly the expected number of methods, once per
         // method visited.
         EXPECT_EQ(interface->GetMethods().size(), expected.at(name).size());
         ASSERT_EQ(errors.size(), method.declaresNotFound ? 1u : 0u) << method.method;
         if (method.declaresNotFound) {
            // The declared error is expected to be an ErrorDefinition named not_found.
            auto error =
                std::dynamic_pointer_cast<const Cadu::Data::ErrorDefinition>(errors.front());
            ASSERT_TRUE(error);
            EXPECT_EQ(error->GetName().value_or(""), NotFoundName);
         }
      }
   }
}

} // namespace
