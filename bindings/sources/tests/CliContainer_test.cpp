// The command-line metadata container over metadata files in a temporary
// directory: the "cli" member read into the namespace tree and the commands,
// refusals with the catalog's messages, merging across sources.
#include <gtest/gtest.h>

#include "TempDir.h"
#include "provider/tests/ProviderTesting.h"
#include "sources/CliContainer.h"

namespace
{

using namespace Cadu::Provider::Metadata;
using namespace Cadu::Provider::Metadata::Cli;
using Cadu::Provider::Testing::MessagesOf;
namespace Source = Com::Korvel::Cadu::Metadata::Cli::SourceSvc;
using Formatter = Bound::CommandSvc::InfoEnumerations::FormatterType;
using Generic = Bound::CommandSvc::OptionInfoEnumerations::GenericType;

// Returns the text form of the CRC32 checksum of the given text. The fingerprint test nests it, as
// in Crc(Crc(file)), to rebuild the expected value from the files' own content.
std::string Crc(const std::string &text)
{
   Cadu::Crc32 crc;
   crc.Update(text);
   return crc.ToString();
}

// Builds a namespace lookup key. The path holds the dotted chain of ancestors, such as "a.b", and
// the name holds the last segment, such as "c". The root has both empty.
IdentityPtr<NamespaceIdentity> Namespace(const std::string &path, const std::string &name)
{
   auto identity = std::make_shared<NamespaceIdentity>();
   identity->path = path;
   identity->name = name;
   return identity;
}
IdentityPtr<CommandIdentity> Command(const std::string &path, const std::string &name)
{
   auto identity = std::make_shared<CommandIdentity>();
   identity->path = path;
   identity->name = name;
   return identity;
}

// Identities written "path|name", to compare lists at a glance.
template <class Identity> std::vector<std::string> Names(const std::vector<Identity> &identities)
{
   std::vector<std::string> names;
   for (const auto &identity : identities) {
      // The root namespace, with empty path and name, comes out as "|", and a top-level "a" comes
      // out as "|a".
      names.push_back(identity->path + "|" + identity->name);
   }
   return names;
}

std::string NamespaceNode(const std::string &path, const std::string &name,
                          const std::string &description)
{
   // Builds the JSON by plain concatenation with no escaping, so arguments must not contain quotes
   // or backslashes.
   return R"({"type":"namespace","path":")" + path + R"(","name":")" + name +
          R"(","description":")" + description + R"("})";
}
// The default metadata holds only the two required ids and has no "options" or
// "output_field_list". A load still succeeds with it; the absent lists are only reported along
// with a later failure, as the last refusal case shows.
std::string CommandNode(const std::string &path, const std::string &name,
                        const std::string &metadata = R"({"service_id":"s","operation_id":"o"})",
                        const std::string &description = "runs")
{
   return R"({"type":"command","path":")" + path + R"(","name":")" + name + R"(","description":")" +
          description + R"(","node_metadata":)" + metadata + "}";
}
std::string Document(const std::vector<std::string> &nodes)
{
   // Every node goes into the "cli" array, and an empty vector gives {"cli":[]}, which is a valid
   // source with no nodes.
   std::string text = R"({"cli":[)";
   for (std::size_t i = 0; i < nodes.size(); ++i) {
      // Writes a comma before every element except the first, so {A,B} becomes [A,B].
      text += (i ? "," : "") + nodes[i];
   }
   return text + "]}";
}

