// How the Rodoze Dizor is used: how often and when each destination was last opened, and whether
// the suite shows its FAVES view. Kept in the preference store on the device, for no account.
//
// One record serves every Rodoze Dizor page (shared()): two pages with records of their own would
// save over each other's counts. A page listens to changed() and drops only its own connection.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <algorithm>
#include <functional>
#include <numeric>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"

class OrvoPreferences;

class OrvoTempleUsage : public QObject {
  Q_OBJECT
 public:
  static constexpr char kClicksKey[] = "orvo.temple.navigation-clicks.v1";
  static constexpr char kLastUsedKey[] = "orvo.temple.last-used.v1";
  static constexpr char kFavesKey[] = "orvo.temple.faves-enabled.v1";
  static constexpr qint64 kRecentMillis = 259'200'000;  // 72 hours

  // section title → destination key → value (a count, or milliseconds since the epoch)
  using Table = QHash<QString, QHash<QString, qint64>>;

  struct Inputs {
    OrvoClock* clock = nullptr;                      // the system clock when null
    std::function<OrvoPreferences*()> preferences;  // the process-wide store when empty
  };

  OrvoTempleUsage() : OrvoTempleUsage(Inputs()) {}
  explicit OrvoTempleUsage(Inputs inputs, QObject* parent = nullptr);
  ~OrvoTempleUsage() override;

  // The record every Rodoze Dizor page shares.
  static OrvoTempleUsage& shared();

  // Starts the restore once; every call waits for that one restore.
  QCoro::Task<void> load();
  // Counts one opening now, then saves.
  QCoro::Task<void> record(QString section, QString destination);
  QCoro::Task<void> setFavesEnabled(bool enabled);

  int destinationCount(const QString& section, const QString& destination) const;
  qint64 lastUsed(const QString& section, const QString& destination) const;
  // Opened less than 72 hours ago (a time ahead of the clock is not recent).
  bool usedRecently(const QString& section, const QString& destination) const;
  bool favesEnabled() const { return favesEnabled_; }
  bool isDisposed() const { return disposed_; }
  const Table& clicks() const { return clicks_; }
  const Table& lastUsedTimes() const { return lastUsed_; }
  // Waits for every save requested so far.
  QCoro::Task<void> saved() const;

  // The items by score, highest first; equal scores keep their order.
  template <typename T>
  static QList<T> rank(const QList<T>& items, const std::function<int(const T&)>& score) {
    QList<int> positions(items.size());
    std::iota(positions.begin(), positions.end(), 0);
    QList<int> scores;
    scores.reserve(items.size());
    for (const T& item : items) scores.append(score(item));
    std::stable_sort(positions.begin(), positions.end(), [&scores](int a, int b) { return scores[a] > scores[b]; });
    QList<T> ranked;
    ranked.reserve(items.size());
    for (const int position : positions) ranked.append(items[position]);
    return ranked;
  }

  // No later call changes or saves anything, and no timer runs.
  void dispose();

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<void> restore();
  void save();
  void scheduleExpiry();
  OrvoPreferences* preferences();
  OrvoClock& clock() const { return *clock_; }

  OrvoClock* clock_;
  std::function<OrvoPreferences*()> preferencesSource_;
  Table lastUsed_;
  bool favesEnabled_ = false;
  bool disposed_ = false;
  std::optional<OrvoClock::TimerId> expiryTimer_;
  Table clicks_;
  OrvoPreferences* preferences_ = nullptr;
  std::optional<OrvoCompletion<void>> loading_;
  OrvoCompletion<void> saving_ = OrvoCompletion<void>::completed();
};
