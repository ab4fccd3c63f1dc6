/*
 * sslTrampolines.h -- the library's only road to OpenSSL.
 *
 * Each OpenSSL function the SSL layer calls has a trampoline __wrap_<name>
 * with the declaration below, which jumps through a slot of its own holding
 * the real function. A call through an empty slot panics with
 * "SSL wrapper: invoked uninitialized function <name>!". The slots start
 * empty; SSLTrampoline_Load fills them from the installed OpenSSL.
 *
 * The declarations are the library's own: OpenSSL's types, with the calling
 * forms the layer was written for. Where the installed OpenSSL turned a name
 * into a macro or dropped it, the slot is filled with its replacement.
 */
#ifndef PEVO_SSL_TRAMPOLINES_H
#define PEVO_SSL_TRAMPOLINES_H

#include <stdbool.h>
#include <stddef.h>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

/* The calling form of the locking callback that the SSL layer checks for. */
typedef void (*SSLLockingFn)(int mode, int n, const char *file, int line);

/*
 * SSL_TRAMPOLINES(T) applies T(result, name, (parameters), (arguments)) to
 * every trampoline; the order is the slots' order.
 */
#define SSL_TRAMPOLINES(T)                                                                         \
   T(unsigned char *, ASN1_STRING_data, (ASN1_STRING * s), (s))                                    \
   T(int, ASN1_STRING_length, (const ASN1_STRING *s), (s))                                         \
   T(void, ASN1_OBJECT_free, (ASN1_OBJECT * a), (a))                                               \
   T(BIO *, BIO_new, (const BIO_METHOD *type), (type))                                             \
   T(const BIO_METHOD *, BIO_s_mem, (void), ())                                                    \
   T(int, BIO_write, (BIO * b, const void *data, int length), (b, data, length))                   \
   T(int, BIO_free, (BIO * b), (b))                                                                \
   T(int, CRYPTO_get_ex_new_index,                                                                 \
     (int classIndex, long argl, void *argp, CRYPTO_EX_new *newFn, CRYPTO_EX_dup *dupFn,           \
      CRYPTO_EX_free *freeFn),                                                                     \
     (classIndex, argl, argp, newFn, dupFn, freeFn))                                               \
   T(SSLLockingFn, CRYPTO_get_locking_callback, (void), ())                                        \
   T(void, DIST_POINT_free, (DIST_POINT * a), (a))                                                 \
   T(void, ERR_clear_error, (void), ())                                                            \
   T(void, ERR_error_string_n, (unsigned long e, char *buf, size_t length), (e, buf, length))      \
   T(unsigned long, ERR_get_error, (void), ())                                                     \
   T(const EVP_MD *, EVP_get_digestbyname, (const char *name), (name))                             \
   T(void, EVP_PKEY_free, (EVP_PKEY * key), (key))                                                 \
   T(void *, GENERAL_NAME_get0_value, (const GENERAL_NAME *a, int *type), (a, type))               \
   T(int, OBJ_obj2nid, (const ASN1_OBJECT *o), (o))                                                \
   T(X509 *, PEM_read_bio_X509, (BIO * b, X509 * *x, pem_password_cb * cb, void *u),               \
     (b, x, cb, u))                                                                                \
   T(void, SSL_CTX_set_cert_store, (SSL_CTX * ctx, X509_STORE * store), (ctx, store))              \
   T(X509_STORE *, SSL_CTX_get_cert_store, (const SSL_CTX *ctx), (ctx))                            \
   T(int, SSL_CTX_check_private_key, (const SSL_CTX *ctx), (ctx))                                  \
   T(SSL_CTX *, SSL_CTX_new, (const SSL_METHOD *method), (method))                                 \
   T(int, SSL_CTX_use_PrivateKey_file, (SSL_CTX * ctx, const char *file, int type),                \
     (ctx, file, type))                                                                            \
   T(int, SSL_CTX_use_certificate_file, (SSL_CTX * ctx, const char *file, int type),               \
     (ctx, file, type))                                                                            \
   T(int, SSL_accept, (SSL * s), (s))                                                              \
   T(int, SSL_connect, (SSL * s), (s))                                                             \
   T(long, SSL_ctrl, (SSL * s, int cmd, long larg, void *parg), (s, cmd, larg, parg))              \
   T(void, SSL_free, (SSL * s), (s))                                                               \
   T(int, SSL_get_error, (const SSL *s, int result), (s, result))                                  \
   T(void *, SSL_get_ex_data, (const SSL *s, int index), (s, index))                               \
   T(int, SSL_get_ex_data_X509_STORE_CTX_idx, (void), ())                                          \
   T(SSL *, SSL_new, (SSL_CTX * ctx), (ctx))                                                       \
   T(int, SSL_pending, (const SSL *s), (s))                                                        \
   T(int, SSL_read, (SSL * s, void *buf, int num), (s, buf, num))                                  \
   T(void, SSL_set_accept_state, (SSL * s), (s))                                                   \
   T(void, SSL_set_connect_state, (SSL * s), (s))                                                  \
   T(int, SSL_set_ex_data, (SSL * s, int index, void *data), (s, index, data))                     \
   T(int, SSL_set_fd, (SSL * s, int fd), (s, fd))                                                  \
   T(void, SSL_set_verify, (SSL * s, int mode, SSL_verify_cb callback), (s, mode, callback))       \
   T(int, SSL_shutdown, (SSL * s), (s))                                                            \
   T(int, SSL_want, (const SSL *s), (s))                                                           \
   T(int, SSL_write, (SSL * s, const void *buf, int num), (s, buf, num))                           \
   T(const SSL_METHOD *, SSLv23_method, (void), ())                                                \
   T(X509_CRL *, d2i_X509_CRL, (X509_CRL * *crl, const unsigned char **in, long length),           \
     (crl, in, length))                                                                            \
   T(void, X509_CRL_free, (X509_CRL * crl), (crl))                                                 \
   T(X509_NAME *, X509_CRL_get_issuer, (const X509_CRL *crl), (crl))                               \
   T(int, X509_CRL_verify, (X509_CRL * crl, EVP_PKEY * key), (crl, key))                           \
   T(int, X509_NAME_cmp, (const X509_NAME *a, const X509_NAME *b), (a, b))                         \
   T(void, X509_OBJECT_free, (X509_OBJECT * o), (o))                                               \
   T(X509 *, X509_OBJECT_get0_X509, (const X509_OBJECT *o), (o))                                   \
   T(X509_OBJECT *, X509_OBJECT_new, (void), ())                                                   \
   T(STACK_OF(X509) *, X509_STORE_CTX_get_chain, (const X509_STORE_CTX *ctx), (ctx))               \
   T(X509_STORE_CTX_cert_crl_fn, X509_STORE_CTX_get_cert_crl, (const X509_STORE_CTX *ctx), (ctx))  \
   T(int, X509_STORE_CTX_get_error, (const X509_STORE_CTX *ctx), (ctx))                            \
   T(void *, X509_STORE_CTX_get_ex_data, (const X509_STORE_CTX *ctx, int index), (ctx, index))     \
   T(X509_STORE_CTX_verify_cb, X509_STORE_CTX_get_verify_cb, (const X509_STORE_CTX *ctx), (ctx))   \
   T(void, X509_STORE_CTX_set_error, (X509_STORE_CTX * ctx, int error), (ctx, error))              \
   T(int, X509_STORE_add_cert, (X509_STORE * store, X509 * x), (store, x))                         \
   T(void, X509_STORE_free, (X509_STORE * store), (store))                                         \
   T(int, X509_STORE_get_by_subject,                                                               \
     (const X509_STORE_CTX *ctx, X509_LOOKUP_TYPE type, const X509_NAME *name, X509_OBJECT *ret),  \
     (ctx, type, name, ret))                                                                       \
   T(X509_STORE *, X509_STORE_new, (void), ())                                                     \
   T(void, X509_STORE_set_check_revocation,                                                        \
     (X509_STORE * store, X509_STORE_CTX_check_revocation_fn fn), (store, fn))                     \
   T(int, X509_check_host,                                                                         \
     (X509 * x, const char *name, size_t length, unsigned int flags, char **peerName),             \
     (x, name, length, flags, peerName))                                                           \
   T(int, X509_check_ip_asc, (X509 * x, const char *address, unsigned int flags),                  \
     (x, address, flags))                                                                          \
   T(int, X509_check_trust, (X509 * x, int id, int flags), (x, id, flags))                         \
   T(int, X509_digest,                                                                             \
     (const X509 *x, const EVP_MD *type, unsigned char *md, unsigned int *length),                 \
     (x, type, md, length))                                                                        \
   T(void, X509_free, (X509 * x), (x))                                                             \
   T(void *, X509_get_ext_d2i, (const X509 *x, int nid, int *critical, int *index),                \
     (x, nid, critical, index))                                                                    \
   T(X509_NAME *, X509_get_issuer_name, (const X509 *x), (x))                                      \
   T(EVP_PKEY *, X509_get_pubkey, (X509 * x), (x))                                                 \
   T(X509_NAME *, X509_get_subject_name, (const X509 *x), (x))                                     \
   T(long, X509_get_version, (const X509 *x), (x))                                                 \
   T(const char *, X509_verify_cert_error_string, (long error), (error))                           \
   T(int, sk_num, (const OPENSSL_STACK *stack), (stack))                                           \
   T(void, sk_pop_free, (OPENSSL_STACK * stack, void (*freeFn)(void *)), (stack, freeFn))          \
   T(void *, sk_value, (const OPENSSL_STACK *stack, int i), (stack, i))

