// The small parts every lite desktop page shares: the page frame, the status pill, the segmented
// bar, the inline notice and the adapter panel, and the colours they take with or without the
// branded palette. Each reads its colours when it is shown and whenever the look changes.
#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>
#include <functional>

#include "app/toolkit/orvo_control.h"

class OrvoButton;
class OrvoIcon;
class OrvoText;
class QVBoxLayout;

namespace orvo_lite {

// The roles the desktop reads: the branded palette's when a presentation scope is above, else the
// desktop's own dark set.
struct LiteColors {
  bool branded = false;
  QColor background, surface, raised, accent, onAccent, soft, ink, muted, outline, selected;
};
LiteColors liteColorsAt(const QWidget* widget);

inline constexpr QRgb kLiteGreen = 0xFF8DE8B5;
inline constexpr QRgb kLiteGold = 0xFFFFD978;
inline constexpr QRgb kLiteGreyBlue = 0xFFAAB6CA;
inline constexpr QRgb kCallGreen = 0xFF2E9E5B;
inline constexpr QRgb kCallRed = 0xFFC8383B;

// A widget that restyles itself when shown and on every change of the look above it.
class LiteLooked : public QWidget {
  Q_OBJECT
 public:
  explicit LiteLooked(QWidget* parent = nullptr);

 protected:
  virtual void restyle() {}
  void showEvent(QShowEvent* event) override;
};

// Text in a role with a colour and weight; `size` 0 keeps the role's.
OrvoText* liteText(const QString& text, double size, int weight, QWidget* parent = nullptr);
void liteTint(OrvoText* text, const QColor& color);

class StatusPill : public LiteLooked {
  Q_OBJECT
 public:
  StatusPill(QString label, QColor color, QWidget* parent = nullptr);
  void set(const QString& label, const QColor& color);
  QString label() const { return label_; }
  QColor shownColor() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void restyle() override { update(); }

 private:
  QString label_;
  QColor color_;
};

// One segment of the bar: a branded control that reports its taps.
class Segment : public OrvoControl {
  Q_OBJECT
 public:
  Segment(QString label, QString icon, QWidget* parent = nullptr);
  void setSelected(bool selected);
  bool isSelected() const { return selected_; }
  void activate() override { Q_EMIT tapped(); }
  QAccessible::Role accessibleRole() const override { return QAccessible::PageTab; }
  QString accessibleLabel() const override { return label_; }
  void addAccessibleState(QAccessible::State& state) const override;
  bool showsLabel() const { return width() >= 68; }

 Q_SIGNALS:
  void tapped();

 protected:
  bool isSelectedState() const override { return selected_; }
  void paintEvent(QPaintEvent* event) override;

 private:
  QString label_, icon_;
  bool selected_ = false;
};

class SegmentedBar : public QWidget {
  Q_OBJECT
 public:
  SegmentedBar(const QStringList& labels, const QStringList& icons, std::function<void(int)> onTap,
               QWidget* parent = nullptr);
  void setSelected(int index);
  Segment* segment(int index) const { return segments_.value(index); }

 private:
  QList<Segment*> segments_;
};

class InlineNotice : public LiteLooked {
  Q_OBJECT
 public:
  explicit InlineNotice(QWidget* parent = nullptr);
  // An empty sentence hides the notice.
  void set(const QString& sentence, const QColor& accent);
  QString sentence() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void restyle() override;

 private:
  OrvoText* text_;
  QColor accent_;
};

// A full-width rounded panel in the surface colour.
class LitePanel : public LiteLooked {
  Q_OBJECT
 public:
  explicit LitePanel(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void restyle() override { update(); }
};

class AdapterPanel : public LitePanel {
  Q_OBJECT
 public:
  AdapterPanel(const QString& icon, const QString& title, const QString& message, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void restyle() override;

 private:
  OrvoIcon* icon_;
  OrvoText* title_;
  OrvoText* message_;
};

// The frame of a desktop page: the back button, the badge, section label and title, the "ORVO"
// pill, and the body below.
class LitePageShell : public LiteLooked {
  Q_OBJECT
 public:
  LitePageShell(const QString& title, const QString& sectionLabel, const QString& icon, std::function<void()> onBack,
                QWidget* parent = nullptr);
  void setBack(const QString& label, const QString& tooltip);
  QVBoxLayout* body() const { return body_; }
  OrvoButton* backButton() const { return back_; }
  // The key of a page's back button: "lite-close-" and the title in lower case, blanks as "-".
  static QString backKey(const QString& title);

 protected:
  void restyle() override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  OrvoButton* back_;
  OrvoIcon* badge_;
  OrvoText* section_;
  OrvoText* title_;
  QString sectionText_, titleText_;
  QString tooltip_;
  QVBoxLayout* body_;
};

// The frame handed to the module page frame (wide screens show it as a card).
QWidget* liteFramed(LitePageShell* shell);

}  // namespace orvo_lite
