/*
 * Shows a collection of recordings as a list that can be reloaded, played from and read about.
 * reload() empties the list and starts runLoad(), which stores the result and calls rebuildList();
 * state_ decides whether the progress bar or the retry button is visible. A row's press goes to
 * play(), which fills in the player's inputs, pushes the player screen and leaves playAndReload()
 * waiting for it to close. The coroutines hold the page through a QPointer, because it may be
 * destroyed while they wait, and generation_ lets a newer load overrule an older one.
 */
#include "app/media/pages/orvo_devidivi_page.h"

#include <QtWidgets/QBoxLayout>
#include <qcoro/qcorofuture.h>

#include "app/common/orvo_log.h"
#include "app/media/orvo_radio_playback.h"
#include "app/media/pages/orvo_media_page.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/ports/orvo_program_pages.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"

namespace {

// Asks the library for the recording's address, then starts playback with it; a failure in either
// step reaches whoever awaits the task. The parameters are taken by value so that they live in the
// coroutine's frame across both waits, even after the page and the lambda that called this are
// gone.
QCoro::Task<std::shared_ptr<OrvoRadioPlayback>> playSharedRecording(std::shared_ptr<OrvoDeviDiviLibrary> library,
                                                                    OrvoDeviDiviTrack track,
                                                                    OrvoSharedRecordingStarter start) {
  auto asking = library->sharedAudioUri(std::move(track));
  const QUrl address = co_await asking;
  auto starting = start(address);
  co_return co_await starting;
}

}  // namespace

OrvoDeviDiviPage::OrvoDeviDiviPage(Inputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("devidivi"));
  // A starter given by the caller is kept as it is. The default one captures the host by value, so
  // it does not need the page or the library afterwards.
  if (!inputs_.sharedPlayback) {
    // A shared recording plays only from the host its library takes addresses from.
    const QString host = inputs_.library->downloadOrigin().host();
    inputs_.sharedPlayback = [host](QUrl address) { return startOrvoSharedRecordingUrl(std::move(address), {}, host); };
  }
  const QString creator = inputs_.library->config().creatorName;

  auto* list = new QWidget;
  list->setObjectName(QStringLiteral("devidivi-collection"));
  // The layout's order is header, track rows, footer, stretch. rebuildList() relies on the header
  // being item 0 when it inserts rows from index 1.
  rows_ = new QVBoxLayout(list);
  rows_->setContentsMargins(20, 20, 20, 20);
  rows_->setSpacing(12);

  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("devidivi-header"));
  auto* headerColumn = new QVBoxLayout(header);
  headerColumn->setContentsMargins(0, 0, 0, 0);
  auto* headline = new OrvoText(QStringLiteral("DeviDivi"));
  headline->setRole(&OrvoTextTheme::headlineMedium);
  headerColumn->addWidget(headline);
  auto* credit = new OrvoText(QStringLiteral("Created by ") + creator);
  credit->setObjectName(QStringLiteral("devidivi-credit"));
  // Both lines wrap rather than widen a phone's list at a large text size.
  credit->setWordWrap(true);
  headerColumn->addWidget(credit);
  auto* service = new OrvoText(QStringLiteral("Free service · Preservation collection"));
  service->setWordWrap(true);
  headerColumn->addWidget(service);
  // The progress bar and the retry button stay in the header for the page's whole life;
  // rebuildList() just shows or hides them.
  progress_ = new OrvoLinearProgress;
  progress_->setValue(std::nullopt);
  headerColumn->addWidget(progress_);
  retry_ = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Try loading the collection again"));
  retry_->setObjectName(QStringLiteral("devidivi-retry"));
  orvoConnectPress(retry_, [this] { reload(); });
  headerColumn->addWidget(retry_, 0, Qt::AlignLeft);
  rows_->addWidget(header);
  auto* footer = new QWidget;
  footer->setObjectName(QStringLiteral("devidivi-footer"));
  rows_->addWidget(footer);
  rows_->addStretch(1);

  auto* refresh = orvoIconButton(QStringLiteral("refresh"), QStringLiteral("Refresh recordings"), QStringLiteral("devidivi-refresh"));
  orvoConnectPress(refresh, [this] { reload(); });
  auto* about = orvoIconButton(QStringLiteral("info_outline"), QStringLiteral("About DeviDivi"), QStringLiteral("devidivi-about"));
  orvoConnectPress(about, [this] { showAbout(); });

  auto* scroll = new OrvoScrollView(list);
  OrvoTamberloModuleFrame* frame = orvo::media::buildMediaPage(this, QStringLiteral("DeviDivi"), scroll, 1240, 0, {refresh, about});
  // buildMediaPage() takes one padding for all sides, so the uneven padding is set here on a copy
  // of the frame's options, which keeps the width and alignment chosen there.
  OrvoTamberloModuleFrameOptions options = frame->options();
  options.padding = OrvoInsets{24, 20, 24, 24};
  frame->setOptions(options);
  // Comes last because rebuildList() uses rows_, progress_ and retry_, which must exist by then.
  reload();
}

