/*
 * Draws and drives a month calendar and a colour picker, and opens each in a dialog whose result
 * arrives through a future. In the calendar, clicks and movement keys end in setDate(), which
 * clamps the date, turns to its month and reports a real change; painting and hit testing share
 * one grid of 42 cells that starts at gridStart(). In the colour picker the square, the hue slider
 * and the hex field each hand a new colour to sync(), which brings the others into line while
 * syncing_ silences their echoes.
 */
#include "app/toolkit/orvo_pickers.h"
#include "app/toolkit/orvo_painted_text.h"

#include <QtCore/QLocale>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRegularExpressionValidator>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>

#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text_field.h"

namespace {
// Sizes in pixels: sizeHint() makes 7 * 40 + 16 = 296 wide and 56 + 32 + 6 * 40 + 8 = 336 high of
// them.
constexpr double kCell = 40, kHeader = 56, kWeekdays = 32;

// The user's locale; the bare C locale has numbers for day names, so English stands in for it.
QLocale pickerLocale() {
  const QLocale locale;
  return locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
}
}  // namespace

// Date picker.

OrvoDatePicker::OrvoDatePicker(QDate date, QWidget* parent)
    : OrvoControl(parent), min_(1, 1, 1), max_(9999, 12, 31),
      previous_(new OrvoButton(OrvoButtonKind::icon, QString(), this)), next_(new OrvoButton(OrvoButtonKind::icon, QString(), this)) {
  // The month, weekdays and days are painted; each is read with its box.
  orvoExposePaintedTexts(this);
  previous_->setIconName("chevron_left");
  previous_->setAccessibleName("Previous month");
  next_->setIconName("chevron_right");
  next_->setAccessibleName("Next month");
  // Tab does not stop at the arrows; from the keyboard, months change with Page Up and Page Down.
  for (auto* b : {previous_, next_}) b->setFocusPolicy(Qt::ClickFocus);
  // Browsing changes only the month shown; the chosen date stays as it is, even when it is out of
  // view.
  connect(previous_, &OrvoButton::clicked, this, [this] { showMonth(month_.addMonths(-1)); });
  connect(next_, &OrvoButton::clicked, this, [this] { showMonth(month_.addMonths(1)); });
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Comes last because setDate() clamps to min_ and max_ and switches both arrow buttons.
  setDate(date.isValid() ? date : QDate::currentDate());
}

// A reversed or invalid range is ignored and the old one stays. Narrowing the range can move the
// chosen date, which then emits dateChanged(), and the view goes back to the month of that date
// even if another was being browsed.
void OrvoDatePicker::setRange(QDate minimum, QDate maximum) {
  if (!minimum.isValid() || !maximum.isValid() || minimum > maximum) return;
  min_ = minimum;
  max_ = maximum;
  setDate(date_);
  showMonth(month_);
}

void OrvoDatePicker::setDate(QDate date) {
  if (!date.isValid()) return;
  // With a range of 10 May to 20 June, 3 May becomes 10 May.
  date = std::clamp(date, min_, max_);
  month_ = QDate(date.year(), date.month(), 1);
  previous_->setEnabled(month_ > QDate(min_.year(), min_.month(), 1));
  // Compared by first days because month_ is a first day: with a maximum of 20 June, 1 June < 20
  // June would leave the button on in the last month.
  next_->setEnabled(month_ < QDate(max_.year(), max_.month(), 1));
  const bool changed = date != date_;
  date_ = date;
  update();
  // Emitted last, so a listener that asks date() or shownMonth() sees the new state. Setting the
  // same date again only repaints and returns to its month.
  if (changed) Q_EMIT dateChanged(date_);
}

// Any day of the month will do; it is reduced to the first, which gridStart() and the button
// checks rely on. A month outside the range becomes the nearest one inside it.
void OrvoDatePicker::showMonth(QDate month) {
  if (!month.isValid()) return;
  month = QDate(month.year(), month.month(), 1);
  month = std::clamp(month, QDate(min_.year(), min_.month(), 1), QDate(max_.year(), max_.month(), 1));
  month_ = month;
  previous_->setEnabled(month_ > QDate(min_.year(), min_.month(), 1));
  next_->setEnabled(month_ < QDate(max_.year(), max_.month(), 1));
  update();
}

