/*
 * Lets the user describe a modeled scenario, sends it through the session, plays the answer step
 * by step in an animated chamber and then shows a report that can be rated and questioned.
 * Controls write into plain fields, the session holds what came back, and render() copies both
 * into the widgets, so handlers change state first and call it last. phase_ decides whether setup,
 * chamber or report is on view. isEnabledForWork() guards the start of work. runGeneration_ is
 * raised by a new run and by whatever abandons one, so a coroutine or timer that comes back late
 * finds its number outdated and stops.
 */
#include "app/micro_3d/pages/micro_3d_page.h"

#include <QtCore/QEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/chrome/orvo_app_bar.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/micro_3d/micro_3d_session.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/toolkit/orvo_ticker.h"

// ---- the chamber ----

void ChamberPainter::paint(QPainter& painter, const QSizeF& size) const {
  // Everything here depends on progress_ through a fraction of a full turn, so the picture at 1 is
  // the same as at 0 and the animation loops without a jump.
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(size.width() / 2, size.height() / 2);
  painter.setBrush(Qt::NoBrush);
  for (int i = 0; i < 4; ++i) {
    // The four rings sit a quarter of the cycle apart. With progress_ at 0.5, t is 0.5, 0.75, 0
    // and 0.25 for i from 0 to 3.
    const double t = std::fmod(i / 4.0 + progress_, 1.0);
    QColor ring = color_;
    // A ring fades as it grows, from 0.55 at radius 42 to nothing at radius 137, so it has
    // vanished by the time t wraps and it starts again in the middle.
    ring.setAlphaF(float((1 - t) * 0.55));
    painter.setPen(QPen(ring, 1.5));
    const double radius = 42 + 95 * t;
    painter.drawEllipse(centre, radius, radius);
  }
  QColor dot = color_;
  dot.setAlphaF(0.6f);
  painter.setPen(Qt::NoPen);
  painter.setBrush(dot);
  for (int i = 0; i < 22; ++i) {
    // The dots are spread evenly over the circle and make one full turn per cycle. The remainders
    // of i spread them over four orbits and three sizes: dot 5 runs on orbit 72 + 20 * 1 = 92 with
    // radius 2 + 2 = 4.
    const double angle = 2 * std::numbers::pi * (i / 22.0 + progress_);
    const double orbit = 72 + 20 * (i % 4);
    const double radius = 2 + (i % 3);
    painter.drawEllipse(centre + QPointF(orbit * std::cos(angle), orbit * std::sin(angle)), radius, radius);
  }
}

// A previous painter of another kind also asks for a repaint, because there is nothing to compare
// with.
bool ChamberPainter::shouldRepaint(const OrvoRepaintPainter& previous) const {
  const auto* before = dynamic_cast<const ChamberPainter*>(&previous);
  return !before || before->progress_ != progress_ || before->color_ != color_;
}

// Turns clock time into a value that runs from 0 towards 1 and wraps. Both the timer and the
// readings use the clock handed in, so a page given its own clock controls the animation
// completely.
Dovoz3iMotion::Dovoz3iMotion(OrvoClock& clock, QObject* parent)
    : QObject(parent), clock_(clock), timer_(new OrvoClockTimer(clock, this)) {
  connect(timer_, &OrvoClockTimer::timeout, this, &Dovoz3iMotion::frame);
}

// Continues from the value where the last stop() left it. A call while the timer runs does
// nothing; without that check, each syncMotion() would take a new starting point in the middle of
// the motion.
void Dovoz3iMotion::repeat() {
  if (timer_->isActive()) return;
  startedAt_ = clock_.monotonicMicros();
  startValue_ = value_;
  timer_->start(kFrameMicros);
}

void Dovoz3iMotion::stop() { timer_->stop(); }

bool Dovoz3iMotion::isAnimating() const { return timer_->isActive(); }

// The value comes from the time since the start, not from adding a step per tick, so late or
// dropped ticks cause no drift. Started at 0.8 and half a period later, it is fmod(1.3, 1.0) =
// 0.3.
void Dovoz3iMotion::frame() {
  const double elapsed = double(clock_.monotonicMicros() - startedAt_) / double(kPeriodMicros);
  const double next = std::fmod(startValue_ + elapsed, 1.0);
  if (next == value_) return;
  value_ = next;
  Q_EMIT valueChanged(value_);
}

// ---- helpers ----

namespace {

// Makes a label without a parent; the layout it is added to gives it one. Plain text format
// matters for words from the service as well: markup in them shows as characters and is not
// interpreted.
OrvoText* pageText(const QString& text, OrvoText::Role role = &OrvoTextTheme::bodyMedium, const QString& name = {}) {
  auto* label = new OrvoText(text);
  label->setRole(role);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  if (!name.isEmpty()) label->setObjectName(name);
  return label;
}

// The Brain's answers and reports, the questions people ask and the service's sentences: a word
// longer than the line (a pasted link) breaks where the line ends.
OrvoText* servedText(const QString& text, OrvoText::Role role = &OrvoTextTheme::bodyMedium, const QString& name = {}) {
  OrvoText* label = pageText(text, role, name);
  label->setBreaksLongWords(true);
  return label;
}

OrvoButton* pageButton(OrvoButtonKind kind, const QString& text, const QString& name = {}) {
  auto* button = new OrvoButton(kind, text);
  if (!name.isEmpty()) button->setObjectName(name);
  return button;
}

// A thin line in the theme's divider colour, read when it paints.
class Divider : public OrvoControl {
 public:
  // The height of 17 leaves 8 pixels above and 8 below the one-pixel line drawn at y = 8.
  Divider() {
    setFixedHeight(17);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(QRectF(0, 8, width(), 1), theme()->dividerColor);
  }
};

// A title and a subtitle that wraps, with a switch or check box at the end; a press on the texts
// works the control as a press on it does.
class ChoiceRow : public QWidget {
 public:
  // The control becomes a child of this row through the layout. renderSetup() relies on that when
  // it reaches the row through the control's parentWidget().
  ChoiceRow(const QString& title, const QString& subtitle, OrvoControl* control) : control_(control) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(pageText(title, &OrvoTextTheme::bodyLarge));
    texts->addWidget(pageText(subtitle, &OrvoTextTheme::bodySmall));
    row->addLayout(texts, 1);
    row->addWidget(control, 0, Qt::AlignVCenter);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  // Accepting the left press makes this row the receiver of the matching release. Presses of other
  // buttons stay unaccepted and pass on to the parent.
  void mousePressEvent(QMouseEvent* event) override { event->setAccepted(event->button() == Qt::LeftButton); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The release must still lie inside the row, so pressing, dragging out and letting go leaves
    // the control as it was.
    if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint())) control_->activate();
  }

 private:
  OrvoControl* control_;
};

