// The scripture card of the home workspace: one chapter of the lite Bible with a book chooser and
// chapter steps, and the way into the full reader.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/toolkit/orvo_first_frame.h"

class OrvoBibleRepository;
class OrvoButton;
class OrvoPopupMenu;
class OrvoScrollView;
class OrvoText;
class QStackedLayout;
class QVBoxLayout;

class OrvoTamberloScriptureCard : public QWidget {
  Q_OBJECT
 public:
  enum class Phase { loading, failed, ready };

  // Without a repository, the program's shared one.
  explicit OrvoTamberloScriptureCard(std::function<void()> onOpenBible, OrvoBibleRepository* repository = nullptr,
                                     QWidget* parent = nullptr);

  Phase phase() const { return phase_; }
  const QString& book() const { return book_; }
  int chapter() const { return chapter_; }
  // Set when the current chapter could not be read after a good load (the repository's sentence).
  const QString& chapterProblem() const { return problem_; }
  bool canGoBack() const;
  bool canGoForward() const;
  QStringList verseTexts() const;

  void chooseBook(const QString& book);
  void previousChapter();
  void nextChapter();
  // Starts the repository's load again after a failure.
  void retry();

  OrvoButton* bookChooser() const { return chooser_; }
  OrvoButton* retryButton() const { return retry_; }
  OrvoButton* previousButton() const { return previous_; }
  OrvoButton* nextButton() const { return next_; }
  OrvoButton* openButton() const { return open_; }
  OrvoPopupMenu* bookMenu() const { return menu_; }

 private:
  QCoro::Task<void> load();
  QList<int> chaptersOf(const QString& book);
  void show(Phase phase);
  void showChapter();
  void restyle();
  QString scrollKey() const;
  void rememberScroll();

  std::function<void()> onOpenBible_;
  OrvoBibleRepository* repository_;
  Phase phase_ = Phase::loading;
  QString book_ = QStringLiteral("Psalm");
  int chapter_ = 23;
  QString problem_;
  int loadGeneration_ = 0;
  QHash<QString, int> scrollPositions_;
  // The window's first frame waits for the first load's chapter (or its failure).
  std::optional<OrvoFirstFrameHold> firstFrameHold_;

  QStackedLayout* pages_;
  QWidget* reading_;
  OrvoButton* retry_;
  OrvoButton* chooser_;
  OrvoText* chooserText_;
  OrvoButton* previous_;
  OrvoButton* next_;
  OrvoButton* open_;
  OrvoPopupMenu* menu_;
  QWidget* divider_;
  OrvoScrollView* scroll_;
  QWidget* verses_;
  QVBoxLayout* verseColumn_;
  OrvoText* label_;
  QList<OrvoText*> verseLabels_;
};
