/*
 * Drives the Bible journey page, from loading through play to saving. load() fetches the edition,
 * then the story, then the saved journey, and render() picks the spinner, the failure view or the
 * content from the state those steps leave. The content is either the entry menu or the current
 * scene, rebuilt only when contentKey() changes. Actions that change the journey share one path:
 * set busy, hand a copy of the journey to the store, take the store's answer as the new journey,
 * clear busy, which renders it. The actions are coroutines, so each checks that the page still
 * exists after a wait before touching its members.
 */
#include "app/games/living_bible/living_bible_page.h"

#include <QtCore/QSet>
#include <QtGui/QFontInfo>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QStackedLayout>

#include <qcoro/qcorofuture.h>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/games/living_bible/bible_campaign_atlas_page.h"
#include "app/games/living_bible/bible_scene_art.h"
#include "app/games/living_bible/bible_text_dialog.h"
#include "app/games/living_bible/living_bible_chrome.h"
#include "app/games/living_bible/living_bible_reader_page.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/toolkit/orvo_painted_text.h"

namespace {

const QString kJourneyLoadFailed = QStringLiteral("The Bible journey could not be loaded. Please try again.");
const QString kJourneyUnreadable = QStringLiteral("Your saved journey could not be opened. Its file has been preserved.");
const QString kStartFailed = QStringLiteral("Your journey could not be saved. Please try again.");
// The promise about the previous encounter holds because choose() assigns journey_ only after the
// store has answered.
const QString kChooseFailed =
    QStringLiteral("This response could not be saved. Your previous encounter is intact. Tap the response to retry.");
const QString kReturnFailed = QStringLiteral("Your return could not be saved. Please try again.");
const QString kTravelFailed =
    QStringLiteral("Your travel could not be saved. Your previous encounter is intact. Please try again.");
// Marks a history step made by travelling instead of by a response. Such a step has no choice text
// to look up; its destination is in the step's next field.
const QString kTravelPrefix = QStringLiteral("@travel:");
const QString kEndingScene = QStringLiteral("journey_ending");
// Placeholder in the story's texts; withName() puts the journey's name in its place.
const QString kPlayerName = QStringLiteral("{playerName}");

// Size and height only, in the display family. It is laid over a theme role, so whatever it leaves
// unset comes from that role.
OrvoTextStyle displayStyle(double size, double height) {
  OrvoTextStyle style = livingBibleStyle(size, height);
  style.family = QString::fromLatin1(kOrvoDisplayFamily);
  return style;
}

// A response of the encounter: full width, left-aligned, its text wrapped, on the tonal fill.
class JourneyChoiceButton : public OrvoControl {
 public:
  JourneyChoiceButton(QString text, std::function<void()> action) : text_(std::move(text)), action_(std::move(action)) {
    orvoExposePaintedTexts(this);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(text_);
  }
  const QString& text() const { return text_; }

  void activate() override {
    // press() returns a wrapped action, which the trailing parentheses run at once. An empty
    // action is tested first and does nothing.
    if (isEnabled() && action_) OrvoOsSoundControls::press(this, action_)();
  }
  QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
  QString accessibleLabel() const override { return text_; }
  bool hasHeightForWidth() const override { return true; }
  // Measures the wrapped text inside the 20 pixel side margins, turns the height into a number of
  // lines and spaces those as paintEvent() does, plus 14 pixels above and below. Two lines at 23.8
  // pixels give 47.6 + 28 = 75.6, so 76. An empty text still counts as one line. The 40 and the 28
  // must stay in step with the margins in paintEvent().
  int heightForWidth(int width) const override {
    const QFontMetricsF metrics(font());
    const QRectF box = metrics.boundingRect(QRectF(0, 0, std::max(1, width - 40), 10000), Qt::TextWordWrap, text_);
    const int lines = std::max(1, int(std::ceil(box.height() / metrics.height())));
    return int(std::ceil(lines * lineHeight() + 28));
  }
  // Uses the present width, or 320 when the button has none, because the height means nothing
  // without a width.
  QSize sizeHint() const override { return {240, heightForWidth(width() > 0 ? width() : 320)}; }

