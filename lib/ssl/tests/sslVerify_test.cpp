// Certificate verification during a real client handshake, against servers
// presenting certificates made at run time: the outcome recorded in the
// SSLVerifyParam, the problem flags and text, thumbprints, policies, and the
// CRL check with CRLs served from 127.0.0.1.
#include "config.h"
#include "sslEncrypted.h"
#include "../sslEncryptedInt.h"
#include "LogCapture.h"
#include "NoCoreDump.h"
#include "SslTestPki.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctype.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>

#include <string>
#include <vector>

using PevoTest::Pki;
using testing::HasSubstr;
using testing::StartsWith;

namespace
{

// Every non-empty problem text is expected to begin with this header, followed by a blank line and
// "* " before the first problem.
const char *const kHeader = "The remote host certificate has these problems:";

std::string Lower(std::string s)
{
   for (char &c : s) {
      // The cast to unsigned char keeps tolower from receiving a negative value for bytes above
      // 0x7F.
      c = (char)tolower((unsigned char)c);
   }
   return s;
}

// What a test asks of the client side.
struct ClientSetup {
   std::string serverCert;
   std::vector<std::string> trusted; // CA names whose PEM texts replace the store
   std::string host;
   std::string thumbprint;
   int policy = SSL_VERIFY_POLICY_NORMAL;
   bool checkRevocation = false;
   int crlMode = 0; // 0: leave what the set-up read from the configuration
   bool crlRequired = false;
};

struct Handshake {
   SSLVerifyParam param;
   PevoTest::HandshakeOutcome outcome;
   bool setupCrlRequired;
   int setupCrlMode;
};

class SslVerifyTest : public ::testing::Test
{
protected:
   static void SetUpTestSuite()
   {
      signal(SIGPIPE, SIG_IGN); // a refused handshake closes under the peer's feet
      ASSERT_TRUE(SSL_InitEncryption(NULL, NULL));
   }
   void SetUp() override
   {
      ASSERT_TRUE(Pki().ok());
      sslVerifyDisabled = 0;
   }
   void TearDown() override
   {
      sslVerifyDisabled = 0;
      SSLSetCrlFetchLimits(0, 0);
   }

   // Run sets up one client and one server over a socket pair and completes the handshake. The CRL
   // settings that SSL_SetupConnectAndVerify read from the configuration are saved in the result.
   // The test's own crlMode and crlRequired are applied only after that set-up, which is why they
   // override it.
   static Handshake Run(const ClientSetup &setup)
   {
      Handshake h;
      // Zeroing leaves every field the test does not set empty or zero. snprintf cuts the host and
      // the thumbprint to their buffer sizes and always terminates them.
      memset(&h.param, 0, sizeof h.param);
      snprintf(h.param.hostName, sizeof h.param.hostName, "%s", setup.host.c_str());
      snprintf(h.param.expectedThumbprint, sizeof h.param.expectedThumbprint, "%s",
               setup.thumbprint.c_str());
      // All the PEM strings are collected before any c_str() pointer is taken. Growing pems could
      // move short strings and leave earlier pointers dangling. Both vectors live until Run
      // returns, which covers the whole handshake that uses the pointers.
      std::vector<std::string> pems;
      std::vector<const char *> texts;
      for (const std::string &name : setup.trusted) {
         pems.push_back(Pki().Pem(name));
      }
      for (const std::string &pem : pems) {
         texts.push_back(pem.c_str());
      }
      // With no trusted names, trustedCerts stays null and numTrustedCerts stays 0 from the
      // memset.
      if (!texts.empty()) {
         h.param.trustedCerts = texts.data();
         h.param.numTrustedCerts = (int32_t)texts.size();
      }
      h.param.policy = setup.policy;
      h.param.checkRevocation = setup.checkRevocation;
      h.param.crlRequired = true; // the set-up must replace it from the configuration

      int fds[2];
      // Non-blocking ends let StepHandshake alternate between client and server on one thread
      // without either side waiting.
      EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds));
      SSLSocket *client = SSL_New(fds[0], true);
      SSLSocket *server = SSL_New(fds[1], true);
      SSL_CTX *clientCtx = PevoTest::ClientContext();
      SSL_CTX *serverCtx = PevoTest::ServerContext(setup.serverCert);

