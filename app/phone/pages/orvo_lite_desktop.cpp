/*
 * Shows the lite desktop as a stack of layers: wallpaper and shade at the bottom, then either the
 * welcome surface or one page, and the dock on top. Handlers change state_ and then call redraw(),
 * which pushes it into the layers and pages and lays them out. Pages are built on first use and
 * kept. Telephone work runs in coroutines; those that use the desktop after a wait hold a QPointer
 * to it and test that first. Call changes arrive through handleCallState(), and activationTimer_
 * repeats the check for the phone number.
 */
#include "app/phone/pages/orvo_lite_desktop.h"

#include <QtCore/QDateTime>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethod>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"
#include "app/personal/notebook/orvo_productivity_notebook.h"
#include "app/phone/orvo_voice_service.h"
#include "app/phone/pages/orvo_calls_page.h"
#include "app/phone/pages/orvo_in_call_glass_panel.h"
#include "app/phone/pages/orvo_lite_components.h"
#include "app/phone/pages/orvo_lite_pages.h"
#include "app/ports/orvo_page_registry.h"
#include "app/ports/orvo_program_pages.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/theme/orvo_theme_markers.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_painted_text.h"

// pageFor() wraps each page it builds in the area theme named here. Notebook and apps share one
// theme. The switch has no default, so a compiler can point out a destination added later; the
// last return covers values outside the enumeration.
QString orvoLiteAreaTheme(OrvoLiteDestination destination) {
  switch (destination) {
    case OrvoLiteDestination::calls: return QStringLiteral("calls");
    case OrvoLiteDestination::messages: return QStringLiteral("messages");
    case OrvoLiteDestination::notebook: return QStringLiteral("home-apps");
    case OrvoLiteDestination::trinity: return QStringLiteral("trinity-conversation");
    case OrvoLiteDestination::apps: return QStringLiteral("home-apps");
    case OrvoLiteDestination::settings: return QStringLiteral("settings");
  }
  return QStringLiteral("home-apps");
}

// The order of the tests forms the ranges: 20 to 5 is night, 6 to 11 morning, 12 to 16 afternoon,
// and what remains, 17 to 19, is evening. Hour 16 gives the third colour and hour 17 the last.
QColor orvoLiteSurfaceForHour(int hour) {
  if (hour < 6 || hour >= 20) return QColor::fromRgba(0xFF080D18);
  if (hour <= 11) return QColor::fromRgba(0xFF13233E);
  if (hour <= 16) return QColor::fromRgba(0xFF18304B);
  return QColor::fromRgba(0xFF171E38);
}

namespace orvo_lite {

// One flat fill: the palette's background, else the colour of the hour.
class TempleWallpaper : public QWidget {
 public:
  explicit TempleWallpaper(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("lite-wallpaper"));
    // Qt does not clear the background of an opaque widget before painting, so paintEvent() has to
    // cover the whole exposed area, and color_ needs a value before the first paint. redraw() in
    // the desktop's constructor sets it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
  }
  QColor color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter p(this);
    p.fillRect(event->rect(), color_);
  }

 private:
  QColor color_;
};

