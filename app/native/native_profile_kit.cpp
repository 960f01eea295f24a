/*
 * Gives the profile pages their shared parts: a replaceable clock with date and id helpers,
 * navigation that copes with a missing page stack, a page frame and a set of themed widgets. The
 * widgets share one pattern: the constructor builds texts and layout, restyle() takes the colours
 * from the current look, and paintEvent() draws the box where there is one. Setters that change
 * what a colour depends on call restyle() themselves. Card and switch callbacks run inside a catch
 * that logs, so a throwing action does not escape into Qt's event handling.
 */
#include "app/native/native_profile_kit.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <cmath>

#include <qcoro/qcorofuture.h>

#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/chrome/orvo_design.h"
#include "app/chrome/orvo_phone_scaffold.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"

namespace {

// Borrowed, and null means the system clock. A clock set here has to live until it is replaced or
// reset with null.
OrvoClock* gProfileClock = nullptr;

OrvoTextStyle profileText(double size, const QColor& color, int weight = 400, std::optional<double> height = std::nullopt) {
  OrvoTextStyle style;
  style.size = size;
  style.color = color;
  style.weight = weight;
  style.height = height;
  return style;
}

void paintProfileBox(QWidget* widget, const QColor& fill, double radius, std::optional<OrvoBorderSide> side = std::nullopt) {
  QPainter painter(widget);
  painter.setRenderHint(QPainter::Antialiasing);
  orvoPaintShape(painter, QRectF(widget->rect()), OrvoShape{OrvoCornerRadii::all(radius), side}, fill);
}

// Replaces the alpha and keeps the hue: 0xFF8DE5B4 with 0.12 goes from opaque to 12 percent.
QColor withOpacity(QRgb rgb, double opacity) {
  QColor color = QColor::fromRgba(rgb);
  color.setAlphaF(float(opacity));
  return color;
}

}  // namespace

OrvoClock& canonicalClock() { return gProfileClock ? *gProfileClock : OrvoClock::system(); }
void setCanonicalClock(OrvoClock* clock) { gProfileClock = clock; }
// The clock counts microseconds and Qt wants milliseconds, so 1500999 becomes 1500 and the rest is
// dropped.
QDateTime canonicalNow() { return QDateTime::fromMSecsSinceEpoch(canonicalClock().nowMicros() / 1000).toLocalTime(); }

QString canonicalDate(const QDateTime& local) {
  const QDate date = local.date();
  const QTime time = local.time();
  // Only the time is padded: 9:07 reads 09:07, while month 3 stays 3.
  return QStringLiteral("%1/%2/%3 %4:%5")
      .arg(date.month())
      .arg(date.day())
      .arg(date.year())
      .arg(time.hour(), 2, 10, QLatin1Char('0'))
      .arg(time.minute(), 2, 10, QLatin1Char('0'));
}

// Prefix note and stamp 42 give note-42. That two ids differ rests on the clock's unique stamp, so
// an id must not be built from canonicalNow().
QString canonicalLocalId(const QString& prefix) {
  return prefix + QLatin1Char('-') + QString::number(canonicalClock().uniqueStampMicros());
}

// Takes over the page: without a navigator it is deleted and an empty value returned, so the
// caller must not touch it afterwards. Callers may discard the task, because a QCoro task starts
// at once and the push is done before the call returns. The reference arguments are used only
// before the wait, since a temporary passed for them may be gone after it.
QCoro::Task<QVariant> pushCanonical(QWidget* context, QWidget* page, const QVariant& settings, const QString& name) {
  OrvoNavigator* navigator = context ? OrvoNavigator::maybeOf(context) : nullptr;
  if (!navigator) {
    delete page;
    co_return QVariant();
  }
  // A retained tab's stack specialises push: the route opens in a tab of its own.
  const QFuture<QVariant> done = navigator->push(orvoSpiritRoute(page, settings, name));
  co_return co_await done;
}

// Copes with a missing navigator but does not ask canPop() as nativeBack() does; the navigator
// itself decides what a pop means.
void canonicalMaybePop(QWidget* context) {
  if (OrvoNavigator* navigator = context ? OrvoNavigator::maybeOf(context) : nullptr) navigator->pop();
}

void canonicalPopWith(QWidget* context, const QVariant& value) {
  if (OrvoNavigator* navigator = context ? OrvoNavigator::maybeOf(context) : nullptr) navigator->pop(value);
}

