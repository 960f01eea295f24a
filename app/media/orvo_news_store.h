// The news page's edition: the last saved one at once, then a newer one from the chat backend's
// news endpoint, kept in the preference store ("velmor_times_edition_v1") for offline reading.
// No failure reaches the page: every outcome ends in one of the status lines. Every time rule
// (the 5 s cache read and write, the 22 s refresh, the 72-hour expiry) runs on the injected clock.
//
// One store belongs to one open news page; dispose() ends it (no notification after it).
#pragma once

#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_network.h"
#include "app/media/orvo_news_edition.h"

class OrvoPreferences;

inline constexpr char kOrvoNewsCacheKey[] = "velmor_times_edition_v1";
inline constexpr char kOrvoNewsAsset[] = ":/assets/news/initial-edition.json";

struct OrvoNewsFetchOptions {
  QUrl chatBackendUrl;          // empty: the build's chat backend (none: "Invalid news endpoint")
  OrvoNetworkOptions network;   // tests: trust of the loopback server
  OrvoClock* clock = nullptr;   // the 10 s connection and 20 s exchange limits; null: the system clock
};

// GET <chat backend>/news/edition without credentials or redirects: status 200 only, a declared
// length and a body of at most 1 MiB, strict UTF-8. Fails with OrvoFormatError ("Invalid news
// endpoint", "News edition unavailable", "News edition too large"). A new HTTP client serves each
// call and is closed afterwards whatever happened.
QCoro::Task<QString> orvoFetchNewsEdition(OrvoNewsFetchOptions options);

// The store's four outside operations; an empty one takes the default.
struct OrvoNewsStoreOperations {
  // The cached text, else the packaged edition; none when neither can be read.
  std::function<QCoro::Task<std::optional<QString>>()> readCache;
  // Stores the text; throws when it could not be stored.
  std::function<QCoro::Task<void>(QString text)> writeCache;
  std::function<QCoro::Task<QString>()> fetch;
};

struct OrvoNewsStoreOptions {
  OrvoPreferences* preferences = nullptr;  // the cache; null: the process's store
  OrvoNewsFetchOptions fetch;
  OrvoClock* clock = nullptr;              // the current time and every limit; null: the system clock
  OrvoNewsStoreOperations operations;
};

class OrvoNewsStore : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kReadLimitMicros = 5000000;
  static constexpr qint64 kWriteLimitMicros = 5000000;
  static constexpr qint64 kRefreshLimitMicros = 22000000;

  explicit OrvoNewsStore(OrvoNewsStoreOptions options = {}, QObject* parent = nullptr);
  ~OrvoNewsStore() override;

  // Shows the saved edition, then refreshes; runs once, later calls share that run.
  QCoro::Task<void> load();
  // Fetches a newer edition; a call while one runs shares it; after dispose() ends at once.
  QCoro::Task<void> refresh();

  // The edition with what is visible now, or none.
  std::optional<OrvoNewsEdition> edition() const;
  std::optional<QString> status() const { return status_; }
  bool refreshing() const { return refreshing_; }
  bool isDisposed() const { return disposed_; }

  // Listeners hear every change, also an article leaving at its expiry (the expiry timer runs
  // only while someone listens).
  int addListener(std::function<void()> listener);
  void removeListener(int id);
  void dispose();

 private:
  QCoro::Task<void> runLoad();
  QCoro::Task<void> runRefresh();
  QCoro::Task<std::optional<QString>> readCache();
  QCoro::Task<void> writeCache(QString text);
  QCoro::Task<QString> fetch();
  void notify();
  void scheduleExpiry();
  QString dateOfEdition() const;

  OrvoNewsStoreOptions options_;
  OrvoPreferences* preferences_;
  OrvoClock* clock_;
  std::optional<OrvoNewsEdition> edition_;
  std::optional<QString> status_;
  bool refreshing_ = false;
  bool disposed_ = false;
  QMap<int, std::function<void()>> listeners_;
  int nextListener_ = 1;
  OrvoClock::TimerId expiry_ = 0;
  std::optional<OrvoCompletion<void>> loadRun_;
  std::optional<OrvoCompletion<void>> refreshRun_;
};
