// The saved Orbits of one location: each opens its folder as a card, and "Bring back to File
// Manager" takes it off the list (the folder itself is never touched).
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <memory>
#include <qcoro/qcorotask.h>

#include "app/files/orvo_file_manager_screen.h"
#include "app/files/orvo_file_orb_store.h"
#include "app/files/orvo_file_orbs_services.h"

class OrvoAuthController;
class QVBoxLayout;

namespace orvo::files {

struct SavedOrbitsParams {
  OrvoOrbitLocation location = OrvoOrbitLocation::local;
  OrvoDirectoryLoader loadDirectory;
  OrvoFileOrbStore store{std::nullopt};
  QString root;
  OrvoAuthController* authController = nullptr;
  std::function<void()> openSharedFiles;
  std::shared_ptr<const OrvoFileOrbServices> services;
};

class SavedOrbitsScreen : public QWidget {
  Q_OBJECT
 public:
  explicit SavedOrbitsScreen(SavedOrbitsParams params, QWidget* parent = nullptr);
  ~SavedOrbitsScreen() override;

  // The orbits listed, in store order (empty while loading).
  const QList<OrvoOrbitRecord>& orbits() const { return orbits_; }
  bool loaded() const { return loaded_; }
  QCoro::Task<void> remove(OrvoOrbitRecord orbit);
  QCoro::Task<void> open(OrvoOrbitRecord orbit);

 private:
  static QCoro::Task<void> reload(QPointer<SavedOrbitsScreen> self);
  void show(const QList<OrvoOrbitRecord>& orbits);

  SavedOrbitsParams params_;
  QVBoxLayout* area_ = nullptr;
  QWidget* content_ = nullptr;
  QList<OrvoOrbitRecord> orbits_;
  bool loaded_ = false;
  int generation_ = 0;
};

}  // namespace orvo::files
