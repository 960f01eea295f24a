/*
 * Shows the controls of a light show and a notebook of reflections on one page, with a fixed spot
 * above them for the on-screen light circle. Input handlers pass choices to the controller, and
 * render(), run on its changed signal, writes the controller's state into the widgets. The notes
 * run on coroutines over the page's own store: loaded_ and saving_ decide when text may be edited
 * or saved, and after each wait a coroutine checks that the page still exists before using it.
 * Typed text is kept as a draft after a pause, when the app leaves the resumed state and when the
 * page closes.
 */
#include "app/device/pages/orvo_glow_page.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <cmath>

#include "app/chrome/orvo_app_bar.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"
#include "app/device/pages/orvo_rgb_ultra_frame.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"

namespace {

const QString kNotesUnreadable = QStringLiteral("Your reflections could not be opened. Please try again.");
const QString kDraftFailed = QStringLiteral("Your draft could not be saved. Keep this page open and try again.");
const QString kReflectionFailed = QStringLiteral("Your reflection could not be saved. Your words are still here.");
constexpr double kCircleSize = 112;
// The fixed colour taken when the flowing spectrum is unticked and the controller holds no colour
// of its own.
constexpr int kFlowingDefault = 0x800080;

// The 14-pixel status dot.
class GlowDot : public QWidget {
 public:
  GlowDot() {
    setObjectName(QStringLiteral("devu-dot"));
    setFixedSize(14, 14);
  }
  void setColor(const QColor& color) {
    // render() sets the colour on every controller change; returning on an equal one saves a
    // repaint.
    if (color == color_) return;
    color_ = color;
    update();
  }
  QColor color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(QRectF(rect()));
  }

 private:
  QColor color_;
};

OrvoText* wrapped(const QString& text, const QString& name = QString()) {
  auto* label = new OrvoText(text);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  if (!name.isEmpty()) label->setObjectName(name);
  return label;
}

QString offOn(bool on) { return on ? QStringLiteral("On") : QStringLiteral("Off"); }

// The dim slider reads out its value as the percentage of the screen left lit.
class GlowDimSlider : public OrvoSlider {
 public:
  // The slider's value is the lit share, the reverse of the controller's dimming: 0.3 is read as
  // "30%" while the controller holds a dim of 0.7.
  QString accessibleValue() const override { return QString::number(std::lround(value() * 100)) + QLatin1Char('%'); }
};

}  // namespace

// The switch has no default case, so a compiler that checks enum switches can point out a mode
// added without a label. The empty string is for values outside the enum.
QString OrvoGlowPage::modeLabel(OrvoGlowMode mode) {
  switch (mode) {
    case OrvoGlowMode::night: return QStringLiteral("Night Devu");
    case OrvoGlowMode::calm: return QStringLiteral("Calm Devu");
    case OrvoGlowMode::prayer: return QStringLiteral("Prayer Devu");
    case OrvoGlowMode::breathing: return QStringLiteral("Breathing Devu");
    case OrvoGlowMode::sound: return QStringLiteral("Sound Devu");
    case OrvoGlowMode::voice: return QStringLiteral("Voice Devu");
  }
  return QString();
}

QString OrvoGlowPage::modeDescription(OrvoGlowMode mode) {
  switch (mode) {
    case OrvoGlowMode::night: return QStringLiteral("A peaceful three-minute light show, repeating gently.");
    case OrvoGlowMode::calm: return QStringLiteral("Soft color movement with a steady blue accent.");
    case OrvoGlowMode::prayer: return QStringLiteral("Unhurried light for prayer and reflection.");
    case OrvoGlowMode::breathing:
      return QStringLiteral(
          "Light rises for five seconds, then settles for five seconds. Breathe comfortably with its rhythm.");
    case OrvoGlowMode::sound: return QStringLiteral("Graceful colors following the strength of phone audio.");
    case OrvoGlowMode::voice: return QStringLiteral("Gentle colors following the strength of your voice.");
  }
  return QString();
}