QString OrvoDatePicker::accessibleValue() const { return pickerLocale().toString(date_, QLocale::LongFormat); }

QSize OrvoDatePicker::sizeHint() const { return QSize(int(7 * kCell + 16), int(kHeader + kWeekdays + 6 * kCell + 8)); }

void OrvoDatePicker::resizeEvent(QResizeEvent* event) {
  OrvoControl::resizeEvent(event);
  const QSize s = next_->sizeHint();
  // The next button is placed first, from the right edge, because the previous button is placed
  // against it; the title in paintEvent() then ends where the previous button begins.
  next_->setGeometry(width() - 8 - s.width(), int((kHeader - s.height()) / 2), s.width(), s.height());
  previous_->setGeometry(next_->x() - s.width(), next_->y(), s.width(), s.height());
}

QDate OrvoDatePicker::gridStart() const {
  const int first = int(pickerLocale().firstDayOfWeek());
  // Days of the week run from 1 (Monday) to 7 (Sunday). A month that starts on a Wednesday begins
  // 3 - 1 = 2 cells in when weeks start on Monday, and (3 - 7 + 7) % 7 = 3 cells in when they
  // start on Sunday; the + 7 keeps the remainder from being negative.
  const int offset = (month_.dayOfWeek() - first + 7) % 7;
  return month_.addDays(-offset);
}

QRectF OrvoDatePicker::dayRect(QDate day) const {
  const qint64 i = gridStart().daysTo(day);
  // Six rows are enough: at most 6 leading days and 31 of the month make 37 cells. A day outside
  // the grid gets an empty rectangle.
  if (i < 0 || i >= 42) return {};
  const double left = (width() - 7 * kCell) / 2;
  // The cell with index 15 lies in column 15 % 7 = 1 and row 15 / 7 = 2, so its top is at 56 + 32
  // + 80 = 168.
  return QRectF(left + (i % 7) * kCell, kHeader + kWeekdays + (i / 7) * kCell, kCell, kCell);
}

QDate OrvoDatePicker::dayAt(const QPointF& pos) const {
  const QDate start = gridStart();
  for (int i = 0; i < 42; ++i) {
    const QDate d = start.addDays(i);
    // Cells of the neighbouring months are left blank by paintEvent(), so they do not answer to
    // the pointer either.
    if (d.month() == month_.month() && dayRect(d).contains(pos)) return d;
  }
  return {};
}

void OrvoDatePicker::mouseReleaseEvent(QMouseEvent* event) {
  const QDate d = dayAt(event->position());
  OrvoControl::mouseReleaseEvent(event);
  // A day out of range is dropped here; setDate() would clamp it, and a click on a greyed day
  // would choose the end of the range.
  if (d.isValid() && d >= min_ && d <= max_) setDate(d);
}

// Keys count from the chosen date, not from the month being browsed, and setDate() brings that
// date back into view. Steps past the range stop at its end.
void OrvoDatePicker::keyPressEvent(QKeyEvent* event) {
  QDate d = date_;
  switch (event->key()) {
    case Qt::Key_Left: d = d.addDays(-1); break;
    case Qt::Key_Right: d = d.addDays(1); break;
    case Qt::Key_Up: d = d.addDays(-7); break;
    case Qt::Key_Down: d = d.addDays(7); break;
    // QDate shortens the day where the month needs it: one month back from 31 March is the last
    // day of February.
    case Qt::Key_PageUp: d = d.addMonths(-1); break;
    case Qt::Key_PageDown: d = d.addMonths(1); break;
    case Qt::Key_Home: d = QDate(d.year(), d.month(), 1); break;
    case Qt::Key_End: d = QDate(d.year(), d.month(), d.daysInMonth()); break;
    case Qt::Key_Return:
    // Reports the date without changing it; the dialog below closes on this signal.
    case Qt::Key_Enter: Q_EMIT activated(date_); return;
    default: OrvoControl::keyPressEvent(event); return;
  }
  setDate(d);
  event->accept();
}

