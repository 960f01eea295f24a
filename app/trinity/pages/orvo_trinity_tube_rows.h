// The pieces the DarirarOdad page's rows are made of: the reading card's rows (each paints its
// share of the one bordered card, so the card can be made row by row as it scrolls), the selectable
// blocks of reading text with the card's one selection owner, bullet rows, gaps, and the outlined
// cards of the result and saved lists.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>

#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_selectable_text.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_data.h"

namespace tube {

// The one block of a reading card that holds the user's selection, or none. Each new reading
// gets a new owner, so an old card's selection never carries over.
class SelectionOwner : public QObject {
  Q_OBJECT
 public:
  QObject* owner() const { return owner_; }
  void setOwner(QObject* owner);

 Q_SIGNALS:
  void changed();

 private:
  QPointer<QObject> owner_;
};

// A block of reading text: it becomes the owner while it has a non-empty selection, and asks its
// lazy list to keep it made exactly while it is the owner, so the selection survives scrolling.
class SelectableBlock : public OrvoSelectableText {
  Q_OBJECT
 public:
  SelectableBlock(const QString& text, Role role, const OrvoTextStyle& style, SelectionOwner* owner,
                  QWidget* parent = nullptr);
  ~SelectableBlock() override;
  bool isOwner() const;

 private:
  void follow();
  QPointer<SelectionOwner> owner_;
  bool kept_ = false;
};

// Text whose colour is a role of the theme in force, taken again whenever the theme changes.
class ThemedText : public OrvoText {
 public:
  using Ink = std::function<QColor(const OrvoThemeData&)>;
  ThemedText(const QString& text, Role role, Ink ink, OrvoTextStyle style = {}, QWidget* parent = nullptr);

 protected:
  bool event(QEvent* event) override;

 private:
  void restyle();
  Ink ink_;
  OrvoTextStyle style_;
};

// A box of the theme's colour role with rounded corners around its content.
class TintedBox : public QWidget {
 public:
  TintedBox(ThemedText::Ink fill, double radius, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ThemedText::Ink fill_;
  double radius_;
};

// A one-pixel line in the theme's outline-variant colour.
class Divider : public QWidget {
 public:
  explicit Divider(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {0, 1}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A fixed gap.
class Gap : public QWidget {
 public:
  explicit Gap(int height, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {0, height_}; }

 private:
  int height_;
};

// "•  " and the text beside it, aligned at the top, 12 under.
class BulletRow : public QWidget {
 public:
  BulletRow(QWidget* text, const OrvoTextStyle& style, QWidget* parent = nullptr);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int markWidth() const;
  OrvoSelectableText* mark_;  // laid out as the text is, so both sit on one baseline
  QWidget* text_;
};

// One row of the reading card: its content inside the card's 24 of inner space, over its share of
// the card's fill and border (the top corners on the first row, the bottom ones on the last).
class CardRow : public QWidget {
 public:
  enum Place { first = 1, last = 2 };
  CardRow(QWidget* content, int place, QWidget* parent = nullptr);
  QWidget* content() const { return content_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int top() const;
  int bottom() const;
  QWidget* content_;
  int place_;
};

// An outlined card with a title, an optional line under it and a chevron; runs its action when
// operated while enabled.
class OutlinedCard : public OrvoControl {
  Q_OBJECT
 public:
  OutlinedCard(const QString& title, const QString& subtitle, std::function<void()> onTap, QWidget* parent = nullptr);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  void activate() override;
  QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
  QString accessibleLabel() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  OrvoText* title_;
  OrvoText* subtitle_ = nullptr;
  QWidget* chevron_;
  std::function<void()> onTap_;
};

// A column that knows its height for a width: items stacked with a spacing inside margins, hidden
// ones taking no room. An item may be a wrapper (a branded surface) around content that has the
// height: the wrapper then is the content's height plus the wrapper's inner space on each side.
class Column : public QWidget {
 public:
  explicit Column(QWidget* parent = nullptr);
  void add(QWidget* item, QWidget* content = nullptr, std::function<int()> innerSpace = {});
  void setMargins(const QMargins& margins);
  void setSpacing(int spacing);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  // Places the items again and asks the list around for a new size.
  void relayout();

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Item {
    QWidget* item;
    QPointer<QWidget> content;
    std::function<int()> innerSpace;
  };
  int itemHeight(const Item& item, int width) const;
  void place();
  QList<Item> items_;
  QMargins margins_;
  int spacing_ = 0;
};

// A row with its content and 12 under it (the result and saved lists' spacing).
QWidget* spaced(QWidget* content, int below = 12);

}  // namespace tube