      EXPECT_TRUE(SSL_SetupConnectAndVerify(client, &h.param, NULL, clientCtx));
      EXPECT_TRUE(SSL_SetupAcceptWithContext(server, serverCtx));
      // This snapshot is taken before the overrides below, so tests can check what the set-up
      // produced on its own.
      h.setupCrlRequired = h.param.crlRequired;
      h.setupCrlMode = h.param.crlMode;
      // A crlMode of 0 keeps the set-up's value. crlRequired, by contrast, is always replaced by
      // the test's value, false included.
      if (setup.crlMode != 0) {
         h.param.crlMode = setup.crlMode;
      }
      h.param.crlRequired = setup.crlRequired;

      h.outcome = PevoTest::StepHandshake(client, server);

      SSL_Shutdown(client);
      SSL_Shutdown(server);
      SSL_CTX_free(clientCtx);
      SSL_CTX_free(serverCtx);
      return h;
   }
};

// The configuration the set-up reads the CRL settings from, answering as a test says.
struct FakeConfig {
   // When crlMode is null, FakeGetString returns the caller's default, which stands for an unset
   // mode.
   const char *crlMode = nullptr; // nullptr: the default
   bool crlRequired = false;
   bool requiredNotSet = false;
} fakeConfig;

// Only the "ssl.crl.mode" key is answered from fakeConfig; every other key gets the default. The
// answer is a strdup'd copy, or null when the chosen value is null.
char *FakeGetString(const ConfigAccessors *, const char *def, const char *key)
{
   const char *value =
       strcmp(key, "ssl.crl.mode") == 0 && fakeConfig.crlMode ? fakeConfig.crlMode : def;
   return value != nullptr ? strdup(value) : nullptr;
}

bool FakeGetBool(const ConfigAccessors *, bool def, const char *key)
{
   return strcmp(key, "ssl.crl.required") == 0 ? fakeConfig.crlRequired : def;
}

bool FakeNotSet(const ConfigAccessors *, const char *key)
{
   // This reports "not set" only for "ssl.crl.required", and only in cases that ask for it.
   return strcmp(key, "ssl.crl.required") == 0 && fakeConfig.requiredNotSet;
}

// The cases show the mode names are matched case-sensitively: "Strict" and "default" both end up
// lenient, like an absent mode. crlRequired follows the configured boolean.
TEST_F(SslVerifyTest, RevocationSettingsComeFromTheConfiguration)
{
   const struct {
      const char *mode;
      bool required;
      bool requiredNotSet;
      int expectedMode;
      bool expectedRequired;
   } cases[] = {
       {nullptr, false, false, SSL_CRL_MODE_LENIENT, false},
       {"off", false, false, SSL_CRL_MODE_OFF, false},
       {"lenient", true, false, SSL_CRL_MODE_LENIENT, true},
       {"strict", false, false, SSL_CRL_MODE_STRICT, false},
       {"Strict", false, false, SSL_CRL_MODE_LENIENT, false},
       {"default", false, false, SSL_CRL_MODE_LENIENT, false},
       {"strict", true, true, SSL_CRL_MODE_STRICT, true}, // not set: the caller's value stays
   };
   ConfigAccessors *accessors = Config_GetAccessors();
   // The real accessors are copied so they can be put back after the loop, leaving later tests
   // with the actual configuration.
   ConfigAccessors saved = *accessors;
   accessors->getString = FakeGetString;
   accessors->getBool = FakeGetBool;
   accessors->notSet = FakeNotSet;
   for (const auto &c : cases) {
      SCOPED_TRACE(c.mode ? c.mode : "(default)");
      fakeConfig.crlMode = c.mode;
      fakeConfig.crlRequired = c.required;
      fakeConfig.requiredNotSet = c.requiredNotSet;
      SSLVerifyParam param;
      memset(&param, 0, sizeof param);
      param.checkRevocation = true;
      param.crlRequired = c.requiredNotSet; // what the caller left there
      int fds[2];
      ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
      SSLSocket *ssl = SSL_New(fds[0], true);
      SSL_CTX *ctx = PevoTest::ClientContext();

      EXPECT_TRUE(SSL_SetupConnectAndVerify(ssl, &param, NULL, ctx));
      EXPECT_EQ(c.expectedMode, param.crlMode);
      EXPECT_EQ(c.expectedRequired, param.crlRequired);

      SSL_Shutdown(ssl);
      // No server runs in this test, so the peer end is closed here directly.
      close(fds[1]);
      SSL_CTX_free(ctx);
   }
   *accessors = saved;
}