class CliContainerTest : public testing::Test
{
protected:
   std::string Write(const std::string &name, const std::string &content)
   {
      std::string path = dir.File(name);
      // A failed write is only recorded as a test failure, and the path is still returned. The
      // load that follows then fails on a missing file.
      EXPECT_TRUE(PevoTest::WriteFile(path, content));
      return path;
   }
   ErrorPtr Load(const std::string &id, const std::string &content)
   {
      // Each call writes "<id>.json", so loading the same id again overwrites the earlier file.
      // CreateSource gives a null ErrorPtr on success.
      auto spec = std::make_shared<Source::CreateSpec>();
      spec->description = "cli metadata";
      spec->type = Source::CreateSpec::Type(Source::CreateSpec::Type::FILE);
      spec->filepath = Write(id + ".json", content);
      return container->CreateSource(id, spec);
   }
   void LoadGood(const std::string &id, const std::string &content)
   {
      ErrorPtr error = Load(id, content);
      // ToString is evaluated only when the assertion fails, that is, when the error is non-null.
      // ASSERT here returns from this helper only, so the calling test keeps running after a
      // failed load.
      ASSERT_FALSE(error) << error->ToString();
   }
   std::shared_ptr<const NamespaceInfo> Get(const std::string &path, const std::string &name)
   {
      return container->GetNamespace(Namespace(path, name));
   }

   PevoTest::TempDir dir;
   // A fresh container for each test. Tests that loop over cases replace it so that each case
   // starts from an empty container.
   std::shared_ptr<JsonMetadataContainer> container = std::make_shared<JsonMetadataContainer>();
};

TEST_F(CliContainerTest, ANestedNamespaceCreatesItsAncestorsUpToTheRoot)
{
   // A single nested node creates its whole ancestor chain: "a.b|c" brings "a|b", "|a" and the
   // root. All four are listed in path-then-name order.
   LoadGood("cli_metadata_id", Document({NamespaceNode("a.b", "c", "the c")}));
   EXPECT_EQ(Names(container->ListNamespaces()),
             (std::vector<std::string>{"|", "|a", "a|b", "a.b|c"}));
   // Ancestors that are generated get the description "<name> namespace", and the root gets "Root
   // namespace". The loaded node keeps its own text.
   struct Case {
      const char *path, *name, *description;
      std::vector<std::string> children;
   } cases[] = {
       // The root is left out of its own children: the tree has no cycle.
       {"", "", "Root namespace", {"|a"}},
       {"", "a", "a namespace", {"a|b"}},
       {"a", "b", "b namespace", {"a.b|c"}},
       {"a.b", "c", "the c", {}},
   };
   for (const Case &c : cases) {
      auto record = Get(c.path, c.name);
      ASSERT_TRUE(record) << c.path << "|" << c.name;
      EXPECT_EQ(record->identity->path, c.path);
      EXPECT_EQ(record->identity->name, c.name);
      EXPECT_EQ(record->description, c.description);
      EXPECT_EQ(Names(record->children), c.children) << c.path << "|" << c.name;
   }
   // "c" exists only under path "a.b", so asking for it under "a" finds nothing. Lookup does not
   // search descendants.
   EXPECT_FALSE(Get("a", "c"));
}

TEST_F(CliContainerTest, ParentsFollowTheLastDotOfThePath)
{
   struct Case {
      const char *path, *name, *parentPath, *parentName;
   } cases[] = {
       {"a.b", "c", "a", "b"}, {"a", "b", "", "a"},        {"", "a", "", ""},
       {"", "", "", ""},       {"x.y.z", "n", "x.y", "z"},
   };
   for (const Case &c : cases) {
      // The path is split at its last dot into the parent's path and name. For example, "x.y.z"
      // gives parent path "x.y" and name "z". A path without a dot, such as "a", gives parent
      // "|a", and an empty path gives the root. The root is its own parent.
      NamespaceIdentity parent = ParentIdentity(*Namespace(c.path, c.name));
      EXPECT_EQ(parent.path, c.parentPath) << c.path << "|" << c.name;
      EXPECT_EQ(parent.name, c.parentName) << c.path << "|" << c.name;
   }
}

