/*
 * Shows a round power button over a glowing disc, a brightness slider and short status texts, all
 * driven by one flashlight controller that the page creates. A press calls toggle() and a slider
 * move calls setLevel(); render(), run on the controller's changed signal, copies its state back
 * into the widgets. restyle() picks the colours for the phone or tablet arrangement and ends in
 * render(), because the button's look depends on both the arrangement and the light. The
 * controller is initialized last in the constructor, when the widgets and connections its signal
 * reaches are in place.
 */
#include "app/device/pages/orvo_flashlight_page.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtGui/QRadialGradient>
#include <QtWidgets/QBoxLayout>
#include <cmath>

#include "app/chrome/orvo_app_bar.h"
#include "app/device/orvo_flashlight.h"
#include "app/device/pages/orvo_device_tablet.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"

namespace {

constexpr int kColumnWidth = 520;
constexpr double kIconSize = 112;
constexpr int kGlowBlur = 54;
constexpr int kGlowSpread = 12;

// The disc behind the power button: tinted with the button's colour and glowing while lit. The
// change of colour and glow is animated.
class FlashlightGlow : public QWidget {
 public:
  explicit FlashlightGlow(QWidget* button) {
    setObjectName(QStringLiteral("flashlight-glow"));
    // The side is 112 + 48 + 2 * (54 + 12) = 292, so the 160-wide button sits 66 from each edge.
    // That margin is the room the glow needs; a smaller widget would clip it.
    const int side = int(kIconSize) + 48 + 2 * (kGlowBlur + kGlowSpread);
    setFixedSize(side, side);
    button->setParent(this);
    button->setFixedSize(int(kIconSize) + 48, int(kIconSize) + 48);
    button->move((side - button->width()) / 2, (side - button->height()) / 2);
    animation_.setDuration(180);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
      lit_ = value.toDouble();
      update();
    });
  }
  // render() calls this on every controller change, so a call with the target already set returns
  // early; otherwise a brightness step during a fade would restart it. A new target in mid-fade
  // starts from the present lit_: switched off at 0.6, it runs from 0.6 to 0 without a jump.
  // Before the first call the end value is invalid, so that call goes through.
  void setLit(bool lit) {
    const double target = lit ? 1.0 : 0.0;
    if (animation_.endValue().isValid() && animation_.endValue().toDouble() == target) return;
    animation_.stop();
    animation_.setStartValue(lit_);
    animation_.setEndValue(target);
    animation_.start();
  }
  double lit() const { return lit_; }
  void setColours(const QColor& lit, const QColor& dark) {
    litColour_ = lit;
    darkColour_ = dark;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = orvoLerpColor(darkColour_, litColour_, lit_);
    const QPointF centre = QRectF(rect()).center();
    const double disc = (kIconSize + 48) / 2;
    if (lit_ > 0) {
      // The glow: 45% of the colour, spread past the disc, fading over the blur.
      QRadialGradient glow(centre, disc + kGlowSpread + kGlowBlur);
      // The disc's radius is 80 and the glow ends at 80 + 12 + 54 = 146, half the widget's side.
      // The tint holds its strength up to 92 / 146, about 0.63 of the radius, and fades from there
      // to the edge.
      const double inner = (disc + kGlowSpread) / (disc + kGlowSpread + kGlowBlur);
      // The opacity is scaled by lit_ so the glow grows with the animation: halfway through it is
      // 0.45 * 0.5 = 0.225.
      glow.setColorAt(0, orvoWithOpacity(colour, 0.45 * lit_));
      glow.setColorAt(inner, orvoWithOpacity(colour, 0.45 * lit_));
      glow.setColorAt(1, orvoWithOpacity(colour, 0));
      painter.setPen(Qt::NoPen);
      painter.setBrush(glow);
      painter.drawEllipse(centre, disc + kGlowSpread + kGlowBlur, disc + kGlowSpread + kGlowBlur);
      painter.setBrush(orvoWithOpacity(colour, 0.2 * lit_));
      painter.drawEllipse(centre, disc, disc);
    }
  }

 private:
  QVariantAnimation animation_;
  // Runs from 0 (dark) to 1 (lit), with fractions between while a fade is under way.
  double lit_ = 0;
  QColor litColour_ = QColor::fromRgba(OrvoFlashlightPage::kLitColor);
  QColor darkColour_ = QColor::fromRgba(OrvoFlashlightPage::kDarkColor);
};

