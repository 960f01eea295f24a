// The folder screen of the Doda manager: one folder of the home or of a mounted SD card, as orbs
// on the canvas or as a plain list. From it the user goes into folders, opens files, locks or sends
// a file, makes a folder an Orbit, chooses the default view, asks Zider, opens the saved Orbits and
// starts the folder operations (new folder, merge, initiate, move up), whose saved paths and orb
// layouts are rewritten afterwards to follow the folders that moved.
//
// As a folder card (card) it opens folders in place with a history and starts in the list; as a
// page it opens every folder as a new card.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/files/orvo_file_manager_screen.h"
#include "app/files/orvo_file_orb_store.h"
#include "app/files/orvo_file_orbs_services.h"
#include "app/files/orvo_orb_canvas.h"
#include "app/toolkit/orvo_route.h"

class OrvoAuthController;
class OrvoButton;
class OrvoLazyList;
class OrvoSegmentedButton;
class OrvoText;
class OrvoWrap;
class QBoxLayout;
class QVBoxLayout;

namespace orvo::files {

class OrvoFileTitle;

struct OrbDirectoryParams {
  QString title;
  QString path;
  QString root;  // "Main screen" and the boundary of the folder operations
  OrvoOrbitLocation location = OrvoOrbitLocation::local;
  OrvoDirectoryLoader loadDirectory;  // empty: loadOrvoDirectory
  OrvoFileOrbStore store{std::nullopt};
  bool card = false;
  bool looseOnly = false;
  OrvoAuthController* authController = nullptr;
  std::function<void()> openSharedFiles;
  std::shared_ptr<OrvoOrbSdGuard> sdGuard;
  std::shared_ptr<const OrvoFileOrbServices> services;
};

class OrbDirectoryScreen : public QWidget, public OrvoPopGuard {
  Q_OBJECT
 public:
  explicit OrbDirectoryScreen(OrbDirectoryParams params, QWidget* parent = nullptr);
  ~OrbDirectoryScreen() override;

  const QString& path() const { return path_; }
  QString title() const;
  OrvoFilePresentation presentation() const { return presentation_; }
  void setPresentation(OrvoFilePresentation presentation);
  bool busy() const { return busy_; }
  bool stopped() const { return stopped_; }
  const OrvoFileOrbPreferences& preferences() const { return preferences_; }
  bool preferencesLoaded() const { return preferencesLoaded_; }
  const QList<OrvoDirectoryEntry>& shownEntries() const { return shownEntries_; }
  // The canvas while the orbs are shown, the list while the directory is.
  OrbCanvas* canvas() const { return canvas_; }
  OrvoLazyList* list() const { return list_; }

  // What the controls do (public for the canvas's callbacks and for tests).
  void refresh();
  void back();
  void toggleSpin();
  QCoro::Task<void> openDirectory(OrvoDirectoryEntry folder);
  QCoro::Task<void> openCard(QString path, QString title, bool looseOnly = false);
  QCoro::Task<void> openFile(QString file);
  QCoro::Task<void> folderActions(OrvoDirectoryEntry folder);
  QCoro::Task<void> promote(QString path);
  QCoro::Task<void> makeDefault();
  QCoro::Task<void> savedOrbits();
  QCoro::Task<void> newFolder();
  QCoro::Task<void> merge(QString dragged, QString target, QStringList looseEntries);
  QCoro::Task<void> moveUp(QString dragged);
  QCoro::Task<void> saveLayout(QString orbPath, OrvoOrbLayout layout);
  void fileAction(const QString& file, const QString& action);

