/*
 * Paints and lays out the small widgets that lite pages are built from, with colours taken from
 * liteColorsAt(). Painting code looks the colours up each time it runs, while child texts, icons
 * and buttons hold theirs and have them replaced by restyle(), which LiteLooked runs on show and
 * on a change of look. Owners put state in through setters such as set() and setSelected(), and
 * taps leave through the callbacks given to the constructors. LitePageShell is the outer frame: it
 * builds the header and leaves an empty body layout for the page to fill.
 */
#include "app/phone/pages/orvo_lite_components.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include "app/chrome/orvo_module_frame.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_painted_text.h"

namespace orvo_lite {

// Whether a scope is found decides the whole set: the roles come either all from its palette or
// all from the fixed values below, never mixed. The result is a snapshot, so the widgets here ask
// again for each paint or restyle instead of keeping it.
LiteColors liteColorsAt(const QWidget* widget) {
  LiteColors c;
  if (const OrvoTamberloPresentation* scope = OrvoTamberloPresentation::maybeOf(widget)) {
    const OrvoTamberloPalette& p = scope->palette();
    c.branded = true;
    c.background = p.background;
    c.surface = p.surface;
    c.raised = p.primary;
    c.accent = p.accent;
    c.onAccent = p.onPrimary;
    c.soft = p.softAccent;
    c.ink = p.ink;
    c.muted = p.muted;
    c.outline = p.border;
    c.selected = p.panel;
    return c;
  }
  c.background = QColor::fromRgba(0xFF05070A);
  c.surface = QColor::fromRgba(0xFF111A2B);
  c.raised = QColor::fromRgba(0xFF1C2A44);
  c.accent = QColor::fromRgba(kLiteGold);
  c.onAccent = QColor::fromRgba(0xFF0B1220);
  c.soft = QColor::fromRgba(0xFF16233A);
  c.ink = QColor::fromRgba(0xFFF3EEDF);
  c.muted = QColor::fromRgba(kLiteGreyBlue);
  c.outline = QColor::fromRgba(0xFF34425C);
  c.selected = QColor::fromRgba(0xFF24365A);
  return c;
}

// Only the callback is registered here. The derived widget's members do not exist yet, and a
// virtual call made now would reach the empty base restyle(), so styling waits for showEvent or a
// later change.
LiteLooked::LiteLooked(QWidget* parent) : QWidget(parent) {
  orvoWatchTamberloLook(this, [this] { restyle(); });
}

// A widget may be built before it has its final parent, and liteColorsAt() depends on what is
// above it. Styling again on show picks up the colours of the place where it ended up.
void LiteLooked::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  restyle();
}

// Zero or less leaves that field of the override unset, for the weight as well as the size. A call
// with size 14 and weight 0 therefore fixes only the size.
OrvoText* liteText(const QString& text, double size, int weight, QWidget* parent) {
  auto* label = new OrvoText(text, parent);
  OrvoTextStyle style;
  if (size > 0) style.size = size;
  if (weight > 0) style.weight = weight;
  label->setStyleOverride(style);
  return label;
}

// The override is built anew, so size, weight and letter spacing are carried over from the
// effective style. With the colour alone, a text given wider spacing earlier would lose it at its
// first tint.
void liteTint(OrvoText* text, const QColor& color) {
  OrvoTextStyle style = text->effectiveStyle();
  OrvoTextStyle over;
  over.size = style.size;
  over.weight = style.weight;
  over.letterSpacing = style.letterSpacing;
  over.color = color;
  text->setStyleOverride(over);
}

// Status pill.

StatusPill::StatusPill(QString label, QColor color, QWidget* parent)
    : LiteLooked(parent), label_(std::move(label)), color_(std::move(color)) {
  setObjectName(QStringLiteral("lite-status-pill"));
  orvoExposePaintedTexts(this);
  // With a fixed policy the layout takes sizeHint() as it is, which is why set() must call
  // updateGeometry() when the label changes.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusPill::set(const QString& label, const QColor& color) {
  if (label == label_ && color == color_) return;
  label_ = label;
  color_ = color;
  updateGeometry();
  update();
}

QColor StatusPill::shownColor() const {
  const LiteColors c = liteColorsAt(this);
  return c.branded ? c.accent : color_;
}