QColor OrvoGlowPage::dotColor(int code) {
  static const QRgb colours[8] = {0,          0xFF466BEA, 0xFF48AD75, 0xFF48BFC5,
                                  0xFFDA6565, 0xFFBF75C8, 0xFFE3BD58, 0xFFF5F0DF};
  // Entry 0 of the table only fills the place, so that codes 1 to 7 index it directly. Any other
  // code gives an invalid colour, which render() replaces with the theme's outline colour.
  if (code < 1 || code > 7) return QColor();
  return QColor::fromRgba(colours[code]);
}

// Builds a header such as "Tue, Mar 5 · 14:30" in local time. The weekday and month names are
// fixed English, while the form of the time follows the default locale.
QString OrvoGlowPage::noteHeader(qint64 atMicros) {
  static const char* const weekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The note's time is in microseconds and Qt takes milliseconds, so the part below a millisecond
  // is dropped.
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(atMicros / 1000, Qt::LocalTime);
  const QDate date = at.date();
  // QDate counts weekdays from 1 for Monday to 7 for Sunday and months from 1 to 12, hence the
  // minus one: a Tuesday is 2 and reads entry 1.
  return QLatin1String(weekdays[date.dayOfWeek() - 1]) + QStringLiteral(", ") + QLatin1String(months[date.month() - 1]) +
         QLatin1Char(' ') + QString::number(date.day()) + QStringLiteral(" · ") +
         QLocale().toString(at.time(), QLocale::ShortFormat);
}

