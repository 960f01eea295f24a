/*
 * Builds the common page frame, a title bar above a centred scrolling body, along with the small
 * cards and the round icon badge that go inside it. The scaffold nests its body from the inside
 * out: column, scroll view, gradient, module frame, then a coloured backing. The bar is separate
 * and is thrown away and rebuilt whenever the surroundings, the width class or the theme change.
 * Colours come from suitePalette, which depends on a widget's ancestors. Painted parts look them
 * up at each paint, while stored text styles, the bar and the backing must be refreshed on a theme
 * change.
 */
#include "app/devotion/pages/suite_scaffold.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethod>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <cmath>

#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/chrome/orvo_phone_scaffold.h"
#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_scope.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/orvo_community_presentation.h"
#include "app/theme/tamberlo_material.h"

namespace {

constexpr double kSuiteBodyMaxWidth = 720;

// Height and letter spacing stay unset unless passed, so a caller that omits them does not
// override those two.
OrvoTextStyle suiteStyle(double size, int weight, const QColor& color, std::optional<double> height = {},
                         std::optional<double> spacing = {}) {
  OrvoTextStyle style;
  style.size = size;
  style.weight = weight;
  style.color = color;
  style.height = height;
  style.letterSpacing = spacing;
  return style;
}

// Behind the body: the palette's background running down to its panel colour, except inside the
// module frame's card, which shows through.
class SuiteGradient : public QWidget {
 public:
  explicit SuiteGradient(QWidget* child) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (auto* frame = orvoFindAncestor<OrvoTamberloModuleFrame>(this); frame && frame->isWide()) return;
    const OrvoTamberloPalette& palette = suitePalette(this);
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, palette.background);
    gradient.setColorAt(1, palette.panel);
    painter.fillRect(rect(), gradient);
  }
};

// Keeps the body at most 720 wide, centred.
class SuiteColumn : public QWidget {
 public:
  explicit SuiteColumn(QWidget* body) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 32);
    row->addStretch(1);
    // The body's stretch of 1000 against 1 on each side gives it nearly all the width until this
    // maximum stops it; the side stretches then share the rest. On a 1000 wide page the margins
    // leave 968, so the body takes 720 and about 124 stays free on either side.
    body->setMaximumWidth(int(kSuiteBodyMaxWidth));
    body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(body, 1000);
    row->addStretch(1);
  }
  // Changes the bottom margin alone, so the side and top margins from the constructor survive each
  // keyboard change.
  void setBottom(int bottom) {
    QMargins margins = layout()->contentsMargins();
    margins.setBottom(bottom);
    layout()->setContentsMargins(margins);
  }
};

void paintCard(QWidget* widget, double radius, const QColor& fill, bool shadow) {
  const OrvoTamberloPalette& palette = suitePalette(widget);
  QPainter painter(widget);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half pixel inset centres the 1 wide border on whole pixels and keeps it inside the widget.
  QRectF box = QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (shadow) {
    // Makes room for the shadow within the widget's own rectangle, since painting outside it is
    // clipped. The widest layer, i = 4, reaches 4 out at the sides and 7 below, which fits the 4
    // and 8 given up here.
    box.adjust(4, 2, -4, -8);
    // A soft shadow: a few widening layers of faint colour under the card.
    for (int i = 4; i >= 1; --i) {
      // Every layer is moved down by 3, so more shadow shows below than above. Fewer layers
      // overlap towards the outside, which makes the edge fade.
      const QRectF layer = box.adjusted(-i, -i + 3, i, i + 3);
      painter.fillPath(OrvoCornerRadii::all(radius + i).path(layer), QColor(0, 0, 0, 7));
    }
  }
  orvoPaintShape(painter, box, OrvoShape{OrvoCornerRadii::all(radius), OrvoBorderSide{palette.border, 1.0}}, fill);
}

}  // namespace

