// Certificates, keys and CRLs for the SSL tests, made at run time with the
// `openssl` command-line tool in a temporary directory, and a small HTTP
// server on 127.0.0.1 that serves the CRLs named by the certificates.
//
// One set is made per test program, on first use: a CA and leaves signed by
// it, each with the extensions its tests need.
#ifndef PEVO_SSL_TEST_PKI_H
#define PEVO_SSL_TEST_PKI_H

#include "TempDir.h"
#include "sslEncrypted.h"

#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace PevoTest
{

// Serves GET requests on 127.0.0.1 until destroyed. Each path answers with a
// body, or is "silent": the request is read and never answered.
class CrlServer
{
public:
   CrlServer()
   {
      listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      struct sockaddr_in addr;
      memset(&addr, 0, sizeof addr);
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = 0; // the kernel picks a free port, which the certificates then name
      if (bind(listenFd_, (struct sockaddr *)&addr, sizeof addr) != 0 ||
          listen(listenFd_, 16) != 0) {
         ADD_FAILURE() << "CRL server cannot listen: " << strerror(errno);
         return;
      }
      socklen_t len = sizeof addr;
      getsockname(listenFd_, (struct sockaddr *)&addr, &len);
      port_ = ntohs(addr.sin_port);
      thread_ = std::thread([this] { Serve(); });
   }
   ~CrlServer()
   {
      stop_ = true;
      if (thread_.joinable()) {
         thread_.join();
      }
      close(listenFd_);
   }

   int port() const { return port_; }
   std::string Url(const std::string &path) const
   {
      return "http://127.0.0.1:" + std::to_string(port_) + path;
   }
   void SetBody(const std::string &path, const std::string &body)
   {
      std::lock_guard<std::mutex> hold(lock_);
      bodies_[path] = body;
   }
   void SetSilent(const std::string &path)
   {
      std::lock_guard<std::mutex> hold(lock_);
      silent_[path] = true;
   }
   int Requests(const std::string &path)
   {
      std::lock_guard<std::mutex> hold(lock_);
      return requests_[path];
   }

private:
   void Serve()
   {
      while (!stop_) {
         struct pollfd p = {listenFd_, POLLIN, 0};
         if (poll(&p, 1, 50) <= 0) {
            continue;
         }
         int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
         if (fd >= 0) {
            Answer(fd);
            close(fd);
         }
      }
   }

   void Answer(int fd)
   {
      std::string request;
      char buf[1024];
      // Bounded: a request head that does not end within 2 s is dropped.
      for (int waits = 0; request.find("\r\n\r\n") == std::string::npos && waits < 40; waits++) {
         struct pollfd p = {fd, POLLIN, 0};
         if (poll(&p, 1, 50) <= 0) {
            continue;
         }
         ssize_t n = read(fd, buf, sizeof buf);
         if (n <= 0) {
            return;
         }
         request.append(buf, n);
      }
      size_t start = request.find(' ');
      size_t end = request.find(' ', start + 1);
      if (start == std::string::npos || end == std::string::npos) {
         return;
      }
      std::string path = request.substr(start + 1, end - start - 1);
      std::string body;
      bool found;
      bool silent;
      {
         std::lock_guard<std::mutex> hold(lock_);
         requests_[path]++;
         silent = silent_.count(path) != 0;
         found = bodies_.count(path) != 0;
         if (found) {
            body = bodies_[path];
         }
      }
      if (silent) {
         while (!stop_) {
            struct pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 50) > 0 && read(fd, buf, sizeof buf) <= 0) {
               return; // the client gave up
            }
         }
         return;
      }
      std::string head = found ? "HTTP/1.0 200 OK\r\nContent-Type: application/pkix-crl\r\n"
                               : "HTTP/1.0 404 Not Found\r\n";
      head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
      std::string reply = head + body;
      size_t sent = 0;
      while (sent < reply.size()) {
         ssize_t n = send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
         if (n <= 0) {
            return;
         }
         sent += n;
      }
   }

   int listenFd_ = -1;
   int port_ = 0;
   std::atomic<bool> stop_{false};
   std::thread thread_;
   std::mutex lock_;
   std::map<std::string, std::string> bodies_;
   std::map<std::string, bool> silent_;
   std::map<std::string, int> requests_;
};

