// Completing the execution context from request headers.
#include <gtest/gtest.h>

#include "core/ContextExtractor.h"
#include "util/Base64.h"

namespace
{

using namespace Cadu;
using namespace Cadu::Core;

// A header that owns its name and value strings, so the string views it returns stay valid as long
// as the header lives.
class TestHeader : public Transport::Header
{
public:
   TestHeader(std::string name, std::string value) : name(std::move(name)), value(std::move(value))
   {
   }
   std::string_view Name() const override { return name; }
   std::string_view Value() const override { return value; }

private:
   std::string name;
   std::string value;
};

// Headers as the transport yields them: pseudo-headers first, then the
// request's fields in the order the test lists them (already sorted).
class TestHeaderRange : public Transport::HeaderRange
{
public:
   // Every range starts with the pseudo-headers :method and :path. The extractor callbacks in the
   // last test see them, so they are part of the expected trace.
   explicit TestHeaderRange(const std::vector<std::pair<std::string, std::string>> &fields)
   {
      headers.emplace_back(":method", "POST");
      headers.emplace_back(":path", "/api");
      for (const auto &field : fields) {
         headers.emplace_back(field.first, field.second);
      }
   }
   // There is no bounds check: callers must test AtEnd before reading the current header.
   const Transport::Header &Current() override { return headers[cursor]; }
   void Next() override { ++cursor; }
   bool AtEnd() const override { return cursor >= headers.size(); }
   // The last test expects every extractor to see all headers from the first one, which depends on
   // this rewinding the cursor.
   void Reset() override { cursor = 0; }

private:
   std::vector<TestHeader> headers;
   size_t cursor = 0;
};

using Fields = std::vector<std::pair<std::string, std::string>>;

const char *const Service = "com.korvel.appliance.pevo.service";

std::shared_ptr<const MethodIdentifier> StartMethod()
{
   return MethodIdentifier::Create(InterfaceIdentifier::Create(Service), "start");
}

// Each call wraps the fields in a new range and asks about the start method of Service. The result
// says whether the headers were accepted for that call.
bool Extract(const Fields &fields, const std::shared_ptr<ExecutionContext> &context,
             const std::vector<ExecutionContextExtractor> &extractors = {})
{
   return ExtractExecutionContext(std::make_shared<TestHeaderRange>(fields), StartMethod(), context,
                                  extractors);
}

// The effective text of every security-context entry.
std::map<std::string, std::string> EffectiveSecurity(const ExecutionContext &context)
{
   std::map<std::string, std::string> texts;
   for (const auto &entry : context.securityContext) {
      texts[entry.first] =
          entry.second.override ? entry.second.override->text : entry.second.primary.text;
   }
   return texts;
}

// Builds a Basic authorization value from plain user:password text.
std::string Basic(const std::string &credentials)
{
   return "Basic " + Base64Encode(credentials);
}

TEST(ContextExtractorTest, OperationAndServiceHeadersMustAgreeWithTheBodyAndComeTogether)
{
   struct Case {
      const char *name;
      Fields fields;
      bool accepted;
   };
   // The naming headers must either both be absent or both be present. Every occurrence must match
   // the body's method and interface exactly, case included, and one mismatching repeat rejects
   // the call.
   const Case cases[] = {
       {"no naming headers", {}, true},
       {"both agree", {{"cadu-operation", "start"}, {"cadu-service", Service}}, true},
       {"operation differs", {{"cadu-operation", "stop"}, {"cadu-service", Service}}, false},
       {"service differs", {{"cadu-operation", "start"}, {"cadu-service", "other"}}, false},
       {"service alone", {{"cadu-service", Service}}, false},
       {"operation alone", {{"cadu-operation", "start"}}, false},
       {"case matters", {{"cadu-operation", "Start"}, {"cadu-service", Service}}, false},
       {"every repeat must agree",
        {{"cadu-operation", "start"}, {"cadu-operation", "stop"}, {"cadu-service", Service}},
        false},
       {"repeats that agree",
        {{"cadu-operation", "start"}, {"cadu-operation", "start"}, {"cadu-service", Service}},
        true},
       // Only the exact lower-case names count.
       {"other names ignored", {{"Cadu-Operation", "stop"}, {"cadu-services", "x"}}, true},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(Extract(c.fields, std::make_shared<ExecutionContext>()), c.accepted);
   }
}

// A null range is accepted outright: no extractor runs, and the context keeps its body entries
// with no override and gains nothing.
TEST(ContextExtractorTest, AMissingRangeLeavesTheContextAlone)
{
   auto context = std::make_shared<ExecutionContext>();
   context->applicationContext["opId"] = {"body", boost::none};
   bool called = false;
   EXPECT_TRUE(ExtractExecutionContext(nullptr, StartMethod(), context,
                                       {[&](auto &, auto &) { called = true; }}));
   EXPECT_FALSE(called);
   ASSERT_EQ(context->applicationContext.size(), 1u);
   EXPECT_FALSE(context->applicationContext["opId"].override);
   EXPECT_TRUE(context->securityContext.empty());
   EXPECT_TRUE(context->requestProperties.empty());
}

TEST(ContextExtractorTest, ContextHeadersSetApplicationContextOverrides)
{
   struct Case {
      const char *header;
      const char *key;
   };
   // The known suffixes after cadu-ctx- map to the mixed-case keys listed. A bare prefix gives the
   // empty key, and accept-language is kept under its own name.
   const Case cases[] = {
       {"cadu-ctx-$donotroute", "$doNotRoute"},
       {"cadu-ctx-$showunreleasedapis", "$showUnreleasedAPIs"},
       {"cadu-ctx-$useragent", "$userAgent"},
       {"cadu-ctx-actid", "actId"},
       {"cadu-ctx-activationid", "ActivationId"},
       {"cadu-ctx-opid", "opId"},
       {"cadu-ctx-korvelsessionid", "korvelSessionId"},
       {"cadu-ctx-timezone", "timezone"},
       {"cadu-ctx-", ""},
       {"accept-language", "accept-language"},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.header);
      auto context = std::make_shared<ExecutionContext>();
      // Values are taken as sent: no trimming, no case folding.
      ASSERT_TRUE(Extract({{c.header, " Mixed Value "}}, context));
      ASSERT_EQ(context->applicationContext.size(), 1u);
      auto entry = context->applicationContext.find(c.key);
      ASSERT_NE(entry, context->applicationContext.end());
      // The header creates an entry with an empty primary value, holding its text only as the
      // override.
      EXPECT_EQ(entry->second.primary, "");
      ASSERT_TRUE(entry->second.override);
      EXPECT_EQ(*entry->second.override, " Mixed Value ");
   }
}

