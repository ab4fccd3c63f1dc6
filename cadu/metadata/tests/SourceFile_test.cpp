// Loading a metadata file from a temporary directory: every outcome with the
// catalog's message, and the fingerprint of what was read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "TempDir.h"
#include "metadata/SourceFile.h"
#include "util/Crc32.h"

namespace
{

using namespace Cadu::Provider::Metadata;
using Cadu::BaseMessage;
using Cadu::Data::MessageList;

// What the reader was shown and how it answers.
struct Reader {
   // The value the reader returns, which decides between Loaded and Refused.
   bool accept = true;
   // These messages are appended to the caller's list on every call, whether or not the reader
   // accepts.
   MessageList appends;
   int calls = 0;
   // The document's "name" string as the reader last saw it, left unchanged when the document has
   // none.
   std::string sawName;

   SourceReader Fn()
   {
      // The closure captures this, so the Reader must outlive each load that uses it.
      return [this](const rapidjson::Document &document, MessageList &messages) {
         ++calls;
         if (document.IsObject() && document.HasMember("name") && document["name"].IsString()) {
            sawName = document["name"].GetString();
         }
         messages.insert(messages.end(), appends.begin(), appends.end());
         return accept;
      };
   }
};

std::vector<BaseMessage> Messages(const MessageList &list)
{
   // Copies the list into a vector so that whole lists compare and print in one EXPECT_EQ.
   return std::vector<BaseMessage>(list.begin(), list.end());
}

TEST(SourceFileTest, AGoodFileIsReadAndFingerprintedWithCrc32)
{
   PevoTest::TempDir dir;
   const std::string path = dir.File("metadata.json");
   // The nine digits parse as one JSON number, so the reader accepts; their CRC-32 is the standard
   // check value, which is the expected fingerprint.
   ASSERT_TRUE(PevoTest::WriteFile(path, "123456789"));
   Reader reader;
   // Messages of a read that succeeds are dropped.
   reader.appends = {MakeMessage("cadu.metadata.json.invalid.field", "ignored")};
   SourceLoad load = LoadSourceFile(path, CliSourceMessages, reader.Fn());
   EXPECT_EQ(load.status, SourceLoadStatus::Loaded);
   EXPECT_EQ(load.fingerprint, "cbf43926");
   EXPECT_TRUE(load.messages.empty());
   EXPECT_EQ(reader.calls, 1);

   // A file larger than one read block is taken whole.
   std::string big = "{\"name\":\"" + std::string(10000, 'n') + "\"}";
   ASSERT_TRUE(PevoTest::WriteFile(path, big));
   load = LoadSourceFile(path, CliSourceMessages, reader.Fn());
   EXPECT_EQ(load.status, SourceLoadStatus::Loaded);
   EXPECT_EQ(reader.sawName, std::string(10000, 'n'));
   Cadu::Crc32 crc;
   crc.Update(big);
   // The fingerprint is compared with a CRC-32 computed here over the same bytes.
   EXPECT_EQ(load.fingerprint, crc.ToString());
}

TEST(SourceFileTest, EveryFailureCarriesTheKindsMessage)
{
   PevoTest::TempDir dir;
   ASSERT_EQ(mkdir(dir.File("directory").c_str(), 0755), 0);
   const BaseMessage refusal1 = MakeMessage("cadu.metadata.json.missing.field", "authentication");
   const BaseMessage refusal2 = MakeMessage("cadu.metadata.json.invalid.field", "x");
   // Each case names its file, writes the content unless it is null, and expects a status, the
   // messages and whether the reader ran. Parse failures carry the offset where parsing stopped: 0
   // for the empty file, 8 at the 'x' after the object, and 5 at the end of the cut-short text.
   // The reader is not called for any of them.
   struct Case {
      const char *name;
      const char *content; // null: no file
      bool readerAccepts;
      SourceLoadStatus status;
      std::vector<BaseMessage> messages; // "PATH" stands for the file's path
      bool readerCalled;
   } cases[] = {
       {"missing", nullptr, true, SourceLoadStatus::FileNotFound,
        {{"cadu.metada.authentication.source.file.not.found",
          "Authentication source file not found: PATH",
          {"PATH"}}},
        false},
       {"empty", "", true, SourceLoadStatus::Refused,
        {{"cadu.metadata.authentication.parse.error",
          "Authentication source file parse error : 1 at 0",
          {"1", "0"}}},
        false},
       {"text after the value", "{\"a\":1} x", true, SourceLoadStatus::Refused,
        {{"cadu.metadata.authentication.parse.error",
          "Authentication source file parse error : 2 at 8",
          {"2", "8"}}},
        false},
       {"cut short", "{\"a\":", true, SourceLoadStatus::Refused,
        {{"cadu.metadata.authentication.parse.error",
          "Authentication source file parse error : 3 at 5",
          {"3", "5"}}},
        false},
       {"reader refusal", "{\"name\":\"n\"}", false, SourceLoadStatus::Refused,
        {refusal1, refusal2}, true},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      const std::string path = dir.File(std::string(c.name) + ".json");
      if (c.content) {
         ASSERT_TRUE(PevoTest::WriteFile(path, c.content));
      }
      Reader reader;
      reader.accept = c.readerAccepts;
      // Every reader appends the same two messages, so the refusal case shows that they are kept
      // in order.
      reader.appends = {refusal1, refusal2};
      SourceLoad load = LoadSourceFile(path, AuthenticationSourceMessages, reader.Fn());
      EXPECT_EQ(load.status, c.status);
      // SourceLoad starts with an empty fingerprint, and only the Loaded path sets one.
      EXPECT_TRUE(load.fingerprint.empty());
      EXPECT_EQ(reader.calls, c.readerCalled ? 1 : 0);
      std::vector<BaseMessage> expected = c.messages;
      for (BaseMessage &message : expected) {
         // The placeholder message is rebuilt through MakeMessage with the real temporary path.
         if (message.args == std::list<std::string>{"PATH"}) {
            message = MakeMessage(message.id, path);
         }
      }
      EXPECT_EQ(Messages(load.messages), expected);
   }
}

TEST(SourceFileTest, AFileThatCannotBeReadIsNotFound)
{
   PevoTest::TempDir dir;
   std::vector<std::string> paths = {dir.path()}; // opens, but every read fails
   if (geteuid() != 0) {
      // Root reads any file whatever its mode.
      paths.push_back(dir.File("locked.json"));
      ASSERT_TRUE(PevoTest::WriteFile(paths.back(), "{}"));
      // Mode 0 makes the open fail for a user who is not root.
      ASSERT_EQ(chmod(paths.back().c_str(), 0), 0);
   }
   for (const std::string &path : paths) {
      SCOPED_TRACE(path);
      Reader reader;
      SourceLoad load = LoadSourceFile(path, MetamodelSourceMessages, reader.Fn());
      // Both the unreadable directory and the locked file report FileNotFound with the kind's
      // file-not-found message and the path, and the reader never runs.
      EXPECT_EQ(load.status, SourceLoadStatus::FileNotFound);
      EXPECT_EQ(Messages(load.messages),
                std::vector<BaseMessage>{
                    MakeMessage("cadu.metada.metamodel.source.file.not.found", path)});
      EXPECT_EQ(reader.calls, 0);
   }
}

} // namespace