// Player callbacks and a running load may still share ownership of the library, so it is closed
// explicitly instead of relying on its last owner to let go.
OrvoDeviDiviPage::~OrvoDeviDiviPage() { inputs_.library->close(); }

void OrvoDeviDiviPage::reload() {
  // Each load gets its own number. If the constructor's load is 1 and the user presses refresh
  // before it ends, the new load is 2 and the result of load 1 is dropped when it arrives.
  const int generation = ++generation_;
  state_ = LoadState::loading;
  // Rows disappear at once, so an old list is not shown beside the progress bar, nor after a
  // failed load.
  tracks_.clear();
  rebuildList();
  runLoad(QPointer(this), generation);
}

QCoro::Task<void> OrvoDeviDiviPage::runLoad(QPointer<OrvoDeviDiviPage> self, int generation) {
  // Read before the first wait, while the page is sure to exist. The local pointer then keeps the
  // library alive for the load even if the page goes.
  const std::shared_ptr<OrvoDeviDiviLibrary> library = self->inputs_.library;
  QList<OrvoDeviDiviTrack> tracks;
  bool failed = false;
  try {
    auto loading = library->load();
    tracks = co_await loading;
  } catch (const std::exception&) {
    // The log gets the failure's type name and not its message.
    orvoLog("DeviDivi", QStringLiteral("The collection could not be loaded: ") +
                            orvoFailureTypeName(std::current_exception()));
    failed = true;
  }
  // self is tested first, since generation_ can be read only from a living page. An outdated load
  // ends here without touching state_ or emitting loadSettled(), so a listener hears from the
  // newest load alone.
  if (!self || generation != self->generation_) co_return;
  self->state_ = failed ? LoadState::failed : LoadState::loaded;
  self->tracks_ = failed ? QList<OrvoDeviDiviTrack>() : tracks;
  self->rebuildList();
  // Emitted for success and failure alike, after state, tracks and rows agree, so a slot can read
  // loadState() and tracks() directly.
  Q_EMIT self->loadSettled();
}

void OrvoDeviDiviPage::rebuildList() {
  progress_->setVisible(state_ == LoadState::loading);
  retry_->setVisible(state_ == LoadState::failed);
  // deleteLater() keeps a row alive until control is back in the event loop, so a rebuild reached
  // from a row's own handler does not destroy it in mid-call. Until then old rows remain in the
  // layout, and the new ones go in above them.
  for (QWidget* row : trackRows_) row->deleteLater();
  trackRows_.clear();
  int index = 1;  // after the header
  for (const OrvoDeviDiviTrack& track : tracks_) {
    QWidget* row = trackRow(track);
    rows_->insertWidget(index++, row);
    trackRows_.push_back(row);
  }
}

// Builds up to two lines. A shared track with the association "Rest" and a verified wave type
// "Theta" gives "Program association: Rest", then "Creator-documented: Theta · Free listening".
QString OrvoDeviDiviPage::subtitleOf(const OrvoDeviDiviTrack& track) {
  QString subtitle;
  if (track.programAssociation) subtitle += QStringLiteral("Program association: ") + *track.programAssociation + u'\n';
  // A wave type without verification is left out, so the list does not credit the creator with an
  // unconfirmed claim.
  if (track.waveVerified && track.waveType) subtitle += QStringLiteral("Creator-documented: ") + *track.waveType + QStringLiteral(" · ");
  // A local copy takes precedence: a track that is both in Music and shared reads "Music",
  // matching play(), which then opens the path.
  if (track.localPath) {
    subtitle += QStringLiteral("Music");
  } else if (track.shared || track.cloudFile) {
    subtitle += QStringLiteral("Free listening");
  } else {
    subtitle += QStringLiteral("Shared recording unavailable");
  }
  return subtitle;
}

