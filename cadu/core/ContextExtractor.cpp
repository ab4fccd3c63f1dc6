/*
 * Reads a call's request headers into its execution context. Routing headers are checked against
 * the body's method, context and session headers become overrides beside the body's values, and an
 * authorization header is parsed into a fresh security context. ExtractExecutionContext walks the
 * range once and dispatches each header by name to these helpers. It then checks that service and
 * operation came together, applies the user agent, and rewinds the range for each application
 * extractor in turn. ParseAuthorizationHeader reports its failures as messages instead of refusing
 * the call.
 */
#include "core/ContextExtractor.h"

#include "core/Message.h"
#include "util/Base64.h"

namespace Cadu
{
namespace Core
{

namespace
{

// Every application-context header carries this prefix; ContextKeyOfHeader strips it to get the
// key.
constexpr std::string_view ContextHeaderPrefix = "cadu-ctx-";
constexpr std::string_view BasicPrefix = "Basic ";
constexpr std::string_view BearerPrefix = "Bearer ";

const char *const OAuthScheme = "com.korvel.cadu.std.security.oauth";
const char *const SessionIdScheme = "com.korvel.cadu.std.security.session_id";

// substr clamps the count to the text's length, so a text shorter than the prefix compares unequal
// instead of throwing.
bool StartsWith(std::string_view text, std::string_view prefix)
{
   return text.substr(0, prefix.size()) == prefix;
}

// Header names arrive lower-cased, but some application-context keys are
// mixed-case; these are the keys headers can reach under their real names.
std::string ContextKeyOfHeader(std::string_view name)
{
   static const std::map<std::string_view, const char *> keys = {
       {"cadu-ctx-$donotroute", "$doNotRoute"},
       {"cadu-ctx-$showunreleasedapis", "$showUnreleasedAPIs"},
       {"cadu-ctx-$useragent", "$userAgent"},
       {"cadu-ctx-actid", "actId"},
       {"cadu-ctx-activationid", "ActivationId"},
       {"cadu-ctx-opid", "opId"},
       {"cadu-ctx-korvelsessionid", "korvelSessionId"},
   };
   // The lookup is on the whole lower-cased name, prefix included; for example "cadu-ctx-opid"
   // maps to "opId".
   auto found = keys.find(name);
   if (found != keys.end()) {
      return found->second;
   }
   // Unlisted names keep their lower-cased remainder, e.g. "cadu-ctx-format-locale" gives
   // "format-locale".
   return std::string(name.substr(ContextHeaderPrefix.size()));
}

void AppendArgMessage(Data::MessageList &messages, const std::string &text)
{
   messages.push_back(MakeMessage("cadu.core.extractor.arg", text));
}

bool ParseBasic(std::string_view value,
                std::map<std::string, SecurityContextWrappedEntry> &securityContext,
                Data::MessageList &messages)
{
   if (!StartsWith(value, BasicPrefix)) {
      AppendArgMessage(messages, "Authz header does not start with " + std::string(BasicPrefix));
      return false;
   }
   // A decoding fault leaves whatever bytes came out; the colon test below
   // then decides.
   std::string ignored;
   std::string decoded = Base64Decode(std::string(value.substr(BasicPrefix.size())), ignored);
   // The first colon splits, so a decoded "user:pa:ss" yields user "user" and password "pa:ss"; a
   // password may hold colons but a user name cannot.
   size_t colon = decoded.find(':');
   if (colon == std::string::npos) {
      AppendArgMessage(messages, "Wrong format user:password");
      return false;
   }
   // Fields are written only after the format is proven, so a failed Basic parse leaves the map
   // untouched for the Bearer attempt.
   securityContext["schemeId"].AssignString(UserPassScheme);
   securityContext["userName"].AssignString(decoded.substr(0, colon));
   securityContext["password"].AssignString(decoded.substr(colon + 1));
   return true;
}

bool ParseBearer(std::string_view value,
                 std::map<std::string, SecurityContextWrappedEntry> &securityContext,
                 Data::MessageList &messages)
{
   if (!StartsWith(value, BearerPrefix)) {
      AppendArgMessage(messages, "Authz header does not start with " + std::string(BearerPrefix));
      return false;
   }
   // The token is everything after the prefix's single space, taken verbatim; "Bearer" with no
   // space fails the prefix test.
   std::string_view token = value.substr(BearerPrefix.size());
   if (token.empty()) {
      AppendArgMessage(messages, "OAuth token is empty");
      return false;
   }
   securityContext["schemeId"].AssignString(OAuthScheme);
   securityContext["accessToken"].AssignString(std::string(token));
   return true;
}

void SetSecurityOverride(std::map<std::string, SecurityContextWrappedEntry> &securityContext,
                         const std::string &key, std::string_view text)
{
   // Kind 1 marks a text override; the primary is left as is, so an entry the body never sent has
   // empty primary text and counts as header-only.
   securityContext[key].override = SecurityContextValue{std::string(text), {}, 1};
}

} // namespace

void SetContextOverride(std::map<std::string, ApplicationContextEntry> &entries,
                        const std::string &key, const std::string &value)
{
   // operator[] creates a missing entry with an empty primary, which IsHeaderOnly later recognizes
   // as header-only.
   entries[key].override = value;
}

bool ParseAuthorizationHeader(std::string_view name, std::string_view value,
                              std::map<std::string, SecurityContextWrappedEntry> &securityContext,
                              Data::MessageList &messages)
{
   if (name != "authorization") {
      messages.push_back(MakeMessage("cadu.core.extractor"));
      return false;
   }
   // Whatever the context held before, from the body or an earlier header,
   // gives way to this header's outcome.
   std::map<std::string, SecurityContextWrappedEntry> parsed;
   // Bearer is tried only after Basic fails, so when both fail there is one message from each
   // attempt.
   bool ok = ParseBasic(value, parsed, messages) || ParseBearer(value, parsed, messages);
   securityContext = std::move(parsed);
   return ok;
}

bool ExtractExecutionContext(const std::shared_ptr<Transport::HeaderRange> &headers,
                             const std::shared_ptr<const MethodIdentifier> &method,
                             const std::shared_ptr<ExecutionContext> &context,
                             const std::vector<ExecutionContextExtractor> &extractors)
{
   if (!headers) {
      return true;
   }
   // The names stand empty when the method or its interface is missing, so a routing header then
   // matches only if its value is empty too.
   const std::string noName;
   const std::string &operation = method ? method->name : noName;
   const std::string &service = method && method->interface ? method->interface->name : noName;

   bool sawService = false;
   bool sawOperation = false;
   std::string userAgent;
   // Headers are handled in arrival order; a repeated context header overwrites the earlier
   // override, so the last one wins.
   for (; !headers->AtEnd(); headers->Next()) {
      const Transport::Header &header = headers->Current();
      std::string_view name = header.Name();
      std::string_view value = header.Value();
      if (name == "cadu-operation") {
         // A mismatch returns at once, leaving the range mid-way and the overrides that earlier
         // headers set in place.
         if (value != operation) {
            return false;
         }
         sawOperation = true;
      } else if (name == "cadu-service") {
         if (value != service) {
            return false;
         }
         sawService = true;
      } else if (name == "accept-language") {
         SetContextOverride(context->applicationContext, "accept-language", std::string(value));
      } else if (StartsWith(name, ContextHeaderPrefix)) {
         SetContextOverride(context->applicationContext, ContextKeyOfHeader(name),
                            std::string(value));
      } else if (name == "korvel-api-session-id") {
         // A session id header sets both the scheme and the id as text overrides, leaving any body
         // values beneath them.
         SetSecurityOverride(context->securityContext, "schemeId", SessionIdScheme);
         SetSecurityOverride(context->securityContext, "sessionId", value);
      } else if (name == "user-agent") {
         // Applied only after the loop, so it overrides a "cadu-ctx-$useragent" header wherever
         // the two stand; among several user-agent headers the last wins.
         userAgent = std::string(value);
      } else if (name == "authorization") {
         // A bad credential does not refuse the call: it goes on without
         // credentials and the authentication filters answer it.
         Data::MessageList unread;
         // The messages are discarded. The parse replaces the whole security context even when it
         // fails, so a session id set by an earlier header is lost; header order matters here.
         ParseAuthorizationHeader(name, value, context->securityContext, unread);
      } else if (name == "host") {
         // The host goes to the request properties, not to the application context.
         SetContextOverride(context->requestProperties, "host", std::string(value));
      }
   }
   // Both routing headers or neither must appear: a request carrying only "cadu-service" ends with
   // sawService true and sawOperation false, and is refused.
   if (sawService != sawOperation) {
      return false;
   }
   if (!userAgent.empty()) {
      SetContextOverride(context->applicationContext, "$userAgent", userAgent);
   }
   for (const ExecutionContextExtractor &extract : extractors) {
      // Rewinding before each extractor gives every one the full range, however far the previous
      // one read.
      headers->Reset();
      extract(headers, context);
   }
   return true;
}

} // namespace Core
} // namespace Cadu