struct VerifyCase {
   const char *name;
   ClientSetup setup;
   bool verifyOff;
   bool connects;
   int verifyResult;
   uint64_t problemFlags;
   const char *problem; // "" for an empty problem text
   bool chainTrusted;
};

TEST_F(SslVerifyTest, OutcomeOfEachKindOfServerCertificate)
{
   // The fingerprint is lower-cased so this case checks that the expected thumbprint is matched
   // regardless of the case of its hex digits.
   const std::string expiredSha256 = Lower(Pki().Fingerprint("expired", "sha256"));
   // Each row gives name, client setup, whether verification is switched off, whether the client
   // connects, verifyResult, problemFlags, a problem-text substring and chainTrusted. ClientSetup
   // fields fill in order: serverCert, trusted, host, thumbprint, policy.
   const VerifyCase cases[] = {
       {"valid leaf for its host name",
        {"good", {"test-ca"}, "localhost"},
        false,
        true,
        SSL_VERIFY_ACCEPTED_TRUSTED_HOST,
        0,
        "",
        true},
       {"valid leaf for its IP address",
        {"good", {"test-ca"}, "127.0.0.1"},
        false,
        true,
        SSL_VERIFY_ACCEPTED_TRUSTED_HOST,
        0,
        "",
        true},
       {"valid leaf for another host",
        {"good", {"test-ca"}, "other.invalid"},
        false,
        false,
        SSL_VERIFY_REJECTED,
        SSL_PROBLEM_HOST_MISMATCH,
        "Host name does not match the subject name(s) in certificate.",
        true},
       {"valid chain without host or thumbprint",
        {"good", {"test-ca"}, ""},
        false,
        false,
        SSL_VERIFY_REJECTED,
        0,
        "",
        true},
       {"expired leaf accepted by its lower-case thumbprint",
        {"expired", {"test-ca"}, "localhost", expiredSha256},
        false,
        true,
        SSL_VERIFY_ACCEPTED_THUMBPRINT,
        0,
        "",
        false},
       {"expired leaf without a thumbprint",
        {"expired", {"test-ca"}, "localhost"},
        false,
        false,
        SSL_VERIFY_REJECTED,
        SSL_PROBLEM_TIME_INVALID,
        "certificate has expired",
        false},
       {"thumbprint-only policy refuses a valid chain",
        {"good", {"test-ca"}, "localhost", "", SSL_VERIFY_POLICY_THUMBPRINT_ONLY},
        false,
        false,
        SSL_VERIFY_REJECTED,
        0,
        "",
        true},
       {"thumbprint-only policy takes a matching untrusted leaf",
        {"good",
         {},
         "localhost",
         Pki().Fingerprint("good", "sha1"),
         SSL_VERIFY_POLICY_THUMBPRINT_ONLY},
        false,
        true,
        SSL_VERIFY_ACCEPTED_THUMBPRINT,
        0,
        "",
        false},
       {"self-signed leaf under the accept-all policy",
        {"selfsigned", {}, "localhost", "", SSL_VERIFY_POLICY_ACCEPT_ALL},
        false,
        true,
        SSL_VERIFY_PASSED_BY_POLICY,
        SSL_PROBLEM_SELF_SIGNED,
        "self-signed certificate",
        false},
       {"self-signed leaf under the normal policy",
        {"selfsigned", {}, "localhost"},
        false,
        false,
        SSL_VERIFY_REJECTED,
        SSL_PROBLEM_SELF_SIGNED,
        "self-signed certificate",
        false},
       {"leaf of an issuer nobody trusts",
        {"good", {}, "localhost"},
        false,
        false,
        SSL_VERIFY_REJECTED,
        SSL_PROBLEM_UNTRUSTED_ISSUER,
        "unable to get local issuer certificate",
        false},
       // OpenSSL's own purpose check adds its error to the chain.
       {"leaf for client authentication only",
        {"client", {"test-ca"}, "localhost"},
        false,
        false,
        SSL_VERIFY_REJECTED,
        SSL_PROBLEM_USAGE | SSL_PROBLEM_MALFORMED,
        "Invalid certificate usage. Non server auth key usage.\n\n* unsuitable certificate "
        "purpose",
        false},
       {"accept-all policy records only OpenSSL's purpose error",
        {"client", {"test-ca"}, "localhost", "", SSL_VERIFY_POLICY_ACCEPT_ALL},
        false,
        true,
        SSL_VERIFY_PASSED_BY_POLICY,
        SSL_PROBLEM_MALFORMED,
        "these problems:\n\n* unsuitable certificate purpose",
        false},
       {"X.509 version 1 leaf",
        {"v1", {"test-ca"}, "localhost"},
        false,
        false,
        SSL_VERIFY_REJECTED,
        SSL_PROBLEM_INSECURE_VERSION,
        "Certificate with insecure version less than 3",
        false},
       {"verification switched off lets a mismatch through",
        {"good", {"test-ca"}, "other.invalid"},
        true,
        true,
        SSL_VERIFY_PASSED_VERIFY_OFF,
        SSL_PROBLEM_HOST_MISMATCH,
        "Host name does not match",
        true},
   };
   for (const VerifyCase &c : cases) {
      SCOPED_TRACE(c.name);
      // This global is reset to 0 in both SetUp and TearDown, so a case that switches verification
      // off cannot leak the setting into later tests.
      sslVerifyDisabled = c.verifyOff ? 1 : 0;
      PevoTest::LogCapture log;
      Handshake h = Run(c.setup);

      // StepHandshake reports 1 for a completed client handshake and -1 for a failed one.
      EXPECT_EQ(c.connects ? 1 : -1, h.outcome.client);
      EXPECT_EQ(c.verifyResult, h.param.verifyResult);
      EXPECT_EQ(c.problemFlags, h.param.problemFlags);
      EXPECT_EQ(c.chainTrusted, h.param.chainTrusted);
      // An empty expected problem text demands an exactly empty result. Otherwise the text must
      // begin with the header and contain the expected substring somewhere.
      if (c.problem[0] == '\0') {
         EXPECT_STREQ("", h.param.problemText);
      } else {
         EXPECT_THAT(h.param.problemText, StartsWith(std::string(kHeader) + "\n\n* "));
         EXPECT_THAT(h.param.problemText, HasSubstr(c.problem));
      }
      // The log line must appear exactly when verification was switched off and the connection
      // passed because of that, and in no other case.
      EXPECT_EQ(c.verifyOff && c.verifyResult == SSL_VERIFY_PASSED_VERIFY_OFF,
                log.Contains("SSL_VerifyCbHelper: Certificate verification is disabled, so "
                             "connection will proceed despite the error\n"));
   }
}