class TestPki
{
public:
   // Leaves by name (each has name.pem and name.key):
   //  good       localhost and 127.0.0.1, server auth, CRL at /ca.crl
   //  expired    as good, valid only in January 2020
   //  revoked    as good, listed in the CRL
   //  ldap       as good, its only CRL point an LDAP URL
   //  slow       as good, its CRL point never answers
   //  big        as good, its CRL point answers more than the test's size limit
   //  client     client authentication only
   //  v1         an X.509 version 1 certificate for localhost
   //  selfsigned a self-signed certificate for localhost
   //  other      signed by a second CA (other-ca.pem)
   TestPki() { ok_ = Make(); }

   bool ok() const { return ok_; }
   const CrlServer &crlServer() const { return server_; }
   CrlServer &crlServer() { return server_; }
   std::string Path(const std::string &file) const { return dir_.File(file); }
   std::string Pem(const std::string &name) const { return ReadFile(dir_.File(name + ".pem")); }

   // The certificate's fingerprint as the `openssl` tool prints it ("AB:CD:...").
   std::string Fingerprint(const std::string &name, const std::string &digest) const
   {
      std::string out =
          Capture("openssl x509 -in " + Path(name + ".pem") + " -noout -fingerprint -" + digest);
      size_t eq = out.find('=');
      if (eq == std::string::npos) {
         return "";
      }
      std::string print = out.substr(eq + 1);
      while (!print.empty() && (print.back() == '\n' || print.back() == '\r')) {
         print.pop_back();
      }
      return print;
   }

private:
   bool Run(const std::string &command) const
   {
      std::string full = "cd " + dir_.path() + " && (" + command + ") >>openssl.log 2>&1";
      if (system(full.c_str()) != 0) {
         ADD_FAILURE() << "failed: " << command << "\n" << ReadFile(dir_.File("openssl.log"));
         return false;
      }
      return true;
   }

