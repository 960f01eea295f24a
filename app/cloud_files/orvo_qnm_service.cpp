#include "app/cloud_files/orvo_qnm_service.h"

#include <QtCore/QCryptographicHash>

namespace {

const QString& qnmLocationFailure() {
  static const QString sentence = QStringLiteral("Invalid shared file location");
  return sentence;
}

QString qnmDecoded(QStringView encoded) { return QUrl::fromPercentEncoding(encoded.toLatin1()); }

bool qnmIsSenderObject(const QString& objectName, const QString& senderUid) {
  if (objectName.contains(u'\\')) return false;
  const QStringList parts = objectName.split(u'/');
  for (const QString& part : parts)
    if (part.isEmpty() || part == u"." || part == u"..") return false;
  if (parts.size() >= 5 && parts[0] == u"orb" && parts[1] == senderUid) return true;
  return parts.size() == 4 && parts[0] == u"orb_qnm" && parts[1] == senderUid && OrvoQnmService::validId(parts[2]);
}

// Exactly "alt=media" and one non-empty "token", in either order, nothing else.
bool qnmIsMediaQuery(const QUrl& url) {
  if (!url.hasQuery()) return false;
  bool alt = false;
  bool token = false;
  for (QStringView item : QStringView(url.query(QUrl::FullyEncoded)).split(u'&')) {
    const qsizetype equals = item.indexOf(u'=');
    if (equals < 0) return false;
    const QString key = qnmDecoded(item.left(equals));
    const QString value = qnmDecoded(item.mid(equals + 1));
    if (key == u"alt" && !alt && value == u"media") {
      alt = true;
    } else if (key == u"token" && !token && !value.isEmpty()) {
      token = true;
    } else {
      return false;
    }
  }
  return alt && token;
}

}  // namespace

bool OrvoQnmService::validId(const QString& text) {
  if (text.isEmpty() || text.size() > 128) return false;
  return std::all_of(text.begin(), text.end(), [](QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'-';
  });
}

QUrl OrvoQnmService::validateDownloadUrl(const OrvoOrbBackend& backend, const QString& address, const QString& senderUid) {
  const QUrl url(address, QUrl::StrictMode);
  if (!validId(senderUid) || !url.isValid() || !backend.isStorageAddress(url) || url.hasFragment())
    throw OrvoFormatError(qnmLocationFailure());
  const QString path = url.path(QUrl::FullyEncoded);
  if (!path.startsWith(u'/')) throw OrvoFormatError(qnmLocationFailure());
  const QList<QStringView> segments = QStringView(path).mid(1).split(u'/');
  if (segments.size() != 5 || qnmDecoded(segments[0]) != u"v0" || qnmDecoded(segments[1]) != u"b" ||
      qnmDecoded(segments[2]) != backend.bucket || qnmDecoded(segments[3]) != u"o" ||
      !qnmIsSenderObject(qnmDecoded(segments[4]), senderUid) || !qnmIsMediaQuery(url))
    throw OrvoFormatError(qnmLocationFailure());
  return url;
}

QString OrvoQnmService::shareId(const QString& senderUid, const QString& receiverUid, const QString& reservationId,
                                const QString& fileId) {
  OrvoJson names = OrvoJson::array();
  for (const QString* text : {&senderUid, &receiverUid, &reservationId, &fileId}) names.push_back(orvoJsonText(*text));
  const QByteArray digest = QCryptographicHash::hash(orvoJsonEncodeBytes(names), QCryptographicHash::Sha256).toHex();
  return QStringLiteral("qnm_") + QString::fromLatin1(digest);
}

QUrl OrvoQnmService::copyDownloadUrl(const OrvoOrbBackend& backend, const QString& storagePath, const QString& token) {
  return backend.objectUrl(storagePath,
                           QStringLiteral("alt=media&token=") + QString::fromLatin1(QUrl::toPercentEncoding(token)));
}
