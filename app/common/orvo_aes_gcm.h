// AES-256-GCM over whole buffers, with associated data, for every store that keeps its own key
// beside its data (the application store, the gift history). 12-byte nonces, 16-byte tags.
//
//   const QByteArray nonce = orvoSecureRandomBytes(kOrvoAesGcmNonceBytes);
//   const QByteArray sealed = orvoAesGcmSeal(key, nonce, plain, associated);   // cipher text + tag
//   const QByteArray plain = orvoAesGcmOpen(key, nonce, sealed, associated);   // or OrvoAesGcmAuthenticationError
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QtGlobal>

#include "app/common/orvo_error.h"

inline constexpr int kOrvoAesGcmKeyBytes = 32;
inline constexpr int kOrvoAesGcmNonceBytes = 12;
inline constexpr int kOrvoAesGcmTagBytes = 16;

// The tag did not match: a wrong key, other associated data, or altered bytes. Nothing of the
// plain text is handed out.
class OrvoAesGcmAuthenticationError : public OrvoError {
 public:
  OrvoAesGcmAuthenticationError();
  QString typeName() const override;
};

// The cipher text followed by the 16-byte tag. Fails with OrvoArgumentError for a key that is not
// 32 bytes or a nonce that is not 12.
QByteArray orvoAesGcmSeal(const QByteArray& key, const QByteArray& nonce, const QByteArray& plain,
                          const QByteArray& associated);
// The plain text of cipher text + tag; OrvoAesGcmAuthenticationError when the tag fails (also
// when the input is shorter than a tag).
QByteArray orvoAesGcmOpen(const QByteArray& key, const QByteArray& nonce, const QByteArray& sealed,
                          const QByteArray& associated);

// Bytes from the operating system's secure random source; OrvoStateError when it cannot answer.
QByteArray orvoSecureRandomBytes(int count);
// A uniform integer from 0 to 4,294,967,295 from the same source.
quint32 orvoSecureRandom32();