// A community palette found from the context wins; otherwise the palette of the current look is
// used. A null context skips the first lookup. The answer depends on where the widget sits, so it
// can change when the widget is given another parent.
const OrvoTamberloPalette& suitePalette(const QWidget* context) {
  if (const OrvoTamberloPalette* palette = context ? orvoCommunityPalette(context) : nullptr) return *palette;
  return orvoTamberloLookAt(context).palette();
}

// Works on a copy of the surrounding theme, which stays untouched. The colours are fixed at the
// time of the call, so a theme made before a palette change keeps the old ones.
OrvoTheme fieldDecoration(const QWidget* context) {
  const OrvoTamberloPalette& palette = suitePalette(context);
  OrvoThemeData theme = *OrvoThemeScope::of(context);
  OrvoInputDecorationTheme& field = theme.inputDecoration;
  field.filled = true;
  field.fillColor = palette.surface;
  field.alignLabelWithHint = true;
  field.border = OrvoInputBorder{14, OrvoBorderSide{palette.border, 1.0}};
  field.enabledBorder = field.border;
  field.focusedBorder = OrvoInputBorder{14, OrvoBorderSide{palette.action, 1.6}};
  theme.colorScheme.onSurface = palette.ink;
  theme.colorScheme.primary = palette.action;
  return std::make_shared<const OrvoThemeData>(theme);
}

SuiteScaffold::SuiteScaffold(SuiteScaffoldInputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(inputs_.pageKey);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  body_ = inputs_.body ? inputs_.body : new QWidget;
  auto* column = new SuiteColumn(body_);
  column_ = column;
  auto* scroll = new OrvoScrollView(column);
  scroll->setObjectName(inputs_.pageKey + QStringLiteral("-scroll"));
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->viewport()->setAutoFillBackground(false);
  // QScrollArea turns background filling on for the widget it is given, so this comes after the
  // column has been handed over. Column and viewport must both stay see-through or they would hide
  // the gradient behind them.
  column->setAutoFillBackground(false);
  OrvoTamberloModuleFrame::Options frame;
  frame.maxWidth = 1120;
  frame.padding = OrvoInsets{28, 20, 28, 24};
  frame.alignment = Qt::AlignTop | Qt::AlignHCenter;
  frame.clearChildBackground = true;
  // A starting colour only: followLayout sets the backing to the background of the palette that
  // applies once the page is in place.
  backing_ = new OrvoColoredBox(OrvoTamberloPalette::of(OrvoTamberloVisualStyle::royalLinen, false).background,
                                new OrvoTamberloModuleFrame(new SuiteGradient(scroll), frame));
  outer->addWidget(backing_, 1);
  rebuildBar();
  if (QInputMethod* input = QGuiApplication::inputMethod()) {
    QPointer<SuiteScaffold> self(this);
    connect(input, &QInputMethod::keyboardRectangleChanged, this, [self] {
      if (self) static_cast<SuiteColumn*>(self->column_)->setBottom(self->bottomInset());
    });
  }
  // Applied once by hand, because a keyboard that is already open sends no change signal.
  static_cast<SuiteColumn*>(column_)->setBottom(bottomInset());
}

// The column's normal 32 plus the visible keyboard's height, rounded up so that no fraction of a
// pixel stays covered: 300.4 gives 301 + 32 = 333, a hidden keyboard gives 32.
int SuiteScaffold::bottomInset() const {
  const QInputMethod* input = QGuiApplication::inputMethod();
  const int keyboard = input && input->isVisible() ? int(std::ceil(input->keyboardRectangle().height())) : 0;
  return 32 + keyboard;
}

