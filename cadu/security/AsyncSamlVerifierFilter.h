// The holder-of-key request-signature filter: the outermost provider, which
// admits a holder-of-key call only when the caller signed the request text
// with the key of its token's confirmation certificate. The caller signed the
// text as the request serializer writes it from the body alone, so the text
// is re-created from a copy of the context that holds only what the body sent.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <streambuf>
#include <string>
#include <utility>

#include "core/ExecutionContext.h"
#include "log/Logger.h"
#include "provider/AsyncApiProvider.h"
#include "security/Verifier.h"
#include "util/DateTime.h"
#include "util/RangeViews.h"

namespace Cadu
{
namespace Security
{
namespace Filters
{

// The entry with its body value alone: a header's override is dropped.
inline std::pair<std::string, Core::ApplicationContextEntry>
OriginalEntry(const std::pair<std::string, Core::ApplicationContextEntry> &entry)
{
   return {entry.first, Core::ApplicationContextEntry{entry.second.primary, boost::none}};
}

inline std::pair<std::string, Core::SecurityContextWrappedEntry>
OriginalEntry(const std::pair<std::string, Core::SecurityContextWrappedEntry> &entry)
{
   return {entry.first, Core::SecurityContextWrappedEntry{entry.second.primary, boost::none}};
}

// Inserts into destination every entry of source that keep accepts, with its
// body value alone.
template <class Map>
void CopyOriganlEntries(const Map &source, Map &destination,
                        std::function<bool(const typename ContainerRange<Map>::Element &)> keep)
{
   using Element = typename ContainerRange<Map>::Element;
   ContainerRange<Map> all(source);
   FilterRange<Element> kept(all, std::move(keep));
   MapRange<Element, Element> original(kept,
                                       [](const Element &entry) { return OriginalEntry(entry); });
   for (; !original.AtEnd(); original.Next()) {
      destination.insert(original.Current());
   }
}

using Core::SamlHokScheme;
inline constexpr const char *AuthenticationRequiredMessage =
    "cadu.security.authentication.required";

// The default text of an id of the security catalog, or "Unknown message.".
const char *GetSecurityMessage(const std::string &id);

// From the token's XML text to the Base64 DER public key that verifies the
// caller's signatures; empty when the token is not trusted or has no key.
using KeyExtractor = std::function<std::string(const std::string &token)>;
// Whole seconds since the epoch, UTC.
using Clock = std::function<int64_t()>;

// Hands every byte written to it straight to the verifier, keeping none, so
// the request text is digested as the serializer writes it.
class VerifierStreambuf : public std::streambuf
{
public:
   explicit VerifierStreambuf(std::shared_ptr<Dsig::Verifier> verifier)
       : verifier(std::move(verifier))
   {
   }

protected:
   std::streamsize xsputn(const char *data, std::streamsize count) override;
   int_type overflow(int_type character) override;

private:
   std::shared_ptr<Dsig::Verifier> verifier;
};

// The holder-of-key entries of a security context, borrowed from it.
struct HokSignatureData {
   explicit HokSignatureData(
       const std::map<std::string, Core::SecurityContextWrappedEntry> &securityContext);

   bool scheme = false;   // "schemeId" names the holder-of-key scheme
   bool complete = false; // and the three entries below are all present
   const Core::SecurityContextWrappedEntry *signature = nullptr;
   const Core::SecurityContextWrappedEntry *timestamp = nullptr;
   const Core::SecurityContextWrappedEntry *signatureAlgorithm = nullptr;
};

struct RequestTimestamp {
   // False unless value is a map holding parseable "created" and "expires".
   static bool Read(const Core::SecurityContextValue &value, RequestTimestamp &timestamp);
   // created's text sorts strictly before expires' text, and now lies within
   // [created - tolerance, expires + tolerance].
   bool IsCurrent(int64_t tolerance, int64_t now) const;

   DateTime expires;
   DateTime created;
};

class AsyncSamlVerifierFilter : public Core::AsyncApiProvider
{
public:
   AsyncSamlVerifierFilter(std::shared_ptr<Core::AsyncApiProvider> next,
                           std::shared_ptr<Dsig::VerifierFactory> verifierFactory,
                           KeyExtractor keyExtractor, std::shared_ptr<Log::Logger> logger,
                           int64_t clockTolerance, Clock clock);

   std::string GetName() const override { return "AsyncSamlVerifierFilter"; }
   // A holder-of-key call is answered at once with Unauthenticated unless its
   // signature verifies; a verified one reaches next with the token in the
   // activation's properties. Calls of other schemes reach next untouched.
   void Invoke(const std::shared_ptr<const Core::MethodIdentifier> &methodIdentifier,
               const Data::DataValuePtr &input,
               const std::shared_ptr<Core::AsyncActivation> &activation,
               const Core::AsyncApiResultFn &resultFn) override;

   // The application and security contexts as the body sent them: entries
   // that only a header created are left out, the others keep their body
   // value. Request properties never take part in the signed text.
   static std::shared_ptr<Core::ExecutionContext>
   CopyCtx(const std::shared_ptr<const Core::ExecutionContext> &context);

private:
   // Opens a record at severity and, when the logger takes it, writes text,
   // the request id and the method's full name.
   void LogRefusal(const std::string &text, const std::string &requestId,
                   const Core::MethodIdentifier &method) const;

   std::shared_ptr<Core::AsyncApiProvider> next;
   std::shared_ptr<Dsig::VerifierFactory> verifierFactory;
   KeyExtractor keyExtractor;
   std::shared_ptr<Log::Logger> logger; // may be empty: nothing is logged
   int64_t clockTolerance;              // seconds
   Clock clock;
};

// clock defaults to the system's UTC time; tests pass their own.
std::shared_ptr<AsyncSamlVerifierFilter>
createAsyncSamlVerifierFilter(std::shared_ptr<Core::AsyncApiProvider> next,
                              std::shared_ptr<Dsig::VerifierFactory> verifierFactory,
                              KeyExtractor keyExtractor, std::shared_ptr<Log::Logger> logger,
                              int64_t clockTolerance, Clock clock = nullptr);

} // namespace Filters
} // namespace Security
} // namespace Cadu