TEST_F(SslVerifyTest, SelfSignedLeafIsRecordedAsSuch)
{
   ClientSetup setup{"selfsigned", {}, "localhost", "", SSL_VERIFY_POLICY_ACCEPT_ALL};
   EXPECT_TRUE(Run(setup).param.selfSigned);
   setup.serverCert = "good";
   // The same accept-all setup with the CA-issued leaf must leave selfSigned false, so the flag
   // reflects the certificate, not the policy.
   EXPECT_FALSE(Run(setup).param.selfSigned);
}

// Each length is the byte count of the digest as two hex digits, with colons between bytes. SHA-1
// is 20 bytes, giving 40 digits plus 19 colons = 59. SHA-256 gives 64+31 = 95, and SHA-512 gives
// 128+63 = 191.
TEST_F(SslVerifyTest, ThumbprintDigestIsChosenByTheExpectedThumbprintsLength)
{
   const struct {
      const char *digest;
      size_t length;
      int expected;
   } digests[] = {
       {"sha1", 59, SSL_THUMBPRINT_SHA1},      {"sha224", 83, SSL_THUMBPRINT_SHA224},
       {"sha256", 95, SSL_THUMBPRINT_SHA256},  {"sha384", 143, SSL_THUMBPRINT_SHA384},
       {"sha512", 191, SSL_THUMBPRINT_SHA512},
   };
   for (const auto &d : digests) {
      SCOPED_TRACE(d.digest);
      std::string print = Pki().Fingerprint("good", d.digest);
      ASSERT_EQ(d.length, print.size());
      // With no trusted CAs and no host name, only the thumbprint match can let the connection
      // through.
      Handshake h = Run({"good", {}, "", print, SSL_VERIFY_POLICY_THUMBPRINT_ONLY});
      EXPECT_EQ(1, h.outcome.client);
      EXPECT_EQ(SSL_VERIFY_ACCEPTED_THUMBPRINT, h.param.verifyResult);
      EXPECT_EQ(d.expected, h.param.thumbprintDigest);
      EXPECT_EQ(print, h.param.computedThumbprint);
   }

   // Any other length, none included, is taken for SHA-1.
   for (const char *unusual : {"", "AB:CD:EF", "not a thumbprint at all"}) {
      SCOPED_TRACE(unusual);
      // The handshake is refused, but the SHA-1 thumbprint of the leaf is still computed and
      // stored in the parameters.
      Handshake h = Run({"good", {}, "", unusual, SSL_VERIFY_POLICY_THUMBPRINT_ONLY});
      EXPECT_EQ(-1, h.outcome.client);
      EXPECT_EQ(SSL_THUMBPRINT_SHA1, h.param.thumbprintDigest);
      EXPECT_EQ(Pki().Fingerprint("good", "sha1"), h.param.computedThumbprint);
   }
}

