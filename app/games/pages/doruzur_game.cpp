/*
 * Runs one level at a time and the screen around it: a ticker steps an engine, and rebuild() turns
 * the engine's snapshot into painters, labels and veils. Input changes the engine or the held
 * flags, and time advances only while canRun() holds. Whatever covers, hides or leaves the page
 * goes through suspendInteraction(), and resumeIfEligible() is where the ticker starts again. A
 * win goes from frame() to completeLevel(), which stores the progress before attemptReward()
 * claims the rings, so a broken claim can be retried from the stored level. Coroutines can outlive
 * the widget and the store, so they hold guarded pointers and test them after a wait.
 */
#include "app/games/pages/doruzur_game.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>
#include <QtCore/QEvent>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/account/orvo_auth_controller.h"
#include "app/chrome/orvo_ring_press.h"
#include "app/chrome/orvo_shell_gesture_exclusion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_preferences.h"
#include "app/games/doruzur_progress.h"
#include "app/games/pages/doruzur_painters.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/sounds/orvo_os_sound_event.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_repaint_layer.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_painted_text.h"

namespace {

using namespace doruzur_texts;
namespace keys = doruzur_keys;


// The header buttons are 48 high and start at 4, which leaves another 4 below them.
constexpr int kHeaderHeight = 56;
const QColor kScreenCyan = QColor::fromRgba(0xFF9BE7FF);
const QColor kScreenGold = QColor::fromRgba(0xFFFFD166);
const QColor kScreenInk = QColor::fromRgba(0xFF06131F);
const QString kOrbitron = QStringLiteral("Orbitron");

// Rounds instead of cutting off: 9.96 reads 10.0 and 0.04 reads 0.0.
QString oneDecimal(double value) { return QString::number(value, 'f', 1); }

// The score face, registered once per process; later screens reuse it.
bool loadOrbitron() {
  // The static is set on the first call, so a failed registration is remembered and not tried
  // again. addApplicationFont() returns -1 on failure.
  static const bool loaded = QFontDatabase::addApplicationFont(QStringLiteral(":/assets/common/fonts/Orbitron.ttf")) >= 0;
  return loaded;
}

// An unreadable file gives a null pointer, not an empty image. The result is shared because each
// painter keeps its own reference, so a painter still on a layer holds its picture after the game
// lets go.
std::shared_ptr<const QImage> loadImage(const QString& path) {
  QImage image(path);
  if (image.isNull()) return nullptr;
  return std::make_shared<const QImage>(std::move(image));
}

// The veil over a frozen fire, with its title, lines and button.
class DoruzurVeil : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(0xB8030812));
  }
};

// A bar filled to a fraction.
class DoruzurBar : public QWidget {
 public:
  // Lets the mouse through, so a bar does not interrupt aiming by hover.
  DoruzurBar(QColor fill, QWidget* parent) : QWidget(parent), fill_(fill) { setAttribute(Qt::WA_TransparentForMouseEvents); }
  void setValue(double value) {
    // A NaN has to be replaced first: clamp() works by comparing and would let it through, and as
    // a NaN equals nothing the bar would then repaint on every call.
    value = std::clamp(_finiteOr(value), 0.0, 1.0);
    if (value == value_) return;
    value_ = value;
    update();
  }
  void setFill(QColor fill) {
    if (fill == fill_) return;
    fill_ = fill;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = track.height() / 2;
    painter.setPen(QPen(QColor::fromRgba(0x668AB4D8), 1));
    painter.setBrush(QColor::fromRgba(0x99071526));
    painter.drawRoundedRect(track, radius, radius);
    if (value_ <= 0) return;
    // The fill lies 2 pixels inside the track and is cut from the right. A widget 100 wide has a
    // track of 99 and room for 95, so a value of 0.5 draws 47.5.
    QRectF filled = track.adjusted(2, 2, -2, -2);
    filled.setWidth(filled.width() * value_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_);
    painter.drawRoundedRect(filled, filled.height() / 2, filled.height() / 2);
  }

 private:
  QColor fill_;
  double value_ = 0;
};

// The round well and spit controls: pressed, released and cancelled as a pointer goes.
class DoruzurRoundControl : public QWidget {
 public:
  DoruzurRoundControl(QString icon, QWidget* parent) : QWidget(parent), icon_(std::move(icon)) {
    orvoExposePaintedTexts(this);
    // Taking no focus leaves it with the game, whose Space key works only while the game itself is
    // focused.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
  }
  std::function<void()> onPress;
  std::function<void(bool cancelled)> onRelease;

  void setLook(QString icon, QStringList lines, bool lit, bool enabled, QColor accent) {
    // rebuild() passes the look on every frame; leaving early when nothing differs saves the
    // repaint.
    if (icon == icon_ && lines == lines_ && lit == lit_ && enabled == enabled_ && accent == accent_) return;
    icon_ = std::move(icon);
    lines_ = std::move(lines);
    lit_ = lit;
    enabled_ = enabled;
    accent_ = accent;
    update();
  }
  bool lit() const { return lit_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    // A centred circle of the shorter side, inset by 1 because half of the 2-pixel pen falls
    // outside the path.
    const QRectF circle((width() - side) / 2 + 1, (height() - side) / 2 + 1, side - 2, side - 2);
    QColor face = lit_ ? accent_ : QColor::fromRgba(0xE0102238);
    if (!enabled_) face = QColor::fromRgba(0x99101A26);
    painter.setPen(QPen(enabled_ ? accent_ : QColor::fromRgba(0x66708090), 2));
    painter.setBrush(face);
    painter.drawEllipse(circle);
    const QColor ink = lit_ ? kScreenInk : (enabled_ ? QColor(Qt::white) : QColor::fromRgba(0x99B0BCC8));
    painter.setPen(ink);
    // The icon gives up room when there are labels, and icon and lines are centred as one stack.
    // At a side of 82 with two lines the icon is 27.9 and the stack 49.9 high.
    const double iconSize = lines_.isEmpty() ? side * 0.42 : side * 0.34;
    const double linesHeight = lines_.size() * 11.0;
    const QRectF iconArea(circle.center().x() - iconSize / 2, circle.center().y() - (iconSize + linesHeight) / 2,
                          iconSize, iconSize);
    orvoDrawIcon(painter, iconArea, icon_, iconSize);
    // The icon drawing leaves the icon face on the painter; the labels take the widget's own.
    QFont font = this->font();
    font.setPixelSize(9);
    font.setBold(true);
    painter.setFont(font);
    for (int i = 0; i < lines_.size(); ++i) {
      if (i == 1) painter.setPen(dimSecond ? QColor::fromRgba(0xB399AABB) : ink);
      painter.drawText(QRectF(circle.left(), iconArea.bottom() + i * 11, circle.width(), 11), Qt::AlignCenter, lines_[i]);
    }
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    down_ = true;
    if (onPress) onPress();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || !down_) return;
    // Cleared before the callback, so an ungrab or a hide arriving afterwards finds no press and
    // cannot end it a second time.
    down_ = false;
    if (onRelease) onRelease(false);
  }
  bool event(QEvent* event) override {
    // A pointer taken away (a grab elsewhere, the control hidden) is a cancelled press.
    if ((event->type() == QEvent::UngrabMouse || event->type() == QEvent::Hide || event->type() == QEvent::TouchCancel) &&
        down_) {
      down_ = false;
      if (onRelease) onRelease(true);
    }
    return QWidget::event(event);
  }

 public:
  bool dimSecond = false;

 private:
  QString icon_;
  QStringList lines_;
  bool lit_ = false;
  bool enabled_ = true;
  QColor accent_ = kScreenCyan;
  bool down_ = false;
};

// The dial's pointer surface over the trackpad layer.
class DoruzurDialInput : public QWidget {
 public:
  using QWidget::QWidget;
  // No cancelled flag is needed here, unlike on the round controls: a drag that is taken away and
  // one that is released both just end the aim gesture.
  std::function<void(QPointF)> onDown, onMove;
  std::function<void()> onUp;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    down_ = true;
    if (onDown) onDown(event->position());
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    // The flag keeps out drags made with another button, which also send moves.
    if (down_ && onMove) onMove(event->position());
  }
  void mouseReleaseEvent(QMouseEvent*) override {
    if (!down_) return;
    down_ = false;
    if (onUp) onUp();
  }
  bool event(QEvent* event) override {
    if ((event->type() == QEvent::UngrabMouse || event->type() == QEvent::Hide) && down_) {
      down_ = false;
      if (onUp) onUp();
    }
    return QWidget::event(event);
  }

 private:
  bool down_ = false;
};