TEST(ContextExtractorTest, AHeaderOverridesABodyEntryWithoutLosingIt)
{
   auto context = std::make_shared<ExecutionContext>();
   context->applicationContext["opId"] = {"from-body", boost::none};
   context->applicationContext["actId"] = {"kept", boost::none};
   // The header sets an override on opId while its body value stays. actId, which no header names,
   // gets no override.
   ASSERT_TRUE(Extract({{"cadu-ctx-opid", "from-header"}}, context));
   const ApplicationContextEntry &opId = context->applicationContext["opId"];
   EXPECT_EQ(opId.primary, "from-body");
   EXPECT_EQ(EffectiveValue(opId), "from-header");
   EXPECT_FALSE(IsHeaderOnly(opId));
   EXPECT_FALSE(context->applicationContext["actId"].override);

   // The same through the setter: an existing key keeps its primary value.
   std::map<std::string, ApplicationContextEntry> entries;
   // A new key gets an empty primary value; the second call replaces the override, so "two" is
   // effective.
   SetContextOverride(entries, "k", "one");
   SetContextOverride(entries, "k", "two");
   EXPECT_EQ(entries["k"].primary, "");
   EXPECT_EQ(EffectiveValue(entries["k"]), "two");
}

TEST(ContextExtractorTest, AuthorizationReplacesTheSecurityContext)
{
   using Security = std::map<std::string, std::string>;
   const Security empty;
   struct Case {
      const char *name;
      std::string value;
      Security expected;
   };
   // Basic splits at the first colon, so a password may hold colons and an empty user and password
   // are allowed. Scheme words are case-sensitive and need a single following space, and a Bearer
   // token is taken as sent, space included. Any failure leaves the security context empty.
   const Case cases[] = {
       {"basic",
        Basic("alice:secret"),
        {{"schemeId", "com.korvel.cadu.std.security.user_pass"},
         {"userName", "alice"},
         {"password", "secret"}}},
       {"two colons",
        Basic("alice:se:cret"),
        {{"schemeId", "com.korvel.cadu.std.security.user_pass"},
         {"userName", "alice"},
         {"password", "se:cret"}}},
       {"empty user and password",
        Basic(":"),
        {{"schemeId", "com.korvel.cadu.std.security.user_pass"},
         {"userName", ""},
         {"password", ""}}},
       {"no colon", Basic("alice"), empty},
       {"bad base64", "Basic !!!!", empty},
       {"lower-case basic", "basic " + Base64Encode("alice:secret"), empty},
       {"basic without space", "Basic" + Base64Encode("alice:secret"), empty},
       {"bearer",
        "Bearer tok en",
        {{"schemeId", "com.korvel.cadu.std.security.oauth"}, {"accessToken", "tok en"}}},
       {"bearer without token", "Bearer ", empty},
       {"bearer without space", "Bearer", empty},
       {"lower-case bearer", "bearer token", empty},
       {"unknown scheme", "Digest x", empty},
       {"empty value", "", empty},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      auto context = std::make_shared<ExecutionContext>();
      // What the body said goes, whatever the header's outcome.
      context->securityContext["schemeId"].AssignString("body-scheme");
      context->securityContext["bodyOnly"].AssignString("x");
      // The call is accepted whatever the authorization value holds. The body's entries, bodyOnly
      // included, are gone in every case, as the expected maps show.
      EXPECT_TRUE(Extract({{"authorization", c.value}}, context));
      EXPECT_EQ(EffectiveSecurity(*context), c.expected);
      // Every entry left is a plain string value of kind 1 without an override.
      for (const auto &entry : context->securityContext) {
         EXPECT_EQ(entry.second.primary.kind, 1) << entry.first;
         EXPECT_FALSE(entry.second.override) << entry.first;
      }
   }
}

