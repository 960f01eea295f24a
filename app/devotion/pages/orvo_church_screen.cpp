/*
 * Shows one level of published recordings at a time, the collections of a section or the
 * recordings of one collection, and plays a recording through an external ffplay process. Header
 * and rows are not updated in place: a change of state sets members and is followed by rebuild(),
 * which makes them again. runLoad() and play() are coroutines that may outlive their selection or
 * the screen itself, so each keeps a generation number and, after waiting, touches the screen only
 * while that number is current. Actions that can replace their own widget are queued until its
 * event has ended.
 */
#include "app/devotion/pages/orvo_church_screen.h"

#include <QtCore/QPropertyAnimation>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollBar>

#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_log.h"
#include "app/media/orvo_media_process.h"
#include "app/media/orvo_media_tool.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_wrap.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/orvo_community_presentation.h"
#include "app/theme/tamberlo_material.h"

namespace {

using Listing = OrvoChurchScreen::Listing;

const QString kCouldNotLoad = QStringLiteral("Church could not load. Check your connection and sign-in.");
const QString kCouldNotOpen = QStringLiteral("Audio could not open. Please try again.");
const QString kCouldNotPlay = QStringLiteral("Audio could not play. Please try again.");

QString sectionLabel(OrvoChurchSection section) {
  switch (section) {
    case OrvoChurchSection::sacraments: return QStringLiteral("Sacraments");
    case OrvoChurchSection::stories: return QStringLiteral("Stories");
    case OrvoChurchSection::sermons: return QStringLiteral("Sermons");
  }
  return {};
}

OrvoTextStyle churchStyle(double size, int weight, std::optional<QColor> color = std::nullopt) {
  OrvoTextStyle style;
  style.size = size;
  style.weight = weight;
  style.color = color;
  return style;
}

// A record's row: its title, an optional second line, a trailing symbol and, on tablets, a leading
// badge. Taps and Enter run its action.
class ChurchRow : public OrvoControl {
 public:
  // `collection` tells whether the tap opens a list or plays a recording, and picks the badge and
  // the trailing symbol. `selected` is fixed for the life of the row: a change of the playing
  // record makes new rows.
  ChurchRow(const OrvoChurchRecord& record, bool collection, bool tablet, bool selected, const QString& secondLine,
            std::function<void()> onTap)
      : collection_(collection), tablet_(tablet), selected_(selected), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("church-record-") + record.id);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(record.title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 12, 12);
    row->setSpacing(14);
    if (tablet) {
      auto* badge = new OrvoIcon(collection ? QStringLiteral("menu_book") : QStringLiteral("headphones"), 26);
      badge->setObjectName(QStringLiteral("church-record-badge"));
      row->addWidget(badge, 0, Qt::AlignVCenter);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* title = new OrvoText(record.title);
    title->setObjectName(QStringLiteral("church-record-title"));
    title->setWordWrap(true);
    title->setBreaksLongWords(true);  // published titles and descriptions may hold a link
    title->setStyleOverride(churchStyle(16, 700));
    texts->addWidget(title);
    if (!secondLine.isEmpty()) {
      auto* line = new OrvoText(secondLine);
      line->setObjectName(QStringLiteral("church-record-description"));
      line->setWordWrap(true);
      line->setBreaksLongWords(true);
      // With a line spacing of 20 the limit is 44 pixels; text beyond it is cut off, while the
      // title above may wrap to any height.
      line->setMaximumHeight(line->fontMetrics().lineSpacing() * 2 + 4);  // at most two lines
      texts->addWidget(line);
    }
    row->addLayout(texts, 1);
    // A recording without an audio address keeps a row of the same kind and can still take focus,
    // but its action does nothing; the crossed-out symbol is what tells the user.
    const QString symbol = collection              ? QStringLiteral("chevron_right")
                           : record.audioAddress ? QStringLiteral("play_arrow")
                                                 : QStringLiteral("music_off");
    auto* trailing = new OrvoIcon(symbol, 24);
    trailing->setObjectName(QStringLiteral("church-record-symbol"));
    row->addWidget(trailing, 0, Qt::AlignVCenter);
    // The labels and icons let the mouse through, so a press anywhere lands on the row itself.
    // This has to follow the last addLayout(), since findChildren() sees only widgets that are
    // already children.
    for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  bool isSelected() const { return selected_; }
  QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
  void activate() override {
    // The action may rebuild the list this row is in: after the event.
    std::function<void()> action = onTap_;
    QMetaObject::invokeMethod(this, [action] { action(); }, Qt::QueuedConnection);
  }

 protected:
  bool enterActivates() const override { return true; }
  bool isSelectedState() const override { return selected_; }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const OrvoTheme theme = OrvoThemeScope::of(this);
    const QColor primary = theme->colorScheme.primary;
    // Half a pixel inwards on each side, so that a one-pixel border lies wholly inside the widget
    // and on whole pixels.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    const double radius = tablet_ ? 24 : 14;
    path.addRoundedRect(box, radius, radius);
    QColor fill = tablet_ ? orvoCommunitySurface(this, theme->colorScheme.surface) : theme->colorScheme.surface;
    // Selection looks different in the two arrangements: tablets get a soft accent fill and keep
    // the thin border, phones get a 12 percent primary tint and a primary border two pixels wide.
    if (selected_) {
      fill = tablet_ ? orvoCommunitySoftAccent(this, orvoWithOpacity(primary, 0.16)) : orvoWithOpacity(primary, 0.12);
    }
    painter.fillPath(path, fill);
    const QColor border = selected_ && !tablet_ ? primary : orvoCommunityBorder(this, theme->colorScheme.outlineVariant);
    painter.setPen(QPen(border, selected_ && !tablet_ ? 2 : 1));
    painter.drawPath(path);
    if (hasFocus()) paintFocusRing(painter, box, OrvoCornerRadii::all(radius));
  }

