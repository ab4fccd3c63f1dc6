// The source operations of a metadata container, over a kind of the test's
// own whose reader keeps the document's "name" and refuses a document
// holding "refuse". Files live in a temporary directory.
#include <gtest/gtest.h>

#include "TempDir.h"
#include "provider/tests/ProviderTesting.h"
#include "sources/MetadataSources.h"

namespace
{

using namespace Cadu::Provider::Metadata;
using Cadu::BaseMessage;
using Cadu::Provider::Testing::MessagesOf;
namespace Source = Com::Korvel::Cadu::Metadata::Authentication::SourceSvc;
using Type = Source::CreateSpec::Type;

// The test's source record keeps the document's string "name" and refuses any object holding
// "refuse" with one invalid-field message. Returning false makes the container reject the load.
// MessageIds lends the authentication kind's message ids, which is why the errors below read as
// authentication messages.
struct NameData : SourceDataBase<Source::CreateSpec, Source::Info> {
   using SourceDataBase::SourceDataBase;

   static const SourceMessageIds &MessageIds() { return AuthenticationSourceMessages; }
   bool Read(const rapidjson::Document &document, Cadu::Data::MessageList &messages)
   {
      // This check comes before the name, so {"refuse":1,"name":"x"} is refused.
      if (document.IsObject() && document.HasMember("refuse")) {
         messages.push_back(MakeMessage("cadu.metadata.json.invalid.field", "refuse"));
         return false;
      }
      // A missing or non-string name leaves name empty and the read still succeeds.
      if (document.IsObject() && document.HasMember("name") && document["name"].IsString()) {
         name = document["name"].GetString();
      }
      return true;
   }
   // Stores the text it is given. The tests below expect the source's reported fingerprint to be a
   // CRC over this text.
   void SetFingerprint(const std::string &text) { fingerprint = text; }
   const std::string &GetSourceFingerprint() const { return fingerprint; }

   std::string name;
   std::string fingerprint;
};

// The source operations alone, over the authentication kind's records.
class NameOperations : public SourceOperations<Source::CreateSpec, Source::Info>
{
};

// Adds NameOf so tests can read a loaded record's name straight from the container's source table.
class NameContainer : public JsonSourceContainer<NameOperations, NameData>
{
public:
   // The name read from the source, "-" without such a source.
   std::string NameOf(const std::string &id) const
   {
      // Read runs the lambda over the id-keyed source map and returns its result.
      return sources.Read([&id](const SourceTable<NameData>::Sources &all) {
         auto found = all.find(id);
         return found == all.end() ? std::string("-") : found->second->name;
      });
   }
};

// The description is fixed so GetSource can be checked. The path may be none, to build a FILE spec
// without a path, and the type defaults to FILE.
std::shared_ptr<const Source::CreateSpec> FileSpec(const boost::optional<std::string> &path,
                                                   Type type = Type(Type::FILE))
{
   auto spec = std::make_shared<Source::CreateSpec>();
   spec->description = "test source";
   spec->type = type;
   spec->filepath = path;
   return spec;
}

// CRC-32 as text, the form the container's fingerprints take. For example, one source's
// fingerprint is Crc(Crc(file text)).
std::string Crc(const std::string &text)
{
   Cadu::Crc32 crc;
   crc.Update(text);
   return crc.ToString();
}

struct Expected {
   // Null means success, and the messages are then ignored.
   const char *error; // null: success
   std::vector<BaseMessage> messages;
};

// A failure is checked by both the error name and the full message list: ids, texts and arguments.
void ExpectOutcome(const ErrorPtr &error, const Expected &expected)
{
   if (!expected.error) {
      EXPECT_FALSE(error) << error->ToString();
      return;
   }
   ASSERT_TRUE(error);
   EXPECT_EQ(error->GetName(), expected.error);
   EXPECT_EQ(MessagesOf(error), expected.messages);
}

class MetadataSourcesTest : public testing::Test
{
protected:
   // Writing an existing name overwrites the file. The reload test uses this to change a source's
   // content between loads.
   std::string Write(const std::string &name, const std::string &content)
   {
      std::string path = dir.File(name);
      EXPECT_TRUE(PevoTest::WriteFile(path, content));
      return path;
   }

