// Tavrenta's shared market list: the public tavrentaFeed function's two replies (the ranked list
// and one asset), validated whole, and the small formatters every Tavrenta screen turns reply
// values into text with. Records are immutable and cheap to copy (they share their JSON).
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "app/account/firebase_project_config.h"

class OrvoClock;

using OrvoJson = nlohmann::ordered_json;

// Where the feed lives: the project's cloud-function base and the clock its time limit runs on.
struct TavrentaFeedSource {
  FirebaseProjectConfig project;
  OrvoClock* clock = nullptr;  // the system clock when null

  static TavrentaFeedSource fromBuild();
  // The list address; with a key, the single-asset address (the key is one encoded query value).
  QUrl address(const std::optional<QString>& assetKey = std::nullopt) const;
};

struct TavrentaPoint {
  double time;   // milliseconds since the epoch
  double price;  // above 0
};

class TavrentaAsset {
 public:
  static constexpr int kMaxChartElements = 366;

  // Throws OrvoFormatError("Invalid asset identity.") unless id and name are texts. An asset of a
  // list entry carries the entry's key under "key".
  static TavrentaAsset fromMap(const OrvoJson& object, const std::optional<QString>& entryKey = std::nullopt);

  const OrvoJson& data() const { return *data_; }
  const QList<TavrentaPoint>& points() const { return *points_; }
  // Identity of the point list, so a painter can tell a new list from the same one.
  const void* pointsIdentity() const { return points_.get(); }

  // The field, or null when absent.
  const OrvoJson& field(const char* key) const;
  const OrvoJson& study() const;  // an empty object unless `study` is an object
  QString hitSummary() const;
  QString currency() const;
  QString symbol() const;
  QString name() const;
  QString kind() const;
  QString id() const;
  QString key() const;
  std::optional<double> percent(const char* growthKey) const;

 private:
  std::shared_ptr<const OrvoJson> data_;
  std::shared_ptr<const QList<TavrentaPoint>> points_;
};

struct TavrentaRanked {
  TavrentaAsset asset;
  QString status;
};

class TavrentaFeed {
 public:
  static constexpr qint64 kMaxBodyBytes = 3000000;
  static constexpr qint64 kLimitMicros = 20'000'000;
  static constexpr int kMaxEntries = 200;

  // GETs the list without credentials; fails with the transport's error, a time-out or a format
  // error with the list's sentences.
  static QCoro::Task<TavrentaFeed> load(TavrentaFeedSource source);
  // GETs one asset by its key; the status is "active" or "stale".
  static QCoro::Task<TavrentaRanked> loadAsset(TavrentaFeedSource source, QString key);
  // Throws OrvoFormatError with the first failing rule's sentence.
  static TavrentaFeed fromMap(const OrvoJson& object);

  const OrvoJson& data() const { return *data_; }
  const QList<TavrentaRanked>& projected() const { return projected_; }
  const QList<TavrentaRanked>& historical() const { return historical_; }
  const QList<TavrentaRanked>& stale() const { return stale_; }
  // The distinct assets of both rankings by id, projected first; a later duplicate replaces the
  // earlier entry in its place.
  QList<TavrentaRanked> picks() const;

 private:
  std::shared_ptr<const OrvoJson> data_;
  QList<TavrentaRanked> projected_, historical_, stale_;
};

// The formatters (namespaced: the names are the module's own).
namespace tavrenta {
// A text cut to 2,000 UTF-16 units (never inside a pair); anything else gives the fallback.
QString _text(const OrvoJson& value, const QString& fallback = {});
std::optional<double> _number(const OrvoJson& value);
QString _pct(const OrvoJson& value);
QString _pct(std::optional<double> value);
QString _money(const OrvoJson& value, const QString& currency = QStringLiteral("USD"));
QString _money(std::optional<double> value, const QString& currency = QStringLiteral("USD"));
QString _date(const OrvoJson& value);
// A value as the server sent it ("3", "2.5", "88.0", a text as it is); 0 when absent or null.
QString _received(const OrvoJson& value);
// x with exactly `decimals` digits after the point, rounded from the double itself; a result
// that rounds to zero carries no minus sign.
QString _fixed(double x, int decimals);
// A point time as a local calendar date (yyyy-MM-dd), "Not available" outside the calendar.
QString _day(double millis);
}  // namespace tavrenta
