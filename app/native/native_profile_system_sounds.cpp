/*
 * Builds the System Sounds settings page: theme cards, category switches, a volume slider, an
 * essential sound test and a diagnostics card. A control hands a changed copy of the settings to a
 * coroutine, which goes through the caller's adapter if there is one and otherwise through the
 * engine found in the scope above the page. The answer is stored in the page's fields, and one
 * sync pass then writes those fields back to the widgets. Flags for a running save, preview or
 * test keep these operations from overlapping. Text from adapters passes a filter before it is
 * shown as a status.
 */
#include "app/native/native_profile_system_sounds.h"

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"
#include "app/native/native_profile_kit.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/sounds/orvo_os_sound_engine.h"
#include "app/sounds/pages/orvo_os_sound_gallery.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"

namespace OrvoTempleSfx {

// Lets a message through only if it reads like one short sentence: 1 to 180 characters after
// trimming, on one line, with no slash of either kind. A plain "Ready" also gives the fallback.
// The slash rule is broad, so "Saved 3/5 cues" is replaced too.
QString safeAdapterMessage(const QString& message, const QString& fallback) {
  const QString trimmed = orvoTrim(message);
  if (trimmed.isEmpty() || trimmed.compare(QLatin1String("ready"), Qt::CaseInsensitive) == 0 || trimmed.size() > 180 ||
      trimmed.contains(QLatin1Char('\n')) || trimmed.contains(QLatin1Char('/')) || trimmed.contains(QLatin1Char('\\'))) {
    return fallback;
  }
  // These words are matched anywhere and in any case, so "Decoder Exception 12" gives the fallback
  // although it passed the checks above.
  for (const char* word : {"file:", "exception", "stack trace", "filesystem"}) {
    if (trimmed.contains(QLatin1String(word), Qt::CaseInsensitive)) return fallback;
  }
  return trimmed;
}

// No code stays no code, so the caller can choose its own word for that. A code that does not fit
// becomes "unavailable": "decode_failed" passes, "Decode failed" does not.
std::optional<QString> safeDiagnosticCode(const std::optional<QString>& code) {
  if (!code) return std::nullopt;
  // Anchored, so the whole code must fit and not just a part of it: a lower-case letter, then up
  // to 63 lower-case letters, digits or underscores. Static, so the pattern is built once.
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-z][a-z0-9_]{0,63}")));
  return pattern.match(*code).hasMatch() ? *code : QStringLiteral("unavailable");
}

// Groups the digits in threes whatever the locale: 1234567 becomes "1,234,567".
QString formatBytes(qint64 bytes) {
  const QString digits = QString::number(bytes);
  QString out;
  for (qsizetype i = 0; i < digits.size(); ++i) {
    // A comma goes in where the count of digits still to come is a multiple of three. For 1234567
    // that is before index 1 (6 left) and index 4 (3 left); i > 0 keeps 123456 from starting with
    // a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += QLatin1Char(',');
    out += digits.at(i);
  }
  return out;
}

}  // namespace OrvoTempleSfx

namespace {

using OrvoTempleSfx::formatBytes;
using OrvoTempleSfx::safeAdapterMessage;
using OrvoTempleSfx::safeDiagnosticCode;
using SoundSettings = OrvoOsSoundSettingsState;
using SoundSnapshot = OrvoOsSoundDiagnosticsSnapshot;

// Used only for the diagnostics text, which shows it as 200.0 decimal megabytes; nothing here
// enforces it.
constexpr qint64 kSfxLimitBytes = 200000000;
const char kSfxPageName[] = "/settings/system-sounds";

// The fixed look of one theme card. The colours are ARGB, and the strings are plain Latin-1
// literals that the card converts.
struct SfxThemeLook {
  OrvoOsSoundTheme theme;
  QRgb light, dark;
  const char* icon;
  const char* description;
};

// The page makes one card per row, in this order, so a theme without a row here cannot be chosen
// or previewed on the page.
const SfxThemeLook kSfxThemes[] = {
    {OrvoOsSoundTheme::awake, 0xFF58D9FF, 0xFF1573A8, "diamond", "Diamond-bright, precise cues with a clean, confident edge."},
    {OrvoOsSoundTheme::lucid, 0xFFB79BFF, 0xFF6048AF, "blur_on", "Glass-smooth tones with fluid motion and quiet depth."},
    {OrvoOsSoundTheme::dreaming, 0xFFFF9ED8, 0xFF7E4E9F, "nightlight_round", "Soft prism textures with a spacious, gentle finish."},
    {OrvoOsSoundTheme::smooth, 0xFF9BDDD0, 0xFF287D75, "nightlight_round", "Short, restrained navigation tones."},
    {OrvoOsSoundTheme::luminous, 0xFFFFE4AB, 0xFF9A7430, "nightlight_round", "A flowing arrangement of navigation tones."},
};

OrvoTextStyle sfxText(double size, const QColor& color, int weight = 400) {
  OrvoTextStyle style;
  style.size = size;
  style.color = color;
  style.weight = weight;
  style.height = 1.35;
  return style;
}

// Used for the log lines in the catch blocks. The page itself shows a fixed sentence there, so
// nothing from the exception reaches the user.
QString sfxFailureName(std::exception_ptr failure) { return orvoFailureTypeName(failure); }

// One theme: tapping it chooses the theme, "Preview" plays it.
class SfxThemeCard : public NativeKitWidget {
 public:
  // The child widgets are made without a parent; the layouts below hand them to the card. The card
  // starts unselected, and the page's first sync gives it its real state through present.
  SfxThemeCard(const SfxThemeLook& look, std::function<void()> onChoose, NativeAction onPreview)
      : theme_(look.theme),
        light_(QColor::fromRgba(look.light)),
        dark_(QColor::fromRgba(look.dark)),
        onChoose_(std::move(onChoose)),
        icon_(new OrvoIcon(QString::fromLatin1(look.icon), 26)),
        label_(new OrvoText(OrvoOsSoundThemes::label(look.theme))),
        check_(new OrvoIcon(QStringLiteral("check_circle"), 22)),
        description_(new OrvoText(QString::fromLatin1(look.description))),
        preview_(new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("Preview"))),
        ring_(new OrvoCircularProgress) {
    const QString wire = OrvoOsSoundThemes::wireName(theme_);
    setObjectName(QStringLiteral("os-sound-theme-") + wire);
    setAccessibleName(label_->text());
    setCursor(Qt::PointingHandCursor);
    check_->setObjectName(QStringLiteral("os-sound-selected-") + wire);
    preview_->setObjectName(QStringLiteral("os-sound-preview-") + wire);
    preview_->setIconName(QStringLiteral("play_arrow"));
    nativeConnectAction(preview_, std::move(onPreview));
    ring_->setFixedSize(16, 16);
    ring_->setValue(std::nullopt);
    ring_->hide();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(6);
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    top->addWidget(icon_);
    label_->setWordWrap(true);
    top->addWidget(label_, 1);
    top->addWidget(check_);
    column->addLayout(top);
    description_->setWordWrap(true);
    column->addWidget(description_);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(ring_);
    actions->addWidget(preview_);
    column->addLayout(actions);
  }