   std::string Capture(const std::string &command) const
   {
      std::string out;
      FILE *pipe = popen(command.c_str(), "r");
      if (pipe == nullptr) {
         return out;
      }
      char buf[512];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) {
         out.append(buf, n);
      }
      pclose(pipe);
      return out;
   }

   static std::string NewKey(const std::string &name)
   {
      return "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + name + ".key";
   }

   bool MakeCa(const std::string &name, const std::string &subject)
   {
      std::string ca = name + "-ca";
      return Run("mkdir -p " + ca + "/newcerts && touch " + ca + "/index.txt && echo 1000 >" + ca +
                 "/serial && echo 1000 >" + ca + "/crlnumber") &&
             Run("openssl req -x509 " + NewKey(ca) + " -out " + ca +
                 ".pem -days 3650 -subj '/CN=" + subject +
                 "' -addext basicConstraints=critical,CA:TRUE -addext "
                 "keyUsage=critical,keyCertSign,cRLSign") &&
             WriteFile(dir_.File(ca + ".cnf"), CaConfig(ca));
   }

   std::string CaConfig(const std::string &ca) const
   {
      std::string dir = dir_.File(ca);
      std::string leaf = "basicConstraints = CA:FALSE\n"
                         "subjectAltName = DNS:localhost, IP:127.0.0.1\n";
      return "[ ca ]\ndefault_ca = test_ca\n"
             "[ test_ca ]\n"
             "database = " +
             dir +
             "/index.txt\n"
             "new_certs_dir = " +
             dir +
             "/newcerts\n"
             "certificate = " +
             dir_.File(ca + ".pem") +
             "\n"
             "private_key = " +
             dir_.File(ca + ".key") +
             "\n"
             "serial = " +
             dir +
             "/serial\n"
             "crlnumber = " +
             dir +
             "/crlnumber\n"
             "default_md = sha256\ndefault_crl_days = 30\npolicy = policy_any\n"
             "unique_subject = no\n"
             "[ policy_any ]\ncommonName = supplied\n"
             "[ server ]\n" +
             leaf +
             "extendedKeyUsage = serverAuth\n"
             "crlDistributionPoints = URI:" +
             server_.Url("/ca.crl") +
             "\n"
             "[ ldap ]\n" +
             leaf +
             "extendedKeyUsage = serverAuth\n"
             "crlDistributionPoints = URI:ldap://ldap.invalid/cn=Pevo%20Test%20CA\n"
             "[ slow ]\n" +
             leaf +
             "extendedKeyUsage = serverAuth\n"
             "crlDistributionPoints = URI:" +
             server_.Url("/slow.crl") +
             "\n"
             "[ big ]\n" +
             leaf +
             "extendedKeyUsage = serverAuth\n"
             "crlDistributionPoints = URI:" +
             server_.Url("/big.crl") +
             "\n"
             "[ client ]\n" +
             leaf +
             "extendedKeyUsage = clientAuth\n"
             "[ plain ]\n" +
             leaf;
   }

   bool Issue(const std::string &ca, const std::string &name, const std::string &section,
              const std::string &dates)
   {
      return Run("openssl req -new " + NewKey(name) + " -out " + name +
                 ".csr -subj /CN=localhost") &&
             Run("openssl ca -batch -config " + ca + "-ca.cnf -extensions " + section + " -in " +
                 name + ".csr -out " + name + ".pem " + dates);
   }

   bool Make()
   {
      const std::string year = "-days 365";
      bool made = MakeCa("test", "Pevo Test CA") && MakeCa("other", "Pevo Other CA") &&
                  Issue("test", "good", "server", year) &&
                  Issue("test", "expired", "server",
                        "-startdate 20200101000000Z -enddate 20200201000000Z") &&
                  Issue("test", "revoked", "server", year) && Issue("test", "ldap", "ldap", year) &&
                  Issue("test", "slow", "slow", year) && Issue("test", "big", "big", year) &&
                  Issue("test", "client", "client", year) &&
                  Issue("other", "other", "plain", year) &&
                  Run("openssl req -new " + NewKey("v1") + " -out v1.csr -subj /CN=localhost") &&
                  Run("openssl x509 -req -in v1.csr -CA test-ca.pem -CAkey test-ca.key "
                      "-CAcreateserial -days 30 -out v1.pem") &&
                  Run("openssl req -x509 " + NewKey("selfsigned") +
                      " -out selfsigned.pem -days 30 -subj /CN=localhost "
                      "-addext subjectAltName=DNS:localhost") &&
                  Run("openssl ca -config test-ca.cnf -revoke revoked.pem") &&
                  Run("openssl ca -config test-ca.cnf -gencrl -out ca-crl.pem") &&
                  Run("openssl crl -in ca-crl.pem -outform DER -out ca.crl");
      if (made) {
         server_.SetBody("/ca.crl", ReadFile(dir_.File("ca.crl")));
         server_.SetSilent("/slow.crl");
         server_.SetBody("/big.crl", std::string(64 * 1024, 'x'));
      }
      return made;
   }

   CrlServer server_; // first: the certificates name its port
   TempDir dir_;
   bool ok_;
};

// Made on first use, kept for the whole test program.
inline TestPki &Pki()
{
   static TestPki pki;
   return pki;
}

// OpenSSL contexts made directly, as an application would; the caller frees them.
inline SSL_CTX *ServerContext(const std::string &name)
{
   SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
   EXPECT_EQ(
       1, SSL_CTX_use_certificate_file(ctx, Pki().Path(name + ".pem").c_str(), SSL_FILETYPE_PEM));
   EXPECT_EQ(1,
             SSL_CTX_use_PrivateKey_file(ctx, Pki().Path(name + ".key").c_str(), SSL_FILETYPE_PEM));
   return ctx;
}

inline SSL_CTX *ClientContext()
{
   return SSL_CTX_new(TLS_client_method());
}

// Steps a prepared client and server, on the two ends of one socket pair,
// until both have an outcome (1 done, -1 failed); 0 when one never finished.
struct HandshakeOutcome {
   int client = 0;
   int server = 0;
};

inline HandshakeOutcome StepHandshake(SSLSocket *client, SSLSocket *server)
{
   HandshakeOutcome outcome;
   for (int i = 0; i < 2000 && (outcome.client == 0 || outcome.server == 0); i++) {
      if (outcome.client == 0) {
         outcome.client = SSL_TryCompleteConnect(client);
      }
      if (outcome.server == 0) {
         outcome.server = SSL_TryCompleteAccept(server);
      }
      if (outcome.client == 0 || outcome.server == 0) {
         usleep(1000);
      }
   }
   return outcome;
}

} // namespace PevoTest

#endif
