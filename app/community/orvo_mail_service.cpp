/*
 * Carries mail operations to backend functions through the injected call_ and turns the replies
 * into typed values. Input passes the normalize functions before a payload is built, so a bad
 * value throws OrvoFormatError without a call being made. Each reply goes through call, which
 * insists on a JSON object, and then through field readers that either require a string or accept
 * several JSON types as text. The service keeps no state between calls besides call_.
 */
#include "app/community/orvo_mail_service.h"

#include <QtCore/QRegularExpression>
#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/common/orvo_text.h"

namespace {

const QString kMailSuffix = QString::fromUtf16(kOrvoMailSuffix);

const QString kMailBadName = QStringLiteral("Use 3–32 letters, numbers, dots, dashes, or underscores.");
const QString kMailBadSubject = QStringLiteral("The subject must be 160 characters or fewer.");
const QString kMailBadBody = QStringLiteral("The message must be 50,000 characters or fewer.");
const QString kMailTooManyShares = QStringLiteral("A message can contain up to 10 QNM Share links.");
const QString kMailBadShares = QStringLiteral("Choose valid QNM Share links.");
const QString kMailBadDraftId = QStringLiteral("Choose a valid draft id.");
const QString kMailEmptyMail = QStringLiteral("A ORVO Mail message cannot be empty.");
const QString kMailBadReply = QStringLiteral("ORVO Mail returned an invalid reply.");
const QString kMailBadMailbox = QStringLiteral("ORVO Mail returned an invalid mailbox.");
const QString kMailBadItem = QStringLiteral("ORVO Mail returned an invalid item.");
const QString kMailBadReplyShares = QStringLiteral("ORVO Mail returned invalid share links.");
const QString kMailBadAddress = QStringLiteral("ORVO Mail returned an invalid address.");

// Whole-text matches: anchoredPattern, since a bare "$" would also accept a trailing line feed.
const QRegularExpression& mailIdentifierPattern() {
  // One to 128 characters, the first a letter or digit. Message ids, draft ids and share
  // references all follow this one rule.
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9][A-Za-z0-9._:-]{0,127}")));
  return pattern;
}

// The two fixed ends plus 1 to 30 characters between them give the 3 to 32 length: "a.b" matches,
// while "ab" and ".ab" do not. Capitals do not match, so the text must be lower-cased first.
const QRegularExpression& mailNamePattern() {
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9](?:[a-z0-9._-]{1,30}[a-z0-9])")));
  return pattern;
}

// A subject is a single line, so tabs and line breaks are refused along with the other control
// characters.
bool mailHasSubjectControl(const QString& text) {
  for (QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
  }
  return false;
}

bool mailHasBodyControl(const QString& text) {
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if (u == u'\t' || u == u'\n' || u == u'\r') continue;
    if (u < 0x20 || u == 0x7f) return true;
  }
  return false;
}

// Treats a missing key and a JSON null alike. The pointer refers into map, so it must not be used
// once map is gone.
const OrvoJson* mailMember(const OrvoJson& map, const char* key) {
  const auto found = map.find(key);
  return found == map.end() || found->is_null() ? nullptr : &*found;
}

// A value as text the way the backend's other clients print it; absent for a missing or null value.
std::optional<QString> mailTextForm(const OrvoJson& map, const char* key) {
  const OrvoJson* value = mailMember(map, key);
  if (!value) return std::nullopt;
  if (value->is_string()) return orvoJsonToQString(value->get<std::string>());
  if (value->is_boolean()) return value->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
  if (value->is_number_integer()) {
    // Unsigned values also pass is_number_integer; reading them as quint64 keeps those above the
    // qint64 maximum intact.
    return value->is_number_unsigned() ? QString::number(value->get<quint64>()) : QString::number(value->get<qint64>());
  }
  if (value->is_number_float()) return QString::fromStdString(orvoJsonDoubleText(value->get<double>()));
  return orvoJsonToQString(orvoJsonEncode(*value));
}

const OrvoJson& mailRequireMap(const OrvoJson& reply) {
  if (!reply.is_object()) throw OrvoFormatError(kMailBadReply);
  return reply;
}

}  // namespace

