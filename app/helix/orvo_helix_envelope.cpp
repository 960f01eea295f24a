/*
 * Seals and opens Helix envelopes with AES-256-GCM, either as whole buffers on a worker or block
 * by block between two file descriptors. Both forms take the header from
 * OrvoHelixEnvelope::header() or check it with identity(), then drive one HelixGcm in a fixed
 * order: header as associated data, contents, tag. Opening compares the identity before any
 * deciphering, and its plain bytes count as genuine only after verifyTag() returns. Keys travel as
 * OrvoHelixKey, whose copies each own and wipe their buffer. The last functions draw random
 * numbers and turn identities into request targets.
 */
#include "app/helix/orvo_helix_envelope.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringDecoder>
#include <QtCore/QStringList>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/common/orvo_worker.h"
#include "app/files/system/orvo_file_system_error.h"

namespace {

// The array has nine bytes with its terminator; only the first eight belong to the format, hence
// the explicit 8 wherever it is used.
constexpr char kHelixMagic[] = "VMHX0001";
constexpr int kHelixNonceBytes = 12;
constexpr int kHelixTagBytes = 16;

[[noreturn]] void helixInvalid(const char* sentence) { throw OrvoFormatError(QString::fromUtf8(sentence)); }

[[noreturn]] void helixFileError(const char* sentence) {
  throw OrvoFileSystemError(QString::fromUtf8(sentence), QString());
}

// One AES-256-GCM operation; the context (and the key schedule in it) is freed and wiped when it goes.
class HelixGcm {
 public:
  HelixGcm(bool encrypt, const OrvoHelixKey& key, const unsigned char* nonce) : encrypt_(encrypt) {
    // OpenSSL reads 32 bytes from the key pointer whatever the array holds, so a shorter key must
    // be stopped here.
    if (!key.isValid()) helixInvalid("Invalid protected file.");
    context_ = EVP_CIPHER_CTX_new();
    const auto* raw = reinterpret_cast<const unsigned char*>(key.bytes().constData());
    // The order matters: the cipher is chosen first, then the nonce length, and only then are the
    // key and nonce loaded. The -1 keeps the direction set by the first call.
    if (!context_ || EVP_CipherInit_ex(context_, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_GCM_SET_IVLEN, kHelixNonceBytes, nullptr) != 1 ||
        EVP_CipherInit_ex(context_, nullptr, nullptr, raw, nonce, -1) != 1) {
      throw OrvoHelixCipherError();
    }
  }
  ~HelixGcm() { EVP_CIPHER_CTX_free(context_); }
  HelixGcm(const HelixGcm&) = delete;
  HelixGcm& operator=(const HelixGcm&) = delete;

  // A null output pointer tells OpenSSL that the bytes are associated data, authenticated but not
  // encrypted. It must come before the first update().
  void associate(const QByteArray& data) {
    int written = 0;
    if (EVP_CipherUpdate(context_, nullptr, &written, reinterpret_cast<const unsigned char*>(data.constData()),
                         static_cast<int>(data.size())) != 1) {
      throw OrvoHelixCipherError();
    }
  }
  // GCM is a stream mode: every update writes exactly as many bytes as it reads.
  void update(const unsigned char* in, unsigned char* out, qint64 size) {
    while (size > 0) {
      // OpenSSL takes the length as an int, so larger input goes in parts of 1 GiB: 2.5 GiB
      // becomes 1, 1 and 0.5. A size of zero makes no call at all.
      const int part = static_cast<int>(std::min<qint64>(size, 1 << 30));
      int written = 0;
      if (EVP_CipherUpdate(context_, out, &written, in, part) != 1 || written != part) throw OrvoHelixCipherError();
      in += part;
      out += part;
      size -= part;
    }
  }
  // For encryption, after the last update(): the tag exists only once the operation has been
  // finalized.
  void sealTag(unsigned char* tag) {
    int written = 0;
    if (EVP_CipherFinal_ex(context_, nullptr, &written) != 1 ||
        EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_GCM_GET_TAG, kHelixTagBytes, tag) != 1) {
      throw OrvoHelixCipherError();
    }
  }
  // For decryption, after the last update(). The expected tag is set first and the final call then
  // compares it with the computed one, failing on any difference. The copy is there because
  // OpenSSL takes a pointer that is not const.
  void verifyTag(const unsigned char* tag) {
    int written = 0;
    unsigned char copy[kHelixTagBytes];
    std::memcpy(copy, tag, sizeof copy);
    if (EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_GCM_SET_TAG, kHelixTagBytes, copy) != 1 ||
        EVP_CipherFinal_ex(context_, nullptr, &written) != 1) {
      throw OrvoHelixCipherError();
    }
  }

 private:
  bool encrypt_;
  EVP_CIPHER_CTX* context_ = nullptr;
};

