// The "Computer" file manager ("utility/files"): storage tiles for the home folder, Downloads and
// each removable storage, folder pages listing at most 500 entries, and the file viewer.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

#include "app/files/orvo_file_viewer_screen.h"
#include "app/files/system/orvo_file_system.h"

class OrvoAuthController;
class OrvoLazyList;
class OrvoListRow;
class QVBoxLayout;

// Operations the pages take (tests give fakes; the defaults are the folder layer's own). Give
// plain functions or lambdas that call a coroutine function: a lambda that is itself a coroutine
// must not use its captures after its first co_await.
using OrvoDirectoryLoader = std::function<QCoro::Task<OrvoDirectoryListing>(QString path)>;
using OrvoMountDiscovery = std::function<QCoro::Task<QStringList>()>;
using OrvoDownloadsLoader = std::function<QCoro::Task<QString>(QString home)>;

struct OrvoFileManagerInputs {
  OrvoAuthController* authController = nullptr;  // passed on to every page opened from here
  OrvoMountDiscovery discoverMounts;             // empty: discoverOrvoRemovableMounts
  OrvoDirectoryLoader loadDirectory;             // empty: loadOrvoDirectory
  OrvoDownloadsLoader loadDownloads;             // empty: loadOrvoDownloads
  OrvoFileLoaders loaders;                       // the viewer's readers
  OrvoFileOpeners openers;                       // media
};

// A folder page: the bounded listing of one folder; folders open folder pages, media files the
// media player, other files the viewer.
class OrvoDirectoryScreen : public QWidget {
  Q_OBJECT
 public:
  enum class State { loading, failed, listed };

  OrvoDirectoryScreen(QString title, QString path, OrvoFileManagerInputs inputs, QWidget* parent = nullptr);
  ~OrvoDirectoryScreen() override;

  State state() const { return state_; }
  const OrvoDirectoryListing& listing() const { return listing_; }
  OrvoLazyList* list() const { return list_; }
  // Opens entry i of the listing as a tap would.
  void openEntry(int index);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  static QCoro::Task<void> load(QPointer<OrvoDirectoryScreen> self, OrvoDirectoryLoader loader, QString path);
  void showListing(OrvoDirectoryListing listing);
  void showFailure();
  void bindRow(OrvoListRow* row, int index) const;

  QString path_;
  OrvoFileManagerInputs inputs_;
  QVBoxLayout* area_;
  QWidget* body_ = nullptr;
  OrvoLazyList* list_ = nullptr;
  OrvoDirectoryListing listing_;
  State state_ = State::loading;
};

class OrvoFileManagerScreen : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoFileManagerScreen(OrvoFileManagerInputs inputs, QWidget* parent = nullptr);
  ~OrvoFileManagerScreen() override;

  // The tiles shown, in order (each an OrvoListRow named "files-storage-" + label).
  QList<OrvoListRow*> tiles() const;
  const QString& home() const { return home_; }

 private:
  static QCoro::Task<void> loadDownloads(QPointer<OrvoFileManagerScreen> self, OrvoDownloadsLoader loader, QString home);
  static QCoro::Task<void> loadMounts(QPointer<OrvoFileManagerScreen> self, OrvoMountDiscovery discover);
  OrvoListRow* addTile(QVBoxLayout* into, const QString& label, const QString& path, const QString& icon);
  void openFolder(const QString& label, const QString& path);

  OrvoFileManagerInputs inputs_;
  QString home_;
  QVBoxLayout* downloads_;
  QVBoxLayout* removable_;
};

// The page of "utility/files": the file manager inside the "files" area theme. The shell's route
// registry calls this (through the files program's registration) with the account controller and
// the media openers.
QWidget* orvoMakeFileManagerPage(OrvoFileManagerInputs inputs);