// A card with a large title above its content; `body` gets the content's column.
QWidget* panel(const QString& title, QVBoxLayout** body, const QString& name = {}) {
  // The column handed out already holds the title, so callers append below it. Content that is
  // rebuilt later goes into a nested layout of its own; calling clear() on this column would
  // remove the title too.
  auto* card = new OrvoCard;
  if (!name.isEmpty()) card->setObjectName(name);
  auto* column = new QVBoxLayout(card);
  column->setSpacing(10);
  column->addWidget(pageText(title, &OrvoTextTheme::titleLarge));
  *body = column;
  return card;
}

// Deletes the widgets at once, so the old rows are gone before new ones are added. It looks at
// direct widgets only: the widgets of a nested layout would stay behind, which is why composite
// rows are wrapped in a QWidget. Don't put a button in such a list if its click leads to render(),
// as it would be deleted inside its own signal.
void clear(QVBoxLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) delete widget;
    delete item;
  }
}

// Shows what was just added at once: a layout would show it only on the next turn of the loop.
void showAdded(QVBoxLayout* layout) {
  // Only direct widgets need the call, since showing a wrapper shows the children inside it.
  for (int i = 0; i < layout->count(); ++i) {
    if (QWidget* widget = layout->itemAt(i)->widget()) widget->show();
  }
}

QString joinedOrNone(const QStringList& items) {
  return items.isEmpty() ? QStringLiteral("None") : items.join(QStringLiteral(", "));
}

// Appends one answer for both the interview list and the Brain panel. It clears nothing, so the
// caller hands over a fresh column. The line with the response id appears only when the answer
// carries one.
void addAnswer(QVBoxLayout* layout, const Dovoz3iAnswer& answer) {
  auto* text = servedText(answer.answer());
  text->setSelectable(true);
  layout->addWidget(text);
  if (answer.responseId()) layout->addWidget(servedText(QStringLiteral("Response recorded: ") + *answer.responseId(), &OrvoTextTheme::bodySmall));
  layout->addWidget(pageText(QStringLiteral("Matched records: ") + QString::number(answer.resultCount()), &OrvoTextTheme::bodySmall));
  layout->addWidget(servedText(QStringLiteral("Memory references: ") + joinedOrNone(answer.memoryIds()), &OrvoTextTheme::bodySmall));
}

OrvoTextArea* questionField(const QString& label, const QString& name) {
  auto* field = new OrvoTextArea(label);
  field->setObjectName(name);
  field->setVariant(OrvoFieldVariant::outlined);
  field->setLines(1, 4);
  field->setMaxLength(1000);
  return field;
}

// Rounds for display only. A temperature of 37.4 with no decimals reads "Temperature: 37" and the
// unit, while the field keeps 37.4 and scenario() passes that on.
QString sliderLabel(const QString& label, double value, int decimals, const QString& unit) {
  return label + QStringLiteral(": ") + QString::number(value, 'f', decimals) + unit;
}

// A step run on its own; it checks what it serves after every wait and answers every failure itself.
template <typename T>
void detach(QCoro::Task<T> task) {
  (void)orvoShareTask(std::move(task));
}

}  // namespace

// ---- the page ----

const QStringList& Dovoz3iPage::beneficialEntities() {
  // The order counts: a dropdown index is an index into this list, and the first entry becomes the
  // entity when the user changes to this group. The list is built on the first call and lives as
  // long as the program, so callers may hold the reference.
  static const QStringList entities{"Beneficial Lactobacillus", "Bifidobacterium", "White blood cell", "Red blood cell",
                                    "Osteoblast", "Macrophage", "Platelet", "Fibroblast"};
  return entities;
}

// Works as the beneficial list does; choosing this group selects "Influenza virus", its first
// entry.
const QStringList& Dovoz3iPage::harmfulEntities() {
  static const QStringList entities{"Influenza virus", "Scorpion venom peptide", "Pathogenic E. coli",
                                    "Staphylococcus aureus", "Plasmodium parasite", "Cancer cell"};
  return entities;
}

const QStringList& Dovoz3iPage::environments() {
  static const QStringList environments{"Respiratory tissue", "Bloodstream", "Digestive tract", "Bone microenvironment",
                                        "Peripheral tissue", "Skin surface", "Oral cavity", "Liver tissue",
                                        "Tumor microenvironment", "Wound site", "Urinary tract", "Neural tissue"};
  return environments;
}