static QFont pillFont() {
  QFont font(QString::fromLatin1(kOrvoBodyFamily));
  font.setPixelSize(11);
  font.setBold(true);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
  return font;
}

// Measured with the same font that paintEvent() uses, so the text fits. There are 12 pixels on
// each side: a label 70 pixels wide gives a pill of 94 by 26.
QSize StatusPill::sizeHint() const {
  const QFontMetrics metrics(pillFont());
  return {metrics.horizontalAdvance(label_) + 24, 26};
}

void StatusPill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor color = shownColor();
  // A pen is centred on its path, so the half pixel inset keeps the one pixel outline inside the
  // widget. At a height of 26 the box is 25 high and the radius 12.5, which makes the ends half
  // circles.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(orvoWithOpacity(color, 0.52), 1));
  p.setBrush(orvoWithOpacity(color, 0.12));
  p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  p.setPen(color);
  p.setFont(pillFont());
  p.drawText(rect(), Qt::AlignCenter, label_);
}

// Segmented bar.

Segment::Segment(QString label, QString icon, QWidget* parent)
    : OrvoControl(parent), label_(std::move(label)), icon_(std::move(icon)) {
  orvoExposePaintedTexts(this);
  setObjectName(QStringLiteral("lite-segment-") + label_.toLower());
  setMinimumHeight(60);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAccessibleName(label_);
}

void Segment::setSelected(bool selected) {
  if (selected_ == selected) return;
  // The new value is stored before notifyStateChanged(), so code that reads the selected state in
  // response already sees it.
  selected_ = selected;
  notifyStateChanged();
  update();
}

void Segment::addAccessibleState(QAccessible::State& state) const {
  OrvoControl::addAccessibleState(state);
  state.selectable = true;
  state.selected = selected_;
}

void Segment::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const LiteColors c = liteColorsAt(this);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (selected_) {
    p.setPen(QPen(c.accent, 1.2));
    p.setBrush(c.selected);
    p.drawRoundedRect(box, 14, 14);
  } else if (states() & (OrvoState::hovered | OrvoState::pressed)) {
    p.setPen(Qt::NoPen);
    p.setBrush(orvoWithOpacity(c.ink, 0.06));
    p.drawRoundedRect(box, 14, 14);
  }
  const QColor ink = selected_ ? c.accent : c.muted;
  p.setPen(ink);
  const bool label = showsLabel();
  // With a label the icon has y 8 to 32 and the text y 34 to 52 of the 60 pixels. Below 68 pixels
  // of width the label is left out and the icon box takes the full height; the accessible name
  // still holds the text.
  const QRectF iconBox(0, label ? 8 : 0, width(), label ? 24 : height());
  orvoDrawIcon(p, iconBox, icon_, 22);
  if (label) {
    QFont font(QString::fromLatin1(kOrvoBodyFamily));
    font.setPixelSize(12);
    font.setBold(selected_);
    p.setFont(font);
    const QRectF textBox(4, 34, width() - 8, 18);
    p.drawText(textBox, Qt::AlignCenter, QFontMetrics(font).elidedText(label_, Qt::ElideRight, int(textBox.width())));
  }
  if (hasFocus()) paintFocusRing(p, box, OrvoCornerRadii::all(14));
}

SegmentedBar::SegmentedBar(const QStringList& labels, const QStringList& icons, std::function<void(int)> onTap,
                           QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(3);
  for (int i = 0; i < labels.size(); ++i) {
    // value() gives an empty icon name where the icon list is shorter than the labels. A tap only
    // passes the captured index to onTap; the bar does not move the selection until its owner
    // calls setSelected().
    auto* segment = new Segment(labels[i], icons.value(i), this);
    connect(segment, &Segment::tapped, this, [onTap, i] {
      if (onTap) onTap(i);
    });
    row->addWidget(segment, 1);
    segments_ << segment;
  }
  setFixedHeight(60);
}

void SegmentedBar::setSelected(int index) {
  // Every segment is visited, so the old one is cleared in the same pass that marks the new one.
  // An index outside the list, such as -1, leaves none selected.
  for (int i = 0; i < segments_.size(); ++i) segments_[i]->setSelected(i == index);
}

// Inline notice.