// A black layer between the wallpaper and everything above it. redraw() makes it dark behind a
// page and light behind the welcome surface, and mouse events pass through it.
class DesktopShade : public QWidget {
 public:
  explicit DesktopShade(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("lite-shade"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setOpacity(double opacity) {
    if (opacity == opacity_) return;
    opacity_ = opacity;
    update();
  }
  double opacity() const { return opacity_; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (opacity_ <= 0) return;
    QPainter p(this);
    // Opacity is scaled to the 0 to 255 alpha range with rounding: 0.74 becomes 189 and 0.12
    // becomes 31. Zero returned above without painting.
    p.fillRect(event->rect(), QColor(0, 0, 0, int(std::round(opacity_ * 255))));
  }

 private:
  double opacity_ = 0;
};

// The welcome surface: the brand, the mode pill, BACK, ORVO HOME and the notebook.
class DesktopWelcome : public LiteLooked {
 public:
  // The children are created without a parent and are adopted when their layouts join the column,
  // which is set on this widget. The buttons capture the plain desktop pointer; the desktop is
  // also this widget's parent, so it outlives them.
  explicit DesktopWelcome(OrvoLiteDesktop* desktop, QWidget* parent)
      : LiteLooked(parent),
        brand_(new OrvoIcon(QStringLiteral("account_balance"), 22)),
        name_(liteText(QStringLiteral("VELMOR OS"), 16, 800)),
        line_(liteText(QStringLiteral("ORVO NATIVE • PINEPHONE"), 11, 600)),
        pill_(new StatusPill(QStringLiteral("CHILL MODE"), QColor::fromRgba(kLiteGreen))),
        cardTitle_(liteText(QStringLiteral("TEMPLE DESKTOP"), 14, 800)),
        cardLine_(liteText(QStringLiteral("Flat native surface"), 12, 0)) {
    setObjectName(QStringLiteral("lite-desktop-welcome"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 114);
    column->setSpacing(14);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* mark = new QWidget;
    mark->setObjectName(QStringLiteral("lite-brand-mark"));
    mark->setFixedSize(42, 42);
    auto* markBox = new QVBoxLayout(mark);
    markBox->setContentsMargins(0, 0, 0, 0);
    markBox->addWidget(brand_, 0, Qt::AlignCenter);
    header->addWidget(mark);
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    // liteText() has no argument for letter spacing, so the whole override is written again with
    // it. Later tints keep the spacing because liteTint() copies it.
    OrvoTextStyle wide;
    wide.size = 16;
    wide.weight = 800;
    wide.letterSpacing = 3;
    name_->setStyleOverride(wide);
    names->addWidget(name_);
    // Beside the mode pill on a phone: at a larger text size the line goes on to a second one.
    line_->setWordWrap(true);
    names->addWidget(line_);
    header->addLayout(names, 1);
    pill_->setObjectName(QStringLiteral("lite-efficiency-pill"));
    header->addWidget(pill_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* back = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("BACK"));
    back->setObjectName(QStringLiteral("lite-desktop-back"));
    back->setIconName(QStringLiteral("arrow_back"));
    back->setFixedHeight(52);
    orvoConnectPress(back, [desktop] { desktop->backFromDesktop(); });
    auto* home = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("ORVO HOME"));
    home->setObjectName(QStringLiteral("lite-desktop-home"));
    home->setIconName(QStringLiteral("home"));
    home->setFixedHeight(56);
    orvoConnectPress(home, [desktop] { desktop->returnToOrvoHome(); });
    row->addWidget(back);
    row->addWidget(home, 1);
    column->addLayout(row);
    auto* notebook = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("NOTEBOOK & REMINDERS"));
    notebook->setObjectName(QStringLiteral("native-desktop-open-notebook"));
    notebook->setIconName(QStringLiteral("sticky_note_2"));
    notebook->setFixedHeight(56);
    orvoConnectPress(notebook, [desktop] { desktop->open(OrvoLiteDestination::notebook); });
    column->addWidget(notebook);
    column->addStretch(1);
    auto* card = new LitePanel;
    card->setObjectName(QStringLiteral("lite-temple-card"));
    auto* cardBox = new QVBoxLayout(card);
    cardBox->setContentsMargins(26, 14, 26, 14);
    cardBox->setSpacing(2);
    for (OrvoText* t : {cardTitle_, cardLine_}) {
      t->setAlignment(Qt::AlignCenter);
      cardBox->addWidget(t);
    }
    column->addWidget(card, 0, Qt::AlignHCenter);
  }

  // Called on every redraw; StatusPill::set() returns early when nothing differs. Under a branded
  // palette the pill ignores this colour, and the wording alone tells the two modes apart.
  void sync(bool efficiency) {
    pill_->set(efficiency ? QStringLiteral("CHILL MODE") : QStringLiteral("BALANCED"),
               QColor::fromRgba(efficiency ? kLiteGreen : kLiteGold));
  }
  StatusPill* pill() const { return pill_; }
  // The dock stands over the welcome's foot: its last card keeps above the dock's `top`.
  void keepAbove(int top) {
    QMargins margins = layout()->contentsMargins();
    // The margin covers the distance from the dock's top to the bottom edge plus a gap of 16. At
    // height 720 and top 622 it is 98 + 16 = 114, the same as the margin set in the constructor.
    margins.setBottom(std::max(0, height() - top) + 16);
    layout()->setContentsMargins(margins);
  }

 protected:
  void restyle() override {
    const LiteColors c = liteColorsAt(this);
    brand_->setColor(c.accent);
    liteTint(name_, c.ink);
    liteTint(line_, c.muted);
    liteTint(cardTitle_, c.accent);
    liteTint(cardLine_, c.muted);
    update();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const LiteColors c = liteColorsAt(this);
    if (QWidget* mark = findChild<QWidget*>(QStringLiteral("lite-brand-mark"))) {
      const QRectF round(mark->mapTo(this, QPoint(0, 0)), mark->size());
      p.setPen(QPen(orvoWithOpacity(c.accent, 0.6), 1.2));
      p.setBrush(orvoWithOpacity(c.accent, 0.14));
      p.drawEllipse(round.adjusted(0.5, 0.5, -0.5, -0.5));
    }
  }

 private:
  OrvoIcon* brand_;
  OrvoText* name_;
  OrvoText* line_;
  StatusPill* pill_;
  OrvoText* cardTitle_;
  OrvoText* cardLine_;
};

// One dock button that reports taps through a callback instead of a signal, so the class needs no
// meta-object of its own. A tap does not mark the item: the mark follows from the desktop's state
// through LiteDock::sync().
class DockItem : public OrvoControl {
 public:
  DockItem(QString label, QString icon, std::function<void()> onTap, QWidget* parent)
      : OrvoControl(parent), label_(std::move(label)), icon_(std::move(icon)), onTap_(std::move(onTap)) {
    orvoExposePaintedTexts(this);
    setAccessibleName(QStringLiteral("Open ") + label_);
  }
  void setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    notifyStateChanged();
    update();
  }
  bool isSelected() const { return selected_; }
  void activate() override {
    if (onTap_) onTap_();
  }
  QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
  QString accessibleLabel() const override { return QStringLiteral("Open ") + label_; }
  void addAccessibleState(QAccessible::State& state) const override {
    OrvoControl::addAccessibleState(state);
    state.selectable = true;
    state.selected = selected_;
  }