// Order matters here: the timers exist before the content is built, and the signals are connected
// after it, so a slot finds the widgets it works on. The final paintChamber() and render() bring
// the new widgets to their first state.
Dovoz3iPage::Dovoz3iPage(Dovoz3iSession* session, Dovoz3iPageOptions options, QWidget* parent)
    : QWidget(parent),
      session_(session),
      clock_(options.clock ? *options.clock : OrvoClock::system()),
      platform_(options.platform ? *options.platform : OrvoPlatformSettings::instance()) {
  setObjectName(QStringLiteral("dovoz3i-page"));
  // As a child of the page, the session is deleted with it. That happens after the destructor's
  // body has run, so the body can still call dispose().
  if (session_) session_->setParent(this);
  motion_ = new Dovoz3iMotion(clock_, this);
  reveal_ = new OrvoClockTimer(clock_, this);
  connect(reveal_, &OrvoClockTimer::timeout, this, &Dovoz3iPage::revealTick);
  // Read once here because the signal connected below reports later changes only.
  appActive_ = platform_.lifecycleState() == OrvoLifecycleState::resumed;

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  OrvoAppBarConfig bar;
  bar.title = new OrvoText(QStringLiteral("Dovoz 3I"));
  outer->addWidget(new OrvoAppBar(std::move(bar)));
  auto* scroll = new OrvoScrollView(buildContent());
  scroll->setWidgetResizable(true);
  scroll->setObjectName(QStringLiteral("dovoz3i-list"));
  outer->addWidget(scroll, 1);

  connect(motion_, &Dovoz3iMotion::valueChanged, this, &Dovoz3iPage::paintChamber);
  connect(&platform_, &OrvoPlatformSettings::lifecycleStateChanged, this, &Dovoz3iPage::lifecycleChanged);
  connect(&platform_, &OrvoPlatformSettings::settingsChanged, this, &Dovoz3iPage::syncMotion);
  connect(&OrvoAnimationSwitch::instance(), &OrvoAnimationSwitch::switched, this, &Dovoz3iPage::syncMotion);
  if (session_) connect(session_, &Dovoz3iSession::changed, this, &Dovoz3iPage::sessionChanged);
  // The guarded pointer turns the callback into a no-op if it is called after the page is gone.
  const QPointer<Dovoz3iPage> self(this);
  orvoWatchTamberloLook(this, [self] {
    if (self) self->paintChamber();
  });
  // With no session, or one that is closed from the start, this begins as true, so
  // sessionChanged() skips the one-time clean-up meant for a session that closes while the page is
  // open.
  wasClosed_ = !session_ || session_->isClosed();
  paintChamber();
  render();
}

// The generation goes up first, so a run that resumes while the session is being disposed stops at
// its own check. The session is disconnected before dispose(), so nothing it emits then can reach
// a page that is being taken apart.
Dovoz3iPage::~Dovoz3iPage() {
  ++runGeneration_;
  reveal_->stop();
  motion_->stop();
  if (session_) {
    disconnect(session_, nullptr, this, nullptr);
    session_->dispose();
  }
}

// The common gate for starting work and for accepting changes in the setup form. A true result
// also means session_ is not null, so callers use it without another check.
bool Dovoz3iPage::isEnabledForWork() const { return session_ && !session_->isBusy() && !session_->isClosed(); }

bool Dovoz3iPage::isRevealing() const { return reveal_->isActive(); }

// Takes the form's values as they are at the moment of the call; later changes to the controls
// don't reach a request already built from them.
Dovoz3iScenario Dovoz3iPage::scenario() const {
  return Dovoz3iScenario(entity_, environment_, temperature_, ph_, frequency_, qrMode_);
}

// Either the platform's setting or the scope around this widget is enough to switch animations
// off. It stops the chamber's motion and also makes runFlow() skip the step-by-step reveal.
bool Dovoz3iPage::disableAnimations() const {
  return platform_.disableAnimations() || OrvoMediaScope::disableAnimationsOf(this);
}