OrvoText* makeText(const QString& text, double size, int weight, QColor color, QWidget* parent, double spacing = 1) {
  auto* label = new OrvoText(text, parent);
  label->setStyleOverride({.size = size, .weight = weight, .letterSpacing = spacing, .color = color});
  label->setAlignment(Qt::AlignCenter);
  // Without this a label would take the mouse moves over it, and the aim would stop following the
  // cursor there.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

QStringList sortedAsTexts(const std::set<int>& levels) {
  QStringList texts;
  for (int level : levels) texts << QString::number(level);
  // Sorts as text, so 1, 2 and 10 are stored as 1, 10, 2. The order carries no meaning, since
  // reading the list back gives a set of numbers.
  texts.sort();
  return texts;
}

QStringList sortedAsNumbers(const std::set<int>& levels) {
  QStringList texts;
  // A set iterates in ascending order, so this list is numeric without a sort.
  for (int level : levels) texts << QString::number(level);
  return texts;
}

// Moves a level won while signed out into the account's keys. Each write waits for the one
// before; a store that went away meanwhile (only a test's own) ends the sequence.
QCoro::Task<void> adoptSignedOutPending(QPointer<OrvoPreferences> preferences, int level, QString uid) {
  const std::optional<QString> account(uid);
  if (!preferences) co_return;
  // The account's own key is written first and the signed-out key is removed last, so a stop
  // between two writes leaves the win stored under at least one of them. Running the sequence
  // again does no harm: the level goes into a set, and the highest level is a maximum.
  co_await preferences->setInt(_doruzurProgressKey(keys::kPendingRewardLevel, account), level);
  if (!preferences) co_return;
  std::set<int> completed = _doruzurStoredLevels(*preferences, keys::kCompletedLevels, account);
  completed.insert(level);
  co_await preferences->setStringList(_doruzurProgressKey(keys::kCompletedLevels, account), sortedAsTexts(completed));
  if (!preferences) co_return;
  // Winning level 7 opens 8, and winning 100 stays at 100. The maximum keeps an older win from
  // lowering an account that is already further on.
  const int highest = std::max(_doruzurStoredHighestLevel(*preferences, account), std::min(level + 1, 100));
  co_await preferences->setInt(_doruzurProgressKey(keys::kHighestLevel, account), highest);
  if (!preferences) co_return;
  co_await preferences->remove(keys::kPendingRewardLevel);
}

// Records the level among the account's rewarded ones and drops its pending key.
QCoro::Task<void> confirmReward(QPointer<OrvoPreferences> preferences, int level, std::optional<QString> uid) {
  if (!preferences) co_return;
  std::set<int> rewarded = _doruzurStoredLevels(*preferences, keys::kRewardedLevels, uid);
  rewarded.insert(level);
  // Recorded before the pending key goes. A stop in between leaves the level both rewarded and
  // pending, and loadProgress() settles that by dropping the pending one.
  co_await preferences->setStringList(_doruzurProgressKey(keys::kRewardedLevels, uid), sortedAsNumbers(rewarded));
  if (!preferences) co_return;
  co_await preferences->remove(_doruzurProgressKey(keys::kPendingRewardLevel, uid));
}

// Off the page by the first stack that can take the route holding it away: a page under another
// pops, a tab's first page goes back a tab. With none, back to the first page: the home.
void leaveDoruzurPage(QWidget* page) {
  OrvoNavigator* outermost = nullptr;
  // Climbs from the nearest navigator outward, looking each time from the parent of the one just
  // tried.
  for (OrvoNavigator* navigator = page->parentWidget() ? OrvoNavigator::maybeOf(page->parentWidget()) : nullptr; navigator;
       navigator = navigator->parentWidget() ? OrvoNavigator::maybeOf(navigator->parentWidget()) : nullptr) {
    outermost = navigator;
    OrvoRoute* top = navigator->currentRoute();
    QWidget* shown = top ? top->widget() : nullptr;
    if (!shown || (shown != page && !shown->isAncestorOf(page))) return;  // covered: not ours to close
    // A stack that cannot pop hands the request on to the next one outside it.
    if (navigator->pop()) return;
  }
  if (const OrvoRingPressScope* scope = OrvoRingPressScope::maybeOf(page); scope && scope->binding() && scope->binding()->host()) {
    scope->binding()->showHome();
    return;
  }
  if (!outermost || outermost->routes().isEmpty()) return;
  // Fetched before popping, then compared by identity, so everything above the first route goes
  // and that route stays.
  OrvoRoute* first = outermost->routes().first();
  outermost->popUntil([first](OrvoRoute* route) { return route == first; });
}

}  // namespace

// Sizes the play area from the window. At 390 x 844 the controls are 82, the gaps 8, the dial's
// share min(154, 390 - 164 - 16) = 154 and the arena min(374, 618) = 374. At 400 x 400 the compact
// set applies: controls 56, dial 72 and arena min(384, 228) = 228.
DoruzurResponsiveGeometry doruzurResponsiveGeometry(QSizeF size) {
  const double w = size.width(), h = size.height();
  // A width of 164 is the least that holds two 56-pixel controls, two gaps of 4 and a dial of 44.
  // Anything smaller, or not finite, returns the default geometry, and layoutLayers() hides the
  // play area when arenaSide is not above 0.
  if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0 || w < 164 || h < 240) return {};
  const bool compact = h < 480;
  DoruzurResponsiveGeometry geometry;
  geometry.controlSize = !compact && w >= 350 ? 82 : 56;
  geometry.controlGap = w >= 360 ? 8 : 4;
  geometry.trackpadSize =
      std::max(44.0, std::min(compact ? 72.0 : 154.0, w - 2 * geometry.controlSize - 2 * geometry.controlGap));
  geometry.arenaSide = std::max(1.0, std::min(w - 16, h - (compact ? 172 : 226)));
  return geometry;
}

void runDoruzurFeedback(DoruzurHaptic) {}

// Begins with level 1 and no automatic seconds, so there is something to show at once.
// loadProgress() puts in an engine with the stored budget if play has hardly started by then.
DoruzurGame::DoruzurGame(DoruzurGameServices services, DoruzurGameInputs inputs, QWidget* parent)
    : QWidget(parent),
      services_(services),
      inputs_(std::move(inputs)),
      clock_(services.clock ? services.clock : &OrvoClock::system()),
      platform_(services.platform ? services.platform : &OrvoPlatformSettings::instance()),
      preferences_(services.preferences ? services.preferences : &OrvoPreferences::instance()),
      engine_(std::make_unique<DoruzurEngine>(1, 0, services.random)) {
  if (preferences_->loadState() == OrvoPreferences::LoadState::NotLoaded) preferences_->load();
  engine_->begin();
  lifecycle_ = platform_ ? platform_->lifecycleState() : OrvoLifecycleState::resumed;
  // Names the account whose progress the members describe, not the one signed in now;
  // retryPendingReward() compares the two.
  loadedUserId_ = currentUserId();
  setObjectName(QStringLiteral("Doruzur controls"));
  setFocusPolicy(Qt::StrongFocus);
  // Move events have to arrive without a pressed button, because the mouse aims by hovering.
  setMouseTracking(true);
  setCursor(Qt::CrossCursor);

  ticker_ = new OrvoClockTimer(*clock_, this);
  connect(ticker_, &OrvoClockTimer::timeout, this, [this] { guarded("frame", [this] { frame(); }); });

  vault_ = new OrvoRepaintLayer(this);
  arena_ = new OrvoRepaintLayer(this);
  arena_->setAccessibleName(QStringLiteral("Protect the RuvaZuri 1 Billion USD"));
  trackpad_ = new OrvoRepaintLayer(this);
  trackpad_->exposePaintedTexts();
  // The pictures let the mouse through, so moves over the arena reach the game itself.
  for (OrvoRepaintLayer* layer : {vault_, arena_, trackpad_}) layer->setAttribute(Qt::WA_TransparentForMouseEvents);
  buildControls();

  if (platform_) {
    connect(platform_, &OrvoPlatformSettings::lifecycleStateChanged, this, [this](OrvoLifecycleState state) {
      guarded("lifecycle", [&] { didChangeAppLifecycleState(state); });
    });
    connect(platform_, &OrvoPlatformSettings::settingsChanged, this, [this] { guarded("settings", [this] { rebuild(); }); });
  }
  rebuild();
  resumeIfEligible();
  // Runs up to its first wait inside this call, and with no signed-out win to adopt it finishes
  // here. It may replace the engine and rebuild the screen, so the engine, the ticker and the
  // controls must exist by now.
  loadProgress();
  // The art and the face arrive after the first frame; until then the vector figures stand in.
  QMetaObject::invokeMethod(
      this,
      [this] {
        sprites_ = loadImage(QStringLiteral(":/assets/treasury_games/doruzur/doruzur_sprite_sheet.png"));
        reserve_ = loadImage(QStringLiteral(":/assets/treasury_games/doruzur/ruvazuri_1_billion_usd.png"));
        if (loadOrbitron()) {
          titleFamily_ = kOrbitron;
          layoutLayers();  // the title fits its room in its own face
        }
        guarded("images", [this] { rebuild(); });
      },
      Qt::QueuedConnection);
}

DoruzurGame::~DoruzurGame() {
  // Cleared first, so that canResume() is false and nothing starts the ticker again while the
  // object is taken down. The engine and the ticker still exist at this point, and
  // suspendInteraction() uses both.
  mounted_ = false;
  suspendInteraction();
  // The navigators can outlive the game, and a change of routes must not call into a
  // half-destroyed object.
  for (const QMetaObject::Connection& watch : routeWatch_) disconnect(watch);
  sprites_.reset();
  reserve_.reset();
}

// Entry point for work called from signals and event handlers, where an exception must not escape
// into Qt's event loop. The failure is logged by its type name and the game goes on, with whatever
// the work had changed up to then.
void DoruzurGame::guarded(const char* where, const std::function<void()>& work) {
  try {
    work();
  } catch (...) {
    orvoLog("games", QStringLiteral("doruzur %1 failed: %2").arg(QLatin1String(where), orvoFailureTypeName(std::current_exception())));
  }
}

// Builds one overlay and returns it hidden. The lines come in without a parent and become children
// of the scrolled body, so the veil owns them afterwards. The buttons have no text yet; the caller
// or rebuild() sets it.
QWidget* DoruzurGame::makeVeil(const QString& name, QList<OrvoText*>* lines, OrvoButton** button, OrvoText** title,
                               OrvoButton** second) {
  auto* veil = new DoruzurVeil(this);
  veil->setAccessibleName(name);
  auto* frame = new QVBoxLayout(veil);
  frame->setContentsMargins(24, 24, 24, 24);
  // What is longer than the screen is high (the story on a phone at a large text size) scrolls
  // instead of its texts being squeezed over each other.
  auto* body = new QWidget;
  auto* scroll = new OrvoScrollView(body);
  scroll->setFocusPolicy(Qt::NoFocus);  // the game's keys stay the game's
  frame->addWidget(scroll);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  // Texts fill the column's width (the side margins follow the screen), so wrapped lines get
  // the height they need at that width; stretches above and below centre the column (an aligned
  // layout would size it from its hint, at another width, and cut the wrapped lines).
  column->addStretch(1);
  auto* heading = makeText(QString(), 30, 900, QColor(Qt::white), body, 4);
  heading->setWordWrap(true);
  column->addWidget(heading);
  // Kept so that layoutLayers() can fit each heading again when the width changes.
  veilHeadings_ << heading;
  if (title) *title = heading;
  for (OrvoText* line : *lines) {
    line->setParent(body);
    line->setWordWrap(true);
    column->addWidget(line);
  }
  column->addSpacing(8);
  *button = new OrvoButton(OrvoButtonKind::filled, QString(), body);
  // With a second button the pair goes into a row between two stretches; hiding one later leaves
  // the other centred.
  if (second) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addStretch(1);
    row->addWidget(*button);
    *second = new OrvoButton(OrvoButtonKind::outlined, QString(), body);
    row->addWidget(*second);
    row->addStretch(1);
    column->addLayout(row);
  } else {
    column->addWidget(*button, 0, Qt::AlignHCenter);
  }
  column->addStretch(1);
  veil->hide();
  return veil;
}

