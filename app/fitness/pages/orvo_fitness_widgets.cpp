/*
 * Supplies the controls from which the Fitness page builds its exercise rows, workout cards and
 * dialogs. Setters store values and ask for a repaint, and the paint methods look up the theme
 * each time, while child icons and texts that hold their own colour are restyled when the look
 * changes. Taps go through OrvoOsSoundControls before they reach the stored action or close the
 * dialog. The level button and the prescription form hand their result back through
 * orvoCloseModal. The set bar and the count line keep an animated number of their own, which jumps
 * to its end when motion is reduced or the widget is hidden.
 */
#include "app/fitness/pages/orvo_fitness_widgets.h"

#include "app/fitness/pages/orvo_fitness_page.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <cmath>

#include "app/sounds/orvo_os_sound_controls.h"
#include "app/theme/orvo_theme_markers.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/toolkit/orvo_painted_text.h"

namespace orvo::fitness {

namespace {

QPainterPath fitnessRounded(const QRectF& box, double radius) {
  QPainterPath path;
  path.addRoundedRect(box, radius, radius);
  return path;
}

// The tint is kept as a role and turned into a colour only here, so one card can pass between
// light and dark themes without being told. The last return is reached only by a value outside the
// three enumerators.
QColor fitnessTintColor(const OrvoThemeData& theme, FitnessTint tint) {
  switch (tint) {
    case FitnessTint::secondaryContainer: return theme.colorScheme.secondaryContainer;
    case FitnessTint::primaryContainer: return theme.colorScheme.primaryContainer;
    case FitnessTint::surface: return theme.colorScheme.surfaceContainerHighest;
  }
  return theme.colorScheme.surface;
}

// A whole number of the field, or none ("12" yes; "", "1.5", "abc" no).
std::optional<qint64> fitnessWholeNumber(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  // Only the ASCII digits pass, so a sign, an inner space or a digit of another script gives none:
  // "-3" and "1 2" are refused, while " 12 " has been trimmed and gives 12.
  for (const QChar c : trimmed) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
  }
  bool ok = false;
  const qint64 value = trimmed.toLongLong(&ok);
  // All digits can still be too large: a number beyond the qint64 range fails to convert and
  // counts as no number.
  if (!ok) return std::nullopt;
  return value;
}

// The wording for the dropdown's entries, with the unit in brackets. fitnessValueLabel gives the
// shorter wording for the number field, so a new kind needs a case in both.
QString fitnessKindLabel(OrvoPrescriptionKind kind) {
  switch (kind) {
    case OrvoPrescriptionKind::repetitions: return QStringLiteral("Repetitions");
    case OrvoPrescriptionKind::duration: return QStringLiteral("Duration (seconds)");
    case OrvoPrescriptionKind::distance: return QStringLiteral("Distance (meters)");
  }
  return {};
}

QString fitnessValueLabel(OrvoPrescriptionKind kind) {
  switch (kind) {
    case OrvoPrescriptionKind::repetitions: return QStringLiteral("Repetitions");
    case OrvoPrescriptionKind::duration: return QStringLiteral("Seconds");
    case OrvoPrescriptionKind::distance: return QStringLiteral("Meters");
  }
  return {};
}

}  // namespace

OrvoButton* fitnessIconButton(const QString& icon, const QString& tooltip, bool craft) {
  auto* button = new OrvoButton(OrvoButtonKind::icon, QString());
  button->setIconName(icon);
  // The button has no text of its own, so the accessible name is what a screen reader can say. A
  // caller that passes an empty tooltip has to set both later.
  button->setAccessibleName(tooltip);
  OrvoTooltip::install(button, tooltip);
  if (craft) button->setStyleOverride(orvoItalianActionFinish());
  return button;
}