 protected:
  bool enterActivates() const override { return true; }
  // The font is set first because the height is computed from its metrics; updateGeometry() then
  // makes the layout ask for that height again.
  void themeChanged() override {
    setFont(orvoFontFor(this, style()));
    updateGeometry();
    update();
  }
  // The button is built before it is placed in the page, so the theme it finds there may differ
  // from the one at construction. Picking the font again on show settles both look and height.
  void showEvent(QShowEvent* event) override {
    OrvoControl::showEvent(event);
    themeChanged();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const OrvoColorScheme& s = theme()->colorScheme;
    const OrvoStates st = states();
    QColor fill = s.secondaryContainer;
    QColor ink = s.onSecondaryContainer;
    // Disabled wins over the other states, so a button held back during a save shows no hover or
    // focus tint.
    if (st & OrvoState::disabled) {
      fill = orvoWithOpacity(s.onSurface, 0.12);
      ink = orvoWithOpacity(s.onSurface, 0.38);
    } else if (st & (OrvoState::hovered | OrvoState::pressed | OrvoState::focused)) {
      // Moves the fill towards the text colour, by 12 percent when pressed and 8 percent when only
      // hovered or focused.
      fill = orvoLerpColor(fill, ink, (st & OrvoState::pressed) ? 0.12 : 0.08);
    }
    const QRectF box = QRectF(rect());
    orvoPaintShape(painter, box, OrvoShape{OrvoCornerRadii::all(16), std::nullopt}, fill);
    painter.setPen(ink);
    painter.setFont(font());
    // Lines spaced at the style's height.
    QTextLayout layout(text_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 14;
    const double step = lineHeight();
    // Splits the extra line spacing evenly above and below the glyphs. With a step of 23.8 and a
    // font height of 20 each line moves down 1.9 pixels. It cannot be negative, since lineHeight()
    // is at least the font's height.
    const double ascentShift = (step - QFontMetricsF(font()).height()) / 2;
    while (true) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      // The same text width as in heightForWidth(), so that the lines drawn match the lines
      // measured. The floor of 1 keeps a very narrow button from passing a zero or negative width.
      line.setLineWidth(std::max(1.0, box.width() - 40));
      // Positions each line by hand because QTextLayout does not stack its lines; without this
      // they would all be drawn at the top.
      line.setPosition(QPointF(20, y + ascentShift));
      y += step;
    }
    layout.endLayout();
    layout.draw(&painter, QPointF(0, 0));
    if (hasFocus()) paintFocusRing(painter, box, OrvoCornerRadii::all(16));
  }

 private:
  OrvoTextStyle style() const { return orvoThemed(*theme(), livingBibleStyle(17, 1.4)); }
  // The style asks for 1.4 times the pixel size, 23.8 for a 17 pixel font, but a font that is
  // naturally taller keeps its own height so that lines do not overlap.
  double lineHeight() const { return std::max(QFontMetricsF(font()).height(), QFontInfo(font()).pixelSize() * 1.4); }
  QString text_;
  std::function<void()> action_;
};

// The dialogue's panel: corner radius 18 and a border.
class JourneyPanel : public QWidget {
 public:
  // The colours are fixed at construction. A change of look reaches the panel because the page
  // then rebuilds the whole column around it.
  JourneyPanel(QColor fill, QColor border) : fill_(std::move(fill)), border_(std::move(border)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    orvoPaintShape(painter, QRectF(rect()), OrvoShape{OrvoCornerRadii::all(18), OrvoBorderSide{border_, 1}}, fill_);
  }

 private:
  QColor fill_, border_;
};

// Stacks the widgets in the order given, skips null entries and becomes their parent through the
// layout.
QWidget* column(QList<QWidget*> widgets, const QString& name = {}) {
  auto* box = new QWidget;
  if (!name.isEmpty()) box->setObjectName(name);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(20, 16, 20, 28);
  layout->setSpacing(14);
  for (QWidget* widget : widgets) {
    if (widget) layout->addWidget(widget);
  }
  // Takes up the spare height when the column is shorter than the view, so the items stay together
  // at the top instead of spreading out.
  layout->addStretch(1);
  return box;
}

}  // namespace

LivingBiblePage::LivingBiblePage(QWidget* parent)
    : LivingBiblePage(LivingBibleSources{orvoDesktopEnvironment(orvoProcessEnvironment())}, parent) {}