void DoruzurGame::fitHeading(OrvoText* heading, QColor color) {
  constexpr double kSize = 30;
  OrvoTextStyle style{.size = kSize, .weight = 900, .letterSpacing = 4, .color = color};
  // The veils' column, as placed by layoutLayers, less a scroll bar's lane.
  const double room = width() - 2 * std::max(24, (width() - 560) / 2) - 16;
  const QFontMetricsF metrics(orvoFontFor(heading, style));
  double widest = 0;
  // The heading wraps between words, so the longest single word decides whether it fits, not the
  // whole title.
  for (const QString& word : heading->text().split(u' ', Qt::SkipEmptyParts)) widest = std::max(widest, metrics.horizontalAdvance(word));
  // At a width of 360 the room is 360 - 48 - 16 = 296. A word 400 wide then gets 30 * 296 / 400 =
  // 22.2, and 10 is the floor.
  if (room > 0 && widest > room) style.size = std::max(10.0, kSize * room / widest);
  heading->setStyleOverride(style);
}

// Has to run after the layers are made: children stack in creation order, so the controls lie over
// the pictures and the veils, built last, over both.
void DoruzurGame::buildControls() {
  // Header.
  back_ = new OrvoButton(OrvoButtonKind::icon, QString(), this);
  back_->setObjectName(QStringLiteral("doruzur-back"));
  back_->setIconName(QStringLiteral("arrow_back"));
  back_->setAccessibleName(QStringLiteral("Back to Games"));
  back_->setStyleOverride({.iconColor = orvoAllStates(QColor(Qt::white))});
  connect(back_, &QAbstractButton::clicked, this, [this] { guarded("back", [this] { leave(); }); });
  title_ = makeText(QStringLiteral("DORUZUR"), 20, 900, QColor(Qt::white), this, 3);
  infoButton_ = new OrvoButton(OrvoButtonKind::icon, QString(), this);
  infoButton_->setObjectName(QStringLiteral("doruzur-info"));
  infoButton_->setIconName(QStringLiteral("info_outline"));
  infoButton_->setAccessibleName(QStringLiteral("Doruzur story and controls"));
  infoButton_->setStyleOverride({.iconColor = orvoAllStates(kScreenCyan)});
  connect(infoButton_, &QAbstractButton::clicked, this, [this] { guarded("info", [this] { openInformation(); }); });
  levelChip_ = makeText(QString(), 13, 800, kScreenCyan, this);
  levelChip_->setObjectName(QStringLiteral("doruzur-level"));
  safeChip_ = makeText(QString(), 13, 800, kScreenGold, this);
  safeChip_->setObjectName(QStringLiteral("doruzur-safe"));

  // Gauges and status.
  waterLabel_ = makeText(QStringLiteral("WATER"), 10, 800, kScreenCyan, this);
  billionsLabel_ = makeText(QStringLiteral("BILLIONS"), 10, 800, kScreenGold, this);
  percentLabel_ = makeText(QString(), 10, 800, kScreenGold, this);
  // The members are plain widgets, and rebuild() casts the bars back to DoruzurBar and the well
  // and spit controls to DoruzurRoundControl without a check, so the types made here and used
  // there must agree.
  waterBar_ = new DoruzurBar(kScreenCyan, this);
  reserveBar_ = new DoruzurBar(kScreenGold, this);
  status_ = makeText(QString(), 11, 800, QColor(Qt::white), this, 1.5);
  status_->setObjectName(QStringLiteral("doruzur-status"));

  // Controls.
  auto* well = new DoruzurRoundControl(QStringLiteral("water"), this);
  well->setObjectName(QStringLiteral("doruzur-well"));
  well->onPress = [this] { guarded("well", [this] { pressWell(); }); };
  // Cancelled or released, the refill ends the same way, so the flag is not needed.
  well->onRelease = [this](bool) { guarded("well", [this] { releaseWell(); }); };
  well_ = well;
  auto* spit = new DoruzurRoundControl(QStringLiteral("water_drop"), this);
  spit->setObjectName(QStringLiteral("doruzur-spit"));
  spit->onPress = [this] { guarded("spit", [this] { startSpitInput(SpitInput::pointer); }); };
  // Here the flag matters: a press that was taken away must not fire the shot of a tap.
  spit->onRelease = [this](bool cancelled) { guarded("spit", [&] { endSpitInput(SpitInput::pointer, cancelled); }); };
  spit_ = spit;
  auto* dial = new DoruzurDialInput(this);
  dial->setObjectName(QStringLiteral("doruzur-dial"));
  dial->setAccessibleName(QStringLiteral("Aim direction"));
  dial->onDown = [this](QPointF p) {
    guarded("dial", [&] {
      // The dial turns the aim by the change between two positions. Forgetting the last one lets a
      // finger come down anywhere without the aim jumping by the distance from where the previous
      // drag ended.
      lastPadAngle_.reset();
      handleDialPosition(p);
    });
  };
  dial->onMove = [this](QPointF p) { guarded("dial", [&] { handleDialPosition(p); }); };
  dial->onUp = [this] { guarded("dial", [this] { resetAimGestureState(); }); };
  dialInput_ = dial;

  combo_ = makeText(QString(), 10, 900, kScreenCyan, this, 2);
  combo_->setObjectName(QStringLiteral("doruzur-combo"));
  combo_->hide();

  // Overlays, bottom to top.
  QList<OrvoText*> pausedLines{makeText(QStringLiteral("THE FIRE IS FROZEN"), 14, 700, kScreenCyan, nullptr, 2)};
  OrvoText* pausedTitle = nullptr;
  overlay_ = makeVeil(QStringLiteral("Doruzur paused"), &pausedLines, &resume_, &pausedTitle);
  pausedTitle->setText(QStringLiteral("PAUSED"));
  resume_->setText(QStringLiteral("RESUME"));
  resume_->setObjectName(QStringLiteral("doruzur-resume"));
  connect(resume_, &QAbstractButton::clicked, this, [this] { guarded("resume", [this] { resumeIfEligible(); }); });

  QList<OrvoText*> story{
      makeText(QStringLiteral("Doruzur is the orb engineered by life itself to spit. His enormous, powerful mouth can launch "
                              "almost anything at massive speed—even a bullet faster than a gun could propel it. Spitting "
                              "is not a trick. It is his superpower."),
               13, 500, QColor(Qt::white), nullptr, 0),
      makeText(QStringLiteral("A fire is raging inside a bank where billions and billions and billions of dollars are "
                              "trapped. Protect the exact RuvaZuri billion-dollar reserve for one complete orbit. A well "
                              "stands nearby. Doruzur fills his mouth with its water, circles the bank, and aims every "
                              "shot toward the flames."),
               13, 500, QColor(Qt::white), nullptr, 0),
      makeText(QStringLiteral("MOVE THE MOUSE anywhere in the arena to aim; the dial and direction arrow follow. Press "
                              "SPACE or TAP SPIT for one shot; hold for spray. HOLD WELL to refill. Chain hits for 3, 5, "
                              "10, 15, 20, and 25-hit combos. Ten clean hits unleash 10 seconds of SNOW MODE. Save the "
                              "billions to earn 10 seconds of AUTO, then hold SPIT to unleash it."),
               13, 500, kScreenCyan, nullptr, 0)};
  OrvoText* storyTitle = nullptr;
  OrvoButton* backToFire = nullptr;
  info_ = makeVeil(QStringLiteral("Introducing Doruzur"), &story, &backToFire, &storyTitle);
  storyTitle->setText(QStringLiteral("INTRODUCING DORUZUR"));
  backToFire->setText(QStringLiteral("BACK TO THE FIRE"));
  backToFire->setObjectName(QStringLiteral("doruzur-back-to-fire"));
  connect(backToFire, &QAbstractButton::clicked, this, [this] { guarded("info", [this] { closeInformation(); }); });

  QList<OrvoText*> pendingLines{makeText(QString(), 14, 800, kScreenGold, nullptr, 1.5)};
  pendingText_ = pendingLines.first();
  OrvoText* pendingTitle = nullptr;
  pending_ = makeVeil(QStringLiteral("Doruzur reward pending"), &pendingLines, &retry_, &pendingTitle);
  pendingTitle->setText(QStringLiteral("RINGS PENDING"));
  retry_->setObjectName(QStringLiteral("doruzur-retry"));
  retry_->setIconName(QStringLiteral("arrow_forward"));
  retry_->setIconAfterText(true);
  connect(retry_, &QAbstractButton::clicked, this, [this] { retryPendingReward(); });

  QList<OrvoText*> resultLines{makeText(QString(), 14, 800, kScreenCyan, nullptr, 1.5)};
  resultText_ = resultLines.first();
  result_ = makeVeil(QString(), &resultLines, &resultButton_, &resultTitle_, &resultOther_);
  resultButton_->setObjectName(QStringLiteral("doruzur-result-action"));
  resultButton_->setIconAfterText(true);
  connect(resultButton_, &QAbstractButton::clicked, this, [this] {
    // One button with three roles, tested in the order in which rebuild() chooses its text:
    // nothing while a claim runs, a retry while a level is pending, otherwise the next start.
    guarded("result", [this] {
      if (rewardBusy_) return;
      if (pendingRewardLevel_) {
        retryPendingReward();
        return;
      }
      startLevel(levelAfterResult());
    });
  });
  // Signed out the win stays stored for an account to adopt; the player goes on meanwhile.
  resultOther_->setObjectName(QStringLiteral("doruzur-result-play-on"));
  resultOther_->setIconAfterText(true);
  {
    // Light ink and outline on the dark veil, in every look.
    OrvoButtonStyle style;
    style.backgroundColor = orvoAllStates(QColor(Qt::transparent));
    style.foregroundColor = orvoAllStates(QColor(Qt::white));
    style.iconColor = orvoAllStates(QColor(Qt::white));
    style.side = orvoAllStates(std::optional<OrvoBorderSide>(OrvoBorderSide{kScreenCyan, 1.5}));
    resultOther_->setStyleOverride(style);
  }
  resultOther_->hide();
  connect(resultOther_, &QAbstractButton::clicked, this, [this] {
    guarded("result", [this] {
      // With an account loaded, the pending win is to be settled by a retry, so playing on past it
      // is refused.
      if (rewardBusy_ || loadedUserId_) return;
      startLevel(levelAfterResult());
    });
  });
}

// After a win at level 5 with level 6 open this gives 6. After a loss it gives 5 again, and at the
// last open level it repeats that level, as with 100 of 100.
int DoruzurGame::levelAfterResult() const {
  const bool won = state()->outcome == DoruzurOutcome::won;
  return won && level_ < highestLevel_ ? level_ + 1 : level_;
}