// The probe's title and icon are fixed because only the subtitle is taken to change a row's
// height. Its line limit must be the one the real rows use, or long subtitles would be measured
// wrongly. The probe is held by a QPointer, so the methods below return early once it has been
// destroyed.
FitnessRowHeights::FitnessRowHeights(QWidget* context) : probe_(new OrvoListRow(QStringLiteral("Push-up"), QString(), context)) {
  probe_->setObjectName(QStringLiteral("fitness-row-probe"));
  probe_->hide();
  probe_->setLeadingIcon(QStringLiteral("radio_button_unchecked"));
  probe_->setSubtitleMaxLines(kFitnessSubtitleLines);
}

// Call this before height(): the width starts at -1 and is set only here. Both caches are dropped
// together, since each holds heights of the former look.
void FitnessRowHeights::checkLook(int width) {
  if (!probe_) return;
  const double scale = OrvoMediaScope::textScaleOf(probe_);
  const OrvoTheme theme = OrvoThemeScope::of(probe_);
  if (width == width_ && scale == scale_ && theme == theme_) return;
  known_.clear();
  bySubtitle_.clear();
  width_ = width;
  scale_ = scale;
  theme_ = theme;
}

// Looks in two caches before measuring: first by exercise, then by subtitle text. Two exercises
// with the same subtitle cause one measurement, and the second only copies the number into known_.
// The exercise's address is the key, so the exercises must stay where they are while the heights
// are kept.
int FitnessRowHeights::height(const OrvoExercise* exercise, const std::function<QString()>& subtitle) {
  if (!probe_) return 0;
  if (auto known = known_.constFind(exercise); known != known_.constEnd()) return *known;
  const QString text = subtitle();
  // -1 marks a subtitle that has not been measured, as a stored height is not negative.
  int height = bySubtitle_.value(text, -1);
  if (height < 0) {
    probe_->setSubtitle(text);
    // The row stands in its holder with 3 above and below.
    height = probe_->heightForWidth(width_) + 6;
    bySubtitle_.insert(text, height);
  }
  known_.insert(exercise, height);
  return height;
}

// One reason is enough: either platform setting, or animations switched off in the surroundings of
// the widget.
bool fitnessReduceMotion(const QWidget* context) {
  return OrvoPlatformSettings::instance().reduceMotion() || OrvoPlatformSettings::instance().disableAnimations() ||
         OrvoMediaScope::disableAnimationsOf(context);
}

FitnessTintedCard::FitnessTintedCard(FitnessTint tint, double radius, QWidget* parent)
    : QWidget(parent), tint_(tint), radius_(radius) {}

void FitnessTintedCard::setTint(FitnessTint tint) {
  // Cards are tinted again on each rebind, so an unchanged tint returns before it causes a
  // repaint.
  if (tint_ == tint) return;
  tint_ = tint;
  update();
}

void FitnessTintedCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(fitnessRounded(QRectF(rect()), radius_), fitnessTintColor(*OrvoThemeScope::of(this), tint_));
}

FitnessIconTile::FitnessIconTile(QString icon, QWidget* parent) : QWidget(parent), icon_(std::move(icon)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(13, 13, 13, 13);
  // Reads the member, because the parameter of nearly the same name has already been moved from.
  // The size 26 with 13 on each side makes the 52 that sizeHint reports.
  auto* glyph = new OrvoIcon(icon_, 26);
  glyph->setObjectName(QStringLiteral("fitness-tile-icon"));
  layout->addWidget(glyph);
  // The glyph holds its own colour and must be given the new accent when the look changes, while
  // the tile's background is read in paintEvent and needs only the update. The QPointer covers a
  // callback that comes after the glyph is gone.
  orvoWatchTamberloLook(this, [this, glyph = QPointer<OrvoIcon>(glyph)] {
    if (glyph) glyph->setColor(orvoTamberloLookAt(this).palette().accent);
    update();
  });
  glyph->setColor(orvoTamberloLookAt(this).palette().accent);
}

void FitnessIconTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(fitnessRounded(QRectF(rect()), 14), orvoTamberloLookAt(this).palette().softAccent);
}

