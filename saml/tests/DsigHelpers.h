// RSA keys, self-signed certificates and an independent signer for the
// XML-signature tests. Keys are made at run time and cached per process.
#ifndef SAML_TESTS_DSIGHELPERS_H
#define SAML_TESTS_DSIGHELPERS_H

#include "saml/Base64.h"
#include "saml/Namespaces.h"
#include "saml/tests/TreeHelpers.h"
#include "saml/xml/security/Canonicalizer.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace SamlTest
{

// Raw byte buffers for DER encodings, digests and signatures.
typedef std::vector<unsigned char> Bytes;

// Algorithm identifiers written into signature templates; SignText itself reads only kEnveloped.
constexpr char kExcC14N[] = "http://www.w3.org/2001/10/xml-exc-c14n#";
constexpr char kEnveloped[] = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
constexpr char kRsaSha256[] = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
constexpr char kSha256[] = "http://www.w3.org/2001/04/xmlenc#sha256";

// Holds the key and its DER encodings; the shared_ptr frees the EVP_PKEY when its last copy goes.
struct TestKey {
   std::shared_ptr<EVP_PKEY> key;
   Bytes privateDer; // PKCS #1 RSAPrivateKey
   Bytes publicDer;  // PKCS #1 RSAPublicKey
};

// Index selects one of several distinct keys, each generated once.
inline const TestKey &Key(int index)
{
   // Cache for the life of the process; std::map entries do not move on insert, so references
   // returned earlier stay valid.
   static std::map<int, TestKey> keys;
   auto found = keys.find(index);
   if (found != keys.end()) {
      return found->second;
   }
   TestKey made;
   // A fresh 2048-bit RSA key, generated once per index thanks to the cache.
   made.key.reset(EVP_RSA_gen(2048), EVP_PKEY_free);
   if (!made.key) {
      throw std::runtime_error("RSA key generation failed");
   }
   // Each i2d call is made twice: with a null output it returns the encoded length, used to size
   // the buffer; with a pointer it writes there and advances p.
   made.privateDer.resize(i2d_PrivateKey(made.key.get(), nullptr));
   unsigned char *p = made.privateDer.data();
   i2d_PrivateKey(made.key.get(), &p);
   made.publicDer.resize(i2d_PublicKey(made.key.get(), nullptr));
   p = made.publicDer.data();
   i2d_PublicKey(made.key.get(), &p);
   // Copies the key into the cache and returns a reference to the stored copy, not to the local.
   return keys[index] = made;
}

// Self-signed; validity from now + notBefore to now + notAfter seconds.
inline Bytes Certificate(const TestKey &key, const std::string &commonName, long notBefore = -3600,
                         long notAfter = 86400)
{
   std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
   // The version field is zero-based, so 2 marks an X.509 v3 certificate.
   X509_set_version(cert.get(), 2);
   ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
   // Validity is set relative to the current time; the defaults make the certificate valid from an
   // hour ago until a day from now, and a negative notAfter gives one already expired.
   X509_gmtime_adj(X509_getm_notBefore(cert.get()), notBefore);
   X509_gmtime_adj(X509_getm_notAfter(cert.get()), notAfter);
   X509_NAME *name = X509_get_subject_name(cert.get());
   X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                              reinterpret_cast<const unsigned char *>(commonName.c_str()), -1, -1,
                              0);
   // Issuer equals subject, and the certificate is signed with its own key, so it is self-signed.
   X509_set_issuer_name(cert.get(), name);
   X509_set_pubkey(cert.get(), key.key.get());
   if (X509_sign(cert.get(), key.key.get(), EVP_sha256()) <= 0) {
      throw std::runtime_error("certificate signing failed");
   }
   // The same two-pass DER encoding as in Key.
   Bytes der(i2d_X509(cert.get(), nullptr));
   unsigned char *p = der.data();
   i2d_X509(cert.get(), &p);
   return der;
}

inline std::shared_ptr<Bytes> Shared(const Bytes &bytes)
{
   return std::make_shared<Bytes>(bytes);
}

