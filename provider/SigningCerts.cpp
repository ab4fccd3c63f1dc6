// Any fault in the file stops start-up: a provider that silently trusted fewer
// certificates than the appliance placed there would refuse callers it should
// admit, with nothing in the log to say why.
#include "SigningCerts.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <exception>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <rapidjson/document.h>
#include <rapidjson/filereadstream.h>

#include "log/AppLog.h"
#include "posix.h"

namespace
{

// The file's JSON object must have this member as an array of PEM strings.
const char signingCertsMember[] = "signingCerts";

} // namespace

std::shared_ptr<BIO> makeMemBio(const void *bytes, size_t length)
{
   // BIO_new_mem_buf takes an int length, so larger inputs are refused here rather than truncated
   // by the cast.
   if (length > INT_MAX) {
      return nullptr;
   }
   BIO *bio = BIO_new_mem_buf(bytes, static_cast<int>(length));
   if (bio == nullptr) {
      return nullptr;
   }
   return std::shared_ptr<BIO>(bio, BIO_free);
}

std::shared_ptr<X509> readPemCertificate(BIO *bio)
{
   // Passing "" as the user data with no callback makes OpenSSL use an empty passphrase rather
   // than prompting on the terminal.
   X509 *certificate = PEM_read_bio_X509(bio, nullptr, nullptr, const_cast<char *>(""));
   if (certificate == nullptr) {
      // Left on the queue, the failure would be blamed on this thread's next call.
      ERR_clear_error();
      return nullptr;
   }
   return std::shared_ptr<X509>(certificate, X509_free);
}

std::vector<unsigned char> certificateToDer(X509 *certificate)
{
   // Encoding takes two passes: the first call only measures the length, and the second writes
   // into the buffer and advances out. If the two lengths differ, the result is treated as a
   // failure.
   int length = i2d_X509_AUX(certificate, nullptr);
   if (length <= 0) {
      return {};
   }
   std::vector<unsigned char> der(static_cast<size_t>(length));
   unsigned char *out = der.data();
   if (i2d_X509_AUX(certificate, &out) != length) {
      return {};
   }
   return der;
}

bool loadSigningCerts(const std::string &path, SigningCertList &certs)
{
   FILE *file = Posix_Fopen(path.c_str(), "rb");
   if (file == nullptr) {
      logMessage(4, "error", "Cannot open file %s. Error : %s", path.c_str(), strerror(errno));
      return false;
   }

   // Each failure path closes the file before returning, and so does the success path once parsing
   // is done.
   rapidjson::Document document;
   try {
      char buffer[4096];
      rapidjson::FileReadStream stream(file, buffer, sizeof buffer);
      document.ParseStream(stream);
   } catch (const std::exception &e) {
      logMessage(4, "error", "Invalid json in file : %s, Exception : %s", path.c_str(), e.what());
      fclose(file);
      return false;
   }
   fclose(file);

   if (!document.IsObject()) {
      logMessage(4, "error", "Invalid json in file %s", path.c_str());
      if (document.HasParseError()) {
         logMessage(4, "error", "Parse Error: %d. Offset: %lu",
                    static_cast<int>(document.GetParseError()),
                    static_cast<unsigned long>(document.GetErrorOffset()));
      }
      return false;
   }

   // The first member of that name decides, even when a later one would do.
   auto member = document.FindMember(signingCertsMember);
   if (member == document.MemberEnd() || !member->value.IsArray()) {
      logMessage(4, "error", "Could not find node %s in file or it doesn't represent an array",
                 signingCertsMember);
      return false;
   }

   // Elements that are not strings are skipped without a log line; string elements must each
   // decode, or the whole load fails.
   for (const auto &element : member->value.GetArray()) {
      if (!element.IsString()) {
         continue;
      }
      auto bio = makeMemBio(element.GetString(), element.GetStringLength());
      if (!bio) {
         logMessage(4, "error", "Unable to construct BIO from cert data.");
         return false;
      }
      auto certificate = readPemCertificate(bio.get());
      std::vector<unsigned char> der;
      if (certificate) {
         der = certificateToDer(certificate.get());
      }
      // A PEM string that cannot be read and a certificate that cannot be encoded end the load in
      // the same way.
      if (der.empty()) {
         logMessage(4, "error", "Incorrectly formatted certificates.");
         return false;
      }
      certs.push_back(std::make_shared<const std::vector<unsigned char>>(std::move(der)));
   }
   // The check looks at the whole list, so certificates the caller added before this call also
   // count towards a true result.
   return !certs.empty();
}
