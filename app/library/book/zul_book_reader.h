// The book reader: one ZulBook as a continuous scrolling text under a header of controls (table of
// contents, bookmarks, text size), with the place at the top saved by itself and a completion
// button after the last block.
//
// Block heights are measured once per width and text size (one text layout per block) and kept as
// offsets, so scrolling costs one binary search and only blocks in view are ever laid out for
// painting. The place ("zul_scroll_" + reading id, an integer) is stored 500 ms after the top block
// last changed, at once after a jump, and when the reader closes; bookmarks ("zul_scroll_marks_" +
// reading id, ascending decimal texts) whenever they change. Each reader belongs to one book: a
// different book takes a new reader.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_clock.h"
#include "app/library/book/zul_book.h"

class OrvoButton;
class OrvoPreferences;
class QAbstractScrollArea;

struct ZulBookReaderOptions {
  OrvoPreferences* preferences = nullptr;  // null: the process's store
  OrvoClock* clock = nullptr;              // the place-save delay runs on it; null: the system clock
};

class ZulBookReader : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMinTextSize = 16;
  static constexpr int kMaxTextSize = 30;
  static constexpr int kStartTextSize = 20;
  static constexpr qint64 kPlaceSaveDelayMicros = 500000;

  // `book` has at least one block. An empty onComplete disables the completion button.
  ZulBookReader(ZulBook book, std::function<void()> onComplete, QString completeLabel,
                ZulBookReaderOptions options = {}, QWidget* parent = nullptr);
  ~ZulBookReader() override;

  // What the reader shows, for the screens around it and for tests.
  const ZulBook& book() const { return book_; }
  int currentBlock() const { return current_; }
  int textSize() const { return textSize_; }
  QList<int> bookmarks() const { return bookmarks_; }
  // The scroll offset of the start of every block plus the end of the last one; empty until measured.
  const QList<int>& blockOffsets() const { return offsets_; }
  QAbstractScrollArea* textArea() const;

  // The label of a bookmark row: the block's first 85 units, "…" after them when there were more.
  static QString bookmarkLabel(const QString& text);
  // The block at the top for a scroll position (binary search over the offsets).
  static int blockAt(const QList<int>& offsets, int blockCount, int position);

 private:
  class TextArea;
  friend class TextArea;

  void restore();
  void measure(int width);
  void jump(int block);
  void moved(int position);
  void storePlace();
  void storeBookmarks();
  void saveBookmark();
  void changeTextSize(int delta);
  QCoro::Task<void> contents(bool bookmarks);
  QWidget* contentsRows(bool bookmarks, QWidget* dialogContent);
  void applyButtonStyles();

  ZulBook book_;
  std::function<void()> onComplete_;
  QString completeLabel_;
  QPointer<OrvoPreferences> preferences_;
  OrvoClock* clock_;

  int current_ = 0;
  int textSize_ = kStartTextSize;
  std::optional<int> measuredWidth_;
  std::optional<int> measuredTextSize_;
  double measuredScale_ = 1.0;
  QList<int> offsets_;
  QList<int> bookmarks_;
  OrvoClock::TimerId saveTimer_ = 0;
  bool jumpPending_ = false;

  TextArea* area_ = nullptr;
  QList<OrvoButton*> headerButtons_;
  OrvoButton* smaller_ = nullptr;
  OrvoButton* larger_ = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
};