inline Bytes Digest(const std::string &data, const EVP_MD *md)
{
   // The output is sized from the algorithm, e.g. 32 bytes for SHA-256; the written length is not
   // used.
   Bytes out(EVP_MD_size(md));
   unsigned int length = 0;
   EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr);
   return out;
}

inline Bytes RsaSign(const std::string &data, const TestKey &key, const EVP_MD *md)
{
   std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
   size_t length = 0;
   EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, key.key.get());
   // The first call, with a null buffer, only reports the signature length, which sizes out; the
   // second signs, and the resize keeps the length actually written.
   EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char *>(data.data()),
                  data.size());
   Bytes out(length);
   EVP_DigestSign(ctx.get(), out.data(), &length,
                  reinterpret_cast<const unsigned char *>(data.data()), data.size());
   out.resize(length);
   return out;
}

inline std::string Canonical(Saml::Xml::Node *apex, Saml::Xml::Node *excluded = nullptr)
{
   using namespace Saml::Xml::Security;
   // Without excluded every node is rendered; with it, that node's subtree is left out unless it
   // is the apex; no prefix list is passed.
   std::shared_ptr<const NodeFilter> filter;
   if (excluded) {
      filter = std::make_shared<ExcludeNodeFilter>(excluded);
   } else {
      filter = std::make_shared<AcceptAllNodesFilter>();
   }
   C14NCanonicalizerExclusive canonicalizer;
   Saml::StringWriter out;
   canonicalizer.Canonicalize(NodeIterator(apex, filter), out);
   return out.Str();
}

// The element itself or a descendant carrying ID or Id equal to id.
inline Saml::Xml::ElementNode *FindById(Saml::Xml::ElementNode *element, const std::string &id)
{
   std::string value;
   // ID is tried before Id, and when ID is present but differs, Id on the same element is not
   // checked; the search is depth-first in document order and returns the first match.
   if ((element->GetAttribute("ID", value) || element->GetAttribute("Id", value)) && value == id) {
      return element;
   }
   for (Saml::Xml::Node *child = element->GetFirstChild(); child; child = child->GetNextSibling()) {
      if (child->GetNodeType() == Saml::Xml::ELEMENT_NODE) {
         auto *found = FindById(dynamic_cast<Saml::Xml::ElementNode *>(child), id);
         if (found) {
            return found;
         }
      }
   }
   return nullptr;
}

inline void SetText(Saml::Xml::ElementNode *element, const std::string &text)
{
   // The element's first child must be a text node, as the AA== placeholders in Template are.
   dynamic_cast<Saml::Xml::TextNode *>(element->GetFirstChild())->SetText(text);
}

/*
 * Fills every ds:DigestValue of the first ds:Signature and then its
 * ds:SignatureValue, computed here from the canonical forms, without the
 * library's signature code. References with the enveloped transform leave the
 * Signature element out. Returns the signed document's text.
 */
