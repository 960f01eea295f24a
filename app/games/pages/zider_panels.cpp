/*
 * Builds the widgets shown around the Zider arena and inside its dialogs from the texts, rules and
 * chapters passed in. The builder functions return a new widget without a parent, so the caller
 * owns it until a layout or a parent takes it; the parts inside belong to that root through its
 * layout. Scores and levels become text while a widget is built, so a later change in the rules
 * does not reach a card that already exists. Only the pill and the status chip take new text in
 * place, and the chip also runs a short swell when its value changes.
 */
#include "app/games/pages/zider_panels.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>
#include <cmath>
#include <numbers>

#include "app/games/pages/seven_game_controls.h"
#include "app/games/zider_presentation.h"
#include "app/games/zider_rules.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_painted_text.h"

namespace ZiderPanels {

namespace {

// The given opacity replaces whatever alpha `rgb` carries: 0xFFFFFFFF with 0.28 gives white at 28
// %, not opaque white.
QColor withAlpha(QRgb rgb, double opacity) {
  QColor c = QColor::fromRgba(rgb);
  c.setAlphaF(float(opacity));
  return c;
}

// A rounded box painted behind its children.
class Card : public QWidget {
 public:
  Card(const QColor& fill, const QColor& border, double radius) : fill_(fill), border_(border), radius_(radius) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A fully transparent border turns the pen off, so the box is then fill only.
    painter.setPen(border_.alpha() ? QPen(border_, 1.5) : QPen(Qt::NoPen));
    painter.setBrush(fill_);
    // The inset is half of the 1.5 pen. The stroke is centred on the path, so without it the outer
    // half of the border would be clipped at the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), radius_, radius_);
  }

 private:
  QColor fill_, border_;
  double radius_;
};

// Puts the icon and title in one row and the body below it. The title has the row's only stretch,
// so it takes the width left beside the 24 px icon. The result has no parent; adding it to a
// layout hands it over.
QWidget* section(const QString& icon, const QString& title, const QString& body) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  auto* head = new QHBoxLayout;
  head->setSpacing(10);
  auto* symbol = new OrvoIcon(icon, 24);
  symbol->setColor(QColor::fromRgba(kGameGold));
  head->addWidget(symbol);
  head->addWidget(panelText(title, 18, 700), 1);
  column->addLayout(head);
  column->addWidget(panelText(body, 16));
  return box;
}

// The switch has no default, so a compiler can warn when a new pattern has no symbol here.
QString legendSymbol(ZiderThreatPattern pattern) {
  switch (pattern) {
    case ZiderThreatPattern::spikes: return QStringLiteral("coronavirus");
    case ZiderThreatPattern::brackets: return QStringLiteral("bug_report");
    case ZiderThreatPattern::crossedFrame: return QStringLiteral("hide_image");
    case ZiderThreatPattern::soundWave: return QStringLiteral("music_off");
    case ZiderThreatPattern::fracture: return QStringLiteral("broken_image");
  }
  // Reached only by a value outside the cases above; the symbol name is then empty.
  return {};
}

// A circle in the chapter's deep colour with its accent border, holding the legend symbol.
class LegendBadge : public QWidget {
 public:
  explicit LegendBadge(const ZiderChapter& chapter) : chapter_(chapter) { setFixedSize(40, 40); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgba(chapter_.color), 2));
    painter.setBrush(QColor::fromRgba(chapter_.darkColor));
    // Inset by half of the 2 px pen, so the ring stays whole inside the fixed 40 x 40 widget.
    painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    painter.setPen(Qt::white);
    orvoDrawIcon(painter, QRectF(rect()), legendSymbol(chapter_.pattern), 22);
  }

 private:
  // Held by reference and read at each paint, so the chapter must outlive the badge. A temporary
  // chapter must not be passed in.
  const ZiderChapter& chapter_;
};