std::optional<QString> DoruzurGame::currentUserId() const {
  if (!inputs_.currentUserId) return std::nullopt;
  std::optional<QString> uid = inputs_.currentUserId();
  // An empty id counts as signed out, so it cannot pass for an account when keys are formed or ids
  // compared.
  if (uid && uid->isEmpty()) return std::nullopt;
  return uid;
}

void DoruzurGame::accent(const char* wireName) {
  OrvoOsSoundControls::emitSound(this, OrvoOsSoundEvents::byWireName(wireName));
}

// Freezing and thawing.

void DoruzurGame::didChangeAppLifecycleState(OrvoLifecycleState state) {
  // Stored first, since canResume() reads it when play is to go on.
  lifecycle_ = state;
  if (state == OrvoLifecycleState::resumed) {
    resumeIfEligible();
    return;
  }
  // A level that has ended is neither frozen nor shown as paused.
  if (this->state()->outcome != DoruzurOutcome::playing) return;
  suspendInteraction();
  if (!mounted_) return;
  // This is the one place that sets the flag. A hidden page or the open story stops the ticker
  // without it and so without the paused veil.
  paused_ = true;
  rebuild();
}

// The common way to freeze play: held inputs, the mouse target, the refill and the dial gesture
// end, and then the ticker stops. Calling it twice is harmless. It redraws nothing, so a caller
// that stays on screen has to rebuild.
void DoruzurGame::suspendInteraction() {
  cancelSpitInputs();
  mouseAim_.reset();
  engine_->setRefilling(false);
  resetAimGestureState();
  ticker_->stop();
}

// After this a key or finger that is still down no longer counts as held: its release returns
// early in endSpitInput(), and firing takes a new press.
void DoruzurGame::cancelSpitInputs() {
  // A press under way ends here, without the shot a short tap would fire.
  if (longPress_) clock_->cancel(*longPress_);
  longPress_.reset();
  keyHeld_ = false;
  pointerHeld_ = false;
  heldSpitting_ = false;
  automaticStarted_ = false;
  engine_->setSpitting(false);
  engine_->setAutomaticFiring(false);
}

// Clears the smoothing along with the angle, so the speed of one drag does not carry over into the
// next.
void DoruzurGame::resetAimGestureState() {
  lastPadAngle_.reset();
  smoothedAimDelta_ = 0;
}

// Leaves paused_ out, because resumeIfEligible() is what clears it; canRun() adds that test for
// play itself. A pending reward holds play back until it is settled.
bool DoruzurGame::canResume() const {
  return mounted_ && routeCurrent_ && lifecycle_ == OrvoLifecycleState::resumed && !infoOpen_ &&
         !pendingRewardLevel_ && state()->outcome == DoruzurOutcome::playing;
}

void DoruzurGame::resumeIfEligible() {
  if (!canResume()) return;
  lastFrameMicros_ = 0;  // the first frame only notes its time: play counts from the second
  if (paused_) {
    paused_ = false;
    rebuild();
  }
  // A ticker already running is left alone, so a repeated call does not disturb its rhythm.
  if (!ticker_->isActive()) ticker_->start(kFrameMicros);
}

// Play.

bool DoruzurGame::canRun() const { return canResume() && !paused_; }

void DoruzurGame::frame() {
  ++frames_;
  // At least 1, because 0 in lastFrameMicros_ stands for no earlier frame.
  const qint64 now = std::max<qint64>(1, clock_->monotonicMicros());
  // A gap of 16,667 microseconds becomes 0.016667 seconds. After a stall the step is capped, so
  // the engine does not leap ahead in a single step.
  const double seconds = lastFrameMicros_ == 0 ? 0 : std::clamp((now - lastFrameMicros_) / 1e6, 0.0, kLongestFrame);
  lastFrameMicros_ = now;
  if (canRun() && seconds > 0) {
    engine_->step(seconds);
    // Follows the step, so the aim is worked out from where Doruzur is now and not from where he
    // was a frame ago.
    updateMouseAim(seconds);
  }
  const DoruzurOutcome outcome = state()->outcome;
  if (outcome != DoruzurOutcome::playing && !outcomeHandled_) {
    // Set before the handlers run, so an ending is recorded or sounded once even if another frame
    // comes.
    outcomeHandled_ = true;
    // Also stops the ticker, so the result screen is redrawn by the reward code and by events, not
    // by frames.
    suspendInteraction();
    if (outcome == DoruzurOutcome::won) {
      completeLevel();
    } else {
      levelLost();
    }
  }
  rebuild();
}

void DoruzurGame::levelLost() {
  runDoruzurFeedback(DoruzurHaptic::heavy);
  accent("warning");
}

void DoruzurGame::startLevel(int level) {
  const bool won = state()->outcome == DoruzurOutcome::won;
  // After a win the next level starts with the full automatic budget; after a loss it carries over
  // what was left.
  startLevelWithBudget(level, won ? DoruzurEngine::kLargestAutomatic : state()->automaticSeconds);
}

void DoruzurGame::startLevelWithBudget(int level, double automaticSeconds) {
  // Has to come before the engine is replaced: a long press still scheduled from the old level
  // would otherwise start the spray in the new one.
  cancelSpitInputs();
  // Limits the request to the levels opened so far, and to 1 if the stored highest were lower.
  level_ = std::clamp(level, 1, std::max(1, highestLevel_));
  lastFrameMicros_ = 0;
  mouseAim_.reset();
  resetAimGestureState();
  paused_ = false;
  outcomeHandled_ = false;
  rewardStatus_.reset();
  rewardBusy_ = false;
  // Forgets the pending level in memory alone. Its stored key stays, so a signed-out win can still
  // be adopted after the player goes on.
  pendingRewardLevel_.reset();
  infoOpen_ = false;
  engine_ = std::make_unique<DoruzurEngine>(level_, automaticSeconds, services_.random);
  engine_->begin();
  rebuild();
  resumeIfEligible();
}

void DoruzurGame::openInformation() {
  suspendInteraction();
  // While this is set canResume() is false, so nothing that happens to the page can start play
  // behind the story.
  infoOpen_ = true;
  rebuild();
}

void DoruzurGame::closeInformation() {
  infoOpen_ = false;
  lastFrameMicros_ = 0;
  rebuild();
  resumeIfEligible();
  // The button that closed the story may hold the focus; Space fires only when the game itself has
  // it.
  setFocus(Qt::OtherFocusReason);
}

void DoruzurGame::writeBudget() {
  // A won attempt earned a full budget at completion; its leftover must not undo that.
  const double budget = state()->outcome == DoruzurOutcome::won ? DoruzurEngine::kLargestAutomatic : state()->automaticSeconds;
  // The write is started without being awaited, so leaving goes on at once.
  preferences_->setDouble(keys::kAutomaticSeconds, budget);
}

void DoruzurGame::leave() {
  // Stops play first, so the budget written next is the final one.
  suspendInteraction();
  writeBudget();
  leaveDoruzurPage(this);
}

void DoruzurGame::systemBack() {
  if (recordingCompletion_) return;  // the writes end by themselves; the next back leaves
  leave();
}

bool DoruzurGame::pressOverlayButton() {
  QWidget* shown = nullptr;
  OrvoButton* own = nullptr;
  // Topmost first, as they are stacked.
  if (result_->isVisibleTo(this)) {
    shown = result_, own = resultButton_;
  } else if (pending_->isVisibleTo(this)) {
    shown = pending_, own = retry_;
  } else if (info_->isVisibleTo(this)) {
    shown = info_, own = info_->findChild<OrvoButton*>(QStringLiteral("doruzur-back-to-fire"));
  } else if (overlay_->isVisibleTo(this)) {
    shown = overlay_, own = resume_;
  }
  if (!shown) return false;
  auto* focused = qobject_cast<OrvoButton*>(QApplication::focusWidget());
  // A button of this veil that has the focus goes first, such as the one for playing on; otherwise
  // the veil's main button is pressed.
  OrvoButton* target = focused && shown->isAncestorOf(focused) && focused->isVisibleTo(shown) ? focused : own;
  if (target && target->isEnabled()) target->click();
  // True even when the button was disabled, so Return is used up while a claim is running and goes
  // no further.
  return true;
}

// The press model.

void DoruzurGame::startSpitInput(SpitInput input) {
  // Also refuses an input that is already held, so each source counts once until it is released.
  if (!canRun() || state()->refilling || state()->water <= 0 || isHeld(input)) return;
  // The budget decides what a press does. With automatic seconds left nothing sprays yet: the
  // release may be a tap, or the long press may start the automatic spray. Without them the
  // ordinary spray starts at once.
  const bool budget = state()->automaticSeconds > 0;
  if (input == SpitInput::pointer) {
    setFocus(Qt::MouseFocusReason);
    pointerHeld_ = true;
  } else {
    keyHeld_ = true;
  }
  if (budget) {
    // A second source joining in restarts the wait, so one timer at most is pending.
    if (longPress_) clock_->cancel(*longPress_);
    // The clock can outlive the game, so the callback holds a guarded pointer.
    longPress_ = clock_->schedule(kLongPressMicros, [self = QPointer<DoruzurGame>(this), input] {
      if (self) self->guarded("long press", [&] { self->longPressElapsed(input); });
    });
  }
  // The first source begins the hold and the second just joins it, so the water level noted here
  // is that of the first press.
  if (!heldSpitting_) {
    const auto view = state();
    if (view->running && !view->refilling && view->water > 0 && view->outcome == DoruzurOutcome::playing) {
      heldSpitting_ = true;
      // Compared again on release. Starting at 80, a spray that has drained a little leaves less
      // than 80 and the release fires nothing more; a level still at 80 means the press was a tap.
      holdWater_ = view->water;
      automaticStarted_ = false;
      if (!budget) engine_->setSpitting(true);
    }
  }
  rebuild();
}

void DoruzurGame::longPressElapsed(SpitInput input) {
  longPress_.reset();
  // The press may have ended or play may have frozen in the meantime, so both are tested again
  // when the time is up.
  if (!isHeld(input) || !canRun()) return;
  startAutomatic();
}

void DoruzurGame::startAutomatic() {
  const auto view = state();
  if (view->refilling || view->automaticSeconds <= 0 || view->outcome != DoruzurOutcome::playing) return;
  if (heldSpitting_) automaticStarted_ = true;  // its release fires no shot
  runDoruzurFeedback(DoruzurHaptic::heavy);
  // The ordinary spray is switched off before the automatic one goes on, so the two do not run
  // together.
  engine_->setSpitting(false);
  engine_->setAutomaticFiring(true);
  rebuild();
}

