/*
 * Builds a time-limited proof, signed by an enrolled device key, for one request and returns it
 * with its headers as a grant. authorize checks the token, method and body, asks the signer for
 * the enrollment, and checks the address against it. It then has the signer sign a length-prefixed
 * message, brings the signature to one form and reads the enrollment again before it answers. The
 * platform signer reaches the key over a method channel. Checks that fail here all throw the same
 * exception, so a caller gets a whole grant or none.
 */
#include "app/trinity/browser_device_proof.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QtEndian>
#include <openssl/bn.h>
#include <openssl/rand.h>

#include "engine/method_channel.h"

namespace {

constexpr qint64 kLastUnixSecond = 253402300799;  // 9999-12-31T23:59:59Z
constexpr qsizetype kMaxProofToken = 16384;
constexpr qsizetype kMaxProofBody = 5800000;
// Applies to the path and to the query separately, each in its encoded form.
constexpr qsizetype kMaxProofPathBytes = 4096;
// The order n of P-256.
constexpr char kP256Order[] = "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551";

[[noreturn]] void unavailable() { throw BrowserDeviceUnavailable(); }

QByteArray sha256HexOf(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

bool accountOk(const QString& account) {
  if (account.isEmpty() || account.size() > 128 || account.toUtf8().size() > 512) return false;
  return std::none_of(account.begin(), account.end(), [](QChar c) {
    return c.unicode() < 32 || (c.unicode() >= 127 && c.unicode() <= 159);
  });
}

// The pattern ends in \z because $ would also match before a trailing newline, and these values
// become header values. The ASCII-only set also makes their later Latin-1 conversion exact.
bool identifierOk(const QString& value) {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_.:-]{1,128}\\z"));
  return pattern.match(value).hasMatch();
}

bool serviceOriginOk(const QUrl& origin) {
  const QString path = origin.path();
  return origin.isValid() && origin.scheme() == QLatin1String("https") && !origin.host().isEmpty() &&
         origin.userInfo().isEmpty() && (path.isEmpty() || path == QLatin1String("/")) && !origin.hasQuery() &&
         !origin.hasFragment();
}

// Checks only that the fields are present and have the right type; authorize checks their
// contents.
BrowserDeviceEnrollment enrollmentOf(const orvo::engine::EncodableValue& answer) {
  const orvo::engine::EncodableMap* map = answer.asMap();
  if (!map) unavailable();
  const auto text = [map](const char* key) {
    const orvo::engine::EncodableValue* value = map->find(std::string(key));
    if (!value || !value->asString()) unavailable();
    return QString::fromStdString(*value->asString());
  };
  BrowserDeviceEnrollment enrollment;
  enrollment.account = text("account");
  enrollment.device = text("device");
  enrollment.keyId = text("keyId");
  enrollment.serviceOrigin = text("serviceOrigin");
  const orvo::engine::EncodableValue* generation = map->find(std::string("generation"));
  if (!generation || !generation->asInt()) unavailable();
  enrollment.generation = *generation->asInt();
  return enrollment;
}

// Frees the number on every way out, which matters because unavailable() throws while several of
// these are alive.
struct BigNumber {
  BIGNUM* value = BN_new();
  ~BigNumber() { BN_free(value); }
};

// Pads on the left to 32 bytes, so the text is 64 digits whatever the value: 5 becomes 62 zeros
// and then "05". Without the padding, the border between r and s in the joined text would move.
QByteArray paddedHex(const BIGNUM* value) {
  unsigned char bytes[32];
  if (BN_bn2binpad(value, bytes, 32) != 32) unavailable();
  return QByteArray(reinterpret_cast<const char*>(bytes), 32).toHex();
}

}  // namespace

bool BrowserDeviceEnrollment::sameAs(const BrowserDeviceEnrollment& other) const {
  return account == other.account && device == other.device && keyId == other.keyId &&
         generation == other.generation && serviceOrigin == other.serviceOrigin;
}

orvo::engine::EncodableMap BrowserDeviceEnrollment::toMap() const {
  return orvo::engine::EncodableMap{{"account", account.toStdString()},
                                    {"device", device.toStdString()},
                                    {"keyId", keyId.toStdString()},
                                    {"generation", int64_t(generation)},
                                    {"serviceOrigin", serviceOrigin.toStdString()}};
}

// The start second counts and the end second does not: with issue 100 and expiry 130 the grant is
// live at 129.9 s and no longer at 130.
bool BrowserDeviceGrant::isLive() const {
  const qint64 now = clock_->nowMicros() / 1000000;
  return issueSecond_ <= now && now < expirySecond_;
}

// Goes negative once the expiry has passed.
qint64 BrowserDeviceGrant::remainingMicros() const { return expirySecond_ * 1000000 - clock_->nowMicros(); }

BrowserDeviceSigner::~BrowserDeviceSigner() = default;
BrowserRequestAuthorizer::~BrowserRequestAuthorizer() = default;