QWidget* legendRow(const ZiderChapter& chapter) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  layout->addWidget(new LegendBadge(chapter));
  layout->addWidget(panelText(chapter.name, 16, 700), 1);
  // The row shows only the chapter's name, so the threat and the pattern reach a screen reader
  // through this text. The three-argument arg() fills the places in one pass, so a percent sign
  // inside a name is not taken for a placeholder.
  row->setAccessibleName(QStringLiteral("%1, %2, unique %3 pattern")
                             .arg(chapter.name, chapter.threat, ZiderPresentation::patternName(chapter.pattern)));
  return row;
}

QWidget* heading(const QString& text) { return panelText(text, 18, 800, QColor::fromRgba(kGameGold)); }

}  // namespace

// sevenGameText takes the colour before the weight, the reverse of the order here.
OrvoText* panelText(const QString& text, double size, int weight, const QColor& color) {
  return sevenGameText(text, size, color, weight);
}

// Panel texts wrap by default, so wrapping is switched off to keep the pill on one line. The
// layout's margins set the space around the label, and the Maximum policy lets the pill be
// narrower than its size hint but not stretched beyond it.
Pill::Pill(const QString& text, const QColor& fill, const QColor& border, QWidget* parent)
    : QWidget(parent), fill_(fill), border_(border) {
  label_ = panelText(text, 14, 800);
  label_->setWordWrap(false);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(14, 6, 14, 6);
  layout->addWidget(label_);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void Pill::setText(const QString& text) { label_->setText(text); }
QString Pill::text() const { return label_->text(); }

void Pill::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(border_, 1.5));
  painter.setBrush(fill_);
  const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
  // A radius of half the height makes both ends semicircles: a 32 px tall pill has a box 30.5 high
  // and a radius of 15.25.
  painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
}

Pill* rankPill(const QString& rank) {
  auto* pill = new Pill(rank, withAlpha(kGameGold, 0.18), withAlpha(kGameGold, 0.8));
  // Pill makes its label white, so the whole style is replaced to get gold; size and weight repeat
  // the pill's own 14 and 800 to keep the look of the other pills.
  pill->label()->setStyleOverride([] {
    OrvoTextStyle style;
    style.size = 14;
    style.weight = 800;
    style.color = QColor::fromRgba(kGameGold);
    return style;
  }());
  // The spoken name is fixed here, while Pill::setText changes only the visible label. A new rank
  // therefore needs a new pill.
  pill->setAccessibleName(QStringLiteral("Guardian rank ") + rank);
  return pill;
}