// The widget becomes a child of the returned box. To hide it together with its gap, hide the box
// and not the widget.
QWidget* canonicalSpaced(QWidget* widget, int gap) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, gap, 0, 0);
  column->setSpacing(0);
  column->addWidget(widget);
  return box;
}

// Removes the widgets that stand directly in the column. Deleting an item frees only the layout's
// entry, so the widget needs its own deletion, and that waits for the event loop because the
// clearing may have been started by a signal from one of these very widgets.
void canonicalClearColumn(QVBoxLayout* column) {
  while (QLayoutItem* item = column->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // Hidden before it loses its parent, as a widget without one counts as a window.
      widget->hide();
      widget->setParent(nullptr);
      widget->deleteLater();
    }
    delete item;
  }
}

// The key name goes on the loader, not on the returned box, whose stretches keep the loader
// centred.
QWidget* canonicalLoader(double size, const QString& keyName) {
  OrvoZurevLoaderOptions options;
  options.size = size;
  options.color = QColor::fromRgba(0xFFD8B560);
  options.label = QStringLiteral("Loading");
  auto* loader = new OrvoZurevLoader(options);
  loader->setObjectName(keyName);
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 8, 0, 8);
  row->addStretch(1);
  row->addWidget(loader);
  row->addStretch(1);
  return box;
}

// CanonicalPage

CanonicalPage::CanonicalPage(Fields fields, QWidget* parent)
    : QWidget(parent), title_(fields.title), subtitle_(fields.subtitle) {
  NativePage::Fields page;
  page.title = fields.title;
  page.subtitle = fields.subtitle;
  page.children = std::move(fields.children);
  page.listKey = fields.listKey;
  page_ = new NativePage(std::move(page));
  page_->setObjectName(fields.bodyKey);
  OrvoPhoneScaffold::Fields frame;
  frame.child = page_;
  frame.onBack = std::move(fields.onBack);
  frame.onHome = std::move(fields.onHome);
  frame.backgroundColor = QColor::fromRgba(0xFF070B18);
  scaffold_ = new OrvoPhoneScaffold(std::move(frame));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scaffold_);
}

// Fills the owner edge to edge. The owner must not have a layout, since Qt does not accept a
// second one.
CanonicalPage* CanonicalPage::fill(QWidget* owner, Fields fields) {
  auto* page = new CanonicalPage(std::move(fields));
  auto* outer = new QVBoxLayout(owner);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(page);
  return page;
}

// The copies held here and the heading shown by the inner page have to change together.
void CanonicalPage::setHeading(const QString& title, const QString& subtitle) {
  title_ = title;
  subtitle_ = subtitle;
  page_->setHeading(title, subtitle);
}

// CanonicalActionCard