FitnessPlanButton::FitnessPlanButton(const QString& subtitle, const QString& icon, const QString& id, const QString& title,
                                     std::function<void()> action, QWidget* parent)
    : OrvoControl(parent), title_(title), action_(std::move(action)) {
  setObjectName(id);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(6);
  auto* glyph = new OrvoIcon(icon, 28);
  auto* heading = new OrvoText(title);
  // Two cards share a phone's row: at a larger text size the title goes on to a second line.
  heading->setWordWrap(true);
  OrvoTextStyle headingStyle;
  headingStyle.size = 22;
  headingStyle.weight = 600;
  heading->setStyleOverride(headingStyle);
  auto* sub = new OrvoText(subtitle);
  sub->setObjectName(id + QStringLiteral("-subtitle"));
  sub->setWordWrap(true);
  sub->setRole(&OrvoTextTheme::bodySmall);
  for (QWidget* part : std::initializer_list<QWidget*>{glyph, heading, sub}) {
    // Without this the icon and texts would take the mouse events themselves, and a click on them
    // would not reach the button as its own.
    part->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The icon stands at the start of the texts under it.
    column->addWidget(part, 0, part == glyph ? Qt::AlignLeft : Qt::Alignment());
  }
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void FitnessPlanButton::activate() {
  // press() returns a callable around the action, and the last pair of brackets runs it. An empty
  // action is skipped, since calling an empty std::function throws.
  if (isEnabled() && action_) OrvoOsSoundControls::press(this, action_)();
}

void FitnessPlanButton::paintEvent(QPaintEvent*) {
  const OrvoTheme theme = OrvoThemeScope::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The outline is 1 wide and drawn centred on the path, so half of it lies outside. Moving the
  // path in by 0.5 keeps the whole line within the widget.
  const QPainterPath path = fitnessRounded(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20);
  painter.fillPath(path, theme->colorScheme.surfaceContainerHighest);
  if (states().testFlag(OrvoState::hovered) || states().testFlag(OrvoState::pressed)) {
    QColor overlay = theme->colorScheme.onSurface;
    // A button under the pointer is often hovered and pressed at once; pressed is asked here so
    // that the stronger 0.12 wins over 0.08.
    overlay.setAlphaF(states().testFlag(OrvoState::pressed) ? 0.12 : 0.08);
    painter.fillPath(path, overlay);
  }
  painter.setPen(QPen(theme->colorScheme.outlineVariant, 1));
  painter.drawPath(path);
  paintFocusRing(painter, QRectF(rect()), OrvoCornerRadii::all(20));
}

// The index is the answer the dialog gives when this button is chosen, so it must match the place
// of the level in the caller's own list.
FitnessLevelButton::FitnessLevelButton(OrvoWorkoutLevel level, const QString& note, int index, QWidget* parent)
    : OrvoControl(parent), level_(level), index_(index) {
  const OrvoWorkoutLevelInfo& info = orvoWorkoutLevelInfo(level);
  setObjectName(QStringLiteral("fitness-level-") + orvoWorkoutLevelName(level));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 12, 16, 12);
  column->setSpacing(4);
  QStringList texts{info.label, OrvoFitnessPage::levelSummary(info),
                    QString::number(info.repsPerSet) + QStringLiteral(" reps per set")};
  // The note is optional and, when given, becomes the fourth line. That is why the loop below
  // gives the smaller role to index 3: without a note that index does not occur.
  if (!note.isEmpty()) texts << note;
  for (int i = 0; i < texts.size(); ++i) {
    auto* line = new OrvoText(texts[i]);
    line->setAlignment(Qt::AlignHCenter);
    line->setWordWrap(true);
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (i == 3) line->setRole(&OrvoTextTheme::bodySmall);
    column->addWidget(line);
    lines_ << line;
  }
  restyle();
}

QString FitnessLevelButton::accessibleLabel() const { return orvoWorkoutLevelInfo(level_).label; }