struct RevocationCase {
   const char *name;
   const char *cert;
   int crlMode;
   bool crlRequired;
   bool connects;
   uint64_t problemFlags;
   const char *problem;
   const char *logged; // "" when nothing in particular
};

TEST_F(SslVerifyTest, RevocationCheckFetchesAndAppliesTheCrl)
{
   // The 4096 here is the byte limit quoted in the oversized-CRL log line. Together, the limits
   // must make the silent server's fetch give up well within the 20-second bound checked below.
   SSLSetCrlFetchLimits(4096, 1000);
   const std::string slowUrl = Pki().crlServer().Url("/slow.crl");
   // slowLog is declared before the cases array, so the c_str() pointer stored in the "slow" case
   // stays valid for the whole loop.
   const std::string slowLog = "SSLVerifyLinux: Cannot fetch CRL from " + slowUrl;
   const RevocationCase cases[] = {
       {"valid leaf with its CRL served", "good", SSL_CRL_MODE_STRICT, false, true, 0, "", ""},
       {"revoked leaf refused in strict mode", "revoked", SSL_CRL_MODE_STRICT, false, false,
        SSL_PROBLEM_REVOKED, "certificate revoked", ""},
       {"revoked leaf refused in lenient mode", "revoked", SSL_CRL_MODE_LENIENT, false, false,
        SSL_PROBLEM_REVOKED, "certificate revoked", ""},
       {"revocation check off", "revoked", SSL_CRL_MODE_OFF, false, true, 0, "", ""},
       {"unsupported CRL URL skipped when lenient", "ldap", SSL_CRL_MODE_LENIENT, false, true, 0,
        "",
        "SSLVerifyLinux: Illegal CRL Distribution Point URL: "
        "ldap://ldap.invalid/cn=Pevo%20Test%20CA\n"},
       {"unsupported CRL URL leaves strict mode without a CRL", "ldap", SSL_CRL_MODE_STRICT, false,
        false, SSL_PROBLEM_REVOCATION_UNKNOWN, "unable to get certificate CRL",
        "SSLVerifyLinux: Illegal CRL Distribution Point URL: "
        "ldap://ldap.invalid/cn=Pevo%20Test%20CA\n"},
       {"a required CRL that cannot be had", "ldap", SSL_CRL_MODE_LENIENT, true, false,
        SSL_PROBLEM_REVOCATION_UNKNOWN, "unable to get certificate CRL", ""},
       {"silent CRL server: the fetch ends at its time limit", "slow", SSL_CRL_MODE_LENIENT, false,
        true, 0, "", slowLog.c_str()},
       {"oversized CRL is not taken", "big", SSL_CRL_MODE_STRICT, false, false,
        SSL_PROBLEM_REVOCATION_UNKNOWN, "unable to get certificate CRL",
        "is larger than 4096 bytes\n"},
   };
   for (const RevocationCase &c : cases) {
      SCOPED_TRACE(c.name);
      // The request count on "/ca.crl" is taken before each case, so the check at the end sees
      // only the fetches this handshake made.
      int fetchesBefore = Pki().crlServer().Requests("/ca.crl");
      PevoTest::LogCapture log;
      time_t start = time(NULL);
      ClientSetup setup{c.cert, {"test-ca"}, "localhost"};
      setup.checkRevocation = true;
      setup.crlMode = c.crlMode;
      setup.crlRequired = c.crlRequired;
      Handshake h = Run(setup);

      EXPECT_LT(time(NULL) - start, 20) << "the fetch limits did not hold";
      // Run puts true in crlRequired before the set-up, so finding false here shows the set-up
      // replaced it from the configuration. The mode it read is lenient in every case.
      EXPECT_FALSE(h.setupCrlRequired);
      EXPECT_EQ(SSL_CRL_MODE_LENIENT, h.setupCrlMode);
      EXPECT_EQ(c.connects ? 1 : -1, h.outcome.client);
      EXPECT_EQ(c.problemFlags, h.param.problemFlags);
      EXPECT_THAT(h.param.problemText, HasSubstr(c.problem));
      if (c.logged[0] != '\0') {
         EXPECT_THAT(log.Text(), HasSubstr(c.logged));
      }
      // A fetch of "/ca.crl" is expected exactly once, and only for the "good" and "revoked"
      // leaves when the mode is not off. No fetch is expected for the other leaves or in off mode.
      bool fetchesTheCrl = (strcmp(c.cert, "good") == 0 || strcmp(c.cert, "revoked") == 0) &&
                           c.crlMode != SSL_CRL_MODE_OFF;
      EXPECT_EQ(fetchesTheCrl ? 1 : 0, Pki().crlServer().Requests("/ca.crl") - fetchesBefore);
   }
}