  OrvoOsSoundTheme theme() const { return theme_; }
  OrvoButton* previewButton() const { return preview_; }

  // The page calls this on each sync. A card that cannot preview stays enabled, so its theme can
  // still be chosen while sounds are muted; only the Preview button goes grey.
  void present(bool selected, bool enabled, bool canPreview, bool previewing) {
    // Set before restyle and update, since both the text colours and the painting depend on it.
    selected_ = selected;
    setEnabled(enabled);
    check_->setVisible(selected);
    preview_->setEnabled(enabled && canPreview);
    // While this theme plays, the ring stands where the play icon was.
    preview_->setIconName(previewing ? QString() : QStringLiteral("play_arrow"));
    ring_->setVisible(previewing);
    restyle();
    update();
  }

 protected:
  void restyle() override {
    const NativeLook& l = look();
    // The selected phone card is filled from the theme's bright colour, where the light ink fades:
    // its texts take the page's dark navy instead.
    const bool onGradient = !l.tablet && selected_;
    const QColor ink = onGradient ? QColor::fromRgba(0xFF070B18) : l.ink;
    OrvoTextStyle label = sfxText(l.tablet ? 22 : 18, ink, l.tablet ? 400 : 800);
    // Only the tablet title uses the display family; the phone title gets its emphasis from weight
    // 800 instead.
    if (l.tablet) label.family = QString::fromLatin1(kOrvoDisplayFamily);
    label_->setStyleOverride(label);
    description_->setStyleOverride(sfxText(13, onGradient ? ink : l.muted));
    // A phone card shows its icon in the theme's bright colour until it is selected. The selected
    // card's gradient begins with that same colour at the top left, where the icon would vanish,
    // so it takes the ink.
    icon_->setColor(l.tablet ? l.action : onGradient ? ink : light_);
    check_->setColor(l.tablet ? l.action : ink);
    // On a tablet an empty style takes the place of the phone inks, so the button follows its
    // normal theme there.
    preview_->setStyleOverride(l.tablet ? OrvoButtonStyle{} : phonePreviewStyle(onGradient ? ink : l.action));
  }

  // The phone card is navy, or the theme's bright colour when chosen, in every look: the page
  // theme's button inks are made for a light page by day and fade into the card. The button takes
  // the card's ink instead, fainter while it cannot play.
  static OrvoButtonStyle phonePreviewStyle(const QColor& ink) {
    QColor faded = ink, edge = ink;
    faded.setAlphaF(0.62f);
    edge.setAlphaF(0.4f);
    // Captures both colours by value, because the style keeps this function after the call has
    // returned.
    const OrvoStateProperty<QColor> inks = [ink, faded](OrvoStates s) { return s & OrvoState::disabled ? faded : ink; };
    OrvoButtonStyle style;
    style.foregroundColor = inks;
    style.iconColor = inks;
    style.backgroundColor = orvoAllStates(QColor(Qt::transparent));
    style.side = orvoAllStates(std::optional<OrvoBorderSide>(OrvoBorderSide{edge, 1}));
    return style;
  }

  // Paints one of three cards: the tablet card with a short colour bar, the selected phone card
  // with a gradient and a glow, or the plain phone card with a tinted surface.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NativeLook& l = look();
    // Pulled in by one pixel so that the one-pixel borders are not cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (l.tablet) {
      const OrvoTamberloPalette* palette = nativeTamberlo(this);
      // Without a palette the selected tablet card keeps the ordinary surface colour, and the
      // check mark alone shows the choice.
      const QColor fill = selected_ && palette ? palette->softAccent : l.surface;
      orvoPaintShape(painter, box, OrvoShape{OrvoCornerRadii::all(24), OrvoBorderSide{l.border, 1}}, fill);
      QLinearGradient bar(box.topLeft(), box.topRight());
      bar.setColorAt(0, light_);
      bar.setColorAt(1, dark_);
      painter.setPen(Qt::NoPen);
      painter.setBrush(bar);
      painter.drawRoundedRect(QRectF(box.left() + 16, box.top() + 6, 48, 4), 2, 2);
      return;
    }
    if (selected_) {
      QLinearGradient fill(box.topLeft(), box.bottomRight());
      fill.setColorAt(0, light_);
      fill.setColorAt(1, dark_);
      QColor glow = light_;
      glow.setAlphaF(0.35f);
      // The glow goes down first. The filled shape is drawn over it two pixels further in, so only
      // a rim of the glow stays visible.
      painter.setPen(QPen(glow, 4));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(box, 18, 18);
      painter.setPen(QPen(l.ink, 2));
      painter.setBrush(fill);
      painter.drawRoundedRect(box.adjusted(2, 2, -2, -2), 16, 16);
      return;
    }
    QColor fill = l.surface;
    // Mixes 15% of the theme's dark colour into the surface: a channel of 0.10 with a dark value
    // of 0.50 becomes 0.085 + 0.075 = 0.16. Alpha is not carried over, so the result is opaque.
    fill = QColor::fromRgbF(fill.redF() * 0.85f + dark_.redF() * 0.15f, fill.greenF() * 0.85f + dark_.greenF() * 0.15f,
                            fill.blueF() * 0.85f + dark_.blueF() * 0.15f);
    orvoPaintShape(painter, box, OrvoShape{OrvoCornerRadii::all(18), OrvoBorderSide{QColor::fromRgba(0x338CA8D4), 1}}, fill);
  }

  // Chooses on release, and only while the pointer is still inside the card, so a press can be
  // cancelled by dragging off it.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && isEnabled() && onChoose_) {
      // press returns a callable; the second pair of parentheses runs it at once.
      OrvoOsSoundControls::press(this, onChoose_)();
    }
    QWidget::mouseReleaseEvent(event);
  }

 private:
  OrvoOsSoundTheme theme_;
  QColor light_, dark_;
  std::function<void()> onChoose_;
  OrvoIcon* icon_;
  OrvoText* label_;
  OrvoIcon* check_;
  OrvoText* description_;
  OrvoButton* preview_;
  OrvoCircularProgress* ring_;
  // Written only by present; read by restyle and paintEvent.
  bool selected_ = false;
};