inline std::string SignText(const std::string &text, const TestKey &key,
                            const EVP_MD *digest = EVP_sha256(),
                            const EVP_MD *signature = EVP_sha256())
{
   Saml::Xml::NodePtr document = ParseText(text);
   Saml::Xml::ElementNode *root = RootOf(document);
   // Only the first ds:Signature in document order is signed, found by qualified name.
   Saml::Xml::ElementNode *sig = FindElement(document.get(), "ds:Signature");
   Saml::Xml::ElementNode *signedInfo = FindElement(sig, "ds:SignedInfo");
   for (Saml::Xml::Node *child = signedInfo->GetFirstChild(); child;
        child = child->GetNextSibling()) {
      auto *reference = dynamic_cast<Saml::Xml::ElementNode *>(child);
      // Non-element children and elements with another local name are skipped.
      if (!reference || reference->GetLocalName() != "Reference") {
         continue;
      }
      std::string uri;
      reference->GetAttribute("URI", uri);
      // An empty URI refers to the whole document, reached through its root element; #id is looked
      // up by attribute; any other form has no target.
      Saml::Xml::Node *target = uri.empty()     ? root
                                : uri[0] == '#' ? FindById(root, uri.substr(1))
                                                : nullptr;
      // Its DigestValue then keeps the AA== placeholder.
      if (!target) {
         continue; // a reference meant to dangle
      }
      // The enveloped choice comes from the whole text, not from this reference's own transforms.
      bool enveloped = text.find(kEnveloped) != std::string::npos;
      // Digests always use exclusive canonicalization with no prefix list, whatever the Algorithm
      // attributes say; likewise the digest and signature arguments, not the method URIs, pick the
      // hash functions.
      std::string canonical = Canonical(target, enveloped ? sig : nullptr);
      SetText(FindElement(reference, "ds:DigestValue"),
              Saml::Base64Encode(Digest(canonical, digest)));
   }
   // This follows the loop because SignedInfo holds the DigestValues, so its canonical form must
   // include the final digests before it is signed.
   SetText(FindElement(sig, "ds:SignatureValue"),
           Saml::Base64Encode(RsaSign(Canonical(signedInfo), key, signature)));
   return Compact(*root);
}

// The first occurrence of from replaced; a missing one fails the calling test.
inline std::string Replace(std::string text, const std::string &from, const std::string &to)
{
   size_t at = text.find(from);
   // EXPECT_NE records a non-fatal failure, so the calling test goes on with the text unchanged.
   EXPECT_NE(at, std::string::npos) << from;
   if (at != std::string::npos) {
      text.replace(at, from.size(), to);
   }
   return text;
}

// Wraps each DER certificate, Base64-encoded, in its own element; ds is left undeclared, to be
// bound by the enclosing ds:Signature, and an empty list yields an empty ds:X509Data.
inline std::string KeyInfoWith(const std::vector<Bytes> &certificates)
{
   std::string text = "<ds:KeyInfo><ds:X509Data>";
   for (const Bytes &der : certificates) {
      text += "<ds:X509Certificate>" + Saml::Base64Encode(der) + "</ds:X509Certificate>";
   }
   return text + "</ds:X509Data></ds:KeyInfo>";
}

struct SignedDocumentSpec {
   // The item carries its own ID, a1, so a reference to #a1 covers only the item.
   std::string body = "<item ID=\"a1\">pay 10</item>";
   // #r1 names the root doc element in Template, so the default reference covers the whole
   // document, with the Signature removed by the enveloped transform.
   std::string uri = "#r1";
   std::string c14n = kExcC14N;
   std::string signatureMethod = kRsaSha256;
   std::string digestMethod = kSha256;
   std::string transforms = std::string("<ds:Transforms><ds:Transform Algorithm=\"") + kEnveloped +
                            "\"/><ds:Transform Algorithm=\"" + kExcC14N + "\"/></ds:Transforms>";
   // Empty by default, which leaves ds:KeyInfo out.
   std::string keyInfo;
};

// A root element "doc" with ID r1 whose last child is the signature.
inline std::string Template(const SignedDocumentSpec &spec)
{
   // DigestValue and SignatureValue start as AA== placeholders for SignText to replace; the
   // default namespace urn:test covers doc and body elements that declare none, and ds is bound on
   // ds:Signature.
   return "<doc xmlns=\"urn:test\" ID=\"r1\">" + spec.body +
          "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>"
          "<ds:CanonicalizationMethod Algorithm=\"" +
          spec.c14n + "\"/><ds:SignatureMethod Algorithm=\"" + spec.signatureMethod +
          "\"/><ds:Reference URI=\"" + spec.uri + "\">" + spec.transforms +
          "<ds:DigestMethod Algorithm=\"" + spec.digestMethod +
          "\"/><ds:DigestValue>AA==</ds:DigestValue></ds:Reference></ds:SignedInfo>"
          "<ds:SignatureValue>AA==</ds:SignatureValue>" +
          spec.keyInfo + "</ds:Signature></doc>";
}

} // namespace SamlTest

#endif
