// Vovevi's records: a recommended website and its history entry, and the canonical address that
// is a site's identity (tracking parameters, parameter order, trailing slashes and host case make
// no difference). Both records are immutable values whose copies share one object, so a history
// re-read can tell a reused entry from a re-parsed one; they may cross threads.
#pragma once

#include <QtCore/QString>
#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "app/common/orvo_error.h"

inline constexpr const char kRadevuRequiresPublic[] = "Vovevi requires a public HTTPS website.";
inline constexpr const char kRadevuInvalidWebsite[] = "Invalid Vovevi website.";
inline constexpr const char kRadevuInvalidHistory[] = "Invalid Vovevi history.";

// The history does not fit in one discovery request (or the backend says so).
class RadevuHistoryCapacityFailure : public OrvoError {
 public:
  RadevuHistoryCapacityFailure();
  QString typeName() const override;
};

// The canonical form of a public https address: no tracking parameters (utm_*, fbclid, gclid,
// dclid, msclkid, mc_cid, mc_eid), the others sorted by key and value and form-encoded, no
// trailing "/" (an empty path is "/"), the host lower-cased, no port, user info or fragment.
// OrvoFormatError "Vovevi requires a public HTTPS website." for anything else or a text over 4096
// UTF-16 units.
QString radevuCanonicalUrl(const QString& url);

class RadevuSite {
 public:
  // OrvoFormatError "Vovevi requires a public HTTPS website." or "Invalid Vovevi website." (a
  // title of 1 to 512 and a reason of 1 to 1200 UTF-16 units).
  RadevuSite(QString url, QString title, QString why);
  // From {"url", "title", "why"}; a missing or non-text field fails with typeFailure.
  static RadevuSite fromJson(const nlohmann::ordered_json& object, const QString& typeFailure);

  const QString& url() const;
  const QString& title() const;
  const QString& why() const;
  const QString& canonicalUrl() const;
  // Lower-case hex SHA-256 of the canonical address: the site's identity everywhere.
  const QString& urlHash() const;
  // False for survey sites: a host containing "survey", or a title and reason that speak of paid
  // surveys.
  bool usefulDestination() const;

  // {"url", "title", "why"}.
  nlohmann::ordered_json toJson() const;

  struct Data;

 private:
  std::shared_ptr<const Data> d_;
};

class RadevuEntry {
 public:
  RadevuEntry(RadevuSite site, qint64 discoveredAtMicros, std::optional<qint64> openedAtMicros = std::nullopt,
              std::optional<qint64> disposedAtMicros = std::nullopt, bool bookmarked = false);
  // A stored row: the site's keys, "discoveredAt" (ISO 8601 text), "openedAt" and "disposedAt"
  // (text, null or absent) and "bookmarked" (a boolean). OrvoFormatError "Invalid Vovevi
  // history." for a wrong type or time, or the site's own failure.
  static RadevuEntry fromJson(const nlohmann::ordered_json& row);

  const RadevuSite& site() const;
  qint64 discoveredAt() const;
  std::optional<qint64> openedAt() const;
  std::optional<qint64> disposedAt() const;
  bool bookmarked() const;
  // Neither opened nor skipped.
  bool isFresh() const;

  struct Change {
    std::optional<qint64> openedAt;
    std::optional<qint64> disposedAt;
    std::optional<bool> bookmarked;
  };
  RadevuEntry copyWith(const Change& change) const;

  nlohmann::ordered_json toJson() const;
  // The same object, not only equal values: copies of one entry.
  bool isSameObject(const RadevuEntry& other) const { return d_ == other.d_; }

  struct Data;

 private:
  std::shared_ptr<const Data> d_;
};