void DoruzurGame::toggleAutomatic() {
  if (state()->automaticFiring) {
    engine_->setAutomaticFiring(false);
    rebuild();
  } else {
    startAutomatic();
  }
}

void DoruzurGame::endSpitInput(SpitInput input, bool cancelled) {
  // Ignores a release whose press was already ended, for example by cancelSpitInputs() when the
  // well was pressed.
  if (!isHeld(input)) return;
  if (input == SpitInput::pointer) {
    pointerHeld_ = false;
  } else {
    keyHeld_ = false;
  }
  if (longPress_) clock_->cancel(*longPress_);
  longPress_.reset();
  // While the other source is still held the hold goes on; whether it was a tap is judged at the
  // last release.
  if (pointerHeld_ || keyHeld_) {
    rebuild();
    return;
  }
  // The press was noted but the engine was not running, so no hold began and there is no shot to
  // judge. Both ways of firing are simply turned off.
  if (!heldSpitting_) {
    engine_->setSpitting(false);
    engine_->setAutomaticFiring(false);
    rebuild();
    return;
  }
  const auto view = state();
  // A tap: not cancelled, never switched to the automatic spray, and no spray drained the well.
  const bool tap = !cancelled && !automaticStarted_ && view->running && !view->refilling &&
                   view->outcome == DoruzurOutcome::playing && view->water == holdWater_;
  heldSpitting_ = false;
  automaticStarted_ = false;
  engine_->setSpitting(false);
  engine_->setAutomaticFiring(false);
  // Comes after both sprays are off, so a tap gives one single shot.
  if (tap) fireOnce();
  rebuild();
}

void DoruzurGame::fireOnce() {
  if (state()->water > 0) {
    // The engine can refuse a shot even with water left; that sounds the same warning as an empty
    // mouth.
    if (engine_->fireOnce()) {
      runDoruzurFeedback(DoruzurHaptic::medium);
      accent("primary_press");
    } else {
      runDoruzurFeedback(DoruzurHaptic::heavy);
      accent("warning");
    }
  } else {
    runDoruzurFeedback(DoruzurHaptic::heavy);
    accent("warning");
  }
  rebuild();
}

void DoruzurGame::pressWell() {
  runDoruzurFeedback(DoruzurHaptic::selection);
  setFocus(Qt::MouseFocusReason);
  // Filling and firing exclude each other, and the aim is locked while filling. Held spit inputs
  // and both kinds of aiming are therefore dropped before the refill starts.
  cancelSpitInputs();
  mouseAim_.reset();
  resetAimGestureState();
  engine_->setRefilling(true);
  rebuild();
}

void DoruzurGame::releaseWell() {
  engine_->setRefilling(false);
  rebuild();
}

void DoruzurGame::toggleWell() {
  if (state()->refilling) {
    releaseWell();
  } else {
    pressWell();
  }
}

// Aiming.

void DoruzurGame::updateMouseAim(double seconds) {
  if (!mouseAim_) return;
  if (!canRun() || state()->refilling) {
    // Forgets the target instead of keeping it, so the aim does not swing to an old cursor
    // position when the refill ends. The next mouse move sets a new one.
    mouseAim_.reset();
    return;
  }
  const QSizeF box = arena_->size();
  if (!DoruzurDrawing::usableSize(box) || arena_->isHidden()) return;
  // The target is kept in global coordinates and mapped on every frame, so a still cursor keeps
  // guiding the aim while Doruzur moves along his orbit.
  const QPointF target = arena_->mapFromGlobal(mouseAim_->toPoint());
  const auto view = state();
  // The orbit has a radius of 145 in a drawing 340 wide. In an arena of 374 that is 145 * 374 /
  // 340, about 159.5 pixels.
  const double scale = 145 * std::min(box.width(), box.height()) / 340;
  // Angle 0 lies to the right of the centre, and as y grows downward a growing angle runs
  // clockwise. In that arena an angle of 0 gives (346.5, 187).
  const QPointF doruzur(box.width() / 2 + std::cos(view->doruzurAngle) * scale,
                        box.height() / 2 + std::sin(view->doruzurAngle) * scale);
  const std::optional<double> angle = doruzurCursorTargetAngle(target.x(), target.y(), doruzur.x(), doruzur.y());
  if (!angle) return;
  const double delta = doruzurSmoothedAimDelta(view->aimAngle, seconds, *angle);
  if (delta != 0) engine_->rotateAim(delta);
}

void DoruzurGame::handleDialPosition(QPointF position) {
  if (state()->refilling || paused_) return;
  // The dial takes over from the mouse; a target left in place would pull the aim back on the next
  // frame.
  mouseAim_.reset();
  const double side = std::min(dialInput_->width(), dialInput_->height());
  const QPointF v = position - QPointF(dialInput_->width() / 2.0, dialInput_->height() / 2.0);
  Q_UNUSED(side);
  // Close to the centre a tiny movement swings the angle widely, so such points are skipped and
  // the last angle stays.
  if (std::hypot(v.x(), v.y()) < kDialDeadZone) return;
  const double a = std::atan2(v.y(), v.x());
  // The first point of a drag only sets the reference; turning starts with the second.
  if (lastPadAngle_) {
    // atan2() jumps at the left edge. From 3.1 to -3.1 a plain subtraction gives -6.2 radians,
    // though the finger moved about 0.083, so the two angles cannot simply be subtracted.
    const double delta = smoothedAimDelta(smoothedAimDelta_, signedAngleDelta(*lastPadAngle_, a));
    smoothedAimDelta_ = delta;
    engine_->rotateAim(delta);
  }
  lastPadAngle_ = a;
  rebuild();
}

void DoruzurGame::turnAimBy(double delta) {
  if (state()->refilling || paused_) return;
  mouseAim_.reset();
  engine_->rotateAim(delta);
  rebuild();
}

void DoruzurGame::mouseMoveEvent(QMouseEvent* event) {
  // Moves that come from another device, such as a touch screen, do not aim; fingers have the
  // dial.
  if (event->pointingDevice() && event->pointingDevice()->type() != QInputDevice::DeviceType::Mouse) return;
  if (canRun() && !state()->refilling) {
    // Merely noted here. updateMouseAim() does the turning frame by frame, so its speed does not
    // depend on how many moves arrive.
    mouseAim_ = event->globalPosition();
  } else {
    mouseAim_.reset();
  }
}

void DoruzurGame::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  // Treats the press as a move, so a click without one still sets the target.
  mouseMoveEvent(event);
}

void DoruzurGame::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  mouseAim_.reset();
}

// Keys: only Space, and only for the game's own focus.

void DoruzurGame::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
    event->accept();
    // Holding the key repeats it; acting on the first press alone keeps one long press from going
    // back twice.
    if (!event->isAutoRepeat()) guarded("back", [this] { systemBack(); });
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    bool pressed = false;
    if (!event->isAutoRepeat()) guarded("return", [&] { pressed = pressOverlayButton(); });
    // With no veil open Return is left unaccepted and falls through to the default handling.
    // Repeats are swallowed, so a Return held down cannot press the button of the veil that
    // appears next.
    event->setAccepted(pressed || event->isAutoRepeat());
    if (pressed || event->isAutoRepeat()) return;
  }
  if (event->key() != Qt::Key_Space) {
    QWidget::keyPressEvent(event);
    return;
  }
  // Accepted before the checks, so Space does not wander off to an ancestor while play is frozen.
  event->accept();
  if (!canRun() || !hasFocus() || event->isAutoRepeat()) return;
  guarded("key", [this] { startSpitInput(SpitInput::key); });
}

void DoruzurGame::keyReleaseEvent(QKeyEvent* event) {
  // Some platforms send releases for a repeating key; those are swallowed here and do not end the
  // hold.
  if (event->key() != Qt::Key_Space || event->isAutoRepeat()) {
    if (event->key() == Qt::Key_Space) {
      event->accept();
      return;
    }
    QWidget::keyReleaseEvent(event);
    return;
  }
  if (!keyHeld_) {
    event->ignore();
    return;
  }
  event->accept();
  guarded("key", [this] { endSpitInput(SpitInput::key, false); });
}

void DoruzurGame::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  mouseAim_.reset();
  // The release of the key would go to the widget that now has the focus, so the hold ends here.
  // It ends as cancelled, so losing the focus fires no shot.
  guarded("focus", [this] { endSpitInput(SpitInput::key, true); });
}

// Progress and rewards.

QCoro::Task<void> DoruzurGame::loadProgress() {
  const QPointer<DoruzurGame> self(this);
  const QPointer<OrvoPreferences> preferences(preferences_);
  const std::optional<QString> uid = currentUserId();
  const std::set<int> rewarded = _doruzurStoredLevels(*preferences, keys::kRewardedLevels, uid);
  std::optional<int> pending = _doruzurStoredLevel(*preferences, keys::kPendingRewardLevel, uid);
  if (uid && !pending) {
    // A level won while signed out moves to the first account that opens the game.
    const std::optional<int> signedOut = _doruzurStoredLevel(*preferences, keys::kPendingRewardLevel, std::nullopt);
    if (signedOut && !rewarded.contains(*signedOut)) {
      co_await adoptSignedOutPending(preferences, *signedOut, *uid);
      pending = signedOut;
    }
  }
  // The adoption above may have waited, and both the game and the store can be gone by now.
  if (!self || !preferences) co_return;
  const int highest = _doruzurStoredHighestLevel(*preferences, uid);
  // Both marks together mean that a confirmation stopped between its two writes; the reward is
  // already there, so the rewarded mark wins.
  if (pending && rewarded.contains(*pending)) pending.reset();
  // Signed out no retry can settle it: the level stays under its key for the next account and
  // does not hold play.
  if (!uid) pending.reset();
  const double budget = _doruzurStoredAutomaticSeconds(*preferences);

  loadedUserId_ = uid;
  highestLevel_ = highest;
  pendingRewardLevel_ = pending;
  if (pending) rewardStatus_ = kPending;
  // Swaps the engine only if play has hardly begun, so a load that took long does not throw away a
  // round in progress. A round past 0.1 seconds keeps the budget it started with.
  if (state()->elapsed < 0.1 && state()->outcome == DoruzurOutcome::playing) {
    cancelSpitInputs();
    engine_ = std::make_unique<DoruzurEngine>(level_, budget, services_.random);
    engine_->begin();
  }
  if (pending) {
    // A reward left from an earlier session comes before play; its veil is shown by the rebuild
    // below.
    suspendInteraction();
  } else {
    resumeIfEligible();
  }
  rebuild();
}