/* Each entry expands into one prototype, result, then __wrap_ and the name, then the parameter
   list; the argument list is not used here. For example, the SSL_read entry becomes "int
   __wrap_SSL_read(SSL * s, void *buf, int num);". Because the parameter list is pasted as it
   stands, the parentheses written in the table are the ones the prototype gets. A (void) list
   gives a true no-argument prototype. */
#define SSL_TRAMPOLINE_DECLARE(result, name, params, args) result __wrap_##name params;
extern "C" {
/* Declared with C linkage, so each __wrap_ name keeps its plain symbol in C++ builds. The table is
   expanded once, in its own order, giving one prototype per entry. The helper macro is undefined
   straight afterwards so the name is free for the next expansion of SSL_TRAMPOLINES. */
SSL_TRAMPOLINES(SSL_TRAMPOLINE_DECLARE)
}
#undef SSL_TRAMPOLINE_DECLARE

/*
 * Fills every slot from the installed libssl and libcrypto. False, with a
 * warning naming each function that could not be found, when any slot stays
 * empty (the others are filled). Meant for start-up, before threads use SSL.
 */
bool SSLTrampoline_Load(void);

/* The slot of the trampoline for name (OpenSSL's name, without "__wrap_"). */
void *SSLTrampoline_GetSlot(const char *name);
/* False when no trampoline has that name. NULL empties the slot. */
bool SSLTrampoline_SetSlot(const char *name, void *function);
/* Empties every slot. */
void SSLTrampoline_ClearSlots(void);

#endif
