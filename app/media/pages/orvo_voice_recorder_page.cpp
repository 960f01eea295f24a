/*
 * Lists voice recordings, plays them back and makes new ones with a single button, driving one
 * recorder and one player. The longer operations are coroutines that hold a guarded pointer to the
 * page and look at it again after waiting; loads and record presses also carry a generation
 * number, so one that has been overtaken drops its result. Leaving the foreground overtakes a
 * record press and starts a safety stop, which takes over clearing the busy flag. State lives in
 * plain fields, and render redraws the page from them, so code that changes a field calls render
 * afterwards. While recording, sounds reported by the engine found among the page's ancestors are
 * passed to the recorder with their offset from the start.
 */
#include "app/media/pages/orvo_voice_recorder_page.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QStackedLayout>

#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/media/pages/orvo_media_page.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/ports/orvo_program_pages.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/theme/tamberlo_material.h"

namespace {

const char kRecordingsListFailed[] = "Recordings could not be opened.";
const char kRecordingUnavailable[] = "Voice recording is unavailable. Please try again.";
const char kRecordingStillActive[] = "Recording is still active. Tap Stop again.";
constexpr QRgb kVoiceLoaderColor = 0xFFD8B560;
constexpr QRgb kRecordingRed = 0xFFC62828;
constexpr double kVoiceMaxWidth = 1040;

// noquote keeps QDebug from putting quotation marks around the string, so each line begins with
// the prefix itself.
void recorderLog(const QString& line) { qDebug().noquote() << QStringLiteral("ORVO_RECORDER ") + line; }

// Width alone is not enough: without a presentation among the ancestors the page keeps its phone
// form however wide it is.
bool voiceRecorderTablet(const QWidget* page) {
  return OrvoTamberloPresentation::maybeOf(page) && page->width() >= OrvoTamberloModuleFrame::kWideWidth;
}

// The list's play buttons on the surface: the palette's action colours (their own when disabled),
// an edge in the palette's border colour and 14-pixel corners.
OrvoButtonStyle playButtonStyle(const QWidget* widget, bool tablet) {
  OrvoButtonStyle style;
  // An untouched style overrides nothing, which is also how followLayout takes the tablet colours
  // off again.
  if (!tablet) return style;
  const OrvoTamberloPalette& palette = orvoTamberloLookAt(widget).palette();
  style.backgroundColor = orvoEnabledStates(palette.action);
  style.iconColor = orvoEnabledStates(palette.onPrimary);
  style.foregroundColor = orvoEnabledStates(palette.onPrimary);
  style.shape = orvoAllStates(OrvoShape{OrvoCornerRadii::all(14), OrvoBorderSide{palette.border, 1.0}});
  return style;
}

OrvoButtonStyle recordButtonStyle(bool recording) {
  OrvoButtonStyle style;
  style.iconSize = 54;
  // A 96-pixel button with 20 pixels of padding on each side leaves 56 for the 54-pixel icon, and
  // the corner radius of 48 is half the side, which makes the button round at this size.
  style.minimumSize = QSizeF(96, 96);
  style.padding = OrvoInsets::all(20);
  style.shape = orvoAllStates(OrvoShape{OrvoCornerRadii::all(48), std::nullopt});
  if (recording) {
    style.backgroundColor = orvoEnabledStates(QColor::fromRgba(kRecordingRed));
    style.iconColor = orvoEnabledStates(QColor(Qt::white));
  }
  return style;
}

}  // namespace