   PevoTest::TempDir dir;
   std::shared_ptr<NameContainer> container = std::make_shared<NameContainer>();
};

// A FILE source loads its record, and GetSource returns the spec's fields. address stays empty for
// a file source.
TEST_F(MetadataSourcesTest, AGoodFileBecomesASourceWithItsInformationAndFingerprint)
{
   const std::string path = Write("good.json", "{\"name\":\"first\"}");
   ExpectOutcome(container->CreateSource("authn_metadata_id", FileSpec(path)), {nullptr, {}});
   EXPECT_EQ(container->ListSources(), std::vector<std::string>{"authn_metadata_id"});
   EXPECT_EQ(container->NameOf("authn_metadata_id"), "first");
   auto info = container->GetSource("authn_metadata_id");
   ASSERT_TRUE(info);
   EXPECT_EQ(info->description, "test source");
   EXPECT_EQ(info->type, Type(Type::FILE));
   EXPECT_EQ(info->filepath.value_or(""), path);
   EXPECT_FALSE(info->address);
   // The source's fingerprint is the file's CRC; the container's is taken over those texts.
   EXPECT_EQ(container->GetSourceFingerprint(std::string("authn_metadata_id")),
             Crc(Crc("{\"name\":\"first\"}")));
}

// A duplicate id gives already_exists with the id as the message argument. The existing record
// keeps the name "first".
TEST_F(MetadataSourcesTest, ASecondSourceOfTheSameIdIsRefusedAndTheFirstStays)
{
   ExpectOutcome(container->CreateSource("authn_metadata_id",
                                         FileSpec(Write("a.json", "{\"name\":\"first\"}"))),
                 {nullptr, {}});
   ExpectOutcome(
       container->CreateSource("authn_metadata_id",
                               FileSpec(Write("b.json", "{\"name\":\"second\"}"))),
       {"com.korvel.cadu.std.errors.already_exists",
        {{"cadu.metada.authentication.source.exists",
          "Authentication source already exists: authn_metadata_id",
          {"authn_metadata_id"}}}});
   EXPECT_EQ(container->NameOf("authn_metadata_id"), "first");
}

TEST_F(MetadataSourcesTest, AFailedLoadAddsNothingAndSaysWhy)
{
   // Each case must leave the container empty. A missing path or a directory gives not_found
   // naming that path. An empty file or bad JSON gives a parse error with two arguments, and a
   // reader refusal passes on Read's message. REMOTE gives unsupported, while an unknown type or a
   // FILE without a path gives invalid_argument with no message.
   const std::string missing = dir.File("missing.json");
   const BaseMessage parse10 = {"cadu.metadata.authentication.parse.error",
                                "Authentication source file parse error : 1 at 0",
                                {"1", "0"}};
   struct Case {
      const char *name;
      std::shared_ptr<const Source::CreateSpec> spec;
      Expected expected;
   } cases[] = {
       {"missing file",
        FileSpec(missing),
        {"com.korvel.cadu.std.errors.not_found",
         {MakeMessage("cadu.metada.authentication.source.file.not.found", missing)}}},
       {"unreadable", FileSpec(dir.path()),
        {"com.korvel.cadu.std.errors.not_found",
         {MakeMessage("cadu.metada.authentication.source.file.not.found", dir.path())}}},
       {"empty file", FileSpec(Write("empty.json", "")),
        {"com.korvel.cadu.std.errors.invalid_argument", {parse10}}},
       {"bad JSON", FileSpec(Write("bad.json", "{\"name\" \"x\"}")),
        {"com.korvel.cadu.std.errors.invalid_argument",
         {{"cadu.metadata.authentication.parse.error",
           "Authentication source file parse error : 5 at 8",
           {"5", "8"}}}}},
       {"reader refusal", FileSpec(Write("refused.json", "{\"refuse\":1}")),
        {"com.korvel.cadu.std.errors.invalid_argument",
         {{"cadu.metadata.json.invalid.field", "Json parse invalid field: refuse", {"refuse"}}}}},
       {"remote", FileSpec(std::string("host:1"), Type(Type::REMOTE)),
        {"com.korvel.cadu.std.errors.unsupported", {}}},
       {"unknown type", FileSpec(Write("other.json", "{}"), Type::FromString("LOCAL")),
        {"com.korvel.cadu.std.errors.invalid_argument", {}}},
       {"file without a path", FileSpec(boost::none),
        {"com.korvel.cadu.std.errors.invalid_argument", {}}},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      ExpectOutcome(container->CreateSource("authn_metadata_id", c.spec), c.expected);
      EXPECT_TRUE(container->ListSources().empty());
   }
   // The standard error's type travels with it.
   ErrorPtr remote =
       container->CreateSource("x", FileSpec(std::string("host:1"), Type(Type::REMOTE)));
   ASSERT_TRUE(remote);
   // Besides its name, the error's error_type field carries the UNSUPPORTED kind.
   EXPECT_EQ(remote->GetFields().at("error_type")->ToString().find("UNSUPPORTED") !=
                 std::string::npos,
             true);
}

TEST_F(MetadataSourcesTest, SourcesAreListedAndFingerprintedInIdOrder)
{
   // With no sources the combined fingerprint is eight zeros. Otherwise the CRC texts of all
   // sources are concatenated in id order and checksummed, so "a" precedes "b" although "b" was
   // created first.
   EXPECT_EQ(container->GetSourceFingerprint(boost::none), "00000000");
   const std::string b = Write("b.json", "{\"name\":\"b\"}");
   const std::string a = Write("a.json", "{\"name\":\"a\"}");
   ExpectOutcome(container->CreateSource("b", FileSpec(b)), {nullptr, {}});
   ExpectOutcome(container->CreateSource("a", FileSpec(a)), {nullptr, {}});
   EXPECT_EQ(container->ListSources(), (std::vector<std::string>{"a", "b"}));
   EXPECT_EQ(container->GetSourceFingerprint(boost::none),
             Crc(Crc("{\"name\":\"a\"}") + Crc("{\"name\":\"b\"}")));
   // An unknown id gives an empty fingerprint and a null GetSource rather than an error.
   EXPECT_EQ(container->GetSourceFingerprint(std::string("c")), "");
   EXPECT_FALSE(container->GetSource("c"));

   ExpectOutcome(container->DeleteSource("a"), {nullptr, {}});
   // A second delete of the same id is not_found, with the id as the argument.
   ExpectOutcome(container->DeleteSource("a"),
                 {"com.korvel.cadu.std.errors.not_found",
                  {{"cadu.metada.authentication.source.not.found",
                    "Authentication source not found: a",
                    {"a"}}}});
   EXPECT_EQ(container->ListSources(), std::vector<std::string>{"b"});
}

TEST_F(MetadataSourcesTest, AReloadReplacesWhatLoadsAndKeepsWhatDoesNot)
{
   const std::string a = Write("a.json", "{\"name\":\"a1\"}");
   const std::string b = Write("b.json", "{\"name\":\"b1\"}");
   ExpectOutcome(container->CreateSource("a", FileSpec(a)), {nullptr, {}});
   ExpectOutcome(container->CreateSource("b", FileSpec(b)), {nullptr, {}});

   Write("a.json", "{\"name\":\"a2\"}");
   Write("b.json", "{\"refuse\":true}");
   // Reloading every source replaces a's record from its new file. b's refused file leaves b's old
   // name and old fingerprint, and the call still returns the refusal as invalid_argument.
   ErrorPtr error = container->ReloadSource(boost::none);
   ASSERT_TRUE(error);
   EXPECT_EQ(error->GetName(), "com.korvel.cadu.std.errors.invalid_argument");
   EXPECT_EQ(container->NameOf("a"), "a2");
   EXPECT_EQ(container->NameOf("b"), "b1");
   EXPECT_EQ(container->GetSourceFingerprint(std::string("b")), Crc(Crc("{\"name\":\"b1\"}")));

   Write("b.json", "{\"name\":\"b3\"}");
   // Reloading one id rereads only that source. An unknown id is not_found.
   ExpectOutcome(container->ReloadSource(std::string("b")), {nullptr, {}});
   EXPECT_EQ(container->NameOf("b"), "b3");
   ExpectOutcome(container->ReloadSource(std::string("z")),
                 {"com.korvel.cadu.std.errors.not_found",
                  {{"cadu.metada.authentication.source.not.found",
                    "Authentication source not found: z",
                    {"z"}}}});
}

TEST_F(MetadataSourcesTest, ADocumentAlreadyParsedIsTakenWithTheGivenFingerprint)
{
   // An already parsed document is taken with the given fingerprint text in place of a file
   // checksum, so the source's fingerprint is the CRC of that text. The spec's path is not loaded.
   SourceDocument good;
   good.document.Parse("{\"name\":\"doc\"}");
   good.fingerprint = "0badf00d";
   ExpectOutcome(container->CreateSourceFromDocument("d", good, FileSpec(std::string("unused"))),
                 {nullptr, {}});
   EXPECT_EQ(container->NameOf("d"), "doc");
   EXPECT_EQ(container->GetSourceFingerprint(std::string("d")), Crc("0badf00d"));
   ExpectOutcome(container->CreateSourceFromDocument("d", good, FileSpec(std::string("unused"))),
                 {"com.korvel.cadu.std.errors.already_exists",
                  {MakeMessage("cadu.metada.authentication.source.exists", "d")}});

   SourceDocument broken;
   // Parsing an empty string leaves the document in error. It is reported with the same parse
   // message an empty file gives, and a REMOTE spec stays unsupported even with a good document.
   broken.document.Parse("");
   ExpectOutcome(container->CreateSourceFromDocument("e", broken, FileSpec(boost::none)),
                 {"com.korvel.cadu.std.errors.invalid_argument",
                  {{"cadu.metadata.authentication.parse.error",
                    "Authentication source file parse error : 1 at 0",
                    {"1", "0"}}}});
   ExpectOutcome(container->CreateSourceFromDocument(
                     "f", good, FileSpec(std::string("h:1"), Type(Type::REMOTE))),
                 {"com.korvel.cadu.std.errors.unsupported", {}});
   // Only "d" remains, so none of the failed calls added a source.
   EXPECT_EQ(container->ListSources(), std::vector<std::string>{"d"});
}

} // namespace