 protected:
  bool isSelectedState() const override { return selected_; }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const LiteColors c = liteColorsAt(this);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (selected_) {
      p.setPen(QPen(orvoWithOpacity(c.accent, 0.7), 1));
      p.setBrush(c.selected);
      p.drawRoundedRect(box, 22, 22);
    } else if (states() & (OrvoState::hovered | OrvoState::pressed)) {
      p.setPen(Qt::NoPen);
      p.setBrush(orvoWithOpacity(c.ink, 0.07));
      p.drawRoundedRect(box, 22, 22);
    }
    const QColor ink = selected_ ? c.accent : c.ink;
    p.setPen(ink);
    // Icon and label are placed from the vertical middle, so they stay together as the dock grows.
    // In an item 80 high the icon box runs from 14 to 42 and the text starts at 44.
    orvoDrawIcon(p, QRectF(0, height() / 2.0 - 26, width(), 28), icon_, 26);
    QFont font(QString::fromLatin1(kOrvoBodyFamily));
    font.setPixelSize(int(std::round(13 * OrvoMediaScope::textScaleOf(this))));
    font.setBold(selected_);
    p.setFont(font);
    // As tall as the text's line: a fixed box cut its descenders at a large text size.
    p.drawText(QRectF(0, height() / 2.0 + 4, width(), QFontMetricsF(font).height()), Qt::AlignHCenter | Qt::AlignTop, label_);
    if (hasFocus()) paintFocusRing(p, box, OrvoCornerRadii::all(22));
  }

 private:
  QString label_, icon_;
  std::function<void()> onTap_;
  bool selected_ = false;
};

class LiteDock : public LiteLooked {
 public:
  LiteDock(OrvoLiteDesktop* desktop, QWidget* parent) : LiteLooked(parent) {
    setObjectName(QStringLiteral("lite-dock"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);
    calls_ = new DockItem(QStringLiteral("Calls"), QStringLiteral("phone"), [desktop] { desktop->open(OrvoLiteDestination::calls); }, this);
    calls_->setObjectName(QStringLiteral("lite-dock-calls"));
    messages_ = new DockItem(QStringLiteral("Messages"), QStringLiteral("message"),
                             [desktop] { desktop->open(OrvoLiteDestination::messages); }, this);
    messages_->setObjectName(QStringLiteral("lite-dock-messages"));
    row->addWidget(calls_, 1);
    row->addWidget(messages_, 1);
  }
  // An empty optional equals no destination, so both items are cleared on the welcome surface.
  // They are also cleared on pages without a dock item, such as settings.
  void sync(std::optional<OrvoLiteDestination> destination) {
    calls_->setSelected(destination == OrvoLiteDestination::calls);
    messages_->setSelected(destination == OrvoLiteDestination::messages);
  }
  // layoutLayers() derives the dock's height from this value, so the room for the label grows with
  // the text scale: 80 at scale 1, 120 at 1.5.
  double itemHeight() const { return 80 * OrvoMediaScope::textScaleOf(this); }

 protected:
  void restyle() override { update(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const LiteColors c = liteColorsAt(this);
    p.setPen(QPen(c.outline, 1));
    p.setBrush(orvoWithOpacity(c.surface, c.branded ? 0.96 : 0.92));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 26, 26);
  }

 private:
  DockItem* calls_;
  DockItem* messages_;
};

}  // namespace orvo_lite

using namespace orvo_lite;

namespace {

// The suffixes begin with a blank because they are appended straight to a phone number.
const QString kReadySuffix = QStringLiteral(" is ready.");
const QString kActivatingSuffix = QStringLiteral(" is activating.");
const QString kNoteSaved = QStringLiteral("Note saved on this PinePhone.");

// The hour comes from the clock passed in and not from the system time directly, so a desktop
// given its own clock also takes its surface colour from it.
int localHour(const OrvoClock& clock) {
  return QDateTime::fromMSecsSinceEpoch(clock.nowMillis()).toLocalTime().time().hour();
}

// A failure's own sentence when it is meant for the screen, else the operation's.
QString sentenceOf(const std::exception_ptr& failure, const QString& fallback) {
  // Rethrowing is how a stored exception gets its type back, so that the catch clauses can sort
  // it. The pointer must not be null: callers pass std::current_exception() from inside a handler.
  try {
    std::rethrow_exception(failure);
  } catch (const OrvoPhoneFailure& error) {
    return error.message();
  } catch (...) {
    return fallback;
  }
}

}  // namespace