InlineNotice::InlineNotice(QWidget* parent) : LiteLooked(parent), text_(liteText(QString(), 14, 700, this)) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(14, 10, 14, 10);
  text_->setAlignment(Qt::AlignCenter);
  text_->setWordWrap(true);
  text_->setBreaksLongWords(true);  // a service's sentence may hold an address
  text_->setObjectName(QStringLiteral("lite-inline-notice-text"));
  box->addWidget(text_);
  hide();
}

void InlineNotice::set(const QString& sentence, const QColor& accent) {
  // The accent is stored first because becoming visible can run showEvent(), and with it
  // restyle(), at once. The restyle() at the end covers a notice that was already visible and so
  // gets no show event.
  accent_ = accent;
  text_->setText(sentence);
  setVisible(!sentence.isEmpty());
  restyle();
}

// isHidden() tells whether the notice itself was hidden, unlike isVisible(), which also depends on
// its parents. A notice on a page that is not on display still reports its sentence.
QString InlineNotice::sentence() const { return isHidden() ? QString() : text_->text(); }

void InlineNotice::restyle() {
  liteTint(text_, liteColorsAt(this).branded ? liteColorsAt(this).ink : accent_);
  update();
}

void InlineNotice::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const LiteColors c = liteColorsAt(this);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (c.branded) {
    p.setPen(QPen(accent_, 1));
    p.setBrush(c.soft);
  } else {
    p.setPen(QPen(orvoWithOpacity(accent_, 0.34), 1));
    p.setBrush(orvoWithOpacity(accent_, 0.10));
  }
  p.drawRoundedRect(box, 14, 14);
}

// Adapter panel.

LitePanel::LitePanel(QWidget* parent) : LiteLooked(parent) {}

void LitePanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const LiteColors c = liteColorsAt(this);
  p.setPen(QPen(c.outline, 1));
  p.setBrush(orvoWithOpacity(c.surface, c.branded ? 1.0 : 0.86));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
}

AdapterPanel::AdapterPanel(const QString& icon, const QString& title, const QString& message, QWidget* parent)
    : LitePanel(parent),
      icon_(new OrvoIcon(icon, 28, this)),
      title_(liteText(title, 17, 700, this)),
      message_(liteText(message, 14, 0, this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 24, 20, 24);
  column->setSpacing(10);
  column->addStretch(1);
  auto* badge = new QWidget(this);
  // The badge widget only reserves the space. paintEvent() finds it by its object name and draws
  // the circle, so the name must be the same in both places.
  badge->setFixedSize(58, 58);
  auto* badgeBox = new QVBoxLayout(badge);
  badgeBox->setContentsMargins(0, 0, 0, 0);
  badgeBox->addWidget(icon_, 0, Qt::AlignCenter);
  badge->setObjectName(QStringLiteral("lite-adapter-badge"));
  column->addWidget(badge, 0, Qt::AlignHCenter);
  for (OrvoText* text : {title_, message_}) {
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text);
  }
  column->addStretch(1);
}

void AdapterPanel::restyle() {
  const LiteColors c = liteColorsAt(this);
  icon_->setColor(c.accent);
  liteTint(title_, c.ink);
  liteTint(message_, c.muted);
  update();
}

void AdapterPanel::paintEvent(QPaintEvent* event) {
  // The base class fills the panel first, so the badge circle lies on top. Its painter has also
  // ended by the time the next one opens, as a widget can have only one active painter.
  LitePanel::paintEvent(event);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const LiteColors c = liteColorsAt(this);
  // The badge behind the icon.
  if (QWidget* badge = findChild<QWidget*>(QStringLiteral("lite-adapter-badge"))) {
    const QRectF round = QRectF(badge->geometry());
    p.setPen(QPen(orvoWithOpacity(c.accent, 0.5), 1));
    p.setBrush(orvoWithOpacity(c.accent, 0.12));
    p.drawEllipse(round);
  }
}

// Page frame.

QString LitePageShell::backKey(const QString& title) {
  // Each blank is replaced on its own: "Call Notes" gives "lite-close-call-notes", and two blanks
  // in a row give two dashes.
  QString key = title.toLower();
  key.replace(QLatin1Char(' '), QLatin1Char('-'));
  return QStringLiteral("lite-close-") + key;
}

