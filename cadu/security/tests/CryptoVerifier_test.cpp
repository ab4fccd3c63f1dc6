// The request-signature verifier over keys and signatures made here with
// OpenSSL, as a holder-of-key caller would make them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <openssl/dsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "security/CryptoVerifier.h"
#include "security/tests/TestKeys.h"
#include "util/Base64.h"

namespace
{

using namespace Cadu;
using Cadu::Security::Openssl::Dsig::CryptoVerifierFactory;
using Cadu::Security::Openssl::Dsig::GetCryptoMessageTemplate;

using namespace SecurityTest;

// Makes a DSA key pair in two steps: 2048-bit parameters first, then Generate builds a key from
// them. The owned pointer frees the parameter object when the function returns, after Generate has
// used it. Any failed step gives null, which the test asserts.
KeyPtr GenerateDsa()
{
   std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
       EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr), EVP_PKEY_CTX_free);
   EVP_PKEY *params = nullptr;
   if (!ctx || EVP_PKEY_paramgen_init(ctx.get()) != 1 ||
       EVP_PKEY_CTX_set_dsa_paramgen_bits(ctx.get(), 2048) != 1 ||
       EVP_PKEY_paramgen(ctx.get(), &params) != 1) {
      return nullptr;
   }
   KeyPtr owned(params, EVP_PKEY_free);
   return Generate("DSA", params);
}

// The one text signed and verified in these tests. Its bytes must reach the verifier exactly as
// Sign saw them.
const std::string SignedText =
    R"({"jsonrpc":"2.0","method":"com.korvel.appliance.pevo.service.start","id":"7"})";

// Feeds the text in pieces of the given size.
bool VerifyInPieces(const std::shared_ptr<Security::Dsig::Verifier> &verifier,
                    const std::string &text, size_t piece, const std::string &signature,
                    Data::MessageList &messages)
{
   // The last piece takes what is left: a 10-byte text in pieces of 4 is fed as 4, 4 and 2 bytes.
   // The piece size must be above zero, or the loop never advances.
   for (size_t at = 0; at < text.size(); at += piece) {
      verifier->Update(text.data() + at, std::min(piece, text.size() - at));
   }
   return verifier->Verify(signature, messages);
}

// Every RS and ES name verifies an RSA signature made with the matching digest, since the name
// picks only the digest. A digest other than the one the name picks gives a plain false with no
// message. ERR_peek_error returning 0 shows that no step left errors in the thread's queue.
TEST(CryptoVerifierTest, TheNameChoosesTheDigestAndTheKeyTheScheme)
{
   ASSERT_TRUE(RsaKey());
   struct Case {
      const char *algorithm;
      const EVP_MD *signedWith;
      bool verifies;
   } cases[] = {
       {"RS256", EVP_sha256(), true},  {"RS384", EVP_sha384(), true},
       {"RS512", EVP_sha512(), true},  {"ES256", EVP_sha256(), true},
       {"ES384", EVP_sha384(), true},  {"ES512", EVP_sha512(), true},
       {"RS384", EVP_sha256(), false}, {"ES256", EVP_sha512(), false},
   };
   CryptoVerifierFactory factory;
   for (const Case &c : cases) {
      // Pieces of one byte, of seven bytes and of the whole text must all give the same answer.
      for (size_t piece : {size_t(1), size_t(7), SignedText.size()}) {
         SCOPED_TRACE(std::string(c.algorithm) + " pieces of " + std::to_string(piece));
         Data::MessageList messages;
         auto verifier = factory.CreateVerifier(c.algorithm, PublicKeyText(RsaKey()), messages);
         ASSERT_TRUE(verifier);
         EXPECT_EQ(VerifyInPieces(verifier, SignedText, piece,
                                  Sign(RsaKey(), c.signedWith, SignedText), messages),
                   c.verifies);
         EXPECT_TRUE(messages.empty());
         EXPECT_EQ(0u, ERR_peek_error());
      }
   }
}

// Flipping the low bit of the first, middle or last byte makes the check false, and the mismatch
// adds no message.
TEST(CryptoVerifierTest, OneChangedByteOfTheTextFailsWithoutAMessage)
{
   CryptoVerifierFactory factory;
   std::string signature = Sign(RsaKey(), EVP_sha256(), SignedText);
   for (size_t at : {size_t(0), SignedText.size() / 2, SignedText.size() - 1}) {
      std::string changed = SignedText;
      changed[at] ^= 1;
      Data::MessageList messages;
      auto verifier = factory.CreateVerifier("RS256", PublicKeyText(RsaKey()), messages);
      ASSERT_TRUE(verifier);
      EXPECT_FALSE(VerifyInPieces(verifier, changed, 5, signature, messages));
      EXPECT_TRUE(messages.empty());
   }
}

// With no Update the digest covers zero bytes, so a signature over "" verifies.
TEST(CryptoVerifierTest, WithoutUpdatesTheSignatureCoversTheEmptyText)
{
   CryptoVerifierFactory factory;
   Data::MessageList messages;
   auto verifier = factory.CreateVerifier("RS512", PublicKeyText(RsaKey()), messages);
   ASSERT_TRUE(verifier);
   EXPECT_TRUE(verifier->Verify(Sign(RsaKey(), EVP_sha512(), ""), messages));
   EXPECT_TRUE(messages.empty());
}

TEST(CryptoVerifierTest, AlgorithmNamesOutsideTheTableAreRefused)
{
   CryptoVerifierFactory factory;
   // Each name is outside the table: a different case, a name not listed, the empty name, or a
   // trailing blank. Each gives exactly one message whose default text puts the name in place of
   // {1}.
   for (const char *name : {"rs256", "es512", "Rs384", "HS256", "_UNKNOWN", "", "RS256 "}) {
      SCOPED_TRACE(name);
      Data::MessageList messages;
      EXPECT_FALSE(factory.CreateVerifier(name, PublicKeyText(RsaKey()), messages));
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages.front(), BaseMessage("cadu.crypto.unknown.algorithm",
                                              std::string("Unknown algorithm: ") + name, {name}));
   }
}

