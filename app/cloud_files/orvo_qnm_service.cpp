/*
 * Holds the rules that decide whether an identifier, a download address or a share document is
 * acceptable, and derives share ids and download addresses. A stored document goes first through
 * orvoQnmFields, which flattens it to texts, then through orvoQnmShare, which checks those texts
 * and passes the address on to validateDownloadUrl. The functions keep no state between calls and
 * report broken input by throwing a format error. The send side uses the same id and address
 * rules, so a change here affects both what is written and what can still be read.
 */
#include "app/cloud_files/orvo_qnm_service.h"

#include <QtCore/QCryptographicHash>

#include "app/common/orvo_clock.h"

namespace {

const QString& qnmLocationFailure() {
  static const QString sentence = QStringLiteral("Invalid shared file location");
  return sentence;
}

QString qnmDecoded(QStringView encoded) { return QUrl::fromPercentEncoding(encoded.toLatin1()); }

// Expects the decoded object name. "orb_qnm/u1/r1/a.txt" passes for sender u1 with its four parts,
// while "orb/u1/a/b" fails because that tree needs at least five. Empty, "." and ".." parts are
// refused so that the name cannot step out of the sender's folder.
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
  // The query is split before decoding, so a token containing %26 stays one value. A repeated
  // "alt" or "token" falls through to the last branch and is refused.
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
  // Compares against ASCII ranges, so accented letters and other scripts' digits fail. With
  // slashes and dots excluded too, an accepted id can serve as a single path segment.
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
  // "/v0/b/<bucket>/o/<object>" gives five segments as long as the object's own slashes are
  // encoded; a bare slash in it would make a sixth and be refused.
  const QList<QStringView> segments = QStringView(path).mid(1).split(u'/');
  if (segments.size() != 5 || qnmDecoded(segments[0]) != u"v0" || qnmDecoded(segments[1]) != u"b" ||
      qnmDecoded(segments[2]) != backend.bucket || qnmDecoded(segments[3]) != u"o" ||
      !qnmIsSenderObject(qnmDecoded(segments[4]), senderUid) || !qnmIsMediaQuery(url))
    throw OrvoFormatError(qnmLocationFailure());
  return url;
}

QString OrvoQnmService::shareId(const QString& senderUid, const QString& receiverUid, const QString& reservationId,
                                const QString& fileId) {
  // Encoding the four texts as a JSON array keeps their borders: "a","bc" and "ab","c" would be
  // equal if simply joined. The result has 4 + 64 = 68 characters, all permitted by validId.
  OrvoJson names = OrvoJson::array();
  for (const QString* text : {&senderUid, &receiverUid, &reservationId, &fileId}) names.push_back(orvoJsonText(*text));
  const QByteArray digest = QCryptographicHash::hash(orvoJsonEncodeBytes(names), QCryptographicHash::Sha256).toHex();
  return QStringLiteral("qnm_") + QString::fromLatin1(digest);
}

QUrl OrvoQnmService::copyDownloadUrl(const OrvoOrbBackend& backend, const QString& storagePath, const QString& token) {
  // The token is percent-encoded so that an "&" or "=" in it cannot add a query item, which
  // qnmIsMediaQuery would refuse.
  return backend.objectUrl(storagePath,
                           QStringLiteral("alt=media&token=") + QString::fromLatin1(QUrl::toPercentEncoding(token)));
}

QHash<QString, QString> orvoQnmFields(const OrvoJson& fields) {
  if (!fields.is_object()) throw OrvoFormatError(QStringLiteral("Invalid QNM document"));
  QHash<QString, QString> texts;
  for (const auto& [key, value] : fields.items()) {
    const auto found = value.is_object() ? value.find("stringValue") : value.end();
    if (!value.is_object() || found == value.end() || !found->is_string())
      throw OrvoFormatError(QStringLiteral("Invalid QNM field"));
    texts.insert(orvoJsonToQString(key), orvoJsonToQString(found->get<std::string>()));
  }
  return texts;
}

namespace {

// Takes digits only, so "-1", "+5" and " 5" are refused. Eighteen digits reach at most
// 999999999999999999, below the 64-bit limit, so the conversion cannot overflow.
std::optional<qint64> qnmSize(const QString& text) {
  if (text.isEmpty() || text.size() > 18) return std::nullopt;
  for (QChar c : text)
    if (c < u'0' || c > u'9') return std::nullopt;
  return text.toLongLong();
}

}  // namespace

// A missing field reads as an empty text and fails the checks below, except for the sender name
// and message, which may be empty, and the two helix flags, which then count as false.
OrvoQnmShare orvoQnmShare(const OrvoOrbBackend& backend, const QString& name, const QHash<QString, QString>& fields,
                          const QString& uid, OrvoQnmSide side) {
  const auto fail = [] { return OrvoFormatError(QStringLiteral("Invalid QNM participants or metadata")); };
  OrvoQnmShare share;
  share.senderHelix = fields.value(QStringLiteral("senderHelix")) == u"true";
  share.receiverHelix = fields.value(QStringLiteral("receiverHelix")) == u"true";
  share.shareId = fields.value(QStringLiteral("shareId"));
  share.senderUid = fields.value(QStringLiteral("senderUid"));
  share.receiverUid = fields.value(QStringLiteral("receiverUid"));
  share.senderName = fields.value(QStringLiteral("senderName"));
  share.fileId = fields.value(QStringLiteral("fileId"));
  share.fileName = fields.value(QStringLiteral("fileName"));
  share.downloadUrl = fields.value(QStringLiteral("downloadUrl"));
  share.message = fields.value(QStringLiteral("message"));
  share.createdAt = fields.value(QStringLiteral("createdAt"));
  const QString opened = fields.value(QStringLiteral("opened"));
  const std::optional<qint64> size = qnmSize(fields.value(QStringLiteral("sizeBytes")));
  // The document's own name must end in the share id it claims, and the account must stand on the
  // side being listed: receiver for incoming shares, sender for sent ones.
  if (!OrvoQnmService::validId(share.shareId) || !OrvoQnmService::validId(share.senderUid) ||
      !OrvoQnmService::validId(share.receiverUid) ||
      name != backend.documentsName() + QStringLiteral("/orb_qnm/") + share.shareId ||
      (side == OrvoQnmSide::receiver ? share.receiverUid : share.senderUid) != uid ||
      fields.value(QStringLiteral("deleted")) != u"false" || (opened != u"true" && opened != u"false") || !size ||
      share.fileId.isEmpty() || share.fileId.size() > 1024 || share.fileName.isEmpty() ||
      !orvoParseIso8601(share.createdAt) || !orvoParseIso8601(fields.value(QStringLiteral("updatedAt"))))
    throw fail();
  share.opened = opened == u"true";
  share.sizeBytes = *size;
  // Checked against the sender's uid and not the account's, because a received file still lies in
  // its sender's folder.
  const QUrl url = OrvoQnmService::validateDownloadUrl(backend, share.downloadUrl, share.senderUid);
  const QStringList parts = qnmDecoded(QStringView(url.path(QUrl::FullyEncoded)).split(u'/').last()).split(u'/');
  // For an object under "orb_qnm" the file id must equal the last path part, such as "1000_a.txt".
  // Under "orb" it is not tied to the path and only has to be a valid id.
  if (parts.first() == u"orb_qnm" ? share.fileId != parts.last() : !OrvoQnmService::validId(share.fileId))
    throw OrvoFormatError(QStringLiteral("Invalid shared file identifier"));
  return share;
}