TEST_F(CliContainerTest, RepeatedNamespacesKeepTheirChildrenAndTheLongerDescription)
{
   struct Case {
      const char *name;
      std::vector<std::string> nodes;
      // Under the length rule, a longer description replaces a shorter one. "all about a" and the
      // generated "a namespace" are both 11 characters, so that case is decided by the tie rule:
      // the later node wins.
      const char *description; // of (empty, a)
      std::vector<std::string> children;
   } cases[] = {
       {"a node after a generated one keeps the children and takes a longer text",
        {NamespaceNode("a", "x", "x"), NamespaceNode("", "a", "all about a")},
        "all about a",
        {"a|x"}},
       {"a shorter text than the generated one is dropped",
        {NamespaceNode("a", "x", "x"), NamespaceNode("", "a", "a")},
        "a namespace",
        {"a|x"}},
       {"the longer of two nodes wins",
        {NamespaceNode("", "a", "longer text"), NamespaceNode("", "a", "short")},
        "longer text",
        {}},
       {"of equal lengths the later wins",
        {NamespaceNode("", "a", "first"), NamespaceNode("", "a", "later")},
        "later",
        {}},
       {"children keep their order of attaching, each once",
        {NamespaceNode("a", "y", "y"), NamespaceNode("a", "x", "x"), NamespaceNode("a", "y", "y")},
        "a namespace",
        {"a|y", "a|x"}},
   };
   for (const Case &c : cases) {
      // A new container for each case, since every case reloads the same source id.
      container = std::make_shared<JsonMetadataContainer>();
      LoadGood("cli_metadata_id", Document(c.nodes));
      auto record = Get("", "a");
      ASSERT_TRUE(record) << c.name;
      EXPECT_EQ(record->description, c.description) << c.name;
      // A single source hands its children on in identity order.
      std::vector<std::string> sorted = c.children;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(Names(record->children), sorted) << c.name;
   }
}

TEST_F(CliContainerTest, ACommandIsReadWithItsOptionsFormatterAndOutputLayout)
{
   // The unknown member "ignored" is tolerated. The second option has no short_option and an empty
   // generic, to check both defaults.
   const std::string metadata = R"({"service_id":"com.korvel.pevo.service",
      "operation_id":"start", "formatter":"table", "ignored":1,
      "options":[{"long_option":"name","short_option":"n","field_name":"name",
                  "description":"the service","type":"string","generic":"list_optional"},
                 {"long_option":"wait","field_name":"wait","description":"wait",
                  "type":"bool","generic":""}],
      "output_field_list":[{"structure_id":"com.korvel.pevo.state",
                            "output_fields":[{"field_name":"pid","display_name":"PID"}]}]})";
   LoadGood("cli_metadata_id", Document({CommandNode("service", "start", metadata, "starts")}));
   auto command = container->GetCommand(Command("service", "start"));
   ASSERT_TRUE(command);
   EXPECT_EQ(command->identity->path, "service");
   EXPECT_EQ(command->identity->name, "start");
   EXPECT_EQ(command->description, "starts");
   EXPECT_EQ(command->service_id, "com.korvel.pevo.service");
   EXPECT_EQ(command->operation_id, "start");
   ASSERT_TRUE(command->formatter);
   // "table" maps to the TABLE enumerator.
   EXPECT_EQ(*command->formatter, Formatter(Formatter::TABLE));
   ASSERT_EQ(command->options.size(), 2u);
   const auto &name = *command->options[0];
   EXPECT_EQ(name.long_option, "name");
   // value_or lets a missing short option show as "-" in the failure output instead of
   // dereferencing an empty optional.
   EXPECT_EQ(name.short_option.value_or("-"), "n");
   EXPECT_EQ(name.field_name, "name");
   EXPECT_EQ(name.description, "the service");
   EXPECT_EQ(name.type, "string");
   EXPECT_EQ(name.generic, Generic(Generic::LIST_OPTIONAL));
   EXPECT_FALSE(command->options[1]->short_option);
   // An empty generic string maps to NONE and not to an unknown value.
   EXPECT_EQ(command->options[1]->generic, Generic(Generic::NONE));
   ASSERT_EQ(command->output_field_list.size(), 1u);
   EXPECT_EQ(command->output_field_list[0]->structure_id, "com.korvel.pevo.state");
   ASSERT_EQ(command->output_field_list[0]->output_fields.size(), 1u);
   EXPECT_EQ(command->output_field_list[0]->output_fields[0]->field_name, "pid");
   EXPECT_EQ(command->output_field_list[0]->output_fields[0]->display_name, "PID");
}