// Each envelope gets a fresh nonce. Repeating one under the same key would break GCM's secrecy and
// its authentication, so a failing random source stops the sealing.
void helixNonce(unsigned char* nonce) {
  if (RAND_bytes(nonce, kHelixNonceBytes) != 1) throw OrvoStateError(QStringLiteral("The secure random source is unavailable."));
}

quint32 helixBigEndian32(const char* at) {
  // Read as unsigned, since a plain char may be negative and would spread its sign over the upper
  // bits. The bytes 00 00 01 02 give 258.
  const auto* b = reinterpret_cast<const unsigned char*>(at);
  return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

void helixWriteAll(int fd, const void* data, qint64 size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    // write() may take only part of the data, so the loop goes on from where it stopped. An
    // interrupted call is repeated, and a result of zero becomes an I/O error instead of an
    // endless loop.
    const ssize_t n = ::write(fd, at, static_cast<size_t>(std::min<qint64>(size, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) orvoThrowFileSystemError(n < 0 ? errno : EIO, QString());
    at += n;
    size -= n;
  }
}

// Reads up to size bytes; fewer only at the end of the file.
qint64 helixReadUpTo(int fd, void* data, qint64 size) {
  char* at = static_cast<char*>(data);
  qint64 got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, at + got, static_cast<size_t>(std::min<qint64>(size - got, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) orvoThrowFileSystemError(errno, QString());
    // The end of the file is no error here; callers compare the count with what they asked for and
    // choose their own message.
    if (n == 0) break;
    got += n;
  }
  return got;
}

// The envelope's bytes in order: what was read ahead for the header, then the descriptor.
class HelixSource {
 public:
  HelixSource(int fd, const QByteArray& ahead, qint64 offset)
      : fd_(fd), ahead_(ahead.constBegin(), ahead.constEnd()), offset_(offset) {}
  void readExactly(void* data, qint64 size) {
    char* at = static_cast<char*>(data);
    // Serves what is left of the read-ahead first. With a 2,000-byte envelope and a 20-byte
    // identity, reading starts at 44 of 1,024 buffered bytes: the 1,940 bytes of ciphertext take
    // 980 from memory and 960 from the descriptor, and the tag follows from the descriptor.
    const qint64 buffered = std::min<qint64>(size, qint64(ahead_.size()) - offset_);
    if (buffered > 0) {
      std::memcpy(at, ahead_.data() + offset_, static_cast<size_t>(buffered));
      offset_ += buffered;
    }
    if (buffered < size && helixReadUpTo(fd_, at + buffered, size - buffered) != size - buffered) {
      helixInvalid("Invalid protected file");
    }
  }

 private:
  int fd_;
  std::vector<char> ahead_;
  qint64 offset_;
};

}  // namespace

OrvoHelixCipherError::OrvoHelixCipherError()
    : OrvoError(QStringLiteral("cipher"), QStringLiteral("The protected contents could not be authenticated.")) {}

QString OrvoHelixCipherError::typeName() const { return QStringLiteral("OrvoHelixCipherError"); }

OrvoHelixKey::OrvoHelixKey(QByteArray bytes) : bytes_(std::move(bytes)) {}
// QByteArray shares its buffer between copies, so detach() gives this key its own. The class
// declares no move, so std::move of a key also comes here and leaves the source with its bytes
// until it is destroyed.
OrvoHelixKey::OrvoHelixKey(const OrvoHelixKey& other) : bytes_(other.bytes_) { bytes_.detach(); }
OrvoHelixKey& OrvoHelixKey::operator=(const OrvoHelixKey& other) {
  // Assigning a key to itself would otherwise wipe the very bytes about to be copied.
  if (this != &other) {
    wipe();
    bytes_ = other.bytes_;
    bytes_.detach();
  }
  return *this;
}
OrvoHelixKey::~OrvoHelixKey() { wipe(); }

void OrvoHelixKey::wipe() {
  // Copies detach, so a key wipes only its own buffer; a buffer still shared is wiped by its last key.
  if (!bytes_.isEmpty() && bytes_.isDetached()) OPENSSL_cleanse(bytes_.data(), static_cast<size_t>(bytes_.size()));
  bytes_.clear();
}

OrvoHelixKey OrvoHelixKey::fromBase64(const QString& text) {
  QByteArray latin = text.toLatin1();
  const auto decoded = QByteArray::fromBase64Encoding(latin, QByteArray::AbortOnBase64DecodingErrors);
  // The Latin-1 text is the key in another form, so it is wiped before either failure below can be
  // thrown.
  OPENSSL_cleanse(latin.data(), static_cast<size_t>(latin.size()));
  const bool ok = bool(decoded);
  OrvoHelixKey key(std::move(decoded.decoded));
  // Well-formed Base64 is not enough: an empty text decodes without error to zero bytes and is
  // refused by the length test.
  if (!ok || !key.isValid()) helixInvalid("Invalid protected file.");
  return key;
}

QByteArray OrvoHelixEnvelope::header(const QString& identity) {
  // The length counts UTF-8 bytes, not characters. "u1:local:a7" has 11, so its length field is 00
  // 00 00 0B and the header is 23 bytes long.
  const QByteArray text = identity.toUtf8();
  if (text.size() > kOrvoHelixMaxIdentityBytes) helixInvalid("Invalid identity");
  QByteArray out;
  out.reserve(12 + text.size());
  out.append(kHelixMagic, 8);
  const auto length = static_cast<quint32>(text.size());
  out.append(char(length >> 24)).append(char(length >> 16)).append(char(length >> 8)).append(char(length));
  out.append(text);
  return out;
}

std::optional<QString> OrvoHelixEnvelope::identity(const QByteArray& bytes) {
  // Without the magic the bytes are simply another kind of file, so the answer is none; once the
  // magic is there, anything wrong is a format error.
  if (bytes.size() < 8 || std::memcmp(bytes.constData(), kHelixMagic, 8) != 0) return std::nullopt;
  if (bytes.size() < 12) helixInvalid("Incomplete Helix file");
  const quint32 length = helixBigEndian32(bytes.constData() + 8);
  // An envelope needs its identity plus 40 fixed bytes, so a length of 11 requires at least 51.
  // The longest identity needs 552, which fits the 1,024 bytes that callers pass. This also keeps
  // the later sizes from going negative.
  if (length > quint32(kOrvoHelixMaxIdentityBytes) || bytes.size() < qint64(length) + 40) helixInvalid("Invalid Helix file");
  // Stateless makes a multi-byte character cut off at the end an error instead of a state kept for
  // a next call.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(QByteArrayView(bytes.constData() + 12, length));
  // Asked only after the text exists, because the decoding happens when the result is turned into
  // a QString.
  if (decoder.hasError()) helixInvalid("Invalid Helix file");
  return text;
}

QCoro::Task<QByteArray> OrvoHelixEnvelope::encrypt(QByteArray plain, OrvoHelixKey key, QString identity) {
  if (plain.size() > kOrvoHelixMaxPlainBytes) helixFileError("Protect files up to 64 MiB.");
  QByteArray head = header(identity);
  // The work owns its data, key and header, so nothing in it refers to the suspended coroutine.
  auto work = [plain = std::move(plain), key = std::move(key), head = std::move(head)]() {
    // The exact final size, so each part is written in place. 100 plain bytes under an 11-byte
    // identity give 23 + 12 + 100 + 16 = 151. Empty contents still give a full envelope with its
    // tag.
    QByteArray out(head.size() + kHelixNonceBytes + plain.size() + kHelixTagBytes, Qt::Uninitialized);
    std::memcpy(out.data(), head.constData(), static_cast<size_t>(head.size()));
    auto* nonce = reinterpret_cast<unsigned char*>(out.data() + head.size());
    helixNonce(nonce);
    HelixGcm gcm(true, key, nonce);
    gcm.associate(head);
    auto* body = nonce + kHelixNonceBytes;
    gcm.update(reinterpret_cast<const unsigned char*>(plain.constData()), body, plain.size());
    gcm.sealTag(body + plain.size());
    return out;
  };
  QByteArray sealed = co_await orvoInBackground(std::move(work));
  co_return sealed;
}

QCoro::Task<QByteArray> OrvoHelixEnvelope::decrypt(QByteArray envelope, OrvoHelixKey key, QString expectedIdentity) {
  // Only the probe is passed on, as the header lies within it; malformed headers throw from
  // identity() with their own messages.
  const std::optional<QString> found = identity(envelope.left(kOrvoHelixProbeBytes));
  if (!found || *found != expectedIdentity || envelope.size() > kOrvoHelixMaxEnvelopeBytes) {
    helixInvalid("Invalid protected file");
  }
  auto work = [envelope = std::move(envelope), key = std::move(key), length = found->toUtf8().size()]() {
    // The reverse of the sum in encrypt(): 151 - 11 - 40 = 100.
    const qint64 plainSize = envelope.size() - length - 40;
    // The header is authenticated exactly as it was received, magic and length field included.
    const QByteArray aad = envelope.left(12 + length);
    const auto* nonce = reinterpret_cast<const unsigned char*>(envelope.constData() + 12 + length);
    HelixGcm gcm(false, key, nonce);
    gcm.associate(aad);
    QByteArray plain(plainSize, Qt::Uninitialized);
    gcm.update(nonce + kHelixNonceBytes, reinterpret_cast<unsigned char*>(plain.data()), plainSize);
    try {
      gcm.verifyTag(nonce + kHelixNonceBytes + plainSize);
    } catch (...) {
      OPENSSL_cleanse(plain.data(), static_cast<size_t>(plain.size()));  // unauthenticated bytes never leave
      throw;
    }
    return plain;
  };
  QByteArray opened = co_await orvoInBackground(std::move(work));
  co_return opened;
}

void orvoHelixSealStream(int in, int out, const OrvoHelixKey& key, const QString& identity, qint64 plainSize) {
  // The header is built first, so an identity that is too long fails before anything is written to
  // the output.
  const QByteArray head = OrvoHelixEnvelope::header(identity);
  unsigned char nonce[kHelixNonceBytes];
  helixNonce(nonce);
  HelixGcm gcm(true, key, nonce);
  gcm.associate(head);
  helixWriteAll(out, head.constData(), head.size());
  helixWriteAll(out, nonce, sizeof nonce);
  // At most one block, plus a byte that leaves room for the end-of-file probe below even when
  // plainSize is 0.
  std::vector<unsigned char> plain(static_cast<size_t>(std::min(plainSize, kOrvoHelixBlockBytes)) + 1);
  std::vector<unsigned char> sealed(plain.size());
  for (qint64 left = plainSize; left > 0;) {
    const qint64 part = std::min(left, kOrvoHelixBlockBytes);
    // By now the output already holds the header, the nonce and perhaps some blocks, so after a
    // failure the caller must discard it.
    if (helixReadUpTo(in, plain.data(), part) != part) helixFileError("File changed during protection.");
    gcm.update(plain.data(), sealed.data(), part);
    helixWriteAll(out, sealed.data(), part);
    left -= part;
  }
  // One more byte means the file grew while it was read. The test stands before the tag is
  // written, so such an output never becomes a complete envelope.
  if (helixReadUpTo(in, plain.data(), 1) != 0) helixFileError("File changed during protection.");
  OPENSSL_cleanse(plain.data(), plain.size());
  unsigned char tag[kHelixTagBytes];
  gcm.sealTag(tag);
  helixWriteAll(out, tag, sizeof tag);
}

void orvoHelixOpenStream(int in, int out, const OrvoHelixKey& key, const QString& expectedIdentity, qint64 envelopeSize) {
  // Never reads past the envelope: a small one is held here whole, tag included, and HelixSource
  // then serves it from memory.
  QByteArray ahead(std::min<qint64>(envelopeSize, kOrvoHelixProbeBytes), Qt::Uninitialized);
  if (helixReadUpTo(in, ahead.data(), ahead.size()) != ahead.size()) helixInvalid("Invalid protected file");
  const std::optional<QString> found = OrvoHelixEnvelope::identity(ahead);
  // Decided before the first write, so another item's file leaves the output untouched.
  if (!found || *found != expectedIdentity) helixInvalid("Invalid protected file");
  const qint64 length = found->toUtf8().size();
  const qint64 plainSize = envelopeSize - length - 40;
  const auto* nonce = reinterpret_cast<const unsigned char*>(ahead.constData() + 12 + length);
  HelixGcm gcm(false, key, nonce);
  gcm.associate(ahead.left(12 + length));
  // The ciphertext begins after the 12 header bytes, the identity and the 12-byte nonce. The part
  // of it already read ahead cannot be read again from the descriptor.
  HelixSource source(in, ahead, 24 + length);
  std::vector<unsigned char> sealed(static_cast<size_t>(std::min(plainSize, kOrvoHelixBlockBytes)) + 1);
  std::vector<unsigned char> plain(sealed.size());
  for (qint64 left = plainSize; left > 0;) {
    const qint64 part = std::min(left, kOrvoHelixBlockBytes);
    source.readExactly(sealed.data(), part);
    gcm.update(sealed.data(), plain.data(), part);
    helixWriteAll(out, plain.data(), part);
    left -= part;
  }
  OPENSSL_cleanse(plain.data(), plain.size());
  unsigned char tag[kHelixTagBytes];
  // The tag follows the last ciphertext byte, so it can be checked only after the plain blocks
  // have been written out.
  source.readExactly(tag, sizeof tag);
  gcm.verifyTag(tag);
}

quint32 orvoHelixRandom32() {
  quint32 value = 0;
  // Fills all four bytes at random, so every value is equally likely and byte order plays no part.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1) {
    throw OrvoStateError(QStringLiteral("The secure random source is unavailable."));
  }
  return value;
}

