// The Zovud chapter reader: one work of the library, a chapter at a time, either as reading pages
// with a counter (chevrons cross into the neighbouring chapters) or, inside the branded
// presentation, as one continuous scroll through the whole book opened at the current chapter.
// Prose stored with its source's line breaks can be reflowed. The Bookshelf menu keeps the work
// on the signed-in account's shelf (or the device's), reopened whenever the account changes.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/library/orvo_codex_reading.h"
#include "app/library/orvo_codex_records.h"

class OrvoAuthController;
class OrvoButton;
class OrvoClampedText;
class OrvoCodexBookshelf;
class OrvoCodexLibrary;
class OrvoThemeScope;
class QVBoxLayout;

// One item of the continuous surface: a chapter's heading (no block) or one slice of a block.
struct OrvoCodexContinuousItem {
  int chapter = 0;
  std::optional<OrvoCodexBlock> block;
};

class OrvoCodexReaderScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSliceLength = 4096;

  OrvoCodexReaderScreen(std::shared_ptr<OrvoCodexLibrary> library, OrvoCodexEntry entry,
                        std::function<QString()> currentUid, OrvoAuthController* auth, QWidget* parent = nullptr);
  ~OrvoCodexReaderScreen() override;

  // Paragraph and page blocks with single source line breaks joined by a blank.
  static QList<OrvoCodexBlock> reflowProse(const QList<OrvoCodexBlock>& blocks);
  // The whole book in reading order, blocks cut into slices of at most kSliceLength units;
  // `starts` gets each chapter's heading index.
  static QList<OrvoCodexContinuousItem> continuousItems(const OrvoCodexBook& book, bool reflow, QList<int>* starts = nullptr);

  // The chapter on its first page.
  void choose(int chapter);
  void previousPage();
  void nextPage();
  bool canGoBack() const;
  bool canGoOn() const;
  QCoro::Task<void> bookshelfAction(QString value);

  // What the reader holds, for its tests.
  const std::optional<OrvoCodexBook>& book() const { return book_; }
  bool isLoading() const { return loading_; }
  int chapterIndex() const { return chapter_; }
  int pageIndex() const { return page_; }
  const QList<OrvoCodexPage>& pages() const { return pages_; }
  bool reflow() const { return reflow_; }
  bool effectiveReflow() const;
  const std::shared_ptr<OrvoCodexBookshelf>& shelf() const { return shelf_; }
  bool isShelfBusy() const { return shelfBusy_; }
  const std::optional<QString>& shelfOwner() const { return shelfOwner_; }
  // The Bookshelf menu's items as they would open now: the favourite item's label and state.
  QString favoriteLabel() const;
  bool favoriteEnabled() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QCoro::Task<void> loadBook();
  QCoro::Task<void> loadShelf();
  void shelfAccountChanged();
  void openBookshelfMenu();
  void chooseChapter();
  void information();
  void followLook();
  void buildBody();
  void buildReading(QVBoxLayout* column);
  void showChapter();
  void splitPages();
  void showPage();
  void buildContinuous();
  void refreshShelfButton();
  QList<OrvoCodexBlock> chapterBlocks(int chapter) const;
  QWidget* continuousItem(int index);

  std::shared_ptr<OrvoCodexLibrary> library_;
  OrvoCodexEntry entry_;
  std::function<QString()> currentUid_;
  QPointer<OrvoAuthController> auth_;

  std::optional<OrvoCodexBook> book_;
  bool loading_ = true;
  int bookGeneration_ = 0;
  int chapter_ = 0;
  int page_ = 0;
  bool reflow_ = true;
  bool branded_ = false;
  bool presented_ = false;

  struct PageKey {
    int chapter;
    int width, height;
    double scaledSize;
    bool reflow;
    bool operator==(const PageKey&) const = default;
  };
  std::optional<PageKey> pageKey_;
  QList<OrvoCodexPage> pages_;
  std::optional<bool> continuousKey_;  // the reflow the items were made with, for this book
  QList<OrvoCodexContinuousItem> items_;
  QList<int> chapterStarts_;
  std::optional<std::pair<int, bool>> continuousPosition_;

  std::shared_ptr<OrvoCodexBookshelf> shelf_;
  bool shelfBusy_ = false;
  int shelfGeneration_ = 0;
  std::optional<QString> shelfOwner_;

  OrvoThemeScope* themed_ = nullptr;
  QVBoxLayout* pageColumn_ = nullptr;
  QWidget* body_ = nullptr;
  OrvoButton* shelfButton_ = nullptr;
  QList<QPointer<OrvoButton>> finished_;
  QPointer<OrvoClampedText> chapterTitle_;
  QPointer<OrvoButton> sourceLines_;
  QPointer<QWidget> surface_;
  QPointer<QWidget> paper_;
  QPointer<QWidget> pageView_;
  QPointer<QWidget> continuous_;
  QPointer<OrvoButton> previous_;
  QPointer<OrvoButton> next_;
  QPointer<QWidget> counter_;
};
