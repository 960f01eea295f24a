// The chat tools strip under a conversation's composer: a handle that expands into four tools
// (Word Board, Prayer Share, AirDrop, Animated Emojis) and, when the Duvuruziz can be opened, a
// round button that opens it directly. The strip does no work itself: each tool runs the action
// it was handed, and a tool without one shows disabled.
#pragma once

#include <QtWidgets/QWidget>
#include <functional>

#include "app/toolkit/orvo_control.h"

class QTimer;
class QVariantAnimation;
class OrvoButton;
class ChatToolsHandle;
class DuvuruzizOpenButton;

struct OrvoChatToolsActions {
  std::function<void()> onDuvuruziz;
  std::function<void()> onPrayerShare;
  std::function<void()> onAnimatedEmojis;
  std::function<void()> onAirDrop;
};

class OrvoChatToolsTab : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeaderHeight = 44;
  static constexpr int kSwitchMs = 180;
  static constexpr double kDragThreshold = 32;

  explicit OrvoChatToolsTab(OrvoChatToolsActions actions = {}, QWidget* parent = nullptr);

  // New actions (none while a send runs); the expanded state stays.
  void setActions(OrvoChatToolsActions actions);
  const OrvoChatToolsActions& actions() const { return actions_; }

  bool isExpanded() const { return expanded_; }
  // Setting the state it already has does nothing.
  void setExpanded(bool expanded);
  // The vertical distance of the running long-press drag from where it began (negative upwards).
  double dragOffset() const { return dragOffset_; }

  ChatToolsHandle* handle() const { return handle_; }
  QWidget* duvuruzizButton() const;
  // The tools in reading order: Word Board, Prayer Share, AirDrop, Animated Emojis.
  QList<OrvoButton*> tools() const { return tools_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 Q_SIGNALS:
  void expandedChanged(bool expanded);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  friend class ChatToolsHandle;
  void rebuildHeader();
  void restyle();
  void layoutParts();
  void longPressStarted();
  void longPressMoved(double offset);
  int toolsHeight() const;

  OrvoChatToolsActions actions_;
  bool expanded_ = false;
  double dragOffset_ = 0;
  double shownFraction_ = 0;  // 0 collapsed .. 1 expanded, animated
  ChatToolsHandle* handle_;
  DuvuruzizOpenButton* openButton_;
  QWidget* toolsArea_;
  QWidget* toolsGrid_;
  QList<OrvoButton*> tools_;
  QVariantAnimation* animation_;
};

// The strip's handle: the whole header band, or an icon button at its top right when the header
// holds the Duvuruziz button. A tap toggles the strip; a long press followed by a vertical drag
// expands it past 32 pixels up and collapses it past 32 pixels down.
class ChatToolsHandle : public OrvoControl {
  Q_OBJECT
 public:
  static constexpr int kLongPressMs = 500;
  static constexpr double kTapSlop = 18;

  explicit ChatToolsHandle(OrvoChatToolsTab* strip);
  // Band: the whole header; otherwise a 40 x 40 icon button.
  void setBand(bool band);
  bool isBand() const { return band_; }
  // What assistive technology reads, and the icon button's tooltip.
  QString label() const;
  QString tooltipText() const;
  void refreshTooltip();
  // A long press is running (its drag now changes the strip).
  bool isLongPressed() const { return longPressed_; }

  void activate() override;
  QSize sizeHint() const override;
  QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
  QString accessibleLabel() const override { return label(); }
  void addAccessibleState(QAccessible::State& state) const override;

 protected:
  bool enterActivates() const override { return true; }
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  OrvoChatToolsTab* strip_;
  QTimer* longPress_;
  QPointF pressAt_;
  bool tracking_ = false;
  bool longPressed_ = false;
  bool band_ = true;
};
