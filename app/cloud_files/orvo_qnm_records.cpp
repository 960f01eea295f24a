/*
 * Turns backend codes into the sentences users read, and profile JSON into the friends a copy can
 * be sent to. One function extracts the friends' ids from the account's own profile, another
 * builds a friend from a single profile, and the sort orders friends by the same label they are
 * shown with. Missing names are filled in while a friend is built, so the label needs no fallback
 * of its own.
 */
#include "app/cloud_files/orvo_qnm_records.h"

#include <algorithm>

#include "app/cloud_files/orvo_qnm_service.h"

QString OrvoZezedRecipient::label() const {
  return username.isEmpty() ? displayName : displayName + QStringLiteral(" (@") + username + u')';
}

OrvoQnmTransferException::OrvoQnmTransferException(const QString& code)
    : OrvoStateError(messageOf(code)), code_(code.toLower()) {}

QString OrvoQnmTransferException::typeName() const { return QStringLiteral("OrvoQnmTransferException"); }

QString OrvoQnmTransferException::messageOf(const QString& code) {
  const QString lower = code.toLower();
  if (lower == u"resource_exhausted") return QStringLiteral("This file exceeds your available file-transfer allowance.");
  if (lower == u"unauthenticated") return QStringLiteral("Sign in again before sending a shared file.");
  if (lower == u"permission_denied")
    return QStringLiteral("Firebase refused this file transfer. Check your account\u2019s transfer access.");
  return QStringLiteral("The shared-file transfer could not finish. Check your connection and retry.");
}

OrvoZezedRecipientException::OrvoZezedRecipientException()
    : OrvoStateError(QStringLiteral("Choose someone on your Zaviv Uvor. This person is no longer available for sharing.")) {}

QString OrvoZezedRecipientException::typeName() const { return QStringLiteral("OrvoZezedRecipientException"); }

namespace {

QString qnmProfileText(const OrvoJson& profile, const char* key) {
  const auto found = profile.find(key);
  if (found == profile.end() || !found->is_string()) return {};
  return orvoJsonToQString(found->get<std::string>()).trimmed();
}

}  // namespace

QStringList orvoQnmZezedIds(const OrvoJson& profile, const QString& ownUid) {
  QStringList ids;
  if (!profile.is_object()) return ids;
  const auto found = profile.find("zezedIds");
  if (found == profile.end() || found->is_null()) return ids;
  if (!found->is_array()) throw OrvoFormatError(QStringLiteral("Zaviv Uvor unavailable"));
  for (const OrvoJson& entry : *found) {
    if (!entry.is_string()) continue;
    const QString id = orvoJsonToQString(entry.get<std::string>()).trimmed();
    // With stored entries " u1 ", "u1" and the account's own id, just one u1 remains, as trimming
    // happens before the duplicate test.
    if (!OrvoQnmService::validId(id) || id == ownUid || ids.contains(id)) continue;
    ids.push_back(id);
  }
  return ids;
}

std::optional<OrvoZezedRecipient> orvoQnmRecipient(const QString& uid, const OrvoJson& profile) {
  if (!profile.is_object() || profile.empty()) return std::nullopt;
  OrvoZezedRecipient recipient;
  recipient.uid = uid;
  recipient.username = qnmProfileText(profile, "username");
  // Removes a single sign, so "@@ann" keeps one. It runs before the fallback below, so a display
  // name borrowed from the user name lacks the sign as well.
  if (recipient.username.startsWith(u'@')) recipient.username.remove(0, 1);
  recipient.displayName = qnmProfileText(profile, "displayName");
  if (recipient.displayName.isEmpty()) recipient.displayName = recipient.username;
  if (recipient.displayName.isEmpty()) recipient.displayName = QStringLiteral("Zezed");
  return recipient;
}

void orvoQnmSortRecipients(QList<OrvoZezedRecipient>& recipients) {
  // Comparing labels, not display names, puts two friends called Ann in order of their user names.
  // Labels that differ only in case count as equal and keep their incoming order.
  std::stable_sort(recipients.begin(), recipients.end(), [](const OrvoZezedRecipient& a, const OrvoZezedRecipient& b) {
    return a.label().toLower() < b.label().toLower();
  });
}