QWidget* OrvoDeviDiviPage::trackRow(const OrvoDeviDiviTrack& track) {
  auto* row = new OrvoListRow(track.title, subtitleOf(track));
  row->setObjectName(QStringLiteral("devidivi-track-") + track.id);
  row->setLeadingIcon(QStringLiteral("play_circle"));
  // What the recording is and whether it plays stays readable on a phone at a large text size.
  row->setSubtitleMaxLines(4);
  auto* actions = new QWidget;
  auto* actionRow = new QHBoxLayout(actions);
  actionRow->setContentsMargins(0, 0, 0, 0);
  const bool available = track.available();
  auto* play = new OrvoButton(OrvoButtonKind::text, available ? QStringLiteral("Play") : QStringLiteral("Unavailable"));
  play->setObjectName(QStringLiteral("devidivi-play"));
  play->setIconName(available ? QStringLiteral("play_arrow") : QStringLiteral("hourglass_empty"));
  OrvoTooltip::install(play, available ? QStringLiteral("Play ") + track.title
                                       : QStringLiteral("Shared recording unavailable: ") + track.title);
  if (available) {
    // The track is captured by value because reload() clears tracks_ while a row may still exist.
    // The explicit this-> is needed since the local button is also called play.
    orvoConnectPress(play, [this, track] { this->play(track); });
  } else {
    play->setEnabled(false);
  }
  actionRow->addWidget(play);
  auto* info = orvoIconButton(QStringLiteral("info_outline"), QStringLiteral("About ") + track.title,
                              QStringLiteral("devidivi-track-about"));
  orvoConnectPress(info, [this, track] { showAbout(track); });
  actionRow->addWidget(info);
  row->setTrailingWidget(actions);
  // The whole row is connected even for an unavailable track: its button is disabled, but pressing
  // the row reaches play(), which explains why nothing plays.
  connect(row, &OrvoListRow::clicked, this, OrvoOsSoundControls::press(row, [this, track] { this->play(track); }));
  return row;
}

void OrvoDeviDiviPage::play(const OrvoDeviDiviTrack& track) {
  if (!track.available()) {
    orvoShowSnackBar(this, {QStringLiteral("This shared recording is not available yet."), 4000});
    return;
  }
  // The search starts at the parent when there is one and at the page itself otherwise. Without a
  // navigator the press has no effect.
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(parentWidget() ? parentWidget() : this);
  if (!navigator) return;
  // Works on a copy, so one track's title, path and callbacks do not carry over into the next
  // player.
  OrvoNativeMediaPlayerInputs player = inputs_.player;
  player.auth = inputs_.auth;
  player.title = track.title;
  player.initialPath = track.localPath;
  // A local track needs just its path. Others get openSource, and a shared one also gets
  // openPlayback; a track with only a cloud file has openSource alone. The callbacks capture the
  // library and the track by value, not the page.
  if (!track.localPath) {
    const std::shared_ptr<OrvoDeviDiviLibrary> library = inputs_.library;
    player.openSource = [library, track] { return library->open(track); };
    if (track.shared) {
      const OrvoSharedRecordingStarter start = inputs_.sharedPlayback;
      player.openPlayback = [library, track, start] { return playSharedRecording(library, track, start); };
    }
  }
  const QFuture<QVariant> closed = navigator->push(new OrvoRoute(new OrvoNativeMediaPlayerScreen(std::move(player))));
  playAndReload(QPointer(this), closed);
}

QCoro::Task<void> OrvoDeviDiviPage::playAndReload(QPointer<OrvoDeviDiviPage> self, QFuture<QVariant> closed) {
  // No page member is touched before this wait ends, and self is checked afterwards, because the
  // page may be destroyed while the player is open. A hidden page is not reloaded.
  co_await closed;
  // A file copied into Music meanwhile now shows as local.
  if (self && self->isVisible()) self->reload();
}