CanonicalActionCard::CanonicalActionCard(QString icon, QString title, QString detail, std::function<void()> onTap,
                                         QString keyName, QWidget* parent)
    : NativeKitWidget(parent),
      content_(new QWidget),
      icon_(new OrvoIcon(icon, 28)),
      title_(new OrvoText(title)),
      detail_(new OrvoText(detail)),
      chevron_(new OrvoIcon(QStringLiteral("chevron_right"), 24)) {
  setObjectName(keyName);
  setAccessibleName(title);
  auto* row = new QHBoxLayout(content_);
  row->setContentsMargins(16, 12, 12, 12);
  row->setSpacing(14);
  icon_->setFixedSize(44, 44);
  row->addWidget(icon_, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  title_->setWordWrap(true);
  detail_->setWordWrap(true);
  // A note's or a map's card shows what the person wrote: a long word breaks at the line's end.
  title_->setBreaksLongWords(true);
  detail_->setBreaksLongWords(true);
  texts->addWidget(title_);
  texts->addWidget(detail_);
  row->addLayout(texts, 1);
  row->addWidget(chevron_, 0, Qt::AlignVCenter);
  // Clicks pass through the icon and texts to the card, whose own release handler then sees them.
  content_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(content_);
  setMinimumHeight(76);
  setAction(std::move(onTap));
}

QString CanonicalActionCard::title() const { return title_->text(); }
QString CanonicalActionCard::detail() const { return detail_->text(); }
void CanonicalActionCard::setDetail(const QString& detail) { detail_->setText(detail); }

// An empty function turns the card into plain display: it takes no focus and shows the ordinary
// arrow.
void CanonicalActionCard::setAction(std::function<void()> onTap) {
  onTap_ = std::move(onTap);
  // Announced as a button only when it does something.
  setFocusPolicy(onTap_ ? Qt::StrongFocus : Qt::NoFocus);
  setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Mouse and keyboard both end here, so the checks for an action and an enabled card hold for both.
void CanonicalActionCard::tap() {
  if (!onTap_ || !isEnabled()) return;
  try {
    onTap_();
  } catch (...) {
    orvoLog("Native", QStringLiteral("A card action failed: ") + orvoFailureTypeName(std::current_exception()));
  }
}

// Runs at each change of look and moves the content between two homes: a surface child on a
// tablet, the card itself otherwise. Whether the surface exists tells which one is in use, so a
// repeated call with the same look moves nothing.
void CanonicalActionCard::restyle() {
  const NativeLook& l = look();
  auto* outer = static_cast<QVBoxLayout*>(layout());
  if (l.tablet && !surfaceCard()) {
    auto* surface = new OrvoTamberloSurface;
    surface->setObjectName(QStringLiteral("canonical-card-surface"));
    surface->setBorderRadius(OrvoCornerRadii::all(24));
    surface->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Taken out of the card's layout first, so the content is not managed by two parents at once.
    outer->removeWidget(content_);
    surface->setChild(content_);
    outer->addWidget(surface);
  } else if (!l.tablet && surfaceCard()) {
    QWidget* surface = surfaceCard();
    // The content leaves the surface before the surface is deleted, as Qt deletes children with
    // their parent.
    content_->setParent(this);
    outer->addWidget(content_);
    delete surface;
    // Changing the parent hides a widget in Qt, so it has to be shown again.
    content_->show();
  }
  OrvoTextStyle title = profileText(l.tablet ? 22 : 17, l.ink, l.tablet ? 400 : 800);
  if (l.tablet) title.family = QString::fromLatin1(kOrvoDisplayFamily);
  title_->setStyleOverride(title);
  detail_->setStyleOverride(profileText(13, l.muted, 400, 1.35));
  const OrvoTamberloPalette* palette = nativeTamberlo(this);
  icon_->setColor(palette ? palette->action : l.action);
  chevron_->setColor(l.muted);
}

QWidget* CanonicalActionCard::surfaceCard() const { return findChild<OrvoTamberloSurface*>(QStringLiteral("canonical-card-surface"), Qt::FindDirectChildrenOnly); }

void CanonicalActionCard::paintEvent(QPaintEvent*) {
  // On a tablet the surface child draws the card, and painting here would put a second box behind
  // it.
  if (isTablet()) return;
  // The border's alpha 0x33 is 51 of 255, one fifth opaque.
  paintProfileBox(this, look().surface, 16, OrvoBorderSide{QColor::fromRgba(0x338CA8D4), 1});
}

void CanonicalActionCard::mouseReleaseEvent(QMouseEvent* event) {
  // The release must fall inside the card, so sliding off before letting go cancels the tap.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tap();
  QWidget::mouseReleaseEvent(event);
}

void CanonicalActionCard::keyPressEvent(QKeyEvent* event) {
  // Without an action the key goes to the base class, which leaves it for the parent to handle.
  if (onTap_ && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    tap();
    return;
  }
  QWidget::keyPressEvent(event);
}

// CanonicalStatus

CanonicalStatus::CanonicalStatus(QString message, bool positive, QString keyName, QWidget* parent)
    : NativeKitWidget(parent), positive_(positive), text_(new OrvoText(message)) {
  setObjectName(keyName);
  text_->setWordWrap(true);
  text_->setBreaksLongWords(true);  // a service's or a device's own sentence
  text_->setObjectName(QStringLiteral("canonical-status-text"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(14, 12, 14, 12);
  outer->addWidget(text_);
}

QString CanonicalStatus::message() const { return text_->text(); }

void CanonicalStatus::set(const QString& message, bool positive) {
  text_->setText(message);
  // The colours depend only on the tone and the look, so a new message in the same tone needs no
  // restyling.
  if (positive_ == positive) return;
  positive_ = positive;
  restyle();
  update();
}

QColor CanonicalStatus::textColor() const {
  // The palette's accent on its soft accent falls short of body text's contrast by day: the same
  // hue, taken just dark enough, reads.
  if (const OrvoTamberloPalette* palette = nativeTamberlo(this))
    return orvoInkReaching(positive_ ? palette->action : palette->accent, palette->softAccent, 4.5);
  // The box's faint tint lets the page show through: on a light page the light inks vanish.
  return nativeInkOnPage(look(), QColor::fromRgba(positive_ ? 0xFF8DE5B4 : 0xFFFFD28C));
}

// Without a palette the fill stays faint at 12 or 10 percent, and the border in the same hue, at
// 45 or 42, marks the box's edge.
QColor CanonicalStatus::fillColor() const {
  if (const OrvoTamberloPalette* palette = nativeTamberlo(this)) return palette->softAccent;
  return positive_ ? withOpacity(0xFF8DE5B4, 0.12) : withOpacity(0xFFFFD28C, 0.1);
}

QColor CanonicalStatus::borderColor() const {
  if (const OrvoTamberloPalette* palette = nativeTamberlo(this)) return palette->border;
  return positive_ ? withOpacity(0xFF8DE5B4, 0.45) : withOpacity(0xFFFFD28C, 0.42);
}

void CanonicalStatus::restyle() { text_->setStyleOverride(profileText(14, textColor(), 600, 1.35)); }

void CanonicalStatus::paintEvent(QPaintEvent*) { paintProfileBox(this, fillColor(), 14, OrvoBorderSide{borderColor(), 1}); }

// CanonicalSwitchRow

CanonicalSwitchRow::CanonicalSwitchRow(QString keyName, QString title, QString subtitle, std::function<void(bool)> onChanged,
                                       QWidget* parent)
    : NativeKitWidget(parent), title_(new OrvoText(title)), subtitle_(new OrvoText(subtitle)), switch_(new OrvoSwitch) {
  setObjectName(keyName);
  switch_->setObjectName(keyName + QStringLiteral("-switch"));
  switch_->setAccessibleName(title);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 8, 4, 8);
  row->setSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  title_->setWordWrap(true);
  subtitle_->setWordWrap(true);
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  row->addLayout(texts, 1);
  row->addWidget(switch_, 0, Qt::AlignVCenter);
  // Without a callback the switch still turns, but nobody is told.
  if (onChanged) {
    connect(switch_, &OrvoSwitch::toggled, this, OrvoOsSoundControls::toggle(switch_, [onChanged](bool value) {
              try {
                onChanged(value);
              } catch (...) {
                orvoLog("Native", QStringLiteral("A switch action failed: ") + orvoFailureTypeName(std::current_exception()));
              }
            }));
  }
}

bool CanonicalSwitchRow::value() const { return switch_->isChecked(); }

void CanonicalSwitchRow::setValue(bool value) {
  // Keeps a value set by the program from looking like a tap. Without it, a settings page that
  // sets the switch in its sync() would start another write.
  const QSignalBlocker quiet(switch_);
  switch_->setChecked(value);
  // Asked for by hand, because listeners of the switch's signals do not hear of this change.
  switch_->update();
}

void CanonicalSwitchRow::setSubtitle(const QString& subtitle) { subtitle_->setText(subtitle); }
QString CanonicalSwitchRow::subtitle() const { return subtitle_->text(); }

// The row has no fill of its own: its texts stand on the page.
void CanonicalSwitchRow::restyle() {
  const NativeLook& l = look();
  title_->setStyleOverride(profileText(16, nativeInkOnPage(l, l.ink), 700));
  subtitle_->setStyleOverride(profileText(13, nativeInkOnPage(l, l.muted), 400, 1.3));
}

// CanonicalLine

CanonicalLine::CanonicalLine(QString text, Tone tone, double size, int weight, QWidget* parent)
    : NativeKitWidget(parent), tone_(tone), size_(size), weight_(weight), text_(new OrvoText(text)) {
  text_->setWordWrap(true);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 2, 0, 2);
  outer->addWidget(text_);
}

QString CanonicalLine::text() const { return text_->text(); }
void CanonicalLine::setText(const QString& text) { text_->setText(text); }
void CanonicalLine::setBreaksLongWords(bool breaks) { text_->setBreaksLongWords(breaks); }

void CanonicalLine::restyle() {
  const NativeLook& l = look();
  QColor color = l.ink;
  switch (tone_) {
    case Tone::ink: break;
    case Tone::muted: color = l.muted; break;
    case Tone::action: color = l.action; break;
    case Tone::caution: {
      const OrvoTamberloPalette* palette = nativeTamberlo(this);
      color = palette ? palette->accent : QColor::fromRgba(0xFFFFD28C);
      break;
    }
  }
  // Comes after the tone is chosen, so the adjustment for a light page applies to each tone alike.
  if (onPage_) color = nativeInkOnPage(l, color);
  text_->setStyleOverride(profileText(size_, color, weight_, 1.35));
}

// Restyles at once, because the flag takes part in the colour and the next change of look may be
// far off.
void CanonicalLine::setOnPage(bool onPage) {
  onPage_ = onPage;
  restyle();
}
