// The Helix envelope, the file format of every protected file: a plain header that names the
// protected item (magic "VMHX0001", the identity's byte length as 4 bytes big-endian, the identity
// "uid:kind:id" in UTF-8), a 12-byte nonce, the AES-256-GCM ciphertext of the whole plain file and
// its 16-byte tag. The header is the cipher's associated data, so the identity cannot be changed
// without the tag failing. The key never lives on the device: the backend releases it.
//
// Two forms share one cipher: whole buffers (downloads, at most 64 MiB) and a streamed core over
// file descriptors that reads and writes 1 MiB blocks, so sealing or opening a file holds two
// blocks in memory whatever its size. Every form runs the cipher on a worker thread.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <cstddef>
#include <optional>
#include <qcoro/qcorotask.h>

#include <nlohmann/json_fwd.hpp>

#include "app/common/orvo_error.h"
#include "app/files/orvo_helix_facade.h"

inline constexpr qint64 kOrvoHelixMaxPlainBytes = 67108864;      // 64 MiB
inline constexpr qint64 kOrvoHelixMaxEnvelopeBytes = 67109888;   // 64 MiB + 1,024
inline constexpr int kOrvoHelixMaxIdentityBytes = 512;
inline constexpr int kOrvoHelixProbeBytes = 1024;
inline constexpr qint64 kOrvoHelixBlockBytes = 1 << 20;

// The cipher refused the bytes: a wrong key, a changed header or changed ciphertext.
class OrvoHelixCipherError : public OrvoError {
 public:
  OrvoHelixCipherError();
  QString typeName() const override;
};

// A key of 32 bytes, wiped when it goes.
class OrvoHelixKey {
 public:
  OrvoHelixKey() = default;
  explicit OrvoHelixKey(QByteArray bytes);
  OrvoHelixKey(const OrvoHelixKey& other);
  OrvoHelixKey& operator=(const OrvoHelixKey& other);
  ~OrvoHelixKey();
  // The Base64 text of a backend reply; anything but 32 bytes fails with the format error
  // "Invalid protected file.".
  static OrvoHelixKey fromBase64(const QString& text);
  const QByteArray& bytes() const { return bytes_; }
  bool isValid() const { return bytes_.size() == 32; }

 private:
  void wipe();
  QByteArray bytes_;
};

class OrvoHelixEnvelope {
 public:
  // The envelope of the plain bytes; "Protect files up to 64 MiB." above the limit, "Invalid
  // identity" for an identity over 512 UTF-8 bytes.
  static QCoro::Task<QByteArray> encrypt(QByteArray plain, OrvoHelixKey key, QString identity);
  // The plain bytes of an envelope whose identity equals expectedIdentity exactly; otherwise, or
  // for an envelope over 67,109,888 bytes, "Invalid protected file". A failing tag throws
  // OrvoHelixCipherError.
  static QCoro::Task<QByteArray> decrypt(QByteArray envelope, OrvoHelixKey key, QString expectedIdentity);
  // The identity of the first bytes of a file, or none when they are no envelope; format errors
  // "Incomplete Helix file", "Invalid Helix file" and a malformed identity. Reads the header only.
  static std::optional<QString> identity(const QByteArray& bytes);
  // The header (magic, length, identity) of an identity; "Invalid identity" over 512 bytes.
  static QByteArray header(const QString& identity);
};

// The streamed core, for workers (blocking; no size limit of its own, the callers keep theirs).
// Seals exactly plainSize bytes of `in` into `out` (header, nonce, ciphertext, tag); fails with
// the file-system error "File changed during protection." when `in` holds fewer or more bytes.
void orvoHelixSealStream(int in, int out, const OrvoHelixKey& key, const QString& identity, qint64 plainSize);
// Opens an envelope of envelopeSize bytes read from `in` into `out`; the identity must equal
// expectedIdentity. `out` holds unauthenticated plain bytes until this returns: callers write to
// a file that nobody reads before then. A failing tag throws OrvoHelixCipherError.
void orvoHelixOpenStream(int in, int out, const OrvoHelixKey& key, const QString& expectedIdentity, qint64 envelopeSize);

// A random integer from 0 to 4,294,967,295 from the secure source.
quint32 orvoHelixRandom32();

// The target of an identity "uid:kind:id" for the signed-in uid; anything else fails with the
// format error "Sign in to the account that protected this file.".
OrvoHelixTarget orvoHelixTargetFromIdentity(const QString& identity, const QString& uid);
// {"kind": kind, "id": id}, the "target" of every Helix request.
nlohmann::ordered_json orvoHelixTargetJson(const OrvoHelixTarget& target);
// True for ids of ^[A-Za-z0-9_-]{1,128}$.
bool orvoIsHelixId(const QString& id);