QColor FitnessLevelButton::accent(OrvoWorkoutLevel level, bool dark) {
  switch (level) {
    case OrvoWorkoutLevel::easy: return dark ? QColor(0xF0CF75) : QColor(0x795500);
    case OrvoWorkoutLevel::intermediate: return dark ? QColor(0x9CBFFF) : QColor(0x214EA0);
    case OrvoWorkoutLevel::hard: return dark ? QColor(0xD4ADFF) : QColor(0x702CA3);
    case OrvoWorkoutLevel::extreme: return dark ? QColor(0xFFABA8) : QColor(0xAB292D);
    case OrvoWorkoutLevel::crucified: return dark ? QColor(0xFFBE8A) : QColor(0x914000);
    case OrvoWorkoutLevel::eternal: return dark ? QColor(0xFFDE85) : QColor(0x735200);
  }
  return {};
}

// The lines store their colour, unlike the button's background, so they have to be set again on
// each theme change. The first line is the level's name and is the one in bold.
void FitnessLevelButton::restyle() {
  const QColor color = accent(level_, theme()->brightness() == OrvoBrightness::dark);
  for (int i = 0; i < lines_.size(); ++i) {
    OrvoTextStyle style;
    style.color = color;
    if (i == 0) style.weight = 700;
    lines_[i]->setStyleOverride(style);
  }
}

void FitnessLevelButton::themeChanged() {
  restyle();
  OrvoControl::themeChanged();
}

void FitnessLevelButton::activate() {
  if (!isEnabled()) return;
  const int index = index_;
  // The index is the modal's result. It is captured by value, so the callable does not have to
  // read the member when it runs.
  OrvoOsSoundControls::press(this, [this, index] { orvoCloseModal(this, index); })();
}

void FitnessLevelButton::paintEvent(QPaintEvent*) {
  const bool dark = theme()->brightness() == OrvoBrightness::dark;
  const QColor color = accent(level_, dark);
  QColor tint = color;
  tint.setAlphaF(dark ? 0.12 : 0.07);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Half of the 1.5 outline, so the border is not cut off at the widget's edge.
  const QPainterPath path = fitnessRounded(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 16);
  painter.fillPath(path, tint);
  if (states().testFlag(OrvoState::hovered) || states().testFlag(OrvoState::pressed)) {
    QColor overlay = color;
    overlay.setAlphaF(0.08);
    painter.fillPath(path, overlay);
  }
  painter.setPen(QPen(color, 1.5));
  painter.drawPath(path);
  paintFocusRing(painter, QRectF(rect()), OrvoCornerRadii::all(16));
}

// The same number means repetitions, seconds or metres, depending on the kind. Repetitions break
// out to the last return, which also gives the function a value on every path.
OrvoPrescription FitnessPrescriptionChoice::prescription() const {
  switch (kind) {
    case OrvoPrescriptionKind::duration: return OrvoDuration(value);
    case OrvoPrescriptionKind::distance: return OrvoDistance(value);
    case OrvoPrescriptionKind::repetitions: break;
  }
  return OrvoRepetitions(value);
}