OrvoLiteDesktop::OrvoLiteDesktop(const OrvoLiteDesktopInputs& inputs, const OrvoPageRegistry* pages, OrvoClock* clock,
                                 QWidget* parent)
    : QWidget(parent), inputs_(inputs), pages_(pages), clock_(clock ? *clock : OrvoClock::system()) {
  setObjectName(QStringLiteral("orvo-lite-desktop"));
  // Picked once per opening: a desktop opened at 19:59 keeps the evening colour.
  state_.desktopSurface = orvoLiteSurfaceForHour(localHour(clock_));
  state_.efficiencyMode = inputs_.efficiencyMode;
  // If both flags are set, messages win. The flags stay in inputs_ as well, since the back
  // handlers use them to tell whether this page was the entry point.
  if (inputs_.openMessages) state_.destination = OrvoLiteDestination::messages;
  else if (inputs_.openCalls) state_.destination = OrvoLiteDestination::calls;
  phoneService_ = std::make_shared<OrvoPhoneService>(inputs_.auth);
  voicePort_ = inputs_.voice;
  if (voicePort_) {
    // The snapshot is read before subscribing, so a call that is already running when the desktop
    // opens is known without waiting for its next change.
    state_.lastCall = voicePort_->snapshot();
    callSubscription_ = connect(voicePort_.data(), &OrvoVoiceServicePort::states, this, &OrvoLiteDesktop::handleCallState);
  }
  // The timer uses the desktop's own clock, so a clock passed in governs the waits too. It is
  // single shot: each refresh decides for itself whether another round follows.
  activationTimer_ = new OrvoClockTimer(clock_, this);
  activationTimer_->setSingleShot(true);
  connect(activationTimer_, &OrvoClockTimer::timeout, this, [this] { refreshPhoneActivation(activationForce_); });

  // Siblings stack in the order they are created, so this order puts the wallpaper lowest, then
  // shade, welcome, page area and dock. The pointers must all be set before the first redraw()
  // below, which uses each of them.
  wallpaper_ = new TempleWallpaper(this);
  shade_ = new DesktopShade(this);
  welcome_ = new DesktopWelcome(this, this);
  pageArea_ = new QWidget(this);
  pageArea_->setObjectName(QStringLiteral("lite-page-area"));
  pageStack_ = new QStackedLayout(pageArea_);
  pageStack_->setContentsMargins(0, 0, 0, 0);
  emptyPage_ = new QWidget;
  emptyPage_->setObjectName(QStringLiteral("lite-empty-page"));
  pageStack_->addWidget(emptyPage_);
  dock_ = new LiteDock(this, this);
  if (QInputMethod* input = QGuiApplication::inputMethod()) {
    connect(input, &QInputMethod::keyboardRectangleChanged, this, [this] { layoutLayers(); });
    connect(input, &QInputMethod::visibleChanged, this, [this] { layoutLayers(); });
  }
  orvoWatchTamberloLook(this, [this] { redraw(); });
  redraw();
}

// The timer and the call subscription are stopped first, so neither can reach a handler while the
// child widgets are being destroyed.
OrvoLiteDesktop::~OrvoLiteDesktop() {
  cancelActivationTimer();
  disconnect(callSubscription_);
}

// Gives null when there is no port, so callers test the result before use. Answering and declining
// go through voicePort_ directly and do not need the service found here.
OrvoVoiceService* OrvoLiteDesktop::voice() const { return voicePort_ ? OrvoVoiceService::from(voicePort_.data()) : nullptr; }

OrvoAuthStatus OrvoLiteDesktop::authStatus() const {
  return inputs_.auth ? inputs_.auth->status() : OrvoAuthStatus::signedOut;
}

// Only the efficiency mode and its callback are taken over; the entry flags, the account and the
// voice port stay as they were at construction. The callback is not run here, so a change coming
// from the owner is not reported back to it.
void OrvoLiteDesktop::setInputs(const OrvoLiteDesktopInputs& inputs) {
  const bool changed = inputs.efficiencyMode != inputs_.efficiencyMode;
  inputs_.efficiencyMode = inputs.efficiencyMode;
  inputs_.onEfficiencyModeChanged = inputs.onEfficiencyModeChanged;
  if (changed) {
    state_.efficiencyMode = inputs.efficiencyMode;
    redraw();
  }
}

// Screen.

void OrvoLiteDesktop::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  const LiteColors c = liteColorsAt(this);
  p.fillRect(event->rect(), c.branded ? c.background : QColor::fromRgba(0xFF05070A));
}

void OrvoLiteDesktop::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutLayers();
}

void OrvoLiteDesktop::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Colours can differ once the desktop has its final parent, so every show draws again. The phone
  // check below is queued on the first show only; a queued call to a destroyed object is dropped
  // by Qt.
  redraw();
  if (firstFrameSeen_) return;
  firstFrameSeen_ = true;
  // After the first frame, and only while the desktop is still open.
  QMetaObject::invokeMethod(this, [this] { refreshPhoneActivation(); }, Qt::QueuedConnection);
}

bool OrvoLiteDesktop::keyboardUp() const {
  const QInputMethod* input = QGuiApplication::inputMethod();
  // A visible input method is not enough: one that takes up no height covers nothing, so the dock
  // stays in place for it.
  return input && input->isVisible() && input->keyboardRectangle().height() > 0;
}

void OrvoLiteDesktop::layoutLayers() {
  const QRect all = rect();
  wallpaper_->setGeometry(all);
  shade_->setGeometry(all);
  welcome_->setGeometry(all);
  const bool keyboard = keyboardUp();
  // The dock grows with the text size: the page area and the welcome end above it.
  const int dockHeight = std::max(88, int(std::ceil(dock_->itemHeight())) + 8);
  // The dock is centred and at most 430 wide, with 10 pixels kept free on each side on narrow
  // screens: a width of 360 gives 340, starting at x 10.
  const int dockWidth = std::min(430, std::max(0, width() - 20));
  // At height 720 and text scale 1 the dock is 88 high: 80 for the item and 8 for the margins. Its
  // top is then at 622 and the page area ends at 616.
  const int dockTop = height() - 10 - dockHeight;
  // With the keyboard up the dock is hidden further down, so the page may use the full height.
  pageArea_->setGeometry(0, 0, width(), std::max(0, keyboard ? height() : dockTop - 6));
  // keepAbove() reads the welcome's own height, so the geometry set above must come first.
  welcome_->keepAbove(dockTop);
  dock_->setGeometry((width() - dockWidth) / 2, dockTop, dockWidth, dockHeight);
  dock_->setVisible(!keyboard);
  dock_->raise();
}

