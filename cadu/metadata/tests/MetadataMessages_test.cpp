// The metadata message catalog and its builders.
#include <gtest/gtest.h>

#include "metadata/MetadataMessages.h"

namespace
{

using namespace Cadu::Provider::Metadata;
using Cadu::BaseMessage;

TEST(MetadataMessagesTest, TheCatalogHoldsThirtyTwoRowsInItsOrderWithBothSpellings)
{
   size_t rows = 0;
   // Rows are counted up to the null terminator row.
   while (MetadataMessageCatalog[rows].id != nullptr) {
      ++rows;
   }
   EXPECT_EQ(rows, 32u);
   EXPECT_STREQ(MetadataMessageCatalog[0].id, "cadu.metada.cli.namespace.not.found");
   // Row 5 is the first row spelled "cadu.metadata.", after the "cadu.metada." cli rows.
   EXPECT_STREQ(MetadataMessageCatalog[5].id, "cadu.metadata.cli.parse.error");
   EXPECT_STREQ(MetadataMessageCatalog[31].id,
                "cadu.metadata.authentication.json.unknown.schema.name");
   EXPECT_STREQ(GetDefaultMessage("cadu.metada.metamodel.operation.not.found"),
                "Metamodel operation not found: {1}[{2}]");
   // Ids are compared whole and exactly.
   for (const char *id : {"cadu.metadata.cli.source.exists", "cadu.metada.cli.source",
                          "CADU.METADA.CLI.SOURCE.EXISTS", ""}) {
      // The ids tried are a real id in the other spelling, a prefix of a real id, the upper-case
      // form of a real id and the empty string.
      SCOPED_TRACE(id);
      EXPECT_STREQ(GetDefaultMessage(id), "Unknown message.");
   }
}

// Covers the string, C-string and optional overloads with one argument, the two-argument template
// with numbers and strings, an argument holding braces, and an id absent from the catalog, which
// keeps its id and argument under the fallback text.
TEST(MetadataMessagesTest, MessagesFillTheirTemplateAndKeepEachArgument)
{
   // The -3 and 18446744073709551615 case shows a signed number and the largest 64-bit unsigned
   // number written in full decimal, both in the text and in the argument list.
   struct Case {
      BaseMessage made;
      BaseMessage expected;
   } cases[] = {
       {MakeMessage("cadu.metada.authentication.source.exists", std::string("authn_metadata_id")),
        {"cadu.metada.authentication.source.exists",
         "Authentication source already exists: authn_metadata_id",
         {"authn_metadata_id"}}},
       {MakeMessage("cadu.metada.cli.command.not.found", "list"),
        {"cadu.metada.cli.command.not.found", "Cli command not found: list", {"list"}}},
       {MakeMessage("cadu.metada.cli.source.not.found", boost::optional<std::string>("x")),
        {"cadu.metada.cli.source.not.found", "Cli source not found: x", {"x"}}},
       {MakeMessage("cadu.metadata.metamodel.parse.error", -3, 18446744073709551615ul),
        {"cadu.metadata.metamodel.parse.error",
         "Metamodel source file parse error : -3 at 18446744073709551615",
         {"-3", "18446744073709551615"}}},
       {MakeMessage("cadu.metada.authentication.operation.not.found", std::string("a.b"), "op"),
        {"cadu.metada.authentication.operation.not.found",
         "Authentication operation not found: a.b[op]",
         {"a.b", "op"}}},
       // An argument's own braces are text, not placeholders.
       {MakeMessage("cadu.metada.cli.source.not.found", "{1}{2}"),
        {"cadu.metada.cli.source.not.found", "Cli source not found: {1}{2}", {"{1}{2}"}}},
       {MakeMessage("cadu.metadata.json.no.such.row", "kept"),
        {"cadu.metadata.json.no.such.row", "Unknown message.", {"kept"}}},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.expected.id);
      EXPECT_EQ(c.made.id, c.expected.id);
      EXPECT_EQ(c.made.defaultMessage, c.expected.defaultMessage);
      // args holds each argument's own text in order, even where the template had no place for it.
      EXPECT_EQ(c.made.args, c.expected.args);
   }
}

} // namespace