// The closed notice and panels_ are siblings, and render() shows one or the other. Every other
// panel lives inside panels_, so hiding that one widget hides the whole working page.
QWidget* Dovoz3iPage::buildContent() {
  auto* content = new QWidget;
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(16, 16, 16, 24);
  stack->setSpacing(0);
  closedText_ = pageText(QStringLiteral("Sign in and reopen Science Center to use the Dovoz 3I Brain."),
                         &OrvoTextTheme::bodyLarge, QStringLiteral("dovoz3i-signed-out"));
  stack->addWidget(closedText_);

  panels_ = new QWidget;
  auto* column = new QVBoxLayout(panels_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  QVBoxLayout* body = nullptr;
  column->addWidget(panel(QStringLiteral("Explore a microscopic world"), &body));
  body->addWidget(pageText(QStringLiteral("Choose an entity, enter its modeled environment, and explore what happens.")));
  body->addWidget(pageText(QStringLiteral("AI-generated hypotheses; not laboratory or clinical evidence."),
                           &OrvoTextTheme::bodySmall));

  // body is reused: this call points it at the new card's column, so the addWidget() calls that
  // follow fill this card and no longer the previous one.
  messagePanel_ = panel(QStringLiteral("Brain update"), &body);
  messageText_ = servedText(QString(), &OrvoTextTheme::bodyMedium, QStringLiteral("dovoz3i-error"));
  body->addWidget(messageText_);
  column->addWidget(messagePanel_);

  busyRow_ = new QWidget;
  auto* busy = new QVBoxLayout(busyRow_);
  busy->setContentsMargins(0, 0, 0, 0);
  auto* progress = new OrvoLinearProgress;
  // The bar gets no value because the session tells only whether it is busy, not how far a request
  // has come.
  progress->setValue(std::nullopt);
  busy->addWidget(progress);
  auto* cancel = pageButton(OrvoButtonKind::text, QStringLiteral("Cancel request"), QStringLiteral("dovoz3i-cancel"));
  connect(cancel, &QAbstractButton::clicked, this, &Dovoz3iPage::cancelRequest);
  busy->addWidget(cancel, 0, Qt::AlignLeft);
  column->addWidget(busyRow_);

  column->addWidget(buildSetupPanel());
  column->addWidget(buildChamberPanel());
  column->addWidget(buildReportPanel());
  column->addWidget(buildInterviewPanel());
  setUpAnother_ = pageButton(OrvoButtonKind::outlined, QStringLiteral("Set up another experience"),
                             QStringLiteral("dovoz3i-set-up-another"));
  connect(setUpAnother_, &QAbstractButton::clicked, this, &Dovoz3iPage::setUpAnother);
  column->addWidget(setUpAnother_, 0, Qt::AlignLeft);
  // The Brain and connection panels are not tied to a phase, so they stay on view during setup,
  // chamber and report.
  column->addWidget(buildBrainPanel());
  // This panel must be built last. render() takes a set checkConnection_ as the sign that all
  // widgets exist, so a panel added after it could be used before it is there.
  column->addWidget(buildConnectionPanel());
  stack->addWidget(panels_);
  stack->addStretch(1);
  return content;
}

// All handlers here follow one pattern: take the value if work is allowed, then call render() in
// any case. The fields are the truth, so a change refused because the session is busy is undone on
// screen when render() writes the old value back.
QWidget* Dovoz3iPage::buildSetupPanel() {
  QVBoxLayout* body = nullptr;
  setupPanel_ = panel(QStringLiteral("Set up an experience"), &body, QStringLiteral("dovoz3i-setup"));

  group_ = new OrvoDropdown(QStringLiteral("Entity group"));
  group_->setObjectName(QStringLiteral("dovoz3i-group"));
  group_->setItems({QStringLiteral("Beneficial and protective"), QStringLiteral("Potentially harmful")});
  connect(group_, &OrvoDropdown::currentIndexChanged, this, [this](int index) {
    if (index < 0 || !isEnabledForWork()) return render();
    beneficial_ = index == 0;
    // The entity has to belong to the chosen group, so a change of group picks the group's first
    // entry. Index 1, for example, sets beneficial_ to false and the entity to "Influenza virus".
    entity_ = (beneficial_ ? beneficialEntities() : harmfulEntities()).first();
    render();
  });
  body->addWidget(group_);

  entityChoice_ = new OrvoDropdown(QStringLiteral("Entity"));
  entityChoice_->setObjectName(QStringLiteral("dovoz3i-entity"));
  connect(entityChoice_, &OrvoDropdown::currentIndexChanged, this, [this](int index) {
    // The index refers to the list of the current group, so the same list that renderSetup() put
    // into the dropdown is looked up again here.
    const QStringList& entities = beneficial_ ? beneficialEntities() : harmfulEntities();
    if (index >= 0 && index < entities.size() && isEnabledForWork()) entity_ = entities[index];
    render();
  });
  body->addWidget(entityChoice_);

  environmentChoice_ = new OrvoDropdown(QStringLiteral("Environment"));
  environmentChoice_->setObjectName(QStringLiteral("dovoz3i-environment"));
  environmentChoice_->setItems(environments());
  connect(environmentChoice_, &OrvoDropdown::currentIndexChanged, this, [this](int index) {
    if (index >= 0 && index < environments().size() && isEnabledForWork()) environment_ = environments()[index];
    render();
  });
  body->addWidget(environmentChoice_);

  // Makes a label and the slider under it. The starting value is set before the valueChanged
  // handlers are connected below, so building the form writes nothing back into the fields.
  const auto slider = [&](OrvoSlider** made, OrvoText** label, const QString& name, double minimum, double maximum,
                          double value) {
    *label = pageText(QString(), &OrvoTextTheme::labelLarge);
    body->addWidget(*label);
    *made = new OrvoSlider;
    (*made)->setObjectName(name);
    (*made)->setRange(minimum, maximum);
    (*made)->setValue(value);
    body->addWidget(*made);
  };
  slider(&temperatureSlider_, &temperatureLabel_, QStringLiteral("dovoz3i-temperature"), 25, 45, temperature_);
  slider(&phSlider_, &phLabel_, QStringLiteral("dovoz3i-ph"), 2, 10, ph_);
  slider(&frequencySlider_, &frequencyLabel_, QStringLiteral("dovoz3i-frequency"), 1, 120, frequency_);
  connect(temperatureSlider_, &OrvoSlider::valueChanged, this, [this](double value) {
    if (isEnabledForWork()) temperature_ = value;
    render();
  });
  connect(phSlider_, &OrvoSlider::valueChanged, this, [this](double value) {
    if (isEnabledForWork()) ph_ = value;
    render();
  });
  connect(frequencySlider_, &OrvoSlider::valueChanged, this, [this](double value) {
    if (isEnabledForWork()) frequency_ = value;
    render();
  });

  qrSwitch_ = new OrvoSwitch;
  qrSwitch_->setObjectName(QStringLiteral("dovoz3i-qr"));
  auto* qrRow = new ChoiceRow(QStringLiteral("QR deep-analysis mode"),
                              QStringLiteral("Explore additional stimulus-response questions."), qrSwitch_);
  connect(qrSwitch_, &OrvoSwitch::toggled, this, [this](bool on) {
    if (isEnabledForWork()) qrMode_ = on;
    render();
  });
  body->addWidget(qrRow);

  consent_ = new OrvoCheckbox;
  consent_->setObjectName(QStringLiteral("dovoz3i-consent"));
  auto* consentRow = new ChoiceRow(
      QStringLiteral("Contribute this run to the Dovoz 3I Brain"),
      QStringLiteral("The service generates an experience and stores it in Firebase for later recall. Ratings label "
                     "records; they do not discard them."),
      consent_);
  // The choice stays as it is after a run, because setUpAnother() changes the phase and leaves the
  // form's fields alone.
  connect(consent_, &OrvoCheckbox::toggled, this, [this](bool on) {
    if (isEnabledForWork()) contribute_ = on;
    render();
  });
  body->addWidget(consentRow);

  runButton_ = pageButton(OrvoButtonKind::filled, QStringLiteral("Enter Dovoz 3I"), QStringLiteral("dovoz3i-run"));
  runButton_->setIconName(QStringLiteral("science_outlined"));
  connect(runButton_, &QAbstractButton::clicked, this, &Dovoz3iPage::runExperience);
  body->addWidget(runButton_, 0, Qt::AlignLeft);
  return setupPanel_;
}

QWidget* Dovoz3iPage::buildChamberPanel() {
  QVBoxLayout* body = nullptr;
  chamberPanel_ = panel(QStringLiteral("Dovoz 3I chamber"), &body, QStringLiteral("dovoz3i-chamber"));
  auto* stage = new QWidget;
  stage->setFixedHeight(230);
  auto* layers = new QGridLayout(stage);
  layers->setContentsMargins(0, 0, 0, 0);
  chamberLayer_ = new OrvoRepaintLayer;
  chamberLayer_->setObjectName(QStringLiteral("dovoz3i-chamber-painting"));
  layers->addWidget(chamberLayer_, 0, 0);
  // Shares grid cell 0, 0 with the painting and is added after it, so the icon lies on top in the
  // middle of the rings.
  layers->addWidget(new OrvoIcon(QStringLiteral("coronavirus_outlined"), 64), 0, 0, Qt::AlignCenter);
  body->addWidget(stage);
  chamberCaption_ = pageText(QString(), &OrvoTextTheme::titleSmall, QStringLiteral("dovoz3i-chamber-caption"));
  body->addWidget(chamberCaption_);

  // Progress bar, steps and button sit in one widget so that renderChamber() can hide them
  // together while the request is still running.
  chamberSteps_ = new QWidget;
  auto* steps = new QVBoxLayout(chamberSteps_);
  steps->setContentsMargins(0, 0, 0, 0);
  chamberProgress_ = new OrvoLinearProgress;
  chamberProgress_->setObjectName(QStringLiteral("dovoz3i-reveal-progress"));
  steps->addWidget(chamberProgress_);
  // A layout of its own, so that clearing the steps on each render spares the progress bar and the
  // button.
  stepList_ = new QVBoxLayout;
  stepList_->setSpacing(8);
  steps->addLayout(stepList_);
  auto* show = pageButton(OrvoButtonKind::text, QStringLiteral("Show report"), QStringLiteral("dovoz3i-show-report"));
  connect(show, &QAbstractButton::clicked, this, &Dovoz3iPage::showReport);
  steps->addWidget(show, 0, Qt::AlignLeft);
  body->addWidget(chamberSteps_);
  return chamberPanel_;
}

// The report has two columns that are rebuilt on each render, with the save state and its button
// fixed between them. The button's click starts work that leads to render(), so it must not sit in
// a column that clear() empties.
QWidget* Dovoz3iPage::buildReportPanel() {
  QVBoxLayout* body = nullptr;
  reportPanel_ = panel(QStringLiteral("Experience report"), &body, QStringLiteral("dovoz3i-report"));
  reportBody_ = new QVBoxLayout;
  reportBody_->setSpacing(8);
  body->addLayout(reportBody_);
  body->addWidget(new Divider);
  verifiedText_ = pageText(QString(), &OrvoTextTheme::titleSmall, QStringLiteral("dovoz3i-save-state"));
  body->addWidget(verifiedText_);
  verifyButton_ = pageButton(OrvoButtonKind::text, QStringLiteral("Retry save verification"), QStringLiteral("dovoz3i-verify-save"));
  connect(verifyButton_, &QAbstractButton::clicked, this, [this] {
    if (!isEnabledForWork()) return;
    detach(session_->verifySave());
  });
  body->addWidget(verifyButton_, 0, Qt::AlignLeft);
  reportDetails_ = new QVBoxLayout;
  reportDetails_->setSpacing(6);
  body->addLayout(reportDetails_);
  auto* rates = new QHBoxLayout;
  questionable_ = pageButton(OrvoButtonKind::outlined, QStringLiteral("Questionable"), QStringLiteral("dovoz3i-questionable"));
  useful_ = pageButton(OrvoButtonKind::filled, QStringLiteral("Useful"), QStringLiteral("dovoz3i-useful"));
  // The two words are the signals the session's rate() takes. Each handler captures its own
  // QString copy, so nothing refers to the loop's variables after the loop ends.
  for (auto [button, signal] : {std::pair{questionable_, "questionable"}, std::pair{useful_, "useful"}}) {
    const QString rating = QString::fromLatin1(signal);
    connect(button, &QAbstractButton::clicked, this, [this, rating] {
      if (!isEnabledForWork()) return;
      detach(session_->rate(rating));
    });
    rates->addWidget(button);
  }
  rates->addStretch(1);
  body->addLayout(rates);
  return reportPanel_;
}

QWidget* Dovoz3iPage::buildInterviewPanel() {
  QVBoxLayout* body = nullptr;
  interviewPanel_ = panel(QStringLiteral("Interview this experience"), &body, QStringLiteral("dovoz3i-interview"));
  interviewList_ = new QVBoxLayout;
  interviewList_->setSpacing(6);
  body->addLayout(interviewList_);
  interviewField_ = questionField(QStringLiteral("Ask about this experience"), QStringLiteral("dovoz3i-interview-question"));
  body->addWidget(interviewField_);
  interviewSend_ = pageButton(OrvoButtonKind::filled, QStringLiteral("Ask about this run"), QStringLiteral("dovoz3i-interview-send"));
  // The flag tells send() where the question goes: true asks about the current experience, false
  // asks the accumulated Brain.
  connect(interviewSend_, &QAbstractButton::clicked, this, [this] { send(interviewField_, true); });
  body->addWidget(interviewSend_, 0, Qt::AlignLeft);
  return interviewPanel_;
}

QWidget* Dovoz3iPage::buildBrainPanel() {
  QVBoxLayout* body = nullptr;
  QWidget* card = panel(QStringLiteral("Ask the accumulated Brain"), &body, QStringLiteral("dovoz3i-brain"));
  body->addWidget(pageText(QStringLiteral(
      "Recall earlier experiences for this entity and environment. Questions are sent to the Brain service.")));
  brainField_ = questionField(QStringLiteral("Ask the Brain"), QStringLiteral("dovoz3i-brain-question"));
  body->addWidget(brainField_);
  brainSend_ = pageButton(OrvoButtonKind::filled, QStringLiteral("Ask the Brain"), QStringLiteral("dovoz3i-brain-send"));
  connect(brainSend_, &QAbstractButton::clicked, this, [this] { send(brainField_, false); });
  body->addWidget(brainSend_, 0, Qt::AlignLeft);
  brainAnswer_ = new QVBoxLayout;
  brainAnswer_->setSpacing(6);
  body->addLayout(brainAnswer_);
  return card;
}

QWidget* Dovoz3iPage::buildConnectionPanel() {
  QVBoxLayout* body = nullptr;
  QWidget* card = panel(QStringLiteral("Brain connection"), &body, QStringLiteral("dovoz3i-connection"));
  connectionBody_ = new QVBoxLayout;
  connectionBody_->setSpacing(6);
  body->addLayout(connectionBody_);
  checkConnection_ = pageButton(OrvoButtonKind::text, QStringLiteral("Check Brain connection"), QStringLiteral("dovoz3i-check-connection"));
  connect(checkConnection_, &QAbstractButton::clicked, this, [this] {
    if (!isEnabledForWork()) return;
    detach(session_->loadStatus());
  });
  body->addWidget(checkConnection_, 0, Qt::AlignLeft);
  return card;
}

// ---- what the user does ----

void Dovoz3iPage::runExperience() {
  // Consent is checked here as well as in the button's enabled state, so a click that arrives
  // without it starts nothing.
  if (!isEnabledForWork() || !contribute_) return;
  detach(runFlow());
}

// One run from start to reveal. It shows the chamber before asking the session, so the wait is
// visible, and takes a new generation to recognise itself by afterwards. After the wait, members
// are reached through self, because the page may have been deleted in the meantime.
QCoro::Task<void> Dovoz3iPage::runFlow() {
  const QPointer<Dovoz3iPage> self(this);
  const qint64 g = ++runGeneration_;
  stopReveal();
  phase_ = Phase::chamber;
  // The session can publish its result before this coroutine continues. With the count at zero,
  // the render caused by that shows no step ahead of the reveal.
  revealed_ = 0;
  syncMotion();
  render();
  bool done = false;
  try {
    auto running = session_->run(scenario(), contribute_);
    done = co_await running;
  } catch (...) {
    // The session answers every failure itself; only a broken scenario could land here.
    orvoLog("Dovoz3i", QStringLiteral("run failed: ") + orvoFailureTypeName(std::current_exception()));
  }
  // Stops without touching the page when it is gone, when a newer run, a cancel or a move to the
  // background has raised the generation, or when the session has closed. In those cases the code
  // that ended the run has already set what is shown.
  if (!self || self->runGeneration_ != g || !self->session_ || self->session_->isClosed()) co_return;
  // A failed run goes to showReport() too. If a second run fails, the first experience is still in
  // the session and its report comes back; if there is none, the setup form returns. The session's
  // message explains the failure in both cases.
  if (!done || self->disableAnimations()) {
    self->showReport();
    co_return;
  }
  self->startReveal(g);
}

// Shows the first event at once and leaves the rest to the ticks. With four events, three ticks
// bring up events 2 to 4 and the fourth tick opens the report, so the last event also stays for a
// full interval.
void Dovoz3iPage::startReveal(qint64 generation) {
  revealed_ = 1;
  revealGeneration_ = generation;
  reveal_->start(kRevealMicros);
  render();
}

// Resets the remembered generation to -1, so a stopped reveal no longer matches the current run.
void Dovoz3iPage::stopReveal() {
  reveal_->stop();
  revealGeneration_ = -1;
}

void Dovoz3iPage::revealTick() {
  // An outdated reveal only stops itself. The phase is left alone, since whoever raised the
  // generation has chosen the next one.
  if (!appActive_ || runGeneration_ != revealGeneration_) {
    stopReveal();
    return;
  }
  // Without an experience or without events n is 0, so the first tick goes straight to the report
  // step.
  const qsizetype n = session_ && session_->experience() ? session_->experience()->events().size() : 0;
  if (revealed_ < n) {
    ++revealed_;
    render();
  } else {
    showReport();
  }
}

// Ends the chamber phase, whether the reveal ran out, was skipped, failed or was cancelled. The
// report needs an experience, so without one the page falls back to setup.
void Dovoz3iPage::showReport() {
  stopReveal();
  phase_ = session_ && session_->experience() ? Phase::report : Phase::setup;
  syncMotion();
  render();
}

// Needs no idle session, unlike the other actions, since it exists to end a running request. The
// generation is raised before cancel(), so a run that resumes because of it already counts as
// abandoned.
void Dovoz3iPage::cancelRequest() {
  ++runGeneration_;
  if (session_) session_->cancel();
  showReport();
}

// Changes the view only: the experience stays in the session and the form keeps its last values.
// The next successful run replaces the experience.
void Dovoz3iPage::setUpAnother() {
  if (!isEnabledForWork()) return;
  ++runGeneration_;
  stopReveal();
  phase_ = Phase::setup;
  syncMotion();
  render();
}

void Dovoz3iPage::send(OrvoTextArea* field, bool interview) {
  if (!isEnabledForWork()) return;
  detach(sendFlow(field, interview));
}

// Sends the question and empties the field once it was answered. Both the page and the field are
// held by guarded pointers, since either may be gone when the answer arrives.
QCoro::Task<void> Dovoz3iPage::sendFlow(OrvoTextArea* field, bool interview) {
  const QPointer<Dovoz3iPage> self(this);
  const QPointer<OrvoTextArea> asked(field);
  const QString text = field->text();
  bool done = false;
  if (interview) {
    auto asking = session_->interview(text);
    done = co_await asking;
  } else {
    std::optional<Dovoz3iScenario> about;
    // Outside setup the question concerns the experience on show, not the form, and the two can
    // differ. If a run for Platelet succeeds and a later one for Macrophage fails, the report
    // shows Platelet again while the form holds Macrophage; the query then goes out with Platelet.
    if (phase_ != Phase::setup && session_->experience()) about = session_->experience()->scenario();
    auto asking = session_->query(text, about.value_or(scenario()));
    done = co_await asking;
  }
  // A failed question stays in the field so the user can send it again. The comparison keeps text
  // that no longer matches the question sent.
  if (done && self && asked && asked->text() == text) asked->setText(QString());
}

// ---- what the page follows ----

void Dovoz3iPage::syncMotion() {
  // The chamber moves only while all of these hold, so this is called again after a change to any
  // of them that the page can notice. Extra calls do no harm, because repeat() leaves a running
  // animation alone.
  const bool run = appActive_ && phase_ == Phase::chamber && !disableAnimations() && orvoAnimationsEnabledAt(this);
  if (run) {
    motion_->repeat();
  } else {
    motion_->stop();
  }
}

// Leaving the foreground abandons the run, its reveal and any request, then makes the same choice
// of phase as showReport(). Coming back restarts nothing; it only redraws what was left.
void Dovoz3iPage::lifecycleChanged() {
  appActive_ = platform_.lifecycleState() == OrvoLifecycleState::resumed;
  if (!appActive_) {
    ++runGeneration_;
    stopReveal();
    if (session_ && session_->isBusy()) session_->cancel();
    phase_ = session_ && session_->experience() ? Phase::report : Phase::setup;
  }
  syncMotion();
  render();
}

// Handles each change the session publishes. The first time it is found closed, the typed
// questions are wiped, since they belong to the account that has gone, and the raised generation
// ends any run still waiting. wasClosed_ keeps this from happening twice.
void Dovoz3iPage::sessionChanged() {
  if (session_ && session_->isClosed() && !wasClosed_) {
    wasClosed_ = true;
    stopReveal();
    motion_->stop();
    interviewField_->setText(QString());
    brainField_->setText(QString());
    ++runGeneration_;
  }
  render();
}

void Dovoz3iPage::paintChamber() {
  // Theme and parent events can arrive while the page is still being built, before the layer
  // exists.
  if (!chamberLayer_) return;
  // A new painter is handed over for each frame or colour change; ChamberPainter::shouldRepaint()
  // tells whether it differs from the one before.
  chamberLayer_->setPainter(std::make_shared<ChamberPainter>(motion_->value(), OrvoThemeScope::of(this)->colorScheme.primary));
}

void Dovoz3iPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  syncMotion();
}