// With an item the form edits it, starting from its sets, kind and value; without one it starts a
// new entry at 1 set of the exercise's first kind. The result leaves only through orvoCloseModal.
FitnessPrescriptionForm::FitnessPrescriptionForm(const OrvoExercise& exercise, const std::optional<OrvoWorkoutItem>& item,
                                                 QWidget* parent)
    : QWidget(parent), kinds_(exercise.prescriptionKinds) {
  // Keeps kinds_ from being empty, which the calls of first() here, in relabel and in choice rely
  // on.
  if (kinds_.isEmpty()) kinds_ << OrvoPrescriptionKind::repetitions;
  const OrvoPrescriptionKind start = item ? item->prescription().kind() : kinds_.first();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  sets_ = new OrvoTextField(QStringLiteral("Sets"));
  sets_->setObjectName(QStringLiteral("fitness-sets"));
  sets_->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
  sets_->setText(QString::number(item ? item->sets() : 1));
  measurement_ = new OrvoDropdown(QStringLiteral("Measurement"));
  measurement_->setObjectName(QStringLiteral("fitness-measurement"));
  QStringList labels;
  for (const OrvoPrescriptionKind kind : kinds_) labels << fitnessKindLabel(kind);
  measurement_->setItems(labels);
  measurement_->setCurrentIndex(std::max(0, int(kinds_.indexOf(start))));
  value_ = new OrvoTextField(fitnessValueLabel(start));
  value_->setObjectName(QStringLiteral("fitness-value"));
  value_->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
  // A new entry starts at 30 for a duration and at 10 for repetitions or a distance. The number is
  // not changed when another measurement is picked later.
  value_->setText(QString::number(item ? item->prescription().value() : (start == OrvoPrescriptionKind::duration ? 30 : 10)));
  // selection() wraps a handler that takes a QVariant and is then called with the index. The
  // handler ignores that argument, since relabel reads the dropdown's current index itself.
  connect(measurement_, &OrvoDropdown::currentIndexChanged, this, [this](int index) {
    OrvoOsSoundControls::selection(this, [this](QVariant) { relabel(); })(index);
  });
  column->addWidget(sets_);
  column->addWidget(measurement_);
  column->addWidget(value_);

  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* cancel = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Cancel"));
  // Closes without a value, which lets the caller tell a cancel from a choice.
  connect(cancel, &OrvoButton::clicked, this, [this] { orvoCloseModal(this); });
  auto* confirm = new OrvoButton(OrvoButtonKind::filled, item ? QStringLiteral("Save Changes") : QStringLiteral("Add to Workout"));
  confirm->setObjectName(QStringLiteral("fitness-prescription-confirm"));
  connect(confirm, &OrvoButton::clicked, this, [this] {
    // When choice() gives none the dialog stays open with the typed text still in the fields.
    if (const std::optional<FitnessPrescriptionChoice> chosen = choice()) orvoCloseModal(this, QVariant::fromValue(*chosen));
  });
  row->addWidget(cancel);
  row->addWidget(confirm);
  column->addLayout(row);
  setMinimumWidth(320);
}

void FitnessPrescriptionForm::relabel() {
  // The second argument is the fallback for an index outside the list, such as the -1 of a
  // dropdown with nothing selected.
  value_->setLabel(fitnessValueLabel(kinds_.value(measurement_->currentIndex(), kinds_.first())));
}

std::optional<FitnessPrescriptionChoice> FitnessPrescriptionForm::choice() const {
  const std::optional<qint64> sets = fitnessWholeNumber(sets_->text());
  const std::optional<qint64> value = fitnessWholeNumber(value_->text());
  // Sets must be 1 to 99 and the value at least 1, with no upper limit but qint64. So 99 sets of 1
  // pass, while 0 or 100 sets, or a value of 0, give none.
  if (!sets || *sets < 1 || *sets > 99 || !value || *value < 1) return std::nullopt;
  return FitnessPrescriptionChoice{kinds_.value(measurement_->currentIndex(), kinds_.first()), *value, *sets};
}

// ---- the complete-set bar ----

// "All sets complete", behind the fill; its colour is the theme's when it paints.
class FitnessSetBar::Label : public QWidget {
 public:
  explicit Label(FitnessSetBar* bar) : QWidget(bar) { setAttribute(Qt::WA_TransparentForMouseEvents); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const OrvoTheme theme = OrvoThemeScope::of(this);
    QPainter painter(this);
    OrvoTextStyle style = theme->textTheme.labelLarge;
    style.weight = 600;
    style.size = 16;
    orvoDrawText(painter, this, QRectF(rect()), style, QStringLiteral("All sets complete"), Qt::AlignCenter,
                 theme->colorScheme.onSecondaryContainer);
  }
};