  bool pageWillPop() override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using Step = std::function<QCoro::Task<void>()>;
  struct MergeRequest {
    bool initiate;
    bool miscellaneous;
    QString dragged;
    QString target;
    QStringList loose;
    OrvoOrbLayout grown;
    QString layoutKey;
  };
  static QCoro::Task<void> askZider(QPointer<OrbDirectoryScreen> self);
  static QCoro::Task<void> goBack(QPointer<OrbDirectoryScreen> self);
  static QCoro::Task<void> helixImport(QPointer<OrbDirectoryScreen> self, QString file);
  static QCoro::Task<void> createStep(QPointer<OrbDirectoryScreen> self, QString parent, QString name);
  static QCoro::Task<void> mergeStep(QPointer<OrbDirectoryScreen> self, MergeRequest request);
  static QCoro::Task<void> moveUpStep(QPointer<OrbDirectoryScreen> self, QString folder);
  static QCoro::Task<void> loadPreferences(QPointer<OrbDirectoryScreen> self);
  static QCoro::Task<void> readListing(QPointer<OrbDirectoryScreen> self, int generation, QString path,
                                       OrvoDirectoryLoader loader, std::shared_ptr<OrvoOrbSdGuard> guard);
  static QCoro::Task<void> perform(QPointer<OrbDirectoryScreen> self, Step step);
  static QCoro::Task<void> rebasePaths(QPointer<OrbDirectoryScreen> self, QMap<QString, QString> moves,
                                       std::vector<OrvoOrbLayoutEntry> layoutUpdates);
  static QCoro::Task<void> helixChoose(QPointer<OrbDirectoryScreen> self);
  QCoro::Task<bool> storageAvailable();
  void loadListing();
  void setPreferences(OrvoFileOrbPreferences preferences);
  void render();
  void renderArea();
  OrbCanvasConfig canvasConfig();
  void bindRow(QWidget* row, int index);
  void say(const QString& sentence);
  void closeSelf();
  QWidget* routeHost() const;
  QString home() const;

  OrbDirectoryParams params_;
  QString path_;
  QStringList history_;
  OrvoFilePresentation presentation_ = OrvoFilePresentation::orbs;
  OrvoFileOrbPreferences preferences_ = OrvoFileOrbPreferences::empty();
  std::shared_ptr<const OrvoOrbLayoutMap> layouts_;
  bool preferencesLoaded_ = false;
  bool stopped_ = false;
  bool busy_ = false;

  int generation_ = 0;
  bool listingDone_ = false;
  bool listingFailed_ = false;
  std::optional<OrvoDirectoryListing> listing_;  // the latest result of this folder
  int shownGeneration_ = -1;                      // the listing shownEntries_ were taken from
  QList<OrvoDirectoryEntry> shownEntries_;
  OrvoOrbDirectoryGrouping grouping_;

  OrvoButton* leading_ = nullptr;
  OrvoFileTitle* titleText_ = nullptr;
  OrvoButton* helixButton_ = nullptr;
  OrvoButton* addOrbit_ = nullptr;
  OrvoButton* savedList_ = nullptr;
  QWidget* busyIndicator_ = nullptr;
  QWidget* presentationRow_ = nullptr;
  OrvoSegmentedButton* presentationChoice_ = nullptr;
  OrvoButton* makeDefault_ = nullptr;
  OrvoText* location_ = nullptr;
  OrvoWrap* toolButtons_ = nullptr;
  QBoxLayout* tools_ = nullptr;
  void arrangeTools();
  OrvoButton* newFolder_ = nullptr;
  OrvoButton* refresh_ = nullptr;
  OrvoButton* search_ = nullptr;
  OrvoButton* spin_ = nullptr;
  QWidget* body_ = nullptr;
  QVBoxLayout* area_ = nullptr;
  QWidget* content_ = nullptr;
  enum class Area { none, loading, failed, orbs, empty, list } areaKind_ = Area::none;
  int areaGeneration_ = -1;
  QString areaPath_;
  OrbCanvas* canvas_ = nullptr;
  OrvoLazyList* list_ = nullptr;
};

// Shows a folder card: a modal bottom sheet 0.9 of the screen high holding the screen; completes
// when it closes.
QCoro::Task<void> showOrbFolderCard(QWidget* context, OrbDirectoryScreen* screen);

}  // namespace orvo::files