QString orvoMailFolderWireName(OrvoMailFolder folder) {
  switch (folder) {
    case OrvoMailFolder::inbox: return QStringLiteral("inbox");
    case OrvoMailFolder::sent: return QStringLiteral("sent");
    case OrvoMailFolder::drafts: return QStringLiteral("drafts");
  }
  // Reached only by a value that is none of the enumerators.
  return QStringLiteral("inbox");
}

// Strict about the id, the share references, the subject and the body, each of which throws when
// missing or malformed. The sender and recipient are lenient: a missing one becomes an empty
// string.
OrvoMailboxItem OrvoMailboxItem::fromMap(const OrvoJson& entry, OrvoMailFolder folder) {
  if (!entry.is_object()) throw OrvoFormatError(kMailBadItem);
  OrvoMailboxItem item;
  item.isDraft = folder == OrvoMailFolder::drafts;
  // The key depends on the folder. As the id is read in text form, a numeric 42 is accepted as
  // "42"; a missing one becomes empty and fails the identifier check.
  item.id = orvoTrim(mailTextForm(entry, item.isDraft ? "draftId" : "messageId").value_or(QString()));
  if (!OrvoMailService::isIdentifier(item.id)) throw OrvoFormatError(kMailBadItem, QStringLiteral("id"));
  const OrvoJson* refs = mailMember(entry, "qnmShareRefs");
  // An empty list is fine, but a missing or null one is an error.
  if (!refs || !refs->is_array() || refs->size() > kOrvoMailShareMax) {
    throw OrvoFormatError(kMailBadReplyShares, QStringLiteral("qnmShareRefs"));
  }
  for (const OrvoJson& ref : *refs) {
    const QString text = ref.is_string() ? orvoJsonToQString(ref.get<std::string>()) : QString();
    if (!ref.is_string() || !OrvoMailService::isIdentifier(text)) {
      throw OrvoFormatError(kMailBadReplyShares, QStringLiteral("qnmShareRefs"));
    }
    item.qnmShareRefs << text;
  }
  const OrvoJson* subject = mailMember(entry, "subject");
  const OrvoJson* body = mailMember(entry, "body");
  if (!subject || !subject->is_string() || !body || !body->is_string()) throw OrvoFormatError(kMailBadItem);
  item.subject = orvoJsonToQString(subject->get<std::string>());
  item.body = orvoJsonToQString(body->get<std::string>());
  item.from = orvoTrim(mailTextForm(entry, "from").value_or(QString()));
  item.to = orvoTrim(mailTextForm(entry, "to").value_or(QString()));
  return item;
}

OrvoMailService::OrvoMailService(OrvoCloudCall callAuthenticated) : call_(std::move(callAuthenticated)) {}

bool OrvoMailService::isIdentifier(const QString& value) { return mailIdentifierPattern().match(value).hasMatch(); }

// Lower-casing comes first because both the suffix test and the name pattern are case-sensitive.
// "Bob.Lee" with or without the mail suffix gives "bob.lee". The suffix is taken off once, and
// what is left must match the pattern by itself.
QString OrvoMailService::normalizeMailName(const QString& value) {
  QString name = orvoTrim(value).toLower();
  if (name.endsWith(kMailSuffix)) name.chop(kMailSuffix.size());
  if (!mailNamePattern().match(name).hasMatch()) throw OrvoFormatError(kMailBadName);
  return name;
}

// No value and a blank value both mean no recipient; anything else must be a full valid name or it
// throws.
std::optional<QString> OrvoMailService::normalizeOptionalRecipient(const std::optional<QString>& value) {
  if (!value || orvoIsBlank(*value)) return std::nullopt;
  return normalizeMailName(*value);
}

QString OrvoMailService::normalizeSubject(const QString& value) {
  const QString subject = orvoTrim(value);
  // Measured after trimming, so surrounding white space neither uses up the limit nor trips the
  // control check. The size is in UTF-16 units, so a character outside the BMP counts as two.
  if (subject.size() > kOrvoMailSubjectMax || mailHasSubjectControl(subject)) throw OrvoFormatError(kMailBadSubject);
  return subject;
}

QString OrvoMailService::normalizeBody(const QString& value) {
  const QString body = orvoTrim(value);
  if (body.size() > kOrvoMailBodyMax || mailHasBodyControl(body)) throw OrvoFormatError(kMailBadBody);
  return body;
}

