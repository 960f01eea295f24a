// Branded choice controls: check box, radio group, switch, slider, drop-down, chips, segmented
// buttons and tab bar. Each is operated by click, Space and (where it has a direction) the arrow
// keys, shows its focus, and paints its theme's state colours.
#pragma once

#include <QtCore/QSet>
#include <QtCore/QVariant>

#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_popup_menu.h"
#include "app/toolkit/orvo_text_field.h"

class OrvoRadioGroup;

// A check box with an optional label. A tristate box goes unchecked → checked → mixed → unchecked.
class OrvoCheckbox : public OrvoControl {
  Q_OBJECT
 public:
  explicit OrvoCheckbox(const QString& text = QString(), QWidget* parent = nullptr);
  void setText(const QString& text);
  QString text() const { return text_; }
  void setTristate(bool tristate) { tristate_ = tristate; }
  bool isTristate() const { return tristate_; }
  Qt::CheckState checkState() const { return state_; }
  void setCheckState(Qt::CheckState state);
  bool isChecked() const { return state_ == Qt::Checked; }
  void setChecked(bool checked) { setCheckState(checked ? Qt::Checked : Qt::Unchecked); }

  void activate() override;
  QSize sizeHint() const override;
  QAccessible::Role accessibleRole() const override { return QAccessible::CheckBox; }
  QString accessibleLabel() const override { return text_; }
  void addAccessibleState(QAccessible::State& state) const override;

 Q_SIGNALS:
  void toggled(bool checked);
  void checkStateChanged(Qt::CheckState state);

 protected:
  bool isSelectedState() const override { return state_ != Qt::Unchecked; }
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  Qt::CheckState state_ = Qt::Unchecked;
  bool tristate_ = false;
};

// One radio button; radios are made and kept by an OrvoRadioGroup.
class OrvoRadio : public OrvoControl {
  Q_OBJECT
 public:
  OrvoRadio(const QString& text, OrvoRadioGroup* group);
  QString text() const { return text_; }
  bool isChecked() const { return checked_; }

  void activate() override;
  QSize sizeHint() const override;
  QAccessible::Role accessibleRole() const override { return QAccessible::RadioButton; }
  QString accessibleLabel() const override { return text_; }
  void addAccessibleState(QAccessible::State& state) const override;

 protected:
  bool isSelectedState() const override { return checked_; }
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  friend class OrvoRadioGroup;
  QString text_;
  OrvoRadioGroup* group_;
  bool checked_ = false;
};

// Radios of which at most one is chosen, laid out in a column (or a row). Arrow keys move the
// choice to the next or previous enabled radio.
class OrvoRadioGroup : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoRadioGroup(Qt::Orientation orientation = Qt::Vertical, QWidget* parent = nullptr);
  OrvoRadio* addOption(const QString& text);
  int count() const { return int(radios_.size()); }
  OrvoRadio* radio(int index) const { return radios_.value(index); }
  int currentIndex() const { return current_; }
  // -1 clears the choice.
  void setCurrentIndex(int index);

 Q_SIGNALS:
  void currentIndexChanged(int index);

 private:
  friend class OrvoRadio;
  void step(OrvoRadio* from, int delta);
  QList<OrvoRadio*> radios_;
  int current_ = -1;
};

// An on/off switch with an optional label before it.
class OrvoSwitch : public OrvoControl {
  Q_OBJECT
 public:
  explicit OrvoSwitch(const QString& text = QString(), QWidget* parent = nullptr);
  void setText(const QString& text);
  QString text() const { return text_; }
  bool isChecked() const { return checked_; }
  void setChecked(bool checked);

  void activate() override { setChecked(!checked_); }
  QSize sizeHint() const override;
  QAccessible::Role accessibleRole() const override { return QAccessible::CheckBox; }
  QString accessibleLabel() const override { return text_; }
  void addAccessibleState(QAccessible::State& state) const override;
  // The track, in the switch's coordinates.
  QRectF trackRect() const;

 Q_SIGNALS:
  void toggled(bool checked);