OrvoVoiceRecorderPage::OrvoVoiceRecorderPage(Options options, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      clock_(options_.clock ? options_.clock : &OrvoClock::system()),
      lifecycle_(options_.lifecycle ? options_.lifecycle : &OrvoPlatformSettings::instance()) {
  setObjectName(QStringLiteral("voice-recorder"));
  if (!options_.recordingsDirectory) options_.recordingsDirectory = [] { return orvoVoiceRecordingsDirectory(); };
  // Shared so that a coroutine can keep its own reference: a stop or start still in progress needs
  // the recorder even after the page has been destroyed.
  recorder_ = std::make_shared<OrvoLinuxAudioRecorder>(options_.recorder);
  player_ = new OrvoVoicePlayback(options_.player, this);
  watch_ = new OrvoClockTimer(*clock_, this);
  connect(watch_, &OrvoClockTimer::timeout, this, &OrvoVoiceRecorderPage::watchTick);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* title = new OrvoText(QStringLiteral("Voice Recorder"));
  title->setRole(&OrvoTextTheme::titleLarge);
  OrvoAppBarConfig bar;
  bar.title = title;
  outer->addWidget(new OrvoAppBar(bar));

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 16, 20, 24);
  column->setSpacing(16);
  heading_ = new OrvoText(QStringLiteral("Your recordings"));
  heading_->setObjectName(QStringLiteral("voice-recordings-heading"));
  heading_->setAccessibleName(heading_->text());
  heading_->setAccessibleDescription(QStringLiteral("heading"));
  heading_->setRole(&OrvoTextTheme::headlineSmall);
  column->addWidget(heading_);

  auto* mainArea = new QWidget;
  // The order in which pages are added here is a contract with render, which selects them by
  // number: 0 loading, 1 list error, 2 empty, 3 the list.
  main_ = new QStackedLayout(mainArea);
  OrvoZurevLoaderOptions loader;
  loader.size = 88;
  loader.turnPeriodMs = 5000;
  loader.color = QColor::fromRgba(kVoiceLoaderColor);
  loader.label = QStringLiteral("Loading");
  auto* loading = new QWidget;
  auto* loadingColumn = new QVBoxLayout(loading);
  loader_ = new OrvoZurevLoader(loader);
  loadingColumn->addWidget(loader_, 0, Qt::AlignCenter);
  main_->addWidget(loading);
  listErrorText_ = new OrvoText(QString::fromLatin1(kRecordingsListFailed));
  listErrorText_->setObjectName(QStringLiteral("voice-recordings-error"));
  listErrorText_->setAlignment(Qt::AlignCenter);
  listErrorText_->setWordWrap(true);
  main_->addWidget(listErrorText_);
  empty_ = new OrvoText(QStringLiteral("No recordings yet."));
  empty_->setObjectName(QStringLiteral("voice-recordings-empty"));
  empty_->setAlignment(Qt::AlignCenter);
  main_->addWidget(empty_);
  list_ = new QWidget;
  rowsLayout_ = new QVBoxLayout(list_);
  rowsLayout_->setContentsMargins(0, 0, 0, 0);
  rowsLayout_->setSpacing(4);
  // The trailing stretch keeps a short list at the top. rebuildRows inserts its rows ahead of it.
  rowsLayout_->addStretch(1);
  auto* scroll = new OrvoScrollView(list_);
  scroll->setObjectName(QStringLiteral("voice-recordings-list"));
  main_->addWidget(scroll);
  column->addWidget(mainArea, 1);

  statusLine_ = new OrvoText(status_);
  statusLine_->setObjectName(QStringLiteral("voice-recorder-status"));
  statusLine_->setAlignment(Qt::AlignCenter);
  statusLine_->setWordWrap(true);
  column->addWidget(statusLine_);
  record_ = new OrvoButton(OrvoButtonKind::filled, QString());
  record_->setObjectName(QStringLiteral("voice-recorder-button"));
  orvoConnectPress(record_, [this] { pressRecord(); });
  column->addWidget(record_, 0, Qt::AlignHCenter);

  chrome_ = new OrvoTamberloResponsiveChrome(false, content, orvo::media::brandedSurface(kVoiceMaxWidth));
  outer->addWidget(chrome_, 1);

  // Kept as a member because the engine is given this same pointer both to add and to remove the
  // observer. The callback holds a guarded pointer, so a late receipt finds no page rather than a
  // destroyed one.
  observer_ = std::make_shared<const std::function<void(const OrvoOsSoundPlaybackReceipt&)>>(
      [self = QPointer(this)](const OrvoOsSoundPlaybackReceipt& receipt) {
        if (self) self->noteSoundEffect(receipt);
      });
  connect(lifecycle_, &OrvoPlatformSettings::lifecycleStateChanged, this, &OrvoVoiceRecorderPage::lifecycleChanged);
  recorderLog(QStringLiteral("page_start"));
  connect(player_, &OrvoVoicePlayback::changed, this, &OrvoVoiceRecorderPage::render);
  // Draws the loading state first, since loading_ starts out true; the list replaces it when
  // loadList's coroutine finishes.
  render();
  loadList();
}

