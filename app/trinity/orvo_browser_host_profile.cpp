/*
 * Turns a pasted host setup into a checked profile, builds its TLS context and stores it per
 * account. parse() tests the JSON fields, the origin, the certificate and its digest, and turns
 * each failure into the same error. encode() writes the five keys that parse() requires, and
 * load() sends stored text through parse() again, so a stored pairing meets the same checks as a
 * pasted one.
 */
#include "app/trinity/orvo_browser_host_profile.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QRegularExpression>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QSslCertificate>
#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_preferences.h"

namespace {

// Counted in UTF-16 units and tested before the JSON is parsed, so oversized text costs no
// parsing.
constexpr qsizetype kMaxProfileText = 16384;
const QString kSchema = QStringLiteral("orvo.radevu.host.v1");
const QString kBeginMarker = QStringLiteral("-----BEGIN CERTIFICATE-----");
const QString kEndMarker = QStringLiteral("-----END CERTIFICATE-----");
constexpr int kHostPort = 8789;

[[noreturn]] void invalidSetup() {
  throw OrvoFormatError(QStringLiteral("Use a valid Phone Setup exported by Vovevi Host."));
}

// Accepts 10.x.x.x, 172.16.x.x to 172.31.x.x and 192.168.x.x.
bool privateIpv4(const QString& host) {
  QHostAddress address;
  if (!address.setAddress(host) || address.protocol() != QAbstractSocket::IPv4Protocol) return false;
  // Only the dotted form with four parts: "10.1" would also parse.
  static const QRegularExpression dotted(
      QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}")));
  if (!dotted.match(host).hasMatch()) return false;
  const quint32 value = address.toIPv4Address();
  const quint32 first = value >> 24;
  const quint32 second = (value >> 16) & 0xFF;
  return first == 10 || (first == 172 && second >= 16 && second <= 31) || (first == 192 && second == 168);
}

// Skips the marker lines and joins the rest, so the digest covers the certificate's bytes and does
// not depend on how the PEM lines are wrapped. A character outside Base64 or an empty result is
// refused.
QByteArray derOf(const QString& pem) {
  QByteArray base64;
  for (const QString& line : pem.split(QLatin1Char('\n'))) {
    if (line.startsWith(QStringLiteral("-----"))) continue;
    base64 += line.toLatin1();
  }
  const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.isEmpty()) invalidSetup();
  return decoded.decoded;
}

// Requires exactly one readable certificate, since everything in the list would become a trusted
// authority.
QSslConfiguration contextTrusting(const QString& pem) {
  const QList<QSslCertificate> certificates = QSslCertificate::fromData(pem.toUtf8(), QSsl::Pem);
  if (certificates.size() != 1 || certificates.first().isNull()) invalidSetup();
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.setCaCertificates(certificates);  // no system roots
  configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
  return configuration;
}

}  // namespace

// The outer catch replaces whatever is thrown inside, including errors from the JSON helpers, so
// callers have one error type and text to handle.
OrvoBrowserHostProfile OrvoBrowserHostProfile::parse(const QString& text) {
  try {
    if (text.size() > kMaxProfileText) invalidSetup();
    const OrvoJson setup = orvoJsonParseObject(text.toUtf8(), QStringLiteral("invalid"));
    const OrvoJsonFields fields(setup, QStringLiteral("invalid"));
    fields.requireExactKeys({"schema", "serverId", "origin", "certificateAuthority", "fingerprint"});
    if (fields.text("schema") != kSchema) invalidSetup();
    const QString serverId = fields.text("serverId");
    static const QRegularExpression serverIdPattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{32}")));
    if (!serverIdPattern.match(serverId).hasMatch()) invalidSetup();
    const QString originText = fields.text("origin");
    const QString authority = fields.text("certificateAuthority");
    const QString fingerprint = fields.text("fingerprint");

    const QUrl origin(originText, QUrl::StrictMode);
    const QString path = origin.path();
    // QUrl rewrites short IPv4 forms ("10.1" becomes "10.0.0.1"): the host must stand as written.
    const bool hostAsWritten = originText.startsWith(QStringLiteral("https://") + origin.host() + QLatin1Char(':'));
    if (!origin.isValid() || !hostAsWritten || origin.scheme() != QLatin1String("https") || !privateIpv4(origin.host()) ||
        origin.port() != kHostPort || !origin.userInfo().isEmpty() || origin.hasQuery() || origin.hasFragment() ||
        (!path.isEmpty() && path != QLatin1String("/"))) {
      invalidSetup();
    }

    // Exactly one certificate; carriage returns would leave a line that is not Base64.
    static const QRegularExpression trailingSpace(QStringLiteral("\\s+\\z"));
    // Trailing white space is dropped only for the end marker test; the authority is kept and
    // stored as given.
    const QString trimmed = QString(authority).remove(trailingSpace);
    if (!authority.startsWith(kBeginMarker) || !trimmed.endsWith(kEndMarker) || authority.count(kBeginMarker) != 1) {
      invalidSetup();
    }
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(derOf(authority), QCryptographicHash::Sha256).toHex());
    // toHex() gives lower-case digits without separators, and the comparison is exact, so a
    // fingerprint in capitals or with colons is refused.
    if (digest != fingerprint) invalidSetup();

    OrvoBrowserHostProfile profile;
    profile.serverId_ = serverId;
    // An origin with "/" and one without a path end up as the same stored value.
    QUrl bare = origin;
    bare.setPath(QString());
    profile.origin_ = bare;
    profile.certificateAuthority_ = authority;
    // The context built next is thrown away. It proves that Qt can read the certificate, which
    // derOf() does not, so a bad one fails at pairing and not at the first connection.
    profile.fingerprint_ = digest;
    (void)profile.securityContext();
    return profile;
  } catch (...) {
    invalidSetup();
  }
}

// Built anew from the stored PEM on each call.
QSslConfiguration OrvoBrowserHostProfile::securityContext() const { return contextTrusting(certificateAuthority_); }

QString OrvoBrowserHostProfile::encode() const {
  OrvoJson stored = OrvoJson::object();
  stored["schema"] = orvoJsonText(kSchema);
  stored["serverId"] = orvoJsonText(serverId_);
  stored["origin"] = orvoJsonText(origin_.toString(QUrl::FullyEncoded));
  stored["certificateAuthority"] = orvoJsonText(certificateAuthority_);
  stored["fingerprint"] = orvoJsonText(fingerprint_);
  return QString::fromUtf8(orvoJsonEncodeBytes(stored));
}

// Hashing gives 64 hex digits whatever the uid holds, and keeps the uid itself out of the store.
// Existing pairings are found only while this form stays the same.
QString OrvoBrowserHostPreferences::key(const QString& uid) {
  return QStringLiteral("orvo.radevu.wifi.v1.") +
         QString::fromLatin1(QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Making parse() stricter also affects pairings saved earlier: they would throw here.
std::optional<OrvoBrowserHostProfile> OrvoBrowserHostPreferences::load(const QString& uid) const {
  const std::optional<QString> stored = store_.getString(key(uid));
  if (!stored) return std::nullopt;
  return OrvoBrowserHostProfile::parse(*stored);
}

// The key depends on the uid alone, so each account has one slot.
QCoro::Task<void> OrvoBrowserHostPreferences::save(QString uid, OrvoBrowserHostProfile profile) {
  const bool written = co_await store_.setString(key(uid), profile.encode());
  if (!written) throw OrvoStateError(QStringLiteral("Could not save the MacBook connection."));
}

QCoro::Task<void> OrvoBrowserHostPreferences::clear(QString uid) { co_await store_.remove(key(uid)); }