// The store is made from the sources_ member, not from the parameter, which has been moved from by
// then. This needs sources_ to be declared before store_ in the class, as members are initialised
// in declaration order.
LivingBiblePage::LivingBiblePage(LivingBibleSources sources, QWidget* parent)
    : QWidget(parent), sources_(std::move(sources)), store_(LivingBibleStore::local(sources_.environment)) {
  setObjectName(QStringLiteral("living-bible-page"));
  // The columns take their colours when they are built, so a new look has to discard them.
  // Clearing the key makes the next renderContent() rebuild even though the journey is the same.
  frame_ = new LivingBibleFrame(this, &livingBibleTheme, [this] {
    shownKey_.clear();
    render();
  });

  auto* stackHolder = new QWidget;
  views_ = new QStackedLayout(stackHolder);
  auto* spinner = new OrvoCircularProgress;
  spinner->setValue(std::nullopt);
  loadingView_ = livingBibleCentred({spinner});
  views_->addWidget(loadingView_);
  // Built once: a failure only changes its sentence, so the view is never rebuilt under its own
  // Retry button.
  loadErrorText_ = livingBibleText(QString(), &OrvoTextTheme::bodyLarge, {}, QStringLiteral("living-bible-load-error"));
  failedView_ = livingBibleCentred({loadErrorText_,
                                    livingBibleButton(OrvoButtonKind::filled, QStringLiteral("Retry"), {}, [this] { load(); },
                                                      QStringLiteral("living-bible-retry"))});
  views_->addWidget(failedView_);

  contentView_ = new QWidget;
  auto* contentColumn = new QVBoxLayout(contentView_);
  contentColumn->setContentsMargins(0, 0, 0, 0);
  contentColumn->setSpacing(0);
  progress_ = new OrvoLinearProgress;
  progress_->setValue(std::nullopt);
  progress_->setObjectName(QStringLiteral("living-bible-busy"));
  progress_->hide();
  contentColumn->addWidget(progress_);
  scroll_ = new OrvoScrollView;
  scroll_->setFrameShape(QFrame::NoFrame);
  contentColumn->addWidget(scroll_, 1);
  views_->addWidget(contentView_);

  frame_->body()->addWidget(new LivingBibleTabletBody(stackHolder), 1);
  // Done only once the three views exist, because the frame's callback ends in render(), which
  // switches between them.
  frame_->refreshTheme();
  render();
  load();
}

LivingBiblePage::~LivingBiblePage() = default;

// Also serves both Retry buttons. It starts over from the edition, while journey_ and story_ keep
// their old values until the new ones have arrived.
QCoro::Task<void> LivingBiblePage::load() {
  // The page can be destroyed while a load is pending. The pointer is then null, and the coroutine
  // ends without touching a member.
  QPointer<LivingBiblePage> self(this);
  loading_ = true;
  loadError_.reset();
  journeyError_.reset();
  render();
  try {
    auto editionLoad = OrxBible::load();
    OrxBible::Shared edition = co_await std::move(editionLoad);
    if (!self) co_return;
    edition_ = edition;  // the reader action appears now
    render();
    auto storyLoad = BibleStory::load(edition, sources_.storyFolder);
    BibleStory::Shared story = co_await std::move(storyLoad);
    if (!self) co_return;
    std::optional<BibleJourney> journey;
    std::optional<QString> journeyError;
    // A saved journey that cannot be read does not fail the page. This inner handler turns it into
    // a sentence on the entry menu, where a new journey or the reader can still be opened; only a
    // failing edition or story reaches the outer handler.
    try {
      auto reading = store_.readJourney(story);
      journey = co_await std::move(reading);
    } catch (...) {
      // Uses nothing of the page, since the page may already be gone here; the check comes after
      // the handler. Only the type of the failure is logged.
      orvoLog("living-bible", QStringLiteral("saved journey unreadable: ") + orvoFailureTypeName(std::current_exception()));
      journeyError = kJourneyUnreadable;
    }
    if (!self) co_return;
    // Story, journey and error are assigned together with no wait between them, so no render can
    // see a new story beside an old journey.
    story_ = story;
    journey_ = journey;
    journeyError_ = journeyError;
    loading_ = false;
    render();
  } catch (...) {
    if (!self) co_return;
    // If the edition had arrived before the story failed, edition_ stays set and the app bar still
    // offers the reader over the failure view.
    loadError_ = kJourneyLoadFailed;
    loading_ = false;
    render();
  }
}