// Makes a complete new bar from the current flags and palette and puts it in the old one's place.
// Callers set tablet_ and implyLeading_ first, as both are read here.
void SuiteScaffold::rebuildBar() {
  const OrvoTamberloPalette& palette = suitePalette(this);
  auto* title = new QWidget;
  auto* row = new QHBoxLayout(title);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  row->addWidget(new IconSeal(inputs_.icon, 38), 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  auto* heading = new OrvoText(inputs_.title);
  heading->setObjectName(QStringLiteral("suite-title"));
  OrvoTextStyle headingStyle;
  headingStyle.size = tablet_ ? 30 : 18;
  if (tablet_) headingStyle.family = QString::fromLatin1(kOrvoDisplayFamily);
  heading->setStyleOverride(headingStyle);
  // Ignoring the text's own width keeps a long title from forcing a minimum width on the page; it
  // gets whatever the row has left beside the icon.
  heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  texts->addWidget(heading);
  auto* subtitle = new OrvoText(inputs_.subtitle.toUpper());
  subtitle->setObjectName(QStringLiteral("suite-subtitle"));
  OrvoTextStyle small;
  small.size = 9;
  small.weight = 600;
  subtitle->setStyleOverride(small);
  subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  texts->addWidget(subtitle);
  row->addLayout(texts, 1);

  OrvoAppBarConfig config;
  config.title = title;
  config.automaticallyImplyLeading = implyLeading_;
  config.elevation = 0;
  config.backgroundColor = palette.topbar;
  config.leadingWidth = 84;
  if (tablet_) config.toolbarHeight = 84;
  auto* bar = new OrvoAppBar(config);
  bar->setObjectName(QStringLiteral("suite-app-bar"));
  auto* outer = static_cast<QVBoxLayout*>(layout());
  if (bar_) {
    delete outer->replaceWidget(bar_, bar);  // the caller owns the layout item it answers
    // Hidden at once so it does not linger over the new bar, but deleted later, because a rebuild
    // can run while an event is still being handled.
    bar_->hide();
    bar_->deleteLater();
  } else {
    // The backing is already in the layout, so the first bar has to be inserted at index 0 to
    // stand above it.
    outer->insertWidget(0, bar);
  }
  // Made after the page's content, it still comes first for Tab.
  orvoPlaceFirstInFocusChain(bar);
  bar_ = bar;
  // A child added to a visible parent is not shown immediately; before the page is shown, the
  // parent's own show takes care of it.
  if (isVisible()) bar_->show();
}

void SuiteScaffold::followLayout() {
  const bool phoneScaffold = orvoFindAncestor<OrvoPhoneScaffold>(parentWidget()) != nullptr;
  const bool tablet = parentWidget() && orvoCommunityPalette(this) && window()->width() >= OrvoTamberloModuleFrame::kWideWidth;
  // implyLeading_ holds the opposite of phoneScaffold, hence the negation. Inside a phone scaffold
  // it is false, so true == !false counts as unchanged. The flags are stored before the rebuild,
  // so a resize caused by the new bar returns here instead of rebuilding again.
  if (phoneScaffold == !implyLeading_ && tablet == tablet_ && built_) return;
  built_ = true;
  implyLeading_ = !phoneScaffold;
  tablet_ = tablet;
  rebuildBar();
  backing_->setColor(suitePalette(this).background);
}

// Ancestors and window width are settled by the time of showing, so the layout is decided here and
// not in the constructor.
void SuiteScaffold::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  followLayout();
}

void SuiteScaffold::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Sizes that arrive before the first layout decision are ignored; showEvent makes that decision.
  if (built_) followLayout();
}

bool SuiteScaffold::event(QEvent* event) {
  if (event->type() == orvoThemeChangeEventType() && built_) {
    // Width and ancestors may be the same after a theme change, so built_ is cleared to get past
    // the early return and have the bar and backing take the new colours.
    built_ = false;
    followLayout();
  }
  return QWidget::event(event);
}

WorkspaceCard::WorkspaceCard(QWidget* content, QColor color, OrvoInsets padding, QWidget* parent)
    : QWidget(parent), color_(std::move(color)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(int(padding.left), int(padding.top), int(padding.right), int(padding.bottom));
  if (content) layout->addWidget(content);
}

void WorkspaceCard::paintEvent(QPaintEvent*) {
  // The colour given to the constructor is used only where no community palette applies.
  const OrvoTamberloPalette* palette = orvoCommunityPalette(this);
  paintCard(this, 18, palette ? palette->panel : color_, false);
}

