// The runtime's message catalog and the message builders.
#include "core/Message.h"

#include <gtest/gtest.h>

#include <set>

using namespace Cadu;

namespace Cadu
{
// Declared in namespace Cadu so that gtest finds it by argument-dependent lookup. A failing
// BaseMessage then prints as {id, text, [arg;...]} instead of raw bytes.
void PrintTo(const BaseMessage &message, std::ostream *out)
{
   *out << "{" << message.id << ", " << message.defaultMessage << ", [";
   for (const std::string &arg : message.args) {
      *out << arg << ";";
   }
   *out << "]}";
}
} // namespace Cadu

namespace
{

using Args = std::list<std::string>;

TEST(MessageTest, CatalogHasFortyNineDistinctIds)
{
   std::set<std::string> ids;
   size_t rows = 0;
   // The catalog is an array ended by a row whose id is null.
   for (const MessageCatalogRow *row = RuntimeMessageCatalog; row->id != nullptr; ++row) {
      ids.insert(row->id);
      EXPECT_STREQ(row->text, GetDefaultMessage(row->id));
      ++rows;
   }
   EXPECT_EQ(49u, rows);
   // A set as large as the row count means no id appears twice.
   EXPECT_EQ(49u, ids.size());
}

// The lookup is exact and case-sensitive. The catalog id is spelled "trasport", so the "transport"
// spelling, an upper-case id and the empty id all get "Unknown message.".
TEST(MessageTest, DefaultMessages)
{
   struct {
      const char *id;
      const char *text;
   } cases[] = {
       {"cadu.data.unset.non.optional.field", "Unset required field: {1}"},
       {"cadu.data.bad.cast3", "Bad cast: {1} -> {2} : {3}"},
       {"cadu.data.invalid.type", "Invalid type"},
       {"cadu.trasport.io.failed", "IO failure: {1}"},
       {"cadu.core.extractor.arg", "Error: {1}"},
       {"cadu.no.such.id", "Unknown message."},
       {"cadu.transport.io.failed", "Unknown message."},
       {"CADU.DATA.INVALID.TYPE", "Unknown message."},
       {"", "Unknown message."},
   };
   for (const auto &c : cases) {
      EXPECT_STREQ(c.text, GetDefaultMessage(c.id)) << c.id;
   }
}

// MakeMessage formats the arguments into the catalog text for the id and keeps each argument's
// text in args. A const char * and a std::string argument give the same message.
TEST(MessageTest, MakeMessageFillsTheCatalogTemplate)
{
   struct {
      BaseMessage made;
      BaseMessage expected;
   } cases[] = {
       {MakeMessage("cadu.provider.interface.unknown", std::string("x.y")),
        {"cadu.provider.interface.unknown", "Unknown interface: x.y", Args{"x.y"}}},
       {MakeMessage("cadu.provider.interface.unknown", "x.y"),
        {"cadu.provider.interface.unknown", "Unknown interface: x.y", Args{"x.y"}}},
       {MakeMessage("cadu.provider.method.signal.not.connected"),
        {"cadu.provider.method.signal.not.connected", "Method signal not connected.", Args{}}},
       // Without arguments the template is kept unformatted.
       {MakeMessage("cadu.data.bad.cast2"),
        {"cadu.data.bad.cast2", "Bad cast: {1} -> {2}", Args{}}},
       // Too few arguments cut the text at the first missing one.
       {MakeMessage("cadu.data.bad.cast2", "String"),
        {"cadu.data.bad.cast2", "Bad cast: String -> ", Args{"String"}}},
       {MakeMessage("cadu.no.such.id", "kept"),
        {"cadu.no.such.id", "Unknown message.", Args{"kept"}}},
       {MakeMessage("cadu.data.bad.cast2", std::string("Long"), std::string("Double")),
        {"cadu.data.bad.cast2", "Bad cast: Long -> Double", Args{"Long", "Double"}}},
   };
   for (const auto &c : cases) {
      EXPECT_EQ(c.expected, c.made) << c.expected.id;
   }
}

// The caller supplies the template instead of an id. The args list holds each argument's own text,
// in order, not the formatted result.
TEST(MessageTest, MakeMessageFromTemplateKeepsEachArgumentsOwnText)
{
   EXPECT_EQ(BaseMessage("m", "c:a -> b!", Args{"c", "a", "b"}),
             MakeMessageFromTemplate("m", "{1}:{2} -> {3}!", "c", std::string("a"), "b"));
   // "{{2}}" stays as literal "{2}", and only "{1}" is filled. The second argument is recorded
   // though unused.
   EXPECT_EQ(BaseMessage("m", "{2}=x", Args{"x", "y"}),
             MakeMessageFromTemplate("m", "{{2}}={1}", std::string("x"), std::string("y")));
   // A number's argument text is its default printf text, whatever the spec.
   EXPECT_EQ(BaseMessage("m", "n=0042", Args{"42"}), MakeMessageFromTemplate("m", "n={1:04}", 42));
   // The formatted text of an argument is not formatted again, so its braces survive in both text
   // and args.
   EXPECT_EQ(BaseMessage("m", "{1:x}", Args{"{1:x}"}),
             MakeMessageFromTemplate("m", "{1:s}", "{1:x}"));
}

TEST(MessageTest, AppendedArgumentsAreCopiedUnchanged)
{
   // Neither append call interprets braces. An empty string is kept as its own element.
   Args args;
   AppendMessageArg(args, "one {1}");
   AppendTextMessage(args, "two {{}}");
   AppendTextMessage(args, "");
   EXPECT_EQ((Args{"one {1}", "two {{}}", ""}), args);
}

} // namespace