QString OrvoDeviDiviPage::aboutText() const {
  const QString creator = inputs_.library->config().creatorName;
  QStringList paragraphs{
      QStringLiteral("A free listening service intended to preserve these recordings for listeners. The ten original "
                     "DeviDivi meditation recordings were created by ") +
          creator + QStringLiteral(". All credit for the original programs and recordings belongs to ") + creator +
          QStringLiteral("."),
      QStringLiteral("Brain oscillations are patterns of electrical activity measured with EEG. Approximate bands "
                     "overlap and their boundaries vary: Beta (13–30 Hz) accompanies awake cognition; Alpha (8–13 Hz), "
                     "relaxed wakefulness; Theta (4–8 Hz), drowsiness; Delta (0.5–4 Hz), slow waves and deep sleep."),
      QStringLiteral("Isochronic tones change the sound’s amplitude (loudness), pulsing an audible tone on and off at "
                     "evenly spaced intervals. The pulse rate is the number of pulses per second; the carrier frequency "
                     "is the tone’s pitch. For example, a 440 Hz tone pulsed 10 times per second has a 10 Hz pulse "
                     "rhythm and a 440 Hz carrier. Binaural beats instead arise when slightly different tones are "
                     "presented separately to each ear. Isochronic pulses are already present in the sound, so "
                     "headphones are not inherently required to hear their rhythm."),
      QStringLiteral("Rhythmic sound can evoke neural responses that follow its timing, often called auditory "
                     "entrainment. A response measured during listening does not by itself demonstrate a lasting "
                     "change, a selected mental state, or improved sleep, attention or health. Short experiments with "
                     "isochronic-derived stimulation have measured EEG changes; those results do not verify these "
                     "DeviDivi tracks."),
      QStringLiteral("These EEG associations are not a promise that listening to audio induces these states or produces "
                     "medical effects. Program associations are your selected listening labels, not EEG measurements or "
                     "creator verification. No track-specific pulse frequencies or EEG measurements have been verified "
                     "here, and no verified creator source establishes that these recordings contain isochronic tones."),
  };
  // The reference addresses are build settings; a line shows the sources that have one.
  const QStringList references = inputs_.library->config().references;
  // The position ties a label to its address: references 0 to 2 belong to these three labels, and
  // 3 and 4 to the health line below. Reordering either list would pair a label with the wrong
  // source.
  const QStringList research{QStringLiteral("Isochronic pulses"), QStringLiteral("Auditory entrainment and binaural beats"),
                             QStringLiteral("Isochronic-derived EEG experiment")};
  QStringList sources;
  for (int i = 0; i < research.size(); ++i) {
    // value() gives an empty string past the end of the list, so a short list needs no length
    // check. With addresses at 0, 2 and 3, the research line shows the first and third labels and
    // the health line shows one address.
    const QString address = references.value(i);
    if (!address.isEmpty()) sources << research[i] + QStringLiteral(" — ") + address;
  }
  QStringList health;
  for (int i = 3; i < 5; ++i) {
    if (!references.value(i).isEmpty()) health << references.value(i);
  }
  QStringList lines;
  if (!sources.isEmpty()) lines << QStringLiteral("Research: ") + sources.join(QStringLiteral(" ; "));
  if (!health.isEmpty()) lines << QStringLiteral("EEG and sleep: ") + health.join(QStringLiteral(" and "));
  // With no addresses set, no empty paragraph is added at the end.
  if (!lines.isEmpty()) paragraphs << lines.join(u'\n');
  return paragraphs.join(QStringLiteral("\n\n"));
}

QString OrvoDeviDiviPage::aboutText(const OrvoDeviDiviTrack& track, const QString& creator) {
  QString text;
  if (track.programAssociation) {
    text += QStringLiteral("Program association: ") + *track.programAssociation +
            QStringLiteral(". This is your program label, not an EEG measurement or creator-verified wave type.\n\n");
  }
  // Uses the same condition as subtitleOf(), so the dialog and the row agree on whether a wave
  // type is shown.
  if (track.waveVerified && track.waveType) {
    text += QStringLiteral("Creator-documented wave type: ") + *track.waveType + QStringLiteral(".\n\n");
  }
  text += track.description;
  text += QStringLiteral("\n\nCreated by ") + creator + QStringLiteral(". All credit belongs to ") + creator +
          QStringLiteral(".\n\nFree listening service. Intended for meditation and enjoyment; no particular effect is "
                         "guaranteed.");
  return text;
}

namespace {

QFuture<QVariant> showDeviDiviDialog(QWidget* context, const QString& title, const QString& text) {
  auto* body = new OrvoText(text);
  body->setWordWrap(true);
  // The collection's text can contain long addresses without spaces, which word wrapping alone
  // cannot break to the dialog's width.
  body->setBreaksLongWords(true);
  body->setObjectName(QStringLiteral("devidivi-about-text"));
  auto* scroll = new OrvoScrollView(body);
  scroll->setMinimumSize(360, 240);
  auto* dialog = new OrvoDialogBox(title, scroll, {OrvoDialogAction{QStringLiteral("Close"), {}}});
  return orvoShowDialog(context, dialog);
}

}  // namespace

void OrvoDeviDiviPage::showAbout() {
  showDeviDiviDialog(this, QStringLiteral("DeviDivi · ") + inputs_.library->config().creatorName, aboutText());
}

void OrvoDeviDiviPage::showAbout(const OrvoDeviDiviTrack& track) {
  showDeviDiviDialog(this, track.title, aboutText(track, inputs_.library->config().creatorName));
}

QWidget* orvoMakeDeviDiviPage(const OrvoDeviDiviPageInputs& in, const std::optional<OrvoDeviDiviLibrary::Options>& library) {
  OrvoDeviDiviPage::Inputs inputs;
  // Without options from the caller the library's defaults apply. The page's destructor closes
  // this library, so it should not be shared between pages.
  inputs.library = std::make_shared<OrvoDeviDiviLibrary>(in.auth, library ? *library : OrvoDeviDiviLibrary::defaultOptions());
  inputs.auth = in.auth;
  inputs.openFileOrbs = in.openFileOrbs;
  // The player inputs and sharedPlayback keep their defaults here, so the constructor supplies the
  // starter limited to the download host.
  return new OrvoDeviDiviPage(std::move(inputs));
}