TEST(ContextExtractorTest, TheAuthorizationParserReportsWhyItFailed)
{
   struct Case {
      const char *name;
      std::string header;
      std::string value;
      bool parsed;
      std::vector<std::string> defaultTexts;
   };
   // The messages show that Basic is tried first and Bearer second. A Bearer value carries one
   // message about the Basic prefix even though parsing succeeds, and a failed value gathers one
   // message from each attempt.
   const Case cases[] = {
       {"basic", "authorization", Basic("a:b"), true, {}},
       {"bearer",
        "authorization",
        "Bearer t",
        true,
        {"Error: Authz header does not start with Basic "}},
       {"no colon",
        "authorization",
        Basic("ab"),
        false,
        {"Error: Wrong format user:password", "Error: Authz header does not start with Bearer "}},
       {"empty token",
        "authorization",
        "Bearer ",
        false,
        {"Error: Authz header does not start with Basic ", "Error: OAuth token is empty"}},
       {"neither",
        "authorization",
        "Token t",
        false,
        {"Error: Authz header does not start with Basic ",
         "Error: Authz header does not start with Bearer "}},
       {"another header", "host", "Bearer t", false, {"Error: Invalid header"}},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      // The "keep" entry shows whether the parser cleared the map: it is gone after any
      // authorization header, parsed or not, and it stays for any other header.
      std::map<std::string, SecurityContextWrappedEntry> security;
      security["keep"].AssignString("before");
      Data::MessageList messages;
      EXPECT_EQ(ParseAuthorizationHeader(c.header, c.value, security, messages), c.parsed);
      std::vector<std::string> texts;
      for (const BaseMessage &message : messages) {
         // Messages for an authorization header carry the id ending in .arg; a header of another
         // name gets the plain extractor id.
         EXPECT_EQ(message.id,
                   c.header == "authorization" ? "cadu.core.extractor.arg" : "cadu.core.extractor");
         texts.push_back(message.defaultMessage);
      }
      EXPECT_EQ(texts, c.defaultTexts);
      // Only an authorization header changes the context.
      EXPECT_EQ(security.count("keep"), c.header == "authorization" ? 0u : 1u);
   }
}

TEST(ContextExtractorTest, TheSessionIdOverridesTheSchemeOfEarlierCredentials)
{
   auto context = std::make_shared<ExecutionContext>();
   // The session id header, read after the credentials, overrides schemeId with the session scheme
   // and adds sessionId, while the Basic entries remain.
   ASSERT_TRUE(Extract({{"authorization", Basic("alice:secret")}, {"korvel-api-session-id", "s1"}},
                       context));
   EXPECT_EQ(
       EffectiveSecurity(*context),
       (std::map<std::string, std::string>{{"schemeId", "com.korvel.cadu.std.security.session_id"},
                                           {"sessionId", "s1"},
                                           {"userName", "alice"},
                                           {"password", "secret"}}));
   // The credentials' scheme stays underneath.
   EXPECT_EQ(context->securityContext["schemeId"].primary.text,
             "com.korvel.cadu.std.security.user_pass");
   // sessionId exists only as an override, so its primary is still the default kind 0.
   EXPECT_EQ(context->securityContext["sessionId"].primary.kind, 0);

   // A session id alone keeps the body's entries as primary values.
   context = std::make_shared<ExecutionContext>();
   context->securityContext["schemeId"].AssignString("body-scheme");
   ASSERT_TRUE(Extract({{"korvel-api-session-id", "s2"}}, context));
   EXPECT_EQ(context->securityContext["schemeId"].primary.text, "body-scheme");
   EXPECT_EQ(EffectiveSecurity(*context)["schemeId"], "com.korvel.cadu.std.security.session_id");
   EXPECT_EQ(EffectiveSecurity(*context)["sessionId"], "s2");
}

