// The "Dazirer Azizo" calls page of the lite desktop: the number button, the Keypad, Recents,
// Contacts and Voicemail segments, the dial pad with its display and action button, the card of
// the call in progress, the edge handle into the in-call panel, and the number dialog. The page
// keeps nothing of its own: it shows the desktop's state and calls its operations. On the keypad
// a hardware keyboard's digits, "*", "#", Backspace and Enter do what the pad's keys do.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/phone/orvo_phone_service.h"
#include "app/phone/pages/orvo_lite_components.h"
#include "app/toolkit/orvo_control.h"

class OrvoButton;
class OrvoInCallGlassPanel;
class OrvoLiteDesktop;
class OrvoText;
class OrvoTextField;
class OrvoThemeScope;
class QScrollArea;
class QStackedLayout;

namespace orvo_lite {

// The keypad table, as (key, letters), shared with the in-call panel.
struct DialKeySpec {
  const char* key;
  const char* letters;
};
extern const DialKeySpec kDialKeys[12];

// True for the stages in which the keys send tones and the panel may show.
bool callIsConnected(OrvoCallStage stage);

class DialKey : public OrvoControl {
  Q_OBJECT
 public:
  DialKey(QString key, QString letters, std::function<void(QString)> onTap, QWidget* parent = nullptr);
  void setCompact(bool compact);
  bool isCompact() const { return compact_; }
  // Drawn for the in-call panel's dark glass.
  void setGlass(bool glass) { glass_ = glass; }
  void activate() override {
    if (onTap_) onTap_(key_);
  }
  QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
  QString accessibleLabel() const override { return key_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString key_, letters_;
  std::function<void(QString)> onTap_;
  bool compact_ = false;
  bool glass_ = false;
};

// Three columns of the twelve keys, sized from the height the grid is given.
class KeyGrid : public QWidget {
  Q_OBJECT
 public:
  // How tall a key is in a grid of height `height`, and whether it is compact.
  struct Sizing {
    bool compact = false;
    double rowGap = 10;
    double keyHeight = 48;
  };
  static Sizing sizingFor(double height, double textScale);
  // The in-call panel's grid: 10 points apart, keys (H - 30) / 4 high within 48..96.
  static Sizing panelSizingFor(double height);

  // `panel`: sized as the in-call panel's grid.
  KeyGrid(const QString& keyPrefix, std::function<void(QString)> onTap, bool panel = false, QWidget* parent = nullptr);
  QList<DialKey*> keys() const { return keys_; }
  Sizing sizing() const { return sizing_; }
  // Four rows of the smallest keys (48 high, the least a finger hits), so the page around the grid
  // scrolls rather than cut a row. The page's grid asks for no more: it grows into the room a tall
  // window leaves, and a short one scrolls no further than it must.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QList<DialKey*> keys_;
  Sizing sizing_;
  bool panel_ = false;
};

// The strip at the page's right edge that opens the panel by a tap or a drag to the left.
class EdgeHandle : public OrvoControl {
  Q_OBJECT
 public:
  explicit EdgeHandle(std::function<void()> onOpen, QWidget* parent = nullptr);
  void activate() override {
    if (onOpen_) onOpen_();
  }
  QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
  QString accessibleLabel() const override { return QStringLiteral("Swipe left for in-call keypad and notes"); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void()> onOpen_;
  std::optional<QPointF> dragFrom_;
  bool opened_ = false;
};

class ActiveCallCard : public LiteLooked {
  Q_OBJECT
 public:
  explicit ActiveCallCard(OrvoLiteDesktop* desktop, QWidget* parent = nullptr);
  void sync(const OrvoCallSnapshot& call);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void restyle() override;

 private:
  OrvoLiteDesktop* desktop_;
  OrvoText* status_;
  OrvoText* peer_;
  OrvoText* message_;
  QWidget* incomingRow_;
  QWidget* controlsRow_;
  OrvoButton* mute_;
  OrvoButton* speaker_;
  OrvoButton* keypad_;
  bool incoming_ = false;
};

class CallsLitePage : public LiteLooked {
  Q_OBJECT
 public:
  explicit CallsLitePage(OrvoLiteDesktop* desktop, QWidget* parent = nullptr);
  ~CallsLitePage() override;
  void sync();
  OrvoInCallGlassPanel* panel() const { return panel_; }
  OrvoTextField* numberDisplay() const { return display_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void restyle() override;

 private:
  void placeOverlays();
  void applyCallTheme();
  // A hardware key as the pad's own key: true when it was one.
  bool typeKey(QKeyEvent* event);
  void removeAtCaret();
  void runAction();

  OrvoLiteDesktop* desktop_;
  OrvoThemeScope* theme_;
  LitePageShell* shell_;
  QScrollArea* scroll_;
  ActiveCallCard* card_;
  OrvoButton* numberButton_;
  SegmentedBar* tabs_;
  QStackedLayout* contents_;
  OrvoTextField* display_;
  OrvoButton* backspace_ = nullptr;
  KeyGrid* grid_;
  InlineNotice* notice_;
  OrvoButton* action_;
  EdgeHandle* edge_;
  QPointer<OrvoInCallGlassPanel> panel_;
  bool themeWatched_ = false;
};

// The number dialog: search numbers by area code and claim one. Answers the claimed profile, or
// nothing when cancelled. `areaCode` keeps the typed area code between openings.
QCoro::Task<std::optional<OrvoPhoneProfile>> chooseNumberDialog(QWidget* context, std::shared_ptr<OrvoPhoneService> service,
                                                               QString initialAreaCode,
                                                               std::function<void(QString)> onAreaCodeChanged);

}  // namespace orvo_lite