QCoro::Task<void> DoruzurGame::completeLevel() {
  const QPointer<DoruzurGame> self(this);
  const QPointer<OrvoPreferences> preferences(preferences_);
  runDoruzurFeedback(DoruzurHaptic::heavy);
  accent("session_completed");
  // Fixed at the moment of the win, so all the writes go to that account even if another signs in
  // while they wait.
  const std::optional<QString> uid = currentUserId();
  const int level = level_;
  // While this is set, the system back is refused.
  recordingCompletion_ = true;
  rewardStatus_ = kBanking;

  // Everything is read before the first wait, so the sets and the highest level below belong to
  // one state of the store.
  std::set<int> completed = _doruzurStoredLevels(*preferences, keys::kCompletedLevels, uid);
  const std::set<int> rewarded = _doruzurStoredLevels(*preferences, keys::kRewardedLevels, uid);
  const int stored = _doruzurStoredHighestLevel(*preferences, uid);
  completed.insert(level);
  const int highest = std::max(stored, std::min(level + 1, 100));
  const bool alreadyRewarded = rewarded.contains(level);

  rewardStatus_ = alreadyRewarded ? kAlreadySaved : kBanking;
  // A level that has already paid is not claimed again when it is replayed: nothing becomes
  // pending, and the last step below is skipped.
  pendingRewardLevel_ = alreadyRewarded ? std::nullopt : std::optional<int>(level);
  recordingCompletion_ = !alreadyRewarded;
  rebuild();

  // Written in this order whether or not the page is still there.
  const QString pendingKey = _doruzurProgressKey(keys::kPendingRewardLevel, uid);
  if (alreadyRewarded) {
    co_await preferences->remove(pendingKey);
  } else {
    // The pending mark goes in first, so a win survives if the app ends before the reward has been
    // claimed.
    co_await preferences->setInt(pendingKey, level);
  }
  if (!preferences) co_return;
  co_await preferences->setInt(_doruzurProgressKey(keys::kHighestLevel, uid), highest);
  if (!preferences) co_return;
  co_await preferences->setStringList(_doruzurProgressKey(keys::kCompletedLevels, uid), sortedAsTexts(completed));
  if (!preferences) co_return;
  co_await preferences->setDouble(keys::kAutomaticSeconds, DoruzurEngine::kLargestAutomatic);
  // From here on the screen is touched, so the game has to exist too; the writes above needed just
  // the store.
  if (!self || !preferences) co_return;
  loadedUserId_ = uid;
  highestLevel_ = highest;
  recordingCompletion_ = false;
  rebuild();
  if (!alreadyRewarded) co_await attemptReward(level, uid);
}

QCoro::Task<void> DoruzurGame::attemptReward(int level, std::optional<QString> uid) {
  // One claim at a time; a second request while one runs is dropped, not queued.
  if (rewardBusy_) co_return;
  const QPointer<DoruzurGame> self(this);
  const QPointer<OrvoPreferences> preferences(preferences_);
  rewardBusy_ = true;
  pendingRewardLevel_ = level;
  rewardStatus_ = kBanking;
  rebuild();
  // Copied out of inputs_, because the game and its inputs may go away while the claim is waiting.
  const DoruzurGameInputs::ClaimReward claim = inputs_.claimReward;
  try {
    // Holds when no claim function was given: the win is then treated as signed out and stays
    // pending.
    DoruzurRewardDisposition disposition = DoruzurRewardDisposition::signedOut;
    if (claim) {
      // The event id is formed from the level, so a retry names the same event as the attempt
      // before it.
      auto claiming = claim(uid, QStringLiteral("doruzur"), doruzurRewardEventId(level), DoruzurRewards::kRings);
      disposition = co_await std::move(claiming);
    }
    const bool signedOut = disposition == DoruzurRewardDisposition::signedOut;
    if (!signedOut) {
      // Awaited before the page is checked, so a granted reward is recorded even if the player has
      // left.
      co_await confirmReward(preferences, level, uid);
      if (self && self->loadedUserId_ == uid) self->pendingRewardLevel_.reset();
    }
    if (!self) co_return;
    rewardBusy_ = false;
    // Another account may have been loaded during the wait, and its own pending level must not be
    // overwritten by this result.
    if (loadedUserId_ == uid) pendingRewardLevel_ = signedOut ? std::optional<int>(level) : std::nullopt;
    rewardStatus_ = disposition == DoruzurRewardDisposition::awarded ? kSaved
                    : signedOut                                       ? kSignIn
                                                                      : kAlreadySaved;
    rebuild();
    // Matters when an old reward held back a fresh level. After a win the outcome is no longer
    // playing, so the call does nothing.
    if (!signedOut) resumeIfEligible();
  } catch (...) {
    orvoLog("games", QStringLiteral("doruzur reward failed: %1").arg(orvoFailureTypeName(std::current_exception())));
    if (!self) co_return;
    rewardBusy_ = false;
    // Any failure leaves the level pending, and the retry button becomes usable again.
    if (loadedUserId_ == uid) pendingRewardLevel_ = level;
    rewardStatus_ = kPending;
    rebuild();
  }
}

QCoro::Task<void> DoruzurGame::retryPendingReward() {
  if (!pendingRewardLevel_ || rewardBusy_) co_return;
  const QPointer<DoruzurGame> self(this);
  const std::optional<QString> uid = currentUserId();
  const int pending = *pendingRewardLevel_;
  // Three cases. The same account as before goes straight to the claim. If an account was loaded
  // and has changed or signed out, that account's progress no longer applies, and everything is
  // loaded afresh. If none was loaded and one has signed in, it adopts the win.
  if (loadedUserId_ != uid) {
    if (loadedUserId_ || !uid) {
      co_await loadProgress();
      co_return;
    }
    // The signed-out win goes to the account that signed in meanwhile.
    co_await adoptSignedOutPending(preferences_, pending, *uid);
    if (!self) co_return;
    loadedUserId_ = uid;
    highestLevel_ = std::max(highestLevel_, std::min(pending + 1, 100));
  }
  co_await attemptReward(pending, uid);
}

// The route.

bool DoruzurGame::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
    // Done first on a show, so routeCurrent_ is up to date when play is resumed further down.
    guarded("route", [this] { followRoute(); });
  }
  // The texts take the text size of the place the game shows in: their room follows.
  if (event->type() == QEvent::Show || event->type() == QEvent::FontChange) guarded("layout", [this] { layoutLayers(); });
  // A page out of sight (a retained tab behind another) is covered: it freezes, and plays on
  // when it is shown again.
  if (event->type() == QEvent::Hide && mounted_) guarded("hidden", [this] { suspendInteraction(); });
  if (event->type() == QEvent::Show) guarded("shown", [this] { resumeIfEligible(); });
  // The keys come to the game when it is shown, and when a tab that took it while still closed
  // to input opens to it.
  if (event->type() == QEvent::Show || (event->type() == QEvent::EnabledChange && isEnabled() && isVisible())) {
    // Queued, so the focus is taken after the event has run its course; by then the page may be
    // hidden or disabled again, hence the repeated tests.
    QMetaObject::invokeMethod(this, [self = QPointer<DoruzurGame>(this)] {
      if (!self || !self->isVisible() || !self->isEnabled()) return;
      QWidget* focused = QApplication::focusWidget();
      // The focus is left where it is if it already lies inside the game, for example on a button
      // of a veil.
      if (focused != self && !(focused && self->isAncestorOf(focused))) self->setFocus(Qt::OtherFocusReason);
    }, Qt::QueuedConnection);
  }
  return handled;
}

void DoruzurGame::followRoute() {
  // The set of navigators may have changed with the parent, so all the old watches go before new
  // ones are made; otherwise a route change would be handled more than once.
  for (const QMetaObject::Connection& watch : routeWatch_) disconnect(watch);
  routeWatch_.clear();
  for (OrvoNavigator* navigator = parentWidget() ? OrvoNavigator::maybeOf(parentWidget()) : nullptr; navigator;
       navigator = navigator->parentWidget() ? OrvoNavigator::maybeOf(navigator->parentWidget()) : nullptr) {
    routeWatch_ << connect(navigator, &OrvoNavigator::routesChanged, this,
                           [this] { guarded("route", [this] { routeChanged(); }); });
    for (OrvoRoute* route : navigator->routes()) {
      QWidget* page = route->widget();
      if (!page || !(page == this || page->isAncestorOf(this))) continue;
      // The system back waits while a won level is being written, and keeps the budget when it leaves.
      route->setWillPop([self = QPointer<DoruzurGame>(this)] {
        // The route keeps this callback, which may outlive the game; without a game there is
        // nothing to wait for.
        if (!self) return true;
        if (self->recordingCompletion_) return false;
        self->suspendInteraction();
        self->writeBudget();
        return true;
      });
    }
  }
  routeChanged();
}

bool DoruzurGame::routeIsCurrent() const {
  // Covered in any navigator it sits in, however deep, is covered.
  for (OrvoNavigator* navigator = parentWidget() ? OrvoNavigator::maybeOf(parentWidget()) : nullptr; navigator;
       navigator = navigator->parentWidget() ? OrvoNavigator::maybeOf(navigator->parentWidget()) : nullptr) {
    for (OrvoRoute* route : navigator->routes()) {
      QWidget* page = route->widget();
      if (page && (page == this || page->isAncestorOf(this)) && !route->isCurrent()) return false;
    }
  }
  return true;
}

void DoruzurGame::routeChanged() {
  const bool current = routeIsCurrent();
  // Routes elsewhere in the stack send the same signal; play is touched only when this page
  // becomes covered or uncovered.
  if (current == routeCurrent_) return;
  routeCurrent_ = current;
  if (current) {
    resumeIfEligible();
  } else {
    suspendInteraction();
  }
}

// The screen.

bool DoruzurGame::stillMotion() const {
  return platform_ && (platform_->reduceMotion() || platform_->disableAnimations());
}

