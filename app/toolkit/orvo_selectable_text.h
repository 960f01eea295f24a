// One block of plain text the user can select and copy, word-wrapped to its width at its style's
// line height (a line height below the font's own is kept, as designed). A press and drag selects,
// Shift extends, a double click takes a word, Ctrl+C copies and Ctrl+A selects all; a right click
// or the menu key opens Copy and Select all. The selection is the block's own and goes when the
// focus moves elsewhere in the window; selectionChanged() tells of every change. The text is
// never read as markup; its colours and font are taken from the theme in force when it lays out
// and paints.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <memory>

#include "app/toolkit/orvo_popup_menu.h"
#include "app/toolkit/orvo_theme_data.h"

class QTextLayout;

class OrvoSelectableText : public QWidget {
  Q_OBJECT
 public:
  using Role = OrvoTextStyle OrvoTextTheme::*;

  explicit OrvoSelectableText(const QString& text = QString(), QWidget* parent = nullptr);
  ~OrvoSelectableText() override;

  // A new text drops the selection.
  void setText(const QString& text);
  const QString& text() const { return text_; }
  // The theme's style the text starts from (bodyMedium unless set), and what is laid over it.
  void setRole(Role role);
  void setStyleOverride(const OrvoTextStyle& style);
  OrvoTextStyle effectiveStyle() const;

  // The selection's two ends in UTF-16 units, -1 each while nothing is selected; the anchor is
  // where it began, the cursor where it ends (before the anchor when made backwards).
  int selectionAnchor() const { return anchor_; }
  int selectionCursor() const { return cursor_; }
  bool hasSelection() const { return anchor_ >= 0 && cursor_ >= 0 && anchor_ != cursor_; }
  QString selectedText() const;
  // Both ends are clamped to the text and never split a surrogate pair.
  void select(int anchor, int cursor);
  void selectAll();
  void clearSelection();
  // Puts the selected text on the clipboard; nothing without a selection.
  void copy() const;
  // The Copy / Select all menu while it is open, else null.
  OrvoPopupMenu* menu() const { return menu_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 Q_SIGNALS:
  void selectionChanged();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  struct Layout;
  // The text laid out at `width` with the style in force; kept for the last width asked.
  const Layout& layoutFor(int width) const;
  void invalidate();
  int positionAt(const QPointF& point) const;
  void setSelection(int anchor, int cursor);
  void openMenu(const QPoint& at);

  QString text_;
  Role role_ = &OrvoTextTheme::bodyMedium;
  OrvoTextStyle override_;
  int anchor_ = -1;
  int cursor_ = -1;
  bool dragging_ = false;
  QPointer<OrvoPopupMenu> menu_;
  mutable std::unique_ptr<Layout> layout_;
};