// The revocation hook stays on a context's store; contexts are shared.
TEST_F(SslVerifyTest, LaterConnectionsOnTheContextOnlyCheckRevocationWhenTheyAskForIt)
{
   // Both contexts are reused by all three connections and freed only after the loop, so state
   // left on the client context's store carries over from one connection to the next.
   SSL_CTX *clientCtx = PevoTest::ClientContext();
   SSL_CTX *serverCtx = PevoTest::ServerContext("good");
   std::string ca = Pki().Pem("test-ca");
   const char *trusted[] = {ca.c_str()};
   const struct {
      const char *name;
      bool withParam;
      bool checkRevocation;
      int expectedFetches;
   } connections[] = {
       {"asks for the check", true, true, 1},
       {"verifies without the check", true, false, 0},
       {"does not verify", false, false, 0},
   };
   for (const auto &c : connections) {
      SCOPED_TRACE(c.name);
      SSLVerifyParam param;
      memset(&param, 0, sizeof param);
      snprintf(param.hostName, sizeof param.hostName, "%s", "localhost");
      if (c.checkRevocation) {
         // Only the first connection fills the store; the later ones use it as it is.
         param.trustedCerts = trusted;
         param.numTrustedCerts = 1;
      }
      param.checkRevocation = c.checkRevocation;
      int fetchesBefore = Pki().crlServer().Requests("/ca.crl");
      int fds[2];
      ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds));
      SSLSocket *client = SSL_New(fds[0], true);
      SSLSocket *server = SSL_New(fds[1], true);

      // The third connection passes no parameters at all, so no verification settings reach the
      // callback for it.
      ASSERT_TRUE(SSL_SetupConnectAndVerify(client, c.withParam ? &param : NULL, NULL, clientCtx));
      ASSERT_TRUE(SSL_SetupAcceptWithContext(server, serverCtx));
      PevoTest::HandshakeOutcome outcome = PevoTest::StepHandshake(client, server);

      EXPECT_EQ(1, outcome.client);
      EXPECT_EQ(1, outcome.server);
      // Only the first connection fetches the CRL, even though the hook stays installed on the
      // shared store.
      EXPECT_EQ(c.expectedFetches, Pki().crlServer().Requests("/ca.crl") - fetchesBefore);
      SSL_Shutdown(client);
      SSL_Shutdown(server);
   }
   SSL_CTX_free(clientCtx);
   SSL_CTX_free(serverCtx);
}

