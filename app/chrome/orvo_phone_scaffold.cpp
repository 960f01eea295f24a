#include "app/chrome/orvo_phone_scaffold.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

#include "app/chrome/orvo_appearance.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_unclaimed_keys.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/toolkit/orvo_ticker.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"

namespace {

const OrvoTamberloPalette* paletteAt(const QWidget* widget) {
  auto* scope = OrvoTamberloPresentation::maybeOf(widget);
  return scope ? &scope->palette() : nullptr;
}

}  // namespace

// The bar's fill and the one-pixel line along its bottom edge.
class OrvoPhoneScaffold::HomeBar : public QWidget {
 public:
  explicit HomeBar(OrvoPhoneScaffold* page) : QWidget(page), page_(page) { setAttribute(Qt::WA_OpaquePaintEvent); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), page_->barBackground());
    painter.fillRect(QRect(0, height() - 1, width(), 1), page_->barLine());
  }

 private:
  OrvoPhoneScaffold* page_;
};

OrvoPhoneScaffold::OrvoPhoneScaffold(Fields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)), child_(fields_.child) {
  fields_.child = nullptr;
  setAttribute(Qt::WA_OpaquePaintEvent);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (fields_.showHome) {
    bar_ = new HomeBar(this);
    bar_->setObjectName(QStringLiteral("orvo-phone-home-bar"));
    auto* barLayout = new QVBoxLayout(bar_);
    const auto& pad = fields_.homePadding;
    barLayout->setContentsMargins(int(pad.left), int(pad.top), int(pad.right), int(pad.bottom));
    homeButton_ = new OrvoButton(OrvoButtonKind::filled, fields_.homeLabel, bar_);
    homeButton_->setObjectName(QStringLiteral("orvo-phone-home"));
    homeButton_->setIconName(QStringLiteral("home"));
    homeButton_->setTextElideMode(Qt::ElideRight);
    homeButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The bar announces one button under the page's own label.
    homeButton_->setAccessibleName(fields_.homeSemanticLabel);
    barLayout->addWidget(homeButton_);
    column->addWidget(bar_);
    QPointer<OrvoPhoneScaffold> self(this);
    // Through the press feedback, like every control.
    orvoConnectPress(homeButton_, [self] {
      if (!self || !self->fields_.onHome) return;
      auto onHome = self->fields_.onHome;
      onHome();
    });
  }
  if (child_) column->addWidget(child_, 1);
  new OrvoUnclaimedKeys(this, [this](QKeyEvent* key) {
    if (key->key() != Qt::Key_Escape || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    // A held key leaves one screen, not every screen behind it.
    if (key->isAutoRepeat() || !answersEscape()) return false;
    auto onBack = fields_.onBack;  // the handler may close this page
    onBack();
    return true;
  });
  orvoWatchTamberloLook(this, [this] { restyle(); });
  restyle();
}

OrvoPhoneScaffold::~OrvoPhoneScaffold() = default;

bool OrvoPhoneScaffold::refined() const {
  return !paletteAt(this) && OrvoAppearanceScope::usesRefinedPresentation(this);
}

QColor OrvoPhoneScaffold::pageBackground() const {
  if (auto* p = paletteAt(this)) return p->background;
  if (fields_.backgroundColor) return *fields_.backgroundColor;
  if (refined()) return OrvoThemeScope::of(this)->scaffoldBackgroundColor;
  return QColor(0xFF070B18);
}

QColor OrvoPhoneScaffold::barBackground() const {
  if (auto* p = paletteAt(this)) return p->surface;
  if (fields_.barColor) return *fields_.barColor;
  if (refined()) {
    // The toolkit's own app-bar background is the scheme's surface.
    const OrvoTheme theme = OrvoThemeScope::of(this);
    return theme->appBar.backgroundColor.value_or(theme->colorScheme.surface);
  }
  return QColor(0xFF10254B);
}

QColor OrvoPhoneScaffold::barLine() const {
  if (auto* p = paletteAt(this)) return p->border;
  return refined() ? QColor::fromRgba(0x33F4C95D) : QColor::fromRgba(0x33FFFFFF);
}

void OrvoPhoneScaffold::restyle() {
  update();
  if (!homeButton_) return;
  const OrvoTamberloPalette* p = paletteAt(this);
  const QColor fill = p ? p->primary : QColor(0xFFF4C95D);
  const QColor ink = p ? p->onPrimary : QColor(0xFF070B18);
  OrvoButtonStyle style;
  style.backgroundColor = orvoAllStates(fill);
  style.foregroundColor = orvoAllStates(ink);
  style.iconColor = orvoAllStates(ink);
  style.iconSize = 26;
  style.minimumSize = QSizeF(0, 60);
  OrvoTextStyle text;
  text.size = 16;
  text.letterSpacing = 0.025;
  text.height = 1.3;
  text.weight = refined() ? 700 : 900;
  style.textStyle = text;
  homeButton_->setStyleOverride(style);
  homeButton_->setMinimumHeight(60);
  bar_->update();
}

bool OrvoPhoneScaffold::pageWillPop() {
  // The program's back handler may itself pop the page: that pop is its answer and goes through
  // (asking the handler again would ask for ever).
  if (inBack_) return true;
  // Only the page on screen answers: retained background tabs and pages under the sleep overlay
  // run with animations off and ignore the request.
  if (orvoAnimationsEnabledAt(this) && fields_.onBack) {
    auto onBack = fields_.onBack;  // the handler may close this page
    QPointer<OrvoPhoneScaffold> self(this);
    inBack_ = true;
    onBack();
    if (self) inBack_ = false;
  }
  return false;
}

bool OrvoPhoneScaffold::answersEscape() const {
  if (!fields_.onBack || !OrvoUnclaimedKeys::isOnTop(this)) return false;
  for (const OrvoPhoneScaffold* inner : findChildren<OrvoPhoneScaffold*>()) {
    if (OrvoUnclaimedKeys::isOnTop(inner)) return false;
  }
  return true;
}

void OrvoPhoneScaffold::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), pageBackground()); }