OrvoVoiceRecorderPage::~OrvoVoiceRecorderPage() {
  // The lifecycle signal goes first, so that no safety stop can begin while the page is being
  // taken down.
  disconnect(lifecycle_, nullptr, this, nullptr);
  // Guarded pointers to the page are still set while this body runs. The raised generations are
  // what turn away a load or record press that resumes during the calls below.
  ++operationGeneration_;
  ++listGeneration_;
  watch_->stop();
  // Must come before close: a changed signal from the player would otherwise run render on a page
  // that is half torn down.
  disconnect(player_, nullptr, this, nullptr);
  if (engine_) engine_->removePlaybackObserver(observer_);
  // The player ends its program on its own; the recorder's state outlives the page, so the stop
  // still finishes the file.
  player_->close();
  // Both flags are asked because they can differ: attemptRecordButton sets recording_ only after
  // start has finished, so the recorder may be running while the page's flag is still false.
  if (recording_ || recorder_->isRecording()) recorder_->stop();
}

// Splits the time into whole milliseconds, which Qt can format, and the three microsecond digits
// that follow them. For 1234567 that is 1234 and 567, so the name ends in 234567.
QString OrvoVoiceRecorderPage::recordingName(qint64 micros) {
  // Negative times are rounded down, not towards zero, so that the remainder stays within 0 to
  // 999. For -1 this gives -1 millisecond and 999 microseconds.
  const qint64 millis = micros >= 0 ? micros / 1000 : (micros - 999) / 1000;
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(millis);
  const int microsPart = int(micros - millis * 1000);
  return QStringLiteral("Telvaris Voice ") + local.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss-zzz")) +
         QStringLiteral("%1.wav").arg(microsPart, 3, 10, QLatin1Char('0'));
}

// The player comes before the recorder: a player message hides the playing text, and both hide
// status_. status_ keeps its value meanwhile and shows again once the player has nothing to say.
QString OrvoVoiceRecorderPage::statusText() const {
  if (player_->message()) return *player_->message();
  if (player_->isPlaying()) return QStringLiteral("Playing recording.");
  return status_;
}

// Starting a load makes any earlier one outdated. loading_ is not set again here, so during a
// reload the old list stays on screen instead of the loader.
void OrvoVoiceRecorderPage::loadList() {
  const int generation = ++listGeneration_;
  runLoad(QPointer(this), generation);
}

QCoro::Task<void> OrvoVoiceRecorderPage::runLoad(QPointer<OrvoVoiceRecorderPage> self, int generation) {
  // Copied into the coroutine's frame, because the function and whatever it captures must outlast
  // the wait even if the page does not.
  auto folderOf = self->options_.recordingsDirectory;
  try {
    auto finding = folderOf();
    const QString folder = co_await finding;
    auto listing = loadOrvoVoiceRecordings(folder);
    const QList<OrvoVoiceRecording> recordings = co_await listing;
    recorderLog(QStringLiteral("recordings_ready count=%1").arg(recordings.size()));
    // An outdated load leaves without touching loading_ or drawing; whichever operation raised the
    // generation is responsible for the list now.
    if (!self || generation != self->listGeneration_) co_return;
    self->folder_ = folder;
    self->recordings_ = recordings;
    self->rowsStale_ = true;
    self->listError_.reset();
    self->loading_ = false;
  } catch (...) {
    recorderLog(QStringLiteral("recordings_failure type=") + orvoFailureTypeName(std::current_exception()));
    if (!self || generation != self->listGeneration_) co_return;
    // The earlier recordings are kept, but render tests the error before the list, so they stay
    // hidden. The error also disables the record button until a later load succeeds.
    self->listError_ = QString::fromLatin1(kRecordingsListFailed);
    self->loading_ = false;
  }
  self->render();
}