QWidget* OrvoLiteDesktop::pageFor(OrvoLiteDestination destination) {
  const int key = int(destination);
  // A page built earlier is returned as it is, with whatever its widgets hold. The map stores the
  // themed wrapper, while callsPage_, messagesPage_ and settingsPage_ point at the pages inside.
  if (QWidget* page = built_.value(key)) return page;
  QWidget* page = nullptr;
  // These callbacks are handed to pages made by the registry. The guarded pointer turns a late
  // call into nothing if the desktop has gone by then.
  const QPointer<OrvoLiteDesktop> self(this);
  switch (destination) {
    case OrvoLiteDestination::calls: page = callsPage_ = new CallsLitePage(this); break;
    case OrvoLiteDestination::messages: page = messagesPage_ = new MessagesLitePage(this); break;
    case OrvoLiteDestination::apps: page = new AppsLitePage(this); break;
    case OrvoLiteDestination::settings: page = settingsPage_ = new SettingsLitePage(this); break;
    case OrvoLiteDestination::notebook:
      if (pages_) page = pages_->make(OrvoNativeDesktopNotebookInputs{[self] {
        if (self) self->returnToWallpaper();
      }});
      break;
    case OrvoLiteDestination::trinity:
      if (pages_) {
        OrvoNativeTrinityCoreInputs in;
        in.platformLabel = QStringLiteral("windows");
        in.boundaryLabel = QStringLiteral("Portable verification boundary");
        in.efficiencyMode = state_.efficiencyMode;
        in.onOpenSettings = [self] {
          if (self) self->open(OrvoLiteDestination::settings);
        };
        in.onBack = [self] {
          if (self) self->returnToWallpaper();
        };
        page = pages_->make(in);
      }
      break;
  }
  // A neighbour not registered leaves the page area empty.
  if (!page) return emptyPage_;
  auto* themed = new OrvoDreamAreaTheme(orvoLiteAreaTheme(destination), page);
  pageStack_->addWidget(themed);
  built_.insert(key, themed);
  return themed;
}

// The one place where state becomes visible; handlers call it after their changes. It does not
// alter state_, so calling it twice in a row gives the same screen.
void OrvoLiteDesktop::redraw() {
  const LiteColors c = liteColorsAt(this);
  wallpaper_->setColor(c.branded ? c.background : state_.desktopSurface);
  // Black at 0.74 behind an open page, 0.12 behind the welcome surface. A branded background is
  // left at its exact colour.
  shade_->setOpacity(c.branded ? 0 : (state_.destination ? 0.74 : 0.12));
  welcome_->setVisible(!state_.destination);
  welcome_->sync(state_.efficiencyMode);
  pageArea_->setVisible(state_.destination.has_value());
  // This runs before the sync() calls below because pageFor() may build the page now. The new page
  // is then filled with the current state in the same pass.
  if (state_.destination) pageStack_->setCurrentWidget(pageFor(*state_.destination));
  if (callsPage_) callsPage_->sync();
  if (messagesPage_) messagesPage_->sync();
  if (settingsPage_) settingsPage_->sync();
  dock_->sync(state_.destination);
  layoutLayers();
  update();
  Q_EMIT redrawn();
}