// Asks for confirmation when there is a journey or an unreadable save, then for a name, and only
// then saves. Cancelling either dialog leaves everything as it was.
QCoro::Task<void> LivingBiblePage::newJourney() {
  if (busy_ || !story_) co_return;
  QPointer<LivingBiblePage> self(this);
  if (journey_ || journeyError_) {
    QList<OrvoDialogAction> actions;
    actions.append(OrvoDialogAction{QStringLiteral("Cancel"), QVariant(false)});
    actions.append(OrvoDialogAction{QStringLiteral("Begin new journey"), QVariant(true), true});
    auto* box = new OrvoDialogBox(
        QStringLiteral("Begin a new journey?"),
        QStringLiteral("Your current journey will be kept as a local archive. A new named journey will become active. "
                       "Bible bookmarks and notes stay with you."),
        actions);
    // The dialog gets a theme scope of its own carrying the page's theme. Its texts were made
    // before they were inside that scope, so they have to be restyled once it is in place.
    auto* themed = new OrvoThemeScope(livingBibleTheme(this));
    themed->setChild(box);
    livingBibleRestyle(themed);
    OrvoModalOptions modal;
    modal.name = QStringLiteral("living-bible-new-journey");
    QFuture<QVariant> asking = orvoShowDialog(this, themed, modal);
    const QVariant answer = co_await asking;
    // A dialog dismissed without a button answers an empty value, which converts to false and
    // counts as Cancel.
    if (!self || !answer.toBool()) co_return;
  }
  auto naming = BibleTextDialog::ask(this, BibleTextDialog::nameOptions());
  const std::optional<QString> name = co_await std::move(naming);
  // busy_ is tested again because another action may have begun while the dialogs were open; two
  // saves must not overlap.
  if (!self || !name || busy_) co_return;
  const BibleStory::Shared story = story_;
  setBusy(true);
  try {
    auto starting = store_.start(*name, story);
    BibleJourney journey = co_await std::move(starting);
    if (!self) co_return;
    journey_ = journey;
    // Set only after the save succeeded, so a failed start leaves the player where they were.
    // setBusy(false) below does the rendering.
    inScene_ = true;
    journeyError_.reset();
  } catch (...) {
    if (!self) co_return;
    livingBibleNotice(this, kStartFailed);
  }
  setBusy(false);
}

// The id is taken by value because the coroutine outlives the call; a reference could dangle after
// the first wait.
QCoro::Task<void> LivingBiblePage::choose(QString choiceId) {
  if (busy_ || !journey_ || !story_) co_return;
  QPointer<LivingBiblePage> self(this);
  // Local copies of the journey and the shared story keep the store's inputs fixed until it
  // answers, whatever happens to the page's members.
  const BibleJourney current = *journey_;
  const BibleStory::Shared story = story_;
  setBusy(true);
  try {
    auto choosing = store_.choose(current, story, choiceId);
    BibleJourney journey = co_await std::move(choosing);
    if (!self) co_return;
    journey_ = journey;
  } catch (...) {
    if (!self) co_return;
    livingBibleNotice(this, kChooseFailed);
  }
  // Runs after success and failure alike. After success the key has changed and the new scene is
  // built; after a failure the same column stays and its responses are enabled again for a retry.
  setBusy(false);
}

// Takes the passage of the given scene, looks up the scene that belongs to its book and chapter,
// and travels there. It saves through travel(), so the way back becomes part of the journey.
QCoro::Task<void> LivingBiblePage::returnToChapter(QString sceneId) {
  if (busy_ || !journey_ || !story_) co_return;
  QPointer<LivingBiblePage> self(this);
  const BibleJourney current = *journey_;
  const BibleStory::Shared story = story_;
  setBusy(true);
  try {
    // The lookups are inside the try, so an exception from them ends in the same notice as a
    // failed save and busy is still cleared.
    const BiblePassage passage = story->scene(sceneId).passage;
    const QString target = story->chapterSceneId(passage.reference.book(), passage.reference.chapter());
    auto travelling = store_.travel(current, story, target);
    BibleJourney journey = co_await std::move(travelling);
    if (!self) co_return;
    journey_ = journey;
  } catch (...) {
    if (!self) co_return;
    livingBibleNotice(this, kReturnFailed);
  }
  setBusy(false);
}

QCoro::Task<void> LivingBiblePage::atlas() {
  if (busy_ || !journey_ || !story_ || !edition_) co_return;
  QPointer<LivingBiblePage> self(this);
  const BibleJourney current = *journey_;
  const BibleStory::Shared story = story_;
  QFuture<QVariant> choosing = livingBiblePush(this, new BibleCampaignAtlasPage(edition_, story, current));
  // Waits for as long as the atlas is open, with busy_ still false. A string answer is the scene
  // to travel to; closing it any other way gives something else and changes nothing.
  const QVariant answer = co_await choosing;
  if (!self || answer.typeId() != QMetaType::QString || busy_) co_return;
  setBusy(true);
  try {
    auto travelling = store_.travel(current, story, answer.toString());
    BibleJourney journey = co_await std::move(travelling);
    if (!self) co_return;
    journey_ = journey;
    // The atlas can be opened from the entry menu too, so a successful journey has to switch to
    // the scene view itself.
    inScene_ = true;
  } catch (...) {
    if (!self) co_return;
    livingBibleNotice(this, kTravelFailed);
  }
  setBusy(false);
}