void OrvoDatePicker::paintEvent(QPaintEvent*) {
  const auto t = theme();
  const auto& cs = t->colorScheme;
  const OrvoStates s = states();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QLocale locale = pickerLocale();
  OrvoTextStyle title = orvoThemed(*t, t->textTheme.titleMedium);
  orvoDrawText(p, this, QRectF(16, 0, previous_->x() - 16, kHeader), title,
               locale.standaloneMonthName(month_.month()) + ' ' + QString::number(month_.year()), Qt::AlignLeft | Qt::AlignVCenter,
               isEnabled() ? cs.onSurface : orvoWithOpacity(cs.onSurface, 0.38));
  OrvoTextStyle small = orvoThemed(*t, t->textTheme.bodySmall);
  const QDate start = gridStart();
  for (int i = 0; i < 7; ++i) {
    // The first seven cells supply the column positions and the weekdays, so the names follow the
    // locale's first day of the week.
    const QRectF r = dayRect(start.addDays(i));
    orvoDrawText(p, this, QRectF(r.left(), kHeader, kCell, kWeekdays), small,
                 locale.dayName(start.addDays(i).dayOfWeek(), QLocale::NarrowFormat), Qt::AlignCenter, cs.onSurfaceVariant);
  }
  OrvoTextStyle body = orvoThemed(*t, t->textTheme.bodyMedium);
  const QDate today = QDate::currentDate();
  for (int i = 0; i < 42; ++i) {
    const QDate d = start.addDays(i);
    if (d.month() != month_.month()) continue;
    // The 40 pixel cell leaves a disc of 36, and the focus ring below grows back by 2 on each
    // side.
    const QRectF r = dayRect(d).adjusted(2, 2, -2, -2);
    const bool chosen = d == date_;
    const bool allowed = isEnabled() && d >= min_ && d <= max_;
    QColor ink = allowed ? cs.onSurface : orvoWithOpacity(cs.onSurface, 0.38);
    if (chosen) {
      p.setPen(Qt::NoPen);
      p.setBrush(allowed ? cs.primary : orvoWithOpacity(cs.onSurface, 0.12));
      p.drawEllipse(r);
      ink = allowed ? cs.onPrimary : orvoWithOpacity(cs.onSurface, 0.38);
      if (s & OrvoState::focused) {
        p.setPen(QPen(cs.primary, 2.0));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r.adjusted(-2, -2, 2, 2));
      }
    } else if (d == today) {
      // Today gets a ring only when it is not the chosen day, whose filled disc takes precedence.
      p.setPen(QPen(allowed ? cs.primary : ink, 1.0));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
      if (allowed) ink = cs.primary;
    }
    orvoDrawText(p, this, r, body, QString::number(d.day()), Qt::AlignCenter, ink);
  }
}

// Colour picker.

namespace {

// The saturation (across) and brightness (up) square for one hue.
class SaturationArea : public OrvoControl {
 public:
  explicit SaturationArea(QWidget* parent) : OrvoControl(parent) { setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed); }
  // The square does not change its own values when it is used. It reports the picked saturation
  // and brightness here, and the marker moves when the owner answers with setHsv().
  std::function<void(double, double)> onPick;
  // Hue is in degrees, the other two run from 0 to 1.
  double hue = 0, saturation = 0, value = 0;

  QSize sizeHint() const override { return QSize(280, 180); }
  QAccessible::Role accessibleRole() const override { return QAccessible::Slider; }
  QString accessibleLabel() const override { return QStringLiteral("Saturation and brightness"); }

  void setHsv(double h, double s, double v) {
    // The image depends on hue and size alone, so a change of saturation or brightness keeps it.
    if (h != hue) cache_ = QImage();
    hue = h;
    saturation = s;
    value = v;
    update();
  }