void OrvoVoiceRecorderPage::pressRecord() {
  // These checks must come before the generation is raised. Raising it for an ignored press would
  // overturn the operation still in progress, and nothing would then clear busy_.
  if (busy_ || loading_ || safetyStop_) return;
  const int generation = ++operationGeneration_;
  busy_ = true;
  render();
  runRecordButton(QPointer(this), generation);
}

// Wraps attemptRecordButton so that success and failure share one ending: clear busy_, watch the
// recorder if it is running, and draw.
QCoro::Task<void> OrvoVoiceRecorderPage::runRecordButton(QPointer<OrvoVoiceRecorderPage> self, int generation) {
  const std::shared_ptr<OrvoLinuxAudioRecorder> recorder = self->recorder_;
  try {
    auto attempt = attemptRecordButton(self, generation);
    co_await attempt;
  } catch (...) {
    if (self && self->current(generation)) {
      // The failure may have come from starting or from stopping, so the recorder itself is asked.
      // If it still runs, the button keeps its Stop form and the user is told to tap again;
      // otherwise recording is reported as unavailable.
      self->recording_ = recorder->isRecording();
      self->status_ = QString::fromLatin1(self->recording_ ? kRecordingStillActive : kRecordingUnavailable);
    }
  }
  // An overtaken press leaves busy_ set on purpose. The safety stop that overtook it clears the
  // flag when it is done.
  if (!self || !self->current(generation)) co_return;
  self->busy_ = false;
  self->startWatch();
  self->render();
}

// Failures are swallowed because waiting for sounds is a courtesy: a fault in the engine must not
// keep the recorder from being stopped.
QCoro::Task<void> OrvoVoiceRecorderPage::waitForSounds(QPointer<OrvoOsSoundEngine> engine) {
  if (!engine) co_return;
  try {
    auto idle = engine->whenIdle();
    co_await idle;
  } catch (...) {
  }
}

// Does the opposite of what recording_ says: stops and lists again, or picks a folder and starts.
// Failures are thrown to runRecordButton, which turns them into a status. Each wait is followed by
// a check that this press still counts.
QCoro::Task<void> OrvoVoiceRecorderPage::attemptRecordButton(QPointer<OrvoVoiceRecorderPage> self, int generation) {
  const std::shared_ptr<OrvoLinuxAudioRecorder> recorder = self->recorder_;
  auto stoppingPlayback = self->player_->stop();
  co_await stoppingPlayback;
  if (!self || !self->current(generation)) co_return;
  // Nothing is recorded while a recording still plays.
  if (self->player_->isPlaying()) throw OrvoStateError(QStringLiteral("Playback could not stop."));

  if (self->recording_) {
    // Sounds already queued play, and are noted, before the recorder stops.
    auto idle = waitForSounds(self->engine_);
    co_await idle;
    auto stopping = recorder->stop();
    co_await stopping;
    if (!self || !self->current(generation)) co_return;
    self->watch_->stop();
    // Turns away a load already in flight, whose list could have been read before the new file was
    // complete.
    const int listGeneration = ++self->listGeneration_;
    QList<OrvoVoiceRecording> recordings;
    if (self->folder_) {
      auto listing = loadOrvoVoiceRecordings(*self->folder_);
      recordings = co_await listing;
    }
    if (!self || !self->current(generation) || listGeneration != self->listGeneration_) co_return;
    self->recording_ = false;
    self->startTime_.reset();
    self->recordings_ = recordings;
    self->rowsStale_ = true;
    self->status_ = recorder->mixedSoundEffects() ? QStringLiteral("Podcast saved with sound effects.")
                                                  : QStringLiteral("Recording saved.");
    co_return;
  }

  QString folder;
  if (self->folder_) {
    folder = *self->folder_;
  } else {
    auto finding = self->options_.recordingsDirectory();
    folder = co_await finding;
  }
  if (!self || !self->current(generation)) co_return;
  // mkpath also succeeds when the folder is already there, so this throws only when it cannot be
  // made.
  if (!QDir().mkpath(folder)) throw OrvoIoError(QString::fromLatin1(kRecordingUnavailable), 0);
  const qint64 now = self->clock_->nowMicros();
  const QString path = folder + QLatin1Char('/') + recordingName(now);
  auto starting = recorder->start(path);
  co_await starting;
  if (!self || !self->current(generation)) {
    // Overtaken by the safety stop or the page's end: this recording must not run on.
    recorder->stop();
    co_return;
  }
  self->folder_ = folder;
  self->recording_ = true;
  // The clock is read again, since starting can take time and sound offsets are measured from
  // here. If the name was made at 1000000 and start finished at 1300000, a sound at 1450000 gets
  // offset 150000, not 450000.
  self->startTime_ = self->clock_->nowMicros();
  self->status_ = QStringLiteral("Recording");
}