TEST_F(CliContainerTest, NamesOutsideTheEnumerationsAreKeptUpperCased)
{
   struct Case {
      // Matching ignores case: "Json" gives JSON and "List" gives LIST. A name outside the
      // enumeration gives _UNKNOWN and keeps its text upper-cased, so "fancy" becomes "FANCY".
      // Known names leave the text empty.
      const char *formatter; // null: no member
      const char *generic;
      Formatter expectedFormatter;
      const char *formatterText;
      Generic expectedGeneric;
      const char *genericText;
   } cases[] = {
       {"table", "optional", Formatter(Formatter::TABLE), "", Generic(Generic::OPTIONAL), ""},
       {"fancy", "many", Formatter(Formatter::_UNKNOWN), "FANCY", Generic(Generic::_UNKNOWN),
        "MANY"},
       {"Json", "", Formatter(Formatter::JSON), "", Generic(Generic::NONE), ""},
       {nullptr, "List", Formatter(), "", Generic(Generic::LIST), ""},
   };
   for (const Case &c : cases) {
      container = std::make_shared<JsonMetadataContainer>();
      // The formatter member is written only when the case gives one, so that the null case checks
      // that an absent member leaves the optional unset.
      std::string metadata = R"({"service_id":"s","operation_id":"o",)";
      if (c.formatter) {
         metadata += R"("formatter":")" + std::string(c.formatter) + R"(",)";
      }
      metadata += R"("options":[{"long_option":"l","field_name":"f","description":"d",
                      "type":"t","generic":")" +
                  std::string(c.generic) + R"("}]})";
      LoadGood("cli_metadata_id", Document({CommandNode("", "run", metadata)}));
      auto command = container->GetCommand(Command("", "run"));
      ASSERT_TRUE(command) << c.generic;
      if (c.formatter) {
         ASSERT_TRUE(command->formatter) << c.formatter;
         // Value and text are compared separately because an _UNKNOWN value is told apart only by
         // its text.
         EXPECT_EQ(command->formatter->value, c.expectedFormatter.value) << c.formatter;
         EXPECT_EQ(command->formatter->text, c.formatterText) << c.formatter;
      } else {
         EXPECT_FALSE(command->formatter);
      }
      EXPECT_EQ(command->options[0]->generic.value, c.expectedGeneric.value) << c.generic;
      EXPECT_EQ(command->options[0]->generic.text, c.genericText) << c.generic;
   }
}

TEST_F(CliContainerTest, CommandsAreListedByExactPathAndLaterDuplicatesReplaceEarlierOnes)
{
   LoadGood("cli_metadata_id",
            Document({CommandNode("a", "run", R"({"service_id":"first","operation_id":"o"})"),
                      CommandNode("a.b", "deep"), CommandNode("", "top"),
                      CommandNode("a", "run", R"({"service_id":"second","operation_id":"o"})"),
                      CommandNode("a", "check")}));
   // Commands create no namespace, even where their path names none.
   EXPECT_TRUE(container->ListNamespaces().empty());
   // With no path, all commands are listed in path-then-name order. With a path, only that exact
   // path is listed: "a" leaves out "a.b|deep", and "" gives only the top-level command.
   EXPECT_EQ(Names(container->ListCommands(boost::none)),
             (std::vector<std::string>{"|top", "a|check", "a|run", "a.b|deep"}));
   EXPECT_EQ(Names(container->ListCommands(std::string("a"))),
             (std::vector<std::string>{"a|check", "a|run"}));
   EXPECT_EQ(Names(container->ListCommands(std::string(""))), (std::vector<std::string>{"|top"}));
   EXPECT_TRUE(container->ListCommands(std::string("b")).empty());
   auto run = container->GetCommand(Command("a", "run"));
   ASSERT_TRUE(run);
   EXPECT_EQ(run->service_id, "second");
   // Absent options and output lists become empty vectors.
   EXPECT_TRUE(run->options.empty());
   EXPECT_TRUE(run->output_field_list.empty());
   EXPECT_FALSE(container->GetCommand(Command("a.b", "run")));
}

