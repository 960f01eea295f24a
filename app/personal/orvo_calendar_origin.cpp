/*
 * Gives the calendar pages their origin colours, origin label, card tint and wide frame. Colours
 * are looked up from a context widget: the origin colour depends on the theme's brightness, while
 * ink and surface come from the presentation when there is one and from the theme otherwise.
 * isWide() is the shared switch: the page body and the action style both ask it, so they change
 * over at the same width.
 */
#include "app/personal/orvo_calendar_origin.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include "app/common/orvo_text.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"

QColor OrvoCalendarOrigin::color(const QWidget* context, bool received) {
  const bool night = OrvoThemeScope::of(context)->colorScheme.brightness == OrvoBrightness::dark;
  // The royal linen palettes always, whatever style the presentation shows.
  const OrvoTamberloPalette& palette = OrvoTamberloPalette::of(OrvoTamberloVisualStyle::royalLinen, night);
  return received ? palette.accent : palette.primary;
}

// The window's width counts, not the widget's own, so a narrow column in a wide window still gets
// the wide look. A null context is answered before any lookup.
bool OrvoCalendarOrigin::isWide(const QWidget* context) {
  if (!context || !OrvoTamberloPresentation::maybeOf(context)) return false;
  return context->window()->width() >= OrvoTamberloModuleFrame::kWideWidth;
}

OrvoCalendarOriginLabel::OrvoCalendarOriginLabel(bool received, std::optional<QString> fromName, QWidget* parent)
    : QWidget(parent), received_(received) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  icon_ = new OrvoIcon(received ? QStringLiteral("call_received") : QStringLiteral("event"), 16);
  QString label = QStringLiteral("Yours");
  if (received) {
    label = QStringLiteral("Received");
    // Trimming just decides whether there is a name to show; the name is then added as it was
    // given. A blank name leaves plain "Received", and an own appointment ignores the name.
    const QString name = fromName ? orvoTrim(*fromName) : QString();
    if (!name.isEmpty()) label += QStringLiteral(" · from ") + *fromName;
  }
  text_ = new OrvoText(label);
  text_->setRole(&OrvoTextTheme::labelMedium);
  text_->setWordWrap(true);
  text_->setBreaksLongWords(true);  // a friend's name
  row->addWidget(icon_, 0, Qt::AlignVCenter);
  row->addWidget(text_, 1);
  restyle();
}

QString OrvoCalendarOriginLabel::text() const { return text_->text(); }

// The colours are looked up from this widget, so they are taken again when the theme changes or
// when the label, often built without a parent, is put into a page.
bool OrvoCalendarOriginLabel::event(QEvent* event) {
  if (event->type() == orvoThemeChangeEventType() || event->type() == QEvent::ParentChange) restyle();
  return QWidget::event(event);
}

// The icon carries the origin colour; the text keeps the normal ink so that it stays readable on
// the tinted card.
void OrvoCalendarOriginLabel::restyle() {
  icon_->setColor(OrvoCalendarOrigin::color(this, received_));
  OrvoTextStyle style;
  style.weight = 600;
  const OrvoTamberloPresentation* presentation = OrvoTamberloPresentation::maybeOf(this);
  style.color = presentation ? presentation->palette().ink : OrvoThemeScope::of(this)->colorScheme.onSurface;
  text_->setStyleOverride(style);
}

namespace {

// Centres the surface at most 1120 wide with 24 on every side.
class CalendarFramePlacer : public QWidget {
 public:
  explicit CalendarFramePlacer(QWidget* surface) : surface_(surface) { surface->setParent(this); }
  // The 48 is the margin of 24 on both sides: a surface asking for 1300 by 600 gives 1168 by 648.
  QSize sizeHint() const override {
    const QSize inner = surface_->sizeHint();
    return {qMin(inner.width(), 1120) + 48, inner.height() + 48};
  }

 protected:
  // At a width of 1400 the surface is 1120 wide and starts at 140; at 800 it is 752 wide and
  // starts at 24. Below 48 the size stops at zero instead of going negative.
  void resizeEvent(QResizeEvent*) override {
    const int width = qMax(0, qMin(this->width() - 48, 1120));
    surface_->setGeometry((this->width() - width) / 2, 24, width, qMax(0, height() - 48));
  }

 private:
  QWidget* surface_;
};

}  // namespace

// The nesting from outside in is backdrop, placer, surface, child, so the backdrop fills the whole
// frame and just the surface is held to the maximum width.
OrvoTamberloCalendarFrame::OrvoTamberloCalendarFrame(QWidget* child, QWidget* parent) : QWidget(parent) {
  auto* surface = new OrvoTamberloSurface(child);
  surface->setBorderRadius(OrvoCornerRadii::all(24));
  surface->setPadding(OrvoInsets::all(16));
  surface->setFrost(true);
  auto* backdrop = new OrvoTamberloBackdrop(new CalendarFramePlacer(surface));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(backdrop);
}

OrvoBoxDecoration orvoCalendarOriginDecoration(const QWidget* context, bool received) {
  const QColor origin = OrvoCalendarOrigin::color(context, received);
  const OrvoTamberloPresentation* presentation = OrvoTamberloPresentation::maybeOf(context);
  const QColor surface = presentation ? presentation->palette().surface : OrvoThemeScope::of(context)->colorScheme.surface;
  QColor tint = orvoLerpColor(surface, origin, 0.1);
  // Mixing the colours would mix their alpha too. Putting the surface's alpha back keeps a
  // translucent surface as translucent as it was.
  tint.setAlpha(surface.alpha());
  return OrvoBoxDecoration{tint, OrvoBorderSide{origin, 1.5}, OrvoCornerRadii::all(12)};
}

OrvoTamberloResponsiveChrome* orvoCalendarTabletBody(const QWidget* context, QWidget* list) {
  return new OrvoTamberloResponsiveChrome(OrvoCalendarOrigin::isWide(context), list,
                                          [](QWidget* content) -> QWidget* { return new OrvoTamberloCalendarFrame(content); });
}

OrvoButtonStyle orvoCalendarTabletAction(const QWidget* context, const OrvoButtonStyle& style) {
  if (!OrvoCalendarOrigin::isWide(context)) return style;
  // A presentation is sure to exist here, because isWide() answers false without one.
  return orvoTamberloTabletButtonStyle(OrvoTamberloPresentation::of(context)->palette());
}

OrvoWrap* orvoCalendarSlotWrap() {
  auto* wrap = new OrvoWrap(4);
  wrap->setEvenLines(true);
  return wrap;
}
