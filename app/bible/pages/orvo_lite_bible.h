// The lite Bible: the shelf of the 66 books with a book search, the book page with one button per
// chapter, and the chapter page with its verses as cards, a verse chooser that brings the chosen
// verse to the middle, and the previous and next chapter. A verse card can hold a revelation of
// its verse, asked for through the shell's reveal operation.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class OrvoBibleRepository;
class OrvoBibleVerseList;
class OrvoButton;
class OrvoDropdown;
class OrvoListRow;
class OrvoScrollView;
class OrvoSearchField;
class OrvoTamberloModuleFrame;
class OrvoText;
class QFont;
class QStackedLayout;

// Takes a verse's reference ("John 3:16") and answers with its revelation, or fails.
using OrvoRevealVerse = std::function<QCoro::Task<QString>(QString reference)>;

// The chapter grid's shape: columns and the side of each square cell (10 between them).
struct OrvoBibleChapterGrid {
  int columns = 1;
  double cell = 64;
  bool operator==(const OrvoBibleChapterGrid&) const = default;
};
// The grid for `count` chapter buttons within W × H, as large as 64 and as small as the widest
// label `labelExtent` allows, shrinking until every row fits when it can.
OrvoBibleChapterGrid orvoBibleChapterGridFor(double labelExtent, double width, double height, int count);
// The same, measuring the widest chapter number in `font`.
OrvoBibleChapterGrid orvoTamberloBibleChapterGrid(const QFont& font, double width, double height,
                                                  const QList<int>& chapters);

// The failure view of a load: "Bible integrity check failed" over the failure's own message.
class OrvoBibleError : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoBibleError(const QString& message, QWidget* parent = nullptr);
};

class OrvoLiteBible : public QWidget {
  Q_OBJECT
 public:
  // `repository` null: the shared one.
  explicit OrvoLiteBible(OrvoRevealVerse revealVerse, OrvoBibleRepository* repository = nullptr,
                         QWidget* parent = nullptr);

  // The books listed now, in canonical order.
  QStringList shownBooks() const;
  bool isPreparing() const { return preparing_; }
  void openBook(const QString& name);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QCoro::Task<void> load();
  void filter();
  void styleRows();

  OrvoRevealVerse reveal_;
  OrvoBibleRepository* repository_;
  bool preparing_ = true;
  QStackedLayout* body_ = nullptr;
  QWidget* notice_ = nullptr;
  OrvoSearchField* search_ = nullptr;
  QList<OrvoListRow*> rows_;
  bool wideRows_ = false;
};

class OrvoLiteBibleBook : public QWidget {
  Q_OBJECT
 public:
  OrvoLiteBibleBook(OrvoBibleRepository& repository, QString book, OrvoRevealVerse revealVerse,
                    QWidget* parent = nullptr);

  const QString& book() const { return book_; }
  void openChapter(int chapter);
  OrvoBibleChapterGrid grid() const { return grid_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QCoro::Task<void> load();
  void buildGrid();
  void layoutGrid();

  OrvoBibleRepository& repository_;
  QString book_;
  OrvoRevealVerse reveal_;
  QStackedLayout* body_ = nullptr;
  OrvoScrollView* scroll_ = nullptr;
  QWidget* grid_widget_ = nullptr;
  QList<OrvoButton*> buttons_;
  OrvoBibleChapterGrid grid_;
};

class OrvoLiteBibleChapter : public QWidget {
  Q_OBJECT
 public:
  OrvoLiteBibleChapter(OrvoBibleRepository& repository, QString book, int chapter, OrvoRevealVerse revealVerse,
                       QWidget* parent = nullptr);
  ~OrvoLiteBibleChapter() override;

  int chapter() const { return chapter_; }
  int selectedVerse() const { return selected_; }
  int scrollGeneration() const { return generation_; }
  OrvoBibleVerseList* verseList() const { return list_; }

  void selectVerse(int verse);
  void changeChapter(int chapter);

 private:
  void rebuild();
  void positioningPass(int token);
  void schedulePass(int token);
  QWidget* laidOutVerse(int verse) const;
  QWidget* buildCard(int index);

  OrvoBibleRepository& repository_;
  QString book_;
  int chapter_;
  OrvoRevealVerse reveal_;
  int selected_ = 1;
  int generation_ = 0;
  bool firstPass_ = false;
  std::optional<int> previousTarget_, nextTarget_;
  QList<int> verseNumbers_;
  QList<int> keyOrder_;  // verses whose cards were built, in the order first built
  QList<QString> texts_;
  OrvoText* title_ = nullptr;
  OrvoDropdown* chooser_ = nullptr;
  OrvoBibleVerseList* list_ = nullptr;
  QStackedLayout* versesArea_ = nullptr;
  QWidget* error_ = nullptr;
  OrvoButton* previous_ = nullptr;
  OrvoButton* next_ = nullptr;
};
