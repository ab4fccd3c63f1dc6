// Loading the trusted signing certificates from their JSON file: what is
// trusted, and which faults stop start-up with which log lines.
#include "SigningCerts.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "TempDir.h"
#include "log/tests/LogCapture.h"

namespace
{

using Der = std::vector<unsigned char>;

// A fresh self-signed certificate: its PEM text and its DER encoding.
struct TestCert {
   std::string pem;
   Der der;
};

// Builds a self-signed certificate on a fresh P-256 key, with serial 1 and a validity of one hour
// from now, and returns it both as PEM text and as DER bytes.
TestCert MakeCert(const char *commonName)
{
   EVP_PKEY *key = EVP_EC_gen("P-256");
   X509 *cert = X509_new();
   ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
   X509_gmtime_adj(X509_getm_notBefore(cert), 0);
   X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
   X509_set_pubkey(cert, key);
   X509_NAME *name = X509_get_subject_name(cert);
   X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                              reinterpret_cast<const unsigned char *>(commonName), -1, -1, 0);
   // Setting the issuer to the subject's own name is what makes the certificate self-signed.
   X509_set_issuer_name(cert, name);
   X509_sign(cert, key, EVP_sha256());

   TestCert result;
   BIO *bio = BIO_new(BIO_s_mem());
   PEM_write_bio_X509(bio, cert);
   char *data = nullptr;
   // The pointer refers into the BIO's buffer and is not NUL-terminated, so exactly length bytes
   // are copied before BIO_free releases that buffer.
   long length = BIO_get_mem_data(bio, &data);
   result.pem.assign(data, static_cast<size_t>(length));
   BIO_free(bio);
   // The first call, with a null output pointer, only returns the encoded size; the second call
   // writes into the sized vector and moves out past the bytes it wrote.
   int derLength = i2d_X509_AUX(cert, nullptr);
   result.der.resize(static_cast<size_t>(derLength));
   unsigned char *out = result.der.data();
   i2d_X509_AUX(cert, &out);
   X509_free(cert);
   EVP_PKEY_free(key);
   return result;
}

// A JSON string literal of a PEM text (its line breaks escaped).
std::string Quoted(const std::string &text)
{
   std::string quoted = "\"";
   for (char c : text) {
      if (c == '\n') {
         quoted += "\\n";
      } else {
         quoted += c;
      }
   }
   return quoted + "\"";
}

// Dereferences each loaded entry into a plain byte vector, so that a case can compare what was
// loaded with its expected DER values by content.
std::vector<Der> Contents(const SigningCertList &certs)
{
   std::vector<Der> contents;
   for (const auto &cert : certs) {
      contents.push_back(*cert);
   }
   return contents;
}

// The function-local static makes the certificate once per process, so the key and DER in a case's
// file and in its expectation are the same.
const TestCert &First()
{
   static const TestCert cert = MakeCert("first signer");
   return cert;
}

const TestCert &Second()
{
   static const TestCert cert = MakeCert("second signer");
   return cert;
}

struct LoadCase {
   const char *name;
   std::string file;
   bool loaded;
   std::vector<Der> certs;
   std::vector<std::string> log; // "%s" stands for the file's path
};