// The essential test's one button: run, or stop while it runs.
class SfxTestButton : public NativeKitWidget {
 public:
  // Both actions are handed over once; each click decides which of them to run. The button begins
  // in its idle look until the page's first sync.
  SfxTestButton(NativeAction onRun, NativeAction onStop)
      : button_(new OrvoButton(OrvoButtonKind::filled, QString())), ring_(new OrvoCircularProgress) {
    button_->setMinimumHeight(56);
    button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(button_, &QAbstractButton::clicked, this, [this, onRun, onStop] {
      // Decided at the moment of the click from the state last presented, so the action matches
      // the label the user saw.
      NativeAction action = running_ ? onStop : onRun;
      // The coroutine lambda captures nothing and takes its data as parameters. Parameters are
      // copied into the coroutine's frame, while captures would be gone with the temporary lambda
      // at the first suspension.
      [](QPointer<OrvoButton> button, NativeAction action) -> QCoro::Task<void> {
        const OrvoOsSoundControls::AsyncAction pressed = OrvoOsSoundControls::pressAsync(button, std::move(action));
        try {
          // The callable and its task are both named locals, so they live in the frame until the
          // awaited action has ended.
          auto running = pressed();
          co_await running;
        } catch (...) {
          // Nobody awaits this coroutine, so a failure has to end here; further up there is no
          // caller to receive it.
          orvoLog("Native", QStringLiteral("A sound test press failed: ") + sfxFailureName(std::current_exception()));
        }
      }(button_, std::move(action));
    });
    // The ring is a child of the button and not part of a layout. It lies on top of the button,
    // and present has to place it.
    ring_->setParent(button_);
    ring_->setFixedSize(18, 18);
    ring_->setValue(std::nullopt);
    ring_->hide();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(button_);
    present(false, false, true);
  }

  OrvoButton* button() const { return button_; }

  // While a stop is under way the page still passes running as true, so the label stays "Stop
  // essential test" and the ring replaces the icon.
  void present(bool running, bool stopping, bool enabled) {
    running_ = running;
    // The object name changes with the state, so a lookup by name finds the button only under the
    // name of the action it offers now.
    button_->setObjectName(running ? QStringLiteral("os-sound-stop-test") : QStringLiteral("os-sound-test-essential"));
    button_->setText(running ? QStringLiteral("Stop essential test") : QStringLiteral("Run essential sound test"));
    button_->setIconName(stopping ? QString() : running ? QStringLiteral("stop") : QStringLiteral("shield"));
    ring_->setVisible(stopping);
    // Centres the 18-pixel ring in the 56-pixel height: (56 - 18) / 2 = 19.
    ring_->move(18, 19);
    button_->setEnabled(enabled);
    restyle();
  }

 protected:
  void restyle() override {
    const NativeLook& l = look();
    const QColor background = running_ ? QColor::fromRgba(0xFF9D4352) : l.action;
    // The page's ground is the dark text on the gold fill; a light ground gives way to navy.
    const QColor foreground = running_ ? l.ink : nativeInkOnPage(l, l.pageBackground);
    OrvoButtonStyle style;
    style.minimumSize = QSizeF(0, 56);
    style.backgroundColor = orvoEnabledStates(background);
    style.foregroundColor = orvoEnabledStates(foreground);
    style.iconColor = orvoEnabledStates(foreground);
    OrvoTextStyle text = sfxText(15, foreground, 900);
    style.textStyle = text;
    button_->setStyleOverride(style);
  }

 private:
  OrvoButton* button_;
  OrvoCircularProgress* ring_;
  // Decides the label, the colours and which action a click runs.
  bool running_ = false;
};

