// The giving state of one account: its giving document (the gift history and the saved provider
// grant) kept in the vault, and each gift driven through the backend's gift functions: the
// invoice, its status, the reward once fulfilled, and a watcher that polls a new gift.
//
// It never repeats a purchase step whose outcome is unknown: a gift is saved "creating" before the
// invoice is asked for; only a reply the backend marks "not_started" makes it "failed", anything
// else unclear makes it "uncertain", and while a gift is "creating" or "uncertain" no other gift
// starts. Every identity change bumps a generation, so a reply that arrives for an older one
// changes nothing. Until a load succeeds nothing can change the history.
//
// Errors that reach callers carry these sentences: "The signed-in account changed", "Restore
// local gift history before changing it", "Local gift history is unreadable", "Giving service
// unavailable", "Gift identity missing" and the vault's. The lifecycle's own outcomes show through
// message(). UI thread only.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_json.h"

class OrvoClock;
class OrvoClockTimer;
class SoravelVault;

inline constexpr qint64 kSoravelRingsPerGift = 1000000;
inline constexpr qint64 kSoravelWatchIntervalMicros = 30LL * 1000 * 1000;
inline constexpr int kSoravelWatchMaxChecks = 60;

// A read-only copy of one gift record.
class SoravelGift {
 public:
  explicit SoravelGift(OrvoJson record);
  // "giftId", or "" when it is not a string.
  QString id() const;
  // A member as text when it is a string (numbers in their JSON form), else none.
  std::optional<QString> text(const char* member) const;
  // "status", "uncertain" when it is missing or not a string.
  QString status() const;
  // "ringsEarned" when it is an integer, else 0.
  qint64 ringsEarned() const;
  const OrvoJson& record() const { return record_; }

 private:
  OrvoJson record_;
};

class SoravelGiving : public QObject {
  Q_OBJECT
 public:
  using Call = std::function<QCoro::Task<OrvoJson>(QString function, OrvoJson arguments)>;
  using CurrentUid = std::function<std::optional<QString>()>;
  using TokenSource = std::function<QCoro::Task<QString>()>;

  SoravelGiving(Call call, CurrentUid currentUid, QString owner, std::shared_ptr<SoravelVault> vault,
                OrvoClock* clock = nullptr, QObject* parent = nullptr);
  ~SoravelGiving() override;

  const QString& owner() const { return owner_; }
  bool owned() const;
  bool busy() const { return busy_; }
  bool restored() const { return restored_; }
  int generation() const { return generation_; }
  const std::optional<OrvoJson>& capabilities() const { return capabilities_; }
  const std::optional<QString>& message() const { return message_; }
  // Sets the status sentence and tells the listeners.
  void setMessage(std::optional<QString> message);
  // The backend call bound to the owner (the page's custodian inbox uses it too).
  const Call& call() const { return call_; }

  // Every gift of the document in memory; visibleGifts() only while owned.
  QList<SoravelGift> gifts() const;
  QList<SoravelGift> visibleGifts() const;
  bool hasGift(const QString& giftId) const;
  // The stored grant while owned and it is an object.
  std::optional<OrvoJson> grant() const;
  bool isWatching(const QString& giftId) const { return watchers_.contains(giftId); }
  bool isRefreshing(const QString& giftId) const { return refreshing_.contains(giftId); }

  QCoro::Task<void> load();
  void identityChanged();
  // Stores the grant (null clears it).
  QCoro::Task<void> saveGrant(OrvoJson grant);
  QCoro::Task<void> checkCapabilities();
  // Records the gift from the invoice request and has the backend create its invoice.
  QCoro::Task<void> createInvoice(OrvoJson request, QString accessToken);
  QCoro::Task<void> refreshGift(QString giftId, QString accessToken);
  // Polls the gift every 30 s, at most 60 times; only a gift of the history is watched.
  void watchGift(QString giftId, TokenSource tokenSource);

 Q_SIGNALS:
  void changed();

 private:
  void guard() const;
  void ready() const;
  QCoro::Task<void> save();
  OrvoJson replaced(const QString& giftId, const OrvoJson& changes) const;
  void stopWatching(const QString& giftId);
  void tick(const QString& giftId);

  Call call_;
  CurrentUid currentUid_;
  QString owner_;
  std::shared_ptr<SoravelVault> vault_;
  OrvoClock* clock_;
  OrvoJson document_;
  bool busy_ = false;
  bool restored_ = false;
  int generation_ = 0;
  QSet<QString> refreshing_;
  struct Watcher {
    OrvoClockTimer* timer = nullptr;
    int ticks = 0;
    TokenSource tokenSource;
  };
  QHash<QString, Watcher> watchers_;
  std::optional<OrvoJson> capabilities_;
  std::optional<QString> message_;
  // Expires with this object: coroutines check it after every wait.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