// The clock and the notes store are built from seams_ and profileId_. Members are initialized in
// the order of their declaration, so those two must be declared before clock_ and notesStore_.
OrvoGlowPage::OrvoGlowPage(QString profileId, OrvoGlowController* controller, Seams seams, QWidget* parent)
    : QWidget(parent),
      profileId_(std::move(profileId)),
      controller_(controller),
      seams_(std::move(seams)),
      clock_(seams_.clock ? seams_.clock : &OrvoClock::system()),
      notesStore_(std::make_unique<OrvoGlowNotes>(profileId_, seams_.preferences)) {
  setObjectName(QStringLiteral("devu-page"));
  // The connection below, the destructor and lifecycleChanged() use the platform without a null
  // check, so the fallback has to be set here.
  if (!seams_.platform) seams_.platform = &OrvoPlatformSettings::instance();
  draftTimer_ = new OrvoClockTimer(*clock_, this);
  draftTimer_->setSingleShot(true);
  // The text is read when the timer fires, not when it was started, so the draft holds the latest
  // words.
  connect(draftTimer_, &OrvoClockTimer::timeout, this, [this] { saveDraftNow(reflection_->text()); });

  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  OrvoAppBarConfig bar;
  bar.title = new OrvoText(QStringLiteral("Devu"));
  column->addWidget(new OrvoAppBar(bar));

  // The circle's place, above the scrolling content so it stays put.
  anchor_ = new QWidget;
  anchor_->setObjectName(QStringLiteral("devu-anchor"));
  // The anchor has the same size as the circle given to OrvoRgbUltraFrame below; the two must
  // change together.
  anchor_->setFixedSize(int(kCircleSize), int(kCircleSize));
  auto* anchorRow = new QHBoxLayout;
  anchorRow->setContentsMargins(0, 8, 0, 8);
  anchorRow->addStretch(1);
  anchorRow->addWidget(anchor_);
  anchorRow->addStretch(1);
  column->addLayout(anchorRow);

  auto* content = new QWidget;
  auto* contentColumn = new QVBoxLayout(content);
  contentColumn->setContentsMargins(16, 8, 16, 24);
  contentColumn->setSpacing(16);
  auto* heading = wrapped(QStringLiteral("Rest in the presence of the Father of lights."), QStringLiteral("devu-heading"));
  heading->setRole(&OrvoTextTheme::headlineSmall);
  contentColumn->addWidget(heading);
  contentColumn->addWidget(wrapped(QStringLiteral("A quiet environment to pray, reflect, and receive new ideas.")));

  // Light Show.
  auto* showCard = new OrvoCard;
  showCard->setObjectName(QStringLiteral("devu-light-show"));
  auto* show = new QVBoxLayout(showCard);
  show->setSpacing(12);
  auto* showTitle = new OrvoText(QStringLiteral("Light Show"));
  showTitle->setRole(&OrvoTextTheme::titleLarge);
  show->addWidget(showTitle);
  powerRow_ = new OrvoListRow(QStringLiteral("Off"));
  powerRow_->setObjectName(QStringLiteral("devu-power-row"));
  powerRow_->setSubtitleMaxLines(3);  // "Microphone listening" with what it hears, whole
  powerRow_->setPlain(true);
  power_ = new OrvoSwitch;
  power_->setObjectName(QStringLiteral("devu-power"));
  power_->setAccessibleName(QStringLiteral("Light show"));
  powerRow_->setTrailingWidget(power_);
  connect(power_, &OrvoSwitch::toggled, this, [this](bool on) {
    if (controller_) controller_->setEnabled(on);
  });
  // A click on the row flips the switch instead of calling the controller, so both ways of
  // switching go through the one toggled handler. The check keeps the row from working while the
  // switch is disabled.
  connect(powerRow_, &OrvoListRow::clicked, this, [this] {
    if (power_->isEnabled()) power_->setChecked(!power_->isChecked());
  });
  show->addWidget(powerRow_);
  output_ = new OrvoSegmentedButton({QStringLiteral("RGB"), QStringLiteral("Zizerod Button")});
  output_->setObjectName(QStringLiteral("devu-output"));
  connect(output_, &OrvoSegmentedButton::selectionChanged, this, [this] {
    if (!controller_) return;
    // Segment 0 is RGB and segment 1 the on-screen button, the same order that render() uses. With
    // nothing selected the index is negative and the output stays as it is.
    const int index = output_->currentIndex();
    if (index >= 0) controller_->setOutput(index == 0 ? OrvoGlowOutput::rgb : OrvoGlowOutput::ultra);
  });
  show->addWidget(output_, 0, Qt::AlignLeft);
  outputLine_ = wrapped(QString(), QStringLiteral("devu-output-line"));
  show->addWidget(outputLine_);

  ultraControls_ = new QWidget;
  ultraControls_->setObjectName(QStringLiteral("devu-ultra-controls"));
  auto* ultra = new QVBoxLayout(ultraControls_);
  ultra->setContentsMargins(0, 0, 0, 0);
  ultra->setSpacing(8);
  ultra->addWidget(wrapped(QStringLiteral(
      "Full-color screen illumination and your RGB lights shine together. The Zizerod Button becomes a flowing "
      "spectrum, with the surrounding screen dimmed and the RGB indicators providing accent light.")));
  dimLabel_ = wrapped(QString(), QStringLiteral("devu-dim-label"));
  ultra->addWidget(dimLabel_);
  dim_ = new GlowDimSlider;
  dim_->setObjectName(QStringLiteral("devu-dim"));
  dim_->setAccessibleName(QStringLiteral("Surrounding screen"));
  dim_->setRange(0, 1);
  connect(dim_, &OrvoSlider::valueChanged, this, [this](double value) {
    // The slider shows how much stays lit and the controller stores how much is dimmed, so the
    // value is turned round: 0.3 on the slider sends 0.7. render() applies the reverse.
    if (controller_) controller_->setSurroundingDim(1.0 - value);
  });
  ultra->addWidget(dim_);
  spectrum_ = new OrvoCheckbox(QStringLiteral("Flowing spectrum"));
  spectrum_->setObjectName(QStringLiteral("devu-spectrum"));
  connect(spectrum_, &OrvoCheckbox::toggled, this, [this](bool ticked) {
    if (!controller_) return;
    if (ticked) {
      // No colour at all is what stands for the flowing spectrum. Unticking must therefore give
      // the controller some colour, or render() would tick the box again.
      controller_->setUltraRgb(std::nullopt);
    } else {
      controller_->setUltraRgb(controller_->ultraRgb().value_or(kFlowingDefault));
    }
  });
  ultra->addWidget(spectrum_, 0, Qt::AlignLeft);
  pickerSlot_ = new QVBoxLayout;
  pickerSlot_->setContentsMargins(0, 0, 0, 0);
  ultra->addLayout(pickerSlot_);
  show->addWidget(ultraControls_);

  // The rows are appended in the order of orvoGlowModes(), and render() pairs the two lists by
  // index. A row added or left out here would mark the wrong mode as selected.
  for (OrvoGlowMode mode : orvoGlowModes()) {
    auto* row = new OrvoListRow(modeLabel(mode), modeDescription(mode));
    row->setObjectName(QStringLiteral("devu-mode-") + orvoGlowModeName(mode));
    row->setSubtitleMaxLines(5);  // each mode's whole description; the longest takes five on a phone
    row->setPlain(true);
    connect(row, &OrvoListRow::clicked, this, [this, mode] {
      // The present running state is passed along with the mode, so choosing a mode neither starts
      // a resting show nor stops a playing one.
      if (controller_) controller_->setEnabled(controller_->running(), mode);
    });
    modeRows_.append(row);
    show->addWidget(row);
  }
  busy_ = new OrvoLinearProgress;
  busy_->setObjectName(QStringLiteral("devu-busy"));
  busy_->setValue(std::nullopt);
  show->addWidget(busy_);
  auto* statusRow = new QHBoxLayout;
  statusRow->setSpacing(8);
  dot_ = new GlowDot;
  statusRow->addWidget(dot_, 0, Qt::AlignVCenter);
  status_ = wrapped(QString(), QStringLiteral("devu-status"));
  statusRow->addWidget(status_, 1);
  show->addLayout(statusRow);
  error_ = wrapped(QString(), QStringLiteral("devu-error"));
  error_->setBreaksLongWords(true);  // the lights' own report may name a device path
  show->addWidget(error_);
  listening_ = wrapped(QStringLiteral("Sound is measured live and never saved. Turn Off to stop listening."),
                       QStringLiteral("devu-listening"));
  show->addWidget(listening_);
  contentColumn->addWidget(showCard);

  // Notes.
  auto* notesCard = new OrvoCard;
  notesCard->setObjectName(QStringLiteral("devu-notes"));
  auto* notes = new QVBoxLayout(notesCard);
  notes->setSpacing(12);
  auto* notesTitle = new OrvoText(QStringLiteral("Notes"));
  notesTitle->setRole(&OrvoTextTheme::titleLarge);
  notes->addWidget(notesTitle);
  notes->addWidget(wrapped(
      QStringLiteral("What came to you as you prayed in the light? A thought, an idea, or something to remember.")));
  reflection_ = new OrvoTextArea(QStringLiteral("Your reflection"));
  reflection_->setObjectName(QStringLiteral("devu-reflection"));
  reflection_->setLines(3, 8);
  // Only the user's edits should arrive here. Code that sets the text itself blocks this signal,
  // so it does not start a draft save.
  connect(reflection_, &OrvoTextArea::textChanged, this, [this] { typed(); });
  notes->addWidget(reflection_);
  save_ = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Save reflection"));
  save_->setObjectName(QStringLiteral("devu-save"));
  save_->setIconName(QStringLiteral("bookmark"));
  connect(save_, &OrvoButton::clicked, this, [this] { saveReflection(); });
  notes->addWidget(save_, 0, Qt::AlignLeft);
  notesError_ = wrapped(QString(), QStringLiteral("devu-notes-error"));
  notesError_->setBreaksLongWords(true);
  notes->addWidget(notesError_);
  reopen_ = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Open reflections"));
  reopen_->setObjectName(QStringLiteral("devu-open-reflections"));
  connect(reopen_, &OrvoButton::clicked, this, [this] { load(); });
  notes->addWidget(reopen_, 0, Qt::AlignLeft);
  notesColumn_ = new QVBoxLayout;
  notesColumn_->setSpacing(12);
  notes->addLayout(notesColumn_);
  contentColumn->addWidget(notesCard);
  contentColumn->addStretch(1);
  column->addWidget(new OrvoScrollView(content), 1);

  // The frame wraps the whole body, so OrvoRgbUltraFrame::of() can find it from the anchor inside.
  // It has to be in place before the first render(), which sets the circle's target through it.
  frame_ = new OrvoRgbUltraFrame(controller, body, kCircleSize);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame_);

  if (controller_) connect(controller_, &OrvoGlowController::changed, this, &OrvoGlowPage::render);
  connect(seams_.platform, &OrvoPlatformSettings::lifecycleStateChanged, this, &OrvoGlowPage::lifecycleChanged);
  orvoWatchTamberloLook(this, [this] { restyle(); });
  restyle();
  render();
  // load() starts at once and goes on by itself, as its task is not awaited here. The renders
  // before it show the notes as not loaded, with the text field and the save button disabled.
  load();
}