// Spoken as "50 percent".
class BrightnessSlider : public OrvoSlider {
 public:
  QString accessibleValue() const override { return QString::number(std::lround(value() * 100)) + QStringLiteral(" percent"); }
};

OrvoText* centred(const QString& text, const QString& name) {
  auto* label = new OrvoText(text);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignHCenter);
  return label;
}

}  // namespace

OrvoFlashlightPage::OrvoFlashlightPage(QString title, OrvoFlashlightPageSeams seams, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("flashlight-page"));
  std::shared_ptr<OrvoLinuxFlashlightDriver> driver =
      seams.driver ? std::move(seams.driver) : std::make_shared<OrvoLinuxFlashlightDriver>();
  controller_ = new OrvoFlashlightController(std::move(driver), this);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  OrvoAppBarConfig bar;
  auto* titleText = new OrvoText(title);
  titleText->setTextFormat(Qt::PlainText);
  bar.title = titleText;
  outer->addWidget(new OrvoAppBar(bar));

  auto* column = new QWidget;
  column->setMaximumWidth(kColumnWidth);
  auto* stack = new QVBoxLayout(column);
  stack->setContentsMargins(24, 24, 24, 24);
  stack->setSpacing(16);
  power_ = new OrvoButton(OrvoButtonKind::icon, QString());
  power_->setObjectName(QStringLiteral("flashlight-power"));
  power_->setIconName(QStringLiteral("flashlight_on"));
  glow_ = new FlashlightGlow(power_);
  stack->addWidget(glow_, 0, Qt::AlignHCenter);
  state_ = centred(QStringLiteral("OFF"), QStringLiteral("flashlight-state"));
  state_->setRole(&OrvoTextTheme::headlineMedium);
  stack->addWidget(state_);
  brightness_ = centred(QString(), QStringLiteral("flashlight-brightness-label"));
  stack->addWidget(brightness_);
  slider_ = new BrightnessSlider;
  slider_->setObjectName(QStringLiteral("flashlight-brightness"));
  slider_->setAccessibleName(QStringLiteral("Brightness"));
  // Nine divisions over 0.1 to 1.0 give steps of 0.1. The slider cannot reach 0, so switching off
  // is left to the power button.
  slider_->setRange(0.1, 1.0);
  slider_->setDivisions(9);
  stack->addWidget(slider_);
  message_ = centred(QString(), QStringLiteral("flashlight-message"));
  stack->addWidget(message_);
  note_ = centred(
      QStringLiteral("Brightness below 100% uses rapid, bounded pulsing because the PinePhone LED supports on and off only."),
      QStringLiteral("flashlight-note"));
  stack->addWidget(note_);
  stack->addStretch(1);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(column, 1);
  row->addStretch(1);
  auto* content = new QWidget;
  content->setLayout(row);
  // From here on the chrome can call restyle(), so the controller and every widget that restyle()
  // and render() touch must be made before this line.
  outer->addWidget(orvoDeviceTabletChrome(this, new OrvoScrollView(content), QSize(700, 820), [this] { restyle(); }), 1);

  // The press handler holds a guarded pointer, which turns null when the controller is deleted, so
  // a late press does nothing.
  const QPointer<OrvoFlashlightController> controller(controller_);
  orvoConnectPress(power_, [controller] {
    if (controller) controller->toggle();
  });
  connect(slider_, &OrvoSlider::valueChanged, this, OrvoOsSoundControls::slider(slider_, [this](double value) {
            // rendering_ is true while render() moves the slider. Without the check, the
            // controller's own level would be sent back to it as if the user had chosen it.
            if (!rendering_) controller_->setLevel(value);
          }));
  connect(controller_, &OrvoFlashlightController::changed, this, &OrvoFlashlightPage::render);
  restyle();
  render();
  controller_->initialize();
}

