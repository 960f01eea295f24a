// The Living Bible's reader: one chapter of the sealed edition as one scrolling column of verses,
// the verse at the top saved as the reading position shortly after scrolling stops, bookmarks,
// highlights and notes per verse, reading settings, the saved bookmarks and the books-and-search
// page. Every change is saved through the store before the page shows it; an unreadable record
// offers a temporary session that saves nothing.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QVector>
#include <QtWidgets/QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/bible/living_bible_store.h"

class BibleChapterList;
class LivingBibleFrame;
class OrvoButton;
class OrvoClock;
class OrvoClockTimer;
class OrvoLinearProgress;
class OrvoText;
class QStackedLayout;
struct OrvoTextStyle;

class LivingBibleReaderPage : public QWidget {
  Q_OBJECT
 public:
  // `clock` null: the system clock.
  LivingBibleReaderPage(OrxBible::Shared edition, LivingBibleStore store, std::optional<OrxReference> start,
                        BibleStory::Shared story, OrvoClock* clock = nullptr, QWidget* parent = nullptr);
  ~LivingBibleReaderPage() override;

  const std::optional<BibleReaderRecord>& record() const { return record_; }
  const std::optional<QString>& loadError() const { return loadError_; }
  bool isBusy() const { return busy_; }
  bool isTemporary() const { return temporary_; }
  bool positionSavePending() const;
  const QVector<double>& verseOffsets() const { return offsets_; }
  BibleChapterList* chapterList() const { return list_; }

  // Measures the chapter's verse rows for a list of this width (the offsets the rows are placed at).
  QVector<double> measure(const QList<OrxVerse>& verses, double width);
  // The index of the verse at the top for a scroll offset (binary search over the offsets).
  int topVerseAt(double scrollOffset) const;

  QCoro::Task<bool> save(BibleReaderRecord record);
  QCoro::Task<void> go(OrxReference reference);
  void actions(const OrxVerse& verse);
  void settings();
  void bookmarks();
  void library();
  void beginTemporary();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QCoro::Task<void> load();
  QCoro::Task<void> openActions(OrxVerse verse);
  QCoro::Task<void> openSettings();
  QCoro::Task<void> openBookmarks();
  QCoro::Task<void> openLibrary();
  QCoro::Task<void> savePosition();
  void adopt(BibleReaderRecord record);
  void moved(double offset);
  void notice(const QString& sentence);
  void render();
  void renderBar();
  void renderChapter();
  OrvoTextStyle textStyle() const;
  OrvoTextStyle noteStyle() const;
  double textScale() const;

  OrxBible::Shared edition_;
  LivingBibleStore store_;
  std::optional<OrxReference> start_;
  BibleStory::Shared story_;
  OrvoClock* clock_;

  std::optional<BibleReaderRecord> record_;
  quint64 noteToken_ = 0;  // new for every record the page holds
  std::optional<QString> loadError_;
  bool busy_ = false;
  bool temporary_ = false;
  bool jumpPending_ = true;
  bool jumping_ = false;
  OrvoClockTimer* positionTimer_ = nullptr;
  QString measureKey_;
  QVector<double> offsets_;

  LivingBibleFrame* frame_ = nullptr;
  QStackedLayout* views_ = nullptr;
  QWidget* loadingView_ = nullptr;
  QWidget* failedView_ = nullptr;
  QWidget* readingView_ = nullptr;
  OrvoLinearProgress* progress_ = nullptr;
  OrvoText* banner_ = nullptr;
  BibleChapterList* list_ = nullptr;
  OrvoButton* previous_ = nullptr;
  OrvoButton* next_ = nullptr;
  QStringList heldNotices_;  // said before the page stood under a messenger
};