TEST_F(CliContainerTest, BadMembersAreRefusedWithTheCatalogsMessages)
{
   using Messages = std::vector<std::pair<std::string, std::string>>; // id, argument
   // Each case builds a document with one fault. Container-shape faults and entries that are not
   // objects use the cli-specific "invalid.field" id. Missing members and members of the wrong
   // scalar type use the generic json ids.
   const std::string node = R"({"type":"command","path":"","name":"n","description":"d",)";
   const std::string ids = R"("service_id":"s","operation_id":"o")";
   const std::string option = R"("long_option":"l","field_name":"f","description":"d","type":"t")";
   struct Case {
      const char *name;
      std::string document;
      Messages messages;
   } cases[] = {
       {"no cli member", R"({"other":[]})", {{"cadu.metadata.json.missing.field", "cli"}}},
       {"a root that is no object", R"([1])", {{"cadu.metadata.json.missing.field", "cli"}}},
       {"cli not an array", R"({"cli":{}})", {{"cadu.metadata.cli.json.invalid.field", "cli"}}},
       {"an element that is no object",
        R"({"cli":[3]})",
        {{"cadu.metadata.cli.json.invalid.field", "cli"}}},
       {"no type",
        R"({"cli":[{"path":"","name":"n"}]})",
        {{"cadu.metadata.json.missing.field", "type"}}},
       {"an unknown type",
        R"({"cli":[{"type":"folder"}]})",
        {{"cadu.metadata.cli.json.invalid.node.type", "type"}}},
       {"a path that is no string",
        R"({"cli":[{"type":"namespace","path":1,"name":"n"}]})",
        {{"cadu.metadata.json.invalid.field", "path"}}},
       {"a namespace without a description",
        R"({"cli":[{"type":"namespace","path":"","name":"n"}]})",
        {{"cadu.metadata.json.missing.field", "description"}}},
       {"a command without node_metadata",
        Document({node + R"("x":1})"}),
        {{"cadu.metadata.json.missing.field", "node_metadata"}}},
       {"node_metadata that is no object",
        Document({node + R"("node_metadata":[]})"}),
        {{"cadu.metadata.cli.json.invalid.field", "node_metadata"}}},
       {"no operation_id",
        Document({node + R"("node_metadata":{"service_id":"s"}})"}),
        {{"cadu.metadata.json.missing.field", "operation_id"}}},
       {"a formatter that is no string",
        Document({node + R"("node_metadata":{)" + ids + R"(,"formatter":2}})"}),
        {{"cadu.metadata.json.invalid.field", "formatter"}}},
       {"options that are no array",
        Document({node + R"("node_metadata":{)" + ids + R"(,"options":{}}})"}),
        {{"cadu.metadata.json.invalid.field", "options"}}},
       {"an option that is no object",
        Document({node + R"("node_metadata":{)" + ids + R"(,"options":["x"]}})"}),
        {{"cadu.metadata.cli.json.invalid.field", "options_entry"}}},
       {"a short option that is no string",
        Document({node + R"("node_metadata":{)" + ids + R"(,"options":[{"long_option":"l",
                  "short_option":true}]}})"}),
        {{"cadu.metadata.json.invalid.field", "short_option"}}},
       {"an option without generic",
        Document({node + R"("node_metadata":{)" + ids + R"(,"options":[{)" + option + "}]}}"}),
        {{"cadu.metadata.json.missing.field", "generic"}}},
       {"an output that is no object",
        Document({node + R"("node_metadata":{)" + ids + R"(,"options":[],
                  "output_field_list":[1]}})"}),
        {{"cadu.metadata.cli.json.invalid.field", "output_field_list"}}},
       {"output fields that are no array",
        Document({node + R"("node_metadata":{)" + ids + R"(,"options":[],
                  "output_field_list":[{"structure_id":"x","output_fields":"f"}]}})"}),
        {{"cadu.metadata.json.invalid.field", "output_fields"}}},
       {"an output field that is no object",
        Document({node + R"("node_metadata":{)" + ids + R"(,"options":[],
                  "output_field_list":[{"structure_id":"x","output_fields":[null]}]}})"}),
        {{"cadu.metadata.cli.json.invalid.field", "output_fields"}}},
       {"an output field without display_name",
        Document({node + R"("node_metadata":{)" + ids + R"(,"options":[],
                  "output_field_list":[{"structure_id":"x","output_fields":[{"field_name":"f"}]}]}})"}),
        {{"cadu.metadata.json.missing.field", "display_name"}}},
       // Absent lists are noted on the way and reported with a later failure.
       {"absent lists before a failing node",
        Document({CommandNode("", "ok", R"({"service_id":"s","operation_id":"o",
                   "output_field_list":[{"structure_id":"x"}]})"),
                  R"({"type":"other"})"}),
        {{"cadu.metadata.json.missing.field", "options"},
         {"cadu.metadata.json.missing.field", "output_fields"},
         {"cadu.metadata.cli.json.invalid.node.type", "type"}}},
   };
   for (const Case &c : cases) {
      ErrorPtr error = Load("cli_metadata_id", c.document);
      ASSERT_TRUE(error) << c.name;
      // Every refusal here carries the invalid_argument error name, whatever the message is.
      EXPECT_EQ(error->GetName(), "com.korvel.cadu.std.errors.invalid_argument") << c.name;
      Messages messages;
      for (const Cadu::BaseMessage &message : MessagesOf(error)) {
         // Only a single argument is taken. Any other count shows up as "<args?>" in the diff
         // instead of calling front() on an empty list.
         messages.emplace_back(message.id,
                               message.args.size() == 1 ? message.args.front() : "<args?>");
      }
      EXPECT_EQ(messages, c.messages) << c.name;
      // A refused load leaves nothing behind.
      EXPECT_TRUE(container->ListSources().empty()) << c.name;
   }
}