 private:
  bool collection_;
  bool tablet_;
  bool selected_;
  std::function<void()> onTap_;
};

// A plain panel behind the now-playing card and the chips on tablets.
class ChurchPanel : public QWidget {
 public:
  explicit ChurchPanel(double radius) : radius_(radius) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const OrvoTheme theme = OrvoThemeScope::of(this);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
    painter.fillPath(path, orvoCommunityPanel(this, theme->colorScheme.surfaceContainerHighest));
    painter.setPen(QPen(orvoCommunityBorder(this, theme->colorScheme.outlineVariant), 1));
    painter.drawPath(path);
  }

 private:
  double radius_;
};

}  // namespace

// The finder that OrvoLiteChurch hands to the screen; the screen takes it as a parameter, so
// another way of finding the player can be put in its place.
QCoro::Task<QString> orvoResolveChurchAudioTool() {
  auto resolving = resolveOrvoMediaTool(QStringLiteral("ffplay"));
  co_return co_await resolving;
}

OrvoChurchScreen::OrvoChurchScreen(std::shared_ptr<OrvoChurchLibrary> library, OrvoChurchAudioToolFinder audioToolFinder,
                                   OrvoChurchSection initialSection, OrvoClock* clock, QWidget* parent)
    : QWidget(parent),
      library_(std::move(library)),
      audioToolFinder_(std::move(audioToolFinder)),
      clock_(clock ? *clock : OrvoClock::system()),
      section_(initialSection) {
  setObjectName(QStringLiteral("church-screen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  // The app bar has a slot of its own outside the scrolled column, so it stays put while the list
  // scrolls and survives the clearing of column_ in rebuild().
  barSlot_ = new QVBoxLayout;
  barSlot_->setContentsMargins(0, 0, 0, 0);
  outer->addLayout(barSlot_);

  auto* content = new QWidget;
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(16, 12, 16, 24);
  column_->setSpacing(10);
  scroll_ = new OrvoScrollView(content);
  scroll_->setObjectName(QStringLiteral("church-list"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  // On tablets the list stands centred on the branded backdrop, at most 1120 wide.
  const auto tabletArrangement = [](QWidget* list) -> QWidget* {
    auto* centre = new QWidget;
    auto* row = new QHBoxLayout(centre);
    row->setContentsMargins(0, 0, 0, 0);
    // The stretches weigh 1, 100 and 1, so the list takes nearly the whole width until it reaches
    // its maximum; at 1400 wide it has 1120 and the sides share the other 280.
    row->addStretch(1);
    list->setMaximumWidth(1120);
    row->addWidget(list, 100);
    row->addStretch(1);
    return new OrvoTamberloBackdrop(centre);
  };
  const auto phoneArrangement = [](QWidget* list) -> QWidget* {
    // Lifts the 1120 limit set by the tablet arrangement, which would otherwise stay on the same
    // list widget after the window has become narrow.
    list->setMaximumWidth(QWIDGETSIZE_MAX);
    return nullptr;
  };
  chrome_ = new OrvoTamberloResponsiveChrome(false, scroll_, tabletArrangement, phoneArrangement);
  outer->addWidget(chrome_, 1);
  // From here on the slot, the column, the scroll view and the chrome must exist, because
  // rebuild() and load() use them.
  rebuild();
  load();
}

OrvoChurchScreen::~OrvoChurchScreen() {
  // Leaving ends the recording.
  stop();
}

qint64 OrvoChurchScreen::playerProcessId() const { return player_ ? player_->processId() : 0; }

void OrvoChurchScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  followLayout();
}

void OrvoChurchScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  followLayout();
}

void OrvoChurchScreen::followLayout() {
  // The width of the whole window decides, not that of this widget, and the tablet arrangement
  // also needs a community palette. Because the answer depends on the window, it is worked out on
  // showing as well as on resizing.
  const bool tablet = orvoCommunityPalette(this) && window()->width() >= OrvoTamberloModuleFrame::kWideWidth;
  // Most resizes end here; without this test each one would throw away and remake all the rows.
  if (tablet == tablet_) return;
  // Set before rebuild(), since buildHeader() and buildRow() read tablet_ to choose their form.
  tablet_ = tablet;
  chrome_->setTablet(tablet);
  // The branded backdrop shows through the list on tablets.
  scroll_->viewport()->setAutoFillBackground(!tablet);
  scroll_->widget()->setAutoFillBackground(false);
  rebuild();
}

QString OrvoChurchScreen::recordDescription(const OrvoChurchRecord& record, bool header) const {
  const QString stored = record.description.trimmed();
  if (!stored.isEmpty()) return stored;
  // Inside a collection the rows are recordings, so the sentence depends on whether there is
  // audio. `header` marks the one other case, where the open collection describes itself and must
  // get a collection's sentence.
  if (collection_ && !header) {
    return record.audioAddress ? QStringLiteral("Listen to this recording.")
                               : QStringLiteral("Audio is not available for this recording.");
  }
  const QString title = record.title.trimmed().toLower();
  // Only the bare word counts, in any letter case: "Prayers" gets this sentence, "Prayer 7" the
  // one of its section.
  if (title == QLatin1String("prayer") || title == QLatin1String("prayers")) {
    return QStringLiteral("Prayers for worship and personal reflection.");
  }
  switch (section_) {
    case OrvoChurchSection::sermons: return QStringLiteral("Browse the recordings in this sermon collection.");
    case OrvoChurchSection::stories: return QStringLiteral("Browse the recordings in this story collection.");
    case OrvoChurchSection::sacraments: return QStringLiteral("Explore this collection for worship and reflection.");
  }
  return {};
}

void OrvoChurchScreen::load() {
  // A new number makes any listing still on its way out of date. The old records go at once, so
  // the loading state never shows rows of the previous selection.
  const int generation = ++loadGeneration_;
  listing_ = Listing::loading;
  records_.clear();
  rebuild();
  // The coroutine starts running here and goes on after this handle is dropped; a failed listing
  // is caught inside it and becomes Listing::failed.
  QCoro::Task<void> running = runLoad(generation);
}

QCoro::Task<void> OrvoChurchScreen::runLoad(int generation) {
  // Everything needed for the request is copied out first. During the wait the screen may be
  // deleted, which clears the QPointer, or its section and collection may change.
  QPointer<OrvoChurchScreen> self(this);
  const std::shared_ptr<OrvoChurchLibrary> library = library_;
  const OrvoChurchSection section = section_;
  const std::optional<OrvoChurchRecord> collection = collection_;
  QList<OrvoChurchRecord> records;
  bool failed = false;
  try {
    QCoro::Task<QList<OrvoChurchRecord>> listing =
        collection ? library->items(section, collection->id) : library->categories(section);
    records = co_await listing;
  } catch (...) {
    orvoLog("Church", QStringLiteral("listing failed: ") + orvoFailureTypeName(std::current_exception()));
    failed = true;
  }
  // If listing 4 is still being read when the user taps another section, load() makes the number 5
  // and the late answer of 4 is dropped. The pointer is tested first because the number is read
  // through it.
  if (!self || generation != self->loadGeneration_) co_return;
  self->records_ = failed ? QList<OrvoChurchRecord>() : std::move(records);
  self->listing_ = failed ? Listing::failed : Listing::loaded;
  self->rebuild();
}

// The one way to change what is listed: a section chip and the Categories button pass no
// collection, a collection's row passes itself. It ends playback and clears its message, and
// choosing the current section again reads it afresh.
void OrvoChurchScreen::select(OrvoChurchSection section, std::optional<OrvoChurchRecord> collection) {
  stop();
  status_.reset();
  section_ = section;
  collection_ = std::move(collection);
  load();
}

// Ends playback and forgets what was playing; it does no harm when nothing is. The widgets are
// left as they are, so a caller that goes on showing the screen has to rebuild it afterwards.
void OrvoChurchScreen::stop() {
  // Raised before the player is ended, so that a play() waiting for the exit finds itself out of
  // date and does not report the stop as a failure.
  ++playGeneration_;
  if (player_) player_->end();
  player_.reset();
  nowPlayingTitle_.reset();
  playingId_.reset();
  opening_ = false;
}

QCoro::Task<void> OrvoChurchScreen::play(OrvoChurchRecord record) {
  // While one recording is opening, further taps are ignored. Once it is playing, a tap on any
  // playable recording replaces it through stop().
  if (!record.audioAddress || opening_) co_return;
  stop();
  // Read after stop(), which raises the number; taken before it, this play would count as out of
  // date at its first check.
  const int generation = playGeneration_;
  opening_ = true;
  status_.reset();
  nowPlayingTitle_ = record.title;
  playingId_ = record.id;
  rebuild();
  QPointer<OrvoChurchScreen> self(this);
  // The card has only just been made by rebuild() and has no final position until the layout has
  // run, so scrolling waits for the event loop.
  QTimer::singleShot(0, this, [self, generation] {
    if (self) self->bringPanelIntoView(generation);
  });

  const OrvoChurchAudioToolFinder finder = audioToolFinder_;
  // Taken before the first wait, because the player below is made even when the screen has gone by
  // then.
  OrvoClock* clock = &clock_;
  std::unique_ptr<QProcess> process;
  bool failed = false;
  try {
    QCoro::Task<QString> finding = finder();
    const QString tool = co_await finding;
    // Checked between finding the tool and starting it, so that a play stopped meanwhile starts no
    // process at all.
    if (!self || self->playGeneration_ != generation) co_return;
    // No window, errors only, and an exit at the end of the recording; without -autoexit the
    // process would stay and the wait for its exit below would not end with the audio.
    const QStringList arguments = {QStringLiteral("-nodisp"), QStringLiteral("-autoexit"), QStringLiteral("-loglevel"),
                                   QStringLiteral("error"), record.audioAddress->toString(QUrl::FullyEncoded)};
    auto starting = startOrvoSystemMediaProcess(tool, arguments);
    process = co_await starting;
  } catch (...) {
    orvoLog("Church", QStringLiteral("audio did not open: ") + orvoFailureTypeName(std::current_exception()));
    failed = true;
  }
  if (failed) {
    // The failure of a play already left behind is logged but shows nothing, since the title and
    // message now belong to a later state.
    if (!self || self->playGeneration_ != generation) co_return;
    self->opening_ = false;
    self->nowPlayingTitle_.reset();
    self->playingId_.reset();
    self->status_ = kCouldNotOpen;
    self->rebuild();
    co_return;
  }
  // Wrapped before the check, so that a process nobody waits for any more can still be ended. This
  // coroutine keeps its own share of the player, because stop() drops the screen's while the exit
  // is awaited.
  const auto player = std::make_shared<OrvoMediaProcess>(std::move(process), clock);
  if (!self || self->playGeneration_ != generation) {
    player->end();  // started for a play already left behind
    co_return;
  }
  self->player_ = player;
  self->opening_ = false;
  self->rebuild();

  QCoro::Task<int> exiting = player->exited();
  const int code = co_await exiting;
  // After the Stop button, a new selection or another play the number has moved on, so the exit
  // code of a player ended on purpose is never shown as an error.
  if (!self || self->playGeneration_ != generation) co_return;
  self->player_.reset();
  self->nowPlayingTitle_.reset();
  self->playingId_.reset();
  // Code 0 means the recording came to its end, and the card simply disappears; any other code
  // leaves a message that stays until the next play() or select().
  if (code != 0) self->status_ = kCouldNotPlay;
  self->rebuild();
}

void OrvoChurchScreen::bringPanelIntoView(int generation) {
  // The play may have been stopped or replaced before this queued call runs, and then there is no
  // card of its own to show.
  if (generation != playGeneration_ || !panel_) return;
  QScrollBar* bar = scroll_->verticalScrollBar();
  const int panelTop = panel_->mapTo(scroll_->widget(), QPoint(0, 0)).y();
  // Leaves a twentieth of the visible height above the card: with the card at 300 and 600 visible
  // the target is 270, or the bar's maximum if that is less.
  const int target = std::clamp(panelTop - int(scroll_->viewport()->height() * 0.05), bar->minimum(), bar->maximum());
  auto* animation = new QPropertyAnimation(bar, "value", bar);
  animation->setDuration(250);
  animation->setStartValue(bar->value());
  animation->setEndValue(target);
  animation->setEasingCurve(QEasingCurve::OutCubic);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Builds what stands above the rows: section chips, the way back, the open collection's
// description, the playing card, the last playback message and the state of the listing. It also
// renews panel_, so it belongs inside rebuild(), after the old header has been taken out.
QWidget* OrvoChurchScreen::buildHeader() {
  QPointer<OrvoChurchScreen> self(this);
  auto* header = new QWidget;
  auto* column = new QVBoxLayout(header);
  column->setContentsMargins(0, 0, 0, 6);
  column->setSpacing(10);

  // Wrapping: at a large text size the three sections are wider than a phone.
  auto* chips = new OrvoWrap;
  for (const OrvoChurchSection section : orvoChurchSections()) {
    auto* chip = new OrvoChip(OrvoChipKind::choice, sectionLabel(section));
    chip->setObjectName(QStringLiteral("church-section-") + orvoValueName(section));
    chip->setSelected(section == section_);
    connect(chip, &OrvoChip::clicked, this, [self, section] {
      // Selecting rebuilds the row this chip is in: after the event.
      QMetaObject::invokeMethod(
          self, [self, section] {
            if (self) self->select(section, std::nullopt);
          },
          Qt::QueuedConnection);
    });
    chips->add(chip);
  }
  if (tablet_) {
    auto* surface = new OrvoTamberloSurface;
    auto* inside = new QWidget;
    auto* stack = new QVBoxLayout(inside);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    auto* heading = new OrvoText(QStringLiteral("Church collections"));
    heading->setStyleOverride(churchStyle(18, 800));
    stack->addWidget(heading);
    stack->addWidget(chips);
    surface->setPadding(OrvoInsets::all(18));
    surface->setBorderRadius(OrvoCornerRadii::all(24));
    surface->setChild(inside);
    column->addWidget(surface);
  } else {
    column->addWidget(chips);
  }

  if (collection_) {
    auto* categories = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Categories"));
    categories->setIconName(QStringLiteral("arrow_back"));
    categories->setObjectName(QStringLiteral("church-categories"));
    orvoConnectPress(categories, [self] {
      // invokeMethod() needs a living object as its context, hence this test; the one inside the
      // queued call covers the time until it runs.
      if (!self) return;
      QMetaObject::invokeMethod(
          self, [self] {
            if (self) self->select(self->section_, std::nullopt);
          },
          Qt::QueuedConnection);
    });
    column->addWidget(categories, 0, Qt::AlignLeft);
    // Phones show only a stored description and leave the line out when there is none; tablets
    // fall back to a general sentence.
    const QString description = tablet_ ? recordDescription(*collection_, true) : collection_->description;
    if (!description.isEmpty()) {
      auto* line = new OrvoText(description);
      line->setObjectName(QStringLiteral("church-collection-description"));
      line->setWordWrap(true);
      line->setBreaksLongWords(true);
      column->addWidget(line);
    }
  }

  // Cleared on every rebuild, because the card it pointed to has just been given up for deletion;
  // bringPanelIntoView() relies on null meaning that no card is shown.
  panel_ = nullptr;
  if (nowPlayingTitle_) {
    auto* panel = new ChurchPanel(20);
    panel->setObjectName(QStringLiteral("church-player"));
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(16, 12, 8, 12);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* caption = new OrvoText(QStringLiteral("Now playing"));
    caption->setStyleOverride(churchStyle(12, 700));
    auto* title = new OrvoText(*nowPlayingTitle_);
    title->setObjectName(QStringLiteral("church-player-title"));
    title->setWordWrap(true);
    title->setBreaksLongWords(true);
    title->setStyleOverride(churchStyle(16, 800));
    // opening_ is true from the tap until the player process has started, so the card and its Stop
    // button are there before any sound.
    auto* state = new OrvoText(opening_ ? QStringLiteral("Opening audio…") : QStringLiteral("Playing"));
    state->setObjectName(QStringLiteral("church-player-state"));
    texts->addWidget(caption);
    texts->addWidget(title);
    texts->addWidget(state);
    row->addLayout(texts, 1);
    auto* stopButton = new OrvoButton(OrvoButtonKind::icon, QString());
    stopButton->setIconName(QStringLiteral("stop_circle"));
    stopButton->setObjectName(QStringLiteral("church-player-stop"));
    stopButton->setAccessibleName(QStringLiteral("Stop audio"));
    OrvoTooltip::install(stopButton, QStringLiteral("Stop audio"));
    orvoConnectPress(stopButton, [self] {
      if (!self) return;
      QMetaObject::invokeMethod(
          self, [self] {
            if (!self) return;
            // This works while the audio is still opening too: play() then finds its number out of
            // date and ends the process if one was started.
            self->stop();
            self->rebuild();
          },
          Qt::QueuedConnection);
    });
    row->addWidget(stopButton, 0, Qt::AlignVCenter);
    column->addWidget(panel);
    panel_ = panel;
  }

  if (status_) {
    auto* status = new OrvoText(*status_);
    status->setObjectName(QStringLiteral("church-status"));
    status->setWordWrap(true);
    status->setStyleOverride(churchStyle(14, 600, OrvoThemeScope::of(this)->colorScheme.error));
    column->addWidget(status);
  }

  // Only the states without rows are drawn here; the rows of a loaded list are added by rebuild()
  // below this header.
  switch (listing_) {
    case Listing::loading: {
      OrvoZurevLoaderOptions spinner;
      spinner.size = 88;
      spinner.turnPeriodMs = 5000;
      spinner.label = QStringLiteral("Loading");
      spinner.color = orvoCommunityAccent(this, OrvoThemeScope::of(this)->colorScheme.primary);
      auto* loader = new OrvoZurevLoader(spinner);
      loader->setObjectName(QStringLiteral("church-loading"));
      column->addWidget(loader, 0, Qt::AlignHCenter);
      break;
    }
    case Listing::loaded:
      if (records_.isEmpty()) {
        auto* empty = new OrvoText(QStringLiteral("No published items in this section yet."));
        empty->setObjectName(QStringLiteral("church-empty"));
        empty->setWordWrap(true);
        column->addWidget(empty);
      }
      break;
    case Listing::failed: {
      auto* failure = new OrvoText(kCouldNotLoad);
      failure->setObjectName(QStringLiteral("church-failure"));
      failure->setWordWrap(true);
      column->addWidget(failure);
      auto* retry = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Retry"));
      retry->setObjectName(QStringLiteral("church-retry"));
      orvoConnectPress(retry, [self] {
        if (!self) return;
        QMetaObject::invokeMethod(
            self, [self] {
              // load() keeps the section and the open collection, so a retry asks for the same
              // list again, whereas select() without a collection would lead back to the section.
              if (self) self->load();
            },
            Qt::QueuedConnection);
      });
      column->addWidget(retry, 0, Qt::AlignLeft);
      break;
    }
  }
  return header;
}

QWidget* OrvoChurchScreen::buildRow(const OrvoChurchRecord& record) {
  QPointer<OrvoChurchScreen> self(this);
  // With no collection open, the records are the section's collections; otherwise they are
  // recordings.
  const bool isCollection = !collection_;
  QString secondLine;
  // Tablets always get a second line, made up when nothing is stored. Phones show a collection's
  // stored text and give recordings their title alone.
  if (tablet_) {
    secondLine = recordDescription(record, false);
  } else if (isCollection) {
    secondLine = record.description;
  }
  // playingId_ is empty when nothing plays and then equals no id. It is set as soon as opening
  // begins, so the row is marked before the audio starts.
  const bool selected = !isCollection && playingId_ == record.id;
  // The record is captured by copy: opening a collection runs load(), which clears the list that
  // `record` refers to.
  return new ChurchRow(record, isCollection, tablet_, selected, secondLine, [self, record, isCollection] {
    if (!self) return;
    if (isCollection) {
      self->select(self->section_, record);
    } else if (record.audioAddress) {
      QCoro::Task<void> playing = self->play(record);
    }
  });
}

void OrvoChurchScreen::rebuild() {
  // The app bar: the open collection's title, else "Church"; made again only when that changes.
  const QString shownTitle = collection_ ? collection_->title : QStringLiteral("Church");
  // Keeping the bar when its title is unchanged spares it the rebuilds caused by loading, playing
  // and resizing within one level.
  if (!bar_ || barTitle_ != shownTitle) {
    if (bar_) {
      bar_->setParent(nullptr);  // out of the page at once; deleted on the next turn
      bar_->deleteLater();
    }
    OrvoAppBarConfig config;
    auto* title = new OrvoText(shownTitle);
    title->setObjectName(QStringLiteral("church-title"));
    config.title = title;
    bar_ = new OrvoAppBar(std::move(config));
    barTitle_ = shownTitle;
    barSlot_->addWidget(bar_);
  }

  // A layout item does not own its widget, so the two are disposed of separately; the stretch at
  // the end is an item with no widget.
  while (QLayoutItem* item = column_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->setParent(nullptr);  // out of the page at once; deleted on the next turn
      widget->deleteLater();
    }
    delete item;
  }
  column_->addWidget(buildHeader());
  if (listing_ == Listing::loaded) {
    for (const OrvoChurchRecord& record : records_) column_->addWidget(buildRow(record));
  }
  // Takes up the spare height, so that a short list stays at the top instead of spreading over the
  // page.
  column_->addStretch(1);
}

// A thin holder that fills itself with one OrvoChurchScreen and supplies the ffplay finder, so its
// users need only the library and the section to open.
OrvoLiteChurch::OrvoLiteChurch(std::shared_ptr<OrvoChurchLibrary> library, OrvoChurchSection initialSection,
                               QWidget* parent)
    : QWidget(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  screen_ = new OrvoChurchScreen(std::move(library), orvoResolveChurchAudioTool, initialSection);
  outer->addWidget(screen_);
}