// A non-empty starting value counts as the first value, so the next change already pulses. With an
// empty one, the first setValue is shown without a pulse. Without `animated` there is no animation
// object, and the chip stays at scale 1.
StatusChip::StatusChip(const QString& label, const QString& value, bool animated, QWidget* parent)
    : QWidget(parent), label_(label), value_(value), valued_(!value.isEmpty()) {
  orvoExposePaintedTexts(this);
  if (animated) {
    emphasis_ = new QVariantAnimation(this);
    emphasis_->setDuration(360);
    emphasis_->setStartValue(0.0);
    emphasis_->setEndValue(1.0);
    emphasis_->setCurrentTime(360);  // starts at its end: no pulse on the first build
    connect(emphasis_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
  }
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  restate();
}

// Brings everything derived from the value up to date. The size policy is Fixed, so the width
// comes from sizeHint, and the layout asks for it again only after updateGeometry.
void StatusChip::restate() {
  setAccessibleName(label_ + QStringLiteral(": ") + value_);
  updateGeometry();
  update();
}

// An unchanged value returns early, so repeated refreshes with the same text neither restart the
// pulse nor repaint. Example: a chip made empty takes "A" quietly, ignores a second "A" and pulses
// on "B".
void StatusChip::setValue(const QString& value, bool reduceMotion) {
  if (value == value_) return;
  value_ = value;
  const bool first = !valued_;
  valued_ = true;
  if (emphasis_ && !first) {
    // Starting an animation that is already running does nothing, so it is stopped first; a change
    // in the middle of a pulse then begins again from 0.
    emphasis_->stop();
    if (reduceMotion) {
      // Jumps to the end value, since a pulse stopped halfway would otherwise leave the chip
      // enlarged.
      emphasis_->setCurrentTime(emphasis_->duration());
    } else {
      emphasis_->start();
    }
  }
  restate();
}

QString StatusChip::value() const { return value_; }
double StatusChip::emphasis() const { return emphasis_ ? emphasis_->currentValue().toDouble() : 1.0; }
bool StatusChip::pulsing() const { return emphasis_ && emphasis_->state() == QAbstractAnimation::Running; }
double StatusChip::scale() const { return 1 + 0.08 * std::sin(std::numbers::pi * emphasis()); }

// Measures with the same font as paintEvent; a change to one must be made in the other or the text
// may not fit. The 28 leaves 14 px on each side of the value. A value 40 px wide gives 68 x 36
// before the reserve and 74 x 39 with it, rounded up.
QSize StatusChip::sizeHint() const {
  QFont font(QString::fromLatin1(kOrvoBodyFamily));
  font.setPixelSize(15);
  font.setBold(true);
  const QFontMetrics metrics(font);
  // Room for the 8 % swell, so a pulse never reflows the row.
  return QSize(int(std::ceil((metrics.horizontalAdvance(value_) + 28) * 1.08)), int(std::ceil(36 * 1.08)));
}

void StatusChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF centre = QRectF(rect()).center();
  // Moving the centre to the origin, scaling and moving back makes the chip swell evenly about its
  // middle instead of away from its top left corner.
  painter.translate(centre);
  painter.scale(scale(), scale());
  painter.translate(-centre);
  // Takes the reserve of sizeHint off again. A widget 39 px high gets a body about 36.1 high at
  // rest, and at the peak scale of 1.08 that body just fills the widget, so the swell is not
  // clipped.
  const QSizeF body(width() / 1.08, height() / 1.08);
  const QRectF box(centre - QPointF(body.width() / 2, body.height() / 2), body);
  painter.setPen(QPen(withAlpha(0xFFFFFFFF, 0.28), 1));
  painter.setBrush(withAlpha(kGameNavy, 0.92));
  painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), box.height() / 2, box.height() / 2);
  QFont font(QString::fromLatin1(kOrvoBodyFamily));
  font.setPixelSize(15);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(box, Qt::AlignCenter, value_);
}

// Shared by the coach card and the "How to play" part of the information dialog. The numbers are
// part of the texts, so a new or moved step must be renumbered by hand.
QStringList coachSteps() {
  return {QStringLiteral("1 · Watch the warning ring"), QStringLiteral("2 · Wait for the file sphere"),
          QStringLiteral("3 · Tap to turn it away")};
}

QWidget* coachCard(const ZiderChapter& chapter) {
  auto* card = new Card(withAlpha(chapter.darkColor, 0.55), withAlpha(chapter.color, 0.75), 18);
  card->setObjectName(QStringLiteral("zider-coach-card"));
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(14, 12, 14, 12);
  auto* steps = new GameWrapRow(16);
  for (const QString& step : coachSteps()) {
    OrvoText* text = panelText(step, 15, 700);
    // Keeps each step whole on one line.
    text->setWordWrap(false);
    steps->add(text);
  }
  layout->addWidget(steps);
  return card;
}

