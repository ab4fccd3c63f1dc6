// The metamodel container over metadata files in a temporary directory: its
// sources, and every lookup found and not found across two sources.
#include <gtest/gtest.h>

#include "MetamodelJson.h"
#include "TempDir.h"
#include "provider/tests/ProviderTesting.h"
#include "sources/MetamodelContainer.h"

namespace
{

using namespace MetamodelJson;
using namespace Cadu::Provider::Metadata;
using Cadu::BaseMessage;
using Cadu::Provider::Testing::MessagesOf;
using Metamodel::CreateSpec;
using Metamodel::JsonMetadataContainer;
using Names = std::vector<std::string>;
using Set = std::set<std::string>;

// Gives the CRC-32 of the text in its string form, so the expected fingerprints below are computed
// from the same text the container reads from the file.
std::string Crc(const std::string &text)
{
   Cadu::Crc32 crc;
   crc.Update(text);
   return crc.ToString();
}

// Unlike the reader tests' helper, the type is quoted here, so the annotation always holds a
// single text, for example "Resource":{"value":"com.x.VM"}.
std::string Resource(const std::string &type)
{
   return R"("Resource":{"value":")" + type + R"("})";
}

// A model structure of the resource type.
std::string Model(const std::string &name, const std::string &type)
{
   // The "id" field carries both the Resource annotation and ModelKey, and the structure carries
   // Model; together these make the reader announce the structure as a model of the type. For
   // example, Model("s.b", "com.x.VM") makes "s.b" a model of com.x.VM.
   return Structure(name, Field("id", Builtin("ID"), Resource(type) + R"(,"ModelKey":{})"),
                    R"("Model":{})");
}

// Source "a": component "c" with packages "p1" and "p2"; the service "svc"
// is in both, only the second one holding operation "late".
const std::string sourceA = Document(
    Package("p1",
            Service("svc", Operation("early"), Structure("s.svc.a"), Enumeration("e.svc.a")) + "," +
                Service("empty"),
            Model("s.p1", "com.x.VM") + "," +
                Structure("s.nested", "", "", Enumeration("e.in.structure")),
            Enumeration("e.p1"), Resource("com.x.Announced")) +
    "," + Package("p2", Service("svc", Operation("late"))));
// Source "b": component "c" again, and "d".
const std::string sourceB =
    Document(Package("p1", "", Model("s.b", "com.x.VM"), Enumeration("e.b")));

class MetamodelContainerTest : public testing::Test
{
protected:
   // Writes the content to a file of that name in the temporary directory and returns a file spec
   // pointing at it. A failed write is recorded by EXPECT_TRUE, but the spec is still returned and
   // the test goes on.
   std::shared_ptr<const CreateSpec> Spec(const std::string &name, const std::string &content)
   {
      auto spec = std::make_shared<CreateSpec>();
      spec->type = CreateSpec::Type::FILE;
      spec->filepath = dir.File(name);
      EXPECT_TRUE(PevoTest::WriteFile(*spec->filepath, content));
      return spec;
   }

   // CreateSource returns an error object that is empty on success. Source "b" is loaded before
   // "a", yet the lists below put a's records before b's, so the order they show is not the load
   // order.
   void LoadBoth()
   {
      ASSERT_FALSE(container->CreateSource("b", Spec("b.json", sourceB)));
      ASSERT_FALSE(container->CreateSource("a", Spec("a.json", sourceA)));
   }

