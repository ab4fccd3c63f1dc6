// Completes a call's execution context from its HTTP request headers before
// the provider sees it: operation and service names (which must agree with the
// body), application-context overrides, credentials and session id for the
// security context, user agent and host. Only a disagreement refuses the call;
// bad credentials leave it without any, for the authentication filters.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ExecutionContext.h"
#include "core/MethodIdentifier.h"
#include "data/DataValue.h"
#include "transport/Header.h"

namespace Cadu
{
namespace Core
{

// Further extraction an application adds; it cannot refuse the call.
using ExecutionContextExtractor = std::function<void(
    const std::shared_ptr<Transport::HeaderRange> &, const std::shared_ptr<ExecutionContext> &)>;

// False refuses the call: "cadu-operation" or "cadu-service" disagreeing with
// the body's method, or only one of the two present. The range is read from
// where it stands (callers hand it rewound) and rewound for each extractor. No
// range: true, the context unchanged.
bool ExtractExecutionContext(const std::shared_ptr<Transport::HeaderRange> &headers,
                             const std::shared_ptr<const MethodIdentifier> &method,
                             const std::shared_ptr<ExecutionContext> &context,
                             const std::vector<ExecutionContextExtractor> &extractors);

// A header's value for key: a new key gets an empty primary value, an
// existing one keeps the body's value under the override.
void SetContextOverride(std::map<std::string, ApplicationContextEntry> &entries,
                        const std::string &key, const std::string &value);

// Replaces the security context with what an "authorization" header stands
// for: Basic user and password, else a Bearer token. Each failed parse appends
// its reason; when both fail the context ends empty and false is returned. A
// header of another name appends "cadu.core.extractor" and changes nothing.
bool ParseAuthorizationHeader(std::string_view name, std::string_view value,
                              std::map<std::string, SecurityContextWrappedEntry> &securityContext,
                              Data::MessageList &messages);

} // namespace Core
} // namespace Cadu
