// The copy of a call's context from which the signed request text is re-made.
#include <gtest/gtest.h>

#include "security/AsyncSamlVerifierFilter.h"

namespace
{

using namespace Cadu::Core;
using Cadu::Security::Filters::AsyncSamlVerifierFilter;

// Builds a value holding only text under kind 1, the kind these tests pair with text. CopyCtx
// weighs this kind against the kind of the override.
SecurityContextValue Text(const std::string &text)
{
   SecurityContextValue value;
   value.kind = 1;
   value.text = text;
   return value;
}

// Builds the same kind of value for a field map, under kind 2.
SecurityContextValue Fields(std::map<std::string, std::string> fields)
{
   SecurityContextValue value;
   value.kind = 2;
   value.fields = std::move(fields);
   return value;
}

// Entries with no override are copied whole, even when their body value is empty or, as for
// "none", was never set.
TEST(CopyCtxTest, EntriesWithoutOverridesAreCopiedAsTheyAre)
{
   auto context = std::make_shared<ExecutionContext>();
   context->applicationContext["opId"] = {"op-1", boost::none};
   context->applicationContext["empty"] = {"", boost::none};
   context->securityContext["schemeId"] = {Text("com.korvel.cadu.std.security.saml_hok_token"),
                                           boost::none};
   context->securityContext["timestamp"] = {Fields({{"created", "a"}, {"expires", "b"}}),
                                            boost::none};
   context->securityContext["none"] = {};

   auto copy = AsyncSamlVerifierFilter::CopyCtx(context);
   // Both application entries survive, the empty one included. Without an override, an empty body
   // value is no reason to drop an entry.
   ASSERT_EQ(copy->applicationContext.size(), 2u);
   EXPECT_EQ(copy->applicationContext.at("opId").primary, "op-1");
   EXPECT_EQ(copy->applicationContext.at("empty").primary, "");
   ASSERT_EQ(copy->securityContext.size(), 3u);
   for (const auto &entry : context->securityContext) {
      const SecurityContextWrappedEntry &copied = copy->securityContext.at(entry.first);
      EXPECT_EQ(copied.primary.kind, entry.second.primary.kind) << entry.first;
      EXPECT_EQ(copied.primary.text, entry.second.primary.text) << entry.first;
      EXPECT_EQ(copied.primary.fields, entry.second.primary.fields) << entry.first;
      EXPECT_FALSE(copied.override) << entry.first;
   }
}

// An entry with an override is kept only when the part of its body value that matches the
// override's kind is non-empty, and the copy never carries the override. In the application
// context an engaged but empty override string still counts. So "emptyOverride" keeps "body",
// while "headerOnly", whose body is empty, is dropped.
TEST(CopyCtxTest, OverriddenEntriesKeepTheirBodyValueOrAreLeftOut)
{
   auto context = std::make_shared<ExecutionContext>();
   context->applicationContext["bodyAndHeader"] = {"body", std::string("header")};
   context->applicationContext["headerOnly"] = {"", std::string("header")};
   context->applicationContext["emptyOverride"] = {"body", std::string()};

   SecurityContextValue emptyText = Text("");
   SecurityContextValue emptyFields = Fields({});
   SecurityContextValue unset;
   struct Case {
      const char *key;
      SecurityContextValue primary;
      SecurityContextValue override;
      bool kept;
   } cases[] = {
       {"textFromBoth", Text("body"), Text("header"), true},
       {"textFromHeader", emptyText, Text("header"), false},
       {"fieldsFromBoth", Fields({{"a", "1"}}), Fields({{"b", "2"}}), true},
       {"fieldsFromHeader", emptyFields, Fields({{"b", "2"}}), false},
       // The override's kind decides which part of the body value counts.
       {"bodyTextHeaderFields", Text("body"), Fields({{"b", "2"}}), false},
       {"bodyFieldsHeaderText", Fields({{"a", "1"}}), Text("header"), false},
       {"overrideOfNoKind", Text("body"), unset, false},
   };
   // Both loops go over the same table, so each row states its input and whether it must survive.
   for (const Case &c : cases) {
      // Assigning a value to the override slot makes it present, even for the unset value of the
      // last case.
      context->securityContext[c.key] = {c.primary, c.override};
   }

   auto copy = AsyncSamlVerifierFilter::CopyCtx(context);
   ASSERT_EQ(copy->applicationContext.size(), 2u);
   EXPECT_EQ(copy->applicationContext.at("bodyAndHeader").primary, "body");
   EXPECT_FALSE(copy->applicationContext.at("bodyAndHeader").override);
   EXPECT_EQ(copy->applicationContext.at("emptyOverride").primary, "body");
   EXPECT_FALSE(copy->applicationContext.at("emptyOverride").override);
   for (const Case &c : cases) {
      SCOPED_TRACE(c.key);
      auto copied = copy->securityContext.find(c.key);
      // This is an ASSERT so that a missing entry stops the case before copied is dereferenced.
      ASSERT_EQ(copied != copy->securityContext.end(), c.kept);
      if (c.kept) {
         EXPECT_EQ(copied->second.primary.kind, c.primary.kind);
         EXPECT_EQ(copied->second.primary.text, c.primary.text);
         EXPECT_EQ(copied->second.primary.fields, c.primary.fields);
         EXPECT_FALSE(copied->second.override);
      }
   }
   // The source is read, never changed.
   EXPECT_EQ(context->securityContext.size(), std::size(cases));
   EXPECT_TRUE(context->securityContext.at("textFromBoth").override);
}

// The copy is a new object. Request properties are not carried over at all, and empty context maps
// stay empty.
TEST(CopyCtxTest, RequestPropertiesAndEmptyMapsGiveEmptyMaps)
{
   auto context = std::make_shared<ExecutionContext>();
   context->requestProperties["host"] = {"example", boost::none};
   auto copy = AsyncSamlVerifierFilter::CopyCtx(context);
   EXPECT_NE(copy.get(), context.get());
   EXPECT_TRUE(copy->applicationContext.empty());
   EXPECT_TRUE(copy->securityContext.empty());
   EXPECT_TRUE(copy->requestProperties.empty());
}

} // namespace
