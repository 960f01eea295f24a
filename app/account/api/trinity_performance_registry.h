// Once-only bookkeeping for the Zizerod transport and session: one coordinator per performance
// lane records each start-up, binding and shut-down step under a key, so a repeated request reuses
// the first value (and is counted) instead of doing the step again. Closing the registry closes
// every coordinator for good.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <any>
#include <array>
#include <deque>
#include <map>
#include <memory>
#include <utility>

struct TrinityPerformanceLane {
  QString name;
};

enum class TrinityPerformanceProof { counter, bound, timing, generation, lifecycle };

struct TrinityPerformanceRefinement {
  QString id;           // "LP-0451" ... "LP-0650"
  QString lane;
  QString issue;
  TrinityPerformanceProof proof;
  QString description;  // "<lane> avoids <issue> with a bounded <proof> policy"
};

// The 20 lanes, in their fixed order.
const QList<TrinityPerformanceLane>& trinityPerformanceLanes();
// Ten refinements per lane, lane by lane.
const QList<TrinityPerformanceRefinement>& trinityPerformanceRefinements();
QString trinityPerformanceProofName(TrinityPerformanceProof proof);

// A value stored by a once-only step when the step has nothing else to keep.
struct TrinityPerformanceMarker {};
// A new marker: the create() of such a step.
std::shared_ptr<TrinityPerformanceMarker> newTrinityPerformanceMarker();

struct TrinityPerformanceCounters {
  std::array<qint64, 4> values{};
  qint64 droppedInFlight() const { return values[1]; }
  qint64 reusedOnce() const { return values[2]; }
};

class TrinityPerformanceCoordinator {
 public:
  static constexpr int kEntryBound = 20;
  static constexpr qint64 kByteBound = 262144;

  explicit TrinityPerformanceCoordinator(QString lane);
  TrinityPerformanceCoordinator(const TrinityPerformanceCoordinator&) = delete;
  TrinityPerformanceCoordinator& operator=(const TrinityPerformanceCoordinator&) = delete;

  // The value recorded under the key, made by create() the first time. A closed coordinator
  // throws OrvoStateError "Zizerod performance coordinator is closed.".
  template <typename T, typename Create>
  T initializeOnce(const QString& key, Create&& create) {
    if (const std::any* stored = findOnce(key)) return std::any_cast<T>(*stored);
    return std::any_cast<T>(storeOnce(key, std::any(T(std::forward<Create>(create)()))));
  }

  void close();

  const QString& lane() const { return lane_; }
  bool isClosed() const { return closed_; }
  qint64 generation() const { return generation_; }
  const TrinityPerformanceCounters& counters() const { return counters_; }
  int onceCount() const { return static_cast<int>(once_.size()); }

 private:
  // Checks the coordinator is open; answers the stored value (counting the reuse) or null.
  const std::any* findOnce(const QString& key);
  const std::any& storeOnce(const QString& key, std::any value);

  QString lane_;
  TrinityPerformanceCounters counters_;
  std::deque<QString> keyQueue_;
  std::map<QString, std::any> inFlight_;
  std::map<QString, std::any> once_;
  std::map<QString, std::any> keyedA_;
  std::map<QString, std::any> keyedB_;
  std::deque<QString> secondKeyQueue_;
  qint64 generation_ = 0;
  bool closed_ = false;
};

class TrinityPerformanceRegistry {
 public:
  TrinityPerformanceRegistry();
  ~TrinityPerformanceRegistry();
  TrinityPerformanceRegistry(const TrinityPerformanceRegistry&) = delete;
  TrinityPerformanceRegistry& operator=(const TrinityPerformanceRegistry&) = delete;

  // The lane's coordinator; an unknown name throws OrvoArgumentError on "id".
  TrinityPerformanceCoordinator& lane(const QString& id);
  void close();

 private:
  std::map<QString, std::unique_ptr<TrinityPerformanceCoordinator>> coordinators_;
};

// The mapped texts joined with the separator; an empty mapped text still gets its separators.
template <typename Items, typename Mapper>
QString trinityJoinMapped(const Items& items, Mapper&& mapper, const QString& separator) {
  QStringList texts;
  for (const auto& item : items) texts << QString(mapper(item));
  return texts.join(separator);
}

// The text before the first delimiter, or all of it; an empty delimiter throws OrvoArgumentError.
QString trinityFirstSegment(const QString& text, const QString& delimiter);
