// Device proofs for the cloud browser service: every request and the stream upgrade carry a
// signature over a canonical message, made by a P-256 key enrolled for this device and kept outside
// the app, behind the channel "orvo/protected_device". A grant is the four headers of one proof
// and the 60 seconds it is valid for.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <functional>
#include <qcoro/qcorotask.h>
#include <utility>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"

namespace orvo::engine {
class MessengerEnd;
struct EncodableMap;
}  // namespace orvo::engine

// The labels of the proof scheme and its audience, the same as the browser service is configured with.
inline constexpr char kBrowserProofScheme[] = "orvo-browser-proof-v01";  // 22 characters
inline constexpr char kBrowserProofAudience[] = "trinity-browser";      // 15 characters
inline constexpr qint64 kBrowserProofLifetimeSeconds = 60;
inline const QString kProtectedDeviceChannel = QStringLiteral("orvo/protected_device");

class BrowserDeviceUnavailable : public OrvoStateError {
 public:
  BrowserDeviceUnavailable() : OrvoStateError(QStringLiteral("Enrolled device verification is unavailable")) {}
  QString typeName() const override { return QStringLiteral("BrowserDeviceUnavailable"); }
};

struct BrowserDeviceEnrollment {
  QString account;
  QString device;
  QString keyId;
  qint64 generation = 0;
  QString serviceOrigin;
  bool sameAs(const BrowserDeviceEnrollment& other) const;
  orvo::engine::EncodableMap toMap() const;
};

class BrowserDeviceGrant {
 public:
  using Headers = QList<std::pair<QByteArray, QByteArray>>;
  BrowserDeviceGrant(BrowserDeviceEnrollment enrollment, Headers headers, qint64 issueSecond, qint64 expirySecond,
                     OrvoClock& clock)
      : enrollment_(std::move(enrollment)),
        headers_(std::move(headers)),
        issueSecond_(issueSecond),
        expirySecond_(expirySecond),
        clock_(&clock) {}
  const BrowserDeviceEnrollment& enrollment() const { return enrollment_; }
  // X-Firebase-Auth, X-Orvo-Device, X-Orvo-Device-Key, X-Orvo-Device-Proof, in that order.
  const Headers& headers() const { return headers_; }
  qint64 issueSecond() const { return issueSecond_; }
  qint64 expirySecond() const { return expirySecond_; }
  // issue <= now < expiry.
  bool isLive() const;
  qint64 remainingMicros() const;

 private:
  BrowserDeviceEnrollment enrollment_;
  Headers headers_;
  qint64 issueSecond_;
  qint64 expirySecond_;
  OrvoClock* clock_;
};

// What signs: the platform's key store, or a test's.
class BrowserDeviceSigner {
 public:
  virtual ~BrowserDeviceSigner();
  // Both throw BrowserDeviceUnavailable on a missing or malformed answer.
  virtual QCoro::Task<BrowserDeviceEnrollment> enrollment() = 0;
  // The raw answer: 64 values that should be r || s.
  virtual QCoro::Task<QList<qint64>> sign(BrowserDeviceEnrollment enrollment, QByteArray message) = 0;
};

// The signer behind "orvo/protected_device". The delivered hosts answer nothing there, so without
// an answering side every call fails as unavailable.
class PlatformBrowserDeviceSigner : public BrowserDeviceSigner {
 public:
  explicit PlatformBrowserDeviceSigner(orvo::engine::MessengerEnd* messenger) : messenger_(messenger) {}
  QCoro::Task<BrowserDeviceEnrollment> enrollment() override;
  QCoro::Task<QList<qint64>> sign(BrowserDeviceEnrollment enrollment, QByteArray message) override;

 private:
  orvo::engine::MessengerEnd* messenger_;
};

class BrowserRequestAuthorizer {
 public:
  virtual ~BrowserRequestAuthorizer();
  // A grant for one request ("WS" for the stream upgrade). Throws BrowserDeviceUnavailable.
  virtual QCoro::Task<BrowserDeviceGrant> authorize(QByteArray method, QUrl address, QString idToken,
                                                    QByteArray body) = 0;
};

class BrowserDeviceAuthorizer : public BrowserRequestAuthorizer {
 public:
  using RandomBytes = std::function<QByteArray(int count)>;
  BrowserDeviceAuthorizer(std::shared_ptr<BrowserDeviceSigner> signer, OrvoClock& clock,
                          RandomBytes random = secureRandom());
  QCoro::Task<BrowserDeviceGrant> authorize(QByteArray method, QUrl address, QString idToken, QByteArray body) override;
  static RandomBytes secureRandom();

 private:
  std::shared_ptr<BrowserDeviceSigner> signer_;
  OrvoClock& clock_;
  RandomBytes random_;
  qint64 lastIssueSecond_ = 0;
};

// The 14 fields, each as a 4-byte big-endian UTF-8 length and its bytes.
struct BrowserProofFields {
  BrowserDeviceEnrollment enrollment;
  QByteArray tokenSha256Hex;
  QByteArray bodySha256Hex;
  QByteArray method;
  QString path;
  QString query;
  qint64 issueSecond = 0;
  qint64 expirySecond = 0;
  QByteArray nonceHex;
};
QByteArray browserProofMessage(const BrowserProofFields& fields);
// r as 64 hex digits and s, in low-S form, as 64 more; throws BrowserDeviceUnavailable unless the
// answer is 64 bytes with 0 < r < n and 0 < s < n.
QByteArray browserProofSignatureText(const QList<qint64>& answer);