void OrvoVoiceRecorderPage::lifecycleChanged(OrvoLifecycleState state) {
  // Each state other than resumed counts as leaving. Several may follow one another on one
  // departure, which startSafetyStop allows for.
  if (state != OrvoLifecycleState::resumed) startSafetyStop();
}

void OrvoVoiceRecorderPage::startSafetyStop() {
  // Raised before the check below, so a record press in flight is overtaken at once, even when a
  // stop is already running.
  ++operationGeneration_;
  if (safetyStop_) return;
  OrvoCompletion<void> done;
  safetyStop_ = done;
  runSafetyStop(QPointer(this), done);
}

// Stops playback, then the recorder, and reports what was achieved. It keeps going after a failure
// in either, since its task is to leave nothing running.
QCoro::Task<void> OrvoVoiceRecorderPage::runSafetyStop(QPointer<OrvoVoiceRecorderPage> self, OrvoCompletion<void> done) {
  const std::shared_ptr<OrvoLinuxAudioRecorder> recorder = self->recorder_;
  try {
    auto stoppingPlayback = self->player_->stop();
    co_await stoppingPlayback;
  } catch (...) {
  }
  // Nothing to stop: the status stays as it was and the button is freed. A start still in flight
  // is not missed, because attemptRecordButton sees the new generation when it resumes and stops
  // that recording itself.
  if (self && !self->recording_ && !recorder->isRecording()) {
    self->busy_ = false;
  } else if (self) {
    auto idle = waitForSounds(self->engine_);
    co_await idle;
    bool stopped = false;
    try {
      auto stopping = recorder->stop();
      co_await stopping;
      // A stop that returns normally is not taken as proof; the recorder must also say that it is
      // no longer recording.
      stopped = !recorder->isRecording();
    } catch (...) {
      stopped = false;
    }
    if (self) {
      // If the stop failed, the page goes on showing a recording, so the button still offers Stop
      // and the watch below can notice the recorder ending later.
      self->recording_ = !stopped;
      if (stopped) {
        self->startTime_.reset();
        self->watch_->stop();
      }
      self->busy_ = false;
      self->status_ = stopped ? QStringLiteral("Recording stopped safely.") : QStringLiteral("Recording may still be active.");
      if (!stopped) self->startWatch();
    }
  }
  if (self) {
    // Clears the field only if it still holds this run's own completion. Until then, presses on
    // the record button are ignored.
    if (self->safetyStop_ && self->safetyStop_->isSameAs(done)) self->safetyStop_.reset();
    self->render();
  }
  done.complete();
}

void OrvoVoiceRecorderPage::startWatch() {
  // Can be called after any operation: it does nothing without a recording or when the watch is
  // already running.
  if (watch_->isActive() || !recording_) return;
  watch_->start(kWatchMicros);
}

void OrvoVoiceRecorderPage::watchTick() {
  if (!recording_) {
    watch_->stop();
    return;
  }
  // The busy_ test matters: a stop in progress also makes isRecording false, and without the test
  // an ordinary stop could be reported as an unexpected one.
  if (busy_ || recorder_->isRecording()) return;
  // The recorder program ended by itself.
  watch_->stop();
  recording_ = false;
  startTime_.reset();
  status_ = QStringLiteral("Recording stopped unexpectedly. Check the microphone and try again.");
  render();
  // The recorder may have left a file behind, so the list is read again after the message is
  // already on screen.
  loadList();
}