// Builds the history sheet and waits until it closes. A tapped row closes it with a passage key,
// which then opens the reader; any other closing ends here.
QCoro::Task<void> LivingBiblePage::journal() {
  if (busy_ || !journey_ || !story_) co_return;
  QPointer<LivingBiblePage> self(this);
  const BibleJourney journey = *journey_;
  const BibleStory::Shared story = story_;
  const LivingBibleColors colors = livingBibleColors(this);

  auto* sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("living-bible-journal"));
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(20, 20, 20, 12);
  layout->setSpacing(8);
  OrvoText* journal = livingBibleText(journey.name + QStringLiteral("\u2019s journey"), &OrvoTextTheme::titleLarge);
  journal->setBreaksLongWords(true);  // the name the player gave
  layout->addWidget(journal);
  // A set, so a scene visited twice counts once: steps in scenes A, B, A read as 3 choices and 2
  // encounters. Travel steps are counted among the choices.
  QSet<QString> scenes;
  for (const JourneyStep& step : journey.history) scenes.insert(step.scene);
  layout->addWidget(livingBibleText(QString::number(journey.history.size()) + QStringLiteral(" choices · ") +
                                        QString::number(scenes.size()) + QStringLiteral(" encounters visited"),
                                    &OrvoTextTheme::bodyMedium, {}, QStringLiteral("journal-counts")));
  layout->addWidget(livingBibleText(QStringLiteral("Now: ") + story->scene(journey.sceneId).title,
                                    &OrvoTextTheme::bodyMedium));
  layout->addWidget(livingBibleText(exploredLine(), &OrvoTextTheme::bodyMedium, livingBibleStyle({}, {}, colors.muted)));
  if (journey.history.isEmpty()) {
    layout->addWidget(livingBibleText(QStringLiteral("Your story is just beginning."), &OrvoTextTheme::bodyLarge, {},
                                      QStringLiteral("journal-empty")));
    layout->addStretch(1);
  } else {
    auto* list = new OrvoLazyList;
    list->setObjectName(QStringLiteral("journal-history"));
    // The list gives all its rows one height, so the 2 here must match the subtitle lines passed
    // to LivingBibleRow below.
    list->setRowHeight(LivingBibleRow::heightFor(2));
    const QList<JourneyStep> steps = journey.history;
    // Rows are built on demand after this function has suspended, so the steps and the story are
    // captured by value.
    list->setBuilder([this, steps, story, sheet](int index) -> QWidget* {
      // Newest first: with five steps, row 0 shows steps[4] and row 4 shows steps[0].
      const JourneyStep& step = steps[steps.size() - 1 - index];
      auto* row = new LivingBibleRow(story->scene(step.scene).title, historyLabel(step), 2);
      row->setObjectName(QStringLiteral("journal-step-") + QString::number(index));
      row->setTrailingIcon(QStringLiteral("menu_book"));
      // A travel step opens the passage it arrived at; a response opens the passage of the scene
      // in which it was given.
      const QString target = step.choice.startsWith(kTravelPrefix) ? step.next : step.scene;
      const QString key = story->scene(target).passage.reference.key();
      QObject::connect(row, &LivingBibleRow::clicked, row, [sheet, key] { orvoCloseModal(sheet, QVariant(key)); });
      return row;
    });
    list->setCount(int(steps.size()));
    layout->addWidget(list, 1);
  }
  QFuture<QVariant> closing =
      livingBibleSheet(this, sheet, livingBibleTheme(this), QStringLiteral("living-bible-journal"), 0.8);
  const QVariant answer = co_await closing;
  if (!self || answer.typeId() != QMetaType::QString) co_return;
  auto reading = reader(OrxReference::fromKey(answer.toString()));
  co_await std::move(reading);
}

// Without a reference no passage is asked for, which is how the whole Bible is opened. Does
// nothing until the edition has loaded.
QCoro::Task<void> LivingBiblePage::reader(std::optional<OrxReference> reference) {
  if (!edition_) co_return;
  QFuture<QVariant> reading =
      livingBiblePush(this, new LivingBibleReaderPage(edition_, store_, reference, story_, sources_.clock));
  co_await reading;  // nothing is reloaded afterwards
}

// Without a journey the text comes back with its placeholder still in it.
QString LivingBiblePage::withName(const QString& text) const {
  QString replaced = text;
  if (journey_) replaced.replace(kPlayerName, journey_->name);
  return replaced;
}

// Counts 0 visited without a journey or story, and 0 in total without an edition. With 12 of 1189
// chapters visited it reads "12 / 1,189 chapter encounters explored".
QString LivingBiblePage::exploredLine() const {
  const qsizetype visited = journey_ && story_ ? journey_->visitedChapters(*story_).size() : 0;
  const qsizetype total = edition_ ? edition_->chapterCount() : 0;
  return livingBibleCount(visited) + QStringLiteral(" / ") + livingBibleCount(total) +
         QStringLiteral(" chapter encounters explored");
}

