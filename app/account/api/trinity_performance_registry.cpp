/*
 * Builds the fixed lane and refinement tables and runs the once-only store behind initializeOnce.
 * The registry makes a coordinator for each lane up front; a caller picks one with lane(), and
 * initializeOnce asks findOnce first and calls create() and storeOnce only when the key is new.
 * Closing is final: the stored values are dropped, and later once-only calls throw. The classes
 * take no lock, so callers on several threads must serialise their access themselves.
 */
#include "app/account/api/trinity_performance_registry.h"

#include "app/common/orvo_error.h"

namespace {

struct IssueRow {
  const char* issue;
  TrinityPerformanceProof proof;
};

// Row order is part of the refinement ids: moving a row renumbers that issue in all lanes. The
// loop in trinityPerformanceRefinements() repeats the length 10, so both change together.
constexpr IssueRow kIssues[10] = {
    {"duplicate initialization", TrinityPerformanceProof::counter},
    {"eager construction", TrinityPerformanceProof::bound},
    {"redundant notification", TrinityPerformanceProof::counter},
    {"unbounded retention", TrinityPerformanceProof::bound},
    {"duplicate concurrent work", TrinityPerformanceProof::timing},
    {"stale async result", TrinityPerformanceProof::generation},
    {"hidden-surface wakeup", TrinityPerformanceProof::lifecycle},
    {"repeated normalization", TrinityPerformanceProof::counter},
    {"oversized allocation", TrinityPerformanceProof::bound},
    {"late resource disposal", TrinityPerformanceProof::lifecycle},
};

}  // namespace

const QList<TrinityPerformanceLane>& trinityPerformanceLanes() {
  static const QList<TrinityPerformanceLane> lanes = [] {
    QList<TrinityPerformanceLane> list;
    for (const char* name : {"session", "composer", "history", "diagnostics", "local-context", "transport",
                             "internet", "conqueror", "controls", "sound", "images", "serialization",
                             "authentication", "retries", "notifications", "scrolling", "lifecycle", "memory",
                             "startup", "shutdown"}) {
      list.append({QString::fromLatin1(name)});
    }
    return list;
  }();
  return lanes;
}

std::shared_ptr<TrinityPerformanceMarker> newTrinityPerformanceMarker() {
  return std::make_shared<TrinityPerformanceMarker>();
}

QString trinityPerformanceProofName(TrinityPerformanceProof proof) {
  switch (proof) {
    case TrinityPerformanceProof::counter:
      return QStringLiteral("counter");
    case TrinityPerformanceProof::bound:
      return QStringLiteral("bound");
    case TrinityPerformanceProof::timing:
      return QStringLiteral("timing");
    case TrinityPerformanceProof::generation:
      return QStringLiteral("generation");
    case TrinityPerformanceProof::lifecycle:
      return QStringLiteral("lifecycle");
  }
  // Reached just by a value outside the enumerators, for instance one made by a cast; the answer
  // is then a null QString.
  return {};
}

const QList<TrinityPerformanceRefinement>& trinityPerformanceRefinements() {
  static const QList<TrinityPerformanceRefinement> refinements = [] {
    QList<TrinityPerformanceRefinement> list;
    const auto& lanes = trinityPerformanceLanes();
    for (qsizetype l = 0; l < lanes.size(); ++l) {
      for (int i = 0; i < 10; ++i) {
        const QString issue = QString::fromLatin1(kIssues[i].issue);
        const TrinityPerformanceProof proof = kIssues[i].proof;
        // The number is 451 + 10 * lane index + issue index, padded to four digits. Lane 5
        // (transport) with issue 5 (stale async result) gives 451 + 50 + 5 = 506, so "LP-0506";
        // the last pair, 19 and 9, gives "LP-0650". A lane inserted in the middle would shift the
        // ids of those after it.
        list.append({QStringLiteral("LP-%1").arg(451 + 10 * l + i, 4, 10, QLatin1Char('0')), lanes[l].name, issue,
                     proof,
                     lanes[l].name + QStringLiteral(" avoids ") + issue + QStringLiteral(" with a bounded ") +
                         trinityPerformanceProofName(proof) + QStringLiteral(" policy")});
      }
    }
    return list;
  }();
  return refinements;
}

TrinityPerformanceCoordinator::TrinityPerformanceCoordinator(QString lane) : lane_(std::move(lane)) {}

// The pointer leads into a map node, which later insertions leave in place but close() destroys;
// initializeOnce copies the value out at once. The key must be asked for with the type it was
// stored with, otherwise that copy throws std::bad_any_cast.
const std::any* TrinityPerformanceCoordinator::findOnce(const QString& key) {
  if (closed_) throw OrvoStateError(QStringLiteral("Zizerod performance coordinator is closed."));
  auto found = once_.find(key);
  if (found == once_.end()) return nullptr;
  // Slot 2 is what reusedOnce() reports. A first request returns above and is not counted, so
  // three requests for one key leave it at 2.
  ++counters_.values[2];
  return &found->second;
}

const std::any& TrinityPerformanceCoordinator::storeOnce(const QString& key, std::any value) {
  // create() may have closed us or stored the key itself; the first stored value wins.
  if (closed_) throw OrvoStateError(QStringLiteral("Zizerod performance coordinator is closed."));
  // try_emplace leaves an existing entry alone. If create() stored 1 under this key and then
  // returned 2, the caller gets 1, the same as later callers.
  return once_.try_emplace(key, std::move(value)).first->second;
}

void TrinityPerformanceCoordinator::close() {
  if (closed_) return;
  // The counters stay readable after closing, and the early return above keeps the generation from
  // advancing twice.
  closed_ = true;
  ++generation_;
  counters_.values[1] += static_cast<qint64>(inFlight_.size());
  inFlight_.clear();
  keyQueue_.clear();
  secondKeyQueue_.clear();
  once_.clear();
  keyedA_.clear();
  keyedB_.clear();
}

TrinityPerformanceRegistry::TrinityPerformanceRegistry() {
  for (const auto& lane : trinityPerformanceLanes()) {
    coordinators_.emplace(lane.name, std::make_unique<TrinityPerformanceCoordinator>(lane.name));
  }
}

TrinityPerformanceRegistry::~TrinityPerformanceRegistry() = default;

// Never creates a lane, so a misspelt name throws instead of opening a separate store. The
// reference is valid as long as the registry lives.
TrinityPerformanceCoordinator& TrinityPerformanceRegistry::lane(const QString& id) {
  auto found = coordinators_.find(id);
  if (found == coordinators_.end()) {
    throw OrvoArgumentError(QStringLiteral("id"), QStringLiteral("Unknown Zizerod performance lane."));
  }
  return *found->second;
}

void TrinityPerformanceRegistry::close() {
  // Coordinators are closed but not removed: lane() still finds them afterwards, and the failure
  // comes from the coordinator as OrvoStateError.
  for (auto& [name, coordinator] : coordinators_) coordinator->close();
}

QString trinityFirstSegment(const QString& text, const QString& delimiter) {
  // indexOf() finds an empty delimiter at 0, which would make the result empty for every text.
  // With ":" the text "a:b:c" gives "a", and ":b" gives an empty text.
  if (delimiter.isEmpty()) {
    throw OrvoArgumentError(QStringLiteral("delimiter"), QStringLiteral("The delimiter must not be empty."));
  }
  const qsizetype at = text.indexOf(delimiter);
  return at < 0 ? text : text.left(at);
}