// Keeps order and duplicates. A blank entry is not dropped but throws, as it is no identifier.
QStringList OrvoMailService::normalizeShareReferences(const QStringList& values) {
  if (values.size() > kOrvoMailShareMax) throw OrvoFormatError(kMailTooManyShares);
  QStringList refs;
  for (const QString& value : values) {
    const QString ref = orvoTrim(value);
    if (!isIdentifier(ref)) throw OrvoFormatError(kMailBadShares);
    refs << ref;
  }
  return refs;
}

// Blank means no draft, while text that is present but malformed throws, so a bad id is not
// silently taken for a new draft.
std::optional<QString> OrvoMailService::normalizeIdentifier(const std::optional<QString>& value) {
  if (!value || orvoIsBlank(*value)) return std::nullopt;
  const QString id = orvoTrim(*value);
  if (!isIdentifier(id)) throw OrvoFormatError(kMailBadDraftId);
  return id;
}

// Unlike mailTextForm, this accepts only a JSON string: a number throws. A string of nothing but
// white space counts as missing, and the error carries the key.
QString OrvoMailService::requiredString(const OrvoJson& reply, const char* key) {
  const OrvoJson* value = mailMember(mailRequireMap(reply), key);
  if (!value || !value->is_string()) throw OrvoFormatError(kMailBadReply, QString::fromLatin1(key));
  const QString text = orvoTrim(orvoJsonToQString(value->get<std::string>()));
  if (text.isEmpty()) throw OrvoFormatError(kMailBadReply, QString::fromLatin1(key));
  return text;
}

QString OrvoMailService::requiredIdentifier(const OrvoJson& reply, const char* key) {
  const QString text = requiredString(reply, key);
  if (!isIdentifier(text)) throw OrvoFormatError(kMailBadReply, QString::fromLatin1(key));
  return text;
}

// The arguments are taken by value, since a reference could dangle while the coroutine is
// suspended. An error thrown by the backend call passes through to the awaiting caller.
QCoro::Task<OrvoJson> OrvoMailService::call(QString name, OrvoJson payload) const {
  auto calling = call_(std::move(name), std::move(payload));
  OrvoJson reply = co_await std::move(calling);
  mailRequireMap(reply);
  co_return reply;
}

QCoro::Task<OrvoMailbox> OrvoMailService::getMailbox(OrvoMailFolder folder) const {
  OrvoJson payload = OrvoJson::object();
  payload["folder"] = orvoJsonText(orvoMailFolderWireName(folder));
  payload["limit"] = kOrvoMailFolderLimit;
  const QString name = QStringLiteral("getOrvoMailbox");
  auto calling = call(name, std::move(payload));
  const OrvoJson reply = co_await std::move(calling);

  OrvoMailbox mailbox;
  mailbox.folder = folder;
  if (const std::optional<QString> address = mailTextForm(reply, "address")) mailbox.address = orvoTrim(*address);
  const OrvoJson* claimed = mailMember(reply, "claimed");
  // Either sign is enough: a boolean true, or a non-empty address without the flag. The text
  // "true" does not count as the flag.
  mailbox.claimed = (claimed && claimed->is_boolean() && claimed->get<bool>()) ||
                    (mailbox.address && !mailbox.address->isEmpty());
  // A claimed mailbox must have an address with the mail suffix, so a true flag with no address
  // throws. An unclaimed mailbox may go without one.
  if (mailbox.claimed && (!mailbox.address || mailbox.address->isEmpty() || !mailbox.address->endsWith(kMailSuffix))) {
    throw OrvoFormatError(kMailBadMailbox, QStringLiteral("address"));
  }
  const OrvoJson* items = mailMember(reply, "items");
  // The second key is tried only when "items" is missing or null; an "items" of the wrong type
  // throws below. With neither key the mailbox is simply empty.
  if (!items) items = mailMember(reply, "messages");
  if (items) {
    if (!items->is_array()) throw OrvoFormatError(kMailBadMailbox, QStringLiteral("items"));
    // One malformed entry throws and fails the whole mailbox; entries are not skipped.
    for (const OrvoJson& entry : *items) mailbox.items << OrvoMailboxItem::fromMap(entry, folder);
  }
  co_return mailbox;
}