// Falls back to the stored id when the story no longer holds the scene or the response, so an old
// history can still be listed.
QString LivingBiblePage::historyLabel(const JourneyStep& step) const {
  if (step.choice.startsWith(kTravelPrefix)) {
    return QStringLiteral("Travelled to ") + (story_ && story_->hasScene(step.next) ? story_->scene(step.next).title : step.next);
  }
  if (story_ && story_->hasScene(step.scene)) {
    for (const BibleChoice& choice : story_->scene(step.scene).choices) {
      if (choice.id == step.choice) return withName(choice.text);
    }
  }
  return step.choice;
}

// busy_ is set first because guard() reads it for controls made during the render. Existing
// controls are switched in the loop, since an unchanged column is not rebuilt. The render comes
// last because it changes guarded_, which the loop is walking.
void LivingBiblePage::setBusy(bool busy) {
  busy_ = busy;
  progress_->setVisible(busy_);
  for (const QPointer<QWidget>& control : guarded_) {
    if (control) control->setEnabled(!busy_);
  }
  render();
}

// Registers a control that must not be used during a save and gives it the present state at once.
// Pass any new button that starts an action through here, or it stays enabled while busy.
QWidget* LivingBiblePage::guard(QWidget* control) {
  guarded_.append(control);
  control->setEnabled(!busy_);
  return control;
}

void LivingBiblePage::render() {
  // Drops the controls that have been deleted. The bar is remade on every render, so without this
  // the list would keep growing.
  guarded_.removeAll(QPointer<QWidget>());
  renderBar();
  if (loading_) {
    views_->setCurrentWidget(loadingView_);
    return;
  }
  if (loadError_) {
    loadErrorText_->setText(*loadError_);
    // The sentence is set while the view may be hidden and the theme may have changed since it was
    // built, so it is styled just before it is shown.
    livingBibleRestyle(failedView_);
    views_->setCurrentWidget(failedView_);
    return;
  }
  views_->setCurrentWidget(contentView_);
  renderContent();
}

void LivingBiblePage::renderBar() {
  OrvoAppBarConfig bar;
  bar.title = livingBibleBarTitle(QStringLiteral("The Living Bible"), QStringLiteral("living-bible-title"));
  if (inScene_ && !loading_ && !loadError_) {
    bar.leading = guard(livingBibleIconAction(QStringLiteral("arrow_back"), QStringLiteral("Back to journey menu"),
                                              [this] {
                                                // Only the view changes; the journey stays loaded,
                                                // and Continue journey leads back to the same scene.
                                                inScene_ = false;
                                                render();
                                              },
                                              QStringLiteral("living-bible-menu")));
  }
  const bool shown = !loading_ && !loadError_;
  if (journey_ && shown) {
    bar.actions.append(guard(livingBibleIconAction(QStringLiteral("public"), QStringLiteral("Bible journey atlas"),
                                                   [this] { atlas(); }, QStringLiteral("living-bible-atlas"))));
  }
  if (inScene_ && journey_ && shown) {
    bar.actions.append(guard(livingBibleIconAction(QStringLiteral("timeline"), QStringLiteral("Your journey"),
                                                   [this] { journal(); }, QStringLiteral("living-bible-journal"))));
  }
  // Depends on the edition alone, so the reader is available while the story is still loading and
  // after it failed to load.
  if (edition_) {
    const bool sceneReader = inScene_ && journey_ && story_ && shown;
    bar.actions.append(guard(livingBibleIconAction(
        QStringLiteral("menu_book"), sceneReader ? QStringLiteral("Read source passage") : QStringLiteral("Read the whole Bible"),
        [this, sceneReader] {
          // The tooltip is fixed when the bar is built, but the scene is looked up at the click.
          // The conditions are tested again, and the whole Bible opens if they no longer hold.
          if (sceneReader && journey_ && story_ && story_->hasScene(journey_->sceneId)) {
            reader(story_->scene(journey_->sceneId).passage.reference);
          } else {
            reader(std::nullopt);
          }
        },
        QStringLiteral("living-bible-reader"))));
  }
  frame_->setBar(new OrvoAppBar(bar));
}

// Names what the column shows: the view, the journey's id, scene, history length and player name,
// and the error. The history length makes a return to the same scene count as a change. The busy
// state is left out on purpose of the rebuild: it is handled by enabling and disabling controls.
QString LivingBiblePage::contentKey() const {
  QStringList parts{inScene_ ? QStringLiteral("scene") : QStringLiteral("entry")};
  if (journey_) parts << journey_->id << journey_->sceneId << QString::number(journey_->history.size()) << journey_->name;
  parts << journeyError_.value_or(QString());
  return parts.join(u'\x1f');
}