OrvoGlowPage::~OrvoGlowPage() {
  // The platform object can outlive the page, so its signal is cut before anything is taken down.
  disconnect(seams_.platform, nullptr, this, nullptr);
  draftTimer_->stop();
  // The link must let go of the anchor while the anchor still exists; it is deleted with the
  // page's children after this body.
  if (auto anchor = OrvoRgbUltraFrame::of(anchor_)) anchor->link->setTarget(nullptr);
  // What was typed since the last draft save is kept; nothing waits for it.
  if (loaded_ && !saving_) {
    auto saving = notesStore_->saveDraft(reflection_->text());
    Q_UNUSED(saving);
  }
}

void OrvoGlowPage::restyle() {
  OrvoTextStyle errorStyle;
  errorStyle.color = OrvoThemeScope::of(this)->colorScheme.error;
  error_->setStyleOverride(errorStyle);
  notesError_->setStyleOverride(errorStyle);
  // The status dot can take its colour from the theme, so a new look needs a render as well as new
  // error styles.
  render();
}

// Safe to call at any time after construction, since it only copies state and starts no action of
// its own. Signals are blocked around the setters whose handlers call the controller; without
// that, showing its state would send it back as a new command.
void OrvoGlowPage::render() {
  OrvoGlowController* c = controller_;
  if (!c) return;
  const bool busy = c->busy();
  const bool running = c->running();
  const OrvoGlowMode mode = c->mode();
  const bool ultra = c->output() == OrvoGlowOutput::ultra;

  {
    const QSignalBlocker quiet(power_);
    power_->setChecked(running);
  }
  power_->setEnabled(!busy);
  powerRow_->setTitle(offOn(running));
  powerRow_->setSubtitle(mode == OrvoGlowMode::voice && running ? QStringLiteral("Microphone listening · strength only")
                                                                 : modeLabel(mode));
  {
    const QSignalBlocker quiet(output_);
    // The new segment is selected before the other is cleared, so there is no moment with nothing
    // selected.
    output_->setSelected(ultra ? 1 : 0, true);
    output_->setSelected(ultra ? 0 : 1, false);
  }
  output_->setEnabled(!busy);
  outputLine_->setText(ultra ? QStringLiteral("Zizerod Button combines the full-color screen circle with the device’s RGB lights.")
                             : QStringLiteral("RGB plays the light show through the device’s LEDs."));

  anchor_->setVisible(ultra);
  // The circle follows the anchor only in the on-screen output. Otherwise the target is null, so
  // the circle is not tied to a hidden widget.
  if (auto anchor = OrvoRgbUltraFrame::of(anchor_)) anchor->link->setTarget(ultra ? anchor_ : nullptr);
  ultraControls_->setVisible(ultra);
  if (ultra) {
    // A dim of 0.7 leaves 0.3 shown, which reads "30%" once rounded.
    const double shown = 1.0 - c->surroundingDim();
    const QString percent = QString::number(std::lround(shown * 100)) + QLatin1Char('%');
    dimLabel_->setText(QStringLiteral("Surrounding screen · ") + percent);
    {
      const QSignalBlocker quiet(dim_);
      dim_->setValue(shown);
    }
    {
      const QSignalBlocker quiet(spectrum_);
      spectrum_->setChecked(!c->ultraRgb().has_value());
    }
    renderPicker();
  } else if (picker_) {
    // The picker goes with its controls and comes back fresh for the mode.
    picker_->deleteLater();
    picker_ = nullptr;
    pickerMode_.reset();
  }

  for (int i = 0; i < modeRows_.size(); ++i) {
    modeRows_.at(i)->setSelected(orvoGlowModes().at(i) == mode);
    modeRows_.at(i)->setLeadingIcon(orvoGlowModes().at(i) == mode ? QStringLiteral("radio_button_checked")
                                                                  : QStringLiteral("radio_button_unchecked"));
    modeRows_.at(i)->setEnabled(!busy);
  }
  busy_->setVisible(busy);
  const QColor dot = dotColor(c->colorCode());
  // A code without a colour of its own gives an invalid colour, and the dot then takes the theme's
  // quiet outline colour.
  static_cast<GlowDot*>(dot_)->setColor(dot.isValid() ? dot : OrvoThemeScope::of(this)->colorScheme.outlineVariant);
  status_->setText(running ? modeLabel(mode) + QStringLiteral(" is playing") : QStringLiteral("The lights are resting"));
  error_->setText(c->error().value_or(QString()));
  error_->setVisible(c->error().has_value());
  listening_->setVisible(mode != OrvoGlowMode::night);

  // Editing is held back until the stored draft is in the field, since loading would overwrite
  // anything typed earlier, and again while a reflection is being saved.
  const bool editable = loaded_ && !saving_;
  reflection_->setEnabled(editable);
  save_->setEnabled(editable);
  save_->setText(saving_ ? QStringLiteral("Saving…") : QStringLiteral("Save reflection"));
  notesError_->setText(pageError_.value_or(QString()));
  notesError_->setVisible(pageError_.has_value());
  reopen_->setVisible(!loaded_);
  // The list is rebuilt only after the notes have changed. Controller changes also come through
  // here, and a rebuild on each would drop a text selection and make every note widget anew.
  if (notesStale_) renderNotes();
}