void Dovoz3iPage::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  syncMotion();
}

bool Dovoz3iPage::event(QEvent* event) {
  // The base class handles the event first, so the colour is looked up after the change has taken
  // effect. A new parent counts as well, because the theme is looked up from this widget's place
  // in the tree.
  const bool handled = QWidget::event(event);
  // The chamber's colour is the theme's in force now.
  if (event->type() == orvoThemeChangeEventType() || event->type() == QEvent::Polish ||
      event->type() == QEvent::ParentChange) {
    paintChamber();
  }
  return handled;
}

// ---- what the page shows ----

void Dovoz3iPage::render() {
  if (!checkConnection_) return;  // still being built
  // A missing session is treated like a closed one. The early return below keeps the rest of the
  // method, which uses session_ freely, from running without it.
  const bool closed = !session_ || session_->isClosed();
  closedText_->setVisible(closed);
  panels_->setVisible(!closed);
  if (closed) return;
  const bool enabled = isEnabledForWork();
  const std::optional<QString>& message = session_->message();
  messagePanel_->setVisible(message.has_value());
  messageText_->setText(message.value_or(QString()));
  busyRow_->setVisible(session_->isBusy());
  // Being in the report phase is not enough: renderReport() dereferences the experience, so the
  // report widgets are shown and filled only when there is one.
  const bool report = phase_ == Phase::report && session_->experience();
  setupPanel_->setVisible(phase_ == Phase::setup);
  chamberPanel_->setVisible(phase_ == Phase::chamber);
  reportPanel_->setVisible(report);
  interviewPanel_->setVisible(report);
  setUpAnother_->setVisible(report);
  setUpAnother_->setEnabled(enabled);
  // Only the phase on view is refreshed. The others may hold old values, which is harmless as long
  // as each change of phase is followed by a render().
  if (phase_ == Phase::setup) renderSetup(enabled);
  if (phase_ == Phase::chamber) renderChamber();
  if (report) {
    renderReport(enabled);
    renderInterviews(enabled);
  }
  renderBrain(enabled);
  renderConnection(enabled);
}