TEST(SigningCerts, LoadsThePemStringsOfTheFirstSigningCertsMember)
{
   // Quoted escapes the PEM line breaks so the text can sit inside a JSON string literal.
   const std::string a = Quoted(First().pem);
   const std::string b = Quoted(Second().pem);
   const std::string notJsonLine = "Invalid json in file %s";
   const std::string notFound =
       "Could not find node signingCerts in file or it doesn't represent an array";
   // Points worth noting: an empty array or an array without strings fails and logs nothing. A
   // duplicate signingCerts member is judged by its first, non-array value. A bad string in the
   // middle keeps the certificate read before it, drops the one after it, and still fails.
   const LoadCase cases[] = {
       {"two certificates in order",
        "{\"signingCerts\": [" + a + ", " + b + "]}",
        true,
        {First().der, Second().der},
        {}},
       {"a number beside a certificate is skipped",
        "{\"other\": 1, \"signingCerts\": [7, " + a + "]}",
        true,
        {First().der},
        {}},
       {"only the first of two PEM blocks in a string",
        "{\"signingCerts\": [" + Quoted(First().pem + Second().pem) + "]}",
        true,
        {First().der},
        {}},
       {"an empty array", "{\"signingCerts\": []}", false, {}, {}},
       {"an array without strings", "{\"signingCerts\": [1, null, {}]}", false, {}, {}},
       {"no such member", "{\"signingCert\": [" + a + "]}", false, {}, {notFound}},
       {"the first member decides",
        "{\"signingCerts\": " + a + ", \"signingCerts\": [" + a + "]}",
        false,
        {},
        {notFound}},
       {"an array at the top", "[" + a + "]", false, {}, {notJsonLine}},
       {"a string that is no certificate",
        "{\"signingCerts\": [" + a + ", \"not a cert\", " + b + "]}",
        false,
        {First().der},
        {"Incorrectly formatted certificates."}},
       {"a broken PEM body",
        "{\"signingCerts\": [" +
            Quoted("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n") + "]}",
        false,
        {},
        {"Incorrectly formatted certificates."}},
   };
   // Each case gets its own directory and its own log capture, so files and log lines from one
   // case cannot reach the next.
   for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      PevoTest::TempDir dir;
      std::string path = dir.File("signingcert.crt");
      ASSERT_TRUE(PevoTest::WriteFile(path, c.file));
      LogCapture log;
      SigningCertList certs;
      EXPECT_EQ(c.loaded, loadSigningCerts(path, certs));
      EXPECT_EQ(c.certs, Contents(certs));
      std::vector<std::string> expected;
      // The line is taken by value so that replacing %s with the path does not change the case
      // table.
      for (std::string line : c.log) {
         size_t at = line.find("%s");
         if (at != std::string::npos) {
            line.replace(at, 2, path);
         }
         expected.push_back(" error pevoapi " + line);
      }
      auto lines = log.Lines();
      ASSERT_EQ(expected.size(), lines.size());
      for (size_t i = 0; i < lines.size(); i++) {
         // Only the tail of each log line is compared, because whatever precedes the level word
         // varies. std::min keeps the substr start in range when a line is shorter than expected;
         // the whole line is then compared and fails.
         EXPECT_EQ(expected[i], lines[i].substr(lines[i].size() -
                                                std::min(lines[i].size(), expected[i].size())));
      }
   }
}

TEST(SigningCerts, TextThatIsNotJsonNamesTheParseError)
{
   PevoTest::TempDir dir;
   std::string path = dir.File("signingcert.crt");
   ASSERT_TRUE(PevoTest::WriteFile(path, "{\"signingCerts\": ["));
   LogCapture log;
   SigningCertList certs;
   EXPECT_FALSE(loadSigningCerts(path, certs));
   auto lines = log.Lines();
   ASSERT_EQ(2u, lines.size());
   EXPECT_NE(std::string::npos, lines[0].find(" error pevoapi Invalid json in file " + path));
   // Missing value at the end of the 18-byte text.
   EXPECT_NE(std::string::npos, lines[1].find(" error pevoapi Parse Error: 3. Offset: 18"))
       << lines[1];
}

TEST(SigningCerts, AMissingFileIsReportedWithTheSystemsReason)
{
   PevoTest::TempDir dir;
   std::string path = dir.File("signingcert.crt");
   LogCapture log;
   SigningCertList certs;
   EXPECT_FALSE(loadSigningCerts(path, certs));
   auto lines = log.Lines();
   ASSERT_EQ(1u, lines.size());
   EXPECT_NE(std::string::npos, lines[0].find(" error pevoapi Cannot open file " + path +
                                              ". Error : No such file or directory"));
}

} // namespace