 protected:
  void pick(const QPointF& pos) {
    // The same inset of 1 as the marker in paintEvent(): at a width of 280, x = 140 gives 139 /
    // 278 = 0.5, and the marker is drawn at 1 + 0.5 * 278 = 140. A drag beyond the edge is clamped
    // to it.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double sx = std::clamp((pos.x() - box.left()) / box.width(), 0.0, 1.0);
    const double vy = std::clamp(1.0 - (pos.y() - box.top()) / box.height(), 0.0, 1.0);
    if (onPick) onPick(sx, vy);
  }
  void mousePressEvent(QMouseEvent* e) override {
    OrvoControl::mousePressEvent(e);
    if (e->button() == Qt::LeftButton) pick(e->position());
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (e->buttons() & Qt::LeftButton) pick(e->position());
    OrvoControl::mouseMoveEvent(e);
  }
  void keyPressEvent(QKeyEvent* e) override {
    const double step = 0.02;
    double s = saturation, v = value;
    switch (e->key()) {
      case Qt::Key_Left: s -= step; break;
      case Qt::Key_Right: s += step; break;
      case Qt::Key_Up: v += step; break;
      case Qt::Key_Down: v -= step; break;
      default: OrvoControl::keyPressEvent(e); return;
    }
    if (onPick) onPick(std::clamp(s, 0.0, 1.0), std::clamp(v, 0.0, 1.0));
  }
  void resizeEvent(QResizeEvent* e) override {
    OrvoControl::resizeEvent(e);
    cache_ = QImage();
  }
  void paintEvent(QPaintEvent*) override {
    const auto t = theme();
    if (cache_.isNull()) {
      // One image per hue and size, so moving the marker repaints only the marker.
      const QSize size = rect().size();
      // At least one pixel, because a widget of no size would otherwise give a null image without
      // scan lines.
      cache_ = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
      for (int y = 0; y < cache_.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(cache_.scanLine(y));
        // Dividing by the height less one lets the last row reach 0: of 180 rows, row 0 is 1.0 and
        // row 179 is 0.0. The max() avoids dividing by zero for a single row.
        const double v = 1.0 - double(y) / std::max(1, cache_.height() - 1);
        for (int x = 0; x < cache_.width(); ++x)
          line[x] = QColor::fromHsvF(float(hue / 360.0), float(double(x) / std::max(1, cache_.width() - 1)), float(v)).rgb();
      }
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const OrvoCornerRadii radii = OrvoCornerRadii::all(12);
    p.setClipPath(radii.path(QRectF(rect())));
    p.drawImage(0, 0, cache_);
    if (!isEnabled()) p.fillRect(rect(), orvoWithOpacity(t->colorScheme.surface, 0.6));
    // The marker may overlap a rounded corner and must not be cut off there.
    p.setClipping(false);
    orvoPaintBorderInside(p, QRectF(rect()), radii, OrvoBorderSide{t->colorScheme.outline, 1.0});
    const QPointF marker(1 + saturation * (width() - 2), 1 + (1 - value) * (height() - 2));
    p.setBrush(Qt::NoBrush);
    // A wider dark ring under the white one keeps the marker visible on light and dark colours.
    p.setPen(QPen(QColor(0, 0, 0, 140), 3));
    p.drawEllipse(marker, 8, 8);
    p.setPen(QPen(Qt::white, 2));
    p.drawEllipse(marker, 8, 8);
    paintFocusRing(p, QRectF(rect()), radii);
  }

 private:
  QImage cache_;
};

}  // namespace