void Dovoz3iPage::renderSetup(bool enabled) {
  const QStringList& entities = beneficial_ ? beneficialEntities() : harmfulEntities();
  // Setting a value below would otherwise emit its change signal, whose handler calls render() and
  // so comes back here. The blockers last until the method ends and cover all eight controls.
  const QSignalBlocker groupQuiet(group_), entityQuiet(entityChoice_), environmentQuiet(environmentChoice_);
  const QSignalBlocker temperatureQuiet(temperatureSlider_), phQuiet(phSlider_), frequencyQuiet(frequencySlider_);
  const QSignalBlocker qrQuiet(qrSwitch_), consentQuiet(consent_);
  group_->setCurrentIndex(beneficial_ ? 0 : 1);
  // The items are replaced only when the group has changed, so dragging a slider, which renders on
  // each step, does not refill the list.
  if (entityChoice_->items() != entities) entityChoice_->setItems(entities);
  entityChoice_->setCurrentIndex(int(entities.indexOf(entity_)));
  environmentChoice_->setCurrentIndex(int(environments().indexOf(environment_)));
  temperatureSlider_->setValue(temperature_);
  phSlider_->setValue(ph_);
  frequencySlider_->setValue(frequency_);
  temperatureLabel_->setText(sliderLabel(QStringLiteral("Temperature"), temperature_, 0, QStringLiteral("\u00B0C")));
  phLabel_->setText(sliderLabel(QStringLiteral("pH"), ph_, 1, QString()));
  frequencyLabel_->setText(sliderLabel(QStringLiteral("Modeled frequency"), frequency_, 0, QStringLiteral(" Hz")));
  qrSwitch_->setChecked(qrMode_);
  consent_->setChecked(contribute_);
  for (QWidget* control : std::initializer_list<QWidget*>{group_, entityChoice_, environmentChoice_, temperatureSlider_,
                                                          phSlider_, frequencySlider_, qrSwitch_, consent_}) {
    control->setEnabled(enabled);
  }
  // The row is disabled along with its control, so that its texts stop reacting to presses too.
  if (QWidget* row = qrSwitch_->parentWidget()) row->setEnabled(enabled);
  if (QWidget* row = consent_->parentWidget()) row->setEnabled(enabled);
  runButton_->setEnabled(enabled && contribute_);
}