// The coroutines of this page share one pattern: refuse if busy, set a flag, sync, await, and
// touch members again only after checking that the page still exists. Keep that order when adding
// one, since the page can be closed during any await. Each locking flag must be cleared before the
// sync that follows, or the controls stay disabled.
class TempleSfxPage : public QWidget {
 public:
  // The page has no parent yet, so no engine can be found here. Until it is shown or given a
  // parent, it works with what the adapters supplied, or with default settings.
  TempleSfxPage(OrvoCanonicalProfileAdapters adapters, std::function<void()> onHome)
      : adapters_(std::move(adapters)), settings_(adapters_.osSoundSettings.value_or(SoundSettings{})) {
    setObjectName(QStringLiteral("os-sound-page"));
    diagnostics_ = adapters_.osSoundDiagnostics;
    volumeDraft_ = settings_.volume;

    QList<QWidget*> children;
    for (const SfxThemeLook& look : kSfxThemes) {
      const OrvoOsSoundTheme theme = look.theme;
      // The callback copies the theme but reads settings_ when the card is tapped, so choosing a
      // theme keeps changes saved since the page was built.
      auto* card = new SfxThemeCard(
          look, [this, theme] { (void)commit(settings_.copyWith({.theme = theme})); },
          [this, theme]() -> QCoro::Task<void> { return preview(theme); });
      themeCards_.append(card);
      // The first card sits flush with the top of the list; each later one gets a gap of 10.
      children << canonicalSpaced(card, children.isEmpty() ? 0 : 10);
    }

    library_ = new NativeOutlinedButton(QStringLiteral("Sound library"), QStringLiteral("library_music"),
                                        nativeAction([this] { openLibrary(); }));
    library_->button()->setObjectName(QStringLiteral("os-sound-library"));
    libraryBox_ = canonicalSpaced(library_, 14);
    libraryBox_->hide();
    children << libraryBox_;

    // The subtitle is left empty because sync writes one that depends on whether effects are on.
    master_ = switchRow("os-sound-enabled", "System sounds", "", [](SoundSettings& s, bool v) { s.effectsEnabled = v; });
    children << canonicalSpaced(master_, 14);

    auto* volume = new QWidget;
    volume->setObjectName(QStringLiteral("os-sound-volume-row"));
    auto* volumeRow = new QHBoxLayout(volume);
    volumeRow->setContentsMargins(4, 4, 4, 4);
    volumeRow->addWidget(new OrvoIcon(QStringLiteral("volume_down"), 24));
    slider_ = new OrvoSlider;
    slider_->setObjectName(QStringLiteral("os-sound-volume"));
    slider_->setRange(0, 100);
    slider_->setDivisions(100);
    // Settings given by the caller are not checked on the way in, so a volume outside the slider's
    // range is clamped for display.
    slider_->setValue(std::clamp(volumeDraft_, 0.0, 100.0));
    volumeRow->addWidget(slider_, 1);
    volumeLabel_ = new OrvoText;
    volumeLabel_->setObjectName(QStringLiteral("os-sound-volume-label"));
    volumeLabel_->setMinimumWidth(48);
    volumeRow->addWidget(volumeLabel_);
    // Dragging changes only the draft and the label. Saving waits for the end of the drag, so a
    // move from 80 to 30 makes one save and not fifty.
    connect(slider_, &OrvoSlider::valueChanged, this, OrvoOsSoundControls::slider(slider_, [this](double value) {
              volumeDraft_ = value;
              volumeLabel_->setText(QString::number(std::lround(volumeDraft_)) + QLatin1Char('%'));
            }));
    // Rounds to a whole percent, as the label does, so the number saved is the number shown.
    connect(slider_, &OrvoSlider::changeEnded, this, [this](double value) {
      (void)commit(settings_.copyWith({.volume = int(std::lround(value))}));
    });
    children << volume;

    // The order must match the values array in sync, which pairs rows and settings by index alone.
    categories_ = {
        switchRow("os-sound-interaction", "Interaction", "Navigation, selection, capture, and outcome cues",
                  [](SoundSettings& s, bool v) { s.interactionSoundsEnabled = v; }),
        switchRow("os-sound-notification", "Notifications", "Communication, attention, and notification cues",
                  [](SoundSettings& s, bool v) { s.notificationSoundsEnabled = v; }),
        switchRow("os-sound-system", "System", "Lifecycle, device, privacy, transfer, and diagnostic cues",
                  [](SoundSettings& s, bool v) { s.systemSoundsEnabled = v; }),
        switchRow("os-sound-quiet", "Quiet mode", "Only safety-critical cues may sound", [](SoundSettings& s, bool v) { s.quietMode = v; }),
        switchRow("os-sound-accessibility", "Accessibility emphasis", "Give meaningful non-decorative cues extra presence",
                  [](SoundSettings& s, bool v) { s.accessibilityEmphasis = v; }),
    };
    for (CanonicalSwitchRow* row : categories_) children << row;

    test_ = new SfxTestButton([this]() -> QCoro::Task<void> { return startEssentialTest(); },
                              [this]() -> QCoro::Task<void> { return stopEssentialTest(); });
    children << canonicalSpaced(test_, 14);

    status_ = new CanonicalStatus(QString(), false, QStringLiteral("os-sound-status"));
    statusBox_ = canonicalSpaced(status_, 14);
    statusBox_->hide();
    children << statusBox_;

    diagnosticsCard_ = new QWidget;
    diagnosticsCard_->setObjectName(QStringLiteral("os-sound-diagnostics"));
    diagnosticsLines_ = new QVBoxLayout(diagnosticsCard_);
    diagnosticsLines_->setContentsMargins(14, 12, 14, 12);
    diagnosticsLines_->setSpacing(4);
    children << canonicalSpaced(diagnosticsCard_, 14);

    children << canonicalSpaced(new CanonicalStatus(QStringLiteral("Diagnostics show event names, counts, health flags, and safe "
                                                                   "failure codes only. File paths and exception details are never displayed."),
                                                    true, QStringLiteral("os-sound-redaction")),
                                14);

    CanonicalPage::Fields page;
    page.title = QStringLiteral("System Sounds");
    page.subtitle = QStringLiteral("Choose the sound of everyday controls. Alarms keep their dedicated cues.");
    page.children = children;
    page.listKey = QStringLiteral("os-sound-settings-list");
    page.bodyKey = QStringLiteral("os-sound-body");
    page.onBack = [this] { canonicalMaybePop(this); };
    page.onHome = std::move(onHome);
    CanonicalPage::fill(this, std::move(page));
    // Comes last because sync writes to every control created above.
    sync();
  }

