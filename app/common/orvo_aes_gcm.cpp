/*
 * Seals and opens whole buffers with OpenSSL's AES-256-GCM and draws random bytes from OpenSSL's
 * generator. Sealing and opening both check the key and nonce sizes, get a context that already
 * holds key, nonce and associated data, and pass the text through in parts. They differ in the
 * tag, which sealing reads after the final step and opening sets before it. The caller must never
 * use a nonce twice with the same key, because GCM then loses both secrecy and integrity.
 */
#include "app/common/orvo_aes_gcm.h"

#include <limits>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytesOf(const QByteArray& data) { return reinterpret_cast<const unsigned char*>(data.constData()); }

// OpenSSL receives bare pointers without lengths, so a shorter key or nonce would be read past its
// end.
void checkKeyAndNonce(const QByteArray& key, const QByteArray& nonce) {
  if (key.size() != kOrvoAesGcmKeyBytes) throw OrvoArgumentError(QStringLiteral("key"), QStringLiteral("Invalid key."));
  if (nonce.size() != kOrvoAesGcmNonceBytes) throw OrvoArgumentError(QStringLiteral("nonce"), QStringLiteral("Invalid nonce."));
}

// A context keyed for one operation; any refusal of the library counts as a failed tag for
// opening and as a state failure for sealing.
CipherContext gcmContext(bool encrypt, const QByteArray& key, const QByteArray& nonce, const QByteArray& associated) {
  CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int written = 0;
  // The order is fixed: the cipher is chosen, then the nonce length, then key and nonce are
  // loaded, where -1 keeps the direction set before. Associated data must go in ahead of the text,
  // and a null output pointer marks it as such.
  if (!context || associated.size() > std::numeric_limits<int>::max() ||
      EVP_CipherInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kOrvoAesGcmNonceBytes, nullptr) != 1 ||
      EVP_CipherInit_ex(context.get(), nullptr, nullptr, bytesOf(key), bytesOf(nonce), -1) != 1 ||
      (!associated.isEmpty() && EVP_CipherUpdate(context.get(), nullptr, &written, bytesOf(associated),
                                                 static_cast<int>(associated.size())) != 1)) {
    if (encrypt) throw OrvoStateError(QStringLiteral("Encryption is unavailable."));
    throw OrvoAesGcmAuthenticationError();
  }
  return context;
}

// GCM is a stream mode: every update writes as many bytes as it reads. Large buffers go in parts
// because the library counts in int.
bool gcmUpdate(EVP_CIPHER_CTX* context, const unsigned char* in, unsigned char* out, qint64 size) {
  while (size > 0) {
    // Parts are at most 1 GiB, so 2.5 GiB goes through as 1, 1 and 0.5 GiB. An empty buffer skips
    // the loop and succeeds.
    const int part = static_cast<int>(std::min<qint64>(size, 1 << 30));
    int written = 0;
    if (EVP_CipherUpdate(context, out, &written, in, part) != 1 || written != part) return false;
    in += part;
    out += part;
    size -= part;
  }
  return true;
}

}  // namespace

OrvoAesGcmAuthenticationError::OrvoAesGcmAuthenticationError()
    : OrvoError(QStringLiteral("authentication"), QStringLiteral("The encrypted data could not be authenticated.")) {}

QString OrvoAesGcmAuthenticationError::typeName() const { return QStringLiteral("OrvoAesGcmAuthenticationError"); }

QByteArray orvoAesGcmSeal(const QByteArray& key, const QByteArray& nonce, const QByteArray& plain,
                          const QByteArray& associated) {
  checkKeyAndNonce(key, nonce);
  CipherContext context = gcmContext(true, key, nonce, associated);
  // Five bytes of plain text give 21 bytes here, with the tag starting at offset 5.
  QByteArray out(plain.size() + kOrvoAesGcmTagBytes, Qt::Uninitialized);
  auto* at = reinterpret_cast<unsigned char*>(out.data());
  int written = 0;
  // The tag exists only after the final step, which itself yields no bytes in GCM and so needs no
  // output buffer.
  if (!gcmUpdate(context.get(), bytesOf(plain), at, plain.size()) ||
      EVP_CipherFinal_ex(context.get(), nullptr, &written) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kOrvoAesGcmTagBytes, at + plain.size()) != 1) {
    throw OrvoStateError(QStringLiteral("Encryption is unavailable."));
  }
  return out;
}

QByteArray orvoAesGcmOpen(const QByteArray& key, const QByteArray& nonce, const QByteArray& sealed,
                          const QByteArray& associated) {
  checkKeyAndNonce(key, nonce);
  if (sealed.size() < kOrvoAesGcmTagBytes) throw OrvoAesGcmAuthenticationError();
  // Sixteen bytes of input mean an empty plain text, whose tag is still checked.
  const qint64 length = sealed.size() - kOrvoAesGcmTagBytes;
  CipherContext context = gcmContext(false, key, nonce, associated);
  QByteArray plain(length, Qt::Uninitialized);
  unsigned char tag[kOrvoAesGcmTagBytes];
  std::memcpy(tag, sealed.constData() + length, sizeof tag);
  int written = 0;
  // Decryption fills the buffer before anything is verified. The comparison happens in
  // EVP_CipherFinal_ex, so the expected tag has to be set before that call.
  if (!gcmUpdate(context.get(), bytesOf(sealed), reinterpret_cast<unsigned char*>(plain.data()), length) ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kOrvoAesGcmTagBytes, tag) != 1 ||
      EVP_CipherFinal_ex(context.get(), nullptr, &written) != 1) {
    // Unauthenticated plain text never leaves.
    if (!plain.isEmpty()) OPENSSL_cleanse(plain.data(), static_cast<size_t>(plain.size()));
    throw OrvoAesGcmAuthenticationError();
  }
  return plain;
}

QByteArray orvoSecureRandomBytes(int count) {
  // A negative count is treated as zero and gives an empty array.
  QByteArray out(qMax(count, 0), Qt::Uninitialized);
  if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1) {
    throw OrvoStateError(QStringLiteral("The secure random source is unavailable."));
  }
  return out;
}

quint32 orvoSecureRandom32() {
  const QByteArray bytes = orvoSecureRandomBytes(4);
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
  // The first byte is the highest: 1, 2, 3, 4 become 0x01020304. Each byte is widened before the
  // shift so that a value of 128 or more cannot reach the sign bit of an int.
  return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}