 protected:
  bool isSelectedState() const override { return checked_; }
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString text_;
  bool checked_ = false;
};

// A horizontal slider over [minimum, maximum], continuous or in `divisions` equal steps. Arrows
// move one step (a twentieth of the range when continuous), Page keys four, Home and End to the ends.
class OrvoSlider : public OrvoControl {
  Q_OBJECT
 public:
  explicit OrvoSlider(QWidget* parent = nullptr);
  void setRange(double minimum, double maximum);
  double minimum() const { return min_; }
  double maximum() const { return max_; }
  // 0: continuous.
  void setDivisions(int divisions);
  int divisions() const { return divisions_; }
  double value() const { return value_; }
  // Clamped to the range and snapped to a step.
  void setValue(double value);
  double stepSize() const;
  // A bubble over the thumb with the value while it is dragged or has the focus; the slider grows
  // upwards by the bubble's room.
  void setShowsValueIndicator(bool shows);
  bool showsValueIndicator() const { return valueIndicator_; }
  bool isValueIndicatorVisible() const { return valueIndicator_ && (dragging_ || hasFocus()); }
  // The bubble's text: whole numbers without a fraction.
  QString valueIndicatorText() const;

  QSize sizeHint() const override;
  QAccessible::Role accessibleRole() const override { return QAccessible::Slider; }
  QString accessibleValue() const override { return QString::number(value_); }
  QRectF trackRect() const;
  double positionOf(double value) const;

 Q_SIGNALS:
  void valueChanged(double value);
  // The user let go (mouse released), with the final value.
  void changeEnded(double value);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  double valueAt(double x) const;
  double min_ = 0, max_ = 1, value_ = 0;
  int divisions_ = 0;
  bool dragging_ = false;
  bool valueIndicator_ = false;
};

// A field that shows the chosen item and opens the branded pop-up menu of all items. Up and Down
// change the choice without opening; Enter, Space, Alt+Down or F4 open the menu.
class OrvoDropdown : public OrvoInputFrame {
  Q_OBJECT
 public:
  explicit OrvoDropdown(const QString& label = QString(), QWidget* parent = nullptr);
  void setItems(const QStringList& items);
  QStringList items() const { return items_; }
  int currentIndex() const { return current_; }
  // -1 shows nothing chosen.
  void setCurrentIndex(int index);
  QString currentText() const { return items_.value(current_); }
  OrvoPopupMenu* menu() const { return menu_; }

  void activate() override;
  QAccessible::Role accessibleRole() const override { return QAccessible::ComboBox; }
  QString accessibleValue() const override { return currentText(); }

 Q_SIGNALS:
  void currentIndexChanged(int index);

 protected:
  bool hasContent() const override { return current_ >= 0; }
  bool enterActivates() const override { return true; }
  void paintContent(QPainter& painter, const QRectF& content) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QStringList items_;
  int current_ = -1;
  OrvoPopupMenu* menu_;
  OrvoTypeAhead typeAhead_;
};

enum class OrvoChipKind { choice, filter, action, input };

// A chip: choice and filter chips toggle their selection, action chips are clicked, input chips
// carry a delete action (its icon, Backspace or Delete). Left and Right move to the next chip.
class OrvoChip : public OrvoControl {
  Q_OBJECT
 public:
  OrvoChip(OrvoChipKind kind, const QString& label, QWidget* parent = nullptr);
  OrvoChipKind kind() const { return kind_; }
  QString label() const { return label_; }
  void setLabel(const QString& label);
  // A leading icon from the icon font.
  void setIconName(const QString& name);
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  bool isDeletable() const { return kind_ == OrvoChipKind::input; }
  QRectF deleteIconRect() const;

  void activate() override;
  // The whole label where there is room. An action or input chip may be narrower, its label
  // ending in an ellipsis, except in a strip that scrolls sideways; choice and filter chips keep
  // their labels whole.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  QAccessible::Role accessibleRole() const override;
  QString accessibleLabel() const override { return label_; }
  void addAccessibleState(QAccessible::State& state) const override;