// Every case is tried with a valid name and an invalid one, and the message is always about the
// key, since the key is checked first. Base64 errors come from the decoder. The "no key bytes"
// case, the empty key (which decodes to no bytes) and an elliptic-curve key (which is neither RSA
// nor DSA) fail in OpenSSL.
TEST(CryptoVerifierTest, KeysThatDoNotDecodeAreRefusedBeforeTheName)
{
   struct Case {
      const char *what;
      std::string key;
      const char *messageId;
      const char *textStart;
   } cases[] = {
       {"not Base64", "not*base64", "cadu.crypto.base64.decode.error",
        "crypto base64 decode error: "},
       {"truncated Base64", "QUJD\nQQ", "cadu.crypto.base64.decode.error",
        "crypto base64 decode error: "},
       {"no key bytes", Base64Encode("hello, world"), "cadu.crypto.key.error",
        "OpenSSL crypto key error: "},
       {"empty", "", "cadu.crypto.key.error", "OpenSSL crypto key error: "},
       {"an elliptic-curve key", PublicKeyText(Generate("EC")), "cadu.crypto.key.error",
        "OpenSSL crypto key error: "},
   };
   CryptoVerifierFactory factory;
   for (const Case &c : cases) {
      for (const char *algorithm : {"RS256", "nonsense"}) {
         SCOPED_TRACE(std::string(c.what) + " with " + algorithm);
         Data::MessageList messages;
         EXPECT_FALSE(factory.CreateVerifier(algorithm, c.key, messages));
         ASSERT_EQ(messages.size(), 1u);
         const BaseMessage &message = messages.front();
         EXPECT_EQ(message.id, c.messageId);
         ASSERT_EQ(message.args.size(), 1u);
         EXPECT_FALSE(message.args.front().empty());
         // The limit is 255 characters, the room the 256-byte error-text buffer leaves after its
         // terminator.
         EXPECT_LE(message.args.front().size(), 255u);
         EXPECT_EQ(message.defaultMessage, c.textStart + message.args.front());
         EXPECT_EQ(0u, ERR_peek_error());
      }
   }
}

TEST(CryptoVerifierTest, SignaturesThatAreNotBase64FailWithAMessage)
{
   CryptoVerifierFactory factory;
   struct Case {
      const char *signature;
      bool message;
   } cases[] = {{"%%%%", true}, {"QUJD=A==", true}, {"", false}, {"  \n", false}, {"QUJD", false}};
   for (const Case &c : cases) {
      SCOPED_TRACE(c.signature);
      Data::MessageList messages;
      auto verifier = factory.CreateVerifier("RS256", PublicKeyText(RsaKey()), messages);
      ASSERT_TRUE(verifier);
      verifier->Update(SignedText.data(), SignedText.size());
      EXPECT_FALSE(verifier->Verify(c.signature, messages));
      EXPECT_EQ(messages.size(), c.message ? 1u : 0u);
      if (c.message) {
         EXPECT_EQ(messages.front().id, "cadu.crypto.base64.decode.error");
      }
      EXPECT_EQ(0u, ERR_peek_error());
   }
}

// The key's type, not the name, picks the scheme: "ES256" over a DSA key checks a DSA signature
// with SHA-256. An RSA signature checked against the DSA key gives false without a message.
TEST(CryptoVerifierTest, DsaKeysVerifyTheirDerSignatures)
{
   KeyPtr dsa = GenerateDsa();
   ASSERT_TRUE(dsa);
   CryptoVerifierFactory factory;
   Data::MessageList messages;
   auto verifier = factory.CreateVerifier("ES256", PublicKeyText(dsa), messages);
   ASSERT_TRUE(verifier);
   EXPECT_TRUE(messages.empty());
   EXPECT_TRUE(
       VerifyInPieces(verifier, SignedText, 3, Sign(dsa, EVP_sha256(), SignedText), messages));

   // The messages list is shared with the first verifier, so the final check also shows that
   // neither call added a message.
   verifier = factory.CreateVerifier("RS256", PublicKeyText(dsa), messages);
   ASSERT_TRUE(verifier);
   EXPECT_FALSE(
       VerifyInPieces(verifier, SignedText, 3, Sign(RsaKey(), EVP_sha256(), SignedText), messages));
   EXPECT_TRUE(messages.empty());
}

// Lookups match ids exactly: a change of case or a bare prefix gets the fallback text.
TEST(CryptoVerifierTest, TheCatalogAnswersExactIdsOnly)
{
   struct Case {
      const char *id;
      const char *text;
   } cases[] = {
       {"cadu.crypto.invalid.key", "Inalid key: {1}"},
       {"cadu.crypto.key.too.short", "Key too short: {1}"},
       {"cadu.crypto.unknown.algorithm", "Unknown algorithm: {1}"},
       {"cadu.crypto.sign.error", "OpenSSL crypto signer error: {1}"},
       {"cadu.crypto.verify.error", "OpenSSL crypto verify error: {1}"},
       {"cadu.crypto.key.error", "OpenSSL crypto key error: {1}"},
       {"cadu.crypto.base64.decode.error", "crypto base64 decode error: {1}"},
       {"cadu.crypto.key.Error", "Unknown message."},
       {"cadu.crypto", "Unknown message."},
       {"", "Unknown message."},
   };
   for (const Case &c : cases) {
      EXPECT_STREQ(GetCryptoMessageTemplate(c.id), c.text) << c.id;
   }
}

} // namespace