QCoro::Task<BrowserDeviceEnrollment> PlatformBrowserDeviceSigner::enrollment() {
  if (!messenger_) unavailable();
  orvo::engine::MethodChannel channel(*messenger_, kProtectedDeviceChannel);
  orvo::engine::EncodableValue answer;
  try {
    answer = co_await channel.invokeMethod("browserEnrollment");
  } catch (...) {
    unavailable();
  }
  co_return enrollmentOf(answer);
}

// The arguments are taken by value because the coroutine can suspend and must not depend on the
// caller's objects. The answer may come as a byte vector or as a list of integers; the length and
// the range of the values are checked later, in browserProofSignatureText.
QCoro::Task<QList<qint64>> PlatformBrowserDeviceSigner::sign(BrowserDeviceEnrollment enrollment, QByteArray message) {
  if (!messenger_) unavailable();
  orvo::engine::MethodChannel channel(*messenger_, kProtectedDeviceChannel);
  orvo::engine::EncodableMap arguments = enrollment.toMap();
  arguments.set("message", std::vector<uint8_t>(message.begin(), message.end()));
  orvo::engine::EncodableValue answer;
  try {
    answer = co_await channel.invokeMethod("signBrowserRequest", arguments);
  } catch (...) {
    unavailable();
  }
  QList<qint64> values;
  if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&answer)) {
    for (const uint8_t byte : *bytes) values.append(byte);
  } else if (const orvo::engine::EncodableList* list = answer.asList()) {
    for (const orvo::engine::EncodableValue& value : *list) {
      if (!value.asInt()) unavailable();
      values.append(*value.asInt());
    }
  } else {
    unavailable();
  }
  co_return values;
}

BrowserDeviceAuthorizer::BrowserDeviceAuthorizer(std::shared_ptr<BrowserDeviceSigner> signer, OrvoClock& clock,
                                                 RandomBytes random)
    : signer_(std::move(signer)), clock_(clock), random_(std::move(random)) {}

BrowserDeviceAuthorizer::RandomBytes BrowserDeviceAuthorizer::secureRandom() {
  return [](int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    // RAND_bytes reports success only with 1; on any other result the buffer, which starts
    // uninitialized, must not be used.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1) unavailable();
    return bytes;
  };
}

// Each field is preceded by its length in four big-endian bytes, so text cannot slide from one
// field to the next: "ab", "c" and "a", "bc" give different messages. The order of the fields is
// part of what is signed, so a verifier has to build them in the same order.
QByteArray browserProofMessage(const BrowserProofFields& fields) {
  QByteArray message;
  const auto add = [&message](const QByteArray& field) {
    uchar length[4];
    qToBigEndian<quint32>(quint32(field.size()), length);
    message.append(reinterpret_cast<const char*>(length), 4);
    message.append(field);
  };
  add(QByteArray(kBrowserProofScheme));
  add(fields.enrollment.account.toUtf8());
  add(fields.enrollment.device.toUtf8());
  add(fields.enrollment.keyId.toUtf8());
  add(QByteArray::number(fields.enrollment.generation));
  add(QByteArray(kBrowserProofAudience));
  add(fields.tokenSha256Hex);
  add(fields.bodySha256Hex);
  add(fields.method);
  add(fields.path.isEmpty() ? QByteArray("/") : fields.path.toUtf8());
  add(fields.query.toUtf8());
  add(QByteArray::number(fields.issueSecond));
  add(QByteArray::number(fields.expirySecond));
  add(fields.nonceHex);
  return message;
}

QByteArray browserProofSignatureText(const QList<qint64>& answer) {
  if (answer.size() != 64) unavailable();
  QByteArray raw(64, Qt::Uninitialized);
  for (qsizetype i = 0; i < 64; ++i) {
    // Checked before the cast to char, which would otherwise turn 256 into 0 unnoticed.
    if (answer[i] < 0 || answer[i] > 255) unavailable();
    raw[i] = char(answer[i]);
  }
  BigNumber order;
  BigNumber half;
  BigNumber r;
  BigNumber s;
  BN_hex2bn(&order.value, kP256Order);
  // The order is odd, so this rounds down, and any s above it maps to order - s at or below it.
  // With an order of 13 the half is 6: s = 9 becomes 4, while s = 6 stays.
  BN_rshift1(half.value, order.value);
  BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.constData()), 32, r.value);
  BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.constData()) + 32, 32, s.value);
  // Both halves must lie between 1 and order - 1.
  if (BN_is_zero(r.value) || BN_cmp(r.value, order.value) >= 0 || BN_is_zero(s.value) ||
      BN_cmp(s.value, order.value) >= 0) {
    unavailable();
  }
  // The service takes only the low-S form of a signature, so both forms the key can make verify once.
  if (BN_cmp(s.value, half.value) > 0) BN_sub(s.value, order.value, s.value);
  return paddedHex(r.value) + paddedHex(s.value);
}