 protected:
  // The engine is looked up through the ancestors, so the search is repeated whenever the page is
  // shown or gets a new parent.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) bindScope();
    return QWidget::event(event);
  }

 private:
  // Saves and previews share committing_, so a save, a preview and a test exclude one another.
  bool busy() const { return committing_ || testRunning_; }
  // The conditions for previewing and for starting the test. Volume 0 or quiet mode is enough to
  // forbid both; stopping a running test does not depend on this.
  bool canPlayDiagnosticSounds() const {
    return settings_.effectsEnabled && settings_.systemSoundsEnabled && settings_.volume > 0 && !settings_.quietMode;
  }

  // Makes a switch that edits one field of the settings. The field function says which one, so the
  // rows share the rest of the handling.
  CanonicalSwitchRow* switchRow(const char* key, const char* title, const char* subtitle,
                                std::function<void(SoundSettings&, bool)> field) {
    return new CanonicalSwitchRow(QString::fromLatin1(key), QString::fromLatin1(title), QString::fromLatin1(subtitle),
                                  [this, field](bool value) {
                                    // Changes a copy. settings_ moves only when the save succeeds,
                                    // so after a failure the next sync puts the switch back.
                                    SoundSettings next = settings_;
                                    field(next, value);
                                    (void)commit(next);
                                  });
  }

  // The scope above may change its engine; the page follows it.
  void bindScope() {
    OrvoOsSoundScope* scope = orvoFindAncestor<OrvoOsSoundScope>(parentWidget());
    // An unchanged scope is not connected again; otherwise each time the page is shown would add
    // one more call to engineChanged per change.
    if (scope != scope_) {
      if (scope_) disconnect(scope_, nullptr, this, nullptr);
      scope_ = scope;
      if (scope_) connect(scope_, &OrvoScopeWidget::changed, this, [this] { engineChanged(); });
    }
    // Runs even when there is no scope, so that the first binding still happens and the page can
    // work through its adapters alone.
    engineChanged();
  }

  // The first call fills the gaps the adapters left; later calls act only when the engine is a
  // different one. In both cases, settings and diagnostics supplied by the caller take precedence
  // over the engine's.
  void engineChanged() {
    OrvoOsSoundEngine* engine = OrvoOsSoundScope::maybeOf(this);
    if (!bound_) {
      bound_ = true;
      engine_ = engine;
      if (engine_) {
        const SoundSnapshot snapshot = engine_->snapshot();
        if (!adapters_.osSoundSettings) adoptSettings(snapshot.settings);
        if (!diagnostics_) diagnostics_ = snapshot;
      }
      // Asks the adapter only if neither the caller nor the engine has supplied a snapshot.
      if (!diagnostics_ && adapters_.refreshOsSoundDiagnostics) (void)refreshDiagnostics();
      sync();
      return;
    }
    // Being shown again ends here when nothing changed, so a volume draft or a status message is
    // not disturbed.
    if (engine == engine_) return;
    // If the engine is gone, the last settings and diagnostics stay on the page; only the controls
    // that need an engine change.
    engine_ = engine;
    if (engine_) {
      const SoundSnapshot snapshot = engine_->snapshot();
      if (!adapters_.osSoundSettings) adoptSettings(snapshot.settings);
      if (!adapters_.osSoundDiagnostics && !adapters_.refreshOsSoundDiagnostics) diagnostics_ = snapshot;
    }
    sync();
  }

  // The draft moves along with the settings, otherwise the slider would go on showing the old
  // volume after the next sync.
  void adoptSettings(const SoundSettings& settings) {
    settings_ = settings;
    volumeDraft_ = settings.volume;
  }

  // Only stores the message; it appears at the next sync.
  void setStatus(const QString& message, bool ok) {
    statusText_ = message;
    statusOk_ = ok;
  }

  void clearStatus() { statusText_.reset(); }

  // Saves a full set of settings through the adapter or else the engine, and adopts what comes
  // back. It takes its argument by value because a reference could dangle once the coroutine is
  // suspended.
  QCoro::Task<void> commit(SoundSettings next) {
    if (busy()) co_return;
    if (!adapters_.applyOsSoundSettings && !engine_) {
      // Takes the slider back to the saved volume, since the drag has already moved the draft.
      volumeDraft_ = settings_.volume;
      setStatus(QStringLiteral("System Sounds could not save that change because the OS sound controller is not connected."), false);
      sync();
      co_return;
    }
    const QPointer<TempleSfxPage> self(this);
    committing_ = true;
    clearStatus();
    sync();
    using Result = OrvoCanonicalAdapterResult<SoundSettings>;
    // Starts as a failure, so a path that sets no result counts as not saved. That happens when
    // the engine is destroyed during its own save.
    Result result = Result::failed(QStringLiteral("System Sounds could not save that change."));
    try {
      if (adapters_.applyOsSoundSettings) {
        // The function is copied into the coroutine's frame, because adapters_ is destroyed with
        // the page if the user leaves while the call is running.
        const auto apply = adapters_.applyOsSoundSettings;
        result = co_await apply(next);
      } else {
        const QPointer<OrvoOsSoundEngine> engine = engine_;
        co_await engine->applySettings(next);
        if (engine) result = Result::success(engine->settings(), QStringLiteral("System Sounds settings saved."));
      }
    } catch (...) {
      orvoLog("Native", QStringLiteral("System Sounds save failed: ") + sfxFailureName(std::current_exception()));
      result = Result::failed(QStringLiteral("System Sounds could not save that change."));
    }
    // The page may have been deleted during the await. Up to this point the code after the await
    // uses only locals; from here on it uses members.
    if (!self) co_return;
    committing_ = false;
    // A success counts only with a value whose volume is from 0 to 100. A success without a value,
    // or with volume 130, leaves settings_ as it was.
    if (result.state == OrvoCanonicalAdapterState::success && result.value && result.value->volume >= 0 &&
        result.value->volume <= 100) {
      // Adopts the returned settings and not the requested ones, so the controls show what was in
      // fact applied.
      adoptSettings(*result.value);
      // Corrects the old snapshot at once, so the diagnostics name the new theme even if the
      // refresh below is slow or fails.
      if (diagnostics_) {
        diagnostics_->settings = settings_;
        diagnostics_->activeTheme = settings_.theme;
      }
      setStatus(safeAdapterMessage(result.message, QStringLiteral("System Sounds settings saved.")), true);
      sync();
      co_await refreshDiagnostics();
      co_return;
    }
    // settings_ was never changed, so resetting the draft and syncing restores every control: a
    // failed drag from 80 to 30 goes back to 80.
    volumeDraft_ = settings_.volume;
    setStatus(safeAdapterMessage(result.message, QStringLiteral("System Sounds could not save that change.")), false);
    sync();
  }

  // Plays a theme without saving it as the choice. It borrows committing_ to lock the page, and
  // previewingTheme_ tells sync which card shows the ring.
  QCoro::Task<void> preview(OrvoOsSoundTheme theme) {
    if (busy()) co_return;
    const QPointer<TempleSfxPage> self(this);
    const QString label = OrvoOsSoundThemes::label(theme);
    committing_ = true;
    previewingTheme_ = theme;
    clearStatus();
    sync();
    bool ok = false;
    QString sentence = label + QStringLiteral(" preview could not play.");
    try {
      if (adapters_.previewOsSoundTheme) {
        const auto play = adapters_.previewOsSoundTheme;
        const OrvoCanonicalAdapterResult<bool> result = co_await play(theme);
        ok = result.state == OrvoCanonicalAdapterState::success;
        // The adapter's own sentence is used if it passes the filter; otherwise the fallback is
        // picked to fit the outcome.
        sentence = safeAdapterMessage(result.message, label + (ok ? QStringLiteral(" preview complete.")
                                                                  : QStringLiteral(" preview could not play.")));
      } else if (!engine_) {
        sentence = QStringLiteral("System Sounds playback is not connected.");
      } else {
        const QPointer<OrvoOsSoundEngine> engine = engine_;
        co_await engine->previewTheme(theme);
        ok = true;
        sentence = label + QStringLiteral(" preview complete.");
      }
    } catch (...) {
      orvoLog("Native", QStringLiteral("System Sounds preview failed: ") + sfxFailureName(std::current_exception()));
      ok = false;
      sentence = label + QStringLiteral(" preview could not play.");
    }
    if (!self) co_return;
    committing_ = false;
    previewingTheme_.reset();
    setStatus(sentence, ok);
    sync();
    co_await refreshDiagnostics();
  }

  // Runs the test and reports its end, unless a stop has taken over the report in the meantime.
  QCoro::Task<void> startEssentialTest() {
    if (testRunning_ || committing_) co_return;
    const QPointer<TempleSfxPage> self(this);
    // Marks this run. If the counter goes from 0 to 1 here and a stop raises it to 2, this run
    // later sees 2 instead of its own 1 and ends without a word.
    const int generation = ++testGeneration_;
    testRunning_ = true;
    setStatus(QStringLiteral("Essential sound test running. You can stop it at any time."), true);
    sync();
    bool ok = false;
    QString sentence = QStringLiteral("Essential sound test could not complete.");
    try {
      if (adapters_.runOsSoundEssentialTest) {
        const auto run = adapters_.runOsSoundEssentialTest;
        const OrvoCanonicalAdapterResult<bool> result = co_await run();
        ok = result.state == OrvoCanonicalAdapterState::success;
        sentence = safeAdapterMessage(result.message, ok ? QStringLiteral("Essential sound test completed.")
                                                         : QStringLiteral("Essential sound test could not complete."));
      } else if (!engine_) {
        sentence = QStringLiteral("System Sounds testing is not connected.");
      } else {
        const QPointer<OrvoOsSoundEngine> engine = engine_;
        co_await engine->runEssentialTest();
        ok = true;
        sentence = QStringLiteral("Essential sound test completed.");
      }
    } catch (...) {
      orvoLog("Native", QStringLiteral("Essential sound test failed: ") + sfxFailureName(std::current_exception()));
      ok = false;
      sentence = QStringLiteral("Essential sound test could not complete.");
    }
    // A test that was stopped meanwhile reports nothing.
    if (!self || testGeneration_ != generation) co_return;
    testRunning_ = false;
    setStatus(sentence, ok);
    sync();
    co_await refreshDiagnostics();
  }

  // Asks for the stop while the run's own coroutine is still waiting. testRunning_ stays true
  // until the stop succeeds, so the page remains locked for saves and previews.
  QCoro::Task<void> stopEssentialTest() {
    if (!testRunning_ || stoppingTest_) co_return;
    const QPointer<TempleSfxPage> self(this);
    const int generation = testGeneration_;
    stoppingTest_ = true;
    sync();
    bool ok = false;
    QString sentence = QStringLiteral("Essential sound test could not be stopped.");
    try {
      if (adapters_.stopOsSoundEssentialTest) {
        const auto stop = adapters_.stopOsSoundEssentialTest;
        const OrvoCanonicalAdapterResult<bool> result = co_await stop();
        ok = result.state == OrvoCanonicalAdapterState::success;
        sentence = safeAdapterMessage(result.message, ok ? QStringLiteral("Essential sound test stopped.")
                                                         : QStringLiteral("Essential sound test could not be stopped."));
      } else if (!engine_) {
        sentence = QStringLiteral("System Sounds testing is not connected.");
      } else {
        const QPointer<OrvoOsSoundEngine> engine = engine_;
        co_await engine->stopEssentialTest();
        ok = true;
        sentence = QStringLiteral("Essential sound test stopped.");
      }
    } catch (...) {
      orvoLog("Native", QStringLiteral("Essential sound test stop failed: ") + sfxFailureName(std::current_exception()));
      ok = false;
      sentence = QStringLiteral("Essential sound test could not be stopped.");
    }
    if (!self) co_return;
    stoppingTest_ = false;
    // After a failed stop the flag and the counter are left alone, so a test that is still going
    // can be stopped again or report its own end.
    if (ok) {
      // Raises the counter so that the stopped run's coroutine keeps quiet. That coroutine then no
      // longer clears testRunning_, which is why it is cleared here.
      if (testGeneration_ == generation) testGeneration_ = generation + 1;
      testRunning_ = false;
    }
    setStatus(sentence, ok);
    sync();
    co_await refreshDiagnostics();
  }

  // Fetches a new snapshot from the adapter, or reads the engine's directly when there is no
  // adapter. With neither, nothing changes.
  QCoro::Task<void> refreshDiagnostics() {
    if (!adapters_.refreshOsSoundDiagnostics) {
      if (!engine_) co_return;
      adoptSnapshot(engine_->snapshot());
      sync();
      co_return;
    }
    const QPointer<TempleSfxPage> self(this);
    std::optional<SoundSnapshot> fresh;
    try {
      const auto refresh = adapters_.refreshOsSoundDiagnostics;
      const OrvoCanonicalAdapterResult<SoundSnapshot> result = co_await refresh();
      if (result.state == OrvoCanonicalAdapterState::success) fresh = result.value;
    } catch (...) {
      orvoLog("Native", QStringLiteral("System Sounds diagnostics failed: ") + sfxFailureName(std::current_exception()));
    }
    // A failed refresh, or a success without a snapshot, leaves the old diagnostics and the
    // current status in place; an exception goes only to the log.
    if (!self || !fresh) co_return;
    adoptSnapshot(*fresh);
    sync();
  }

  // If the caller supplied settings, a snapshot updates only the diagnostics. Otherwise the
  // settings and the volume draft follow it as well.
  void adoptSnapshot(const SoundSnapshot& snapshot) {
    diagnostics_ = snapshot;
    if (!adapters_.osSoundSettings) adoptSettings(snapshot.settings);
  }

  void openLibrary() {
    // The gallery is built on the engine, so adapters alone are not enough to open it.
    if (!engine_ || busy()) return;
    OrvoOsSoundRouteSettings silent;
    silent.silent = true;
    (void)pushCanonical(this, new OrvoOsSoundGallery(engine_), QVariant::fromValue(silent));
  }

  // Shows the state: every control's value and enabled state, the status and the diagnostics.
  void sync() {
    // sync only reads the page's fields, so it may follow any change. A change that is not
    // followed by a sync stays invisible.
    const bool isBusy = busy();
    const bool canPlay = canPlayDiagnosticSounds();
    for (SfxThemeCard* card : std::as_const(themeCards_)) {
      // With no preview running the optional is empty and equals no theme, so no card shows its
      // ring.
      card->present(card->theme() == settings_.theme, !isBusy, canPlay, previewingTheme_ == card->theme());
    }
    libraryBox_->setVisible(engine_ != nullptr);
    library_->setBusy(isBusy);
    master_->setValue(settings_.effectsEnabled);
    master_->setSubtitle(settings_.effectsEnabled ? QStringLiteral("Global semantic sound effects are on")
                                                  : QStringLiteral("All semantic sound effects are muted"));
    master_->control()->setEnabled(!isBusy);
    // Must keep the order of categories_ and have an entry for each row, since the loop below
    // takes its length from that list.
    const bool values[] = {settings_.interactionSoundsEnabled, settings_.notificationSoundsEnabled, settings_.systemSoundsEnabled,
                           settings_.quietMode, settings_.accessibilityEmphasis};
    for (int i = 0; i < categories_.size(); ++i) {
      categories_[i]->setValue(values[i]);
      // Turning the master switch off greys these rows out but leaves their values, so they return
      // unchanged when it is turned on again.
      categories_[i]->control()->setEnabled(!isBusy && settings_.effectsEnabled);
    }
    {
      // Blocks the slider's signals, so that setting it from the state is not handled like a drag
      // by the user.
      const QSignalBlocker quiet(slider_);
      slider_->setValue(std::clamp(volumeDraft_, 0.0, 100.0));
    }
    // Volume 0 does not lock the slider; otherwise the user could not turn the sound up again.
    slider_->setEnabled(!isBusy && settings_.effectsEnabled);
    volumeLabel_->setText(QString::number(std::lround(volumeDraft_)) + QLatin1Char('%'));
    // A running test can be stopped even if sound can no longer play, while a new one needs
    // canPlay. During a stop the button is disabled, so a stop cannot be asked for twice.
    test_->present(testRunning_, stoppingTest_, !committing_ && !stoppingTest_ && (testRunning_ || canPlay));
    statusBox_->setVisible(statusText_.has_value());
    if (statusText_) status_->set(*statusText_, statusOk_);
    showDiagnostics();
  }

  // All lines get the same object name, so a lookup by that name finds the whole set and not one
  // particular line.
  void addLine(const QString& text, CanonicalLine::Tone tone = CanonicalLine::Tone::ink, int weight = 400) {
    auto* line = new CanonicalLine(text, tone, 13, weight);
    line->setObjectName(QStringLiteral("os-sound-diagnostics-line"));
    diagnosticsLines_->addWidget(line);
  }

  void showDiagnostics() {
    // The lines are rebuilt on each sync, so the old ones must go first or they would pile up.
    canonicalClearColumn(diagnosticsLines_);
    if (!diagnostics_) {
      addLine(QStringLiteral("Diagnostics are waiting for the OS sound controller."), CanonicalLine::Tone::muted);
      return;
    }
    const SoundSnapshot& d = *diagnostics_;
    const qint64 packaged = d.packagedBytes;
    // Held at zero, so a package over the limit shows nothing remaining: 150,000,000 bytes leave
    // 50,000,000, and 210,000,000 leave 0.
    const qint64 remaining = std::max<qint64>(0, kSfxLimitBytes - packaged);
    // Decimal megabytes with one place, to agree with the decimal limit: 12345678 bytes read
    // "12.3".
    const auto mb = [](qint64 bytes) { return QString::number(double(bytes) / 1000000.0, 'f', 1); };
    addLine(QStringLiteral("Redacted diagnostics"), CanonicalLine::Tone::ink, 800);
    addLine(formatBytes(packaged) + QStringLiteral(" bytes (") + mb(packaged) + QStringLiteral(" MB) · ") + formatBytes(kSfxLimitBytes) +
                QStringLiteral("-byte limit · ") + formatBytes(remaining) + QStringLiteral(" bytes remaining (") + mb(remaining) +
                QStringLiteral(" MB)"),
            CanonicalLine::Tone::action);
    addLine(QStringLiteral("Theme ") + OrvoOsSoundThemes::label(d.activeTheme) + QStringLiteral(" · manifest v") +
            QString::number(d.manifestVersion) + QStringLiteral(" · ") + QString::number(d.themeCount) + QStringLiteral(" themes · ") +
            QString::number(d.eventCount) + QStringLiteral(" events · ") + QString::number(d.assetCount) + QStringLiteral(" assets"));
    addLine(QStringLiteral("Asset root installed application bundle · resolver ready · backend ") +
            (d.playbackBackendReady ? QStringLiteral("ready") : QStringLiteral("not ready")) +
            QStringLiteral(" · filtered sink not ready"));
    addLine(QStringLiteral("Call suppression ") + (d.callSuppressed ? QStringLiteral("active") : QStringLiteral("clear")) +
            QStringLiteral(" · pending ") + QString::number(d.pendingCount) + QStringLiteral(" · engine ") +
            (d.disposed ? QStringLiteral("disposed") : QStringLiteral("ready")));
    // The page's own flag counts too, since the snapshot may date from before the test began. When
    // nothing runs, a missing result reads "idle" and a malformed one "unavailable".
    const QString test = (d.essentialTestRunning || testRunning_)
                             ? QStringLiteral("running")
                             : safeDiagnosticCode(d.essentialTestResult).value_or(QStringLiteral("idle"));
    addLine(QStringLiteral("Essential test ") + test);
    // The timestamps are in microseconds and Qt wants milliseconds, so 1500000 becomes 1500.
    const auto when = [](qint64 micros) { return canonicalDate(QDateTime::fromMSecsSinceEpoch(micros / 1000).toLocalTime()); };
    if (d.lastSuccess) {
      addLine(QStringLiteral("Last success: ") + d.lastSuccess->event.wireName() + QStringLiteral(" · ") + when(d.lastSuccess->timestampMicros));
    }
    if (!d.failures.isEmpty()) {
      addLine(QStringLiteral("Recent safe failure codes"), CanonicalLine::Tone::caution, 700);
      int shown = 0;
      // Walks back from the end of the list and stops after 20, so of 25 failures the first 5 are
      // left out.
      for (auto it = d.failures.crbegin(); it != d.failures.crend() && shown < 20; ++it, ++shown) {
        addLine(QStringLiteral("• ") + it->code + QStringLiteral(" · ") + (it->event ? it->event->wireName() : QStringLiteral("general")) +
                QStringLiteral(" · ") + when(it->timestampMicros));
      }
    }
  }

  // Must stay declared before settings_, whose initial value is read from it. It is not changed
  // after construction, so testing whether an adapter is present gives the same answer throughout
  // the page's life.
  OrvoCanonicalProfileAdapters adapters_;
  SoundSettings settings_;
  // Empty until the caller, the engine or a refresh supplies a snapshot; the card shows a waiting
  // line until then.
  std::optional<SoundSnapshot> diagnostics_;
  // Guarded pointers, because the page does not own the engine or the scope; they turn null when
  // the object is destroyed.
  QPointer<OrvoOsSoundEngine> engine_;
  QPointer<OrvoOsSoundScope> scope_;
  // Separates the first search for an engine from later ones, since finding none the first time
  // would otherwise look like no change.
  bool bound_ = false;
  // What the slider shows. It differs from settings_.volume only between a drag and the end of its
  // save.
  double volumeDraft_ = 80;
  bool committing_ = false;
  bool testRunning_ = false;
  bool stoppingTest_ = false;
  // Raised by each start and by each successful stop of the current run, so a finished run can
  // tell whether it is still the current one.
  int testGeneration_ = 0;
  std::optional<OrvoOsSoundTheme> previewingTheme_;
  // Empty means the status box is hidden.
  std::optional<QString> statusText_;
  bool statusOk_ = false;

  QList<SfxThemeCard*> themeCards_;
  NativeOutlinedButton* library_ = nullptr;
  QWidget* libraryBox_ = nullptr;
  CanonicalSwitchRow* master_ = nullptr;
  QList<CanonicalSwitchRow*> categories_;
  OrvoSlider* slider_ = nullptr;
  OrvoText* volumeLabel_ = nullptr;
  SfxTestButton* test_ = nullptr;
  CanonicalStatus* status_ = nullptr;
  QWidget* statusBox_ = nullptr;
  QWidget* diagnosticsCard_ = nullptr;
  QVBoxLayout* diagnosticsLines_ = nullptr;
};

}  // namespace

// The page comes back without a parent and finds its engine only once it has been placed under a
// scope.
QWidget* orvoSystemSoundsPage(OrvoCanonicalProfileAdapters adapters, std::function<void()> onHome) {
  return new TempleSfxPage(std::move(adapters), std::move(onHome));
}

void orvoPushSystemSounds(QWidget* context, OrvoCanonicalProfileAdapters adapters, std::function<void()> onHome) {
  // The page is pushed with silent route settings, just as the page itself pushes the sound
  // library.
  OrvoOsSoundRouteSettings silent;
  silent.silent = true;
  (void)pushCanonical(context, orvoSystemSoundsPage(std::move(adapters), std::move(onHome)), QVariant::fromValue(silent),
                      QString::fromLatin1(kSfxPageName));
}