void OrvoLiteDesktop::unfocus() {
  // Leaving a page with its field still focused would keep that hidden field as the target for
  // typing, so the navigation methods clear it first. Focus outside the desktop is left alone.
  if (QWidget* focused = focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
}

// Navigation.

void OrvoLiteDesktop::open(OrvoLiteDestination destination) {
  unfocus();
  state_.destination = destination;
  redraw();
}

void OrvoLiteDesktop::returnToWallpaper() {
  unfocus();
  // Only the destination is cleared. Built pages stay in built_ and the rest of the state is kept,
  // so a message draft or a dialled number is still there when the page is opened again.
  state_.destination.reset();
  redraw();
}

void OrvoLiteDesktop::backFromDesktop() {
  unfocus();
  if (OrvoNavigator* navigator = OrvoNavigator::maybeOf(this)) navigator->maybePop();
}

void OrvoLiteDesktop::returnToOrvoHome() {
  unfocus();
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
  if (!navigator || navigator->routes().isEmpty()) return;
  // The bottom route is remembered by pointer and everything above it is popped. On an empty
  // navigator first() would be invalid, hence the test above.
  OrvoRoute* first = navigator->routes().first();
  navigator->popUntil([first](OrvoRoute* route) { return route == first; });
}

void OrvoLiteDesktop::backFromMessages() {
  // If the desktop was opened straight into messages, back leads to the previous route; otherwise
  // it leads to the welcome surface. The latter is also the way out when there is no route to
  // return to.
  if (!inputs_.openMessages) {
    returnToWallpaper();
    return;
  }
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
  if (navigator && navigator->canPop()) navigator->maybePop();
  else returnToWallpaper();
}

void OrvoLiteDesktop::backFromCalls() {
  if (state_.callPanelOpen) return;  // the panel answers back itself
  unfocus();
  // Back goes one level at a time: from tab 2 the first press shows the keypad, tab 0, and only
  // the next one leaves the calls page.
  if (state_.callsTab != 0) {
    state_.callsTab = 0;
    redraw();
    return;
  }
  if (inputs_.openCalls) {
    OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
    if (navigator && navigator->canPop()) navigator->maybePop();
    else returnToWallpaper();
    return;
  }
  returnToWallpaper();
}

// True lets the route close, false means the request was used up here. Opened straight into calls,
// tab 0 with no panel lets the route go, while tab 2 returns to the keypad and refuses.
bool OrvoLiteDesktop::pageWillPop() {
  const auto& s = state_;
  if (!s.destination) return true;
  if (inputs_.openCalls && s.destination == OrvoLiteDestination::calls && s.callsTab == 0 && !s.callPanelOpen) return true;
  if (inputs_.openMessages && s.destination == OrvoLiteDestination::messages) return true;
  // Refused: the page takes the back request itself.
  switch (*s.destination) {
    case OrvoLiteDestination::calls: backFromCalls(); break;
    case OrvoLiteDestination::messages: backFromMessages(); break;
    default: returnToWallpaper(); break;
  }
  return false;
}

// Modes and messages.

void OrvoLiteDesktop::setEfficiencyMode(bool on) {
  // Asking for the current mode ends here, so the owner's callback below runs only for a real
  // change, and after the screen already shows it.
  if (on == state_.efficiencyMode) return;
  state_.efficiencyMode = on;
  // Zizerod Core shows the mode it was built with: it is built again when next opened.
  if (QWidget* trinity = built_.take(int(OrvoLiteDestination::trinity))) {
    if (state_.destination == OrvoLiteDestination::trinity) built_.insert(int(OrvoLiteDestination::trinity), trinity);
    else trinity->deleteLater();
  }
  redraw();
  if (inputs_.onEfficiencyModeChanged) inputs_.onEfficiencyModeChanged(on);
}

void OrvoLiteDesktop::guardMessage() {
  // Both branches only write a notice, and the draft is not changed. A draft of nothing but blanks
  // counts as empty.
  state_.messageNotice = orvoIsBlank(state_.messageDraft)
                             ? QStringLiteral("Write a message first. Nothing was sent.")
                             : QStringLiteral("Not sent — the messaging adapter is not connected. Your draft remains on this screen.");
  redraw();
}

void OrvoLiteDesktop::setMessagesChannel(int channel) {
  // Values outside the two channels are pulled to the nearest one: 5 becomes 1 and -1 becomes 0.
  // The notice belonged to the earlier attempt, so it goes.
  state_.messagesChannel = std::clamp(channel, 0, 1);
  state_.messageNotice.reset();
  redraw();
}

void OrvoLiteDesktop::messageDraftChanged(const QString& text) {
  // Any edit clears the notice, since it described the text as it was before.
  state_.messageDraft = text;
  state_.messageNotice.reset();
  redraw();
}

// Telephone.

void OrvoLiteDesktop::setNotice(std::optional<QString> notice) { state_.callNotice = std::move(notice); }

void OrvoLiteDesktop::cancelActivationTimer() {
  if (activationTimer_) activationTimer_->stop();
}

// The wait is in microseconds: 2'000'000 is two seconds. The flag is kept in a member because the
// timeout carries no arguments, and the latest start decides its value.
void OrvoLiteDesktop::startActivationTimer(qint64 micros, bool forceVoiceRegistration) {
  // One timer: a new start replaces the pending one.
  activationForce_ = forceVoiceRegistration;
  activationTimer_->start(micros);
}

QCoro::Task<void> OrvoLiteDesktop::registerVoice(bool force) {
  const QPointer<OrvoLiteDesktop> self(this);
  OrvoVoiceService* service = voice();
  if (!service) co_return;
  // Success is silent here. A failure with a sentence of its own replaces the notice; anything
  // else is only logged, so the notice on screen stays as it is.
  try {
    auto registering = service->registerClient(force);
    co_await std::move(registering);
  } catch (const OrvoError& error) {
    // The notice already says the number is ready: the failure says why calls are not.
    if (!self) co_return;
    setNotice(error.message());
    redraw();
  } catch (...) {
    orvoLog("Phone", QStringLiteral("the call service could not register"));
  }
}

// Runs from the first show, from the timer and after a number is claimed. It waits for the
// account, asks for a client token as proof that the number works, and then registers for calls.
// The force flag is handed through every retry, so the final registration still gets it.
QCoro::Task<void> OrvoLiteDesktop::refreshPhoneActivation(bool forceVoiceRegistration) {
  const QPointer<OrvoLiteDesktop> self(this);
  if (authStatus() != OrvoAuthStatus::signedIn) {
    // The account may still be restoring: look again in 2 s, at most 30 times.
    if (state_.activationAttempts < kMaxAccountPolls) {
      ++state_.activationAttempts;
      startActivationTimer(2'000'000, forceVoiceRegistration);
    }
    co_return;
  }
  // The coroutine keeps its own shared reference, so the service stays alive during the wait even
  // if the desktop is destroyed.
  const std::shared_ptr<OrvoPhoneService> service = phoneService_;
  bool tokenFailed = false;
  try {
    auto requesting = service->getClientToken();
    const OrvoPhoneToken token = co_await std::move(requesting);
    if (!self) co_return;
    // A timer may have been started while the token was on its way. The number is confirmed now,
    // so that further round is stopped and the count starts afresh.
    cancelActivationTimer();
    state_.activationAttempts = 0;
    state_.phoneProfile = OrvoPhoneProfile{token.phoneNumber, QStringLiteral("active")};
    state_.activating = false;
    setNotice(token.phoneNumber + kReadySuffix);
    redraw();
  } catch (...) {
    // Only a local variable is written in the handler, because the desktop may have been destroyed
    // during the wait. The members are touched after the test of self.
    tokenFailed = true;
  }
  if (!self) co_return;
  if (tokenFailed) {
    // Nothing shown; only a claimed number that is still activating is tried again.
    if (!state_.activating || state_.activationAttempts >= kMaxActivationRetries) co_return;
    ++state_.activationAttempts;
    // Each retry comes 20 seconds after a failure. It uses the same counter as the account polls,
    // which success and a newly claimed number set back to zero.
    startActivationTimer(20'000'000, forceVoiceRegistration);
    co_return;
  }
  auto registering = registerVoice(forceVoiceRegistration);
  co_await std::move(registering);
}

QCoro::Task<void> OrvoLiteDesktop::choosePhoneNumber() {
  if (authStatus() != OrvoAuthStatus::signedIn) {
    setNotice(QStringLiteral("Sign in to choose your ORVO number."));
    redraw();
    co_return;
  }
  // A second tap while the dialog is open does nothing. The flag is set before the wait and
  // cleared after it whatever the result, but not on a desktop that no longer exists.
  if (dialogOpen_) co_return;
  dialogOpen_ = true;
  const QPointer<OrvoLiteDesktop> self(this);
  // The area code is stored as it is handed over, apart from the dialog's result, so it can be
  // offered again after a cancelled choice.
  const std::function<void(QString)> keepAreaCode = [self](QString text) {
    if (self) self->state_.areaCodeText = std::move(text);
  };
  auto choosing = chooseNumberDialog(this, phoneService_, state_.areaCodeText, keepAreaCode);
  const std::optional<OrvoPhoneProfile> chosen = co_await std::move(choosing);
  if (!self) co_return;
  dialogOpen_ = false;
  if (!chosen) co_return;
  state_.phoneProfile = *chosen;
  const bool active = chosen->isActive();
  // An active number goes straight to registration. One that is not marks the state as activating,
  // which is what allows refreshPhoneActivation() to retry after a failed token.
  if (!active) state_.activating = true;
  setNotice(chosen->phoneNumber + (active ? kReadySuffix : kActivatingSuffix));
  redraw();
  if (active) {
    registerVoice(true);
    co_return;
  }
  // The count restarts for the new number. The first look comes after 3 seconds, and if the token
  // is still refused, the following ones come at 20 second intervals.
  state_.activationAttempts = 0;
  cancelActivationTimer();
  startActivationTimer(3'000'000, true);
}

void OrvoLiteDesktop::handleCallState(const OrvoCallSnapshot& snapshot) {
  state_.lastCall = snapshot;
  // A snapshot without a message leaves the present notice standing.
  if (snapshot.message) setNotice(*snapshot.message);
  // The panel is closed here only once the call is no longer busy. This method does not open it;
  // that is done by openCallPanel().
  if (!snapshot.isBusy() && state_.callPanelOpen) {
    OrvoInCallGlassPanel* panel = callsPage_ ? callsPage_->panel() : nullptr;
    if (panel && panel->hasUnsavedNote()) {
      // A note is never dropped with its call: the panel stays until it is saved.
      callPanelHeld_ = true;
      redraw();
      panel->saveAtCallEnd();
      return;
    }
    // While the hold lasts, a later snapshot must not close the panel either, even if the note no
    // longer counts as unsaved.
    if (!callPanelHeld_) state_.callPanelOpen = false;
  }
  redraw();
}

QCoro::Task<void> OrvoLiteDesktop::answerCall() {
  const QPointer<OrvoLiteDesktop> self(this);
  const QPointer<OrvoVoiceServicePort> port = voicePort_;
  if (!port) co_return;
  try {
    // Nothing is written on success: the new stage of the call reaches the screen through
    // handleCallState().
    auto answering = port->answer();
    co_await std::move(answering);
  } catch (...) {
    // The sentence is taken while the exception is still the current one, and self is tested
    // before it is shown.
    const QString sentence = sentenceOf(std::current_exception(), QStringLiteral("The call could not be answered securely. Please try again."));
    if (!self) co_return;
    setNotice(sentence);
    redraw();
  }
}

QCoro::Task<void> OrvoLiteDesktop::placeCall() {
  const QString text = orvoTrim(state_.dialText);
  if (text.isEmpty()) {
    setNotice(QStringLiteral("Enter a number first."));
    redraw();
    co_return;
  }
  OrvoVoiceService* service = voice();
  if (!service || authStatus() != OrvoAuthStatus::signedIn) {
    setNotice(QStringLiteral("Sign in to make ORVO calls."));
    redraw();
    co_return;
  }
  const QPointer<OrvoLiteDesktop> self(this);
  std::optional<QString> failure;
  // Normalising the number is inside the try block, so a failure there is shown in the same way as
  // one from the call itself. The input has already been trimmed and found not empty.
  try {
    const QString number = normalizeUsCallNumber(text);
    auto placing = service->placeCall(number);
    co_await std::move(placing);
  } catch (...) {
    failure = sentenceOf(std::current_exception(), QStringLiteral("The call could not connect. Please try again."));
  }
  if (!self || !failure) co_return;
  setNotice(failure);
  redraw();
}

void OrvoLiteDesktop::closeCallPanel(bool noteSaved) {
  // The confirmation appears only for a panel held past the end of its call. The hold is read
  // here, so it must not be cleared before this line.
  if (noteSaved && callPanelHeld_) setNotice(kNoteSaved);
  state_.callPanelOpen = false;
  callPanelHeld_ = false;
  state_.callsTab = 0;
  redraw();
}

void OrvoLiteDesktop::openCallPanel() {
  state_.callPanelOpen = true;
  redraw();
}

void OrvoLiteDesktop::setCallsTab(int tab) {
  // Tabs run from 0 to 3, with 0 the keypad; a value outside is pulled to the nearest end, so 7
  // becomes 3.
  state_.callsTab = std::clamp(tab, 0, 3);
  redraw();
}

// The same keys serve two purposes. During a connected call a key is sent as a tone and the
// dialled text stays as it was; otherwise it is appended until kMaxDialCharacters is reached,
// after which it is ignored.
void OrvoLiteDesktop::appendDialCharacter(const QString& key) {
  if (callIsConnected(state_.lastCall.stage)) {
    sendDtmf(key);
    return;
  }
  if (state_.dialText.size() >= kMaxDialCharacters) return;
  state_.dialText += key;
  setNotice(std::nullopt);
  redraw();
}

void OrvoLiteDesktop::removeDialCharacter(int selectionStart, int selectionEnd) {
  const int length = int(state_.dialText.size());
  if (length == 0) return;
  // A caret at the very start removes nothing before it, so it counts as no caret: the last
  // character goes, as it does with the usual caret at the end.
  if (selectionStart == 0 && selectionEnd == 0) selectionStart = selectionEnd = -1;
  // With "5551234" and a selection from 2 to 4, the characters at 2 and 3 go and "55234" remains.
  // A caret at 3 gives start and end 3, so start moves to 2 and one character goes. Without a
  // caret both are 7 and the last character goes. The end is at least 1, so start cannot become
  // negative.
  int end = selectionEnd > 0 ? std::min(selectionEnd, length) : length;
  int start = selectionStart >= 0 ? std::min(selectionStart, end) : end;
  if (start == end) start = end - 1;
  state_.dialText.remove(start, end - start);
  setNotice(std::nullopt);
  redraw();
  // The caret is placed after redraw() has synced the page, so the page's own update cannot move
  // it afterwards. It lands where the removed text began.
  if (callsPage_) callsPage_->numberDisplay()->lineEdit()->setCursorPosition(start);
}

void OrvoLiteDesktop::sendDtmf(const QString& key) {
  OrvoVoiceService* service = voice();
  if (!service) {
    setNotice(QStringLiteral("The calling service is unavailable."));
    redraw();
    return;
  }
  try {
    service->sendDtmf(key);
    // The screen is drawn again only if there was a notice to clear, so a run of tones does not
    // redraw the desktop for each key.
    if (state_.callNotice) {
      setNotice(std::nullopt);
      redraw();
    }
  } catch (const OrvoPhoneFailure& error) {
    setNotice(error.message());
    redraw();
  } catch (const OrvoStateError& error) {
    setNotice(error.message());
    redraw();
  } catch (...) {
    setNotice(QStringLiteral("The keypad tone could not be sent. Try again once connected."));
    redraw();
  }
}

// The text is taken by value because a coroutine's parameters live in its frame, where a reference
// could outlast its source. Errors are not caught, so they reach whoever awaits the save.
QCoro::Task<void> OrvoLiteDesktop::saveCallNote(QString text) {
  // The peer is read before the wait, so a call that starts during the save cannot change the
  // title. With a blank peer the title is "Call note".
  const QString peer = orvoTrim(state_.lastCall.peer);
  const QString title = peer.isEmpty() ? QStringLiteral("Call note") : QStringLiteral("Call with ") + peer;
  const OrvoProductivityNotebookStore store = OrvoProductivityNotebookStore::onDevice();
  const QString toolId = QStringLiteral("phone-call");
  auto saving = store.save(std::move(text), title, toolId);
  co_await std::move(saving);
}

void OrvoLiteDesktop::declineCall() {
  if (voicePort_) voicePort_->decline();
}

void OrvoLiteDesktop::hangUp() {
  if (OrvoVoiceService* service = voice()) service->hangUp();
}

void OrvoLiteDesktop::toggleMute() {
  if (OrvoVoiceService* service = voice()) service->toggleMute();
}

void OrvoLiteDesktop::toggleSpeaker() {
  OrvoVoiceService* service = voice();
  if (!service) return;
  // The lambda captures nothing and takes the service as a parameter. A coroutine copies its
  // parameters into its frame, while captures would be lost with the temporary lambda at the end
  // of this statement.
  [](OrvoVoiceService* s) -> QCoro::Task<void> {
    try {
      auto switching = s->toggleSpeaker();
      co_await std::move(switching);
    } catch (...) {
      orvoLog("Phone", QStringLiteral("the speaker could not be switched"));
    }
  }(service);
}

void OrvoLiteDesktop::setCallPanelHeld(bool held) {
  callPanelHeld_ = held;
  redraw();
}

// Label and tooltip follow the same order of cases as backFromCalls(), so the button names the
// place it leads to: the keypad from another tab, then the previous screen or the desktop. A
// change in one belongs in all three.
QString OrvoLiteDesktop::callsBackLabel() const {
  if (state_.callsTab != 0) return QStringLiteral("KEYPAD");
  return inputs_.openCalls ? QStringLiteral("BACK") : QStringLiteral("DESKTOP");
}

QString OrvoLiteDesktop::callsBackTooltip() const {
  if (state_.callsTab != 0) return QStringLiteral("Back to keypad");
  return inputs_.openCalls ? QStringLiteral("Back to previous screen") : QStringLiteral("Back to desktop");
}
