// Vovevi's state for one account and page: the history entries in file order, the queue of fresh
// useful recommendations the page shows, the site reserved by next(), and the last discovery
// failure. Changes run one after another and each one writes the file through the owner's store
// and reads it back, so stamps made by another controller of the same owner show up too.
//
// Every step is checked before and after each wait: disposed, no owner or another account signed
// in fails with "Vovevi account changed or session ended." At most one discovery runs; callers
// that arrive meanwhile share it. UI thread only.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_completion.h"
#include "app/trinity/radevu_file_store.h"
#include "app/trinity/radevu_site.h"

class OrvoClock;

class RadevuController : public QObject {
  Q_OBJECT
 public:
  using AccountFunction = std::function<QString()>;  // the signed-in uid, "" when signed out
  using DiscoverFunction = std::function<QCoro::Task<QList<RadevuSite>>(QList<RadevuEntry>)>;  // RadevuClient::discover

  RadevuController(QString owner, AccountFunction currentAccount, RadevuFileStore store, DiscoverFunction discover,
                   OrvoClock* clock = nullptr, QObject* parent = nullptr);
  ~RadevuController() override;

  const QString& owner() const { return owner_; }
  const QList<RadevuEntry>& entries() const { return entries_; }
  const QList<RadevuEntry>& queue() const { return queue_; }
  const std::optional<RadevuSite>& current() const { return current_; }
  // The last discovery failure's sentence; empty without one.
  const QString& errorText() const { return errorText_; }
  bool isDiscovering() const { return discovery_.has_value(); }
  bool isNextBusy() const { return nextBusy_; }
  bool isDiscardBusy() const { return discardBusy_; }
  bool isDisposed() const { return disposed_; }

  // Reads the history and, when the queue is empty, runs (or joins) one discovery.
  QCoro::Task<void> recommendations();
  // Reserves and answers the history site of that address when its entry is fresh and useful
  // (refilling an empty queue first); nothing otherwise, and nothing while a next or discard runs
  // or a site is reserved.
  QCoro::Task<std::optional<RadevuSite>> next(QString url);
  // Stamps the reserved site as opened and clears the reservation; a refill follows when the
  // queue is then empty.
  QCoro::Task<void> markOpened();
  // Clears the reservation without saving.
  void release();
  // Skips that fresh entry, or without an address every fresh entry at one time.
  QCoro::Task<void> discard(std::optional<QString> url = std::nullopt);
  // Bookmarks the entry of that address; a bookmark is never cleared.
  QCoro::Task<void> setBookmarked(QString url);
  // Final; notifications end.
  void dispose();

 Q_SIGNALS:
  void changed();

 private:
  struct Slot {
    const nlohmann::ordered_json* row = nullptr;  // in document_; none when the row was not keyed
    qsizetype position = 0;
  };
  using Change = std::function<void(QList<RadevuEntry>&)>;

  bool isLive() const;
  void check() const;
  void notify();
  QCoro::Task<void> read();
  QCoro::Task<void> refill();
  QCoro::Task<void> discoverOnce();
  QCoro::Task<void> persist(Change change);
  std::optional<qsizetype> positionOf(const QString& url) const;

  QString owner_;
  AccountFunction currentAccount_;
  RadevuFileStore store_;
  DiscoverFunction discover_;
  OrvoClock& clock_;
  QList<RadevuEntry> entries_;
  QList<RadevuEntry> queue_;
  QHash<QString, Slot> index_;
  std::shared_ptr<const nlohmann::ordered_json> document_;  // the file as entries_ were read from it
  std::optional<RadevuSite> current_;
  std::optional<OrvoCompletion<void>> discovery_;
  OrvoCompletion<void> changes_ = OrvoCompletion<void>::completed();
  bool disposed_ = false;
  bool nextBusy_ = false;
  bool discardBusy_ = false;
  QString errorText_;
};
