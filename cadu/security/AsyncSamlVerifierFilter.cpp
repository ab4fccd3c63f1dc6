/*
 * Checks holder-of-key request signatures before a call reaches the next provider. Invoke reads
 * the scheme, signature, timestamp and algorithm entries of the call's security context through
 * HokSignatureData. It then requires a request id, a current timestamp, a readable signature entry
 * and a verifier built from the token's extracted key. Next it rewrites the shared security
 * context and serializes the request from a body-only copy through VerifierStreambuf into the
 * verifier. A verified call gets the token in its properties and is forwarded, and each refusal is
 * answered with Unauthenticated carrying the authentication-required message.
 */
#include "security/AsyncSamlVerifierFilter.h"

#include <sstream>

#include "core/Message.h"
#include "core/RequestId.h"
#include "log/Printable.h"
#include "protocol/json/JsonApiRequestSerializer.h"
#include "std/Errors.h"

namespace Cadu
{
namespace Security
{
namespace Filters
{

namespace
{

// GetSecurityMessage scans rows until the null id, so new rows must go before the terminating row.
const MessageCatalogRow SecurityMessageCatalog[] = {
    {"cadu.security.saml.token.missing", "Missing SAML token"},
    {"cadu.security.saml.private.key.missing", "Missing private key"},
    {"cadu.security.authentication.required", "Authentication required"},
    {"cadu.security.saml.token.missing.parameter", "Missing parameter: {1}"},
    {nullptr, nullptr},
};

// The signed text names the algorithm the caller used; the handler after this
// filter only needs to know that a verified token is there.
const char PropertyAlgorithm[] = "RS256";

// Returns a pointer into context that stays valid only while the entry is neither erased nor its
// map destroyed. HokSignatureData keeps these pointers.
const Core::SecurityContextWrappedEntry *
Find(const std::map<std::string, Core::SecurityContextWrappedEntry> &context, const char *key)
{
   auto entry = context.find(key);
   return entry == context.end() ? nullptr : &entry->second;
}

// Works on a local copy of the caller's const function and makes a final delivery with
// FinalProgress and no continuation.
void ReplyAuthenticationRequired(const Core::AsyncApiResultFn &resultFn)
{
   Data::MessageList messages{BaseMessage(AuthenticationRequiredMessage,
                                          GetSecurityMessage(AuthenticationRequiredMessage), {})};
   auto error = Com::Korvel::Cadu::Std::Errors::Unauthenticated::MakeErrorValue(messages);
   Core::AsyncApiResultFn once = resultFn;
   InvokeTerminatingResultCb(once, Core::MethodResult::MakeError(error), FinalProgress, nullptr);
}

struct SignatureEntry {
   std::string token;
   std::string value;
};

// Needs kind 2 and both the samlToken and value fields. Otherwise entry is left untouched and
// false is returned.
bool ReadSignatureEntry(const Core::SecurityContextValue &value, SignatureEntry &entry)
{
   if (value.kind != 2) {
      return false;
   }
   auto token = value.fields.find("samlToken");
   auto signature = value.fields.find("value");
   if (token == value.fields.end() || signature == value.fields.end()) {
      return false;
   }
   entry.token = token->second;
   entry.value = signature->second;
   return true;
}

// The call's own context is left as the caller signed it, less the signature:
// later stages see the scheme and the timestamp the caller sent.
void PrepareSecurityContext(std::map<std::string, Core::SecurityContextWrappedEntry> &context,
                            const Core::SecurityContextValue &timestamp,
                            const std::string &algorithm)
{
   // Erasing signature and timestamp also drops their header overrides. Timestamp is then written
   // back as a body value holding the effective value read before the erase. signatureAlgorithm
   // ends as the algorithm the caller named.
   context["schemeId"].AssignString(SamlHokScheme);
   context["signatureAlgorithm"].AssignString(PropertyAlgorithm);
   context.erase("signature");
   context.erase("timestamp");
   context["timestamp"].primary = timestamp;
   context["signatureAlgorithm"].AssignString(algorithm);
}

// The next provider receives these properties for a verified call only.
void SetHokProperties(std::map<std::string, std::string> &properties, const std::string &token)
{
   properties["schemeId"] = SamlHokScheme;
   properties["samlHokToken"] = token;
   properties["samlHokTokenAlgorithm"] = PropertyAlgorithm;
}

// Only for the log of a mismatch: the success path never holds the text.
std::string SerializeToString(const std::string &requestId,
                              const std::shared_ptr<const Core::MethodIdentifier> &method,
                              const Data::DataValuePtr &input,
                              const std::shared_ptr<const Core::ExecutionContext> &context)
{
   // Any serialization error is ignored; only the text goes to the log.
   std::stringbuf text;
   std::shared_ptr<const Data::ErrorValue> error;
   Protocol::Json::JsonApiRequestSerializer<Protocol::Json::Secure>().Serialize(
       requestId, method, input, context, text, error);
   return text.str();
}

// Entries that exist only because of a header are left out of the signed copy.
bool KeepApplicationEntry(const std::pair<std::string, Core::ApplicationContextEntry> &entry)
{
   return !Core::IsHeaderOnly(entry.second);
}

bool KeepSecurityEntry(const std::pair<std::string, Core::SecurityContextWrappedEntry> &entry)
{
   return !Core::IsHeaderOnly(entry.second);
}

} // namespace

const char *GetSecurityMessage(const std::string &id)
{
   // An id that matches no row gets the fallback text.
   for (const MessageCatalogRow *row = SecurityMessageCatalog; row->id; ++row) {
      if (id == row->id) {
         return row->text;
      }
   }
   return "Unknown message.";
}

// The full count is reported as written, so the stream never sees a short write.
std::streamsize VerifierStreambuf::xsputn(const char *data, std::streamsize count)
{
   verifier->Update(data, static_cast<size_t>(count));
   return count;
}

// EOF is a flush with nothing to add and is answered with a non-EOF value so the stream does not
// fail. Since no put area is set up, every single-character write lands here and is digested
// alone.
VerifierStreambuf::int_type VerifierStreambuf::overflow(int_type character)
{
   if (traits_type::eq_int_type(character, traits_type::eof())) {
      return traits_type::not_eof(character);
   }
   char one = traits_type::to_char_type(character);
   verifier->Update(&one, 1);
   return 1;
}

// Without the holder-of-key scheme the three pointers stay null and complete stays false, so
// callers test scheme first.
HokSignatureData::HokSignatureData(
    const std::map<std::string, Core::SecurityContextWrappedEntry> &securityContext)
{
   const Core::SecurityContextWrappedEntry *schemeId = Find(securityContext, "schemeId");
   scheme = schemeId && Core::EffectiveValue(*schemeId).text == SamlHokScheme;
   if (!scheme) {
      return;
   }
   signature = Find(securityContext, "signature");
   timestamp = Find(securityContext, "timestamp");
   signatureAlgorithm = Find(securityContext, "signatureAlgorithm");
   complete = signature && timestamp && signatureAlgorithm;
}

// Fails on a value that is not kind 2, on a missing field, or on either field failing to parse.
bool RequestTimestamp::Read(const Core::SecurityContextValue &value, RequestTimestamp &timestamp)
{
   if (value.kind != 2) {
      return false;
   }
   auto created = value.fields.find("created");
   auto expires = value.fields.find("expires");
   return created != value.fields.end() && expires != value.fields.end() &&
          DateTime::Parse(created->second, timestamp.created) &&
          DateTime::Parse(expires->second, timestamp.expires);
}

// With tolerance 300, created at 1000 and expires at 1600, any now from 700 to 1900 passes,
// provided the texts also sort.
bool RequestTimestamp::IsCurrent(int64_t tolerance, int64_t now) const
{
   return created.GetText() < expires.GetText() && created.GetSeconds() - tolerance <= now &&
          now <= expires.GetSeconds() + tolerance;
}

AsyncSamlVerifierFilter::AsyncSamlVerifierFilter(
    std::shared_ptr<Core::AsyncApiProvider> next,
    std::shared_ptr<Dsig::VerifierFactory> verifierFactory, KeyExtractor keyExtractor,
    std::shared_ptr<Log::Logger> logger, int64_t clockTolerance, Clock clock)
    : next(std::move(next)), verifierFactory(std::move(verifierFactory)),
      keyExtractor(std::move(keyExtractor)), logger(std::move(logger)),
      clockTolerance(clockTolerance), clock(std::move(clock))
{
   // A null clock is replaced here so that Invoke can always call clock().
   if (!this->clock) {
      this->clock = [] { return DateTime::Now().GetSeconds(); };
   }
}

std::shared_ptr<AsyncSamlVerifierFilter>
createAsyncSamlVerifierFilter(std::shared_ptr<Core::AsyncApiProvider> next,
                              std::shared_ptr<Dsig::VerifierFactory> verifierFactory,
                              KeyExtractor keyExtractor, std::shared_ptr<Log::Logger> logger,
                              int64_t clockTolerance, Clock clock)
{
   return std::make_shared<AsyncSamlVerifierFilter>(std::move(next), std::move(verifierFactory),
                                                    std::move(keyExtractor), std::move(logger),
                                                    clockTolerance, std::move(clock));
}

void AsyncSamlVerifierFilter::LogRefusal(const std::string &text, const std::string &requestId,
                                         const Core::MethodIdentifier &method) const
{
   if (!logger) {
      return;
   }
   if (auto record = logger->OpenRecord(Log::Error)) {
      // The caller chose the request id and the method's names.
      record->Stream() << "[AsyncSamlVerifierFilter] " << text << Log::Printable(requestId)
                       << " Method:" << Log::Printable(method.GetFullName());
   }
}

void AsyncSamlVerifierFilter::Invoke(
    const std::shared_ptr<const Core::MethodIdentifier> &methodIdentifier,
    const Data::DataValuePtr &input, const std::shared_ptr<Core::AsyncActivation> &activation,
    const Core::AsyncApiResultFn &resultFn)
{
   // A call without a context is read against an empty map, fails the scheme check and is
   // forwarded untouched.
   static const std::map<std::string, Core::SecurityContextWrappedEntry> noContext;
   const std::shared_ptr<Core::ExecutionContext> &context = activation->context;
   HokSignatureData data(context ? context->securityContext : noContext);
   if (!data.scheme) {
      next->Invoke(methodIdentifier, input, activation, resultFn);
      return;
   }

   std::string requestId;
   // A missing request id is refused without logging.
   if (!Core::GetRequestId(activation->properties, requestId)) {
      ReplyAuthenticationRequired(resultFn);
      return;
   }
   if (!data.complete) {
      LogRefusal("Invalid security context. RequestId: ", requestId, *methodIdentifier);
      ReplyAuthenticationRequired(resultFn);
      return;
   }

   // These are copies because PrepareSecurityContext later erases the entries that data points
   // into.
   const Core::SecurityContextValue timestampValue = Core::EffectiveValue(*data.timestamp);
   const std::string algorithm = Core::EffectiveValue(*data.signatureAlgorithm).text;

   RequestTimestamp timestamp;
   if (!RequestTimestamp::Read(timestampValue, timestamp) ||
       !timestamp.IsCurrent(clockTolerance, clock())) {
      LogRefusal("Invalid timestamp. RequestId: ", requestId, *methodIdentifier);
      ReplyAuthenticationRequired(resultFn);
      return;
   }

   SignatureEntry signature;
   if (!ReadSignatureEntry(Core::EffectiveValue(*data.signature), signature)) {
      LogRefusal("Invalid Signature entry. RequestId: ", requestId, *methodIdentifier);
      ReplyAuthenticationRequired(resultFn);
      return;
   }

   // The factory gets the caller's algorithm and the key extracted from the token; a null verifier
   // refuses the call.
   const std::string key = keyExtractor(signature.token);
   Data::MessageList messages;
   std::shared_ptr<Dsig::Verifier> verifier =
       verifierFactory->CreateVerifier(algorithm, key, messages);
   if (!verifier) {
      LogRefusal("Invalid algorithm/key. Algorithm: [" + Log::Printable(algorithm) + "] Key: [" +
                     key + "]. RequestId: ",
                 requestId, *methodIdentifier);
      ReplyAuthenticationRequired(resultFn);
      return;
   }

   // The shared context is rewritten before it is copied, so both the signed text and the
   // providers after this filter see the rewritten entries. This point is reached only with a
   // non-null context, since a null one never has the scheme.
   PrepareSecurityContext(context->securityContext, timestampValue, algorithm);
   std::shared_ptr<const Core::ExecutionContext> signedContext = CopyCtx(context);
   {
      // The block limits the streambuf's life to this serialization, which feeds the whole request
      // text to the verifier.
      VerifierStreambuf digest(verifier);
      std::shared_ptr<const Data::ErrorValue> error;
      Protocol::Json::JsonApiRequestSerializer<Protocol::Json::Secure>().Serialize(
          requestId, methodIdentifier, input, signedContext, digest, error);
   }

   if (verifier->Verify(signature.value, messages)) {
      SetHokProperties(activation->properties, signature.token);
      next->Invoke(methodIdentifier, input, activation, resultFn);
      return;
   }

   LogRefusal("Signature mismatch. RequestId: ", requestId, *methodIdentifier);
   // The canonical text is serialized a second time only here, and only when the logger opens a
   // debug record.
   if (logger) {
      if (auto record = logger->OpenRecord(Log::Debug)) {
         record->Stream() << "[AsyncSamlVerifierFilter] Cannonical Message: "
                          << SerializeToString(requestId, methodIdentifier, input, signedContext);
      }
   }
   ReplyAuthenticationRequired(resultFn);
}

std::shared_ptr<Core::ExecutionContext>
AsyncSamlVerifierFilter::CopyCtx(const std::shared_ptr<const Core::ExecutionContext> &context)
{
   // Only the two context maps are filled. Header-only entries are dropped, and each kept entry
   // carries its body value alone.
   auto copy = std::make_shared<Core::ExecutionContext>();
   CopyOriganlEntries(context->applicationContext, copy->applicationContext, KeepApplicationEntry);
   CopyOriganlEntries(context->securityContext, copy->securityContext, KeepSecurityEntry);
   return copy;
}

} // namespace Filters
} // namespace Security
} // namespace Cadu