void Dovoz3iPage::renderChamber() {
  const bool busy = session_->isBusy();
  chamberCaption_->setText(busy ? QStringLiteral("Contacting the Dovoz 3I Brain\u2026")
                                : entity_ + QStringLiteral(" \u00B7 ") + environment_);
  const std::optional<Dovoz3iExperience>& experience = session_->experience();
  // While the session is busy, the experience it holds may be the one from the run before, so the
  // steps stay hidden until the request is over.
  const bool showSteps = !busy && experience.has_value();
  chamberSteps_->setVisible(showSteps);
  clear(stepList_);
  if (!showSteps) return;
  const QList<Dovoz3iEvent>& events = experience->events();
  // The reveal starts its count at 1 even for an experience without events, so the count is
  // limited to what exists: 1 with no events becomes 0.
  const int shown = std::clamp(revealed_, 0, int(events.size()));
  // Two of five events give 0.4. The empty case is handled apart to avoid dividing by zero.
  chamberProgress_->setValue(events.isEmpty() ? 0.0 : double(shown) / double(events.size()));
  // Newest first and three at most: with five shown the loop visits indexes 4, 3 and 2, with two
  // shown it visits 1 and 0.
  for (int i = shown - 1; i >= std::max(0, shown - 3); --i) {
    const Dovoz3iEvent& event = events[i];
    auto* step = new QWidget;
    step->setObjectName(QStringLiteral("dovoz3i-step-%1").arg(event.step()));
    auto* lines = new QVBoxLayout(step);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    lines->addWidget(servedText(QString::number(event.step()) + QStringLiteral(". ") + event.signal(), &OrvoTextTheme::titleSmall));
    lines->addWidget(servedText(event.action() + QStringLiteral(". ") + event.effect(), &OrvoTextTheme::bodySmall));
    stepList_->addWidget(step);
  }
  showAdded(stepList_);
}