// Keeps the picker while the mode stays the same and only updates its value, so an open choice is
// not lost on each render. The mode's name is the picker's slot, fixed when it is made, so another
// mode needs a new picker.
void OrvoGlowPage::renderPicker() {
  const OrvoGlowMode mode = controller_->mode();
  if (picker_ && pickerMode_ == mode) {
    picker_->setValue(controller_->ultraRgb());
    return;
  }
  if (picker_) picker_->deleteLater();
  OrvoTrinityColorPicker::Fields fields;
  fields.profile = profileId_;
  fields.slot = orvoGlowModeName(mode);
  fields.title = QStringLiteral("Choose your light");
  fields.value = controller_->ultraRgb();
  // The picker is deleted late and may still call back after the controller is gone; the guarded
  // pointer makes such a call do nothing.
  const QPointer<OrvoGlowController> controller = controller_;
  fields.onChange = [controller](std::optional<int> rgb) {
    if (controller) controller->setUltraRgb(rgb);
  };
  OrvoTrinityColorPicker::Seams seams;
  seams.loadCatalog = seams_.loadCatalog;
  seams.preferences = seams_.preferences;
  seams.clock = seams_.clock;
  pickerMode_ = mode;
  picker_ = new OrvoTrinityColorPicker(std::move(fields), std::move(seams));
  pickerSlot_->addWidget(picker_);
}

