/*
 * sslVerify.h -- what a verified TLS client connection expects of its server
 * and what the verification found.
 *
 * The caller fills the expectations (host name, thumbprint, trusted
 * certificates, revocation check, policy) and keeps the record alive for the
 * handshake; the connection set-up fills the CRL settings; the verification
 * fills the results. A connection is accepted when its chain is trusted and
 * matches the host, or when its leaf's thumbprint matches.
 */
#ifndef PEVO_SSL_VERIFY_H
#define PEVO_SSL_VERIFY_H

#include <stdbool.h>
#include <stdint.h>

#include <openssl/x509_vfy.h>

#define SSL_VERIFY_HOST_NAME_SIZE 512
#define SSL_VERIFY_THUMBPRINT_SIZE 192
#define SSL_VERIFY_PROBLEM_TEXT_SIZE 512

/* policy */
enum {
   SSL_VERIFY_POLICY_NORMAL = 0,          /* trusted chain and host, or thumbprint */
   SSL_VERIFY_POLICY_ACCEPT_ALL = 1,      /* accept, but record the outcome */
   SSL_VERIFY_POLICY_THUMBPRINT_ONLY = 2, /* only a thumbprint match */
};

/* crlMode */
enum {
   SSL_CRL_MODE_OFF = 1,
   SSL_CRL_MODE_LENIENT = 2,
   SSL_CRL_MODE_STRICT = 3,
};

/* thumbprintDigest */
enum {
   SSL_THUMBPRINT_SHA1 = 0,
   SSL_THUMBPRINT_SHA224 = 1,
   SSL_THUMBPRINT_SHA256 = 2,
   SSL_THUMBPRINT_SHA384 = 3,
   SSL_THUMBPRINT_SHA512 = 4,
};

/* verifyResult */
enum {
   SSL_VERIFY_REJECTED = 1,             /* also while undecided */
   SSL_VERIFY_PASSED_VERIFY_OFF = 2,    /* failed; verification is switched off */
   SSL_VERIFY_PASSED_BY_POLICY = 3,     /* failed; policy accepts all */
   SSL_VERIFY_ACCEPTED_THUMBPRINT = 4,  /* the leaf's thumbprint matched */
   SSL_VERIFY_ACCEPTED_TRUSTED_HOST = 5 /* trusted chain, host matched */
};

/* problemFlags */
#define SSL_PROBLEM_SELF_SIGNED 0x1ULL
#define SSL_PROBLEM_HOST_MISMATCH 0x2ULL
#define SSL_PROBLEM_TIME_INVALID 0x400000ULL
#define SSL_PROBLEM_REVOKED 0x1000000ULL
#define SSL_PROBLEM_SIGNATURE 0x2000000ULL
#define SSL_PROBLEM_MALFORMED 0x4000000ULL
#define SSL_PROBLEM_UNTRUSTED_ISSUER 0x8000000ULL
#define SSL_PROBLEM_REVOCATION_UNKNOWN 0x10000000ULL
#define SSL_PROBLEM_PATH_LENGTH 0x20000000ULL
#define SSL_PROBLEM_UNTRUSTED 0x40000000ULL
#define SSL_PROBLEM_INTERNAL 0x800000000ULL
#define SSL_PROBLEM_INSECURE_VERSION 0x4000000000ULL
#define SSL_PROBLEM_USAGE 0x8000000000ULL
#define SSL_PROBLEM_CRITICAL_EXTENSION 0x10000000000ULL
#define SSL_PROBLEM_OTHER 0x8000000000000000ULL

/* verifyFlags: working bits of one handshake */
#define SSL_VERIFY_FLAG_NO_CHAIN_ERROR 0x01
#define SSL_VERIFY_FLAG_HOST_MATCH 0x04
#define SSL_VERIFY_FLAG_THUMBPRINT_MATCH 0x08
#define SSL_VERIFY_FLAG_VERSION_OK 0x10
#define SSL_VERIFY_FLAG_USAGE_OK 0x20
#define SSL_VERIFY_FLAG_LEAF_CHECKED 0x40

typedef struct SSLVerifyParam {
   /* Filled by the caller. */
   char hostName[SSL_VERIFY_HOST_NAME_SIZE]; /* DNS name or IP address; empty: no host check */
   char expectedThumbprint[SSL_VERIFY_THUMBPRINT_SIZE]; /* "AB:CD:..", any case; empty: none */
   const char **trustedCerts;                           /* PEM texts replacing the store */
   int32_t numTrustedCerts;
   bool checkRevocation; /* fetch and apply CRLs */
   /* Filled by the connection set-up from the configuration. */
   bool crlRequired;
   int32_t crlMode;
   /* Filled by the caller. */
   int32_t policy;
   /* Results. */
   int32_t thumbprintDigest;
   char computedThumbprint[SSL_VERIFY_THUMBPRINT_SIZE]; /* upper case, ':' between bytes */
   bool chainTrusted;
   int32_t verifyResult;
   bool selfSigned;
   char problemText[SSL_VERIFY_PROBLEM_TEXT_SIZE]; /* empty after an acceptance */
   uint64_t problemFlags;                          /* 0 after an acceptance */
   int32_t verifyFlags;
} SSLVerifyParam;

/*
 * Decides, for one certificate of the server's chain, whether the handshake
 * may go on, and records the outcome in param.
 */
bool SSL_VerifyCbHelper(X509_STORE_CTX *storeCtx, SSLVerifyParam *param);

#endif