TEST_F(CliContainerTest, MessageTextsComeFromTheCatalogOrItsFallback)
{
   struct Case {
      std::string document;
      Cadu::BaseMessage message;
   } cases[] = {
       {R"({"cli":[{"type":"x"}]})",
        {"cadu.metadata.cli.json.invalid.node.type", "Unknown message.", {"type"}}},
       {R"({"cli":[{"type":1}]})",
        {"cadu.metadata.json.invalid.field", "Json parse invalid field: type", {"type"}}},
       {R"({"cli":[{}]})",
        {"cadu.metadata.json.missing.field", "Json parse missing field: type", {"type"}}},
       {R"({"cli":[)",
        {"cadu.metadata.cli.parse.error", "Cli source file parse error : 3 at 8", {"3", "8"}}},
   };
   for (const Case &c : cases) {
      ErrorPtr error = Load("cli_metadata_id", c.document);
      ASSERT_TRUE(error) << c.document;
      EXPECT_EQ(MessagesOf(error), std::vector<Cadu::BaseMessage>{c.message}) << c.document;
   }
   // Unlike Load, this spec points at a file that is never written and sets no description.
   auto spec = std::make_shared<Source::CreateSpec>();
   spec->type = Source::CreateSpec::Type(Source::CreateSpec::Type::FILE);
   spec->filepath = dir.File("missing.json");
   ErrorPtr missing = container->CreateSource("cli_metadata_id", spec);
   ASSERT_TRUE(missing);
   // A missing file is refused as not_found rather than invalid_argument. Its message carries the
   // full path as both the text suffix and the only argument.
   EXPECT_EQ(missing->GetName(), "com.korvel.cadu.std.errors.not_found");
   const std::vector<Cadu::BaseMessage> expected{{"cadu.metada.cli.source.file.not.found",
                                                  "Cli source file not found: " + *spec->filepath,
                                                  {*spec->filepath}}};
   EXPECT_EQ(MessagesOf(missing), expected);
}