QCoro::Task<OrvoMailIdentity> OrvoMailService::claimName(QString mailName) const {
  const QString name = normalizeMailName(mailName);
  OrvoJson payload = OrvoJson::object();
  payload["mailName"] = orvoJsonText(name);
  const QString function = QStringLiteral("claimOrvoMailName");
  auto calling = call(function, std::move(payload));
  const OrvoJson reply = co_await std::move(calling);
  const QString replyName = requiredString(reply, "mailName");
  const QString address = requiredString(reply, "address");
  // The reply has to confirm exactly the normalized name that was sent: for "Bob" that is "bob"
  // and "bob" followed by the suffix. Any difference throws, so the identity returned always
  // matches the request.
  if (replyName != name || address != name + kMailSuffix) throw OrvoFormatError(kMailBadAddress, QStringLiteral("address"));
  const std::optional<QString> status = mailTextForm(reply, "status");
  co_return OrvoMailIdentity{name, address, status ? orvoTrim(*status) : QStringLiteral("claimed")};
}

namespace {

OrvoJson mailTextList(const QStringList& values) {
  OrvoJson list = OrvoJson::array();
  for (const QString& value : values) list.push_back(orvoJsonText(value));
  return list;
}

// An absent value becomes JSON null, so the payload still contains its key.
OrvoJson mailOptionalText(const std::optional<QString>& value) { return value ? orvoJsonText(*value) : OrvoJson(); }

}  // namespace

QCoro::Task<QString> OrvoMailService::send(QString to, QString subject, QString body, QStringList qnmShareRefs,
                                           std::optional<QString> draftId) const {
  const QString recipient = normalizeMailName(to);
  const QString cleanSubject = normalizeSubject(subject);
  const QString cleanBody = normalizeBody(body);
  const QStringList refs = normalizeShareReferences(qnmShareRefs);
  const std::optional<QString> draft = normalizeIdentifier(draftId);
  // Tested on the normalized values, so a message of only spaces counts as empty. One share
  // reference is enough to send without subject or body.
  if (cleanSubject.isEmpty() && cleanBody.isEmpty() && refs.isEmpty()) throw OrvoFormatError(kMailEmptyMail);
  OrvoJson payload = OrvoJson::object();
  payload["to"] = orvoJsonText(recipient);
  payload["subject"] = orvoJsonText(cleanSubject);
  payload["body"] = orvoJsonText(cleanBody);
  payload["qnmShareRefs"] = mailTextList(refs);
  payload["draftId"] = mailOptionalText(draft);
  const QString function = QStringLiteral("sendOrvoMail");
  auto calling = call(function, std::move(payload));
  const OrvoJson reply = co_await std::move(calling);
  // By now the backend has answered, so an error thrown here does not show that the message was
  // not sent.
  co_return requiredIdentifier(reply, "messageId");
}

// Looser than send: the recipient may be absent and all the content may be empty. A recipient that
// is given must still be complete, so a half-typed "ab" throws and nothing is saved.
QCoro::Task<QString> OrvoMailService::saveDraft(std::optional<QString> draftId, std::optional<QString> to,
                                                QString subject, QString body, QStringList qnmShareRefs) const {
  const std::optional<QString> draft = normalizeIdentifier(draftId);
  const std::optional<QString> recipient = normalizeOptionalRecipient(to);
  const QString cleanSubject = normalizeSubject(subject);
  const QString cleanBody = normalizeBody(body);
  const QStringList refs = normalizeShareReferences(qnmShareRefs);
  OrvoJson payload = OrvoJson::object();
  // Null when the draft has no id yet. The id returned at the end can be passed as draftId to a
  // later saveDraft or to send.
  payload["draftId"] = mailOptionalText(draft);
  payload["to"] = mailOptionalText(recipient);
  payload["subject"] = orvoJsonText(cleanSubject);
  payload["body"] = orvoJsonText(cleanBody);
  payload["qnmShareRefs"] = mailTextList(refs);
  const QString function = QStringLiteral("saveOrvoMailDraft");
  auto calling = call(function, std::move(payload));
  const OrvoJson reply = co_await std::move(calling);
  co_return requiredIdentifier(reply, "draftId");
}