// Expects an experience to be present, which render() has checked. Both columns are emptied and
// rebuilt, while the fixed widgets between them only change text and state.
void Dovoz3iPage::renderReport(bool enabled) {
  const Dovoz3iExperience& experience = *session_->experience();
  clear(reportBody_);
  auto* report = servedText(experience.report(), &OrvoTextTheme::bodyMedium, QStringLiteral("dovoz3i-report-text"));
  report->setSelectable(true);
  reportBody_->addWidget(report);
  const Dovoz3iEvent& last = experience.events().last();
  // Both figures come from the last event, the state in which the experience ended, and are
  // rounded to whole numbers: 71.6 shows as 72%.
  reportBody_->addWidget(pageText(QStringLiteral("Modeled energy: %1% \u00B7 stability: %2%")
                                      .arg(std::lround(last.energy()))
                                      .arg(std::lround(last.stability())),
                                  &OrvoTextTheme::bodySmall));
  for (const QString& question : experience.researchQuestions()) {
    reportBody_->addWidget(servedText(QStringLiteral("Research question: ") + question, &OrvoTextTheme::bodySmall));
  }
  const bool verified = session_->saveVerified();
  verifiedText_->setText(verified ? QStringLiteral("Saved experience verified") : QStringLiteral("Save not verified"));
  // The retry is offered only while the save is unverified; a successful verifySave() makes the
  // button disappear on the next render.
  verifyButton_->setVisible(!verified);
  verifyButton_->setEnabled(enabled);

  clear(reportDetails_);
  const auto detail = [this](const QString& text) { reportDetails_->addWidget(servedText(text, &OrvoTextTheme::bodySmall)); };
  detail(QStringLiteral("Experience: ") + experience.id());
  const std::optional<QString>& response = session_->responseId();
  detail(response ? QStringLiteral("Response recorded: ") + *response
                  : QStringLiteral("Full response history has not been confirmed by this server."));
  if (session_->duplicate()) detail(QStringLiteral("The Brain reused an existing experience."));
  detail(QStringLiteral("Recalled memories: ") + joinedOrNone(session_->recalledMemoryIds()));
  detail(QStringLiteral("Source: ") + experience.source().value(QStringLiteral("provider")) + QStringLiteral(" \u00B7 ") +
         experience.source().value(QStringLiteral("model_version")));
  detail(QStringLiteral("Quality rating: ") + experience.userSignal());
  detail(QStringLiteral("Validation: ") + experience.validationStatus());
  detail(QStringLiteral("Training eligibility: ") +
         (experience.trainingEligible() ? QStringLiteral("Eligible") : QStringLiteral("Not eligible")));
  questionable_->setEnabled(enabled);
  useful_->setEnabled(enabled);
  showAdded(reportBody_);
  showAdded(reportDetails_);
}

// Rebuilds the whole list from the session, in the order the session keeps. Each answer gets a
// wrapper widget, because clear() would not delete the widgets of a bare nested layout.
void Dovoz3iPage::renderInterviews(bool enabled) {
  clear(interviewList_);
  for (const Dovoz3iInterview& interview : session_->interviews()) {
    interviewList_->addWidget(servedText(interview.question, &OrvoTextTheme::titleSmall));
    auto* block = new QWidget;
    auto* lines = new QVBoxLayout(block);
    lines->setContentsMargins(0, 0, 0, 0);
    addAnswer(lines, interview.answer);
    interviewList_->addWidget(block);
    interviewList_->addWidget(new Divider);
  }
  showAdded(interviewList_);
  // Read-only, not emptied, so the question stays in place during the request and sendFlow() can
  // compare it with what was sent.
  interviewField_->setReadOnly(!enabled);
  interviewSend_->setEnabled(enabled);
}

// Runs in every phase while the session is open. Without an answer the column is simply left
// empty.
void Dovoz3iPage::renderBrain(bool enabled) {
  clear(brainAnswer_);
  if (session_->brainAnswer()) {
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("dovoz3i-brain-answer"));
    auto* lines = new QVBoxLayout(block);
    lines->setContentsMargins(0, 0, 0, 0);
    addAnswer(lines, *session_->brainAnswer());
    brainAnswer_->addWidget(block);
    showAdded(brainAnswer_);
  }
  brainField_->setReadOnly(!enabled);
  brainSend_->setEnabled(enabled);
}

// Until the status has been loaded, a hint stands in its place; the page does not ask for it by
// itself, only through the button.
void Dovoz3iPage::renderConnection(bool enabled) {
  clear(connectionBody_);
  const std::optional<Dovoz3iStatus>& status = session_->status();
  if (!status) {
    connectionBody_->addWidget(pageText(QStringLiteral("Check the existing service for its current model and memory storage.")));
  } else {
    connectionBody_->addWidget(pageText(QStringLiteral("Provider: ") + status->provider()));
    connectionBody_->addWidget(pageText(QStringLiteral("Model: ") + status->modelVersion()));
    connectionBody_->addWidget(pageText(QStringLiteral("Memory storage: ") + status->storageBackend()));
    connectionBody_->addWidget(pageText(QStringLiteral("Capabilities: ") + status->capabilities().join(QStringLiteral(", "))));
    // Explains why the report may lack a recorded response: a service that does not list this
    // capability gets the extra note.
    if (!status->capabilities().contains(QStringLiteral("response_history"))) {
      connectionBody_->addWidget(pageText(QStringLiteral("Full response history requires the matching backend update.")));
    }
  }
  showAdded(connectionBody_);
  checkConnection_->setEnabled(enabled);
}
