// The published Church content in the backend's document store: the collections of a section and
// the recordings of one collection, read one level at a time for the signed-in account, titles
// normalised, only safe audio addresses kept, sorted in natural title order. Callers asking for
// the same list with the same token while it is read share that one read.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_network.h"
#include "app/ports/orvo_route_ids.h"

class OrvoClock;

// One collection or one recording.
struct OrvoChurchRecord {
  QString id;           // the last segment of the document's name
  QString title;        // the display title, never blank
  QString description;  // as stored, empty when absent
  std::optional<QUrl> audioAddress;  // only an https address with a host and no user information

  bool operator==(const OrvoChurchRecord&) const = default;
};

struct OrvoChurchLibraryOptions {
  OrvoNetworkOptions network;
  OrvoClock* clock = nullptr;  // the system clock when null; drives the time limits
};

class OrvoChurchLibrary {
 public:
  using TokenGetter = std::function<QCoro::Task<QString>()>;

  static constexpr qint64 kConnectLimitMs = 20000;
  static constexpr qint64 kHeadLimitMs = 30000;
  static constexpr qint64 kBodyLimitMs = 30000;
  static constexpr qint64 kPageCapBytes = 8 * 1024 * 1024;
  // No store can keep one read going for ever.
  static constexpr int kMaxPagesPerRead = 1000;

  // `documentsRoot`: the https root ".../databases/(default)/documents" of the backend project.
  OrvoChurchLibrary(QUrl documentsRoot, TokenGetter requireIdToken, OrvoChurchLibraryOptions options = {});
  ~OrvoChurchLibrary();

  // The collections of a section. Each caller gets its own list.
  QCoro::Task<QList<OrvoChurchRecord>> categories(OrvoChurchSection section);
  // The recordings of one collection; an id outside [A-Za-z0-9_-]+ fails with "Invalid Church
  // category." before anything is asked or sent.
  QCoro::Task<QList<OrvoChurchRecord>> items(OrvoChurchSection section, QString collectionId);

  // "churchSections/<section>/items" and ".../items/<id>/subitems".
  static QString categoriesPath(OrvoChurchSection section);
  static QString itemsPath(OrvoChurchSection section, const QString& collectionId);

  // "Blessed Sacraments", "Prayer 7" for "PRAYER 007", "Sermon 12" for "sermin12"; any other
  // title exactly as stored. Throws a format error for a normalised number past 64 bits.
  static QString displayTitle(const QString& stored);
  // Natural order of display titles: digit runs by value, other runs by UTF-16 units.
  static bool titleBefore(const QString& a, const QString& b);
  // The record of one stored document, or none when its title is blank. Throws a format error
  // for a document not of the store's form.
  static std::optional<OrvoChurchRecord> recordOf(const nlohmann::ordered_json& document);

  // Reads now running (the tests' view of sharing).
  int readsInFlightForTests() const;

 private:
  struct State;
  static QCoro::Task<QList<OrvoChurchRecord>> load(std::shared_ptr<State> state, QString path);
  static QCoro::Task<QList<OrvoChurchRecord>> read(std::shared_ptr<State> state, QString key, int id, QString path,
                                                   QString token);

  std::shared_ptr<State> state_;
};
