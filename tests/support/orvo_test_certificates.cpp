/*
 * Builds a short-lived certificate chain in memory: a self-signed authority and a loopback server
 * certificate signed by it. OpenSSL makes the keys and certificates, and PEM text carries them
 * over into Qt's types, so the result holds no OpenSSL objects. The authority has to exist first,
 * because its key, name and key identifier go into the server certificate.
 */
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

#include "tests/support/orvo_test_server.h"

namespace orvo::test {

namespace {

EVP_PKEY* makeKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) throw std::runtime_error("key generation failed");
  return key;
}

// The context names issuer and subject because "hash" is computed from the subject's key and
// "keyid:always" copies the issuer's key identifier. X509_add_ext stores a copy, so ext is freed
// here.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("extension failed");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* makeCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial, bool authority) {
  X509* cert = X509_new();
  // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Valid from an hour ago, which absorbs small clock differences, until 3600 * 24 * 2 = 172800
  // seconds from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 2);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  X509* issuerCert = issuer ? issuer : cert;
  if (authority) {
    addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
  } else {
    addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert, issuerCert, NID_key_usage, "critical,digitalSignature,keyAgreement");
    addExtension(cert, issuerCert, NID_ext_key_usage, "serverAuth");
    addExtension(cert, issuerCert, NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost");
    addExtension(cert, issuerCert, NID_authority_key_identifier, "keyid:always");
  }
  // Signing comes last because the signature covers every field and extension set above.
  if (!X509_sign(cert, issuerKey, EVP_sha256())) throw std::runtime_error("signing failed");
  return cert;
}

QByteArray pemOf(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  // data points into memory the BIO owns, so the bytes are copied before BIO_free.
  const long size = BIO_get_mem_data(bio, &data);
  QByteArray pem(data, size);
  BIO_free(bio);
  return pem;
}

QByteArray pemOf(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  QByteArray pem(data, size);
  BIO_free(bio);
  return pem;
}

}  // namespace

TestCertificates TestCertificates::make() {
  EVP_PKEY* caKey = makeKey();
  X509* ca = makeCert(caKey, "Orvo Test Authority", nullptr, caKey, 1, true);
  EVP_PKEY* serverKey = makeKey();
  X509* server = makeCert(serverKey, "127.0.0.1", ca, caKey, 2, false);
  TestCertificates out;
  out.authority = QSslCertificate(pemOf(ca), QSsl::Pem);
  out.server = QSslCertificate(pemOf(server), QSsl::Pem);
  out.serverKey = QSslKey(pemOf(serverKey), QSsl::Ec, QSsl::Pem);
  X509_free(server);
  X509_free(ca);
  EVP_PKEY_free(serverKey);
  EVP_PKEY_free(caKey);
  return out;
}

}  // namespace orvo::test