// The rows trace the 511-character bound on the problem text. The header plus "\n\n* " is 47+4 =
// 51 characters, so a 600-character first problem keeps 511-51 = 460 characters. With 505 filled,
// the 4-character separator brings it to 509, leaving room for "ab" to reach 511.
TEST(SslVerifyProblems, TextIsBoundedAndEveryFlagIsKept)
{
   const std::string header = std::string(kHeader) + "\n\n* ";
   const struct {
      const char *name;
      size_t filled; // characters already in the text
      std::string problem;
      std::string expectedTail; // what the text ends with afterwards
      size_t expectedLength;
   } cases[] = {
       {"first problem", 0, "one", header + "one", header.size() + 3},
       {"long first problem is cut at 511", 0, std::string(600, 'p'), std::string(460, 'p'), 511},
       {"room for the separator only", 506, "abc", "x\n\n* ", 510},
       {"room for the separator and two characters", 505, "abc", "x\n\n* ab", 511},
       {"room for two characters", 509, "abc", "xab", 511},
       {"room for one character", 510, "abc", "xx", 510},
       {"full text", 511, "abc", "xx", 511},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      SSLVerifyParam param;
      memset(&param, 0, sizeof param);
      // Filling with 'x' stands for earlier text. Since the x's do not start with the header, the
      // separator, not the header, goes in front of the new problem.
      memset(param.problemText, 'x', c.filled);
      param.problemFlags = SSL_PROBLEM_SELF_SIGNED;

      SSLAddProblem(&param, SSL_PROBLEM_USAGE, c.problem.c_str());

      std::string text = param.problemText;
      EXPECT_EQ(c.expectedLength, text.size());
      ASSERT_GE(text.size(), c.expectedTail.size());
      EXPECT_EQ(c.expectedTail, text.substr(text.size() - c.expectedTail.size()));
      // The flag is ORed in, and the earlier flag kept, even in the rows where no character of the
      // problem text fits.
      EXPECT_EQ(SSL_PROBLEM_SELF_SIGNED | SSL_PROBLEM_USAGE, param.problemFlags);
   }

   SSLVerifyParam param;
   memset(&param, 0, sizeof param);
   SSLAddProblem(&param, SSL_PROBLEM_HOST_MISMATCH, "first");
   SSLAddProblem(&param, SSL_PROBLEM_REVOKED, "second");
   // Each later problem is set off from the previous one by a blank line and "* ".
   EXPECT_EQ(header + "first\n\n* second", std::string(param.problemText));
}

TEST(SslVerifyProblems, VerificationErrorsMapToProblemFlags)
{
   const struct {
      int error;
      uint64_t flag;
   } cases[] = {
       {0, 0},
       {1, SSL_PROBLEM_OTHER},
       {2, SSL_PROBLEM_UNTRUSTED_ISSUER},
       {3, SSL_PROBLEM_REVOCATION_UNKNOWN},
       {7, SSL_PROBLEM_SIGNATURE},
       {10, SSL_PROBLEM_TIME_INVALID},
       {13, SSL_PROBLEM_MALFORMED},
       {17, SSL_PROBLEM_INTERNAL},
       {18, SSL_PROBLEM_SELF_SIGNED},
       {20, SSL_PROBLEM_UNTRUSTED_ISSUER},
       {23, SSL_PROBLEM_REVOKED},
       {24, SSL_PROBLEM_MALFORMED},
       {25, SSL_PROBLEM_PATH_LENGTH},
       {28, SSL_PROBLEM_UNTRUSTED},
       {33, SSL_PROBLEM_REVOCATION_UNKNOWN},
       {36, SSL_PROBLEM_CRITICAL_EXTENSION},
       {40, SSL_PROBLEM_MALFORMED},
       {41, SSL_PROBLEM_OTHER},
       {50, SSL_PROBLEM_INTERNAL},
       {79, SSL_PROBLEM_OTHER},
   };
   for (const auto &c : cases) {
      // Each verification error code must map to exactly the listed flag, and code 0 must map to
      // no flag at all.
      EXPECT_EQ(c.flag, SSLX509ErrorToProblemFlag(c.error)) << "error " << c.error;
   }
}

TEST(SslVerifyDeathTest, StoreContextWithoutAConnectionStopsTheProcess)
{
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   // The child sets up encryption and then hands the callback a store context that was never
   // attached to a connection. It must stop with status 255 and a message naming the verify
   // source.
   EXPECT_EXIT(
       {
          PevoTest::NoCoreDump();
          SSL_InitEncryption(NULL, NULL);
          X509_STORE_CTX *ctx = X509_STORE_CTX_new();
          SSLVerifyCb(1, ctx);
       },
       testing::ExitedWithCode(255), HasSubstr("VERIFY lib/ssl/sslVerify"));
}

} // namespace