// The coloured part of the bar, only as wide as the share of sets still to do. It paints as if it
// were the whole bar and shows the left piece of that picture, so its text stays still while its
// edge moves.
class FitnessSetBar::Fill : public QWidget {
 public:
  explicit Fill(FitnessSetBar* bar) : QWidget(bar), bar_(bar) { setAttribute(Qt::WA_TransparentForMouseEvents); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const OrvoTheme theme = OrvoThemeScope::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The fill sits at the bar's origin, so the bar's size can serve as a rectangle in the fill's
    // own coordinates. At half of a 200 wide bar the fill is 100 wide and its right edge is
    // straight, because the rounded right corners belong to the full width.
    const QRectF whole(QPointF(0, 0), QSizeF(bar_->size()));
    painter.setClipRect(QRectF(rect()));
    painter.fillPath(fitnessRounded(whole, 12), theme->colorScheme.primary);
    OrvoTextStyle style = theme->textTheme.labelLarge;
    style.weight = 600;
    style.size = 16;
    // Centred on the whole bar, so the fill's edge cuts the label where it ends.
    orvoDrawText(painter, this, whole, style, QStringLiteral("Complete Set"), Qt::AlignCenter, theme->colorScheme.onPrimary);
  }

 private:
  FitnessSetBar* bar_;
};

FitnessSetBar::FitnessSetBar(const QString& exerciseId, QWidget* parent) : OrvoControl(parent) {
  orvoExposePaintedTexts(this);
  setObjectName(QStringLiteral("fitness-complete-set-") + exerciseId);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  // The label is made before the fill because later siblings are stacked on top. In the other
  // order "All sets complete" would lie over the fill.
  label_ = new Label(this);
  label_->setObjectName(QStringLiteral("fitness-set-completed-label-") + exerciseId);
  fill_ = new Fill(this);
  fill_->setObjectName(QStringLiteral("fitness-set-bar-") + exerciseId);
  animation_ = new QVariantAnimation(this);
  animation_->setDuration(kAnimationMs);
  animation_->setEasingCurve(QEasingCurve::OutCubic);
  // Each tick goes through fraction_, so a run that is stopped halfway leaves the place it had
  // reached for the next one to start from.
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    fraction_ = value.toDouble();
    placeFill();
  });
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// At text scale 1 the sum is 44.8, rounded up to 45, and the minimum of 52 holds. At scale 2 it is
// 65.6, and the bar becomes 66 high.
int FitnessSetBar::barHeight(double textScale) { return std::max(52, int(std::ceil(1.3 * 16 * textScale + 24))); }

QSize FitnessSetBar::sizeHint() const { return {200, barHeight(OrvoMediaScope::textScaleOf(this))}; }

// Turns the counts into the share still to do: 4 sets with 1 completed head for 0.75, and 4 of 4
// for 0, which uncovers the label behind. The bar is disabled at that point, so no further tap can
// count a set too many.
void FitnessSetBar::setProgress(const QString& name, qint64 sets, qint64 completed, bool animate) {
  name_ = name;
  sets_ = sets;
  completed_ = completed;
  setEnabled(!(sets > 0 && completed == sets));
  // No sets give an empty fill and avoid a division by zero.
  const double target = sets < 1 ? 0.0 : double(sets - completed) / double(sets);
  // The same target with no run under way only places the fill again, so repeated renders start no
  // animation. If a run is under way, the code goes on and continues from the fraction reached.
  if (target == target_ && animation_->state() != QAbstractAnimation::Running) {
    fraction_ = target;
    placeFill();
    return;
  }
  target_ = target;
  animation_->stop();
  // A bar that is not on screen jumps to its place, as nobody would see it move.
  if (animate && !fitnessReduceMotion(this) && isVisible()) {
    // Starts from where the fill is now, not from the last target. A second tap on 3 sets while
    // the fill is still at 0.8 moves it from 0.8 to a third, with no jump.
    animation_->setStartValue(fraction_);
    animation_->setEndValue(target);
    animation_->start();
  } else {
    fraction_ = target;
    placeFill();
  }
  setFixedHeight(barHeight(OrvoMediaScope::textScaleOf(this)));
}