LitePageShell::LitePageShell(const QString& title, const QString& sectionLabel, const QString& icon,
                             std::function<void()> onBack, QWidget* parent)
    : LiteLooked(parent),
      back_(new OrvoButton(OrvoButtonKind::outlined, QString(), this)),
      badge_(new OrvoIcon(icon, 24, this)),
      section_(liteText(sectionLabel, 11, 700, this)),
      title_(liteText(title, 19, 700, this)),
      sectionText_(sectionLabel),
      titleText_(title),
      body_(new QVBoxLayout) {
  setObjectName(QStringLiteral("lite-page-shell"));
  back_->setObjectName(backKey(title));
  back_->setIconName(QStringLiteral("arrow_back_ios_new"));
  orvoConnectPress(back_, [onBack] {
    if (onBack) onBack();
  });
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 0, 16, 12);
  column->setSpacing(12);
  auto* header = new QWidget(this);
  header->setFixedHeight(76);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  row->addWidget(back_);
  auto* badge = new QWidget(header);
  badge->setObjectName(QStringLiteral("lite-page-badge"));
  badge->setFixedSize(46, 46);
  auto* badgeBox = new QVBoxLayout(badge);
  badgeBox->setContentsMargins(0, 0, 0, 0);
  badge_->setParent(badge);
  badgeBox->addWidget(badge_, 0, Qt::AlignCenter);
  row->addWidget(badge);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  for (OrvoText* t : {section_, title_}) {
    // The ignored width keeps a long title from widening the page: the text gets what the row has
    // left and eventFilter() shortens it to fit. The accessible name keeps the full wording.
    t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    t->setObjectName(t == title_ ? QStringLiteral("lite-page-title") : QStringLiteral("lite-page-section"));
    t->setAccessibleName(t == title_ ? titleText_ : sectionText_);
    t->installEventFilter(this);
    titles->addWidget(t);
  }
  row->addLayout(titles, 1);
  row->addWidget(new StatusPill(QStringLiteral("ORVO"), QColor::fromRgba(kLiteGold), header));
  column->addWidget(header);
  // body_ was created without a parent and belongs to the page's layout from here on. Its stretch
  // gives it the height that the fixed header leaves.
  column->addLayout(body_, 1);
}

bool LitePageShell::eventFilter(QObject* watched, QEvent* event) {
  // One line each, cut with an ellipsis at the width the header leaves them.
  if (event->type() == QEvent::Resize && (watched == title_ || watched == section_)) {
    auto* text = static_cast<OrvoText*>(watched);
    // Shortening starts from the stored full text, not from what is displayed, so a title cut at a
    // narrow width comes back whole when the page grows.
    const QString& full = text == title_ ? titleText_ : sectionText_;
    text->setText(QFontMetrics(text->font()).elidedText(full, Qt::ElideRight, std::max(0, text->width())));
  }
  return LiteLooked::eventFilter(watched, event);
}

void LitePageShell::setBack(const QString& label, const QString& tooltip) {
  if (back_->text() != label) back_->setText(label);
  if (tooltip_ != tooltip) {
    tooltip_ = tooltip;
    OrvoTooltip::install(back_, tooltip);
    back_->setAccessibleDescription(tooltip);
  }
}

void LitePageShell::restyle() {
  const LiteColors c = liteColorsAt(this);
  badge_->setColor(c.accent);
  liteTint(section_, c.muted);
  liteTint(title_, c.ink);
  OrvoButtonStyle style;
  style.foregroundColor = orvoEnabledStates(c.ink);
  style.iconColor = orvoEnabledStates(c.accent);
  style.side = orvoAllStates(std::optional<OrvoBorderSide>(OrvoBorderSide{c.outline, 1}));
  back_->setStyleOverride(style);
  update();
}

void LitePageShell::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const LiteColors c = liteColorsAt(this);
  if (QWidget* badge = findChild<QWidget*>(QStringLiteral("lite-page-badge"))) {
    // This badge sits inside the header, so its geometry() is relative to the header and has to be
    // mapped to the shell before the shell can paint around it.
    const QRectF round(badge->mapTo(this, QPoint(0, 0)), badge->size());
    p.setPen(QPen(orvoWithOpacity(c.accent, 0.5), 1));
    p.setBrush(orvoWithOpacity(c.accent, 0.12));
    p.drawEllipse(round.adjusted(0.5, 0.5, -0.5, -0.5));
  }
}

QWidget* liteFramed(LitePageShell* shell) { return new OrvoTamberloModuleFrame(shell); }

}  // namespace orvo_lite