void OrvoGlowPage::renderNotes() {
  notesStale_ = false;
  for (QWidget* widget : std::as_const(noteWidgets_)) {
    // The widget leaves the layout at once, although it is deleted later, so old and new notes do
    // not share the column in the meantime.
    notesColumn_->removeWidget(widget);
    widget->deleteLater();
  }
  noteWidgets_.clear();
  for (const OrvoGlowNote& note : std::as_const(notes_)) {
    auto* item = new QWidget;
    item->setObjectName(QStringLiteral("devu-note"));
    auto* lines = new QVBoxLayout(item);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    auto* header = wrapped(noteHeader(note.atMicros));
    header->setRole(&OrvoTextTheme::labelLarge);
    lines->addWidget(header);
    auto* text = wrapped(note.text);
    text->setBreaksLongWords(true);
    text->setSelectable(true);
    lines->addWidget(text);
    notesColumn_->addWidget(item);
    noteWidgets_.append(item);
  }
}

// Reads the notes and the draft, both at opening and on a press of "Open reflections". On failure
// loaded_ stays as it was; after a failed first read it is false, so the field stays locked and
// the button stays visible for another try.
QCoro::Task<void> OrvoGlowPage::load() {
  const QPointer<OrvoGlowPage> self(this);
  OrvoGlowNotebook notebook;
  bool ok = true;
  try {
    auto loading = notesStore_->load();
    notebook = co_await loading;
  } catch (...) {
    orvoLog("Devu", QStringLiteral("reflections could not be read: ") + orvoFailureTypeName(std::current_exception()));
    ok = false;
  }
  // The page may have been closed during the wait. Up to here only local variables are used, and
  // no member may be touched before this check.
  if (!self) co_return;
  if (!ok) {
    pageError_ = kNotesUnreadable;
    render();
    co_return;
  }
  notes_ = notebook.notes;
  notesStale_ = true;
  {
    // The stored draft is not typing; unblocked, it would start the timer and be saved again.
    const QSignalBlocker quiet(reflection_);
    reflection_->setText(notebook.draft);
  }
  loaded_ = true;
  render();
}