QWidget* overlayLabel(const QString& text, std::function<void()> dismiss) {
  // These colours carry their alpha in the top byte: 0xCC is 80 % opaque for the fill, 0x66 is 40
  // % for the border.
  auto* pill = new Card(QColor::fromRgba(0xCC061226), QColor::fromRgba(0x6673DBFF), 20);
  auto* row = new QHBoxLayout(pill);
  // The right margin shrinks when a close button follows, as the 32 px button brings its own space
  // around the 18 px icon.
  row->setContentsMargins(16, 8, dismiss ? 6 : 16, 8);
  row->setSpacing(4);
  OrvoText* label = panelText(text, 16, 700);
  label->setAlignment(Qt::AlignCenter);
  label->setObjectName(QStringLiteral("zider-overlay-text"));
  row->addWidget(label, 1);
  if (dismiss) {
    auto* close = new OrvoButton(OrvoButtonKind::icon, QString());
    close->setObjectName(QStringLiteral("zider-dismiss"));
    close->setIconName(QStringLiteral("close"));
    OrvoButtonStyle style;
    style.iconColor = orvoAllStates(QColor(Qt::white));
    style.iconSize = 18;
    style.minimumSize = QSizeF(32, 32);
    close->setStyleOverride(style);
    OrvoTooltip::install(close, QStringLiteral("Dismiss greeting"));
    // The callback is moved only after the checks above have used it, and the connection ends with
    // the button. It runs inside the button's clicked signal, so deleting the pill directly there
    // would destroy the sender while it is still emitting.
    QObject::connect(close, &QAbstractButton::clicked, close, std::move(dismiss));
    row->addWidget(close);
  }
  return pill;
}

QWidget* resultCard(const ZiderRules& rules, const std::optional<QString>& title) {
  auto* card = new Card(withAlpha(kGameNavy, 0.9), withAlpha(kGameGold, 0.7), 18);
  card->setObjectName(QStringLiteral("zider-result-card"));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(16, 14, 16, 14);
  column->setSpacing(6);
  // Only a missing title falls back to the default; a title that is present but empty is shown as
  // it is.
  const QString shown = title.value_or(QStringLiteral("Zider result"));
  column->addWidget(panelText(shown, 18, 800, QColor::fromRgba(kGameGold)));
  column->addWidget(panelText(QStringLiteral("Level score %1 · Deflections %2 · Best combo %3")
                                  .arg(rules.score)
                                  .arg(rules.deflected)
                                  .arg(rules.bestCombo),
                              16));
  // Gives the card one spoken sentence with the same title and numbers as the two visible texts,
  // so both wordings must be changed together.
  card->setAccessibleName(QStringLiteral("%1. Level score %2. %3 deflections. Best combo %4.")
                              .arg(shown)
                              .arg(rules.score)
                              .arg(rules.deflected)
                              .arg(rules.bestCombo));
  return card;
}

// The dialogs' content sits on the arena's night blue, whatever the dialog's own surface.
QWidget* nightPanel() { return new Card(QColor::fromRgba(0xFF071B38), QColor::fromRgba(0x5573DBFF), 16); }