 Q_SIGNALS:
  void clicked();
  void toggled(bool selected);
  void deleteRequested();

 protected:
  bool isSelectedState() const override { return selected_; }
  bool enterActivates() const override { return true; }
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  struct Metrics;
  Metrics metrics() const;
  // The size the chip asks for when it shows `shown` as its label.
  QSize sizeFor(const QString& shown) const;
  OrvoChipKind kind_;
  QString label_, icon_;
  bool selected_ = false;
  mutable std::optional<bool> inStrip_;  // as last measured
};

// A row of joined segments, one chosen (or several with multi-select). Left and Right move the
// choice (single) or the focus (multi, where Space toggles the focused segment). A label too long
// for its segment wraps between its words inside it, the control as tall as its most wrapped label;
// where a word of one is longer than its segment, the segments stack, one under another across the
// whole width (a word longer than that wraps anywhere). A narrow window or a large text size cuts
// no choice.
class OrvoSegmentedButton : public OrvoControl {
  Q_OBJECT
 public:
  explicit OrvoSegmentedButton(const QStringList& segments = {}, QWidget* parent = nullptr);
  void setSegments(const QStringList& segments);
  QStringList segments() const { return segments_; }
  void setMultiSelect(bool multi) { multi_ = multi; }
  void setSegmentEnabled(int index, bool enabled);
  bool isSelected(int index) const { return selected_.contains(index); }
  void setSelected(int index, bool selected);
  QList<int> selectedIndexes() const;
  int currentIndex() const { return selected_.isEmpty() ? -1 : *selected_.begin(); }
  int focusedSegment() const { return focus_; }
  QRectF segmentRect(int index) const;

  // The lines segment `index` shows its label on at the present width: one where it fits.
  QStringList segmentLines(int index) const;
  // Whether the segments stand one under another at the present width.
  bool isStacked() const;

  void activate() override;
  // Every label on one line; the height is the one the present width needs once laid out.
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QAccessible::Role accessibleRole() const override { return QAccessible::Grouping; }
  QString accessibleValue() const override;

 Q_SIGNALS:
  void selectionChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct Metrics;
  struct Arrangement;
  Metrics metrics() const;
  Arrangement arrangementAt(const Metrics& m, double width) const;
  QRectF segmentRect(const Arrangement& a, int index) const;
  int segmentAt(const QPointF& pos) const;
  QSet<int> selected_, disabled_;
  QStringList segments_;
  bool multi_ = false;
  int focus_ = 0, hover_ = -1;
  mutable int hintedHeight_ = -1;  // the height sizeHint() last gave
};

// Tabs across the top of a page; the current one carries the theme's indicator.
class OrvoTabBar : public OrvoControl {
  Q_OBJECT
 public:
  explicit OrvoTabBar(const QStringList& tabs = {}, QWidget* parent = nullptr);
  void setTabs(const QStringList& tabs);
  QStringList tabs() const { return tabs_; }
  int currentIndex() const { return current_; }
  void setCurrentIndex(int index);
  QRectF tabRect(int index) const;
  // A scrollable bar gives every tab its whole label, from the start, and is as wide as they make
  // it: for a bar inside a view that scrolls sideways. Off by default: the tabs share the width.
  void setScrollable(bool scrollable);
  bool isScrollable() const { return scrollable_; }
  // The label as the tab paints it at the present width: whole, or cut with an ellipsis.
  QString shownLabel(int index) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  QAccessible::Role accessibleRole() const override { return QAccessible::PageTabList; }
  QString accessibleValue() const override { return tabs_.value(current_); }

 Q_SIGNALS:
  void currentChanged(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // Each tab's width: equal shares while every label fits one, else each label's need and an equal
  // share of what is left, else shares in proportion to the needs.
  QList<double> tabWidths() const;
  // What each label needs, padding included.
  QList<double> labelNeeds() const;
  QStringList tabs_;
  int current_ = -1, hover_ = -1, pressed_ = -1;
  bool scrollable_ = false;
};