TEST_F(CliContainerTest, FingerprintsCombineTheSourcesFileChecksums)
{
   // With no sources loaded, both fingerprints are "00000000".
   EXPECT_EQ(container->GetNamespaceFingerprint(), "00000000");
   EXPECT_EQ(container->GetCommandFingerprint(), "00000000");

   const std::string empty = R"({"cli":[]})";
   LoadGood("cli_metadata_id", empty);
   EXPECT_TRUE(container->ListNamespaces().empty());
   EXPECT_TRUE(container->ListCommands(boost::none).empty());
   // With one source, the fingerprint is the checksum of that file's checksum text. Three
   // fingerprint getters agree here, including the source fingerprint with no id.
   EXPECT_EQ(container->GetNamespaceFingerprint(), Crc(Crc(empty)));
   EXPECT_EQ(container->GetCommandFingerprint(), Crc(Crc(empty)));
   EXPECT_EQ(container->GetSourceFingerprint(boost::none), Crc(Crc(empty)));

   const std::string other = Document({CommandNode("", "run")});
   LoadGood("another", other);
   // Sources are walked in id order: "another" before "cli_metadata_id".
   EXPECT_EQ(container->GetNamespaceFingerprint(), Crc(Crc(other) + Crc(empty)));
   EXPECT_EQ(container->GetCommandFingerprint(), Crc(Crc(other) + Crc(empty)));
}

TEST_F(CliContainerTest, SourcesAreMergedAndHandedOutRecordsOutliveTheirSource)
{
   LoadGood("a_source",
            Document({NamespaceNode("", "disk", "first disk"), NamespaceNode("disk", "zeta", "z"),
                      CommandNode("disk", "list"), CommandNode("disk", "scan")}));
   LoadGood("b_source",
            Document({NamespaceNode("", "disk", "second, longer disk"),
                      NamespaceNode("disk", "alpha", "a"), NamespaceNode("disk", "zeta", "z"),
                      CommandNode("disk", "list")}));
   // Namespaces from both sources are merged into one list. "disk|zeta", which appears in both, is
   // listed once.
   EXPECT_EQ(Names(container->ListNamespaces()),
             (std::vector<std::string>{"|", "|disk", "disk|alpha", "disk|zeta"}));
   auto disk = Get("", "disk");
   ASSERT_TRUE(disk);
   // The first source holding it gives the description; children are merged, sorted, once.
   EXPECT_EQ(disk->description, "first disk");
   EXPECT_EQ(Names(disk->children), (std::vector<std::string>{"disk|alpha", "disk|zeta"}));
   // Equal command identities of several sources all appear.
   EXPECT_EQ(Names(container->ListCommands(std::string("disk"))),
             (std::vector<std::string>{"disk|list", "disk|scan", "disk|list"}));

   auto scan = container->GetCommand(Command("disk", "scan"));
   ASSERT_TRUE(scan);
   // DeleteSource gives a null error on success.
   ASSERT_FALSE(container->DeleteSource("a_source"));
   // The record obtained before deleting its source is still readable, because the container hands
   // out shared pointers.
   EXPECT_EQ(scan->identity->name, "scan");
   // After the delete, the command is gone from lookups, and "disk" now takes its description from
   // the remaining source.
   EXPECT_FALSE(container->GetCommand(Command("disk", "scan")));
   EXPECT_EQ(Get("", "disk")->description, "second, longer disk");
}

} // namespace