IntroCard::IntroCard(const QString& eyebrow, const QString& headline, const QString& text, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  // The uneven margins balance the space paintCard takes for the shadow: 22 - 4.5 at the sides, 20
  // - 2.5 above and 26 - 8.5 below all leave 17.5 between card edge and text.
  column->setContentsMargins(22, 20, 22, 26);
  column->setSpacing(8);
  eyebrow_ = new OrvoText(eyebrow);
  eyebrow_->setObjectName(QStringLiteral("suite-intro-eyebrow"));
  headline_ = new OrvoText(headline);
  headline_->setObjectName(QStringLiteral("suite-intro-headline"));
  headline_->setWordWrap(true);
  text_ = new OrvoText(text);
  text_->setObjectName(QStringLiteral("suite-intro-text"));
  text_->setWordWrap(true);
  column->addWidget(eyebrow_);
  column->addWidget(headline_);
  column->addWidget(text_);
  restyle();
}

void IntroCard::restyle() {
  const OrvoTamberloPalette& palette = suitePalette(this);
  eyebrow_->setStyleOverride(suiteStyle(11, 900, palette.action, std::nullopt, 1.25));
  headline_->setStyleOverride(suiteStyle(22, 600, palette.ink));
  text_->setStyleOverride(suiteStyle(14, 400, palette.muted, 1.5));
}

void IntroCard::paintEvent(QPaintEvent*) { paintCard(this, 24, suitePalette(this).panel, true); }

bool IntroCard::event(QEvent* event) {
  // The constructor may style the texts before the card has its place in the page, so a new parent
  // also calls for fresh colours. The card's fill needs no such step, as paintEvent looks it up
  // each time.
  if (event->type() == orvoThemeChangeEventType() || event->type() == QEvent::ParentChange) restyle();
  return QWidget::event(event);
}

BoundaryCard::BoundaryCard(const QString& icon, const QString& message, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(13, 13, 13, 13);
  row->setSpacing(10);
  icon_ = new OrvoIcon(icon, 20);
  message_ = new OrvoText(message);
  message_->setWordWrap(true);
  // Top alignment keeps the icon beside the first line when the message wraps.
  row->addWidget(icon_, 0, Qt::AlignTop);
  row->addWidget(message_, 1);
  restyle();
}

QString BoundaryCard::message() const { return message_->text(); }

void BoundaryCard::restyle() {
  const OrvoTamberloPalette& palette = suitePalette(this);
  icon_->setColor(palette.action);
  message_->setStyleOverride(suiteStyle(12, 400, palette.action, 1.4));
}

void BoundaryCard::paintEvent(QPaintEvent*) { paintCard(this, 16, suitePalette(this).panel, false); }

bool BoundaryCard::event(QEvent* event) {
  if (event->type() == orvoThemeChangeEventType() || event->type() == QEvent::ParentChange) restyle();
  return QWidget::event(event);
}

IconSeal::IconSeal(QString icon, double diameter, QWidget* parent)
    : QWidget(parent), icon_(std::move(icon)), diameter_(diameter) {
  setFixedSize(sizeHint());
  // Clicks pass through the badge to the widget beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Rounded up so that a fractional diameter is not cut off: 37.5 gives a 38 pixel square.
QSize IconSeal::sizeHint() const { return {int(std::ceil(diameter_)), int(std::ceil(diameter_))}; }

void IconSeal::paintEvent(QPaintEvent*) {
  const OrvoTamberloPalette& palette = suitePalette(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF circle(0, 0, diameter_, diameter_);
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette.panel);
  painter.drawEllipse(circle);
  // The disc was filled without an outline; the pen is set again before the icon is drawn at 0.48
  // of the diameter, about 18 for the bar's 38.
  painter.setPen(palette.action);
  orvoDrawIcon(painter, circle, icon_, diameter_ * 0.48);
}