   PevoTest::TempDir dir;
   // Each test gets a fresh, empty JsonMetadataContainer, reached only through the
   // MetadataContainer interface.
   std::shared_ptr<Metamodel::MetadataContainer> container =
       std::make_shared<JsonMetadataContainer>();
};

TEST_F(MetamodelContainerTest, ComponentsAreAnsweredFromTheFirstSourceThatHoldsThem)
{
   LoadBoth();
   // Each source holding component "c" adds one entry, so the name appears twice instead of being
   // merged.
   EXPECT_EQ(container->ListComponents(), (Names{"c", "c"}));
   auto component = container->GetComponent("c");
   ASSERT_TRUE(component);
   // The component found is a's: both the fingerprint (the CRC of a's file text) and package "p2",
   // which only a declares, show it.
   EXPECT_EQ(component->fingerprint, Crc(sourceA));
   EXPECT_EQ(component->info->packages.count("p2"), 1u);
   EXPECT_EQ(container->GetComponentFingerprint("c"), Crc(sourceA));
   // An unknown component gives a null record and an empty fingerprint, not an error.
   EXPECT_FALSE(container->GetComponent("x"));
   EXPECT_EQ(container->GetComponentFingerprint("x"), "");
   // The source fingerprint is expected to be the CRC of the component fingerprint's text, not the
   // CRC of the file itself.
   EXPECT_EQ(container->GetSourceFingerprint(std::string("b")), Crc(Crc(sourceB)));
}

TEST_F(MetamodelContainerTest, ListsWalkEverySourceAndLevelInOrder)
{
   LoadBoth();
   // Packages are listed per source, first a's p1 and p2 and then b's p1, with the repeated name
   // kept.
   EXPECT_EQ(container->ListPackages(), (Names{"p1", "p2", "p1"}));
   // Within a package, names come out sorted: a's p1 declares "svc" before "empty" but "empty" is
   // listed first. The third entry is the "svc" of p2.
   EXPECT_EQ(container->ListServices(), (Names{"empty", "svc", "svc"}));
   // Levels are walked outermost first across all sources. The package structures of a (sorted, so
   // s.nested before s.p1) and of b come first, then the service structure s.svc.a.
   EXPECT_EQ(container->ListStructures(), (Names{"s.nested", "s.p1", "s.b", "s.svc.a"}));
   // Enumerations follow the same order with one more level: package (e.p1, e.b), then service
   // (e.svc.a), then those declared inside a structure (e.in.structure).
   EXPECT_EQ(container->ListEnumerations(), (Names{"e.p1", "e.b", "e.svc.a", "e.in.structure"}));
   EXPECT_EQ(container->ListHiddenServices(), Names{});
}

TEST_F(MetamodelContainerTest, GetsFindTheFirstRecordOrNothing)
{
   LoadBoth();
   // Each id is put to all four getters, and only the flagged one may find it. Records nested in
   // services or structures are still found by their id alone.
   struct Case {
      const char *id;
      bool package, service, structure, enumeration;
   } cases[] = {
       {"p2", true, false, false, false},       {"svc", false, true, false, false},
       {"s.b", false, false, true, false},      {"s.svc.a", false, false, true, false},
       {"e.svc.a", false, false, false, true},  {"e.in.structure", false, false, false, true},
       {"missing", false, false, false, false},
   };
   for (const Case &test : cases) {
      auto package = container->GetPackage(test.id);
      auto service = container->GetService(test.id);
      auto structure = container->GetStructure(test.id);
      auto enumeration = container->GetEnumeration(test.id);
      EXPECT_EQ(bool(package), test.package) << test.id;
      EXPECT_EQ(bool(service), test.service) << test.id;
      EXPECT_EQ(bool(structure), test.structure) << test.id;
      EXPECT_EQ(bool(enumeration), test.enumeration) << test.id;
      // The record found must carry the id as its name. For "missing", no getter finds anything,
      // so the chain falls through to the literal "missing", which then matches.
      EXPECT_EQ(package       ? package->name
                : service     ? service->name
                : structure   ? structure->name
                : enumeration ? enumeration->name
                              : std::string("missing"),
                test.id);
   }
   // The record stored, not a copy.
   EXPECT_EQ(container->GetPackage("p1"), container->GetComponent("c")->info->packages.at("p1"));
}

TEST_F(MetamodelContainerTest, OperationsAreSoughtInEveryServiceOfTheId)
{
   LoadBoth();
   // Only the first "svc" (in a's p1) is listed, so "late" from p2 is absent here. value_or tells
   // an unknown service (no value, giving "none") apart from a service without operations (an
   // empty list).
   EXPECT_EQ(container->ListOperations("svc").value_or(Names{"none"}), Names{"early"});
   EXPECT_EQ(container->ListOperations("empty").value_or(Names{"none"}), Names{});
   EXPECT_FALSE(container->ListOperations("missing"));
   struct Case {
      const char *service, *operation;
      bool found;
   } cases[] = {{"svc", "early", true},
                {"svc", "late", true},
                {"svc", "missing", false},
                {"empty", "early", false},
                {"missing", "late", false}};
   for (const Case &test : cases) {
      // Unlike ListOperations, GetOperation looks through every service with the id, so "late" is
      // found in p2's "svc".
      auto operation = container->GetOperation(test.service, test.operation);
      EXPECT_EQ(bool(operation), test.found) << test.service << " " << test.operation;
      if (operation) {
         EXPECT_EQ(operation->name, test.operation);
      }
   }
}

TEST_F(MetamodelContainerTest, ResourceModelsComeFromTheLastSourceThatKnowsTheType)
{
   LoadBoth();
   // The set gathers every announced type: com.x.Announced from a's package annotation, and
   // com.x.VM from the models in both sources.
   EXPECT_EQ(container->ListResources(), (Set{"com.x.Announced", "com.x.VM"}));
   // Both s.p1 in a and s.b in b model com.x.VM, but only b's is returned; b is the last source in
   // the order the lists use.
   EXPECT_EQ(container->ListResourceModels("com.x.VM").value_or(Set{"none"}), Set{"s.b"});
   // A type that was announced but has no model yields an empty set, while an unknown type yields
   // no value at all.
   EXPECT_EQ(container->ListResourceModels("com.x.Announced").value_or(Set{"none"}), Set{});
   EXPECT_FALSE(container->ListResourceModels("com.x.Unknown"));
}

TEST_F(MetamodelContainerTest, SourcesThatCannotBeReadAreRefusedAndLeaveNothing)
{
   ASSERT_FALSE(container->CreateSource("a", Spec("a.json", sourceA)));
   // A second source under a name already taken is refused with already_exists, whatever its file
   // holds, and the first source keeps its fingerprint.
   auto again = container->CreateSource("a", Spec("b.json", sourceB));
   ASSERT_TRUE(again);
   EXPECT_EQ(again->GetName(), "com.korvel.cadu.std.errors.already_exists");
   EXPECT_EQ(MessagesOf(again),
             std::vector<BaseMessage>{MakeMessage("cadu.metada.metamodel.source.exists", "a")});
   EXPECT_EQ(container->GetComponentFingerprint("c"), Crc(sourceA));

   // The spec points at a file that was never written, which gives not_found with the path as the
   // message's argument.
   auto missing = std::make_shared<CreateSpec>();
   missing->type = CreateSpec::Type::FILE;
   missing->filepath = dir.File("missing.json");
   auto notFound = container->CreateSource("m", missing);
   ASSERT_TRUE(notFound);
   EXPECT_EQ(notFound->GetName(), "com.korvel.cadu.std.errors.not_found");
   EXPECT_EQ(MessagesOf(notFound),
             std::vector<BaseMessage>{
                 MakeMessage("cadu.metada.metamodel.source.file.not.found", *missing->filepath)});

   // The trailing "x" after a complete document makes the JSON parse fail. This is reported as
   // invalid_argument with a single parse-error message.
   auto bad = container->CreateSource(
       "bad", Spec("bad.json", Document(Package("p", "", Model("s.bad", "com.x.Bad"))) + "x"));
   ASSERT_TRUE(bad);
   EXPECT_EQ(bad->GetName(), "com.korvel.cadu.std.errors.invalid_argument");
   ASSERT_EQ(MessagesOf(bad).size(), 1u);
   EXPECT_EQ(MessagesOf(bad)[0].id, "cadu.metadata.metamodel.parse.error");

   // Reusing the name "bad" is not refused as taken, so the failed attempt above kept no name.
   // Here the empty second package lacks "name", which refuses the whole document.
   auto refused = container->CreateSource(
       "bad",
       Spec("refused.json", Document(Package("p", "", Model("s.bad", "com.x.Bad")) + ",{}")));
   ASSERT_TRUE(refused);
   EXPECT_EQ(refused->GetName(), "com.korvel.cadu.std.errors.invalid_argument");
   EXPECT_EQ(MessagesOf(refused),
             std::vector<BaseMessage>{MakeMessage("cadu.metadata.json.missing.field", "name")});
   // The refused source announced a resource before failing: none of it stays.
   EXPECT_EQ(container->ListSources(), Names{"a"});
   EXPECT_EQ(container->ListResources(), (Set{"com.x.Announced", "com.x.VM"}));
}

TEST_F(MetamodelContainerTest, AParsedDocumentBecomesASourceWithItsFingerprint)
{
   // The document is parsed here and handed over with a chosen fingerprint. The spec is only typed
   // FILE and has no path, since no file is read.
   SourceDocument document;
   document.document.Parse(sourceB.c_str());
   document.fingerprint = "0badf00d";
   auto spec = std::make_shared<CreateSpec>();
   spec->type = CreateSpec::Type::FILE;
   ASSERT_FALSE(container->CreateSourceFromDocument("doc", document, spec));
   // The component takes the given fingerprint as it is, instead of one computed from the text.
   EXPECT_EQ(container->GetComponentFingerprint("c"), "0badf00d");
   EXPECT_EQ(container->ListStructures(), Names{"s.b"});
   // DeleteSource also signals success with an empty result, and the source's components go with
   // it.
   ASSERT_FALSE(container->DeleteSource("doc"));
   EXPECT_EQ(container->ListComponents(), Names{});
}

} // namespace