void LivingBiblePage::renderContent() {
  const QString key = contentKey();
  // Keeps the scroll position and the widgets when nothing shown has changed. It also means that
  // setBusy(true), called from a response's click, does not replace the column that holds the
  // clicked button.
  if (key == shownKey_) return;
  shownKey_ = key;
  // A journey whose scene the story does not hold falls back to the entry menu, so scene() can
  // look the scene up without testing.
  const bool scene = inScene_ && journey_ && story_ && story_->hasScene(journey_->sceneId);
  QWidget* content = scene ? this->scene() : entry();
  scroll_->setWidget(content);  // the previous column goes; a new scene starts at the top
  scroll_->verticalScrollBar()->setValue(0);
  // Comes after setWidget(), because the texts were built outside the page and find its theme only
  // once they are in it.
  livingBibleRestyle(content);
}

QWidget* LivingBiblePage::entry() {
  const LivingBibleColors colors = livingBibleColors(this);
  QList<QWidget*> items;
  items << new BibleSceneArt(QStringLiteral("creation"));
  items << livingBibleText(QStringLiteral("Known by name.\nAcross every age."), &OrvoTextTheme::displaySmall,
                           displayStyle(36, 1.2), QStringLiteral("living-bible-headline"));
  items << livingBibleText(QStringLiteral("Jesus welcomes you into a personal journey through the Bible. Meet its people, "
                                          "choose your road, and read every book along the way."),
                           &OrvoTextTheme::bodyLarge, livingBibleStyle(18, 1.5));
  if (journey_) {
    OrvoText* welcome = livingBibleText(QStringLiteral("Welcome back, ") + journey_->name + QStringLiteral("."),
                                        &OrvoTextTheme::titleMedium, {}, QStringLiteral("living-bible-welcome"));
    welcome->setBreaksLongWords(true);
    items << welcome;
  }
  if (journeyError_) {
    items << livingBibleText(*journeyError_, &OrvoTextTheme::bodyMedium, {}, QStringLiteral("living-bible-journey-error"));
    // Runs the whole load again, edition and story included, not just the reading of the journey.
    items << livingBibleButton(OrvoButtonKind::text, QStringLiteral("Retry saved journey"), {}, [this] { load(); },
                               QStringLiteral("living-bible-retry-journey"));
  }
  if (journey_) {
    items << guard(livingBibleButton(OrvoButtonKind::filled, QStringLiteral("Continue journey"), QStringLiteral("play_arrow"),
                                     [this] {
                                       inScene_ = true;
                                       render();
                                     },
                                     QStringLiteral("living-bible-continue")));
  }
  items << guard(livingBibleButton(OrvoButtonKind::outlined,
                                   journey_ ? QStringLiteral("Begin a new journey") : QStringLiteral("Begin journey"),
                                   QStringLiteral("menu_book"), [this] { newJourney(); }, QStringLiteral("living-bible-begin")));
  items << guard(livingBibleButton(OrvoButtonKind::outlined, QStringLiteral("Read the whole Bible"), {},
                                   [this] { reader(std::nullopt); }, QStringLiteral("living-bible-read")));
  if (journey_) {
    items << guard(livingBibleButton(OrvoButtonKind::outlined, QStringLiteral("Explore the Bible journey"),
                                     QStringLiteral("public"), [this] { atlas(); }, QStringLiteral("living-bible-explore")));
  }
  items << livingBibleText(QStringLiteral("Complete ORX · 66 books\nEvery chapter has a personal encounter. Choose any road, "
                                          "speak with its people, and follow the journey to its ending."),
                           &OrvoTextTheme::bodySmall, livingBibleStyle({}, {}, colors.muted));
  return column(items, QStringLiteral("living-bible-entry"));
}