OrvoFlashlightPage::~OrvoFlashlightPage() {
  // Disconnecting comes first, so a changed signal sent during dispose() cannot run render() on a
  // page that is being destroyed. The controller is a child of the page and is deleted only after
  // this body, so the pointer is still valid here.
  disconnect(controller_, nullptr, this, nullptr);
  controller_->dispose();
}

void OrvoFlashlightPage::restyle() {
  OrvoTextStyle error;
  error.color = OrvoThemeScope::of(this)->colorScheme.error;
  message_->setStyleOverride(error);
  // On the tablet surface the lit and dark colours are the palette's accent and muted text.
  tablet_ = orvoDeviceTablet(this);
  // The surface's texts read in its own ink, whatever the theme around it.
  OrvoTextStyle ink, muted;
  if (tablet_) {
    const OrvoTamberloPalette& palette = orvoTamberloLookAt(this).palette();
    litColor_ = palette.accent;
    darkColor_ = palette.muted;
    ink.color = palette.ink;
    muted.color = palette.muted;
  } else {
    litColor_ = QColor::fromRgba(kLitColor);
    darkColor_ = QColor::fromRgba(kDarkColor);
  }
  // Outside the tablet arrangement ink and muted carry no colour, so these calls also replace the
  // palette colours set by an earlier tablet arrangement.
  state_->setStyleOverride(ink);
  brightness_->setStyleOverride(ink);
  note_->setStyleOverride(muted);
  static_cast<FlashlightGlow*>(glow_)->setColours(litColor_, darkColor_);
  render();
}

void OrvoFlashlightPage::render() {
  // Both inputs stay disabled until the controller is ready and has a light to drive; the texts
  // are filled in either way.
  const bool usable = controller_->ready() && controller_->available();
  const bool on = controller_->on();
  power_->setEnabled(usable);
  const QString tip = on ? QStringLiteral("Turn flashlight off") : QStringLiteral("Turn flashlight on");
  power_->setToolTip(tip);
  power_->setAccessibleName(tip);
  OrvoButtonStyle style;
  if (tablet_) {
    // The tablet button keeps its round edge and lets the tinted disc behind it show.
    const OrvoTamberloPalette& palette = orvoTamberloLookAt(this).palette();
    style = orvoTamberloTabletButtonStyle(palette);
    style.backgroundColor.reset();
    const OrvoBorderSide edge{palette.border, 1.0};
    // Half of the fixed width of 160 gives a corner radius of 80, a full circle. FlashlightGlow
    // fixes the width when it is made, so it is already right when the constructor calls this,
    // before any layout has run.
    style.shape = orvoAllStates(OrvoShape{OrvoCornerRadii::all(power_->width() / 2.0), edge});
  }
  style.iconSize = kIconSize;
  style.iconColor = orvoAllStates(on ? litColor_ : darkColor_);
  power_->setStyleOverride(style);
  static_cast<FlashlightGlow*>(glow_)->setLit(on);
  state_->setText(on ? QStringLiteral("ON") : QStringLiteral("OFF"));
  // Rounding keeps a level just below a step, such as 0.6999999, from reading as 69%.
  brightness_->setText(QStringLiteral("Brightness ") + QString::number(std::lround(controller_->level() * 100)) +
                       QLatin1Char('%'));
  rendering_ = true;
  slider_->setValue(controller_->level());
  rendering_ = false;
  slider_->setEnabled(usable);
  message_->setText(controller_->message().value_or(QString()));
  message_->setVisible(controller_->message().has_value());
}
