// The device's key store for the cloud browser's tests: an in-process P-256 key answering
// "orvo/protected_device" on the host side of the engine messenger. It can answer the high-S form
// of each signature, change its enrollment, or answer nonsense.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <memory>

#include "tests/support/orvo_browser_host_server.h"

namespace orvo::engine {
class MessengerEnd;
class MethodChannel;
}  // namespace orvo::engine

namespace orvo::test {

class TestDeviceSigner {
 public:
  // Installs the handler on the messenger's host end for this object's lifetime.
  explicit TestDeviceSigner(orvo::engine::MessengerEnd& hostEnd, QString serviceOrigin);
  ~TestDeviceSigner();

  QString account = QStringLiteral("account-1");
  QString device = QStringLiteral("device-1");
  QString keyId = QStringLiteral("key-1");
  qint64 generation = 1;
  QString serviceOrigin;
  // Every signature is answered with s above n / 2 (the same signature in its other form).
  bool answerHighS = false;
  // The enrollment answered after a signature names another key.
  bool changeKeyAfterSigning = false;
  // Signatures are answered as 63 bytes.
  bool answerShortSignature = false;

  int signatures() const { return signatures_; }
  // What the host checks proofs with.
  BrowserHostProofKey proofKey(const QByteArray& schemeLabel, const QByteArray& audienceLabel) const;

 private:
  struct Key;
  std::unique_ptr<Key> key_;
  std::unique_ptr<orvo::engine::MethodChannel> channel_;
  int signatures_ = 0;
};

}  // namespace orvo::test
