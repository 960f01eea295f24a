/*
 * Turns a typed query into a checked backend call and its JSON reply into a list of videos.
 * search() trims and validates the text, awaits the call and passes the reply to parse(), which
 * skips unusable entries and throws for an unusable reply. Callable errors, two kinds of network
 * error and format errors are translated into OrvoYoutubeSearchFailure, whose kind and sentence
 * the caller can show.
 */
#include "app/media/orvo_youtube_search.h"

#include <QtCore/QRegularExpression>

#include <nlohmann/json.hpp>

#include "app/account/firebase_callable_rest_client.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_network.h"
#include "app/common/orvo_text.h"

namespace {

using Kind = OrvoYoutubeSearchFailureKind;

qsizetype codePoints(QStringView text) {
  qsizetype count = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // A surrogate pair counts once: "a" followed by an emoji outside the basic plane has size 3
    // but counts as 2. A lone surrogate also counts as one.
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
    ++count;
  }
  return count;
}

bool hasControl(const QString& text) {
  // Covers U+0000 to U+001F and U+007F, so a tab or line break inside a query is refused.
  static const QRegularExpression kControl(QStringLiteral("[\\x{00}-\\x{1f}\\x{7f}]"));
  return kControl.match(text).hasMatch();
}

bool isVideoId(const QString& text) {
  // Anchored to the whole text; otherwise a 12-character id would pass on its first 11 characters.
  static const QRegularExpression kVideoId(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{11}")));
  return kVideoId.match(text).hasMatch();
}

// A text field of an entry: present, not blank, at most 200 code points as received; trimmed.
std::optional<QString> entryText(const OrvoJson& entry, const char* key) {
  const auto it = entry.find(key);
  if (it == entry.end() || !it->is_string()) return std::nullopt;
  const QString text = orvoJsonToQString(it->get<std::string>());
  const QString trimmed = orvoTrim(text);
  // The limit applies before trimming: 199 characters with two spaces around them make 201 and are
  // refused, though the trimmed text would fit.
  if (trimmed.isEmpty() || codePoints(text) > OrvoYoutubeSearch::kMaxTextCodePoints) return std::nullopt;
  return trimmed;
}

QString kindText(Kind kind) {
  switch (kind) {
    case Kind::auth: return QStringLiteral("auth");
    case Kind::quota: return QStringLiteral("quota");
    case Kind::offline: return QStringLiteral("offline");
    case Kind::service: return QStringLiteral("service");
    case Kind::invalid: return QStringLiteral("invalid");
  }
  // Reached just for a value outside the enumeration.
  return {};
}

OrvoYoutubeSearchFailure callableFailure(const QString& code) {
  if (code == QStringLiteral("unauthenticated")) return {Kind::auth, QStringLiteral("Sign in to search YouTube.")};
  if (code == QStringLiteral("resource-exhausted")) {
    return {Kind::quota, QStringLiteral("YouTube search is temporarily at its limit.")};
  }
  if (code == QStringLiteral("unavailable")) {
    return {Kind::offline, QStringLiteral("YouTube search is temporarily unavailable.")};
  }
  // Any other code, including one the backend adds later, ends as a service failure with this
  // general sentence.
  return {Kind::service, QStringLiteral("YouTube search could not be completed.")};
}

}  // namespace

OrvoYoutubeSearchFailure::OrvoYoutubeSearchFailure(OrvoYoutubeSearchFailureKind kind, QString message)
    : OrvoError(kindText(kind), std::move(message)), kind_(kind) {}

QString OrvoYoutubeSearchFailure::typeName() const { return QStringLiteral("OrvoYoutubeSearchFailure"); }

QString OrvoYoutubeSearchFailure::toString() const {
  return QStringLiteral("OrvoYoutubeSearchFailure(") + kindText(kind_) + QStringLiteral("): ") + message();
}

OrvoYoutubeSearch::OrvoYoutubeSearch(OrvoCloudCall call) : call_(std::move(call)) {}

// A wrong outer shape throws, while a bad entry is skipped so that one broken video does not cost
// the user the rest. Repeated ids are kept.
QList<OrvoYoutubeVideo> OrvoYoutubeSearch::parse(const OrvoJson& reply) {
  if (!reply.is_object()) throw OrvoFormatError(QStringLiteral("Missing result map."));
  const auto list = reply.find("videos");
  if (list == reply.end() || !list->is_array()) throw OrvoFormatError(QStringLiteral("Missing video list."));
  QList<OrvoYoutubeVideo> videos;
  for (const OrvoJson& entry : *list) {
    if (!entry.is_object()) continue;
    const auto id = entry.find("id");
    if (id == entry.end() || !id->is_string()) continue;
    const QString videoId = orvoJsonToQString(id->get<std::string>());
    if (!isVideoId(videoId)) continue;
    const std::optional<QString> title = entryText(entry, "title");
    const std::optional<QString> channel = entryText(entry, "channel");
    if (!title || !channel) continue;
    videos.append({videoId, *title, *channel});
    // Counts accepted videos, not positions: with 12 entries of which the first 3 are unusable,
    // the loop reads all 12 and returns 9.
    if (videos.size() == kMaxResults) break;
  }
  // An empty list is a valid answer meaning no matches; a list with entries but no usable one is
  // treated as a malformed reply.
  if (!list->empty() && videos.isEmpty()) throw OrvoFormatError(QStringLiteral("Invalid video list."));
  return videos;
}

QCoro::Task<QList<OrvoYoutubeVideo>> OrvoYoutubeSearch::search(QString query) const {
  const QString trimmed = orvoTrim(query);
  const qsizetype length = codePoints(trimmed);
  // Length is in code points, so 100 emoji pass although their QString size may be 200.
  if (length < 1 || length > kMaxQueryCodePoints || hasControl(trimmed)) {
    throw OrvoYoutubeSearchFailure(Kind::invalid, QStringLiteral("Enter a YouTube search from 1 to 100 characters."));
  }
  const OrvoCloudCall call = call_;  // the search may go while the call runs
  OrvoJson data = OrvoJson::object();
  data["query"] = orvoJsonText(trimmed);
  OrvoJson reply;
  try {
    auto calling = call(QStringLiteral("searchOrvoYoutube"), std::move(data));
    reply = co_await calling;
  } catch (const FirebaseCallableRestException& error) {
    throw callableFailure(error.code());
  } catch (const OrvoNetworkError& error) {
    if (error.kind() == OrvoNetworkError::Kind::Timeout) {
      throw OrvoYoutubeSearchFailure(Kind::offline, QStringLiteral("YouTube search timed out."));
    }
    if (error.kind() == OrvoNetworkError::Kind::Network) {
      throw OrvoYoutubeSearchFailure(Kind::offline, QStringLiteral("YouTube search is unavailable while offline."));
    }
    // Other network kinds keep their own type for the caller to handle.
    throw;
  }
  try {
    co_return parse(reply);
  } catch (const OrvoFormatError&) {
    // A malformed reply becomes a service failure, so the caller does not meet OrvoFormatError
    // from parse().
    throw OrvoYoutubeSearchFailure(Kind::service, QStringLiteral("YouTube search returned an invalid response."));
  }
}