void OrvoGlowPage::typed() {
  // Each change starts the wait afresh, so a run of keystrokes ends in one save, a full delay
  // after the last of them.
  draftTimer_->stop();
  draftTimer_->start(kDraftDelayMicros);
}

// The text is taken by value because a coroutine keeps its parameters across a wait; a reference
// to the caller's string could dangle by then.
QCoro::Task<void> OrvoGlowPage::saveDraftNow(QString text) {
  const QPointer<OrvoGlowPage> self(this);
  bool ok = true;
  try {
    auto saving = notesStore_->saveDraft(std::move(text));
    co_await saving;
  } catch (...) {
    orvoLog("Devu", QStringLiteral("the draft was not saved: ") + orvoFailureTypeName(std::current_exception()));
    ok = false;
  }
  if (!self || ok) co_return;
  pageError_ = kDraftFailed;
  render();
}

void OrvoGlowPage::lifecycleChanged() {
  // Any state other than resumed saves at once, without waiting for the timer, since the app may
  // be stopped before it fires.
  if (seams_.platform->lifecycleState() == OrvoLifecycleState::resumed) return;
  if (!loaded_ || saving_) return;
  draftTimer_->stop();
  saveDraftNow(reflection_->text());
}

// Saves the words as a draft, adds them as a note and reads the notebook back, in that order. With
// the draft stored first, a failure to add the note still leaves the words in the store. If the
// page closes during the first step, the note is not added and the draft remains.
QCoro::Task<void> OrvoGlowPage::saveReflection() {
  const QString text = reflection_->text();
  if (!loaded_ || saving_ || orvoIsBlank(text)) co_return;
  // A pending timer would save a draft in the middle of this sequence, or an empty one once the
  // field has been cleared.
  draftTimer_->stop();
  // Set before the first wait, this turns away a second press, locks the field through render()
  // and keeps lifecycleChanged() and the destructor from saving another draft meanwhile.
  saving_ = true;
  render();
  const QPointer<OrvoGlowPage> self(this);
  OrvoGlowNotes* store = notesStore_.get();
  // Taken before the waits, so the note carries the time of the press and not the time the store
  // finished.
  const qint64 at = clock_->nowMicros();
  OrvoGlowNotebook notebook;
  bool ok = true;
  try {
    auto drafting = store->saveDraft(text);
    co_await drafting;
    // The store belongs to the page and goes with it, so the raw pointer may be used again only
    // after this check.
    if (!self) co_return;
    auto adding = store->add(text, at);
    co_await adding;
    if (!self) co_return;
    auto loading = store->load();
    notebook = co_await loading;
  } catch (...) {
    orvoLog("Devu", QStringLiteral("the reflection was not saved: ") + orvoFailureTypeName(std::current_exception()));
    ok = false;
  }
  if (!self) co_return;
  // Cleared on success and failure alike; otherwise the field and the button would stay locked.
  saving_ = false;
  if (ok) {
    notes_ = notebook.notes;
    notesStale_ = true;
    {
      const QSignalBlocker quiet(reflection_);
      // The field is emptied only once the whole sequence has succeeded; on failure the words stay
      // for another try. The blocked signal keeps the clearing from counting as typing.
      reflection_->setText(QString());
    }
    pageError_.reset();
  } else {
    pageError_ = kReflectionFailed;
  }
  render();
}
