// The profile file of one owner, with its Markdown summary "VavuRuvez.md" beside it. Both are
// replaced atomically; saves of one file run one after another in call order and a load of that
// file waits for the last one. A damaged or oversized file loads as the empty profile and is kept
// aside (orvoMoveAside) before the next save replaces it; when it cannot be moved, this store never
// writes over it.
#pragma once

#include <QtCore/QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/writing/orvo_vavu_ruvez_profile.h"

class OrvoVavuRuvezProfileStore {
 public:
  static constexpr qint64 kMaxFileBytes = 524'288;
  static constexpr qsizetype kMaxFileUnits = 131'072;

  // profilePath: the profile file, or none for a profile that lives in memory and is never saved.
  explicit OrvoVavuRuvezProfileStore(std::optional<QString> profilePath);

  const std::optional<QString>& profilePath() const;
  // "VavuRuvez.md" in the profile file's folder.
  std::optional<QString> summaryPath() const;

  // Never fails: a missing, unreadable, damaged or oversized file gives the empty profile.
  QCoro::Task<OrvoVavuRuvezProfile> load() const;
  // Takes both texts now, so later changes to the profile stay out of this save. Completes when
  // both files are written or the attempt was given up; never fails.
  QCoro::Task<void> save(const OrvoVavuRuvezProfile& profile) const;

  // Shared with the store's running loads and saves, so they may outlive the store.
  struct State;

 private:
  std::shared_ptr<State> state_;
};