// Turns the time a sound started into its place in the recording. With a start at 5000000, a sound
// at 5250000 gets 250000; one that began before the recording has a negative offset and is left
// out.
void OrvoVoiceRecorderPage::noteSoundEffect(const OrvoOsSoundPlaybackReceipt& receipt) {
  if (!recording_ || !startTime_) return;
  const qint64 offset = receipt.startedAtMicros - *startTime_;
  if (offset < 0) return;
  try {
    recorder_->addSoundEffect(receipt.path, offset, receipt.gain);
  } catch (const OrvoError&) {
    // A refused effect is dropped: the recording goes on without it.
  }
}

// Used both by listen and by render, so a row is disabled under the same conditions in which a
// press on it would do nothing.
bool OrvoVoiceRecorderPage::listenIgnored(const OrvoVoiceRecording& recording) const {
  return recording_ || busy_ || player_->isStarting() || player_->isStopping() || !recording.hasAudio();
}

void OrvoVoiceRecorderPage::listen(const OrvoVoiceRecording& recording) {
  if (listenIgnored(recording)) return;
  runListen(QPointer(this), recording);
}

// The recording is taken by value because the list and its rows may be rebuilt during the wait.
QCoro::Task<void> OrvoVoiceRecorderPage::runListen(QPointer<OrvoVoiceRecorderPage> self, OrvoVoiceRecording recording) {
  QPointer<OrvoVoicePlayback> player = self->player_;
  // Remembered before the stop, which ends the playing state. It makes the button a toggle: with A
  // playing, pressing A just stops it, while pressing B stops A and then plays B.
  const std::optional<QString> playing = player->isPlaying() ? player->playingPath() : std::nullopt;
  if (player->isPlaying()) {
    auto stopping = player->stop();
    co_await stopping;
  }
  if (!self || !player || player->isPlaying() || playing == recording.path) co_return;
  recorderLog(QStringLiteral("playback_start"));
  auto playingNow = player->play(recording.path);
  co_await playingNow;
}

// Finds the sound engine that applies at the page's present place and moves the observer to it. It
// may run repeatedly: an unchanged scope or engine is left alone, so the observer is not added
// twice.
void OrvoVoiceRecorderPage::followSoundEngine() {
  auto* scope = orvoFindAncestor<OrvoOsSoundScope>(parentWidget());
  if (scope != soundScope_) {
    if (soundScope_) disconnect(soundScope_, nullptr, this, nullptr);
    soundScope_ = scope;
    // The scope can change its engine without the page moving, so its signal leads back here.
    if (scope) connect(scope, &OrvoScopeWidget::changed, this, &OrvoVoiceRecorderPage::followSoundEngine);
  }
  OrvoOsSoundEngine* engine = OrvoOsSoundScope::maybeOf(this);
  if (engine == engine_) return;
  if (engine_) engine_->removePlaybackObserver(observer_);
  engine_ = engine;
  if (!engine) return;
  try {
    engine->addPlaybackObserver(observer_);
  } catch (const OrvoError&) {
    engine_ = nullptr;  // disposed: nothing to note
  }
}

void OrvoVoiceRecorderPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A new parent can mean another scope. Qt sends this event to the widget that was moved, not to
  // its descendants, which is why showEvent looks again.
  if (event->type() == QEvent::ParentChange) followSoundEngine();
}

void OrvoVoiceRecorderPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  followSoundEngine();
  followLayout();
}

void OrvoVoiceRecorderPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  followLayout();
}

void OrvoVoiceRecorderPage::followLayout() {
  const bool tablet = voiceRecorderTablet(this);
  // Must be read before setTablet, after which the old and new layouts could no longer be told
  // apart. Resizing within one layout then leaves the row buttons alone.
  const bool changed = tablet != chrome_->tablet();
  chrome_->setTablet(tablet);
  heading_->setVisible(tablet);
  OrvoTextStyle heading;
  if (tablet) heading.family = QString::fromLatin1(kOrvoDisplayFamily);
  heading_->setStyleOverride(heading);
  if (changed) {
    for (const Row& row : rows_) row.play->setStyleOverride(playButtonStyle(row.play, tablet));
  }
}

