// Checks a caller's signature over a request: a factory makes one verifier
// per request, the request text is streamed into it, and the signature is
// checked once at the end. Failures are reported as messages, never thrown.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "data/DataValue.h"

namespace Cadu
{
namespace Security
{
namespace Dsig
{

using Data::MessageList;

class Verifier
{
public:
   // Adds bytes to the signed text; they are digested at once, never kept.
   virtual void Update(const void *data, size_t length) = 0;
   // The Base64 signature checked over everything fed so far. Called once.
   virtual bool Verify(const std::string &signature, MessageList &messages) = 0;
   virtual ~Verifier() = default;
};

class VerifierFactory
{
public:
   // key: Base64 of a DER public key. Empty, with one message appended, when
   // the key or the algorithm name is refused.
   virtual std::shared_ptr<Verifier>
   CreateVerifier(const std::string &algorithm, const std::string &key, MessageList &messages) = 0;
   virtual ~VerifierFactory() = default;
};

} // namespace Dsig
} // namespace Security
} // namespace Cadu
