// RSA and DSA keys made at run time, and signatures made with them as a
// holder-of-key caller makes them, for the request-signature tests.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "util/Base64.h"

namespace SecurityTest
{

using KeyPtr = std::shared_ptr<EVP_PKEY>;

inline KeyPtr Generate(const char *type, EVP_PKEY *params = nullptr)
{
   std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
       params ? EVP_PKEY_CTX_new(params, nullptr)
              : EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr),
       EVP_PKEY_CTX_free);
   EVP_PKEY *key = nullptr;
   if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1) {
      return nullptr;
   }
   if (std::string(type) == "RSA") {
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), 2048);
   } else if (std::string(type) == "EC") {
      EVP_PKEY_CTX_set_ec_paramgen_curve_nid(ctx.get(), NID_X9_62_prime256v1);
   }
   EVP_PKEY_keygen(ctx.get(), &key);
   return KeyPtr(key, EVP_PKEY_free);
}

// Base64 of the DER public key alone (PKCS #1 for RSA), as the key extractor
// hands it over.
inline std::string PublicKeyText(const KeyPtr &key)
{
   unsigned char *der = nullptr;
   int length = i2d_PublicKey(key.get(), &der);
   std::string bytes(reinterpret_cast<char *>(der), length > 0 ? length : 0);
   OPENSSL_free(der);
   return Cadu::Base64Encode(bytes);
}

inline std::string Sign(const KeyPtr &key, const EVP_MD *digest, const std::string &text)
{
   std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
   size_t length = 0;
   EXPECT_EQ(1, EVP_DigestSignInit(ctx.get(), nullptr, digest, nullptr, key.get()));
   EXPECT_EQ(1, EVP_DigestSign(ctx.get(), nullptr, &length,
                               reinterpret_cast<const unsigned char *>(text.data()), text.size()));
   std::string signature(length, '\0');
   EXPECT_EQ(1, EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(&signature[0]), &length,
                               reinterpret_cast<const unsigned char *>(text.data()), text.size()));
   signature.resize(length);
   return Cadu::Base64Encode(signature);
}

inline const KeyPtr &RsaKey()
{
   static const KeyPtr key = Generate("RSA");
   return key;
}

} // namespace SecurityTest