QCoro::Task<BrowserDeviceGrant> BrowserDeviceAuthorizer::authorize(QByteArray method, QUrl address, QString idToken,
                                                                   QByteArray body) {
  // Only visible ASCII passes, so no space or line break can get into the header, and toLatin1
  // below loses nothing.
  if (idToken.isEmpty() || idToken.size() > kMaxProofToken ||
      !std::all_of(idToken.begin(), idToken.end(), [](QChar c) { return c.unicode() >= 33 && c.unicode() <= 126; })) {
    unavailable();
  }
  // "WS" stands for a WebSocket upgrade: it needs a wss address and an empty body, and it is
  // signed as the method under that name.
  const bool upgrade = method == "WS";
  if (body.size() > kMaxProofBody || (upgrade && !body.isEmpty())) unavailable();
  static const QRegularExpression methodPattern(QStringLiteral("^[A-Z]{1,16}\\z"));
  if (!methodPattern.match(QString::fromLatin1(method)).hasMatch()) unavailable();

  // A local copy of the pointer keeps the signer alive across the suspensions below.
  const std::shared_ptr<BrowserDeviceSigner> signer = signer_;
  const BrowserDeviceEnrollment enrollment = co_await signer->enrollment();
  if (!accountOk(enrollment.account) || !identifierOk(enrollment.device) || !identifierOk(enrollment.keyId) ||
      enrollment.generation <= 0) {
    unavailable();
  }
  // Strict mode makes a malformed origin invalid instead of repairing it.
  const QUrl service(enrollment.serviceOrigin, QUrl::StrictMode);
  if (!serviceOriginOk(service)) unavailable();
  if (!address.isValid() || address.scheme() != (upgrade ? QLatin1String("wss") : QLatin1String("https")) ||
      address.host().isEmpty() || !address.userInfo().isEmpty() || address.hasFragment()) {
    unavailable();
  }
  // The address's origin, taken as https, must be the one the key is enrolled for.
  if (address.host() != service.host() || address.port(443) != service.port(443)) unavailable();
  // The percent-encoded form is what gets signed, and an empty path counts as "/", so an address
  // with or without the bare slash gives the same field.
  const QString path = address.path(QUrl::FullyEncoded).isEmpty() ? QStringLiteral("/") : address.path(QUrl::FullyEncoded);
  const QString query = address.query(QUrl::FullyEncoded);
  if (path.toUtf8().size() > kMaxProofPathBytes || query.toUtf8().size() > kMaxProofPathBytes) unavailable();

  const qint64 issue = clock_.nowMicros() / 1000000;
  // A second equal to the last one is allowed, so several proofs may share it. If the clock is set
  // back, requests are refused until it reaches the last issue second again.
  if (issue < 1 || issue > kLastUnixSecond || issue < lastIssueSecond_) unavailable();
  lastIssueSecond_ = issue;
  const qint64 expiry = issue + kBrowserProofLifetimeSeconds;
  if (expiry > kLastUnixSecond) unavailable();

  const QByteArray nonce = random_(32);
  // The random source is passed in by the creator, so its length is checked here; 32 bytes give a
  // nonce of 64 digits.
  if (nonce.size() != 32) unavailable();
  BrowserProofFields fields;
  fields.enrollment = enrollment;
  // The message carries digests of the token and body, which bind both without handing them to the
  // signer.
  fields.tokenSha256Hex = sha256HexOf(idToken.toUtf8());
  fields.bodySha256Hex = sha256HexOf(body);
  fields.method = method;
  fields.path = path;
  fields.query = query;
  fields.issueSecond = issue;
  fields.expirySecond = expiry;
  fields.nonceHex = nonce.toHex();
  const QList<qint64> answer = co_await signer->sign(enrollment, browserProofMessage(fields));
  const QByteArray signature = browserProofSignatureText(answer);

  // Signing may take a while, so the enrollment is read again: if any of its fields changed
  // meanwhile, or the proof has already expired, the signature is dropped.
  const BrowserDeviceEnrollment again = co_await signer->enrollment();
  if (!again.sameAs(enrollment) || clock_.nowMicros() / 1000000 >= expiry) unavailable();

  // Five parts joined by dots: version, issue second, expiry second, nonce and signature. The
  // times and nonce are the same values that were signed.
  const QByteArray proof = "v1." + QByteArray::number(issue) + "." + QByteArray::number(expiry) + "." + fields.nonceHex +
                           "." + signature;
  BrowserDeviceGrant::Headers headers{{QByteArrayLiteral("X-Firebase-Auth"), idToken.toLatin1()},
                                      {QByteArrayLiteral("X-Orvo-Device"), enrollment.device.toLatin1()},
                                      {QByteArrayLiteral("X-Orvo-Device-Key"), enrollment.keyId.toLatin1()},
                                      {QByteArrayLiteral("X-Orvo-Device-Proof"), proof}};
  co_return BrowserDeviceGrant(enrollment, std::move(headers), issue, expiry, clock_);
}
