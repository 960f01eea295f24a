// The study navigator program: what lives as long as it is open (the study library client, the
// current owner's study progress and the owner bookkeeping) around the navigator's page, and the
// resource browser in which the user adds a published study resource.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/bible_study/navigator_library.h"
#include "app/bible_study/study_repository.h"
#include "app/ports/orvo_program_pages.h"
#include "app/toolkit/orvo_platform_settings.h"

class NavigatorPage;
class NavigatorProgress;
class OrvoClock;
class OrvoLinearProgress;
class OrvoPreferences;
class OrvoRingPressScope;
class OrvoSearchField;
class OrvoText;
class QVBoxLayout;

// What the entry is built on besides its inputs; every field has the running program's default.
struct NavigatorEntryOptions {
  NavigatorLibraryOptions library;
  OrvoPreferences* preferences = nullptr;   // null: the process's store
  OrvoClock* clock = nullptr;               // null: the system clock
  OrvoPlatformSettings* lifecycle = nullptr;  // null: the process's platform settings
  // null: StudyRepository::load
  std::function<QCoro::Task<StudyRepository::Shared>()> repository;
};

class NavigatorEntry : public QWidget {
  Q_OBJECT
 public:
  explicit NavigatorEntry(NavigatorEntryInputs inputs, NavigatorEntryOptions options = {}, QWidget* parent = nullptr);
  ~NavigatorEntry() override;

  NavigatorPage* page() const { return page_; }
  const std::shared_ptr<NavigatorProgress>& progress() const { return progress_; }
  NavigatorLibrary& library() { return *library_; }

  void interaction();
  QCoro::Task<QList<StudyModule>> defaultResources(bool word, std::optional<int> book);
  QCoro::Task<QList<StudyModule>> commentaryResources(QString commentary, std::optional<int> book);
  QCoro::Task<QList<StudyModule>> chooseResource();

 protected:
  bool event(QEvent* event) override;

 private:
  QCoro::Task<StudyRepository::Shared> repository();
  void ownerChanged();
  QCoro::Task<void> openProgress(QString owner, int generation);
  void setProgress(std::shared_ptr<NavigatorProgress> progress);
  void lifecycleChanged(OrvoLifecycleState state);
  void followTabVisibility();

  NavigatorEntryInputs inputs_;
  NavigatorEntryOptions options_;
  std::shared_ptr<NavigatorLibrary> library_;
  OrvoPlatformSettings* lifecycleSource_;
  std::shared_ptr<NavigatorProgress> progress_;
  int generation_ = 0;
  std::optional<QString> lastOwner_;
  OrvoLifecycleState lifecycle_ = OrvoLifecycleState::resumed;
  QPointer<OrvoRingPressScope> scope_;
  NavigatorPage* page_ = nullptr;
};

// The sheet of published study resources: the library's catalog filtered by title, language and
// type; choosing one downloads it, hands it to onChosen and closes the sheet.
class NavigatorResourceBrowser : public QWidget {
  Q_OBJECT
 public:
  NavigatorResourceBrowser(std::shared_ptr<NavigatorLibrary> library, std::function<void()> onInteraction,
                           std::function<void(StudyModule)> onChosen, QWidget* parent = nullptr);

  bool isCatalogLoaded() const { return catalog_.has_value(); }
  const std::optional<QString>& downloading() const { return downloading_; }
  const std::optional<QString>& error() const { return error_; }
  QList<StudyModuleManifest> visible() const;
  void choose(const StudyModuleManifest& manifest);

 private:
  QCoro::Task<void> loadCatalog();
  QCoro::Task<void> download(StudyModuleManifest manifest);
  void rebuild();
  void interaction();

  std::shared_ptr<NavigatorLibrary> library_;
  std::function<void()> onInteraction_;
  std::function<void(StudyModule)> onChosen_;
  std::optional<QList<StudyModuleManifest>> catalog_;
  QString query_;
  std::optional<QString> downloading_;
  std::optional<QString> error_;
  OrvoSearchField* search_ = nullptr;
  QVBoxLayout* list_ = nullptr;
};