TEST(ContextExtractorTest, LaterHeadersWinWhereTheyMeetTheSameEntry)
{
   struct Case {
      const char *name;
      Fields fields;
      const char *key;
      const char *value;
   };
   // Context headers apply in the order sent, but a non-empty user-agent wins over
   // cadu-ctx-$useragent whichever comes first. The last user-agent wins, and an empty one changes
   // nothing.
   const Case cases[] = {
       {"context header after accept-language",
        {{"accept-language", "de"}, {"cadu-ctx-accept-language", "fr"}},
        "accept-language",
        "fr"},
       {"user-agent over the context header sent after it",
        {{"cadu-ctx-$useragent", "ctx"}, {"user-agent", "ua"}},
        "$userAgent",
        "ua"},
       {"user-agent over the context header sent before it",
        {{"user-agent", "ua"}, {"cadu-ctx-$useragent", "ctx"}},
        "$userAgent",
        "ua"},
       {"the last user-agent",
        {{"user-agent", "first"}, {"user-agent", "second"}},
        "$userAgent",
        "second"},
       {"an empty user-agent leaves the context header",
        {{"cadu-ctx-$useragent", "ctx"}, {"user-agent", ""}},
        "$userAgent",
        "ctx"},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      auto context = std::make_shared<ExecutionContext>();
      ASSERT_TRUE(Extract(c.fields, context));
      EXPECT_EQ(EffectiveValue(context->applicationContext[c.key]), c.value);
   }

   // A second authorization header replaces the first one's context entirely, so no user name or
   // password is left beside the Bearer token.
   auto context = std::make_shared<ExecutionContext>();
   ASSERT_TRUE(
       Extract({{"authorization", Basic("alice:secret")}, {"authorization", "Bearer t"}}, context));
   EXPECT_EQ(EffectiveSecurity(*context),
             (std::map<std::string, std::string>{{"schemeId", "com.korvel.cadu.std.security.oauth"},
                                                 {"accessToken", "t"}}));
}

TEST(ContextExtractorTest, TheHostGoesToTheRequestPropertiesAndAnEmptyUserAgentNowhere)
{
   auto context = std::make_shared<ExecutionContext>();
   // Host goes only to the request properties. An empty user-agent, an unknown header and the
   // pseudo-headers leave the application and security contexts empty.
   ASSERT_TRUE(
       Extract({{"host", "appliance:8900"}, {"user-agent", ""}, {"x-other", "1"}}, context));
   EXPECT_TRUE(context->applicationContext.empty());
   EXPECT_TRUE(context->securityContext.empty());
   ASSERT_EQ(context->requestProperties.size(), 1u);
   EXPECT_EQ(EffectiveValue(context->requestProperties["host"]), "appliance:8900");
}

TEST(ContextExtractorTest, ExtractorsRunInOrderOverTheRewoundRangeOnlyForAcceptedCalls)
{
   std::vector<std::string> seen;
   // Each extractor records its tag, the names of every header it walks and the effective opId it
   // finds.
   auto extractor = [&seen](const char *tag) {
      return [&seen, tag](const std::shared_ptr<Transport::HeaderRange> &headers,
                          const std::shared_ptr<ExecutionContext> &context) {
         std::string names;
         for (; !headers->AtEnd(); headers->Next()) {
            names += std::string(headers->Current().Name()) + ",";
         }
         seen.push_back(std::string(tag) + ":" + names +
                        EffectiveValue(context->applicationContext["opId"]));
      };
   };
   auto context = std::make_shared<ExecutionContext>();
   ASSERT_TRUE(Extract({{"cadu-ctx-opid", "o"}}, context, {extractor("a"), extractor("b")}));
   // Both extractors see ":method,:path,cadu-ctx-opid," from the first header on. The opId
   // override "o" is already in place, so extractors run after the built-in headers are applied.
   EXPECT_EQ(seen, (std::vector<std::string>{"a::method,:path,cadu-ctx-opid,o",
                                             "b::method,:path,cadu-ctx-opid,o"}));

   seen.clear();
   // A lone operation header rejects the call before any extractor runs.
   EXPECT_FALSE(Extract({{"cadu-operation", "start"}}, std::make_shared<ExecutionContext>(),
                        {extractor("a")}));
   EXPECT_TRUE(seen.empty());
}

} // namespace