QString DoruzurGame::statusText() const {
  // The order of the tests is their rank: a mouth at 10 percent that is being filled reads as
  // refilling, not as low.
  const auto view = state();
  if (view->refilling) return QStringLiteral("REFILLING • AIM LOCKED");
  if (view->automaticFiring) return QStringLiteral("AUTOMATIC • ") + oneDecimal(view->automaticSeconds) + QStringLiteral("s LEFT");
  if (view->firing) return QStringLiteral("FIRING • AIM FOR THE FLAMES");
  if (view->water <= 0) return QStringLiteral("OUT OF WATER • HOLD WELL");
  if (view->sputter > 0) return QStringLiteral("SPUTTER! • WATER CRITICALLY LOW");
  if (view->water <= 25) return QStringLiteral("LOW WATER • HOLD WELL TO REFILL");
  if (view->automaticSeconds > 0) return QStringLiteral("TAP SPIT • HOLD FOR AUTO");
  return QStringLiteral("MOUSE AIM • SPACE SPIT");
}

QString DoruzurGame::spokenStatus() const {
  // Tests the same conditions in the same order as statusText(), so the spoken and the shown state
  // agree; a change to one belongs in both.
  const auto view = state();
  if (view->refilling) return QStringLiteral("Refilling, aim locked");
  if (view->automaticFiring) return QStringLiteral("Automatic spray, ") + oneDecimal(view->automaticSeconds) + QStringLiteral(" seconds remaining");
  if (view->firing) return QStringLiteral("Firing water at the flames");
  if (view->water <= 0) return QStringLiteral("Dry, hold well to refill");
  if (view->sputter > 0) return QStringLiteral("Sputtering, water critically low");
  if (view->water <= 25) return QStringLiteral("Low water, hold well to refill");
  if (view->automaticSeconds > 0) return QStringLiteral("Automatic spray ready");
  return QStringLiteral("Ready to spit");
}

void DoruzurGame::rebuild() {
  // One snapshot serves the whole pass, so the painters, labels and veils describe the same
  // moment. The method shows state and does not advance play, so it can be called after any
  // change.
  const std::shared_ptr<const DoruzurSnapshot> view = state();
  const bool frost = view->frostSeconds > 0;
  const double scale = std::max(0.1, _finiteOr(OrvoMediaScope::textScaleOf(this), 1));
  vault_->setPainter(std::make_shared<DoruzurVaultPainter>(frost));
  arena_->setPainter(std::make_shared<DoruzurArenaPainter>(view, engine_->rules(), sprites_, reserve_, stillMotion()));
  trackpad_->setPainter(std::make_shared<DoruzurTrackpadPainter>(view->aimAngle, view->refilling, frost));

  // The small addition makes up for rounding: 0.29 * 100 comes out just under 29 in floating point
  // and would show as 28.
  const int safe = int(std::floor(view->orbitProgress * 100 + 1e-9));
  levelChip_->setText(QStringLiteral("LEVEL %1/100").arg(level_));
  safeChip_->setText(QStringLiteral("SAFE %1%").arg(safe));
  percentLabel_->setText(QStringLiteral("%1%").arg(safe));
  // Water is counted from 0 to 100 and the orbit from 0 to 1, while the bars take fractions.
  static_cast<DoruzurBar*>(waterBar_)->setValue(view->water / 100);
  static_cast<DoruzurBar*>(reserveBar_)->setValue(view->orbitProgress);
  const bool labels = scale <= 2;
  waterLabel_->setVisible(labels);
  billionsLabel_->setVisible(labels);
  percentLabel_->setVisible(labels);
  status_->setText(statusText());
  status_->setAccessibleName(QStringLiteral("Doruzur status: ") + spokenStatus());
  status_->setStyleOverride({.size = 11, .weight = 800, .letterSpacing = 1.5, .color = view->refilling ? kScreenGold : QColor(Qt::white)});

  // Controls.
  const bool playing = view->running && view->outcome == DoruzurOutcome::playing;
  const bool spitEnabled = playing && view->water > 0 && !view->refilling;
  // Labels need a control of at least 70, so they show on the 82-pixel size and not on the
  // 56-pixel one.
  const bool showLabels = scale <= 1.3 && well_->width() >= 70;
  auto* well = static_cast<DoruzurRoundControl*>(well_);
  well->setLook(QStringLiteral("water"), showLabels ? QStringList{QStringLiteral("WELL")} : QStringList{}, view->refilling,
                playing, kScreenCyan);
  well_->setAccessibleName(view->refilling ? QStringLiteral("Refill, active")
                                           : QStringLiteral("Refill, %1 percent water").arg(int(std::floor(view->water))));
  auto* spit = static_cast<DoruzurRoundControl*>(spit_);
  // Lit by a held input, and also by the engine's own firing and flash, so a short tap shows after
  // its press has ended.
  const bool pressedLook = pointerHeld_ || keyHeld_ || view->firing || view->spitFlash > 0.08;
  spit->dimSecond = view->automaticSeconds <= 0;
  spit->setLook(view->sputter > 0 ? QStringLiteral("air") : QStringLiteral("water_drop"),
                showLabels ? QStringList{QStringLiteral("SPIT"), QStringLiteral("AUTO ") + oneDecimal(view->automaticSeconds)}
                           : QStringList{},
                pressedLook, spitEnabled, kScreenGold);
  QString spitName;
  if (view->automaticFiring) {
    spitName = QStringLiteral("Automatic spray, ") + oneDecimal(view->automaticSeconds) + QStringLiteral(" seconds remaining");
  } else if (view->refilling) {
    spitName = QStringLiteral("Spit water, unavailable while refilling");
  } else if (view->water > 0) {
    spitName = QStringLiteral("Spit water, %1 percent available").arg(qRound(view->water));
  } else {
    spitName = QStringLiteral("Spit water, dry");
  }
  spit_->setAccessibleName(spitName);
  spit_->setAccessibleDescription(view->automaticSeconds > 0 ? QStringLiteral("Space or tap to spit; hold for automatic spray")
                                                             : QStringLiteral("Space or tap to spit"));
  // A quarter turn gives 90. An angle of 359.6 degrees rounds to 360, and the remainder makes that
  // 0.
  const int degrees = int(std::lround(view->aimAngle * 180 / std::numbers::pi)) % 360;
  dialInput_->setAccessibleDescription(QStringLiteral("%1 degrees").arg(degrees));
  dialInput_->setEnabled(view->running && !view->refilling && !paused_ && view->outcome == DoruzurOutcome::playing);

  // The combo banner.
  if (view->combo > 0) {
    QString text, spoken;
    double size = 10;
    if (view->frostSeconds > 0) {
      text = QStringLiteral("❄ SNOW MODE ") + oneDecimal(view->frostSeconds) + QStringLiteral("s • %1 HIT COMBO").arg(view->combo);
      spoken = QStringLiteral("Snow mode, ") + oneDecimal(view->frostSeconds) + QStringLiteral(" seconds remaining, %1 hit combo").arg(view->combo);
    } else if (view->comboPulse > 0) {
      text = QStringLiteral("%1 HIT COMBO • DORUZUR IS HIM").arg(view->combo);
      spoken = QStringLiteral("Combo milestone %1, %2 hit combo").arg(view->comboMilestone).arg(view->combo);
    } else {
      text = QStringLiteral("%1 HIT COMBO").arg(view->combo);
      spoken = QStringLiteral("%1 hit combo").arg(view->combo);
    }
    // Grows with the milestone between fixed ends: 3 gives 14.84 and is lifted to 15, 10 gives
    // 16.8, and 25 gives 21.
    if (view->comboPulse > 0) size = std::clamp(14 + 0.28 * view->comboMilestone, 15.0, 21.0);
    combo_->setText(text);
    combo_->setAccessibleName(spoken);
    combo_->setStyleOverride({.size = size, .weight = 900, .letterSpacing = 2, .color = frost ? QColor(Qt::white) : kScreenCyan});
    // The label must take the size of its new text first, as centring uses its width.
    combo_->adjustSize();
    combo_->move((width() - combo_->width()) / 2, arena_->y() + 12);
    combo_->show();
    // Lifts the banner over the arena; the veils are raised further down and so still cover it.
    combo_->raise();
  } else {
    combo_->hide();
  }

  // Overlays, bottom to top: paused, story, pending reward, result.
  overlay_->setVisible(paused_);
  info_->setVisible(infoOpen_);
  const bool ended = view->outcome != DoruzurOutcome::playing;
  // After a level has ended the result veil offers the retry itself, so this one stays away.
  pending_->setVisible(pendingRewardLevel_.has_value() && !ended);
  if (pending_->isVisibleTo(this)) {
    pendingText_->setText(rewardStatus_.value_or(kPending));
    retry_->setText(rewardBusy_ ? QStringLiteral("BANKING…") : QStringLiteral("RETRY REWARD"));
    retry_->setEnabled(!rewardBusy_);
  }
  result_->setVisible(ended);
  if (ended) {
    const bool won = view->outcome == DoruzurOutcome::won;
    const QString title = !won ? QStringLiteral("CASH COOKED")
                          : level_ >= DoruzurLevelRules::kLast ? QStringLiteral("TREASURY SAVED")
                                                               : QStringLiteral("BILLIONS SAVED");
    resultTitle_->setText(title);
    result_->setAccessibleName(won ? QStringLiteral("Doruzur won") : QStringLiteral("Doruzur lost"));
    // Both winning titles contain the word and the losing one does not, so the text decides
    // between gold and cyan.
    const bool gold = title.contains(QStringLiteral("SAVED"));
    // Repeated on each pass because the title changes with the outcome, and with it the longest
    // word.
    fitHeading(resultTitle_, gold ? kScreenGold : kScreenCyan);
    QString text;
    if (won) {
      text = rewardStatus_ ? *rewardStatus_ : rewardBusy_ ? kBanking : QStringLiteral("LEVEL COMPLETE");
    } else {
      text = QStringLiteral("DORUZUR DOES NOT LIKE LOSING");
    }
    resultText_->setText(text);
    QString action;
    QString icon = QStringLiteral("arrow_forward");
    // The same order as in the button's click handler, so the text tells what a press will do.
    if (rewardBusy_) {
      action = QStringLiteral("BANKING…");
    } else if (pendingRewardLevel_) {
      action = QStringLiteral("RETRY REWARD");
    } else if (won && level_ < highestLevel_) {
      action = QStringLiteral("NEXT LEVEL");
    } else {
      action = QStringLiteral("TRY AGAIN");
      icon = QStringLiteral("replay");
    }
    resultButton_->setText(action);
    resultButton_->setIconName(icon);
    resultButton_->setEnabled(!rewardBusy_);
    // A signed-out win waits for an account under its key; meanwhile play goes on as if settled.
    const bool playOn = !rewardBusy_ && pendingRewardLevel_ && !loadedUserId_;
    if (playOn) {
      const bool next = won && level_ < highestLevel_;
      resultOther_->setText(next ? QStringLiteral("NEXT LEVEL") : QStringLiteral("TRY AGAIN"));
      resultOther_->setIconName(next ? QStringLiteral("arrow_forward") : QStringLiteral("replay"));
    }
    resultOther_->setVisible(playOn);
  }
  // Raised from bottom to top, so with several visible the last in the list ends up in front.
  for (QWidget* veil : {overlay_, info_, pending_, result_}) {
    if (veil->isVisibleTo(this)) veil->raise();
  }
  // The way out stays above every overlay.
  back_->raise();
}

