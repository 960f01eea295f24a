// The parts the Zovud pages share: their own dark look, icon buttons and loader, the wide
// geometry, text clamped to a number of lines, tappable items, lists built as they scroll into
// reach, and the tablet book grid with its cards.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtGui/QFont>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

#include "app/library/orvo_codex_records.h"
#include "app/toolkit/orvo_theme_data.h"

class OrvoText;

class OrvoButton;
class OrvoZurevLoader;
class QPainter;

// The Zovud pages' dark look where no branded palette applies (blue accents for artifacts).
OrvoTheme orvoCodexSurfaceTheme(bool artifacts);
// The wide pages' heading and its subtitle in the inks of the look in force at `heading`.
void orvoCodexStyleWideHeading(OrvoText* heading, OrvoText* subtitle);
// An icon button with its label as accessible name and tooltip.
OrvoButton* orvoCodexIconButton(const char* name, const char* icon, const QString& label, double size = 24);
// The zurev loader of the Zovud pages: 88 wide, one turn in 5 s, labelled "Loading".
OrvoZurevLoader* orvoCodexLoader(const QColor& color, const char* name);

// The wide layouts' side inset, max(32, (screen width - 1240) / 2), and the grid's geometry.
double orvoCodexTabletInset(double screenWidth);
double orvoCodexGridUnit(double textScale);
int orvoCodexGridColumns(double availableWidth, double textScale);
double orvoCodexCardHeight(double textScale);

// A text style of the theme at `widget` with `over` laid on it.
OrvoTextStyle orvoCodexTextStyle(const QWidget* widget, OrvoTextStyle OrvoTextTheme::*role, const OrvoTextStyle& over);
// Lays plain text out in at most `maxLines` lines of `width`, the last cut with an ellipsis;
// paints it at `origin` when given a painter. Answers the height used (0 for empty text).
double orvoCodexClampedText(const QString& text, const QFont& font, double width, int maxLines,
                            QPainter* painter = nullptr, QPointF origin = {});

// Runs its action on a tap (a press and release that barely moved), Enter or Space; the action
// runs after the event, since it may rebuild the list the item is in.
class OrvoCodexTappable : public QWidget {
 public:
  explicit OrvoCodexTappable(std::function<void()> onTap);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void run();
  std::function<void()> onTap_;
  std::optional<QPointF> pressedAt_;
};

// Items made as the list scrolls towards them, a batch at a time.
class OrvoCodexLazyEntries : public QWidget {
 public:
  static constexpr int kBatch = 24;
  using Open = std::function<void(const OrvoCodexEntry&)>;
  explicit OrvoCodexLazyEntries(Open open);
  void setEntries(QList<OrvoCodexEntry> entries);
  // Builds the next batch; false when everything is built.
  bool buildMore();
  bool allBuilt() const { return items_.size() >= entries_.size(); }
  const QList<QWidget*>& items() const { return items_; }
  bool hasHeightForWidth() const override { return true; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  virtual QWidget* make(const OrvoCodexEntry& entry, std::function<void()> onTap) = 0;
  virtual void placeItems() = 0;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

  QList<OrvoCodexEntry> entries_;
  QList<QWidget*> items_;

 private:
  Open open_;
};

// The tablet grid: one card per entry in list order, in at most four columns of the unit width,
// each s x 190 + 180 high. Every card opens its entry; with a remove action it also carries
// "Remove from bookshelf". Without a label a card names its entry's collection.
class OrvoCodexTabletBookGrid : public OrvoCodexLazyEntries {
 public:
  OrvoCodexTabletBookGrid(Open open, Open remove = {}, QString label = {}, bool visionary = false);
  int columns(int width) const;
  int heightForWidth(int width) const override;

 protected:
  QWidget* make(const OrvoCodexEntry& entry, std::function<void()> onTap) override;
  void placeItems() override;

 private:
  double cardHeight() const;
  Open remove_;
  QString label_;
  bool visionary_;
};