OrvoColorPicker::OrvoColorPicker(const QColor& color, QWidget* parent) : QWidget(parent) {
  auto* area = new SaturationArea(this);
  area_ = area;
  hue_ = new OrvoSlider(this);
  // Stops at 359 because 360 degrees is the same red as 0.
  hue_->setRange(0, 359);
  hue_->setAccessibleName("Hue");
  hex_ = new OrvoTextField("Hex", this);
  hex_->lineEdit()->setValidator(new QRegularExpressionValidator(QRegularExpression("#?[0-9A-Fa-f]{0,6}"), hex_->lineEdit()));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  layout->addWidget(area_);
  layout->addWidget(hue_);
  layout->addWidget(hex_);
  area->onPick = [this](double s, double v) {
    sync(QColor::fromHsvF(float(hue_->value() / 360.0), float(s), float(v)), area_);
  };
  connect(hue_, &OrvoSlider::valueChanged, this, [this, area](double h) {
    if (syncing_) return;
    // On a grey the colour stays the same and no signal goes out, but sync() still passes the new
    // hue to the square, which is tinted again.
    sync(QColor::fromHsvF(float(h / 360.0), float(area->saturation), float(area->value)), hue_);
  });
  connect(hex_, &OrvoTextField::textChanged, this, [this](const QString& text) {
    if (syncing_) return;
    QString digits = text.startsWith('#') ? text.mid(1) : text;
    // Half-typed text such as "#1F58" changes nothing; the colour follows once six digits are
    // there.
    if (digits.size() == 6) sync(QColor(QStringLiteral("#") + digits), hex_);
  });
  setColor(color.isValid() ? color : QColor(0x1F, 0x58, 0x98));
}

void OrvoColorPicker::setColor(const QColor& color) {
  if (!color.isValid()) return;
  sync(color, nullptr);
}

// `source` is the editor the user is working in, or null to update all of them. The slider and the
// field are not written back to when they are the source, so rounding cannot nudge the slider and
// the text is not replaced under the cursor.
void OrvoColorPicker::sync(const QColor& color, QObject* source) {
  if (syncing_) return;
  syncing_ = true;
  const QColor c = color.toRgb();
  auto* area = static_cast<SaturationArea*>(area_);
  // A grey has no hue of its own: keep the slider where it was.
  const double hue = c.hsvHueF() >= 0 ? c.hsvHueF() * 360.0 : hue_->value();
  // A hue of 359.6 is held at 359, the end of the slider.
  if (source != hue_) hue_->setValue(std::min(359.0, hue));
  area->setHsv(hue_->value(), c.hsvSaturationF(), c.valueF());
  if (source != hex_) hex_->setText(c.name(QColor::HexRgb).toUpper());
  // An invalid colour reads as black through rgb(), so without the second test a first colour of
  // black would not be reported.
  const bool changed = c.rgb() != color_.rgb() || !color_.isValid();
  color_ = QColor(c.rgb());
  // Cleared before the signal, so a listener may call setColor() and be heard.
  syncing_ = false;
  if (changed) Q_EMIT colorChanged(color_);
}

// Dialogs.

QFuture<QVariant> orvoShowDatePicker(const QWidget* context, QDate initial, QDate minimum, QDate maximum, const QString& title) {
  auto* picker = new OrvoDatePicker(initial);
  picker->setRange(minimum, maximum);
  // Clamps `initial` to the range just set. An invalid date is ignored here, which leaves today's
  // date, taken by the constructor, clamped to the range.
  picker->setDate(initial);
  // Cancel carries an empty QVariant, while OK carries a function that reads the picker when it is
  // called, so later changes of the date count.
  auto* box = new OrvoDialogBox(title, picker,
                                {OrvoDialogAction{"Cancel", QVariant()},
                                 OrvoDialogAction{"OK", QVariant(), true, [picker] { return QVariant(picker->date()); }}});
  QObject::connect(picker, &OrvoDatePicker::activated, box, [box](QDate date) { orvoCloseModal(box, date); });
  auto future = orvoShowDialog(context, box, OrvoModalOptions{"date-picker"});
  picker->setFocus(Qt::OtherFocusReason);
  return future;
}

QFuture<QVariant> orvoShowColorPicker(const QWidget* context, const QColor& initial, const QString& title) {
  auto* picker = new OrvoColorPicker(initial);
  auto* box = new OrvoDialogBox(title, picker,
                                {OrvoDialogAction{"Cancel", QVariant()},
                                 OrvoDialogAction{"OK", QVariant(), true, [picker] { return QVariant(picker->color()); }}});
  auto future = orvoShowDialog(context, box, OrvoModalOptions{"color-picker"});
  // The square takes the focus, not the picker around it, so the arrow keys adjust the colour at
  // once.
  picker->area()->setFocus(Qt::OtherFocusReason);
  return future;
}
