// The giving world: the country directory (one researched organisation per country) and the
// country outlines of the map, each read from the application's assets once per process (again
// only after a failed attempt). The directory is all or nothing: one bad record rejects it with
// its sentence. Outlines become fillable paths (even-odd, so inner rings cut holes) at load, once.
// UI thread only; the records are immutable and shared.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QPainterPath>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_json.h"

inline constexpr char kSoravelDirectoryAsset[] = "assets/common/soravel_directory.json";
inline constexpr char kSoravelWorldAsset[] = "assets/common/soravel_world.json";
inline constexpr qint64 kSoravelAssetMaxBytes = 16 * 1024 * 1024;

struct SoravelOrganization {
  QString name;
  QString email;
  QString website;    // possibly empty
  QString sourceUrl;  // the public https page the contact was found on
  QString notes;
  QString contactCheckedOn;

  // Throws OrvoFormatError with the record's sentence.
  static SoravelOrganization fromJson(const OrvoJson& json);
};

struct SoravelCountry {
  QString code;  // two capital letters
  QString name;
  double longitude = 0;
  double latitude = 0;
  SoravelOrganization organization;

  static SoravelCountry fromJson(const OrvoJson& json);
};

class SoravelDirectory {
 public:
  // The shared directory; a failed read is tried again by the next call.
  static QCoro::Task<std::shared_ptr<const SoravelDirectory>> load();
  // Validates every record; sorted by name in UTF-16 code-unit order.
  static std::shared_ptr<const SoravelDirectory> fromJson(const OrvoJson& json);

  const std::shared_ptr<const QList<SoravelCountry>>& countries() const { return countries_; }
  // An exact code in any case first; else names containing the query, ignoring case.
  QList<SoravelCountry> search(const QString& query) const;

 private:
  explicit SoravelDirectory(std::shared_ptr<const QList<SoravelCountry>> countries);
  std::shared_ptr<const QList<SoravelCountry>> countries_;
};

struct SoravelShape {
  QString code;
  QPainterPath path;  // map degrees: x longitude, y latitude (north positive); even-odd fill

  // Throws OrvoFormatError for a value of the wrong type anywhere.
  static SoravelShape fromJson(const OrvoJson& json);
  // The shared outlines in document order; a failed read is tried again by the next call.
  static QCoro::Task<std::shared_ptr<const QList<SoravelShape>>> load();
};

// Tests: where assets are read from (by key, "assets/…"), and forgetting what was loaded.
using SoravelAssetReader = std::function<QByteArray(const QString& key)>;
void soravelSetAssetReaderForTests(SoravelAssetReader reader);
void soravelForgetLoadsForTests();
