// The certificates whose signatures the provider trusts on SAML tokens and
// signed requests: read once at start-up from the JSON file "signingcert.crt"
// ({"signingCerts": [PEM strings]}) and kept as DER blobs in file order.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include <openssl/bio.h>
#include <openssl/x509.h>

using SigningCertList = std::list<std::shared_ptr<const std::vector<unsigned char>>>;

// True when the file was read without fault and gave at least one certificate.
// Faults are logged; on a false result certs keeps what was added before it.
bool loadSigningCerts(const std::string &path, SigningCertList &certs);

// A memory BIO over the bytes (not copied: they must outlive it); empty when
// OpenSSL refuses.
std::shared_ptr<BIO> makeMemBio(const void *bytes, size_t length);
// The BIO's first PEM certificate, or empty.
std::shared_ptr<X509> readPemCertificate(BIO *bio);
// The certificate's DER encoding with its trust settings (i2d_X509_AUX); empty
// when OpenSSL cannot encode it.
std::vector<unsigned char> certificateToDer(X509 *certificate);