// Needs journey_ and story_ set and the scene present in the story; renderContent() checks all
// three before calling.
QWidget* LivingBiblePage::scene() {
  const LivingBibleColors colors = livingBibleColors(this);
  // A reference into the shared story. The click handlers below outlive this function, so they
  // capture copies of the ids and the passage reference instead.
  const BibleScene& scene = story_->scene(journey_->sceneId);
  QList<QWidget*> items;
  items << new BibleSceneArt(scene.art);
  items << livingBibleText(exploredLine(), &OrvoTextTheme::bodyMedium, livingBibleStyle({}, {}, colors.muted),
                           QStringLiteral("living-bible-explored"));
  if (scene.id == kEndingScene) {
    // Reaching the ending does not require every chapter, so the sentence depends on the count of
    // visited chapters. Without an edition there is no total to compare with and the journey
    // counts as incomplete.
    const bool complete = edition_ && journey_->visitedChapters(*story_).size() >= edition_->chapterCount();
    items << livingBibleText(complete ? QStringLiteral("Every chapter explored. Your complete Bible journey is here to revisit.")
                                      : QStringLiteral("You have reached the Bible\u2019s final page. The atlas holds the "
                                                       "other roads you can still explore."),
                             &OrvoTextTheme::bodyLarge, livingBibleStyle({}, {}, colors.accent),
                             QStringLiteral("living-bible-ending"));
  }
  OrvoTextStyle location = livingBibleStyle(12, {}, colors.accent);
  location.letterSpacing = 1.5;
  items << livingBibleText(scene.location.toUpper(), &OrvoTextTheme::labelSmall, location,
                           QStringLiteral("living-bible-location"));
  items << livingBibleText(scene.title, &OrvoTextTheme::headlineMedium, displayStyle(28, 1.2),
                           QStringLiteral("living-bible-title"));
  const QString label = edition_ ? scene.passage.label(*edition_) : QString();
  // The byline, the narration and the dialogue hold the name the player gave: a name longer than
  // the line breaks where the line ends.
  OrvoText* byline = livingBibleText(journey_->name + QStringLiteral("\u2019s journey · ") + label, &OrvoTextTheme::bodyMedium,
                                     livingBibleStyle({}, {}, colors.muted), QStringLiteral("living-bible-byline"));
  byline->setBreaksLongWords(true);
  items << byline;
  OrvoText* narration = livingBibleText(withName(scene.narration), &OrvoTextTheme::bodyLarge, livingBibleStyle(19, 1.6),
                                        QStringLiteral("living-bible-narration"));
  narration->setBreaksLongWords(true);
  items << narration;

  auto* card = new JourneyPanel(colors.panel, colors.border);
  auto* cardColumn = new QVBoxLayout(card);
  cardColumn->setContentsMargins(18, 16, 18, 18);
  cardColumn->setSpacing(6);
  OrvoTextStyle speaker = livingBibleStyle(18, {}, colors.accent);
  speaker.weight = 700;
  cardColumn->addWidget(livingBibleText(scene.speaker, &OrvoTextTheme::titleMedium, speaker,
                                        QStringLiteral("living-bible-speaker")));
  cardColumn->addWidget(livingBibleText(QStringLiteral("Game dialogue · dramatization"), &OrvoTextTheme::labelSmall,
                                        livingBibleStyle(11, {}, colors.muted)));
  OrvoText* dialogue = livingBibleText(withName(scene.dialogue), &OrvoTextTheme::bodyLarge, displayStyle(22, 1.5),
                                       QStringLiteral("living-bible-dialogue"));
  dialogue->setBreaksLongWords(true);
  cardColumn->addWidget(dialogue);
  items << card;

  const OrxReference first = scene.passage.reference;
  items << guard(livingBibleButton(OrvoButtonKind::text, QStringLiteral("Read ") + label + QStringLiteral(" · exact ORX"),
                                   QStringLiteral("menu_book"), [this, first] { reader(first); },
                                   QStringLiteral("living-bible-read-passage")));
  OrvoTextStyle heading = livingBibleStyle(12, {}, colors.accent);
  heading.letterSpacing = 1.4;
  heading.weight = 700;
  items << livingBibleText(QStringLiteral("WHAT DO YOU CHOOSE?"), &OrvoTextTheme::labelSmall, heading);
  for (const BibleChoice& choice : scene.choices) {
    // Copied for the handler, which runs long after this loop; `choice` is only a reference into
    // the story.
    const QString id = choice.id;
    auto* button = new JourneyChoiceButton(withName(choice.text), [this, id] { choose(id); });
    button->setObjectName(QStringLiteral("living-bible-choice-") + id);
    items << guard(button);
  }
  // True for a scene that belongs to no chapter and is not the start, the ending or the
  // invitation. Only these get a return button, which leads to the chapter their passage comes
  // from.
  const bool storyScene = !story_->chapterKeyForScene(scene.id) && scene.id != story_->startSceneId() &&
                          scene.id != kEndingScene && scene.id != QLatin1String("invitation");
  if (storyScene && edition_) {
    QString book;
    // The reference holds the book as a number, so its name is looked up in the edition; this is
    // why the button also needs edition_.
    for (const OrxBook& b : edition_->books()) {
      if (b.number() == first.book()) book = b.name();
    }
    const QString id = scene.id;
    items << guard(livingBibleButton(OrvoButtonKind::outlined,
                                     QStringLiteral("Return to ") + book + u' ' + QString::number(first.chapter()), {},
                                     [this, id] { returnToChapter(id); }, QStringLiteral("living-bible-return")));
  }
  return column(items, QStringLiteral("story-scene-") + scene.id);
}
