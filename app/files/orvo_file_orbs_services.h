// What every Doda page shares and hands on to the pages it opens: the neighbours above the files
// program, the page makers of Shared Files and the Helix vault, the media hooks of the viewer, and
// the seams that tests replace (the SD-card guard, the folder executor, the name search).
#pragma once

#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

#include "app/files/orvo_file_intelligence_sheet.h"
#include "app/files/orvo_orb_file_operations.h"
#include "app/files/system/orvo_orb_sd_guard.h"
#include "app/ports/orvo_file_pages.h"

struct OrvoFileOrbServices {
  OrvoFileOrbNeighbours neighbours;
  // The Helix vault's side, taken from neighbours.helix once (null without it).
  std::shared_ptr<OrvoHelixFacade> helix;
  // Null while the program is not registered.
  std::function<QWidget*(const OrvoSharedFilesPageInputs&)> makeSharedFiles;
  std::function<QWidget*(const OrvoHelixVaultPageInputs&)> makeHelixVault;
  OrvoFileMediaHooks media;
  // Empty: OrvoOrbSdGuard::capture with the system's sources.
  std::function<QCoro::Task<std::shared_ptr<OrvoOrbSdGuard>>(QString path)> captureSdGuard;
  // Null: this platform's executor, which refuses every move.
  std::shared_ptr<OrvoOrbPlanExecutor> executor;
  // Empty: the local name search.
  orvo::files::FileSearchRunner search;

  // The guard of a path on removable storage, or null when it cannot be captured.
  QCoro::Task<std::shared_ptr<OrvoOrbSdGuard>> capture(QString path) const;
  // The folder operations of one storage root (20,000 entries, 128 levels), checked by the guard.
  OrvoOrbFileOperations operations(const QString& root, const std::shared_ptr<OrvoOrbSdGuard>& guard) const;
};

// The storage check of a guard (empty without one).
OrvoOrbFileOperations::StorageCheck orvoGuardCheck(const std::shared_ptr<OrvoOrbSdGuard>& guard);