QString FitnessSetBar::accessibleLabel() const { return QStringLiteral("Complete set for ") + name_; }

QString FitnessSetBar::accessibleValue() const {
  return QString::number(completed_) + QStringLiteral(" of ") + QString::number(sets_) + QStringLiteral(" sets complete");
}

void FitnessSetBar::activate() {
  if (isEnabled() && onTap_) OrvoOsSoundControls::press(this, onTap_)();
}

void FitnessSetBar::placeFill() {
  fill_->setGeometry(0, 0, int(std::round(width() * fraction_)), height());
  // Once the width rounds to 0 the fill is hidden, and it comes back when an undo makes it wider
  // again.
  fill_->setVisible(fill_->width() > 0);
  fill_->update();
}

void FitnessSetBar::resizeEvent(QResizeEvent* event) {
  OrvoControl::resizeEvent(event);
  // The label and the fill are in no layout, so they follow the bar's size only through this
  // handler.
  label_->setGeometry(rect());
  placeFill();
}

void FitnessSetBar::paintEvent(QPaintEvent*) {
  const OrvoTheme theme = OrvoThemeScope::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(fitnessRounded(QRectF(rect()), 12), theme->colorScheme.secondaryContainer);
  paintFocusRing(painter, QRectF(rect()), OrvoCornerRadii::all(12));
}

// ---- the count line ----

FitnessCountLine::FitnessCountLine(const QString& exerciseId, QWidget* parent) : QWidget(parent), exerciseId_(exerciseId) {
  orvoExposePaintedTexts(this);
  fade_ = new QVariantAnimation(this);
  fade_->setDuration(kFadeMs);
  fade_->setStartValue(0.0);
  fade_->setEndValue(1.0);
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    progress_ = value.toDouble();
    update();
  });
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Safe to call with unchanged counts, which leaves a running fade alone. The first text is neither
// faded nor announced, as there is nothing it replaces; later ones are announced even when the
// fade is skipped.
void FitnessCountLine::setCounts(qint64 completed, qint64 sets, bool animate) {
  const QString text = QString::number(completed) + QStringLiteral(" / ") + QString::number(sets) + QStringLiteral(" sets complete");
  // Set before the early return below, so the object name carries the completed count after every
  // call.
  setObjectName(exerciseId_ + QStringLiteral("-count-") + QString::number(completed));
  if (text == text_) return;
  const bool changed = !text_.isEmpty();
  previous_ = text_;
  text_ = text;
  setAccessibleName(text_);
  fade_->stop();
  if (changed && animate && !fitnessReduceMotion(this) && isVisible()) {
    // Set by hand so that a paint before the first tick still shows the old text instead of a
    // flash of the new one.
    progress_ = 0;
    fade_->start();
  } else {
    progress_ = 1;
  }
  if (changed) OrvoPlatformSettings::instance().announce(text_);
  update();
}

QSize FitnessCountLine::sizeHint() const {
  const OrvoTheme theme = OrvoThemeScope::of(this);
  return {120, int(std::ceil(orvoLineHeight(this, theme->textTheme.bodySmall))) + 8};
}

void FitnessCountLine::paintEvent(QPaintEvent*) {
  const OrvoTheme theme = OrvoThemeScope::of(this);
  QPainter painter(this);
  const OrvoTextStyle style = orvoThemed(*theme, theme->textTheme.bodySmall);
  const QColor ink = theme->colorScheme.onSurface;
  // Both texts are drawn in the same place with opacities that add up to 1: at progress 0.25 the
  // old one has 0.75 and the new one 0.25. At 1 the old text is left out.
  if (progress_ < 1 && !previous_.isEmpty()) {
    painter.setOpacity(1 - progress_);
    orvoDrawText(painter, this, QRectF(rect()), style, previous_, Qt::AlignCenter, ink);
  }
  painter.setOpacity(progress_);
  orvoDrawText(painter, this, QRectF(rect()), style, text_, Qt::AlignCenter, ink);
}

}  // namespace orvo::fitness