void OrvoVoiceRecorderPage::rebuildRows() {
  // deleteLater keeps a row valid until control is back in the event loop, in case the rebuild
  // happens while a press on that very row is being handled.
  for (const Row& row : rows_) row.row->deleteLater();
  rows_.clear();
  const bool tablet = chrome_->tablet();
  int index = 0;
  for (const OrvoVoiceRecording& recording : recordings_) {
    auto* row = new OrvoListRow(recording.name, recording.hasAudio() ? QString() : QStringLiteral("No audio captured"));
    row->setObjectName(QStringLiteral("voice-recording"));
    row->setLeadingIcon(QStringLiteral("graphic_eq"));
    auto* play = new OrvoButton(OrvoButtonKind::icon, QString());
    play->setObjectName(QStringLiteral("voice-recording-play"));
    play->setStyleOverride(playButtonStyle(play, tablet));
    row->setTrailingWidget(play);
    // The handler keeps its own copy of the recording, so it does not depend on recordings_
    // staying as it is.
    orvoConnectPress(play, [this, recording] { listen(recording); });
    connect(row, &OrvoListRow::clicked, this, OrvoOsSoundControls::press(row, [this, recording] { listen(recording); }));
    // Counting from 0 puts the new rows ahead of both the stretch and the old rows still waiting
    // for deletion.
    rowsLayout_->insertWidget(index++, row);
    rows_.append({recording, row, play});
  }
  rowsStale_ = false;
}

void OrvoVoiceRecorderPage::render() {
  // Rows must be rebuilt before the loop below, which sets their icons, names and enabled state.
  if (rowsStale_) rebuildRows();
  // The order decides what shows: loading hides an old error, and an error hides both the empty
  // note and the list.
  if (loading_) {
    main_->setCurrentIndex(0);
  } else if (listError_) {
    main_->setCurrentIndex(1);
  } else if (recordings_.isEmpty()) {
    main_->setCurrentIndex(2);
  } else {
    main_->setCurrentIndex(3);
  }
  for (const Row& row : rows_) {
    const bool playing = player_->isPlaying() && player_->playingPath() == row.recording.path;
    const bool enabled = !listenIgnored(row.recording);
    row.play->setIconName(playing ? QStringLiteral("stop") : QStringLiteral("play_arrow"));
    const QString tip = playing ? QStringLiteral("Stop playback") : QStringLiteral("Listen to ") + row.recording.name;
    // render runs on each change of the player, so the name and tooltip are replaced only when the
    // text really differs.
    if (row.play->accessibleName() != tip) {
      row.play->setAccessibleName(tip);
      OrvoTooltip::install(row.play, tip);
    }
    row.play->setEnabled(enabled);
    row.row->setEnabled(enabled);
  }

  const QString status = statusText();
  statusLine_->setText(status);
  // Repeated draws with the same text are not announced again. announced_ starts empty, so the
  // first draw does announce the opening status.
  if (status != announced_) {
    announced_ = status;
    lifecycle_->announce(status);
  }

  const QString recordTip = recording_ ? QStringLiteral("Stop recording") : QStringLiteral("Start recording");
  record_->setIconName(recording_ ? QStringLiteral("stop") : QStringLiteral("fiber_manual_record"));
  record_->setStyleOverride(recordButtonStyle(recording_));
  if (record_->accessibleName() != recordTip) {
    record_->setAccessibleName(recordTip);
    OrvoTooltip::install(record_, recordTip);
  }
  record_->setEnabled(!loading_ && !listError_ && !busy_ && !player_->isStarting() && !player_->isStopping());
  // Emitted last, so a listener finds the fields and the widgets already in agreement.
  Q_EMIT updated();
}

// Passes on just the recordings folder; clock and lifecycle stay null and fall back to the system
// clock and the process's settings. The page is returned without a parent, so the caller has to
// give it one or delete it.
QWidget* orvoMakeVoiceRecorderPage(const OrvoVoiceRecorderPageInputs& inputs) {
  OrvoVoiceRecorderPage::Options options;
  options.recordingsDirectory = inputs.recordingsDirectory;
  return new OrvoVoiceRecorderPage(std::move(options));
}