void DoruzurGame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Placed first, because rebuild() reads the arena's position and the width of the well.
  layoutLayers();
  rebuild();
}

void DoruzurGame::layoutLayers() {
  const QRect area = rect();
  const double w = area.width(), h = area.height();
  const double scale = std::max(0.1, _finiteOr(OrvoMediaScope::textScaleOf(this), 1));
  vault_->setGeometry(area);
  // Centres a column of 560 in a wide window: 1200 gives margins of 320. A phone at 360 would give
  // a negative number and gets 24.
  const int side = std::max(24, (area.width() - 560) / 2);
  for (QWidget* veil : {overlay_, info_, pending_, result_}) {
    veil->setGeometry(area);
    veil->layout()->setContentsMargins(side, 24, side, 24);
  }
  for (OrvoText* heading : veilHeadings_) fitHeading(heading, heading->effectiveStyle().color.value_or(QColor(Qt::white)));

  // Header: back, title, information, the two chips.
  back_->setGeometry(4, 4, 48, 48);
  infoButton_->setGeometry(56, 4, 48, 48);
  const bool chips = !(scale > 2 && w < 360);
  // The room of one chip: 112 in a wide window, growing to 224 at twice the text size; 54 on a
  // narrower one, and 42 where the window is under 360 and the text is large.
  const double limit = w >= 760 ? 112 * std::clamp(scale, 1.0, 2.0) : (w < 360 && scale > 1.3 ? 42 : 54);
  double chipsWidth = 0;
  // From the right: SAFE, then LEVEL before it. Each is sized for the most it will say, as play
  // changes its numbers without laying the header out again.
  for (const auto& [chip, widest] : {std::pair{safeChip_, QStringLiteral("SAFE 100%")},
                                     std::pair{levelChip_, QStringLiteral("LEVEL 100/100")}}) {
    chip->setVisible(chips);
    if (!chips) continue;
    const double base = limit >= 100 ? 13 : 10;
    QFont font = chip->font();
    font.setPixelSize(int(base));
    // Drawn at the text size, so measured at it.
    const double natural = QFontMetricsF(font).horizontalAdvance(widest) * scale + 8;
    // A chip that needs 72 with a limit of 54 goes from 10 to 7.5. The floor is divided by the
    // text scale, so the drawn size does not fall below 6.
    const double size = natural > limit ? std::max(6.0 / scale, base * limit / natural) : base;
    chip->setStyleOverride({.size = size, .weight = 800, .letterSpacing = 0.5,
                            .color = chip == levelChip_ ? kScreenCyan : kScreenGold});
    // At a width of 390 SAFE starts at 390 - 8 - 54 = 328, and LEVEL, a further 60 to the left, at
    // 268. The title is then left with 154.
    chip->setGeometry(int(w - 8 - chipsWidth - limit), 14, int(limit), 28);
    chipsWidth += limit + 6;
  }
  const int titleRoom = std::max(0, int(w - 108 - chipsWidth - 8));
  title_->setGeometry(108, 4, titleRoom, 48);
  title_->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
  // The name shrinks as the chips do where a larger text size leaves it too little room.
  QFont titleFont = title_->font();
  titleFont.setPixelSize(20);
  const double titleNatural = QFontMetricsF(titleFont).horizontalAdvance(title_->text()) * scale + 8;
  const double titleSize = titleNatural > titleRoom && titleRoom > 0 ? std::max(6.0, 20 * titleRoom / titleNatural) : 20;
  OrvoTextStyle titleStyle{.size = titleSize, .weight = 900, .letterSpacing = 3, .color = QColor(Qt::white)};
  if (!titleFamily_.isEmpty()) titleStyle.family = titleFamily_;
  title_->setStyleOverride(titleStyle);

  const DoruzurResponsiveGeometry geometry = doruzurResponsiveGeometry(QSizeF(w, h));
  const bool usable = geometry.arenaSide > 0;
  for (QWidget* part : std::initializer_list<QWidget*>{arena_, trackpad_, dialInput_, well_, spit_, waterBar_, reserveBar_,
                                                       waterLabel_, billionsLabel_, percentLabel_, status_}) {
    part->setVisible(usable);
  }
  // The parts are hidden now and keep their old places until the window is large enough again.
  if (!usable) return;
  // The gauges' labels and the status line take the room their text needs at a larger text size;
  // the arena gives up what they take beyond their ordinary room.
  int labelWidth = 64, labelHeight = 18;
  // Measured in the fonts they wear at the text size in force, which they may not have taken yet.
  const auto metricsOf = [](const OrvoText* text) { return QFontMetrics(orvoFontFor(text, text->effectiveStyle())); };
  for (const auto& [label, widest] : {std::pair{waterLabel_, waterLabel_->text()}, std::pair{billionsLabel_, billionsLabel_->text()},
                                      std::pair{percentLabel_, QStringLiteral("100%")}}) {
    const QFontMetrics metrics = metricsOf(label);
    labelWidth = std::max(labelWidth, metrics.horizontalAdvance(widest) + 4);
    labelHeight = std::max(labelHeight, metrics.ascent() + metrics.descent());
  }
  const QFontMetrics statusMetrics = metricsOf(status_);
  const int statusHeight = std::max(20, statusMetrics.ascent() + statusMetrics.descent());
  // What the texts need beyond their ordinary 18 and 20. Labels of 24 and a status line of 26 take
  // 6 + 6 = 12 from the arena.
  const int taller = labelHeight - 18 + statusHeight - 20;
  const double diameter = std::max(1.0, std::min({geometry.arenaSide - taller, w - 16, h}));
  const int top = kHeaderHeight;
  arena_->setGeometry(int((w - diameter) / 2), top, int(diameter), int(diameter));

  // Gauges under the arena, then the status line, then the controls.
  int y = top + int(diameter) + 8;
  // At 390 with labels of 64 each bar gets (390 - 16 - 192 - 24) / 2 = 79. On a very narrow window
  // the floor is 20.
  const double barWidth = std::max(20.0, (w - 16 - 3 * labelWidth - 24) / 2);
  // Centres the 10-pixel bar on its label: 4 down for a label of 18.
  const int barTop = y + (labelHeight - 10) / 2;
  int x = 8;
  waterLabel_->setGeometry(x, y, labelWidth, labelHeight);
  x += labelWidth + 4;
  waterBar_->setGeometry(x, barTop, int(barWidth), 10);
  x += int(barWidth) + 8;
  billionsLabel_->setGeometry(x, y, labelWidth, labelHeight);
  x += labelWidth + 4;
  reserveBar_->setGeometry(x, barTop, int(barWidth), 10);
  x += int(barWidth) + 4;
  percentLabel_->setGeometry(x, y, labelWidth, labelHeight);
  y += labelHeight + 4;
  status_->setGeometry(8, y, int(w - 16), statusHeight);
  y += statusHeight + 6;
  // The row is controlSize + 8 high; the dial is as large as its share of it allows.
  const int control = int(geometry.controlSize), gap = int(geometry.controlGap);
  // The dial may be at most 8 larger than a control, so a share of 154 beside controls of 82 gives
  // a dial of 90. The row still reserves the full 154.
  const int pad = int(std::min(geometry.trackpadSize, geometry.controlSize + 8));
  const int rowWidth = 2 * control + int(geometry.trackpadSize) + 2 * gap;
  int left = int((w - rowWidth) / 2);
  const int rowTop = y + 4;
  // Whichever is smaller is centred on the other: with a dial of 90 the controls of 82 sit 4
  // lower. At a width of 390 the row is 334 wide and starts at 28.
  well_->setGeometry(left, rowTop + (pad > control ? (pad - control) / 2 : 0), control, control);
  left += control + gap;
  trackpad_->setGeometry(left + (int(geometry.trackpadSize) - pad) / 2, rowTop + (control > pad ? (control - pad) / 2 : 0), pad, pad);
  // Must match the layer exactly, since handleDialPosition() measures angles from the centre of
  // this widget while the layer below shows the dial.
  dialInput_->setGeometry(trackpad_->geometry());
  left += int(geometry.trackpadSize) + gap;
  spit_->setGeometry(left, well_->y(), control, control);
}

// The shell page.

DoruzurShellPage::DoruzurShellPage(OrvoAuthController* auth, DoruzurGameServices services,
                                   std::optional<DoruzurRewardsBackend> backend, QWidget* parent)
    : QWidget(parent), auth_(auth) {
  setObjectName(QStringLiteral("doruzur-page"));
  // Without an account controller there is no rewards client, so claimReward stays empty and a win
  // is handled as signed out.
  if (auth) rewards_ = DoruzurRewards::forAuth(*auth, backend.value_or(DoruzurRewardsBackend::fromBuild()));
  DoruzurGameInputs inputs;
  if (rewards_) {
    // The raw pointer captured below stays valid because the destructor deletes the game before
    // the client goes.
    DoruzurRewards* rewards = rewards_.get();
    inputs.claimReward = [rewards](std::optional<QString> userId, QString gameId, QString eventId, int rings) {
      return rewards->claim(std::move(userId), std::move(gameId), std::move(eventId), rings);
    };
  }
  if (auth) {
    // Asks at every call instead of storing the id, so a sign-in while the page is open is noticed
    // at the next question.
    inputs.currentUserId = [controller = auth_]() -> std::optional<QString> {
      return controller ? controller->uid() : std::nullopt;
    };
  }
  auto* exclusion = new OrvoShellGestureExclusion(this);
  game_ = new DoruzurGame(services, std::move(inputs));
  exclusion->setChild(game_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(exclusion);
  // Focus given to the page goes on to the game, which handles the keys.
  setFocusProxy(game_);
}

DoruzurShellPage::~DoruzurShellPage() {
  // The game goes first: its claims in flight keep the client's shared state, not the client.
  delete game_;
  // Closed once the game is gone, so no new claim can be started through it.
  if (rewards_) rewards_->close();
}