bool orvoIsHelixId(const QString& id) {
  // The whole text must match, so an empty id, one of 129 characters or one with a colon is
  // refused. The last keeps ids usable as a part of an identity.
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{1,128}")));
  return pattern.match(id).hasMatch();
}

OrvoHelixTarget orvoHelixTargetFromIdentity(const QString& identity, const QString& uid) {
  const QStringList parts = identity.split(u':');
  // The count is tested first, which makes the indexing valid. For uid "u1", "u1:cloud:a7" gives
  // kind "cloud" and id "a7"; "u1:local:" still splits into three parts but fails on its empty id,
  // and an extra colon anywhere fails on the count.
  const bool valid = parts.size() == 3 && parts[0] == uid &&
                     (parts[1] == u"local" || parts[1] == u"cloud" || parts[1] == u"shared") && orvoIsHelixId(parts[2]);
  if (!valid) throw OrvoFormatError(QStringLiteral("Sign in to the account that protected this file."));
  return OrvoHelixTarget{parts[1], parts[2]};
}

nlohmann::ordered_json orvoHelixTargetJson(const OrvoHelixTarget& target) {
  // A list of pairs that each begin with a string becomes a JSON object, not an array, and the
  // ordered type keeps "kind" before "id".
  return {{"kind", target.kind.toStdString()}, {"id", target.id.toStdString()}};
}