QWidget* informationContent() {
  QWidget* content = nightPanel();
  content->setObjectName(QStringLiteral("zider-information"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(14);
  column->addWidget(section(QStringLiteral("folder"), QStringLiteral("What are Doda?"),
                            QStringLiteral("Doda is the visual file manager in Velmor OS. Your files and folders appear as "
                                           "Doda around Zider, so they are easy to recognize and open.")));
  column->addWidget(section(QStringLiteral("bubble_chart"), QStringLiteral("Zider’s story"),
                            QStringLiteral("Zider was once an Orb marked for deletion. He survived by becoming a little "
                                           "digital bubble. Zider is full of love and wants to protect your files and "
                                           "keep them secure.")));
  column->addWidget(section(QStringLiteral("gpp_maybe"), QStringLiteral("What attacks him"),
                            QStringLiteral("In Doda, harmful files attack Zider. They include viruses, malware, sexually "
                                           "inappropriate or unsafe images, and violent music. The game never shows "
                                           "harmful content; every attacker appears as a colored file sphere.")));
  column->addWidget(heading(QStringLiteral("Harmful-file symbols")));
  // The badge in each row refers to the chapter from this list, so the list's elements must stay
  // in place while the dialog is open.
  for (const ZiderChapter& chapter : ZiderChapter::all()) column->addWidget(legendRow(chapter));
  column->addWidget(section(QStringLiteral("shield"), QStringLiteral("Protect Zider today"),
                            QStringLiteral("Today, you protect Zider. Wait for a sphere’s warning ring, then tap it before "
                                           "it reaches him. Five deflections in a row raise your score. Protect him "
                                           "through 100 levels.")));
  auto* note = new Card(withAlpha(kGameGold, 0.16), withAlpha(kGameGold, 0.6), 14);
  auto* noteLayout = new QVBoxLayout(note);
  noteLayout->setContentsMargins(14, 10, 14, 10);
  noteLayout->addWidget(
      panelText(QStringLiteral("The attackers are story symbols. This game does not scan or change your files."), 16, 700));
  column->addWidget(note);
  column->addWidget(heading(QStringLiteral("Guardian ranks")));
  for (const ZiderRankMilestone& milestone : ZiderRankMilestone::all()) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* heart = new OrvoIcon(QStringLiteral("favorite"), 18);
    heart->setColor(QColor::fromRgba(kGameGold));
    layout->addWidget(heart);
    // arg() binds before the plus sign, so only the " · Level %1" part is filled in and the rank's
    // own text is not searched for placeholders.
    layout->addWidget(panelText(milestone.rank + QStringLiteral(" · Level %1").arg(milestone.level), 16), 1);
    column->addWidget(row);
  }
  column->addWidget(heading(QStringLiteral("How to play")));
  for (const QString& step : coachSteps()) column->addWidget(panelText(step, 16));
  column->addWidget(panelText(
      QStringLiteral("Watch the warning ring. It is not tappable yet; tap when the file sphere appears."), 16));
  column->addWidget(panelText(QStringLiteral("A hit resets your combo, but your earned score stays safe for this level."), 16));
  return content;
}

// Makes a snapshot of the round for the dialog. `details.rules` must not be null, as it is
// dereferenced at once; `details.field` may be null and then counts as 0 incoming spheres.
QWidget* gameDetails(const GameDetails& details) {
  const ZiderRules& rules = *details.rules;
  const ZiderLevel& level = rules.rules();
  const ZiderChapter& chapter = ZiderPresentation::chapterAt(level.number);
  // The stored record may be behind the round in play, so the higher of the two is used: a record
  // of 300 and a score of 450 show 450 as the best.
  const ZiderStatus status = ZiderStatus::fromGame(rules, std::max(details.bestRecord, rules.score),
                                                   details.field ? details.field->incoming() : 0);
  QWidget* content = nightPanel();
  content->setObjectName(QStringLiteral("zider-details"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(10);
  column->addWidget(panelText(level.rank + QStringLiteral(" · ") + chapter.name, 18, 800));
  column->addWidget(panelText(ZiderPresentation::chapterProgress(level.number), 16));
  auto* chips = new GameWrapRow(8);
  // These chips are built without an emphasis animation because their values are not updated after
  // this.
  chips->add(new StatusChip(QStringLiteral("Multiplier"), status.multiplier, false));
  chips->add(new StatusChip(QStringLiteral("Incoming"), status.incoming, false));
  column->addWidget(chips);
  for (const QString& line : {status.nextMultiplier, status.bestCombo, status.bestScore}) column->addWidget(panelText(line, 16));
  if (details.coach) column->addWidget(coachCard(chapter));
  if (rules.completed) {
    // The preview appears only for a completed level, and only when there is one to show;
    // otherwise no empty line is added.
    if (std::optional<QString> preview = ZiderPresentation::nextLevelPreview(level.number)) {
      OrvoText* next = panelText(*preview, 16, 700);
      next->setObjectName(QStringLiteral("zider-details-preview"));
      column->addWidget(next);
    }
  }
  // A round still in play has no result card. One that is over or completed gets it last, with the
  // default title if none was passed.
  if (details.over || rules.completed) column->addWidget(resultCard(rules, details.resultTitle));
  return content;
}

}  // namespace ZiderPanels
